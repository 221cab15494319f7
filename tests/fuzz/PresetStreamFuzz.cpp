// Outside bytes as preset and bank data: a raw preset stream and a raw bank stream (the content of
// preset and bank files and of the parameter interface's payloads), and the in-memory states of a
// preset ("aprs") and of the Session Bank ("abnk") restored into an instance. A refused input must
// come back as an error list and, for a state, leave the instance's preset and bank byte for byte
// as they were; an accepted stream must save as one that loads and saves again to the same bytes,
// and an accepted state must save as one that restores to itself.
//
// Input: one flag byte, then the bytes. Bits 0-1: 0 a raw preset stream, 1 a raw bank stream, 2 a
// bank state, 3 a preset state. Bit 2 (states): the bytes are the block's content, which the
// harness packs into a well-formed block, so that mutations reach the bank and preset readers.
// Bit 3 (states): the state has the 16-byte head.

#include "HostStateFuzzSupport.h"

#include "Audio/CAudioPreset.h"
#include "Audio/CAudioPresetBank.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

using namespace glent::fuzz;

std::string bytesOf(kep::CWriteSeqBuffer& written)
{
    std::string bytes(static_cast<std::size_t>(written.getSize()), '\0');
    written.copyTo(bytes.data());
    return bytes;
}

// Loads a raw stream into a fresh T; on success checks that it saves as a stream that loads and
// saves again to the same bytes.
template <class T>
void rawStream(const std::string& bytes)
{
    kep::CMemoryReader in(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    T loaded;
    if (kep::CErrorPtr err{loaded.load(in)}) {
        check(!err->lines.isEmpty());
        return;
    }
    kep::CWriteSeqBuffer first;
    check(loaded.save(first) == nullptr);
    const std::string saved = bytesOf(first);
    kep::CMemoryReader again(saved.data(), static_cast<std::int32_t>(saved.size()));
    T reloaded;
    check(reloaded.load(again) == nullptr);
    kep::CWriteSeqBuffer second;
    check(reloaded.save(second) == nullptr);
    check(bytesOf(second) == saved);
}

std::string stateOf(SilentFrame& frame, bool bank)
{
    kep::CBuffer<std::uint8_t> out;
    check(frame.saveStateData(out, bank, false) == nullptr);
    return std::string(out.data(), out.data() + out.size());
}

std::string packed(const std::string& content, bool bank)
{
    kep::CBuffer<std::uint8_t> data;
    data.alloc(static_cast<std::int32_t>(content.size()));
    std::copy(content.begin(), content.end(), data.data());
    kep::CWriteSeqBuffer block;
    check(block.writeCompressedData(data, bank ? kep::kBlockIdBank : kep::kBlockIdPreset) == nullptr);
    return bytesOf(block);
}

void restoredState(std::string bytes, bool bank, bool pack, bool withHead)
{
    SilentFrame& frame = instance();
    if (pack) {
        bytes = packed(bytes, bank);
    }
    if (withHead) {
        bytes.insert(0, 16, '\0');
    }
    const std::string presetBefore = stateOf(frame, false);
    const std::string bankBefore = stateOf(frame, true);
    kep::CErrorPtr err(frame.loadStateData(bytes.data(), static_cast<std::int32_t>(bytes.size()), bank, withHead));
    if (err) {
        check(!err->lines.isEmpty());
        check(stateOf(frame, false) == presetBefore);
        check(stateOf(frame, true) == bankBefore);
        return;
    }
    const std::string after = stateOf(frame, bank);
    kep::CErrorPtr again(frame.loadStateData(after.data(), static_cast<std::int32_t>(after.size()), bank, false));
    check(!again);
    check(stateOf(frame, bank) == after);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > 65536) {
        return 0;
    }
    const std::uint8_t flags = data[0];
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (flags & 3) {
    case 0: rawStream<kep::CAudioPreset>(bytes); break;
    case 1: rawStream<kep::CAudioPresetBank>(bytes); break;
    default: restoredState(bytes, (flags & 3) == 2, (flags & 4) != 0, (flags & 8) != 0); break;
    }
    return 0;
}
