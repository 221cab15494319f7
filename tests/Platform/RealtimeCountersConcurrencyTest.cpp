// A lock held by another thread counts one wait for the thread that then takes it, in its own
// count and in the process-wide total.

#include "Platform/RealtimeCounters.h"

#include "Platform/RecursiveMutex.h"
#include "Platform/SpinLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using kep::platform::RealtimeCounters;

// Holds lock on a helper thread while the calling thread takes it; the calling thread's waits.
template <typename Lock>
std::uint64_t waitsWhileHeldElsewhere(Lock& lock)
{
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    std::thread holder([&] {
        lock.lock();
        held = true;
        while (!release) {
            std::this_thread::yield();
        }
        lock.unlock();
    });
    while (!held) {
        std::this_thread::yield();
    }
    const std::uint64_t before = RealtimeCounters::onThisThread().lockWaits;
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        release = true;
    });
    lock.lock();
    const std::uint64_t waits = RealtimeCounters::onThisThread().lockWaits - before;
    lock.unlock();
    releaser.join();
    holder.join();
    return waits;
}

TEST(RealtimeCountersConcurrency, ContendedLocksCountOneWait)
{
    kep::platform::SpinLock spin;
    kep::platform::RecursiveMutex mutex;
    const std::uint64_t total = RealtimeCounters::lockWaitsTotal();
    EXPECT_EQ(waitsWhileHeldElsewhere(spin), 1u);
    EXPECT_EQ(waitsWhileHeldElsewhere(mutex), 1u);
    EXPECT_GE(RealtimeCounters::lockWaitsTotal(), total + 2);
}

} // namespace
