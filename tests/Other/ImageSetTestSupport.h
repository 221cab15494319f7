#pragma once
// Images, image sets and fonts built in memory for the resource tests.

#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"
#include "Other/CFont.h"
#include "Other/CImageSet.h"

#include <cstdint>
#include <string>

namespace glent::test {

// An image of one raw 1 x 1 mask layer whose pixel is value.
inline kep::CImage* makeImage(std::uint8_t value)
{
    auto* image = new kep::CImage;
    kep::CImageLayer* layer = image->layers().addNew();
    layer->width = layer->height = 1;
    layer->bytesPerPixel = 1;
    kep::CBuffer<std::uint8_t> pixel;
    pixel.alloc(1);
    pixel[0] = value;
    layer->setOwnedPixels(static_cast<kep::CBuffer<std::uint8_t>&&>(pixel), 1);
    return image;
}

// The pixel of makeImage's image, or -1 for none.
inline int imageValue(const kep::CImage* image)
{
    return image == nullptr || image->layers().count() == 0 ? -1 : image->layers()[0]->pixelData()[0];
}

// The bytes a data set writes.
inline std::string written(kep::CDataSet& set)
{
    kep::CBuffer<std::uint8_t> bytes;
    kep::CError* err = set.saveToMemory(bytes);
    kep::freeError(err);
    return std::string(reinterpret_cast<const char*>(bytes.data()), static_cast<std::size_t>(bytes.size()));
}

// Reads a data set from bytes; the error list or null.
inline kep::CError* readFrom(kep::CDataSet& set, const std::string& bytes)
{
    kep::CBuffer<std::uint8_t> buffer;
    buffer.alloc(static_cast<std::int32_t>(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), buffer.data());
    return set.loadFromMemory(buffer);
}

// An image-set file (version first) whose unpacked content is given.
inline std::string imageSetFile(kep::CWriteSeqBuffer& content, std::int32_t version = 1)
{
    kep::CWriteSeqBuffer file;
    file.writeValue(version);
    kep::CBuffer<std::uint8_t> block;
    content.moveTo(block);
    kep::CError* err = file.writeCompressedDataDRUF(block, kep::kBlockIdImageSet);
    kep::freeError(err);
    std::string out(static_cast<std::size_t>(file.getSize()), '\0');
    file.copyTo(out.data());
    return out;
}

// The unpacked content of the image-set file that starts at offset of bytes.
inline std::string unpackedContent(const std::string& bytes, std::int32_t offset = 4)
{
    kep::CMemoryReader reader(bytes.data() + offset, static_cast<std::int32_t>(bytes.size()) - offset);
    kep::CBuffer<std::uint8_t> block;
    kep::CError* err = reader.readCompressedDataDRUF(block, kep::kBlockIdImageSet);
    const bool ok = err == nullptr;
    kep::freeError(err);
    return ok ? std::string(reinterpret_cast<const char*>(block.data()), static_cast<std::size_t>(block.size()))
              : std::string();
}

} // namespace glent::test
