#pragma once
// A short spin lock for critical sections of a few instructions (free lists, small tables).
// Never hold it across a call that may block, allocate from the system or take another lock.

#include "Platform/RealtimeCounters.h"

#include <atomic>
#include <thread>

namespace kep::platform {

class SpinLock {
public:
    SpinLock() = default;
    SpinLock(const SpinLock&) = delete;
    SpinLock& operator=(const SpinLock&) = delete;

    // Takes the lock when it is free; never waits.
    bool tryLock() noexcept
    {
        return !locked_.load(std::memory_order_relaxed) &&
               !locked_.exchange(true, std::memory_order_acquire);
    }

    // Spins on tryLock; yields the processor after a short burst so that a preempted holder can finish.
    // Counts as a lock wait of the calling thread whether or not another thread holds the lock now:
    // any lock that another thread may hold can wait, so a path that takes one is found by a test on
    // a single thread too. tryLock never waits and counts nothing.
    void lock() noexcept
    {
        RealtimeCounters::noteLockWait();
        for (unsigned spins = 0; !tryLock(); ++spins) {
            if (spins < 64) {
                __builtin_ia32_pause();
            } else {
                std::this_thread::yield();
            }
        }
    }

    void unlock() noexcept { locked_.store(false, std::memory_order_release); }

private:
    std::atomic<bool> locked_{false};
};

// Scoped holder of a SpinLock.
class SpinLockGuard {
public:
    explicit SpinLockGuard(SpinLock& lock) noexcept : lock_(lock) { lock_.lock(); }
    ~SpinLockGuard() { lock_.unlock(); }
    SpinLockGuard(const SpinLockGuard&) = delete;
    SpinLockGuard& operator=(const SpinLockGuard&) = delete;

private:
    SpinLock& lock_;
};

} // namespace kep::platform
