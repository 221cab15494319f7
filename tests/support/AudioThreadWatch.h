#pragma once
// Watches the calling thread for what an audio thread must not do while processing: system-heap
// allocations through operator new (the test binary's counting operator new), memory-pool
// allocations, sample buffers newly made by a buffer pool, and lock waits. Counting of pool
// allocations is switched on for the watch's lifetime; the counts are the calling thread's since
// the watch was made.
//
//   glent::test::AudioThreadWatch watch;
//   for (...) node.process();
//   EXPECT_TRUE(watch.clean()) << watch.describe();

#include "Platform/RealtimeCounters.h"
#include "support/HeapCounter.h"

#include <cstdint>
#include <string>

namespace glent::test {

class AudioThreadWatch {
public:
    AudioThreadWatch() noexcept
    {
        kep::platform::RealtimeCounters::beginAllocationCounting();
        restart();
    }
    ~AudioThreadWatch() { kep::platform::RealtimeCounters::endAllocationCounting(); }
    AudioThreadWatch(const AudioThreadWatch&) = delete;
    AudioThreadWatch& operator=(const AudioThreadWatch&) = delete;

    // Counts start again from zero.
    void restart() noexcept
    {
        heap_ = heapAllocationsOnThisThread();
        start_ = kep::platform::RealtimeCounters::onThisThread();
    }

    std::uint64_t heapAllocations() const noexcept { return heapAllocationsOnThisThread() - heap_; }
    std::uint64_t poolAllocations() const noexcept
    {
        return kep::platform::RealtimeCounters::onThisThread().poolAllocations - start_.poolAllocations;
    }
    std::uint64_t bufferAllocations() const noexcept
    {
        return kep::platform::RealtimeCounters::onThisThread().bufferAllocations - start_.bufferAllocations;
    }
    std::uint64_t lockWaits() const noexcept
    {
        return kep::platform::RealtimeCounters::onThisThread().lockWaits - start_.lockWaits;
    }

    // Nothing of the four happened since the start.
    bool clean() const noexcept
    {
        return heapAllocations() == 0 && poolAllocations() == 0 && bufferAllocations() == 0 && lockWaits() == 0;
    }
    std::string describe() const
    {
        return "heap " + std::to_string(heapAllocations()) + ", pool " + std::to_string(poolAllocations()) +
               ", buffers " + std::to_string(bufferAllocations()) + ", lock waits " + std::to_string(lockWaits());
    }

private:
    std::uint64_t heap_ = 0;
    kep::platform::RealtimeCounts start_;
};

} // namespace glent::test
