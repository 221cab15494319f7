#pragma once
// Input that inflates a zlib stream (RFC 1950) read from another input stream: the payload of a
// zlib compressed data block. The source is taken in chunks of up to 32768 bytes through its
// readAvailable, so the zlib stream must be the last thing read from it: the unused rest of the
// last chunk is not given back. A read ends as soon as its bytes have come; the zlib trailer need
// not have been reached.
//
// The stream cannot tell its size, so CInputStream::readBytes grows its buffer in bounded steps
// while inflating: a forged length costs only what the data really unpacks to. Closed after
// construction, open between open and close. Lives on the stack of its block operation; one
// thread at a time.

#include "Core/CBuffer.h"
#include "Core/CInputStream.h"
#include "Core/CZipStream.h"

#include <cstdint>

namespace kep {

class CInputZipStream : public virtual CInputStream, public virtual CZipStream {
public:
    static constexpr std::int32_t kBufferBytes = 32768;

    CInputZipStream();
    // Closes; an error of that is logged.
    ~CInputZipStream() override;

    // Closes any previous use, then reads the first chunk from source (not owned; it must outlive
    // the use) and starts inflating. A failure leaves the stream closed.
    CError* open(CInputStream& source);
    // Inflates exactly count bytes into dst (a count below 1 does nothing). Fails on a closed
    // stream, when the source ends first ("Premature end of file."), when the zlib stream ends
    // first, and on corrupt data.
    CError* read(void* dst, std::int32_t count) override;
    // Checks that the zlib stream ends where the reads so far stopped: inflates its rest, which
    // must hold no more data and a matching check value. Fails on a closed stream, when more data
    // follows, when the source ends first ("Premature end of file.") and on corrupt data or a
    // wrong check value. A block is whole only when this succeeds after its stated length.
    CError* readEnd();
    // Ends inflating and forgets the source; nothing happens when closed.
    CError* close();

private:
    // Takes the next chunk of up to 32768 bytes from the source as zlib's input.
    CError* fill();
    // One inflate pass into zlib's output room, the input refilled first when it is used up
    // ("Premature end of file." when the source has no more); moved tells whether it took input
    // or gave output. Notes the stream's end.
    CError* inflateSome(bool& moved);

    CBuffer<std::uint8_t> m_inputBuffer;
    CInputStream* m_source = nullptr;
    // zlib reported the stream's end (its check value verified).
    bool m_ended = false;
};

} // namespace kep
