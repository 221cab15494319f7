// Update timers: the period an "fps" or "interval" gives, groups shared per period and released
// with their last timer, the tick order within a group, timers moved or removed by a tick handler,
// and interval timers ticking on their window's render events.

#include "UI/CUpdateTimer.h"

#include "Core/CResourceReader.h"
#include "Core/CTimerQueued.h"
#include "Core/LogCapture.h"
#include "Platform/Clock.h"
#include "Platform/MainLoop.h"
#include "UI/CIntervalTimer.h"
#include "UI/CUpdateTimerGroup.h"
#include "UI/CWindowSharedData.h"
#include "UI/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

extern const kep::CResourceTableEntry glentTestObjectData[];

namespace {

using glent::test::ProbeObject;
using glent::test::RecordingRenderer;
using kep::CString;
using kep::CUpdateTimer;
using kep::CUpdateTimerGroup;

// Holds a probe object that listens to timer ticks, and helpers that fire a group's tick by hand,
// so most tests need neither a running loop nor real time.
class UpdateTimerTest : public glent::test::WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        if (withTemplates()) {
            // Registration comes first because the load below finds the file by name among the
            // registered resources. The file supplies the template from which timer groups are
            // made.
            kep::CResourceReader::registerResources(glentTestObjectData);
            ASSERT_EQ(shared->loadXMLData(CString("UpdateTimers.xml"), true), nullptr);
        }
        probe = static_cast<ProbeObject*>(add(ui, "probe", "test:probe"));
    }
    void TearDown() override
    {
        // The window tree goes first and the resources after it, in the reverse of the setup
        // order.
        WindowFixture::TearDown();
        kep::CResourceReader::clearResources();
    }
    virtual bool withTemplates() const { return true; }

    // An update timer under parent whose "tick" the probe records.
    CUpdateTimer* timer(kep::CObject* parent, const char* name, const glent::test::Attrs& attrs)
    {
        auto* t = static_cast<CUpdateTimer*>(make(parent, name, attrs, "ui:update-timer"));
        if (t != nullptr) {
            // Without this listener the timer would count as having no work, and its group could
            // sleep.
            probe->listenObject(t->getFullName(), CString("tick"), CString("probe"));
        }
        return t;
    }
    // The names of the senders the probe saw, then forgets them.
    std::vector<std::string> ticked()
    {
        std::vector<std::string> out;
        for (kep::CAttrMap& args : probe->calls) {
            const std::string full = glent::test::lowBytes(args.getString("sender"));
            // Keeps what follows the last dot, so "ui.A" becomes "A". For a name without a dot,
            // npos + 1 wraps to 0 and the whole name is kept.
            out.push_back(full.substr(full.rfind('.') + 1));
        }
        probe->calls.clear();
        return out;
    }
    // Sends the group the event its system timer would send, which also works while the group is
    // asleep. A missing group gives null just as a successful tick does, so callers check ticked()
    // as well.
    kep::CError* tickGroup(std::int32_t ms)
    {
        CUpdateTimerGroup* group = sharedData->getTimerGroup(ms);
        return group != nullptr ? group->runEvent(CString("system-timer-tick")) : nullptr;
    }

    // The ids of the shared data's children that are timer groups, in child order.
    std::vector<std::int32_t> groupIds() const
    {
        std::vector<std::int32_t> out;
        // Walks the child objects instead of asking for a group by period, so a group that is no
        // longer handed out but not yet destroyed still appears.
        for (kep::CObject* child : sharedData->getChildren()) {
            if (dynamic_cast<CUpdateTimerGroup*>(child) != nullptr) {
                out.push_back(child->getId());
            }
        }
        return out;
    }

    ProbeObject* probe = nullptr;
};

TEST_F(UpdateTimerTest, RatesAndIntervalsGiveWholeMillisecondPeriods)
{
    struct Case {
        const char* attr;
        const char* value;
        std::int32_t ms;
    };
    // A rate becomes 1000 / fps, rounded: 60 gives 16.67 and so 17, and 3 gives 333. The result
    // stays within 1 and 1000000, where unreadable text also ends up. An interval is seconds times
    // 1000, so 0.0015 gives 1.5 and so 2, with a floor of 1 and a ceiling of INT_MAX.
    const Case cases[] = {
        {"fps", "40", 25},           {"fps", "60", 17},        {"fps", "3", 333},
        {"fps", "2000", 1},          {"fps", "0.0005", 1000000}, {"fps", "fast", 1000000},
        {"interval", "0.0004", 1},   {"interval", "0.0015", 2}, {"interval", "0.065", 65},
        {"interval", "soon", 1},     {"interval", "-3", 1},     {"interval", "1e12", INT_MAX},
    };
    // One timer goes through all the cases, so each row also tests the move from the previous
    // period to the next.
    CUpdateTimer* t = timer(ui, "t", {});
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->getInterval(), -1) << "no rate, no registration";
    EXPECT_EQ(sharedData->getTimerGroupCount(), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.attr) + "=" + c.value);
        EXPECT_EQ(set(t, c.attr, c.value), std::vector<std::string>{});
        EXPECT_EQ(t->getInterval(), c.ms);
        CUpdateTimerGroup* group = sharedData->getTimerGroup(c.ms);
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->getMemberCount(), 1);
        // This also holds for neighbouring rows with equal periods, such as "0.0005" and "fast",
        // where the timer has nowhere to move.
        EXPECT_EQ(sharedData->getTimerGroupCount(), 1) << "the timer moved, its old group went";
        auto* system = dynamic_cast<kep::CTimerQueued*>(group->findChild(CString("system-timer")));
        ASSERT_NE(system, nullptr);
        // The system timer counts in seconds, so a 25 ms group must show 0.025.
        EXPECT_DOUBLE_EQ(system->getInterval(), c.ms * 0.001);
    }
    EXPECT_EQ(CUpdateTimer::periodOfInterval(0.0004), 0) << "rounded to 0 before the 1 ms floor";
}

TEST_F(UpdateTimerTest, TheSamePeriodAgainNeitherLeavesNorJoins)
{
    CUpdateTimer* t = timer(ui, "t", {{"fps", "40"}});
    ASSERT_NE(t, nullptr);
    CUpdateTimerGroup* group = sharedData->getTimerGroup(25);
    ASSERT_NE(group, nullptr);
    // The id is compared as well as the pointer, since a group destroyed and made anew could land
    // at the same address.
    const std::int32_t id = group->getId();
    EXPECT_EQ(set(t, "interval", "0.025"), std::vector<std::string>{});
    // 1000 / 40.2 is 24.88, which rounds to 25, so a different rate can still mean the same
    // period.
    EXPECT_EQ(set(t, "fps", "40.2"), std::vector<std::string>{});
    ASSERT_EQ(sharedData->getTimerGroup(25), group);
    EXPECT_EQ(group->getId(), id);
    EXPECT_EQ(group->getMemberCount(), 1);
}

TEST_F(UpdateTimerTest, WindowsOfOneRateShareAGroupUntilTheLastCloses)
{
    RecordingRenderer* a = openWindow(ui, "a");
    RecordingRenderer* b = openWindow(ui, "b");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    for (RecordingRenderer* w : {a, b}) {
        // The window's own render timer (order 1000) and auto-click timer start ticking at 40 fps.
        kep::CObject* autoClick = w->findChild(CString("auto-click-timer"));
        ASSERT_NE(autoClick, nullptr);
        for (kep::CObject* t : {static_cast<kep::CObject*>(w->getRenderTimer()), autoClick}) {
            ASSERT_TRUE(set(t, "fps", "40").empty());
            probe->listenObject(t->getFullName(), CString("tick"), CString("probe"));
        }
    }
    ASSERT_EQ(sharedData->getTimerGroupCount(), 1);
    CUpdateTimerGroup* group = sharedData->getTimerGroup(25);
    ASSERT_NE(group, nullptr);
    // Copied while the group exists, because the pointer must not be used once the last window has
    // closed.
    const CString groupName = group->getFullName();
    // Two windows with two timers each.
    EXPECT_EQ(group->getMemberCount(), 4);

    a->getRootView()->destroy();
    ASSERT_EQ(sharedData->getTimerGroup(25), group);
    EXPECT_EQ(group->getMemberCount(), 2);
    EXPECT_EQ(tickGroup(25), nullptr);
    // The render timer's order of 1000 puts it last, although it was given its rate before the
    // auto-click timer.
    EXPECT_EQ(ticked(), (std::vector<std::string>{"auto-click-timer", "render-timer"}));

    b->getRootView()->destroy();
    EXPECT_EQ(sharedData->getTimerGroupCount(), 0);
    EXPECT_EQ(root->findObject(groupName), nullptr) << "the group and its system timer are gone";
}

TEST_F(UpdateTimerTest, AGroupTicksInAscendingOrderOverASnapshot)
{
    // R is created before B but has the higher order, so it ticks after it. A and B have equal
    // order and keep the order in which they joined.
    CUpdateTimer* a = timer(ui, "A", {{"fps", "40"}});
    CUpdateTimer* r = timer(ui, "R", {{"fps", "40"}, {"order-asc", "1000"}});
    CUpdateTimer* b = timer(ui, "B", {{"fps", "40"}});
    ASSERT_TRUE(a && r && b);
    EXPECT_EQ(tickGroup(25), nullptr);
    EXPECT_EQ(ticked(), (std::vector<std::string>{"A", "B", "R"}));

    // A's handler removes B and adds C: B is not ticked any more, C only from the next tick.
    bool once = true;
    // The flag limits the change to one tick. Without it the second tick would destroy B again
    // through a dead pointer and add another C.
    probe->hook = [&](kep::CAttrMap& args) -> kep::CError* {
        if (once && glent::test::lowBytes(args.getString("sender")) == "ui.A") {
            once = false;
            b->destroy();
            timer(ui, "C", {{"fps", "40"}});
        }
        return nullptr;
    };
    EXPECT_EQ(tickGroup(25), nullptr);
    EXPECT_EQ(ticked(), (std::vector<std::string>{"A", "R"}));
    EXPECT_EQ(tickGroup(25), nullptr);
    EXPECT_EQ(ticked(), (std::vector<std::string>{"A", "C", "R"}));

    // A failing handler stops the tick there and reports it; the next tick starts over.
    probe->hook = [&](kep::CAttrMap& args) -> kep::CError* {
        if (glent::test::lowBytes(args.getString("sender")) == "ui.C") {
            return kep::makeError(nullptr, "test", 1, CString(), "@test_fail Tick failed.");
        }
        return nullptr;
    };
    kep::CError* err = tickGroup(25);
    ASSERT_NE(err, nullptr);
    const std::vector<std::string> lines = glent::test::takeLines(err);
    EXPECT_EQ(lines.front(), "Tick failed.");
    // R comes after C in the order, so it is not reached once C's handler has failed.
    EXPECT_EQ(ticked(), (std::vector<std::string>{"A", "C"}));
}

TEST_F(UpdateTimerTest, AFrameRateChangeInsideTheTickReleasesTheGroupAfterTheTick)
{
    CUpdateTimer* t = timer(ui, "render", {{"fps", "40"}});
    ASSERT_NE(t, nullptr);
    CUpdateTimerGroup* old = sharedData->getTimerGroup(25);
    ASSERT_NE(old, nullptr);
    const std::int32_t oldId = old->getId();
    probe->hook = [&](kep::CAttrMap&) -> kep::CError* {
        probe->hook = nullptr;
        // 50 fps means 20 ms, so the timer leaves the 25 ms group while that group is still in the
        // middle of its tick. As the only member it takes the group's reason to exist with it.
        return t->setAttribute(CString("fps"), CString("50"), true);
    };
    EXPECT_EQ(old->runEvent(CString("system-timer-tick")), nullptr);
    EXPECT_EQ(ticked(), (std::vector<std::string>{"render"}));
    EXPECT_EQ(t->getInterval(), 20);
    // The emptied group is out of the count at once, although the object itself is still there.
    EXPECT_EQ(sharedData->getTimerGroupCount(), 1);
    ASSERT_NE(sharedData->getTimerGroup(20), nullptr);
    ASSERT_NE(sharedData->getTimerGroup(20)->getId(), oldId);
    ASSERT_EQ(groupIds(), (std::vector<std::int32_t>{oldId, sharedData->getTimerGroup(20)->getId()}))
        << "not destroyed inside its own tick";
    // Reading the old pointer is allowed only because the release waits for the main loop. After
    // the pump below it must not be touched.
    EXPECT_TRUE(old->isReleasePending());

    // The pending release is carried out by the main loop, which is why it cannot happen while the
    // group's own code is on the stack.
    kep::platform::MainLoop::instance().pump();
    EXPECT_EQ(groupIds(), (std::vector<std::int32_t>{sharedData->getTimerGroup(20)->getId()}))
        << "released once the tick returned";
    EXPECT_EQ(tickGroup(20), nullptr);
    EXPECT_EQ(ticked(), (std::vector<std::string>{"render"}));
}

class UpdateTimerWithoutTemplatesTest : public UpdateTimerTest {
protected:
    // SetUp calls this on the finished test object, so the override takes effect and the template
    // file is not loaded.
    bool withTemplates() const override { return false; }
};

TEST_F(UpdateTimerWithoutTemplatesTest, AMissingGroupTemplateIsReportedAndTheTimerJoinsNoGroup)
{
    // Made without a rate, so it does not look for a group yet and the error falls on the
    // attribute change below.
    CUpdateTimer* t = timer(ui, "t", {});
    ASSERT_NE(t, nullptr);
    const std::vector<std::string> lines = set(t, "fps", "40");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Run-time template 'ui:update-timer-group' does not exist.");
    // The period is stored even though joining failed, so the timer's interval alone does not
    // prove that it belongs to a group.
    EXPECT_EQ(t->getInterval(), 25);
    EXPECT_EQ(sharedData->getTimerGroupCount(), 0);
    // The failed attempt must not leave a half-made group among the children.
    EXPECT_EQ(sharedData->findChild(CString("group-timer")), nullptr);
    t->destroy(); // leaving no group is harmless
}

TEST_F(UpdateTimerTest, AnIntervalTimerTicksOnTheFirstRenderAfterItsInterval)
{
    // In place before the window and the timer are made, so that their times come from the fake
    // clock.
    kep::platform::FakeClock clock;
    RecordingRenderer* w = openWindow(ui, "w");
    ASSERT_NE(w, nullptr);
    kep::CObject* blink = make(w, "cursor-timer", {{"interval", "0.3"}}, "ui:interval-timer");
    ASSERT_NE(blink, nullptr);
    probe->listenObject(blink->getFullName(), CString("tick"), CString("probe"));

    // Render ticks every 25 ms, the first 10 ms after the timer was made.
    const std::uint64_t start = clock.now();
    std::vector<std::uint64_t> tickTimes;
    // The renders fall at 10, 35, 60 and so on up to 985 ms. 300 ms are first reached at the
    // render at 310, and the following ticks come at 610 and 910, each on a render and never
    // between two.
    for (std::uint64_t ms = 10; ms <= 1000; ms += 25) {
        // The clock counts nanoseconds, hence the factor of one million.
        clock.set(start + ms * 1'000'000);
        ASSERT_EQ(w->sendEvent(CString("render"), false), nullptr);
        if (!probe->calls.empty()) {
            probe->calls.clear();
            tickTimes.push_back(ms);
        }
    }
    EXPECT_EQ(tickTimes, (std::vector<std::uint64_t>{310, 610, 910}));

    // Outside a window there is nothing to tick on; in a view without a renderer, one log line.
    glent::test::LogCapture log;
    // The timer directly under the interface object is made silently, while the one inside the
    // view without a renderer produces the single log line.
    kep::CObject* loose = make(ui, "loose", {{"interval", "0"}}, "ui:interval-timer");
    kep::CObject* orphan = make(window, "orphan", {{"interval", "0"}}, "ui:interval-timer");
    ASSERT_TRUE(loose && orphan);
    EXPECT_EQ(log.text(), "No parent CView for the interval timer! // ui.main.orphan\n");
}

TEST_F(UpdateTimerTest, AGroupSleepsWhileEveryMemberSleepsOrHasNoListenerAndOneWokenMemberWakesIt)
{
    CUpdateTimer* a = timer(ui, "A", {{"fps", "40"}});
    CUpdateTimer* r = timer(ui, "R", {{"fps", "40"}, {"order-asc", "1000"}});
    // Made directly and not through the helper, so nothing listens to its tick. It never calls
    // setAsleep, yet it must not keep the group awake.
    auto* unheard = static_cast<CUpdateTimer*>(make(ui, "U", {{"fps", "40"}}, "ui:update-timer"));
    ASSERT_TRUE(a && r && unheard);
    CUpdateTimerGroup* group = sharedData->getTimerGroup(25);
    ASSERT_NE(group, nullptr);
    kep::CTimerQueued* system = group->getSystemTimer();
    ASSERT_NE(system, nullptr);
    EXPECT_FALSE(system->isAsleep());

    a->setAsleep(true);
    EXPECT_FALSE(system->isAsleep()) << "R still has work";
    // 300 ms from now in nanoseconds, far enough ahead not to come due during the test.
    const std::uint64_t later = kep::platform::monotonicNanos() + 300'000'000;
    r->setAsleep(true, later);
    EXPECT_TRUE(system->isAsleep()) << "U has no listener";
    // Reading the mark also clears it, so the second call gives false until the group falls asleep
    // again.
    EXPECT_TRUE(a->takeGroupSlept());
    EXPECT_FALSE(a->takeGroupSlept());
    EXPECT_EQ(r->getWakeAt(), later) << "R asked for a tick then";

    // A tick that comes anyway (a wake-up of every sleeper) ticks the sleeping members, and the
    // group sleeps again after it.
    EXPECT_EQ(tickGroup(25), nullptr);
    // U is absent because the probe does not listen to it.
    EXPECT_EQ(ticked(), (std::vector<std::string>{"A", "R"}));
    EXPECT_TRUE(system->isAsleep());

    // One member waking is enough to wake the system timer, although R is still asleep. When A
    // sleeps again, the group can follow at once.
    a->setAsleep(false);
    EXPECT_FALSE(system->isAsleep());
    a->setAsleep(true);
    EXPECT_TRUE(system->isAsleep());
    // A new member ticks at least once.
    timer(ui, "B", {{"fps", "40"}});
    EXPECT_FALSE(system->isAsleep());
}

// The frames of a window nobody sees sleep for their owner alone: while every sleeping member of
// the group sleeps so, work that appears elsewhere (a wake-up of every sleeper) leaves the group
// asleep; one ordinary sleeper among them lets it wake.
TEST_F(UpdateTimerTest, AGroupWhoseMembersSleepForTheirOwnersSleepsThroughAWakeUpOfEverySleeper)
{
    CUpdateTimer* frames = timer(ui, "F", {{"fps", "40"}});
    CUpdateTimer* meter = timer(ui, "M", {{"fps", "40"}});
    ASSERT_TRUE(frames && meter);
    kep::CTimerQueued* system = sharedData->getTimerGroup(25)->getSystemTimer();
    ASSERT_NE(system, nullptr);
    kep::platform::MainLoop& loop = kep::platform::MainLoop::instance();
    // The third argument marks a sleep that only the owner ends. With both members sleeping this
    // way, the general wake-up has nobody to reach.
    frames->setAsleep(true, UINT64_MAX, true);
    meter->setAsleep(true, UINT64_MAX, true);
    ASSERT_TRUE(system->isAsleep());
    // This only leaves a request, and the pump on the next line is what offers it to the group.
    loop.wakeSleepers();
    loop.pump();
    EXPECT_TRUE(system->isAsleep());

    // The meter sleeps for work that may appear anywhere: the wake-up still waiting reaches it.
    meter->setAsleep(true);
    // No new wake-up was requested. The first pump kept the earlier one because it had reached
    // nobody, and now it is delivered and used up.
    loop.pump();
    EXPECT_FALSE(system->isAsleep());
    EXPECT_FALSE(loop.hasSleepersToWake());
}

} // namespace
