// The per-thread counts behind the audio-thread watch: memory-pool allocations only while counting
// is on (small and large blocks, reallocation), buffers a buffer pool makes but not those it reuses,
// and a lock wait for every lock of a mutex or a spin lock, contended or not, but none for a try-lock;
// the watch also sees the system's locks that code takes without the counted classes.

#include "Platform/RealtimeCounters.h"

#include "Audio/CAudioBufferPool.h"
#include "Core/CMemPool.h"
#include "Platform/RecursiveMutex.h"
#include "Platform/SpinLock.h"
#include "support/AudioThreadWatch.h"

#include <gtest/gtest.h>

#include <mutex>
#include <shared_mutex>
#include <thread>

namespace {

using kep::platform::RealtimeCounters;

std::uint64_t poolCount()
{
    return RealtimeCounters::onThisThread().poolAllocations;
}

TEST(RealtimeCounters, PoolAllocationsCountOnlyWhileCountingIsOn)
{
    const std::uint64_t before = poolCount();
    kep::poolFree(kep::poolAllocBytes(40));
    EXPECT_EQ(poolCount(), before);

    RealtimeCounters::beginAllocationCounting();
    kep::poolFree(kep::poolAllocBytes(40));      // from a class's free list
    kep::poolFree(kep::poolAllocBytes(100000));  // a large block
    kep::poolFree(kep::poolRealloc(nullptr, 64)); // a container's growth
    RealtimeCounters::endAllocationCounting();
    EXPECT_EQ(poolCount(), before + 3);

    kep::poolFree(kep::poolAllocBytes(40));
    EXPECT_EQ(poolCount(), before + 3);
}

TEST(RealtimeCounters, BufferPoolCountsMadeBuffersNotReusedOnes)
{
    kep::CAudioBufferPool pool;
    glent::test::AudioThreadWatch watch;
    double* small = kep::CAudioBufferPool::acquire(&pool, 256 * 8);
    double* large = kep::CAudioBufferPool::acquire(&pool, 100000 * 8);
    EXPECT_EQ(watch.bufferAllocations(), 2u);
    EXPECT_GE(watch.poolAllocations(), 1u); // the small one's block comes from the memory pools
    kep::CAudioBufferPool::release(small);
    kep::CAudioBufferPool::release(large);
    watch.restart();
    kep::CAudioBufferPool::release(kep::CAudioBufferPool::acquire(&pool, 256 * 8));
    kep::CAudioBufferPool::release(kep::CAudioBufferPool::acquire(&pool, 100000 * 8));
    EXPECT_TRUE(watch.clean()) << watch.describe();
}

TEST(RealtimeCounters, EveryLockCountsEvenUncontendedATryLockDoesNot)
{
    // A lock can wait whenever another thread may hold it, so a single-threaded run of a path that
    // takes one shows it; a try-lock never waits.
    kep::platform::SpinLock spin;
    kep::platform::RecursiveMutex mutex;
    const std::uint64_t before = RealtimeCounters::onThisThread().lockWaits;
    ASSERT_TRUE(spin.tryLock());
    spin.unlock();
    ASSERT_TRUE(mutex.try_lock());
    mutex.unlock();
    EXPECT_EQ(RealtimeCounters::onThisThread().lockWaits, before);
    spin.lock();
    spin.unlock();
    {
        kep::platform::SpinLockGuard guard(spin);
    }
    EXPECT_EQ(RealtimeCounters::onThisThread().lockWaits, before + 2);
    mutex.lock();
    mutex.lock();
    mutex.unlock();
    mutex.unlock();
    EXPECT_EQ(RealtimeCounters::onThisThread().lockWaits, before + 4);
}

TEST(RealtimeCounters, TheWatchSeesSystemLocksAndYieldsThatBypassTheCountedLocks)
{
    std::mutex mutex;
    std::shared_mutex shared;
    glent::test::AudioThreadWatch watch;
    ASSERT_TRUE(mutex.try_lock());
    mutex.unlock();
    EXPECT_TRUE(watch.clean()) << watch.describe();
    {
        std::lock_guard<std::mutex> guard(mutex);
    }
    {
        std::shared_lock<std::shared_mutex> reading(shared);
    }
    {
        std::unique_lock<std::shared_mutex> writing(shared);
    }
    std::this_thread::yield();
    EXPECT_EQ(watch.systemWaits(), 4u);
    EXPECT_EQ(watch.lockWaits(), 0u);
    EXPECT_FALSE(watch.clean());
}

} // namespace
