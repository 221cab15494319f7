#pragma once
// The framework's allocator: 255 size classes of 16 to 4080 usable bytes in steps of 16, each with
// a lock-free free list; larger requests go to the system heap with a small header of their own.
//
// Every block starts on a 16-byte boundary and the byte just before it (its class byte) tells
// which class it belongs to (255 for a large block), so poolFree needs no size. Chunks of a class
// are only handed back to the system heap by poolReleaseAll at unload; a freed block goes back
// onto its class's free list.
//
// Implementation notes:
// - Allocation and release of pooled blocks take no lock (a pop or push of the class's
//   LockFreeStack); only making a new chunk takes the class's spin lock.
// - System-heap exhaustion: the allocator stops the process with a message naming the failed
//   request. It has no failure path because no caller could use one: constructors, containers and
//   strings all rely on getting memory, and a null passed on would only turn into a crash further
//   away from its cause. (With Linux's overcommit a failed malloc is rare in any case.)
// - Checked builds. With AddressSanitizer the pool poisons everything of its chunks that no caller
//   owns: free blocks except their 8-byte link, the 15 bytes after each block and the class bytes,
//   the header of large blocks; so overflows and use-after-free inside pooled blocks are caught.
//   Pool code that reads class bytes or headers is therefore built without address checks. In
//   debug builds (no NDEBUG) a freed block carries a marker in its bytes 8 to 15, and poolFree stops
//   the process when it is given a block that still carries it (a pooled block freed twice).

#include "Platform/LockFreeStack.h"
#include "Platform/RealtimeCounters.h"
#include "Platform/SpinLock.h"

#include <cstddef>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#define GLENT_POOL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GLENT_POOL_ASAN 1
#endif
#endif

#if defined(GLENT_POOL_ASAN)
#define GLENT_NO_SANITIZE_ADDRESS __attribute__((no_sanitize_address))
#else
#define GLENT_NO_SANITIZE_ADDRESS
#endif

#if defined(GLENT_POOL_ASAN) || !defined(NDEBUG)
#define GLENT_POOL_CHECKED 1
#endif

namespace kep {

// One record per size class.
struct CMemPool {
    platform::SpinLock lock;         // taken only while a new chunk is made
    std::uint64_t cap = 0;           // growth limit of blocksPerChunk
    std::uint64_t stride = 0;        // distance between two blocks of a chunk: block size + 16
    std::uint64_t blocksPerChunk = 0; // blocks in the next chunk; starts at 4
    void* chunks = nullptr;          // the last chunk made; its first 8 bytes link the one before
    platform::LockFreeStack freeList; // free blocks; the link is a free block's first 8 bytes
    std::uint8_t classIndex = 0;     // written into the class byte of every block of the class
};

inline constexpr int kPoolClassCount = 255;
inline constexpr std::size_t kPoolMaxBlockSize = 4080;
inline constexpr std::uint8_t kLargeBlockClass = 255;

// The records, index = class. Zero at program load; a record is set up by poolSetUp or, failing
// that, by its first slow-path allocation, so allocation works before any start-up code runs.
extern CMemPool memPools[kPoolClassCount];

// The class serving n bytes: 0 for n <= 16, else ceil(n / 16) - 1; above 254 the request is large.
constexpr std::size_t poolClassOf(std::size_t n) noexcept
{
    return n <= 16 ? 0 : (n + 15) / 16 - 1;
}

// Sets up one record: blocksPerChunk 4, stride and cap from the block size, no chunks, empty list.
void poolInit(CMemPool& pool, std::size_t size, std::uint8_t classIndex) noexcept;
// The slow path of one class: a block from a new chunk (or one freed meanwhile by another thread).
void* poolAlloc(CMemPool& pool);
// A large block of exactly n usable bytes from the system heap.
void* largeAlloc(std::size_t n);
// A block of n bytes holding the first min(old size, n) bytes of p; p itself when its size is
// exactly n. p may be null.
void* poolRealloc(void* p, std::size_t n);
// Gives back a pooled or large block. p must not be null and must come from this allocator.
// Counted as a pool free of the calling thread while counting is on.
void poolFree(void* p) noexcept;
// Hands every chunk of one record back to the system heap.
void poolRelease(CMemPool& pool) noexcept;

// Start-up step: puts every record not yet used into its initial state (no chunks, empty free
// list); a record that already serves blocks is left as it is.
void poolSetUp() noexcept;
// Unload step: releases the chunks of every record, class 254 down to 0, and leaves the records in
// their initial state so that the pools can be used again. Blocks still in use become invalid.
void poolReleaseAll() noexcept;

// Usable size of a block: 16 x (class + 1) for a pooled block, the requested size for a large one.
std::size_t poolBlockSize(const void* p) noexcept;
// The class byte of a block (255 for a large block).
GLENT_NO_SANITIZE_ADDRESS inline std::uint8_t poolClassByte(const void* p) noexcept
{
    return static_cast<const std::uint8_t*>(p)[-1];
}

#if defined(GLENT_POOL_CHECKED)
// A block just taken from a free list becomes the caller's: it is unpoisoned and loses its
// free-block flag.
void* poolTakeFreeBlock(void* block, std::size_t classIndex) noexcept;
#else
inline void* poolTakeFreeBlock(void* block, std::size_t) noexcept
{
    return block;
}
#endif

// A block of at least n bytes. Any thread; no lock unless a class needs a new chunk. Counted as a
// pool allocation of the calling thread while counting is on (largeAlloc counts its own).
inline void* poolAllocBytes(std::size_t n)
{
    const std::size_t c = poolClassOf(n);
    if (c >= static_cast<std::size_t>(kPoolClassCount)) {
        return largeAlloc(n);
    }
    if (platform::RealtimeCounters::isAllocationCounting()) [[unlikely]] {
        platform::RealtimeCounters::notePoolAllocation();
    }
    if (void* block = memPools[c].freeList.pop()) {
        return poolTakeFreeBlock(block, c);
    }
    return poolAlloc(memPools[c]);
}

} // namespace kep
