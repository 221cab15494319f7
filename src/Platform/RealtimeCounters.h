#pragma once
// Counts of what the host's audio thread must never do, kept per thread, so that tests and
// benchmarks can show a steady state free of them: memory-pool allocations and frees (framework
// pools and the system-heap blocks behind them), sample buffers newly made by an audio buffer pool, and lock
// waits: every lock of a mutex or a spin lock, whether another thread held it at that moment or not
// (the path can wait); a try-lock never counts.
//
// Implementation notes:
// - Lock waits and buffer makes are counted always: a thread-local increment beside a lock or a
//   buffer made is small next to what it counts.
// - Pool allocations and frees sit on the allocator's fast path, so they are counted only while some caller
//   has switched counting on: otherwise the cost is one relaxed load of a flag that no thread
//   writes, and a branch.
// - Every count of one thread is written by that thread alone; the process-wide lock-wait total is
//   a relaxed atomic, touched only by a thread that takes a lock.

#include <atomic>
#include <cstdint>

namespace kep::platform {

struct RealtimeCounts {
    std::uint64_t poolAllocations = 0;   // blocks from the memory pools, large blocks included
    std::uint64_t poolFrees = 0;         // blocks given back to them, large blocks included
    std::uint64_t bufferAllocations = 0; // sample buffers an audio buffer pool had to make
    std::uint64_t lockWaits = 0;         // mutex and spin locks taken (try-locks not)
};

class RealtimeCounters {
public:
    // Any thread. Pool allocations and frees are counted (on every thread) while at least one
    // caller has switched counting on and not yet off.
    static void beginAllocationCounting() noexcept { counting_.fetch_add(1, std::memory_order_relaxed); }
    static void endAllocationCounting() noexcept { counting_.fetch_sub(1, std::memory_order_relaxed); }
    static bool isAllocationCounting() noexcept { return counting_.load(std::memory_order_relaxed) > 0; }

    // The calling thread's counts since it started.
    static RealtimeCounts onThisThread() noexcept;
    // Lock waits of all threads since the process started.
    static std::uint64_t lockWaitsTotal() noexcept { return lockWaitsTotal_.load(std::memory_order_relaxed); }

    // Called by the allocators and locks.
    static void notePoolAllocation() noexcept;
    static void notePoolFree() noexcept;
    static void noteBufferAllocation() noexcept;
    static void noteLockWait() noexcept;

private:
    static inline std::atomic<std::int32_t> counting_{0};
    static inline std::atomic<std::uint64_t> lockWaitsTotal_{0};
};

} // namespace kep::platform
