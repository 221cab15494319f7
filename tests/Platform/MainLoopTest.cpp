#include "Platform/Clock.h"
#include "Platform/MainLoop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kep::platform::FakeClock;
using kep::platform::MainLoop;

constexpr std::uint64_t kPeriod = 25'000'000; // 25 ms

TEST(MainLoop, TimerFiresOnePeriodAfterInstallThenEveryPeriod)
{
    FakeClock clock(5'000'000'000);
    MainLoop loop;
    std::vector<std::uint64_t> fired;
    loop.addTimer(kPeriod, [&] { fired.push_back(clock.now() - 5'000'000'000); });

    loop.pump();
    EXPECT_TRUE(fired.empty()) << "a timer must not fire at install";
    clock.advance(kPeriod - 1);
    loop.pump();
    EXPECT_TRUE(fired.empty());
    for (int i = 0; i < 3; ++i) {
        clock.advance(i == 0 ? 1 : kPeriod);
        loop.pump();
        loop.pump(); // a second turn at the same time does not fire again
    }
    EXPECT_EQ(fired, (std::vector<std::uint64_t>{kPeriod, 2 * kPeriod, 3 * kPeriod}));
    EXPECT_EQ(loop.nextTimerDue(), 5'000'000'000 + 4 * kPeriod);
}

TEST(MainLoop, MissedPeriodsFireOnceAndKeepTheGrid)
{
    FakeClock clock(0);
    MainLoop loop;
    int count = 0;
    loop.addTimer(kPeriod, [&] { ++count; });
    clock.advance(3 * kPeriod + 5);
    loop.pump();
    EXPECT_EQ(count, 1);
    EXPECT_EQ(loop.nextTimerDue(), 4 * kPeriod);
}

TEST(MainLoop, RemovedTimerStopsAlsoFromItsOwnCallback)
{
    FakeClock clock(0);
    MainLoop loop;
    int outside = 0;
    int inside = 0;
    MainLoop::TimerId outsideId = loop.addTimer(kPeriod, [&] { ++outside; });
    MainLoop::TimerId insideId = 0;
    insideId = loop.addTimer(kPeriod, [&] {
        ++inside;
        EXPECT_TRUE(loop.removeTimer(insideId));
    });

    clock.advance(kPeriod);
    loop.pump();
    EXPECT_EQ(inside, 1);
    EXPECT_FALSE(loop.hasTimer(insideId));
    EXPECT_TRUE(loop.removeTimer(outsideId));
    EXPECT_FALSE(loop.removeTimer(outsideId));

    for (int i = 0; i < 3; ++i) {
        clock.advance(kPeriod);
        loop.pump();
    }
    EXPECT_EQ(inside, 1);
    EXPECT_EQ(outside, 1);
    EXPECT_EQ(loop.nextTimerDue(), UINT64_MAX);
}

TEST(MainLoop, TimerRemovingAnotherDueTimerPreventsItsFire)
{
    FakeClock clock(0);
    MainLoop loop;
    int second = 0;
    MainLoop::TimerId secondId = 0;
    loop.addTimer(kPeriod, [&] { loop.removeTimer(secondId); });
    clock.advance(1); // the second timer is due later in the same turn
    secondId = loop.addTimer(kPeriod, [&] { ++second; });
    clock.advance(kPeriod);
    loop.pump();
    EXPECT_EQ(second, 0);
}

TEST(MainLoop, PostedAndDeferredCallsRunOnALaterTurnInOrder)
{
    MainLoop loop;
    std::string log;
    loop.post([&] {
        log += "p1 ";
        loop.post([&] { log += "p3 "; }); // posted during a turn: runs on the next one
        loop.defer([&] { log += "d2 "; });
    });
    loop.defer([&] { log += "d1 "; });
    loop.post([&] { log += "p2 "; });
    EXPECT_TRUE(loop.hasPostedCalls());
    EXPECT_EQ(log, "");

    EXPECT_EQ(loop.pump(), 3u);
    EXPECT_EQ(log, "p1 p2 d1 ");
    EXPECT_EQ(loop.pump(), 2u);
    EXPECT_EQ(log, "p1 p2 d1 p3 d2 ");
    EXPECT_EQ(loop.pump(), 0u);
    EXPECT_FALSE(loop.hasPostedCalls());
}

TEST(MainLoop, DestroyingTheLoopDropsPendingCalls)
{
    int ran = 0;
    {
        MainLoop loop;
        loop.post([&] { ++ran; });
        loop.defer([&] { ++ran; });
    }
    EXPECT_EQ(ran, 0);
}

TEST(MainLoop, WakeHooksHaveEightSlotsAndRemovingOneFreesIt)
{
    MainLoop loop;
    static int calls[MainLoop::kWakeHookSlots + 1];
    auto hook = [](void* context) noexcept { ++*static_cast<int*>(context); };
    for (std::size_t i = 0; i < MainLoop::kWakeHookSlots; ++i) {
        ASSERT_TRUE(loop.addWakeHook(hook, &calls[i]));
    }
    EXPECT_FALSE(loop.addWakeHook(hook, &calls[MainLoop::kWakeHookSlots]));
    loop.removeWakeHook(hook, &calls[0]);
    EXPECT_TRUE(loop.addWakeHook(hook, &calls[MainLoop::kWakeHookSlots]));
    loop.post([] {});
    EXPECT_EQ(calls[0], 0);
    EXPECT_EQ(calls[1], 1);
    EXPECT_EQ(calls[MainLoop::kWakeHookSlots], 1);
}

} // namespace
