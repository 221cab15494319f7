#include "Platform/Clock.h"
#include "Platform/MainLoop.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <thread>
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
    loop.defer([] {}); // outside a turn (a host's call): wakes
    EXPECT_EQ(wakes, 1);
    EXPECT_EQ(loop.nextWorkDue(), 0u);
    loop.post([&] { loop.post([] {}); }); // outside a turn: wakes
    EXPECT_EQ(wakes, 2);
    loop.pump(); // runs the deferred call and the post, which posts again from inside the turn
    EXPECT_EQ(wakes, 2) << "whoever turns the loop finds the new post waiting";
    EXPECT_TRUE(loop.hasPostedCalls());
    EXPECT_EQ(loop.nextWorkDue(), 0u);
    loop.pump();
    EXPECT_EQ(loop.nextWorkDue(), kPeriod);
    loop.removeWakeHook(hook, nullptr);
}

// A loop on a fake clock with one counting timer and a wake hook that counts its calls.
class SleepingTimerTest : public testing::Test {
protected:
    void SetUp() override
    {
        wakes = 0;
        ASSERT_TRUE(loop.addWakeHook(&hook, nullptr));
    }
    void TearDown() override { loop.removeWakeHook(&hook, nullptr); }
    static void hook(void*) noexcept { ++wakes; }

    FakeClock clock{0};
    MainLoop loop;
    int count = 0;
    const MainLoop::TimerId id = loop.addTimer(kPeriod, [this] { ++count; });
    static inline int wakes = 0;
};

TEST_F(SleepingTimerTest, APausedTimerSpendsNoWakeUpAndResumesInStepWithItsOldTimes)
{
    ASSERT_TRUE(loop.pauseTimer(id));
    EXPECT_TRUE(loop.isTimerPaused(id));
    EXPECT_EQ(loop.nextWorkDue(true), std::numeric_limits<std::uint64_t>::max()) << "nothing to wake for";
    clock.advance(3 * kPeriod + 5);
    loop.pump();
    EXPECT_EQ(count, 0);

    // Resumed from outside a turn (a host's call): the loop is woken, and the timer runs at the
    // next time of its old grid, within one period.
    ASSERT_TRUE(loop.resumeTimer(id));
    EXPECT_EQ(wakes, 1);
    EXPECT_EQ(loop.nextWorkDue(true), 4 * kPeriod);
    clock.advance(kPeriod - 5);
    loop.pump();
    EXPECT_EQ(count, 1);

    // Asleep until a time at the latest: the loop wakes then, and the timer goes on in step.
    ASSERT_TRUE(loop.pauseTimer(id, 6 * kPeriod + 7));
    EXPECT_EQ(loop.nextWorkDue(true), 6 * kPeriod + 7);
    clock.advance(2 * kPeriod + 7);
    loop.pump();
    EXPECT_FALSE(loop.isTimerPaused(id));
    EXPECT_EQ(loop.nextTimerDue(), 7 * kPeriod);
    EXPECT_FALSE(loop.resumeTimer(id + 1));
    EXPECT_FALSE(loop.pauseTimer(id + 1));
}

TEST_F(SleepingTimerTest, WakingTheSleepersWaitsForATurnThatFindsOneAndWakesTheLoopOncePerSleep)
{
    // Asked while nothing sleeps (a consumer about to fall asleep): kept, and nobody woken.
    std::thread([&] { loop.wakeSleepers(); }).join();
    EXPECT_EQ(wakes, 0);
    EXPECT_TRUE(loop.hasSleepersToWake());
    EXPECT_EQ(loop.nextWorkDue(true), kPeriod);
    loop.pump();
    EXPECT_TRUE(loop.hasSleepersToWake()) << "a turn without sleepers leaves the request";
    loop.pauseTimer(id);
    EXPECT_EQ(loop.nextWorkDue(true), 0u) << "the consumer that fell asleep is woken at once";
    EXPECT_TRUE(loop.hasWorkNow());
    loop.pump();
    EXPECT_FALSE(loop.isTimerPaused(id));
    EXPECT_FALSE(loop.hasSleepersToWake());

    // Asked twice from another thread while asleep: one wake-up.
    loop.pauseTimer(id);
    std::thread([&] {
        loop.wakeSleepers();
        loop.wakeSleepers();
    }).join();
    EXPECT_EQ(wakes, 1);
    loop.pump();
    EXPECT_FALSE(loop.isTimerPaused(id));

    // From inside a turn on the loop thread: no wake-up, the loop finds the request after the turn.
    const MainLoop::TimerId asker = loop.addTimer(kPeriod, [&] { loop.wakeSleepers(); });
    wakes = 0;
    loop.pauseTimer(id);
    clock.advance(kPeriod);
    loop.pump();
    EXPECT_EQ(wakes, 0);
    EXPECT_EQ(loop.nextWorkDue(true), 0u);
    loop.pump();
    EXPECT_FALSE(loop.isTimerPaused(id));
    loop.removeTimer(asker);
}

// The frames of a window nobody sees: work that appears elsewhere (wakeSleepers) leaves the timer
// asleep, and does not even wake the loop when nothing else sleeps; its owner wakes it.
TEST_F(SleepingTimerTest, ATimerPausedForItsOwnerAloneSleepsThroughTheSleepersWakeUp)
{
    ASSERT_TRUE(loop.pauseTimer(id, UINT64_MAX, true));
    std::thread([&] { loop.wakeSleepers(); }).join();
    EXPECT_EQ(wakes, 0);
    EXPECT_FALSE(loop.hasWorkNow());
    clock.advance(3 * kPeriod);
    loop.pump();
    EXPECT_TRUE(loop.isTimerPaused(id));
    EXPECT_EQ(count, 0);

    // The request waits for a sleeper it wakes: another timer that falls asleep is woken at once,
    // the owner's stays asleep.
    int other = 0;
    const MainLoop::TimerId second = loop.addTimer(kPeriod, [&] { ++other; });
    loop.pauseTimer(second);
    EXPECT_EQ(loop.nextWorkDue(true), 0u);
    loop.pump();
    EXPECT_FALSE(loop.isTimerPaused(second));
    EXPECT_TRUE(loop.isTimerPaused(id));
    EXPECT_FALSE(loop.hasSleepersToWake());

    // Asleep again as an ordinary sleeper, it is woken with the others; its owner wakes it too.
    loop.pauseTimer(id);
    wakes = 0;
    std::thread([&] { loop.wakeSleepers(); }).join();
    EXPECT_EQ(wakes, 1);
    loop.pump();
    EXPECT_FALSE(loop.isTimerPaused(id));
    EXPECT_EQ(count, 1) << "on its old grid, its time had come";
    loop.pauseTimer(id, UINT64_MAX, true);
    EXPECT_EQ(loop.pausedTimerCount(), 1);
    ASSERT_TRUE(loop.resumeTimer(id));
    EXPECT_EQ(loop.pausedTimerCount(), 0);
    clock.advance(kPeriod);
    loop.pump();
    EXPECT_EQ(count, 2);
    loop.removeTimer(second);
}

} // namespace
