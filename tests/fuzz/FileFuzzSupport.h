#pragma once
// What the file-reader fuzz targets and their seed makers share: the product's instance (module
// started over a temporary settings folder, HostStateFuzzSupport.h), a scratch file to hand the
// readers, records and blocks as the product writes them, and the product's own embedded items.

#include "HostStateFuzzSupport.h"

#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioPresetBank.h"
#include "Core/CFileWriter.h"
#include "Core/CAppData.h"
#include "Core/CAppDataLocal.h"
#include "Core/CMemoryReader.h"
#include "Core/CResourceReader.h"
#include "Core/CSystem.h"
#include "Core/CWriteSeqBuffer.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace glent::fuzz {

inline std::string bytesOf(kep::CWriteSeqBuffer& written)
{
    std::string bytes(static_cast<std::size_t>(written.getSize()), '\0');
    written.copyTo(bytes.data());
    return bytes;
}

inline std::string bytesOf(const kep::CBuffer<std::uint8_t>& buffer)
{
    return std::string(buffer.data(), buffer.data() + buffer.size());
}

inline kep::CBuffer<std::uint8_t> bufferOf(const std::string& bytes)
{
    kep::CBuffer<std::uint8_t> out;
    out.alloc(static_cast<std::int32_t>(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), out.data());
    return out;
}

// A record (preset, bank) as its stream.
template <typename Record>
std::string recordOf(const Record& record)
{
    kep::CWriteSeqBuffer written;
    check(record.save(written) == nullptr);
    return bytesOf(written);
}

// One compressed data block of bytes, as every file of the product holds one.
inline std::string blockOf(const std::string& bytes, std::uint32_t id)
{
    kep::CWriteSeqBuffer block;
    check(block.writeCompressedData(bufferOf(bytes), id) == nullptr);
    return bytesOf(block);
}

// The payload of one block, or nothing (checked) when it is none.
inline std::string payloadOf(const std::string& block, std::uint32_t id)
{
    kep::CMemoryReader in(block.data(), static_cast<std::int32_t>(block.size()));
    kep::CBuffer<std::uint8_t> out;
    kep::CErrorPtr err(in.readCompressedData(out, id));
    check(!err);
    return bytesOf(out);
}

inline void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    check(static_cast<bool>(out));
}

// A file of this process's own for the readers, below the instance's temporary settings folder.
inline const std::string& scratchFile()
{
    static const std::string path = [] {
        instance();
        const char* folder = std::getenv("XDG_CONFIG_HOME");
        check(folder != nullptr);
        return std::string(folder) + "/fuzz-input";
    }();
    return path;
}

// The local store's folder (made), where the store reads its item files from.
inline std::string localStoreFolder()
{
    instance();
    kep::CAppData* store = kep::CAppData::localStore();
    kep::CBuffer<std::uint8_t> ignored;
    store->load(kep::CString("fuzz-resolve"), ignored, kep::kBlockIdData, false);
    const std::string folder = store->getPrimaryFolder().data8();
    std::filesystem::create_directories(folder);
    return folder;
}

// The payload of one of the module's embedded application data items ("AppDataGlobal_..." and
// the like), as the product wrote it at build time.
inline std::string embeddedPayload(const char* resource, std::uint32_t id)
{
    instance();
    const kep::CResourceData* data = kep::CResourceReader::findResource(kep::CString(resource));
    check(data != nullptr);
    return payloadOf(std::string(data->bytes, data->bytes + data->count), id);
}

// The instance's colour registry (the colour presets' registry).
inline kep::CAudioParamRegistry& colourRegistry()
{
    auto* registry = dynamic_cast<kep::CAudioParamRegistry*>(
        instance().getRoot()->findObject(kep::CString("plugin.param-registry-uicolor")));
    check(registry != nullptr);
    return *registry;
}

// The product's palette data (the local store's embedded "uicolor-palette").
inline std::string productPaletteData()
{
    return embeddedPayload("AppDataLocal_uicolor-palette", kep::kBlockIdData);
}

// The product's colour presets (the global store's embedded "uicolor-presets" list), as records.
inline std::vector<std::string> colourPresetRecords()
{
    const std::string list = embeddedPayload("AppDataGlobal_uicolor-presets", kep::kBlockIdPresetList);
    kep::CMemoryReader in(list.data(), static_cast<std::int32_t>(list.size()));
    std::int32_t banks = 0;
    check(in.readValue(banks) == nullptr);
    std::vector<std::string> records;
    for (std::int32_t b = 0; b < banks; ++b) {
        kep::CAudioPresetBank bank;
        check(bank.load(in) == nullptr);
        for (const kep::CAudioPreset* preset : bank.presets) {
            records.push_back(recordOf(*preset));
        }
    }
    return records;
}

// A file as the product's safe writer writes it (CFileWriter::replaceWithCompressedData).
inline std::string productFile(const std::string& record, std::uint32_t id)
{
    const kep::CString path(scratchFile().c_str());
    check(kep::CFileWriter::replaceWithCompressedData(path, bufferOf(record), id) == nullptr);
    std::ifstream in(scratchFile(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace glent::fuzz
