#include "Audio/VST/CInputStreamVST.h"

#include "Vst3/IBStream.h"

#include <cstdint>

namespace kep {

namespace {

constexpr const char* kCInputStreamVSTSourcePath = "Audio/VST/CInputStreamVST";

// The host's answer to a read of count bytes: the number delivered, or -1 when the host failed
// the read or reported a count outside 0..count.
std::int32_t hostRead(Steinberg::IBStream& stream, void* dst, std::int32_t count)
{
    Steinberg::int32 delivered = 0;
    if (stream.read(dst, count, &delivered) != Steinberg::kResultOk || delivered < 0 || delivered > count) {
        return -1;
    }
    return delivered;
}

} // namespace

CError* CInputStreamVST::read(void* dst, std::int32_t count)
{
    if (count <= 0) {
        return nullptr;
    }
    // A host may hand the bytes over in pieces: ask again until all came, the host has no more
    // (a read of 0 bytes) or fails.
    auto* out = static_cast<std::uint8_t*>(dst);
    std::int32_t delivered = 0;
    while (delivered < count) {
        const std::int32_t piece = hostRead(m_stream, out + delivered, count - delivered);
        if (piece <= 0) {
            break;
        }
        delivered += piece;
    }
    if (delivered != count) {
        return makeError(nullptr, kCInputStreamVSTSourcePath, __LINE__, emptyString,
                         "@kepstr_CInputStreamVST_read_ShortRead Host stream delivered %1 of %2 bytes.",
                         CString::initInt(delivered), CString::initInt(count));
    }
    return nullptr;
}

CError* CInputStreamVST::readAvailable(void* dst, std::int32_t& count)
{
    if (count <= 0) {
        count = 0;
        return nullptr;
    }
    const std::int32_t delivered = hostRead(m_stream, dst, count);
    if (delivered < 0) {
        const std::int32_t asked = count;
        count = 0;
        return makeError(nullptr, kCInputStreamVSTSourcePath, __LINE__, emptyString,
                         "@kepstr_CInputStreamVST_readAvailable_ReadError Host stream failed to read %1 bytes.",
                         CString::initInt(asked));
    }
    count = delivered;
    return nullptr;
}

} // namespace kep
