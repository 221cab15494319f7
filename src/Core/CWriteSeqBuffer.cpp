/*
 * Collects bytes and UTF-8 text of unknown length in a list of chunks, so bytes already written
 * are not moved as the data grows. The first chunk is storage inside the object and later ones
 * come from memAlloc. Writes go to the last chunk through m_writePointer and m_room, and
 * startChunk closes it and opens the next. The readers (writeTo, copyTo, dump) walk the chunks in
 * list order, and moveTo and clear return the buffer to its empty first chunk.
 */
#include "Core/CWriteSeqBuffer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace kep {

namespace {

constexpr const char* kCWriteSeqBufferSourcePath = "Core/CWriteSeqBuffer";

constexpr std::int32_t kSmallChunkBytes = 2048;
constexpr std::int32_t kLargeChunkBytes = 32768;
// Chunks in the list before new ones become large.
constexpr std::int32_t kSmallChunkLimit = 6;

} // namespace

CWriteSeqBuffer::CWriteSeqBuffer() noexcept
    : m_chunkSize(kFirstChunkBytes), m_room(kFirstChunkBytes), m_writePointer(m_firstChunk)
{
    *m_chunks.addNew() = Chunk{m_firstChunk, 0};
}

CWriteSeqBuffer::~CWriteSeqBuffer()
{
    freeChunks();
}

std::int32_t CWriteSeqBuffer::nextChunkSize(std::int32_t need) const noexcept
{
    // The count includes the built-in chunk, so the second to sixth chunks get 2048 bytes and
    // later ones 32768, unless need is larger.
    return std::max(need, m_chunks.count() < kSmallChunkLimit ? kSmallChunkBytes : kLargeChunkBytes);
}

void CWriteSeqBuffer::startChunk(std::int32_t used, std::int32_t size)
{
    // Recorded before addNew, while the chunk being closed is still the last entry.
    m_chunks[m_chunks.count() - 1].size = used;
    auto* start = static_cast<std::uint8_t*>(memAlloc(static_cast<std::size_t>(size)));
    *m_chunks.addNew() = Chunk{start, 0};
    m_chunkSize = size;
    m_room = size;
    m_writePointer = start;
}

CError* CWriteSeqBuffer::write(const void* src, std::int32_t count)
{
    if (count < 1) {
        return nullptr;
    }
    const auto* in = static_cast<const std::uint8_t*>(src);
    if (count > m_room) {
        const std::int32_t fill = m_room;
        std::memcpy(m_writePointer, in, static_cast<std::size_t>(fill));
        in += fill;
        count -= fill;
        // The old chunk is now full, and the new one holds the whole remainder. With 100 bytes of
        // room, a write of 5000 copies 100 and opens a chunk of 4900.
        startChunk(m_chunkSize, nextChunkSize(count));
    }
    std::memcpy(m_writePointer, in, static_cast<std::size_t>(count));
    m_writePointer += count;
    m_room -= count;
    return nullptr;
}

template <typename Char>
CError* CWriteSeqBuffer::writeChars(const Char* text, bool withTerminator)
{
    struct Sink {
        CWriteSeqBuffer& buffer;
        std::int32_t tightRoom; // room at which the chunk is closed before a character

        CError* beforeChar(int)
        {
            // put copies without checking the room, so at least 2 bytes must remain for char text
            // and 4, the longest UTF-8 sequence, for wide text. The unused tail is left out of the
            // closed chunk's size.
            if (buffer.m_room <= tightRoom) {
                buffer.startChunk(buffer.m_chunkSize - buffer.m_room, buffer.nextChunkSize(0));
            }
            return nullptr;
        }
        void put(const std::uint8_t* bytes, int n)
        {
            std::memcpy(buffer.m_writePointer, bytes, static_cast<std::size_t>(n));
            buffer.m_writePointer += n;
            buffer.m_room -= n;
        }
        CError* terminate()
        {
            const std::uint8_t zero = 0;
            // Goes through write because the last character may have left no room.
            return buffer.write(&zero, 1);
        }
    } sink{*this, sizeof(Char) == 1 ? 1 : 3};
    return encodeUtf8Text(text, withTerminator, sink);
}

CError* CWriteSeqBuffer::writeText(const char* text, bool withTerminator)
{
    return writeChars(text, withTerminator);
}

CError* CWriteSeqBuffer::writeTextWide(const char32_t* text, bool withTerminator)
{
    return writeChars(text, withTerminator);
}

std::int32_t CWriteSeqBuffer::getSize() const noexcept
{
    std::int32_t size = 0;
    for (std::int32_t i = 0; i < m_chunks.count(); ++i) {
        size += chunkBytes(i);
    }
    return size;
}

CError* CWriteSeqBuffer::writeTo(COutputStream& stream) const
{
    for (std::int32_t i = 0; i < m_chunks.count(); ++i) {
        if (CError* err = stream.write(m_chunks[i].start, chunkBytes(i))) {
            // Chunks before the failing one have already reached the stream; the buffer itself is
            // unchanged.
            return makeError(err, kCWriteSeqBufferSourcePath, __LINE__);
        }
    }
    return nullptr;
}

void CWriteSeqBuffer::copyTo(void* destination) const noexcept
{
    // The destination must have room for getSize() bytes.
    auto* out = static_cast<std::uint8_t*>(destination);
    for (std::int32_t i = 0; i < m_chunks.count(); ++i) {
        const std::int32_t n = chunkBytes(i);
        if (n > 0) {
            std::memcpy(out, m_chunks[i].start, static_cast<std::size_t>(n));
            out += n;
        }
    }
}

void CWriteSeqBuffer::moveTo(CBuffer<std::uint8_t>& buffer)
{
    buffer.alloc(getSize());
    copyTo(buffer.data());
    // Must follow the copy, since it frees the chunks copied from.
    clear();
}

void CWriteSeqBuffer::clear() noexcept
{
    freeChunks();
    m_chunks.clear();
    *m_chunks.addNew() = Chunk{m_firstChunk, 0};
    m_chunkSize = kFirstChunkBytes;
    m_room = kFirstChunkBytes;
    m_writePointer = m_firstChunk;
}

void CWriteSeqBuffer::dump() const
{
    for (std::int32_t i = 0; i < m_chunks.count(); ++i) {
        std::fwrite(m_chunks[i].start, 1, static_cast<std::size_t>(chunkBytes(i)), stdout);
    }
}

void CWriteSeqBuffer::freeChunks() noexcept
{
    // Starts at 1 because entry 0 is m_firstChunk, which is not heap memory. The entries keep
    // their stale pointers, so clear empties the list next.
    for (std::int32_t i = 1; i < m_chunks.count(); ++i) {
        memFree(m_chunks[i].start);
    }
}

} // namespace kep
