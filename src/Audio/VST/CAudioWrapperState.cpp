// The frame's host state: the registry's whole current state written as one compressed "aprs"
// block (or the Session Bank as one "abnk" block for host formats that keep state in memory), and
// its restore. A restore reads and checks the whole block before it writes anything, so a state
// that is refused leaves the instance exactly as it was.

#include "Audio/VST/CAudioWrapper.h"

#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioPreset.h"
#include "Audio/CAudioPresetBank.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"

#include <algorithm>

namespace kep {

namespace {

constexpr const char* kCAudioWrapperStateSourcePath = "Audio/VST/CAudioWrapperState";
// The zero bytes before the block of a state kept in memory "with head".
constexpr std::int32_t kStateHeadBytes = 16;

std::uint32_t blockId(bool bank)
{
    return bank ? kBlockIdBank : kBlockIdPreset;
}

// A state call before the frame's initialisation, from that line of this source.
CError* notInitialized(int line)
{
    return makeError(nullptr, kCAudioWrapperStateSourcePath, line, emptyString,
                     "@kepstr_CAudioWrapper_state_NoInstance The plug-in instance is not initialized.");
}

} // namespace

CError* CAudioWrapper::acquireStateBytes(bool bank, CBuffer<std::uint8_t>& out)
{
    if (m_registry == nullptr) {
        return notInitialized(__LINE__);
    }
    // The host's latest automation belongs in the state it saves.
    completeAudioWrites();
    CWriteSeqBuffer written;
    CError* err = bank ? m_registry->acquireBank(false, written) : m_registry->acquirePreset(false, -1, -1, written);
    if (err != nullptr) {
        return makeError(err, kCAudioWrapperStateSourcePath, __LINE__);
    }
    written.moveTo(out);
    return nullptr;
}

CError* CAudioWrapper::readPresetBytes(const CBuffer<std::uint8_t>& bytes, CAudioPreset& preset)
{
    if (m_registry == nullptr) {
        return notInitialized(__LINE__);
    }
    CMemoryReader reader(bytes.data(), bytes.size());
    if (CError* err = preset.load(reader)) {
        return makeError(err, kCAudioWrapperStateSourcePath, __LINE__);
    }
    if (CError* err = m_registry->checkPreset(preset, true)) {
        return makeError(err, kCAudioWrapperStateSourcePath, __LINE__);
    }
    return nullptr;
}

CError* CAudioWrapper::activateStateBytes(const CBuffer<std::uint8_t>& bytes, bool bank)
{
    // Check first: every preset the activation would apply or keep must load in full.
    if (!bank) {
        CAudioPreset preset;
        if (CError* err = readPresetBytes(bytes, preset)) {
            return makeError(err, kCAudioWrapperStateSourcePath, __LINE__);
        }
        if (CError* err = applyState(preset)) {
            return makeError(err, kCAudioWrapperStateSourcePath, __LINE__);
        }
        return nullptr;
    }
    if (m_registry == nullptr) {
        return notInitialized(__LINE__);
    }
    CMemoryReader reader(bytes.data(), bytes.size());
    CAudioPresetBank loaded;
    if (CError* err = loaded.load(reader)) {
        return makeError(err, kCAudioWrapperStateSourcePath, __LINE__);
    }
    const CAudioPresetBank* session = m_registry->getSessionBank();
    const std::int32_t replaced = session != nullptr ? std::min(loaded.presets.count(), session->presets.count()) : 0;
    for (std::int32_t i = 0; i < replaced; ++i) {
        if (CError* err = m_registry->checkPreset(*loaded.presets[i], true)) {
            return makeError(err, kCAudioWrapperStateSourcePath, __LINE__);
        }
    }
    // Automation written before the state arrived must not complete over it afterwards.
    completeAudioWrites();
    reader.reset(bytes.data(), bytes.size());
    if (CError* err = m_registry->activateBank(reader, true)) {
        return makeError(err, kCAudioWrapperStateSourcePath, __LINE__);
    }
    return nullptr;
}

CError* CAudioWrapper::applyState(const CAudioPreset& preset)
{
    if (m_registry == nullptr) {
        return notInitialized(__LINE__);
    }
    // Automation written before the state arrived must not complete over it afterwards.
    completeAudioWrites();
    if (CError* err = m_registry->activatePreset(preset, true, -1)) {
        return makeError(err, kCAudioWrapperStateSourcePath, __LINE__);
    }
    return nullptr;
}

CError* CAudioWrapper::saveState(COutputStream& stream)
{
    CBuffer<std::uint8_t> bytes;
    if (CError* err = acquireStateBytes(false, bytes)) {
        return makeError(err, kCAudioWrapperStateSourcePath, __LINE__);
    }
    if (CError* err = stream.writeCompressedData(bytes, kBlockIdPreset)) {
        return makeError(err, kCAudioWrapperStateSourcePath, __LINE__);
    }
    return nullptr;
}

CError* CAudioWrapper::loadState(CInputStream& stream)
{
    CAudioPreset preset;
    if (CError* err = readState(stream, preset)) {
        return makeError(err, kCAudioWrapperStateSourcePath, __LINE__);
    }
    if (CError* err = applyState(preset)) {
        return makeError(err, kCAudioWrapperStateSourcePath, __LINE__);
    }
    return nullptr;
}

CError* CAudioWrapper::readState(CInputStream& stream, CAudioPreset& preset)
{
    CBuffer<std::uint8_t> bytes;
    if (CError* err = stream.readCompressedData(bytes, kBlockIdPreset, CAudioPreset::kMaxUnpackedBytes)) {
        return makeError(err, kCAudioWrapperStateSourcePath, __LINE__);
    }
    if (CError* err = readPresetBytes(bytes, preset)) {
        return makeError(err, kCAudioWrapperStateSourcePath, __LINE__);
    }
    return nullptr;
}

CError* CAudioWrapper::saveStateData(CBuffer<std::uint8_t>& out, bool bank, bool withHead)
{
    CBuffer<std::uint8_t> bytes;
    if (CError* err = acquireStateBytes(bank, bytes)) {
        return makeError(err, kCAudioWrapperStateSourcePath, __LINE__);
    }
    CWriteSeqBuffer block;
    if (withHead) {
        const std::uint8_t head[kStateHeadBytes] = {};
        if (CError* err = block.write(head, kStateHeadBytes)) {
            return makeError(err, kCAudioWrapperStateSourcePath, __LINE__);
        }
    }
    if (CError* err = block.writeCompressedData(bytes, blockId(bank))) {
        return makeError(err, kCAudioWrapperStateSourcePath, __LINE__);
    }
    block.moveTo(out);
    return nullptr;
}

CError* CAudioWrapper::loadStateData(const void* data, std::int32_t length, bool bank, bool withHead)
{
    if (length < 0 || (data == nullptr && length > 0)) {
        return makeError(nullptr, kCAudioWrapperStateSourcePath, __LINE__, emptyString,
                         "@kepstr_CAudioWrapper_loadStateData_InvalidData Invalid state data (%1 bytes).",
                         CString::initInt(length));
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (withHead) {
        if (length <= kStateHeadBytes) {
            return nullptr;
        }
        bytes += kStateHeadBytes;
        length -= kStateHeadBytes;
    }
    CMemoryReader reader(bytes, length);
    CBuffer<std::uint8_t> unpacked;
    if (CError* err = reader.readCompressedData(unpacked, blockId(bank), CAudioPreset::kMaxUnpackedBytes)) {
        return makeError(err, kCAudioWrapperStateSourcePath, __LINE__);
    }
    if (CError* err = activateStateBytes(unpacked, bank)) {
        return makeError(err, kCAudioWrapperStateSourcePath, __LINE__);
    }
    return nullptr;
}

} // namespace kep
