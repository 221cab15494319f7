/*
 * Keeps one tally per thread that only its own thread touches, so the increments need no atomics;
 * lock waits also feed a process-wide total.
 */
#include "Platform/RealtimeCounters.h"

namespace kep::platform {

namespace {

thread_local RealtimeCounts counts;

} // namespace

RealtimeCounts RealtimeCounters::onThisThread() noexcept
{
    return counts;
}

void RealtimeCounters::notePoolAllocation() noexcept
{
    ++counts.poolAllocations;
}

void RealtimeCounters::notePoolFree() noexcept
{
    ++counts.poolFrees;
}

void RealtimeCounters::noteBufferAllocation() noexcept
{
    ++counts.bufferAllocations;
}

void RealtimeCounters::noteLockWait() noexcept
{
    ++counts.lockWaits;
    // Relaxed suffices: the sum stays exact and orders no other memory.
    lockWaitsTotal_.fetch_add(1, std::memory_order_relaxed);
}

} // namespace kep::platform
