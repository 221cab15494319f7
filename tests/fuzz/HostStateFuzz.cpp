// Outside bytes as a host state restore (the frame's loadState through the host stream adapter).
// A refused state must come back as an error list and leave the instance's state byte for byte
// as it was; an accepted one must save again as a state that restores to itself.
//
// Input: one flag byte, then the bytes. Bit 0: the bytes are the preset data, which the harness
// packs into a well-formed "aprs" block (so that mutations reach the preset reader), else they
// are the host stream as it is. Bits 4-7 (b): when not 0, the host hands out at most b bytes per
// read for b up to 7, and 1 << (b - 4) bytes (16 to 2048) above, as a host that delivers what it
// has in pieces.

#include "HostStateFuzzSupport.h"

#include "Core/CWriteSeqBuffer.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

using namespace glent::fuzz;

// A host stream that hands out at most a given number of bytes per read.
class ChunkedStream : public Steinberg::MemoryStream {
public:
    ChunkedStream(std::string bytes, Steinberg::int32 chunk) : MemoryStream(std::move(bytes)), m_chunk(chunk) {}
    Steinberg::tresult read(void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesRead) override
    {
        return MemoryStream::read(buffer, std::min(numBytes, m_chunk), numBytesRead);
    }

private:
    Steinberg::int32 m_chunk;
};

std::string packed(const std::uint8_t* data, std::size_t size)
{
    kep::CBuffer<std::uint8_t> preset;
    preset.alloc(static_cast<std::int32_t>(size));
    std::copy(data, data + size, preset.data());
    kep::CWriteSeqBuffer block;
    check(block.writeCompressedData(preset, kep::kBlockIdPreset) == nullptr);
    std::string bytes(static_cast<std::size_t>(block.getSize()), '\0');
    block.copyTo(bytes.data());
    return bytes;
}

kep::CError* restore(kep::CAudioWrapper& frame, std::string bytes, Steinberg::int32 chunk)
{
    ChunkedStream host(std::move(bytes), chunk);
    kep::CInputStreamVST in(host);
    return frame.loadState(in);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > 65536) {
        return 0;
    }
    SilentFrame& frame = instance();
    const std::uint8_t flags = data[0];
    const std::string bytes = (flags & 1) != 0 ? packed(data + 1, size - 1)
                                               : std::string(reinterpret_cast<const char*>(data + 1), size - 1);
    const int b = flags >> 4;
    const Steinberg::int32 chunk = b == 0 ? 1 << 30 : (b <= 7 ? b : 1 << (b - 4));

    const std::string before = savedState(frame);
    kep::CErrorPtr err(restore(frame, bytes, chunk));
    if (err) {
        check(!err->lines.isEmpty());
        check(savedState(frame) == before);
        return 0;
    }
    const std::string after = savedState(frame);
    kep::CErrorPtr again(restore(frame, after, chunk));
    check(!again);
    check(savedState(frame) == after);
    return 0;
}
