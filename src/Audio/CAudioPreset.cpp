#include "Audio/CAudioPreset.h"

#include "Core/CMemoryReader.h"
#include "Core/CResourceReader.h"

namespace kep {

namespace {

constexpr const char* kSourcePath = "Audio/CAudioPreset";

// The least bytes one entry takes in the stream: the byte counts of its name and its value.
constexpr std::int64_t kMinEntryBytes = 8;

} // namespace

CError* CAudioPreset::save(COutputStream& stream) const
{
    if (CError* err = stream.writeString(name)) {
        return makeError(err, kSourcePath, __LINE__);
    }
    const std::int32_t count = params.count();
    if (CError* err = stream.writeValue(count)) {
        return makeError(err, kSourcePath, __LINE__);
    }
    for (const auto& entry : params) {
        if (CError* err = stream.writeString(entry.key)) {
            return makeError(err, kSourcePath, __LINE__);
        }
        if (CError* err = stream.writeBuffer(entry.value)) {
            return makeError(err, kSourcePath, __LINE__);
        }
    }
    return nullptr;
}

CError* CAudioPreset::load(CInputStream& stream)
{
    params.clear();
    if (CError* err = stream.readString(name)) {
        return makeError(err, kSourcePath, __LINE__);
    }
    std::int32_t count = 0;
    if (CError* err = stream.readValue(count)) {
        return makeError(err, kSourcePath, __LINE__);
    }
    if (count > 0) {
        if (CError* err = stream.checkCount(count * kMinEntryBytes)) {
            return makeError(err, kSourcePath, __LINE__);
        }
    }
    CString key;
    for (std::int32_t i = 0; i < count; ++i) {
        if (CError* err = stream.readString(key)) {
            return makeError(err, kSourcePath, __LINE__);
        }
        if (CError* err = stream.readBuffer(params.findOrInsert(key)->value)) {
            return makeError(err, kSourcePath, __LINE__);
        }
    }
    return nullptr;
}

CError* CAudioPreset::loadFile(const CString& fileName)
{
    CResourceReader reader;
    if (CError* err = reader.open(fileName)) {
        return makeError(err, kSourcePath, __LINE__);
    }
    CBuffer<std::uint8_t> bytes;
    if (CError* err = reader.readCompressedData(bytes, kBlockIdPreset)) {
        return makeError(err, kSourcePath, __LINE__);
    }
    CMemoryReader content(bytes.data(), bytes.size());
    if (CError* err = load(content)) {
        return makeError(err, kSourcePath, __LINE__);
    }
    return nullptr;
}

} // namespace kep
