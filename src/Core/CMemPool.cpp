#include "Core/CMemPool.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kep {

namespace {

constexpr std::uint64_t strideFor(std::size_t size) noexcept
{
    return ((size > 16 ? size : 16) & ~std::size_t{15}) + 16;
}

constexpr std::uint64_t capFor(std::uint64_t stride) noexcept
{
    return stride >= 1024 ? 48 : stride >= 512 ? 64 : stride >= 256 ? 256 : 512;
}

constexpr std::uint64_t kFirstBlocksPerChunk = 4;

[[noreturn]] void outOfMemory(std::size_t bytes) noexcept
{
    std::fprintf(stderr, "Glent: the system heap is exhausted (a request of %zu bytes failed)\n", bytes);
    std::abort();
}

void* systemAlloc(std::size_t bytes) noexcept
{
    void* p = std::malloc(bytes);
    if (p == nullptr) {
        outOfMemory(bytes);
    }
    return p;
}

std::uint8_t* alignDown16(std::uint8_t* p) noexcept
{
    return reinterpret_cast<std::uint8_t*>(reinterpret_cast<std::uintptr_t>(p) & ~std::uintptr_t{15});
}

} // namespace

// Zero at program load. A record whose stride is still 0 is set up by its first poolAlloc, so the
// pools work before any start-up code has run.
CMemPool memPools[kPoolClassCount];

void poolInit(CMemPool& pool, std::size_t size, std::uint8_t classIndex) noexcept
{
    pool.classIndex = classIndex;
    pool.blocksPerChunk = kFirstBlocksPerChunk;
    pool.stride = strideFor(size);
    pool.cap = capFor(pool.stride);
    pool.chunks = nullptr;
    while (pool.freeList.pop() != nullptr) {
    }
}

void* poolAlloc(CMemPool& pool)
{
    // While another thread makes a chunk, take a block that was freed meanwhile (as a rule one of
    // the new chunk's) instead of waiting for the lock.
    while (!pool.lock.tryLock()) {
        if (void* block = pool.freeList.pop()) {
            return block;
        }
    }

    if (pool.stride == 0) {
        // A record used before poolSetUp: its index is its position in memPools.
        const auto c = static_cast<std::size_t>(&pool - memPools);
        poolInit(pool, (c + 1) * 16, static_cast<std::uint8_t>(c));
    }

    const std::uint64_t count = pool.blocksPerChunk;
    const std::size_t bytes = pool.stride * count + 24;
    auto* chunk = static_cast<std::uint8_t*>(systemAlloc(bytes));
    *reinterpret_cast<void**>(chunk) = pool.chunks;
    pool.chunks = chunk;

    std::uint8_t* first = alignDown16(chunk + 25);
    for (std::uint64_t i = 0; i < count; ++i) {
        first[i * pool.stride - 1] = pool.classIndex;
    }
    // Blocks 2 to last in address order, so the highest one is handed out first.
    for (std::uint64_t i = 1; i < count; ++i) {
        pool.freeList.push(first + i * pool.stride);
    }
    if (pool.blocksPerChunk < pool.cap) {
        pool.blocksPerChunk += (pool.blocksPerChunk * 10) >> 4;
    }
    pool.lock.unlock();
    return first;
}

void* largeAlloc(std::size_t n)
{
    if (n > SIZE_MAX - 25) {
        outOfMemory(n);
    }
    auto* start = static_cast<std::uint8_t*>(systemAlloc(n + 25));
    // Each of the first 16 bytes holds its own distance from the start, so byte -10 of the block,
    // which is one of them, tells where the allocation began.
    for (std::uint8_t i = 0; i < 16; ++i) {
        start[i] = i;
    }
    std::uint8_t* block = alignDown16(start + 25);
    const std::uint64_t size = n;
    std::memcpy(block - 9, &size, sizeof size);
    block[-1] = kLargeBlockClass;
    return block;
}

std::size_t poolBlockSize(const void* p) noexcept
{
    const auto* block = static_cast<const std::uint8_t*>(p);
    const std::uint8_t c = block[-1];
    if (c != kLargeBlockClass) {
        return (static_cast<std::size_t>(c) + 1) * 16;
    }
    std::uint64_t size;
    std::memcpy(&size, block - 9, sizeof size);
    return static_cast<std::size_t>(size);
}

void* poolRealloc(void* p, std::size_t n)
{
    if (p == nullptr) {
        return poolAllocBytes(n);
    }
    const std::size_t oldSize = poolBlockSize(p);
    if (oldSize == n) {
        return p;
    }
    void* fresh = poolAllocBytes(n);
    std::memcpy(fresh, p, oldSize < n ? oldSize : n);
    poolFree(p);
    return fresh;
}

void poolFree(void* p) noexcept
{
    auto* block = static_cast<std::uint8_t*>(p);
    const std::uint8_t c = block[-1];
    if (c == kLargeBlockClass) {
        std::free(block - 10 - block[-10]);
        return;
    }
    memPools[c].freeList.push(p);
}

void poolRelease(CMemPool& pool) noexcept
{
    while (pool.chunks != nullptr) {
        void* chunk = pool.chunks;
        pool.chunks = *static_cast<void**>(chunk);
        std::free(chunk);
    }
}

void poolSetUp() noexcept
{
    for (int c = 0; c < kPoolClassCount; ++c) {
        poolInit(memPools[c], static_cast<std::size_t>(c + 1) * 16, static_cast<std::uint8_t>(c));
    }
}

void poolReleaseAll() noexcept
{
    for (int c = kPoolClassCount - 1; c >= 0; --c) {
        // The free list points into the chunks: empty it before they go.
        while (memPools[c].freeList.pop() != nullptr) {
        }
        poolRelease(memPools[c]);
        poolInit(memPools[c], static_cast<std::size_t>(c + 1) * 16, static_cast<std::uint8_t>(c));
    }
}

} // namespace kep
