/*
 * Hands out sample buffers by size class and keeps idle ones on free lists, one per class plus one
 * for larger buffers. A header in front of the samples records the raw block, the class and the
 * capacity, and freeing relies on it. When a request needs a new buffer, make takes small blocks
 * from the memory pools and others from a replaceable heap. The default heap returns zeroed blocks
 * and maps the big ones with their pages already in memory. The lists are changed without any
 * locking here.
 */
#include "Audio/CAudioBufferPool.h"

#include "Core/CMemPool.h"
#include "Platform/RealtimeCounters.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace kep {

namespace {

// Blocks from this size on are mapped; below it they come from the C heap and are cleared there.
constexpr std::size_t kMappedFromBytes = std::size_t{1} << 20;
// Both page sizes must stay powers of two, as the rounding below works with bit masks.
constexpr std::size_t kPageBytes = 4096;
constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;
// Puts a mapping's pages in memory (Linux 5.14 on); older kernels refuse it and the pages are
// touched one by one instead.
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

// Rounds up to whole pages: 5000 bytes become 8192. Allocation and release both use this, so
// munmap gets the length that was kept.
std::size_t mappedLength(std::size_t bytes)
{
    return (bytes + kPageBytes - 1) & ~(kPageBytes - 1);
}

void* mapZeroed(std::size_t bytes)
{
    const std::size_t length = mappedLength(bytes);
    // Mapped a huge page longer, then trimmed to a huge-page boundary at the start.
    const std::size_t slack = length >= kHugePageBytes ? kHugePageBytes : 0;
    void* mapped = mmap(nullptr, length + slack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        return nullptr;
    }
    auto* start = static_cast<char*>(mapped);
    if (slack > 0) {
        const auto at = reinterpret_cast<std::uintptr_t>(start);
        // A mapping that starts 1 MiB past a 2 MiB boundary gives back 1 MiB at the front and 1
        // MiB at the end. One that is already aligned has no head and gives back the full 2 MiB at
        // the end.
        const std::size_t head = ((at + kHugePageBytes - 1) & ~(kHugePageBytes - 1)) - at;
        if (head > 0) {
            munmap(start, head);
        }
        if (slack - head > 0) {
            munmap(start + head + length, slack - head);
        }
        start += head;
        // The result is ignored, since a refusal only means ordinary pages.
        madvise(start, length, MADV_HUGEPAGE);
    }
    if (madvise(start, length, MADV_POPULATE_WRITE) != 0) {
        // One write per page is enough to bring it in, and volatile keeps the compiler from
        // dropping the writes. The pages are already zero, so this changes no content.
        for (std::size_t i = 0; i < length; i += kPageBytes) {
            static_cast<volatile char*>(start)[i] = 0;
        }
    }
    return start;
}

void* heapAllocate(std::size_t bytes)
{
    if (bytes >= kMappedFromBytes) {
        return mapZeroed(bytes);
    }
    // The size given to aligned_alloc should be a multiple of the alignment: 100 bytes become 112.
    const std::size_t rounded = (bytes + 15) & ~std::size_t{15};
    void* block = std::aligned_alloc(16, rounded);
    if (block != nullptr) {
        std::memset(block, 0, rounded);
    }
    return block;
}

// The size alone decides how a block is released, so it must be the size passed to heapAllocate.
void heapFree(void* block, std::size_t bytes)
{
    if (bytes >= kMappedFromBytes) {
        munmap(block, mappedLength(bytes));
    } else {
        std::free(block);
    }
}

CAudioBufferPool::Heap heap{&heapAllocate, &heapFree};

// Asked both when a buffer is made and when it is freed, so a header's capacity must never change:
// the block would go back to the wrong allocator.
bool fromMemPools(std::int32_t capacity) noexcept
{
    return static_cast<std::size_t>(capacity) + CAudioBufferPool::kOverheadBytes <= CAudioBufferPool::kPooledLimit;
}

} // namespace

// Frees only what is idle on the lists; a buffer still in use is not reached from here.
CAudioBufferPool::~CAudioBufferPool()
{
    freeAll();
}

void* CAudioBufferPool::operator new(std::size_t size)
{
    return poolAllocBytes(size);
}

void CAudioBufferPool::operator delete(void* p) noexcept
{
    if (p != nullptr) {
        poolFree(p);
    }
}

double* CAudioBufferPool::acquireUnlisted(CAudioBufferPool* pool, std::int32_t bytes) noexcept
{
    if (bytes < 1) {
        bytes = 1;
    }
    if (bytes <= kLargestClassBytes) {
        // Subtracting one keeps exact multiples in their own class: 1 to kClassStep bytes give
        // class 0, one byte more gives class 1. The capacity made is the upper end of the class.
        const int k = (bytes - 1) / kClassStep;
        if (k <= kSubBlockClass) {
            pool->noteSubBlockTaken();
            // A sub-block of a length not seen before borrows from a larger sub-block class.
            for (int larger = k + 1; larger <= kSubBlockClass; ++larger) {
                // The list of class k itself is not looked at here. A borrowed buffer keeps its
                // header, so its capacity is larger than what was asked for.
                if (double* buffer = pool->heads_[larger]) {
                    pool->heads_[larger] = nextFree(buffer);
                    return buffer;
                }
            }
            double* made = make(pool, k, kClassStep * (k + 1));
            if (made == nullptr) {
                // Takes back the count noted above, because no sub-block was handed out.
                --pool->subBlockInUse_;
            }
            return made;
        }
        return make(pool, k, kClassStep * (k + 1));
    }
    // Only the first large buffer is tried: one that is too small is freed rather than kept.
    if (double* buffer = pool->heads_[kLargeList]) {
        pool->heads_[kLargeList] = nextFree(buffer);
        if (headerOf(buffer)->capacity >= bytes) {
            return buffer;
        }
        freeBuffer(buffer);
    }
    // Larger buffers get exactly the requested capacity, with no rounding to a class.
    return make(pool, kLargeList, bytes);
}

double* CAudioBufferPool::acquireZeroed(CAudioBufferPool* pool, std::int32_t bytes) noexcept
{
    // Only a buffer of the list of larger ones can be taken without being made: what acquire would
    // take from there is taken here first and cleared.
    double* recycled = nullptr;
    if (bytes > kLargestClassBytes && pool->heads_[kLargeList] != nullptr &&
        headerOf(pool->heads_[kLargeList])->capacity >= bytes) {
        recycled = pool->heads_[kLargeList];
    }
    double* buffer = acquire(pool, bytes);
    // A larger buffer that was just made is not cleared, which relies on the heap returning zeroed
    // blocks; a heap given to setHeap has to do so too. The others are cleared over their whole
    // capacity, beyond the bytes asked for.
    if (buffer != nullptr && (buffer == recycled || bytes <= kLargestClassBytes)) {
        std::memset(buffer, 0, static_cast<std::size_t>(headerOf(buffer)->capacity));
    }
    return buffer;
}

// Tops up the idle list: with 3 idle and a count of 8 it makes 5, and with enough idle it does
// nothing. These are of the largest sub-block class, so shorter sub-blocks can borrow them. After
// a failure, those already made stay on the list.
bool CAudioBufferPool::reserveSubBlockBuffers(int count) noexcept
{
    for (int idle = listLength(kSubBlockClass); idle < count; ++idle) {
        double* buffer = make(this, kSubBlockClass, kSubBlockBytes);
        if (buffer == nullptr) {
            return false;
        }
        setNextFree(buffer, heads_[kSubBlockClass]);
        heads_[kSubBlockClass] = buffer;
    }
    return true;
}

double* CAudioBufferPool::make(CAudioBufferPool* pool, int sizeClass, std::int32_t capacity) noexcept
{
    platform::RealtimeCounters::noteBufferAllocation();
    const std::size_t total = static_cast<std::size_t>(capacity) + kOverheadBytes;
    void* raw = fromMemPools(capacity) ? poolAllocBytes(total) : heap.allocate(total);
    if (raw == nullptr) {
        return nullptr;
    }
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    // Leaves 33 to 48 bytes before the samples and aligns them to 16: a block at 0x1000 or at
    // 0x1008 has its samples at 0x1030. kOverheadBytes must therefore be at least 48.
    auto* samples = reinterpret_cast<double*>(((start + 32) & ~std::uintptr_t{15}) + 16);
    CAudioBufferHeader* header = headerOf(samples);
    // The samples do not start where the block does, so the address to free is kept here.
    header->rawBlock = raw;
    header->pool = pool;
    header->sizeClass = sizeClass;
    header->capacity = capacity;
    header->refCount = 1;
    return samples;
}

// The buffer must be off its list before this call, because the link to the next one is read
// through the buffer.
void CAudioBufferPool::freeBuffer(double* buffer) noexcept
{
    const CAudioBufferHeader* header = headerOf(buffer);
    if (fromMemPools(header->capacity)) {
        poolFree(header->rawBlock);
    } else {
        heap.free(header->rawBlock, static_cast<std::size_t>(header->capacity) + kOverheadBytes);
    }
}

void CAudioBufferPool::freeAll() noexcept
{
    // The head is taken by reference, so each step also updates the list and leaves it empty at
    // the end.
    for (double*& head : heads_) {
        while (double* buffer = head) {
            head = nextFree(buffer);
            freeBuffer(buffer);
        }
    }
}

void CAudioBufferPool::freeLargeBuffers() noexcept
{
    while (double* buffer = heads_[kLargeList]) {
        heads_[kLargeList] = nextFree(buffer);
        freeBuffer(buffer);
    }
}

int CAudioBufferPool::listLength(int index) const noexcept
{
    int n = 0;
    for (const double* b = heads_[index]; b != nullptr; b = nextFree(b)) {
        ++n;
    }
    return n;
}

// A block is freed through the heap set at that moment, so swap heaps only while no buffer from
// the old one is left. The returned value lets the caller restore it.
CAudioBufferPool::Heap CAudioBufferPool::setHeap(Heap replacement) noexcept
{
    const Heap previous = heap;
    heap = replacement;
    return previous;
}

} // namespace kep
