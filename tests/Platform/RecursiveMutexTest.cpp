#include "Platform/RecursiveMutex.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace {

using kep::platform::RecursiveMutex;

// The owner may lock again; another thread gets the mutex only after the last unlock.
TEST(RecursiveMutex, TheOwnerLocksAgainOthersWaitForTheLastUnlock)
{
    RecursiveMutex mutex;
    auto tryFromOtherThread = [&mutex] {
        bool taken = false;
        std::thread other([&] {
            taken = mutex.try_lock();
            if (taken) {
                mutex.unlock();
            }
        });
        other.join();
        return taken;
    };
    {
        std::lock_guard<RecursiveMutex> outer(mutex);
        std::lock_guard<RecursiveMutex> inner(mutex);
        EXPECT_TRUE(mutex.try_lock());
        mutex.unlock();
        EXPECT_FALSE(tryFromOtherThread());
    }
    EXPECT_TRUE(tryFromOtherThread());
}

} // namespace
