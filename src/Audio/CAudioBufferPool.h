#pragma once
// Free lists of reference-counted sample buffers (64-bit floats) for one plug-in instance's graph.
//
// Buffers pass between nodes by reference count instead of by copy. A pool keeps the buffers that
// nobody holds on 129 lists: 128 size classes of 512-byte steps (class k holds capacity
// 512 x (k + 1) bytes, 64 to 8192 samples) and one list of larger buffers, each with the capacity
// it was made with. In the steady state taking and returning a buffer is a pointer move; memory goes
// back to the allocator only when the pool is destroyed.
//
// Layout of a buffer: one allocation of capacity + 48 bytes; the samples start 48 bytes in (16-byte
// aligned) and the header sits in the 32 bytes before them. Allocations of at most 4080 bytes
// (capacity up to 3584 bytes) come from the framework's memory pools, larger ones from the system
// heap: blocks of a megabyte and more are mapped from the system directly, on 2 MB boundaries and
// marked for huge pages (a delay line store is read all over, and fewer pages mean fewer TLB
// misses), their pages put in memory at once; the system's fresh pages are zero, so nothing clears
// them again. A buffer on a free list keeps count 1 and holds the link to the next free buffer in its
// first sample.
//
// Implementation notes:
// - A pool is used by one thread at a time (the instance's audio thread while it processes, the
//   building thread while no block runs); nothing is locked. Buffers of one pool never go to another.
// - The system heap may refuse a buffer: acquire then returns null and the caller skips the work
//   that needed it for this block (passing its input on by reference) and posts one record to the
//   audio-thread log queue; the next acquire tries again. The framework pools never refuse (they stop
//   the process), so only requests above 4032 bytes can fail.
// - Buffers still held when their pool is destroyed are not tracked: every holder releases first.
// - Sub-block buffers (up to kSubBlockBytes, classes 0 to kSubBlockClass) may be served from a
//   larger sub-block class when their own list is empty, so the first block of a length never seen
//   before needs no new buffer once a reserve of the largest sub-block class exists
//   (reserveSubBlockBuffers, off the audio thread). A borrowed buffer keeps its class and goes back
//   to that class's list. The pool counts the sub-block buffers in use and the most ever in use at
//   once, which sizes that reserve.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kep {

class CAudioBufferPool;

// The header in front of a buffer's samples.
struct CAudioBufferHeader {
    void* rawBlock;         // the allocation holding header and samples
    CAudioBufferPool* pool; // the pool the buffer returns to
    std::int32_t sizeClass; // 0 to 127, or kLargeList
    std::int32_t capacity;  // bytes of samples: 512 x (class + 1), or the requested length
    std::int32_t refCount;  // holders; 1 while on a free list
};

class CAudioBufferPool {
public:
    static constexpr int kClassCount = 128;
    static constexpr int kLargeList = 128; // list index and class of larger buffers
    static constexpr int kListCount = 129;
    static constexpr std::int32_t kClassStep = 512;                              // bytes between two classes
    static constexpr std::int32_t kLargestClassBytes = kClassCount * kClassStep; // 65536
    static constexpr std::int32_t kOverheadBytes = 48;                           // allocation = capacity + 48
    static constexpr std::size_t kPooledLimit = 4080; // largest allocation from the memory pools
    // The buffer of the longest sub-block (512 samples) and its class: requests up to this size may
    // borrow from the larger sub-block classes.
    static constexpr std::int32_t kSubBlockBytes = 4096;
    static constexpr int kSubBlockClass = (kSubBlockBytes - 1) / kClassStep;

    // The system-heap functions behind buffers larger than the memory pools serve. allocate returns
    // a 16-byte-aligned block of bytes zero bytes whose pages are in memory, or null; free takes a
    // block back with the byte count it was asked for.
    struct Heap {
        void* (*allocate)(std::size_t bytes);
        void (*free)(void* block, std::size_t bytes);
    };

    CAudioBufferPool() noexcept = default;
    // Frees every buffer on the lists.
    ~CAudioBufferPool();
    CAudioBufferPool(const CAudioBufferPool&) = delete;
    CAudioBufferPool& operator=(const CAudioBufferPool&) = delete;

    // The table itself lives in the memory pools.
    static void* operator new(std::size_t size);
    static void operator delete(void* p) noexcept;

    // Pool's thread. A buffer with one reference and room for at least bytes bytes (callers pass
    // samples x 8; below 1 counts as 1); its contents are undefined. Null when the system heap
    // refused the memory.
    static double* acquire(CAudioBufferPool* pool, std::int32_t bytes) noexcept
    {
        // Inline: the graph takes and returns a handful of buffers per node and block, and in short
        // blocks the calls would cost more than the list moves.
        const int k = bytes <= kClassStep ? 0 : (bytes - 1) / kClassStep;
        if (bytes <= kLargestClassBytes) {
            if (double* buffer = pool->heads_[k]) {
                pool->heads_[k] = nextFree(buffer);
                if (k <= kSubBlockClass) {
                    pool->noteSubBlockTaken();
                }
                return buffer;
            }
        }
        return acquireUnlisted(pool, bytes);
    }
    // Pool's thread. As acquire, with every sample of the capacity zero: a buffer made for the call
    // is so already (the heap's fresh memory), one taken from a list is cleared.
    static double* acquireZeroed(CAudioBufferPool* pool, std::int32_t bytes) noexcept;
    // Pool's thread. Drops one reference; the last one puts the buffer back on its list (its count
    // stays 1). Null is ignored.
    static void release(double* buffer) noexcept
    {
        if (buffer == nullptr) {
            return;
        }
        CAudioBufferHeader* header = headerOf(buffer);
        if (header->refCount > 1) {
            header->refCount--;
            return;
        }
        CAudioBufferPool* pool = header->pool;
        double*& head = pool->heads_[header->sizeClass];
        setNextFree(buffer, head);
        head = buffer;
        if (header->sizeClass <= kSubBlockClass) {
            --pool->subBlockInUse_;
        }
    }
    // Holder's thread. One more reference, for a holder that stores a second pointer.
    static void addRef(double* buffer) noexcept { headerOf(buffer)->refCount++; }

    static CAudioBufferHeader* headerOf(double* buffer) noexcept
    {
        return reinterpret_cast<CAudioBufferHeader*>(buffer) - 1;
    }
    static const CAudioBufferHeader* headerOf(const double* buffer) noexcept
    {
        return reinterpret_cast<const CAudioBufferHeader*>(buffer) - 1;
    }
    static std::int32_t refCount(const double* buffer) noexcept { return headerOf(buffer)->refCount; }
    // Room in samples.
    static std::int32_t capacitySamples(const double* buffer) noexcept
    {
        return headerOf(buffer)->capacity / static_cast<std::int32_t>(sizeof(double));
    }

    // Pool's thread, while no block runs (where processing is set up or activated): keeps at least
    // count idle buffers of the largest sub-block class, so that sub-blocks of any length can be
    // served without making a buffer. False when the heap refused memory (what was made stays).
    bool reserveSubBlockBuffers(int count) noexcept;
    // Sub-block buffers handed out and not yet back on a list, and the most at any one time since
    // the pool was made.
    int subBlockBuffersInUse() const noexcept { return subBlockInUse_; }
    int subBlockBuffersPeak() const noexcept { return subBlockPeak_; }

    // Pool's thread. Frees every buffer on every list; the pool stays usable.
    void freeAll() noexcept;
    // Pool's thread. Frees the buffers on the list of larger buffers (the room of delay lines a
    // lower sample rate no longer needs), keeping the size classes that processing reuses.
    void freeLargeBuffers() noexcept;
    // The first free buffer of list index (0 to 128), or null; for inspection.
    double* listHead(int index) const noexcept { return heads_[index]; }
    // Number of buffers on list index; walks the list.
    int listLength(int index) const noexcept;

    // Replaces the system-heap functions (tests count or refuse allocations) and returns the
    // previous ones. Only while no pool allocates or frees a large buffer.
    static Heap setHeap(Heap heap) noexcept;

private:
    // acquire when the buffer's list is empty, or for a larger buffer.
    static double* acquireUnlisted(CAudioBufferPool* pool, std::int32_t bytes) noexcept;
    static double* make(CAudioBufferPool* pool, int sizeClass, std::int32_t capacity) noexcept;
    // A free buffer holds the next one of its list in its first sample.
    static double* nextFree(const double* buffer) noexcept
    {
        double* next;
        std::memcpy(&next, buffer, sizeof next);
        return next;
    }
    static void setNextFree(double* buffer, double* next) noexcept { std::memcpy(buffer, &next, sizeof next); }
    static void freeBuffer(double* buffer) noexcept;

    // A sub-block buffer leaves a list or is made for a caller.
    void noteSubBlockTaken() noexcept
    {
        if (++subBlockInUse_ > subBlockPeak_) {
            subBlockPeak_ = subBlockInUse_;
        }
    }

    double* heads_[kListCount] = {};
    int subBlockInUse_ = 0;
    int subBlockPeak_ = 0;
};

static_assert(sizeof(CAudioBufferHeader) == 32, "the header fills the 32 bytes before the samples");

} // namespace kep
