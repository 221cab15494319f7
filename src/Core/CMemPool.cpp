#include "Core/CMemPool.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(GLENT_POOL_ASAN)
#include <sanitizer/asan_interface.h>
#endif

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
// Bytes before a large block's start that belong to its system-heap allocation at most.
constexpr std::size_t kLargeHeader = 25;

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

// Header fields are read and written byte by byte: they are unaligned, and in AddressSanitizer
// builds they are poisoned, where memcpy (which the sanitizer intercepts) would report them.
GLENT_NO_SANITIZE_ADDRESS std::uint64_t loadU64(const std::uint8_t* at) noexcept
{
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) {
        v = (v << 8) | at[i];
    }
    return v;
}

GLENT_NO_SANITIZE_ADDRESS void storeU64(std::uint8_t* at, std::uint64_t v) noexcept
{
    for (int i = 0; i < 8; ++i) {
        at[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

void poison(const void* p, std::size_t bytes) noexcept
{
#if defined(GLENT_POOL_ASAN)
    ASAN_POISON_MEMORY_REGION(p, bytes);
#else
    (void)p;
    (void)bytes;
#endif
}

void unpoison(const void* p, std::size_t bytes) noexcept
{
#if defined(GLENT_POOL_ASAN)
    ASAN_UNPOISON_MEMORY_REGION(p, bytes);
#else
    (void)p;
    (void)bytes;
#endif
}

std::size_t classSize(std::size_t classIndex) noexcept
{
    return (classIndex + 1) * 16;
}

#if defined(GLENT_POOL_CHECKED)
// In checked builds, byte -2 of a pooled block (one of the 15 bytes of the prefix that hold
// nothing) tells whether the block is on a free list. It lies outside the block, so no data the
// block's owner writes can look like a freed block.
constexpr std::uint8_t kFreeFlag = 0xF5;

[[noreturn]] void doubleFree(const void* p) noexcept
{
    std::fprintf(stderr, "Glent: pool block %p was freed twice\n", p);
    std::abort();
}
#endif

} // namespace

// Zero at program load (constant-initialised, so no start-up code runs before it is usable). A
// record whose stride is still 0 is set up by its first poolAlloc, so the pools work before any
// start-up code has run.
constinit CMemPool memPools[kPoolClassCount];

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

#if defined(GLENT_POOL_CHECKED)
GLENT_NO_SANITIZE_ADDRESS void* poolTakeFreeBlock(void* block, std::size_t classIndex) noexcept
{
    static_cast<std::uint8_t*>(block)[-2] = 0;
    unpoison(block, classSize(classIndex));
    return block;
}
#endif

GLENT_NO_SANITIZE_ADDRESS void* poolAlloc(CMemPool& pool)
{
    // While another thread makes a chunk, take a block that was freed meanwhile (as a rule one of
    // the new chunk's) instead of waiting for the lock.
    while (!pool.lock.tryLock()) {
        if (void* block = pool.freeList.pop()) {
            return poolTakeFreeBlock(block, pool.classIndex);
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
    // Each block's class byte sits just before it (for the first block, inside the chunk's header).
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint8_t* block = first + i * pool.stride;
        block[-1] = pool.classIndex;
#if defined(GLENT_POOL_CHECKED)
        block[-2] = 0;
#endif
    }
    // Everything after the chunk link belongs to nobody until it is handed out; free blocks keep
    // their link readable for the free list.
    poison(chunk + 8, bytes - 8);
    const std::size_t size = pool.stride - 16;
    unpoison(first, size);
    // Blocks 2 to last in address order, so the highest one is handed out first.
    for (std::uint64_t i = 1; i < count; ++i) {
        std::uint8_t* block = first + i * pool.stride;
        unpoison(block, 8);
        pool.freeList.push(block);
    }
    if (pool.blocksPerChunk < pool.cap) {
        pool.blocksPerChunk += (pool.blocksPerChunk * 10) >> 4;
    }
    pool.lock.unlock();
    return first;
}

GLENT_NO_SANITIZE_ADDRESS void* largeAlloc(std::size_t n)
{
    if (platform::RealtimeCounters::isAllocationCounting()) {
        platform::RealtimeCounters::notePoolAllocation();
    }
    if (n > SIZE_MAX - kLargeHeader) {
        outOfMemory(n);
    }
    auto* start = static_cast<std::uint8_t*>(systemAlloc(n + kLargeHeader));
    // Each of the first 16 bytes holds its own distance from the start, so byte -10 of the block,
    // which is one of them, tells where the allocation began.
    for (std::uint8_t i = 0; i < 16; ++i) {
        start[i] = i;
    }
    std::uint8_t* block = alignDown16(start + kLargeHeader);
    storeU64(block - 9, n);
    block[-1] = kLargeBlockClass;
    poison(start, n + kLargeHeader);
    unpoison(block, n);
    return block;
}

GLENT_NO_SANITIZE_ADDRESS std::size_t poolBlockSize(const void* p) noexcept
{
    const auto* block = static_cast<const std::uint8_t*>(p);
    const std::uint8_t c = block[-1];
    if (c != kLargeBlockClass) {
        return classSize(c);
    }
    return static_cast<std::size_t>(loadU64(block - 9));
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
    // Both blocks belong to the caller here (the whole usable size of each), so the checked copy
    // sees only addressable bytes.
    std::memcpy(fresh, p, oldSize < n ? oldSize : n);
    poolFree(p);
    return fresh;
}

GLENT_NO_SANITIZE_ADDRESS void poolFree(void* p) noexcept
{
    if (platform::RealtimeCounters::isAllocationCounting()) [[unlikely]] {
        platform::RealtimeCounters::notePoolFree();
    }
    auto* block = static_cast<std::uint8_t*>(p);
    const std::uint8_t c = block[-1];
    if (c == kLargeBlockClass) {
        std::free(block - 10 - block[-10]);
        return;
    }
#if defined(GLENT_POOL_CHECKED)
    if (block[-2] == kFreeFlag) {
        doubleFree(p);
    }
    block[-2] = kFreeFlag;
#endif
    // Poisoned before the push: once pushed, another thread may take and unpoison it.
    poison(block + 8, classSize(c) - 8);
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
        // A record already in use (static constructors, or a host that allocated through us before
        // start-up) keeps its chunks and free list: setting it up again would strand both.
        if (memPools[c].stride == 0) {
            poolInit(memPools[c], classSize(static_cast<std::size_t>(c)), static_cast<std::uint8_t>(c));
        }
    }
}

void poolReleaseAll() noexcept
{
    for (int c = kPoolClassCount - 1; c >= 0; --c) {
        // The free list points into the chunks: empty it before they go.
        while (memPools[c].freeList.pop() != nullptr) {
        }
        poolRelease(memPools[c]);
        poolInit(memPools[c], classSize(static_cast<std::size_t>(c)), static_cast<std::uint8_t>(c));
    }
}

} // namespace kep
