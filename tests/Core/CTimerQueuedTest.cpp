// The "core:timer" object: its rate attributes, its timer on the main loop under the fake clock,
// and its "tick", which is always posted to the listeners' context.

#include "Core/CTimerQueued.h"

#include "EventTestSupport.h"
#include "ObjectTreeFixture.h"
#include "Platform/Clock.h"
#include "Platform/MainLoop.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using glent::test::Recorder;
using glent::test::TestContext;
using kep::CTimerQueued;
using kep::platform::FakeClock;
using kep::platform::MainLoop;

// The clock counts nanoseconds, so one 40 fps period is 25 * kMs = 25,000,000.
constexpr std::uint64_t kMs = 1'000'000;

// The timer hangs under the root and the listener under ctx, so a tick passes through two stages:
// the main loop posts it, and ctx holds it until drain.
class TimerTest : public glent::test::ObjectTreeFixture {
protected:
    void SetUp() override
    {
        ObjectTreeFixture::SetUp();
        // Both creator tables have to be registered before add can make objects by class name.
        ASSERT_EQ(kep::CObjectClassInfo::registerCreators(glent::test::eventTestCreators), nullptr);
        static const kep::CreatorEntry timers[] = {
            {"core:timer", &kep::createObject<CTimerQueued>, &CTimerQueued::describeClass},
            {"", nullptr, nullptr},
        };
        ASSERT_EQ(kep::CObjectClassInfo::registerCreators(timers), nullptr);
        ctx = static_cast<TestContext*>(add(root, "ctx", "test:context"));
        timer = static_cast<CTimerQueued*>(add(root, "timer", "core:timer"));
        listener = static_cast<Recorder*>(add(ctx, "listener", "test:recorder"));
        listener->log = &log;
        listener->listenObject("timer", "tick", "on-plain");
    }

    void TearDown() override
    {
        // The base teardown must come first because it takes the object tree down; the largest
        // 64-bit value then means that no timer is pending.
        ObjectTreeFixture::TearDown();
        EXPECT_EQ(MainLoop::instance().nextTimerDue(), std::numeric_limits<std::uint64_t>::max())
            << "every timer is removed with its object";
    }

    void set(const char* name, const char* value)
    {
        EXPECT_EQ(timer->setAttribute(name, value, true), nullptr);
    }

    // Advances the clock, runs a main-loop turn and delivers what the timer posted.
    std::size_t tickAfter(std::uint64_t nanos)
    {
        clock.advance(nanos);
        MainLoop::instance().pump();
        return ctx->drain();
    }

    // As a member, the clock exists before SetUp adds the timer and lasts beyond TearDown.
    FakeClock clock;
    TestContext* ctx = nullptr;
    CTimerQueued* timer = nullptr;
    Recorder* listener = nullptr;
    std::vector<std::string> log;
};

TEST_F(TimerTest, RatesBecomeIntervals)
{
    struct Case {
        const char* attribute;
        const char* value;
        double interval;
    };
    // A rate f becomes 1 / f seconds, held between 0.001 and 1000: 40 gives 0.025, 5000 would give
    // 0.0002 and is raised to 0.001, and 0.0005 would give 2000 and is cut to 1000. Zero, negative
    // and unreadable rates end at the slow limit, whereas a bad interval ends at the fast one,
    // 0.001.
    const Case cases[] = {
        {"fps", "40", 0.025},         {"fps", "1000", 0.001},  {"fps", "5000", 0.001},
        {"fps", "0", 1000.0},         {"fps", "0.0005", 1000.0}, {"fps", "-3", 1000.0},
        {"fps", "fast", 1000.0},      {"fps", "nan", 1000.0},  {"interval", "0", 0.001},
        {"interval", "2.5", 2.5},     {"interval", "-1", 0.001}, {"interval", "nan", 0.001},
    };
    for (const Case& c : cases) {
        // A new timer for each case keeps an earlier rate from hiding a value that was not
        // applied.
        CTimerQueued* t = static_cast<CTimerQueued*>(add(root, "rate", "core:timer"));
        EXPECT_EQ(t->setAttribute(c.attribute, c.value, true), nullptr);
        EXPECT_DOUBLE_EQ(t->getInterval(), c.interval) << c.attribute << " " << c.value;
        EXPECT_TRUE(t->isInstalled());
        t->destroy();
    }
    // Numbers that are no finite rate, set directly as doubles.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(timer->setAttrDouble("fps", nan, true), nullptr);
    EXPECT_DOUBLE_EQ(timer->getInterval(), 1000.0);
    EXPECT_EQ(timer->setAttrDouble("interval", nan, true), nullptr);
    EXPECT_DOUBLE_EQ(timer->getInterval(), 0.001);
    // An infinite rate means an interval of zero, which the lower limit raises to 0.001; an
    // infinite interval is capped at 1.0e9 seconds instead.
    EXPECT_EQ(timer->setAttrDouble("fps", inf, true), nullptr);
    EXPECT_DOUBLE_EQ(timer->getInterval(), 0.001);
    EXPECT_EQ(timer->setAttrDouble("interval", inf, true), nullptr);
    EXPECT_DOUBLE_EQ(timer->getInterval(), 1.0e9);
    EXPECT_TRUE(timer->isInstalled());
    // This advances one hour, far short of the 1.0e9 second cap.
    EXPECT_EQ(tickAfter(3600'000 * kMs), 0u) << "an endless interval never ticks";
}

TEST_F(TimerTest, TicksArePostedToTheListenersContextEveryInterval)
{
    EXPECT_FALSE(timer->isInstalled()) << "no rate, no timer";
    EXPECT_EQ(tickAfter(5000 * kMs), 0u);

    set("fps", "40");
    EXPECT_EQ(tickAfter(24 * kMs), 0u);
    // The last millisecond is stepped by hand instead of through tickAfter, so that the log can be
    // checked between the pump and the drain.
    clock.advance(1 * kMs);
    MainLoop::instance().pump();
    EXPECT_TRUE(log.empty()) << "a tick never runs inside the timer callback";
    EXPECT_EQ(ctx->drain(), 1u);
    EXPECT_EQ(log, (std::vector<std::string>{"listener:on-plain:"}));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(tickAfter(25 * kMs), 1u);
    }
    EXPECT_EQ(log.size(), 4u);
}

TEST_F(TimerTest, OnlyARealChangeOfRateRestartsThePhase)
{
    set("fps", "40");
    EXPECT_EQ(tickAfter(20 * kMs), 0u);
    set("fps", "40");
    set("interval", "0.025");
    set("is-high-precision", "true");
    // 20 + 5 ms completes the first 25 ms period. Had any of the three settings restarted the
    // timer, the tick would be due only at 45 ms.
    EXPECT_EQ(tickAfter(5 * kMs), 1u) << "the same rate keeps the installed timer";

    EXPECT_EQ(tickAfter(10 * kMs), 0u);
    set("interval", "0.05");
    // The 10 ms already spent do not count towards the new 50 ms period: 49 ms after the change
    // brings nothing, and the 50th brings the tick. With the old phase kept, it would have come
    // after 40.
    EXPECT_EQ(tickAfter(49 * kMs), 0u) << "a new rate starts a new period";
    EXPECT_EQ(tickAfter(1 * kMs), 1u);
}

TEST_F(TimerTest, DeinitAndDestructionRemoveTheTimer)
{
    set("fps", "40");
    EXPECT_EQ(timer->deinit(), nullptr);
    EXPECT_FALSE(timer->isInstalled());
    EXPECT_EQ(tickAfter(100 * kMs), 0u);

    // Deleted without deinit: the timer must not call into the freed object.
    set("fps", "40");
    // Detaching first takes the timer out of the tree, so the fixture's teardown does not reach a
    // deleted object.
    timer->detach();
    delete timer;
    timer = nullptr;
    EXPECT_EQ(tickAfter(100 * kMs), 0u);
}

} // namespace
