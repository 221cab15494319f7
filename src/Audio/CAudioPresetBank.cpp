#include "Audio/CAudioPresetBank.h"

#include "Core/CArray.h"
#include "Core/CMemoryReader.h"
#include "Core/CResourceReader.h"

#include <cstdlib>

namespace kep {

namespace {

constexpr const char* kSourcePath = "Audio/CAudioPresetBank";

// The least bytes one preset takes in the stream: its name's byte count and its entry count.
constexpr std::int64_t kMinPresetBytes = 8;

int compareNamesIgnoringCase(const void* a, const void* b)
{
    const CAudioPreset* left = *static_cast<CAudioPreset* const*>(a);
    const CAudioPreset* right = *static_cast<CAudioPreset* const*>(b);
    return CString::compare(CString::initLowerCase(left->name), CString::initLowerCase(right->name));
}

} // namespace

CError* CAudioPresetBank::save(COutputStream& stream) const
{
    if (CError* err = stream.writeString(name)) {
        return makeError(err, kSourcePath, __LINE__);
    }
    const std::int32_t count = presets.count();
    if (CError* err = stream.writeValue(count)) {
        return makeError(err, kSourcePath, __LINE__);
    }
    for (const CAudioPreset* preset : presets) {
        if (CError* err = preset->save(stream)) {
            return makeError(err, kSourcePath, __LINE__);
        }
    }
    return nullptr;
}

CError* CAudioPresetBank::load(CInputStream& stream)
{
    if (CError* err = stream.readString(name)) {
        return makeError(err, kSourcePath, __LINE__);
    }
    std::int32_t count = 0;
    if (CError* err = stream.readValue(count)) {
        return makeError(err, kSourcePath, __LINE__);
    }
    // The count comes from outside: it makes presets, so it is checked first.
    if (count < 0) {
        return makeError(nullptr, kSourcePath, __LINE__, emptyString,
                         "@kepstr_CAudioPresetBank_load_CountError Invalid preset count %1.", CString::initInt(count));
    }
    if (CError* err = stream.checkCount(count * kMinPresetBytes)) {
        return makeError(err, kSourcePath, __LINE__);
    }
    setPresetCount(count);
    for (std::int32_t i = 0; i < count; ++i) {
        if (CError* err = presets[i]->load(stream)) {
            return makeError(err, kSourcePath, __LINE__);
        }
    }
    return nullptr;
}

CError* CAudioPresetBank::loadFile(const CString& fileName)
{
    CResourceReader reader;
    if (CError* err = reader.open(fileName)) {
        return makeError(err, kSourcePath, __LINE__);
    }
    CBuffer<std::uint8_t> bytes;
    if (CError* err = reader.readCompressedData(bytes, kBlockIdBank)) {
        return makeError(err, kSourcePath, __LINE__);
    }
    CMemoryReader content(bytes.data(), bytes.size());
    if (CError* err = load(content)) {
        return makeError(err, kSourcePath, __LINE__);
    }
    return nullptr;
}

void CAudioPresetBank::assignPresets(const CObjArray<CAudioPreset>& others)
{
    if (&others == &presets) {
        return;
    }
    presets.assign(others);
}

void CAudioPresetBank::assignSorted(CAudioPresetBank& destination) const
{
    CBuffer<CAudioPreset*, 8> order;
    const std::int32_t count = presets.count();
    order.alloc(count);
    for (std::int32_t i = 0; i < count; ++i) {
        order[i] = presets[i];
    }
    if (count > 1) {
        std::qsort(order.data(), static_cast<std::size_t>(count), sizeof(CAudioPreset*), compareNamesIgnoringCase);
    }
    // Copied before destination is cleared: it may be this bank.
    CObjArray<CAudioPreset> sorted;
    for (std::int32_t i = 0; i < count; ++i) {
        sorted.add(*order[i]);
    }
    destination.name = name;
    destination.presets.assign(sorted);
}

void CAudioPresetBank::setPresetCount(std::int32_t count)
{
    presets.setCount(count < 0 ? 0 : count);
}

} // namespace kep
