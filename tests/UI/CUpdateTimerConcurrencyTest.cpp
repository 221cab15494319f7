// Update timers that fall asleep inside their own tick: the group decides whether to sleep once the
// tick is over, so no member's tick looks up another member's listeners while holding its own
// event lock (the thread sanitizer reports the two orders of two such ticks as a deadlock).

#include "UI/CUpdateTimer.h"

#include "Core/CResourceReader.h"
#include "Core/CTimerQueued.h"
#include "UI/CUpdateTimerGroup.h"
#include "UI/CWindowSharedData.h"
#include "UI/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <string>

extern const kep::CResourceTableEntry glentTestObjectData[];

namespace {

using kep::CString;
using kep::CUpdateTimer;

class UpdateTimerSleepConcurrency : public glent::test::WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        kep::CResourceReader::registerResources(glentTestObjectData);
        ASSERT_EQ(shared->loadXMLData(CString("UpdateTimers.xml"), true), nullptr);
        probe = static_cast<glent::test::ProbeObject*>(add(ui, "probe", "test:probe"));
    }
    void TearDown() override
    {
        WindowFixture::TearDown();
        kep::CResourceReader::clearResources();
    }
    CUpdateTimer* timer(const char* name)
    {
        auto* t = static_cast<CUpdateTimer*>(make(ui, name, {{"fps", "40"}}, "ui:update-timer"));
        if (t != nullptr) {
            probe->listenObject(t->getFullName(), CString("tick"), CString("probe"));
        }
        return t;
    }

    glent::test::ProbeObject* probe = nullptr;
};

TEST_F(UpdateTimerSleepConcurrency, MembersSleepingInTheirOwnTicksLeaveTheDecisionToTheGroup)
{
    CUpdateTimer* a = timer("A");
    CUpdateTimer* b = timer("B");
    ASSERT_TRUE(a && b);
    kep::CUpdateTimerGroup* group = sharedData->getTimerGroup(25);
    ASSERT_NE(group, nullptr);
    kep::CTimerQueued* system = group->getSystemTimer();
    ASSERT_NE(system, nullptr);

    // First A sleeps in its tick while B keeps working, then B while A works: the two ticks would
    // look at each other's listeners in both orders.
    std::string sleeper = "ui.A";
    probe->hook = [&](kep::CAttrMap& args) -> kep::CError* {
        const std::string sender = glent::test::lowBytes(args.getString("sender"));
        if (sender == sleeper) {
            (sender == "ui.A" ? a : b)->setAsleep(true);
        }
        return nullptr;
    };
    ASSERT_EQ(group->runEvent(CString("system-timer-tick")), nullptr);
    EXPECT_TRUE(a->isAsleep());
    EXPECT_FALSE(system->isAsleep()) << "B still works";

    a->setAsleep(false);
    sleeper = "ui.B";
    ASSERT_EQ(group->runEvent(CString("system-timer-tick")), nullptr);
    EXPECT_TRUE(b->isAsleep());
    EXPECT_FALSE(system->isAsleep()) << "A still works";

    // Both asleep after a tick: the group sleeps once the tick is over.
    sleeper = "ui.A";
    ASSERT_EQ(group->runEvent(CString("system-timer-tick")), nullptr);
    EXPECT_TRUE(a->isAsleep() && b->isAsleep());
    EXPECT_TRUE(system->isAsleep());
}

} // namespace
