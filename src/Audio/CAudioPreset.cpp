/*
 * Writes and reads a preset as a name, a count and that many pairs of parameter name and byte
 * block, and tells whether a preset suits a given routing. Nothing in the stream marks its fields,
 * so save and load must keep the same order and types. loadFile unpacks a block into memory and
 * passes it to load, so files and streams share one parser. The routing check decodes just the
 * entries it needs and counts an unreadable one as unused.
 */
#include "Audio/CAudioPreset.h"

#include "Audio/CAudioParamFormat.h"
#include "Audio/CAudioParamStorage.h"

#include "Core/CLeftoverSettler.h"
#include "Core/CMemoryReader.h"
#include "Core/RoundHalfAway.h"

#include <cmath>

namespace kep {

namespace {

constexpr const char* kCAudioPresetSourcePath = "Audio/CAudioPreset";

// The least bytes one entry takes in the stream: the byte counts of its name and its value.
constexpr std::int64_t kMinEntryBytes = 8;

} // namespace

CError* CAudioPreset::save(COutputStream& stream) const
{
    if (CError* err = stream.writeString(name)) {
        return makeError(err, kCAudioPresetSourcePath, __LINE__);
    }
    const std::int32_t count = params.count();
    if (CError* err = stream.writeValue(count)) {
        return makeError(err, kCAudioPresetSourcePath, __LINE__);
    }
    for (const auto& entry : params) {
        if (CError* err = stream.writeString(entry.key)) {
            return makeError(err, kCAudioPresetSourcePath, __LINE__);
        }
        if (CError* err = stream.writeBuffer(entry.value)) {
            return makeError(err, kCAudioPresetSourcePath, __LINE__);
        }
    }
    return nullptr;
}

CError* CAudioPreset::load(CInputStream& stream)
{
    // Cleared before the first read, so entries of the previous content never mix with new ones,
    // even when the load fails.
    params.clear();
    if (CError* err = stream.readString(name)) {
        return makeError(err, kCAudioPresetSourcePath, __LINE__);
    }
    std::int32_t count = 0;
    if (CError* err = stream.readValue(count)) {
        return makeError(err, kCAudioPresetSourcePath, __LINE__);
    }
    // The product is 64-bit, so a huge count cannot overflow it: a count of 2000000000 asks for
    // 16000000000 bytes. A negative count skips both this check and the loop.
    if (count > 0) {
        if (CError* err = stream.checkCount(count * kMinEntryBytes)) {
            return makeError(err, kCAudioPresetSourcePath, __LINE__);
        }
    }
    CString key;
    for (std::int32_t i = 0; i < count; ++i) {
        if (CError* err = stream.readString(key)) {
            return makeError(err, kCAudioPresetSourcePath, __LINE__);
        }
        // A repeated name finds its existing entry, whose value is then read again.
        if (CError* err = stream.readBuffer(params.findOrInsert(key)->value)) {
            return makeError(err, kCAudioPresetSourcePath, __LINE__);
        }
    }
    return nullptr;
}

CError* CAudioPreset::loadFile(const CString& fileName, std::uint32_t maxUnpacked)
{
    // A file that a program that ended left part-way rewritten gets its old content back first,
    // when that lies whole beside it.
    CBuffer<std::uint8_t> bytes;
    if (CError* err = CLeftoverSettler::readBlock(fileName, kBlockIdPreset, maxUnpacked, bytes)) {
        return makeError(err, kCAudioPresetSourcePath, __LINE__);
    }
    // The preset is untouched up to here; from load on, its old content is gone even if the parse
    // fails.
    CMemoryReader content(bytes.data(), bytes.size());
    if (CError* err = load(content)) {
        return makeError(err, kCAudioPresetSourcePath, __LINE__);
    }
    return nullptr;
}

bool CAudioPreset::testRoutingEntry(const CBuffer<std::uint8_t>& saved, std::int32_t mode)
{
    CMemoryReader reader(saved.data(), saved.size());
    CString name;
    // The name itself is not used; reading it moves the reader on to the storage data.
    if (CError* err = reader.readString(name)) {
        freeError(err);
        return false;
    }
    CAudioParamFormat format;
    // With one value per element, values[i] belongs to element i, which the loop below relies on.
    format.elementSize = 1;
    format.dataType = kParamDataFloat;
    CAudioParamStorage storage;
    storage.format(format);
    if (CError* err = storage.load(reader)) {
        freeError(err);
        return false;
    }
    if (storage.getGroupCount() < 1 || storage.getElementCount(0) < 1) {
        return false;
    }
    const double* values = storage.getValues(0);
    for (std::int32_t i = 0; i < storage.getElementCount(0); ++i) {
        const double x = values[i];
        // Rounding comes first, so 0.4 counts as 0. In mode 1 the values 0, 1, 2 match their
        // indices and give false, while 0, 2, 1 give true at index 1.
        const double rounded = roundHalfAwayFromZero(x);
        if ((mode == 0 || mode == 2) && rounded != 0.0) {
            return true;
        }
        if (mode == 1 && rounded != static_cast<double>(i)) {
            return true;
        }
    }
    return false;
}

bool CAudioPreset::isRoutingCompatible(const ParamMap& params, bool hasMidSide, bool hasSideChain)
{
    // A preset without the entry does not use the feature, so a missing key never makes it
    // incompatible.
    const auto* msPairs = params.find("ms-pairs");
    const bool midSideUsed = msPairs != nullptr && testRoutingEntry(msPairs->value, 0);
    const auto* sideChain = params.find("sidechain");
    const auto* sideChainMute = params.find("sidechain-mute");
    const bool sideChainUsed = (sideChain != nullptr && testRoutingEntry(sideChain->value, 1)) ||
                               (sideChainMute != nullptr && testRoutingEntry(sideChainMute->value, 2));
    // Each feature blocks only when it is used and not offered: with mid/side used and hasMidSide
    // false the result is false, whatever the side-chain says.
    return (hasMidSide || !midSideUsed) && (hasSideChain || !sideChainUsed);
}

} // namespace kep
