#pragma once
// A 32 KB write buffer in front of another output stream: many small writes reach the target as
// writes of 32768 bytes, and a write larger than the buffer goes straight on. The stream is made
// detached, attached with open, written, flushed, and may be attached to another target only once
// a flush has emptied it. The destructor flushes (an error goes to the log), so the target must
// outlive the buffered stream. One thread at a time.

#include "Core/CBuffer.h"
#include "Core/COutputStream.h"

#include <cstdint>

namespace kep {

class COutputBufStream : public COutputStream {
public:
    static constexpr std::int32_t kBufferBytes = 32768;

    COutputBufStream() = default;
    ~COutputBufStream() override;

    // Attaches to target (not owned). Fails while bytes are still waiting.
    CError* open(COutputStream* target);
    // Buffered; fails without a target.
    CError* write(const void* src, std::int32_t count) override;
    // Encode straight into the buffer; the buffered bytes go on before a character when at most
    // 1 (8-bit text) or 3 (32-bit text) bytes are free.
    CError* writeText(const char* text, bool withTerminator) override;
    CError* writeTextWide(const char32_t* text, bool withTerminator) override;
    // Passes the waiting bytes to the target in one write; they are dropped when it fails.
    CError* flush();

    // Bytes waiting in the buffer.
    std::int32_t waitingBytes() const noexcept { return m_used; }

private:
    template <typename Char>
    CError* writeChars(const Char* text, bool withTerminator);
    CError* noTarget() const;

    COutputStream* m_target = nullptr;
    CBuffer<std::uint8_t> m_buffer; // its size is the capacity: 0 until open, then 32768
    std::int32_t m_used = 0;
};

} // namespace kep
