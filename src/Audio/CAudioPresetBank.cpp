#include "Audio/CAudioPresetBank.h"

#include "Core/CArray.h"
#include "Core/CLeftoverSettler.h"
#include "Core/CMemoryReader.h"

#include <algorithm>
#include <vector>

namespace kep {

namespace {

constexpr const char* kCAudioPresetBankSourcePath = "Audio/CAudioPresetBank";

// The least bytes one preset takes in the stream: its name's byte count and its entry count.
constexpr std::int64_t kMinPresetBytes = 8;

} // namespace

CError* CAudioPresetBank::save(COutputStream& stream) const
{
    if (CError* err = stream.writeString(name)) {
        return makeError(err, kCAudioPresetBankSourcePath, __LINE__);
    }
    const std::int32_t count = presets.count();
    if (CError* err = stream.writeValue(count)) {
        return makeError(err, kCAudioPresetBankSourcePath, __LINE__);
    }
    for (const CAudioPreset* preset : presets) {
        if (CError* err = preset->save(stream)) {
            return makeError(err, kCAudioPresetBankSourcePath, __LINE__);
        }
    }
    return nullptr;
}

CError* CAudioPresetBank::load(CInputStream& stream)
{
    if (CError* err = stream.readString(name)) {
        return makeError(err, kCAudioPresetBankSourcePath, __LINE__);
    }
    std::int32_t count = 0;
    if (CError* err = stream.readValue(count)) {
        return makeError(err, kCAudioPresetBankSourcePath, __LINE__);
    }
    // The count comes from outside: it makes presets, so it is checked first.
    if (count < 0) {
        return makeError(nullptr, kCAudioPresetBankSourcePath, __LINE__, emptyString,
                         "@kepstr_CAudioPresetBank_load_CountError Invalid preset count %1.", CString::initInt(count));
    }
    if (count > kMaxPresets) {
        return makeError(nullptr, kCAudioPresetBankSourcePath, __LINE__, emptyString,
                         "@kepstr_CAudioPresetBank_load_TooMany A bank of %1 presets is refused (at most %2).",
                         CString::initInt(count), CString::initInt(kMaxPresets));
    }
    if (CError* err = stream.checkCount(count * kMinPresetBytes)) {
        return makeError(err, kCAudioPresetBankSourcePath, __LINE__);
    }
    setPresetCount(count);
    for (std::int32_t i = 0; i < count; ++i) {
        if (CError* err = presets[i]->load(stream)) {
            return makeError(err, kCAudioPresetBankSourcePath, __LINE__);
        }
    }
    return nullptr;
}

CError* CAudioPresetBank::loadFile(const CString& fileName, std::uint32_t maxUnpacked)
{
    // A file that a program that ended left part-way rewritten gets its old content back first,
    // when that lies whole beside it.
    CBuffer<std::uint8_t> bytes;
    if (CError* err = CLeftoverSettler::readBlock(fileName, kBlockIdBank, maxUnpacked, bytes)) {
        return makeError(err, kCAudioPresetBankSourcePath, __LINE__);
    }
    CMemoryReader content(bytes.data(), bytes.size());
    if (CError* err = load(content)) {
        return makeError(err, kCAudioPresetBankSourcePath, __LINE__);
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
    // Each name is lower-cased once; the sort is stable, so names that differ only in case keep
    // the order they had and a second sort changes nothing.
    struct Keyed {
        CString key;
        const CAudioPreset* preset;
    };
    std::vector<Keyed> order;
    order.reserve(static_cast<std::size_t>(presets.count()));
    for (const CAudioPreset* preset : presets) {
        order.push_back(Keyed{CString::initLowerCase(preset->name), preset});
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const Keyed& a, const Keyed& b) { return CString::compare(a.key, b.key) < 0; });
    // Copied before destination is cleared: it may be this bank.
    CObjArray<CAudioPreset> sorted;
    for (const Keyed& entry : order) {
        sorted.add(*entry.preset);
    }
    destination.name = name;
    destination.presets.assign(sorted);
}

void CAudioPresetBank::setPresetCount(std::int32_t count)
{
    presets.setCount(count < 0 ? 0 : count);
}

} // namespace kep
