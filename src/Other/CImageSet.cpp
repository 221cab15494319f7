/*
 * Fills, queries and saves a sparse list of images together with a table of named index ranges.
 * Reading unpacks one compressed block into m_block, parses the ranges and then the images from
 * it, and hands each image to setImage, which handles slot growth and replacement. Writing
 * assembles the same layout in memory first, so that it can be compressed as a single block. The
 * images point into m_block, so the set has to drop them before that buffer is released or
 * replaced.
 */
#include "Other/CImageSet.h"

#include "Core/CConsole.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"

namespace kep {

namespace {

constexpr const char* kCImageSetSourcePath = "Other/CImageSet";
constexpr std::int32_t kImageSetVersion = 1;

void logLine(const CString& line)
{
    const CString narrow = CString::initNarrowCopy(line);
    consolePrint(narrow.data8(), true);
}

} // namespace

CImageSet::~CImageSet()
{
    // Members are destroyed in reverse order of declaration, which would free m_block ahead of
    // m_images; clearing here deletes the images while the bytes they reference still exist.
    clear();
}

std::uint32_t CImageSet::getTypeId() const
{
    return makeFourCharId("imgs");
}

void CImageSet::clear() noexcept
{
    m_images.clear();
    m_ranges.clear();
}

void CImageSet::setImage(std::int32_t index, CImage* image)
{
    // Ownership has already passed, so a refused image is deleted here and the caller must not
    // touch it again.
    if (index < 0 || index > kMaxImageIndex) {
        delete image;
        return;
    }
    // Adds empty slots until index itself exists, so that there is a slot to replace: index 5 on
    // an empty set makes six slots.
    while (m_images.count() <= index) {
        m_images.addOwned(nullptr);
    }
    m_images.replaceAt(index, image);
}

void CImageSet::setRange(const CString& name, std::int32_t first, std::int32_t last)
{
    CImageRange& range = m_ranges.findOrInsert(name)->value;
    range.first = first;
    range.last = last;
}

std::int32_t CImageSet::findRange(const CString& name) const
{
    if (const auto* node = m_ranges.find(name)) {
        return node->value.first;
    }
    if (!name.isEmpty()) {
        logLine(CString::initConcat(concatString("Range not found <", name), ">"));
    }
    return 0;
}

CError* CImageSet::read(CInputStream& stream)
{
    clear();
    m_block = CBuffer<std::uint8_t>();
    std::int32_t version = 0;
    if (CError* err = stream.readValue(version)) {
        return makeError(err, kCImageSetSourcePath, __LINE__);
    }
    if (version != kImageSetVersion) {
        logLine(concatString("Image set version not supported: ", CString::initInt(version)));
        return nullptr;
    }
    if (CError* err = stream.readCompressedDataDRUF(m_block, kBlockIdImageSet)) {
        return makeError(err, kCImageSetSourcePath, __LINE__);
    }
    // The layers reference these bytes, which live as long as the images.
    CMemoryReaderStatic reader(m_block.data(), m_block.size());
    // Counts are never used to reserve memory: a count beyond the block ends at the first short read.
    std::int32_t rangeCount = 0;
    if (CError* err = reader.readValue(rangeCount)) {
        return makeError(err, kCImageSetSourcePath, __LINE__);
    }
    for (std::int32_t i = 0; i < rangeCount; ++i) {
        CString name;
        CImageRange range;
        CError* err = reader.readString(name);
        // Once one read fails the later ones are skipped and the first error is kept, so a range
        // enters the table only when its name and both ends were read.
        err = err ? err : reader.readValue(range.first);
        err = err ? err : reader.readValue(range.last);
        if (err != nullptr) {
            return makeError(err, kCImageSetSourcePath, __LINE__);
        }
        m_ranges.findOrInsert(name)->value = range;
    }
    std::int32_t imageCount = 0;
    if (CError* err = reader.readValue(imageCount)) {
        return makeError(err, kCImageSetSourcePath, __LINE__);
    }
    for (std::int32_t i = 0; i < imageCount; ++i) {
        std::int32_t index = 0;
        if (CError* err = reader.readValue(index)) {
            return makeError(err, kCImageSetSourcePath, __LINE__);
        }
        // Tested before the image is created, because setImage would delete a misplaced one
        // silently and the read would carry on.
        if (index < 0 || index > kMaxImageIndex) {
            return makeError(nullptr, kCImageSetSourcePath, __LINE__, emptyString,
                             "@kepstr_CImageSet_read_BadIndex Image index %1 outside 0 to 1114111.",
                             CString::initInt(index));
        }
        auto* image = new CImage;
        // The set does not own the image until setImage, so a failed one is deleted here.
        if (CError* err = image->read(reader)) {
            delete image;
            return makeError(err, kCImageSetSourcePath, __LINE__, concatString("image ", CString::initInt(index)));
        }
        setImage(index, image);
    }
    return nullptr;
}

CError* CImageSet::write(COutputStream& stream)
{
    if (CError* err = stream.writeValue(kImageSetVersion)) {
        return makeError(err, kCImageSetSourcePath, __LINE__);
    }
    CWriteSeqBuffer content;
    CError* err = content.writeValue(m_ranges.count());
    for (const auto& node : m_ranges) {
        err = err ? err : content.writeString(node.key);
        err = err ? err : content.writeValue(node.value.first);
        err = err ? err : content.writeValue(node.value.last);
    }
    std::int32_t imageCount = 0;
    // The slot count includes empty slots, while the reader expects as many entries as announced:
    // images at 0 and 5 occupy six slots but store a count of 2.
    for (const CImage* image : m_images) {
        imageCount += image != nullptr ? 1 : 0;
    }
    err = err ? err : content.writeValue(imageCount);
    for (std::int32_t i = 0; i < m_images.count() && err == nullptr; ++i) {
        if (const CImage* image = m_images[i]) {
            err = content.writeValue(i);
            err = err ? err : image->write(content);
        }
    }
    if (err != nullptr) {
        return makeError(err, kCImageSetSourcePath, __LINE__);
    }
    CBuffer<std::uint8_t> block;
    content.moveTo(block);
    if (CError* writeErr = stream.writeCompressedDataDRUF(block, kBlockIdImageSet)) {
        return makeError(writeErr, kCImageSetSourcePath, __LINE__);
    }
    return nullptr;
}

} // namespace kep
