#include "Audio/CAudioBufferPool.h"

#include "Core/CMemPool.h"
#include "Platform/RealtimeCounters.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace kep {

namespace {

void* heapAllocate(std::size_t bytes)
{
    return std::aligned_alloc(16, (bytes + 15) & ~std::size_t{15});
}

void heapFree(void* block)
{
    std::free(block);
}

CAudioBufferPool::Heap heap{&heapAllocate, &heapFree};

bool fromMemPools(std::int32_t capacity) noexcept
{
    return static_cast<std::size_t>(capacity) + CAudioBufferPool::kOverheadBytes <= CAudioBufferPool::kPooledLimit;
}

double* nextFree(const double* buffer) noexcept
{
    double* next;
    std::memcpy(&next, buffer, sizeof next);
    return next;
}

void setNextFree(double* buffer, double* next) noexcept
{
    std::memcpy(buffer, &next, sizeof next);
}

} // namespace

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

double* CAudioBufferPool::acquire(CAudioBufferPool* pool, std::int32_t bytes) noexcept
{
    if (bytes < 1) {
        bytes = 1;
    }
    if (bytes <= kLargestClassBytes) {
        const int k = (bytes - 1) / kClassStep;
        if (double* buffer = pool->heads_[k]) {
            pool->heads_[k] = nextFree(buffer);
            if (k <= kSubBlockClass) {
                pool->noteSubBlockTaken();
            }
            return buffer;
        }
        if (k <= kSubBlockClass) {
            pool->noteSubBlockTaken();
            // A sub-block of a length not seen before borrows from a larger sub-block class.
            for (int larger = k + 1; larger <= kSubBlockClass; ++larger) {
                if (double* buffer = pool->heads_[larger]) {
                    pool->heads_[larger] = nextFree(buffer);
                    return buffer;
                }
            }
            double* made = make(pool, k, kClassStep * (k + 1));
            if (made == nullptr) {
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
    return make(pool, kLargeList, bytes);
}

void CAudioBufferPool::release(double* buffer) noexcept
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
    auto* samples = reinterpret_cast<double*>(((start + 32) & ~std::uintptr_t{15}) + 16);
    CAudioBufferHeader* header = headerOf(samples);
    header->rawBlock = raw;
    header->pool = pool;
    header->sizeClass = sizeClass;
    header->capacity = capacity;
    header->refCount = 1;
    return samples;
}

void CAudioBufferPool::freeBuffer(double* buffer) noexcept
{
    const CAudioBufferHeader* header = headerOf(buffer);
    if (fromMemPools(header->capacity)) {
        poolFree(header->rawBlock);
    } else {
        heap.free(header->rawBlock);
    }
}

void CAudioBufferPool::freeAll() noexcept
{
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

CAudioBufferPool::Heap CAudioBufferPool::setHeap(Heap replacement) noexcept
{
    const Heap previous = heap;
    heap = replacement;
    return previous;
}

} // namespace kep
