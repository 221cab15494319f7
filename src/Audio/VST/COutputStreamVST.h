#pragma once
// COutputStreamVST: the host's state stream (IBStream) seen as a framework output stream, for one
// call of the plug-in's state save. It lives on the caller's stack and does not own the host
// stream. A write that the host fails or takes only in part is an error, so a truncated state is
// never reported as saved.

#include "Core/COutputStream.h"

namespace Steinberg {
class IBStream;
}

namespace kep {

class COutputStreamVST : public COutputStream {
public:
    // The host's main thread, for the duration of one call. stream must outlive the adapter.
    explicit COutputStreamVST(Steinberg::IBStream& stream) noexcept : m_stream(stream) {}

    // All count bytes, or an error naming how many the host took.
    CError* write(const void* src, std::int32_t count) override;

private:
    Steinberg::IBStream& m_stream;
};

} // namespace kep
