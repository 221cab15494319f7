// A module thread is joined within a bound, never by itself, and let go without waiting.

#include "Platform/ModuleThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace glent::test {
namespace {

using kep::platform::ModuleThread;
using Clock = ModuleThread::Clock;

// Polls once a millisecond for at most ten seconds, so a flag that is never set ends the wait with
// false.
bool awaitTrue(const std::atomic<bool>& flag)
{
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (!flag.load() && Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return flag.load();
}

TEST(ModuleThread, AJoinWaitsOnlyUntilItsEndAndNeverOnTheThreadItself)
{
    // The thread's body needs the address of the ModuleThread that runs it, so it waits until the
    // test stores it here after construction.
    std::atomic<ModuleThread*> self{nullptr};
    std::atomic<bool> selfJoined{true};
    std::atomic<bool> selfJoinReturned{false};
    std::atomic<bool> open{false};
    ModuleThread thread([&] {
        while (self.load() == nullptr) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // With the latest possible time as its end, this call can return only by refusing the
        // self-join, not by running out of time.
        selfJoined.store(self.load()->joinUntil(Clock::time_point::max()));
        selfJoinReturned.store(true);
        while (!open.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    self.store(&thread);
    ASSERT_TRUE(awaitTrue(selfJoinReturned)) << "the thread waited for itself";
    EXPECT_FALSE(selfJoined.load());

    // open is still false, so the thread can't end and the 20 ms run out; the thread stays
    // joinable for a later try.
    EXPECT_FALSE(thread.joinUntil(Clock::now() + std::chrono::milliseconds(20))) << "joined while it runs";
    EXPECT_TRUE(thread.joinable());
    open.store(true);
    EXPECT_TRUE(thread.joinUntil(Clock::now() + std::chrono::seconds(10)));
    EXPECT_FALSE(thread.joinable());
    EXPECT_TRUE(thread.joinUntil(Clock::now())) << "nothing left to join";
}

TEST(ModuleThread, AThreadLetGoRunsOnWithoutBeingWaitedFor)
{
    // Shared with the thread, which may outlive the test.
    auto open = std::make_shared<std::atomic<bool>>(false);
    auto ended = std::make_shared<std::atomic<bool>>(false);
    {
        ModuleThread thread([open, ended] {
            while (!open->load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ended->store(true);
        });
        thread.letGo();
        EXPECT_FALSE(thread.joinable());
        // Going out of scope waits for nothing either.
    }
    // Set only after the ModuleThread is gone, so ended turning true shows that the thread
    // outlived its object.
    open->store(true);
    EXPECT_TRUE(awaitTrue(*ended));
}

} // namespace
} // namespace glent::test
