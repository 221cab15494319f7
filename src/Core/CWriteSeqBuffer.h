#pragma once
// Output collected in memory as a list of chunks that never move: the first 1024 bytes inside the
// object, then up to five chunks of at least 2048 bytes, then chunks of at least 32768 bytes; a
// write larger than that lands in one chunk of its own size. Writing never fails. Built records
// (messages, state blocks, encoded strings) are measured with getSize and then sent with writeTo
// or turned into one block with moveTo.
//
// The total written must stay below 2 GB (sizes are signed 32-bit, as in every stream format).
// Mostly lives on the stack; made with new it comes from the memory pool. One thread at a time.

#include "Core/CArray.h"
#include "Core/CBuffer.h"
#include "Core/CKepMemAllocator.h"
#include "Core/COutputStream.h"

#include <cstdint>

namespace kep {

class CWriteSeqBuffer : public CKepMemAllocator, public COutputStream {
public:
    static constexpr std::int32_t kFirstChunkBytes = 1024;

    CWriteSeqBuffer() noexcept;
    ~CWriteSeqBuffer() override;

    // Appends; never fails.
    CError* write(const void* src, std::int32_t count) override;
    // Encode straight into the chunks. A chunk with at most 1 (8-bit text) or 3 (32-bit text)
    // bytes free is closed before the next character, so a text chunk may end up to 3 bytes short.
    CError* writeText(const char* text, bool withTerminator) override;
    CError* writeTextWide(const char32_t* text, bool withTerminator) override;

    // The number of bytes written.
    std::int32_t getSize() const noexcept;
    // Writes every chunk's bytes to stream in order (the current chunk also when empty); the
    // first error ends it. The content stays.
    CError* writeTo(COutputStream& stream) const;
    // Makes buffer hold exactly the bytes written (inline up to 64 bytes), then starts empty.
    void moveTo(CBuffer<std::uint8_t>& buffer);
    // Starts empty again, keeping only the first chunk.
    void clear() noexcept;
    // Copies the bytes written to destination, which holds getSize() bytes.
    void copyTo(void* destination) const noexcept;
    // Writes the bytes written to the process's standard output.
    void dump() const;

    // The chunks: their number, the bytes used in chunk i, and the size of the current (last)
    // chunk.
    std::int32_t chunkCount() const noexcept { return m_chunks.count(); }
    std::int32_t chunkBytes(std::int32_t i) const noexcept
    {
        return i == m_chunks.count() - 1 ? m_chunkSize - m_room : m_chunks[i].size;
    }
    std::int32_t currentChunkSize() const noexcept { return m_chunkSize; }

private:
    struct Chunk {
        std::uint8_t* start;
        std::int32_t size; // bytes used; filled in when the chunk is closed
    };

    // Closes the current chunk with used bytes and starts a new one of size bytes from the pool.
    void startChunk(std::int32_t used, std::int32_t size);
    // The size of a new chunk for at least need bytes: 2048 while fewer than 6 chunks exist,
    // else 32768, or need when that is larger.
    std::int32_t nextChunkSize(std::int32_t need) const noexcept;
    // Frees every chunk but the first.
    void freeChunks() noexcept;

    template <typename Char>
    CError* writeChars(const Char* text, bool withTerminator);

    std::int32_t m_chunkSize;
    std::int32_t m_room;
    std::uint8_t* m_writePointer;
    CArray<Chunk> m_chunks;
    alignas(16) std::uint8_t m_firstChunk[kFirstChunkBytes];
};

} // namespace kep
