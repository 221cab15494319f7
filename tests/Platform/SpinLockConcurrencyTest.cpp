/*
 * Runs SpinLock against real threads: four raise one plain counter under the guard, and another
 * tries a lock that is already held.
 */
#include "Platform/SpinLock.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using kep::platform::SpinLock;
using kep::platform::SpinLockGuard;

TEST(SpinLockConcurrency, ExcludesOtherThreads)
{
    SpinLock lock;
    long counter = 0; // guarded by lock; the thread sanitizer checks that it is
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 50'000; ++i) {
                SpinLockGuard guard(lock);
                ++counter;
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    // 4 threads times 50,000 rounds; an update lost to overlapping increments would leave the sum
    // short.
    EXPECT_EQ(counter, 200'000);
}

TEST(SpinLockConcurrency, TryLockFailsWhileHeld)
{
    SpinLock lock;
    ASSERT_TRUE(lock.tryLock());
    bool otherGot = true;
    // Joined at once, so otherGot is written before it is read.
    std::thread([&] { otherGot = lock.tryLock(); }).join();
    EXPECT_FALSE(otherGot);
    lock.unlock();
    EXPECT_TRUE(lock.tryLock());
    lock.unlock();
}

} // namespace
