#pragma once
// Watches the calling thread for what an audio thread must not do while processing: system-heap
// allocations and frees through operator new and delete (the test binary's counting forms),
// memory-pool allocations and frees, sample buffers newly made by a buffer pool, lock waits of the
// framework's locks, and the system's waiting calls however they were reached (support/SystemWaitCounter.h).
// Counting in the pools is switched on for the watch's lifetime; the counts are the calling
// thread's since the watch was made.
//
//   glent::test::AudioThreadWatch watch;
//   for (...) node.process();
//   EXPECT_TRUE(watch.clean()) << watch.describe();

#include "Platform/RealtimeCounters.h"
#include "support/HeapCounter.h"
#include "support/SystemWaitCounter.h"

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
        heapFrees_ = heapFreesOnThisThread();
        systemWaits_ = systemWaitsOnThisThread();
        start_ = kep::platform::RealtimeCounters::onThisThread();
    }

    std::uint64_t heapAllocations() const noexcept { return heapAllocationsOnThisThread() - heap_; }
    std::uint64_t heapFrees() const noexcept { return heapFreesOnThisThread() - heapFrees_; }
    std::uint64_t poolAllocations() const noexcept
    {
        return kep::platform::RealtimeCounters::onThisThread().poolAllocations - start_.poolAllocations;
    }
    std::uint64_t poolFrees() const noexcept
    {
        return kep::platform::RealtimeCounters::onThisThread().poolFrees - start_.poolFrees;
    }
    std::uint64_t bufferAllocations() const noexcept
    {
        return kep::platform::RealtimeCounters::onThisThread().bufferAllocations - start_.bufferAllocations;
    }
    std::uint64_t lockWaits() const noexcept
    {
        return kep::platform::RealtimeCounters::onThisThread().lockWaits - start_.lockWaits;
    }
    std::uint64_t systemWaits() const noexcept { return systemWaitsOnThisThread() - systemWaits_; }

    // Nothing of these happened since the start.
    bool clean() const noexcept
    {
        return heapAllocations() == 0 && heapFrees() == 0 && poolAllocations() == 0 && poolFrees() == 0 &&
               bufferAllocations() == 0 && lockWaits() == 0 && systemWaits() == 0;
    }
    std::string describe() const
    {
        return "heap " + std::to_string(heapAllocations()) + ", heap frees " + std::to_string(heapFrees()) +
               ", pool " + std::to_string(poolAllocations()) + ", pool frees " + std::to_string(poolFrees()) +
               ", buffers " + std::to_string(bufferAllocations()) + ", lock waits " + std::to_string(lockWaits()) +
               ", system waits " + std::to_string(systemWaits());
    }

private:
    std::uint64_t heap_ = 0;
    std::uint64_t heapFrees_ = 0;
    std::uint64_t systemWaits_ = 0;
    kep::platform::RealtimeCounts start_;
};

} // namespace glent::test
