#include "Audio/CAudioLogQueue.h"

#include "Core/LogCapture.h"
#include "Platform/Clock.h"
#include "Platform/MainLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace {

using kep::CAudioLogQueue;

TEST(CAudioLogQueue, DrainWritesRecordsInOrderWithTheirNumbers)
{
    glent::test::LogCapture log;
    auto queue = std::make_unique<CAudioLogQueue>();
    EXPECT_TRUE(queue->post("Delay line: no ring block, passed through", {1024, 0.25}));
    EXPECT_TRUE(queue->post("five numbers", {1, 2, 3, 4, 5}));
    EXPECT_TRUE(queue->post(nullptr));
    EXPECT_TRUE(queue->post(std::string(200, 'x').c_str(), {-3}));
    EXPECT_EQ(log.text(), "") << "nothing reaches the log before the drain";

    EXPECT_EQ(queue->drain(), 4);
    EXPECT_EQ(log.text(), "Delay line: no ring block, passed through 1024 0.25\n"
                          "five numbers 1 2 3 4\n"
                          "\n" +
                              std::string(CAudioLogQueue::kTextBytes - 1, 'x') + " -3\n");
    EXPECT_EQ(queue->drain(), 0);
}

TEST(CAudioLogQueue, AFullQueueDropsAndCountsThenTheDrainReportsTheCount)
{
    glent::test::LogCapture log;
    auto queue = std::make_unique<CAudioLogQueue>();
    for (int round = 0; round < 3; ++round) { // the cells are reused lap after lap
        for (int i = 0; i < CAudioLogQueue::kCapacity; ++i) {
            ASSERT_TRUE(queue->post("r", {static_cast<double>(i)}));
        }
        EXPECT_FALSE(queue->post("lost"));
        EXPECT_FALSE(queue->post("lost"));
        EXPECT_EQ(queue->droppedCount(), 2u);
        EXPECT_EQ(queue->drain(), CAudioLogQueue::kCapacity);
        EXPECT_EQ(queue->droppedCount(), 0u);
    }
    const std::string text = log.text();
    const std::string lap = "r 255\nAudio log: 2 records dropped\n";
    EXPECT_TRUE(text.ends_with(lap)) << text.substr(text.size() - 100);
    EXPECT_TRUE(text.starts_with("r 0\nr 1\n"));
    EXPECT_EQ(text.find("lost"), std::string::npos);
}

TEST(CAudioLogQueue, TheProcessQueueIsDrainedByTheMainLoopTimer)
{
    // Records that earlier tests of this process left in the process queue are not this test's.
    CAudioLogQueue::process().drain();
    glent::test::LogCapture log;
    kep::platform::FakeClock clock(1'000'000'000);
    kep::platform::MainLoop& loop = kep::platform::MainLoop::instance();
    CAudioLogQueue::startDrainTimer();
    CAudioLogQueue::process().post("first", {1});
    loop.pump();
    EXPECT_EQ(log.text(), "");
    clock.advance(CAudioLogQueue::kDrainPeriodNanos);
    loop.pump();
    EXPECT_EQ(log.text(), "first 1\n");

    CAudioLogQueue::process().post("last", {2});
    CAudioLogQueue::stopDrainTimer();
    EXPECT_EQ(log.text(), "first 1\nlast 2\n") << "the tear-down drains what is left";
    clock.advance(10 * CAudioLogQueue::kDrainPeriodNanos);
    CAudioLogQueue::process().post("after");
    loop.pump();
    EXPECT_EQ(log.text(), "first 1\nlast 2\n") << "no timer after the tear-down";
    CAudioLogQueue::process().drain();
}

// Nothing waiting, the drain timer sleeps and spends no wake-up; a burst of posts from another
// thread (as the audio thread posts) wakes the loop once, and the next drain writes the burst and
// sleeps again.
TEST(CAudioLogQueue, TheDrainTimerSleepsUntilAPostWakesIt)
{
    CAudioLogQueue::process().drain();
    glent::test::LogCapture log;
    kep::platform::FakeClock clock(1'000'000'000);
    kep::platform::MainLoop& loop = kep::platform::MainLoop::instance();
    std::atomic<int> wakes{0};
    const auto countWake = [](void* context) noexcept { static_cast<std::atomic<int>*>(context)->fetch_add(1); };
    ASSERT_TRUE(loop.addWakeHook(countWake, &wakes));
    CAudioLogQueue::startDrainTimer();
    // Two periods: a wake-up request left by earlier tests is spent on one more run.
    for (int i = 0; i < 2; ++i) {
        clock.advance(CAudioLogQueue::kDrainPeriodNanos);
        loop.pump();
        loop.pump();
    }
    EXPECT_TRUE(CAudioLogQueue::isDrainTimerAsleep()) << "nothing was posted";

    const std::uint64_t runs = CAudioLogQueue::drainTimerRuns();
    const int wakesAsleep = wakes.load();
    clock.advance(20 * CAudioLogQueue::kDrainPeriodNanos);
    loop.pump();
    EXPECT_EQ(CAudioLogQueue::drainTimerRuns(), runs) << "asleep, the drain does not run";
    EXPECT_FALSE(loop.hasWorkNow());

    std::thread audio([] {
        CAudioLogQueue::process().post("first of the burst", {1});
        CAudioLogQueue::process().post("second of the burst", {2});
    });
    audio.join();
    EXPECT_EQ(wakes.load() - wakesAsleep, 1) << "one wake-up for the burst";
    EXPECT_TRUE(loop.hasWorkNow()) << "the loop has the sleepers to wake";
    // Woken, it runs within its period.
    loop.pump();
    clock.advance(CAudioLogQueue::kDrainPeriodNanos);
    loop.pump();
    EXPECT_EQ(log.text(), "first of the burst 1\nsecond of the burst 2\n");
    EXPECT_TRUE(CAudioLogQueue::isDrainTimerAsleep()) << "asleep again once the burst is written";

    CAudioLogQueue::stopDrainTimer();
    loop.removeWakeHook(countWake, &wakes);
}

} // namespace
