#pragma once
// Output that deflates what is written into a zlib stream (RFC 1950) on another output stream: the
// payload of a zlib compressed data block. The compressed bytes reach the target in writes of
// 32768 bytes and a final shorter one when the stream is closed.
//
// Closed after construction, open between open and close. After a failed write the stream only
// ends deflating when it is closed and writes nothing more to its target. Lives on the stack of
// its block operation; one thread at a time.

#include "Core/CBuffer.h"
#include "Core/COutputStream.h"
#include "Core/CZipStream.h"

#include <cstdint>

namespace kep {

class COutputZipStream : public virtual COutputStream, public virtual CZipStream {
public:
    static constexpr std::int32_t kBufferBytes = 32768;

    COutputZipStream();
    // Closes; an error of that is logged.
    ~COutputZipStream() override;

    // Closes any previous use, then starts deflating at level (0 to 9, -1 zlib's default) with
    // the zlib wrapper and a 32 KiB window into target (not owned; it must outlive the use). A
    // failure leaves the stream closed.
    CError* open(COutputStream& target, int level);
    // Deflates count bytes (a count below 1 does nothing), passing every full buffer on.
    CError* write(const void* src, std::int32_t count) override;
    // Finishes the zlib stream, writes the rest to the target and forgets it; nothing happens when
    // closed.
    CError* close();

private:
    // Writes the first bytes of the buffer to target and makes the whole buffer free again.
    CError* passOn(COutputStream& target, std::int32_t bytes);

    CBuffer<std::uint8_t> m_outputBuffer;
    COutputStream* m_target = nullptr;
    bool m_failed = false; // a write failed since open
};

} // namespace kep
