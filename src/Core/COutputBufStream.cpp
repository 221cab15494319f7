/*
 * Gathers bytes in m_buffer, with m_used marking where the waiting ones end, and hands them to
 * m_target in large pieces. Raw bytes come through write; both text writers share one template
 * that encodes each character directly into the buffer. A buffer that is exactly full waits until
 * the next byte, character or flush. m_used is cleared before the target is called, so bytes of a
 * failed write are not sent again.
 */
#include "Core/COutputBufStream.h"

#include <cstring>

namespace kep {

namespace {

constexpr const char* kCOutputBufStreamSourcePath = "Core/COutputBufStream";

} // namespace

COutputBufStream::~COutputBufStream()
{
    if (CError* err = flush()) {
        logErrors(err);
        freeError(err);
    }
}

CError* COutputBufStream::noTarget() const
{
    return makeError(nullptr, kCOutputBufStreamSourcePath, __LINE__, emptyString,
                     "@kepstr_COutputBufStream_write_NoStream Output stream not specified.");
}

CError* COutputBufStream::open(COutputStream* target)
{
    // Switching now would send the old target's bytes to the new one. A null target is accepted
    // and detaches the stream.
    if (m_used > 0) {
        return makeError(nullptr, kCOutputBufStreamSourcePath, __LINE__, emptyString,
                         "@kepstr_COutputBufStream_open_NoPriorFlushCall A previously opened stream was not flushed.");
    }
    m_target = target;
    if (m_buffer.size() < kBufferBytes) {
        m_buffer.resize(kBufferBytes);
    }
    return nullptr;
}

CError* COutputBufStream::write(const void* src, std::int32_t count)
{
    // Tested before the target, so an empty write succeeds even when detached.
    if (count < 1) {
        return nullptr;
    }
    if (m_target == nullptr) {
        return noTarget();
    }
    const auto* in = static_cast<const std::uint8_t*>(src);
    const std::int32_t capacity = m_buffer.size();
    // With 32000 bytes waiting and a count of 1000, free is 768: 32768 bytes go to the target and
    // the other 232 start the next buffer.
    const std::int32_t free = capacity - m_used;
    if (count <= free) {
        std::memcpy(m_buffer.data() + m_used, in, static_cast<std::size_t>(count));
        m_used += count;
        return nullptr;
    }
    std::memcpy(m_buffer.data() + m_used, in, static_cast<std::size_t>(free));
    m_used = 0;
    if (CError* err = m_target->write(m_buffer.data(), capacity)) {
        return makeError(err, kCOutputBufStreamSourcePath, __LINE__);
    }
    const std::int32_t rest = count - free;
    in += free;
    if (rest < capacity) {
        std::memcpy(m_buffer.data(), in, static_cast<std::size_t>(rest));
        m_used = rest;
        return nullptr;
    }
    if (CError* err = m_target->write(in, rest)) {
        return makeError(err, kCOutputBufStreamSourcePath, __LINE__);
    }
    return nullptr;
}

template <typename Char>
CError* COutputBufStream::writeChars(const Char* text, bool withTerminator)
{
    // Needed before encoding: until open the buffer has size 0 and flush succeeds with nothing
    // waiting, so put would copy past its end.
    if (m_target == nullptr) {
        return noTarget();
    }
    struct Sink {
        COutputBufStream& stream;
        std::int32_t tightRoom; // free bytes at which the buffer goes on before a character

        CError* beforeChar(int)
        {
            // The character's own length is ignored; room is kept for the longest, 2 bytes for
            // 8-bit text and 4 for code points.
            if (stream.m_buffer.size() - stream.m_used <= tightRoom) {
                if (CError* err = stream.flush()) {
                    return makeError(err, kCOutputBufStreamSourcePath, __LINE__);
                }
            }
            return nullptr;
        }
        void put(const std::uint8_t* bytes, int n)
        {
            std::memcpy(stream.m_buffer.data() + stream.m_used, bytes, static_cast<std::size_t>(n));
            stream.m_used += n;
        }
        CError* terminate()
        {
            const std::uint8_t zero = 0;
            // Goes through write, since the last character may have filled the buffer.
            return stream.write(&zero, 1);
        }
    } sink{*this, sizeof(Char) == 1 ? 1 : 3};
    return encodeUtf8Text(text, withTerminator, sink);
}

CError* COutputBufStream::writeText(const char* text, bool withTerminator)
{
    return writeChars(text, withTerminator);
}

CError* COutputBufStream::writeTextWide(const char32_t* text, bool withTerminator)
{
    return writeChars(text, withTerminator);
}

CError* COutputBufStream::flush()
{
    if (m_used == 0) {
        return nullptr;
    }
    const std::int32_t n = m_used;
    m_used = 0;
    if (m_target == nullptr) {
        return noTarget();
    }
    if (CError* err = m_target->write(m_buffer.data(), n)) {
        return makeError(err, kCOutputBufStreamSourcePath, __LINE__);
    }
    return nullptr;
}

} // namespace kep

