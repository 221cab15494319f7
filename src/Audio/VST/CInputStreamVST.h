#pragma once
// CInputStreamVST: the host's state stream (IBStream) seen as a framework input stream, for one
// call of the plug-in's state restore. It lives on the caller's stack and does not own the host
// stream.
//
// The host stream cannot tell its size, so compressed blocks are read from it in bounded chunks
// through readAvailable. The host may deliver fewer bytes than asked per read; an exact read asks
// again until the count arrives, and is an error when the host fails or has no more: a state cut
// short must never pass for a whole one.

#include "Core/CInputStream.h"

namespace Steinberg {
class IBStream;
}

namespace kep {

class CInputStreamVST : public CInputStream {
public:
    // The host's main thread, for the duration of one call. stream must outlive the adapter.
    explicit CInputStreamVST(Steinberg::IBStream& stream) noexcept : m_stream(stream) {}

    // Exactly count bytes, in as many host reads as it takes, or an error naming how many came.
    CError* read(void* dst, std::int32_t count) override;
    // Up to count bytes; count becomes the number the host delivered (0 at the end). A failed host
    // read is an error.
    CError* readAvailable(void* dst, std::int32_t& count) override;

private:
    Steinberg::IBStream& m_stream;
};

} // namespace kep
