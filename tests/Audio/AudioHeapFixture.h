#pragma once
// Replaces the system-heap functions behind large sample buffers for the scope: counts allocations
// and frees, and refuses the next refusals requests. Blocks come from the heap it replaced, so
// either frees the other's.

#include "Audio/CAudioBufferPool.h"

#include <cstddef>

namespace glent::test {

class AudioHeapFixture {
public:
    AudioHeapFixture()
    {
        previous_ = kep::CAudioBufferPool::setHeap({&allocate, &release});
        allocations = frees = refusals = 0;
    }
    ~AudioHeapFixture() { kep::CAudioBufferPool::setHeap(previous_); }
    AudioHeapFixture(const AudioHeapFixture&) = delete;
    AudioHeapFixture& operator=(const AudioHeapFixture&) = delete;

    static inline int allocations = 0; // blocks handed out
    static inline int frees = 0;       // blocks given back
    static inline int refusals = 0;    // requests still to refuse

private:
    static void* allocate(std::size_t bytes)
    {
        if (refusals > 0) {
            --refusals;
            return nullptr;
        }
        ++allocations;
        return previous_.allocate(bytes);
    }
    static void release(void* block, std::size_t bytes)
    {
        ++frees;
        previous_.free(block, bytes);
    }

    static inline kep::CAudioBufferPool::Heap previous_{};
};

} // namespace glent::test
