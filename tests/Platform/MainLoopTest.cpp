#include "Platform/Clock.h"
#include "Platform/MainLoop.h"

#include <gtest/gtest.h>

#include <limits>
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

TEST(MainLoop, GatheredWakeUpsTakeInTimersDueWithinHalfAPeriodAndRunNoneEarly)
{
    FakeClock clock(0);
    MainLoop loop;
    std::vector<std::string> fired;
    loop.addTimer(kPeriod, [&] { fired.push_back("a"); }); // due at 25 ms
    clock.advance(10'000'000);
    loop.addTimer(kPeriod, [&] { fired.push_back("b"); });        // due at 35 ms
    loop.addTimer(4 * kPeriod, [&] { fired.push_back("slow"); }); // due at 110 ms
    EXPECT_EQ(loop.nextWorkDue(), kPeriod);

    std::vector<std::uint64_t> wakes;
    for (int turn = 0; turn < 4; ++turn) {
        const std::uint64_t wake = loop.nextWorkDue(true);
        wakes.push_back(wake);
        clock.advance(wake - clock.now());
        loop.pump();
    }
    // a waits 10 ms for b each time (less than half its period) and "slow" joins them when it is
    // due; every timer keeps its rate.
    EXPECT_EQ(wakes, (std::vector<std::uint64_t>{35'000'000, 60'000'000, 85'000'000, 110'000'000}));
    EXPECT_EQ(fired, (std::vector<std::string>{"a", "b", "a", "b", "a", "b", "a", "b", "slow"}));

    MainLoop apart;
    apart.addTimer(kPeriod, [] {});
    clock.advance(15'000'000);
    apart.addTimer(kPeriod, [] {});
    EXPECT_EQ(apart.nextWorkDue(true), clock.now() - 15'000'000 + kPeriod) << "15 ms is more than half of 25 ms";
}

TEST(MainLoop, NextWorkIsAtOnceWhileCallsWaitAndPostsFromInsideATurnWakeNobody)
{
    FakeClock clock(0);
    MainLoop loop;
    EXPECT_EQ(loop.nextWorkDue(), std::numeric_limits<std::uint64_t>::max()) << "nothing to do: sleep";
    loop.addTimer(kPeriod, [] {});
    EXPECT_EQ(loop.nextWorkDue(), kPeriod);

    static int wakes = 0;
    auto hook = [](void*) noexcept { ++wakes; };
    ASSERT_TRUE(loop.addWakeHook(hook, nullptr));
    loop.defer([] {});
    EXPECT_EQ(loop.nextWorkDue(), 0u);
    loop.post([&] { loop.post([] {}); }); // outside a turn: wakes
    EXPECT_EQ(wakes, 1);
    loop.pump(); // runs the deferred call and the post, which posts again from inside the turn
    EXPECT_EQ(wakes, 1) << "whoever turns the loop finds the new post waiting";
    EXPECT_TRUE(loop.hasPostedCalls());
    EXPECT_EQ(loop.nextWorkDue(), 0u);
    loop.pump();
    EXPECT_EQ(loop.nextWorkDue(), kPeriod);
    loop.removeWakeHook(hook, nullptr);
}

} // namespace
