// The editor's thread context: CStdEventBridge binds its subtree to the main thread, CUIEventBridge
// carries calls sent on other threads to the platform main loop, and a bridge that shut down drops
// what was still waiting.

#include "UI/CUIEventBridge.h"

#include "Core/CTimerQueued.h"
#include "Core/CWorkerThreadPool.h"
#include "Core/EventTestSupport.h"
#include "Core/LogCapture.h"
#include "Core/ObjectTreeFixture.h"
#include "Core/ThreadTestSupport.h"
#include "Platform/Clock.h"
#include "Platform/MainLoop.h"
#include "UI/CStdEventBridge.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using glent::test::LogCapture;
using glent::test::Recorder;
using glent::test::str;
using kep::CAttrMap;
using kep::CObject;
using kep::CStdEventBridge;
using kep::platform::MainLoop;

// Runs main-loop turns until no posted call is left.
void pumpBridgeCalls()
{
    // One pump may not be enough, because a call that runs can post another one for the next turn.
    while (MainLoop::instance().hasPostedCalls()) {
        MainLoop::instance().pump();
    }
}

// Builds a small editor for each test: a bridge "ui" and, beside it, a plain "sender". Recorders
// placed below the bridge have their calls run on the main thread, so an event sent by a worker
// has to wait in the main loop until a test pumps.
class UIEventBridgeTest : public glent::test::ObjectTreeFixture {
protected:
    void SetUp() override
    {
        pumpBridgeCalls(); // calls another test left behind find nothing
        kep::CUIEventBridge::initRegistry();
        // The tree comes after the bridge registry, and the creators must be registered before
        // add() can make the bridge by its type name.
        ObjectTreeFixture::SetUp();
        ASSERT_EQ(kep::CObjectClassInfo::registerCreators(glent::test::eventTestCreators), nullptr);
        static const kep::CreatorEntry uiCreators[] = {
            {"ui:ui-event-bridge", &kep::createObject<CStdEventBridge>, &kep::describeObject},
            {"core:timer", &kep::createObject<kep::CTimerQueued>, &kep::CTimerQueued::describeClass},
            {"", nullptr, nullptr},
        };
        ASSERT_EQ(kep::CObjectClassInfo::registerCreators(uiCreators), nullptr);
        ui = static_cast<CStdEventBridge*>(add(root, "ui", "ui:ui-event-bridge"));
        sender = add(root, "sender");
    }

    void TearDown() override
    {
        // The reverse of SetUp(): the tree goes first, while the registry still exists. Calls left
        // in the loop are pumped last and find no target.
        ObjectTreeFixture::TearDown();
        kep::CUIEventBridge::finalizeRegistry();
        pumpBridgeCalls();
    }

    // All recorders write to one log, so the order of calls across several listeners can be
    // checked too.
    Recorder* recorder(CObject* parent, const char* name)
    {
        auto* r = static_cast<Recorder*>(add(parent, name, "test:recorder"));
        r->log = &log;
        return r;
    }

    // Joins before returning, so successive sends have a fixed order. The join waits for the send,
    // not for the listener, whose call stays posted until the main thread pumps.
    static void sendFromThread(CObject* from, const char* value)
    {
        std::thread worker([=] {
            CAttrMap args;
            args.setFromString("value", value);
            EXPECT_EQ(from->sendEvent("ping", args, false), nullptr);
        });
        worker.join();
    }

    CStdEventBridge* ui = nullptr;
    CObject* sender = nullptr;
    std::vector<std::string> log;
};

TEST_F(UIEventBridgeTest, AWorkerSendRunsOnTheMainThreadAtTheNextPumpWithItsOwnArguments)
{
    Recorder* view = recorder(ui, "view");
    view->listenObject("sender", "ping", "on-ping");
    std::vector<std::string> seen;
    // Notes the arguments that the delivery itself adds, next to the value given by the sender.
    view->hook = [&](Recorder&, CAttrMap* args) -> kep::CError* {
        seen.push_back(str(args->getString("sender")) + "|" + str(args->getString("listener")) + "|" +
                       std::to_string(args->getInt("listener-id")) + "|" + str(args->getString("listener-proc")));
        return nullptr;
    };

    sendFromThread(sender, "w1");
    sendFromThread(sender, "w2");
    EXPECT_TRUE(log.empty()) << "the senders did not wait for the main thread";
    MainLoop::instance().pump();
    EXPECT_EQ(log, (std::vector<std::string>{"view:on-ping:ping:w1", "view:on-ping:ping:w2"}));
    const std::string expected = "sender|ui.view|" + std::to_string(view->getId()) + "|on-ping";
    // Both calls carry the same sender, listener, id and procedure; what sets them apart is the
    // value, seen in the log above.
    EXPECT_EQ(seen, (std::vector<std::string>{expected, expected}));
    ASSERT_EQ(view->threads.size(), 2u);
    EXPECT_EQ(view->threads[0], std::this_thread::get_id());
    EXPECT_EQ(view->threads[1], std::this_thread::get_id());

    // Sent on the main thread, the same event runs before the send returns.
    CAttrMap args;
    args.setFromString("value", "main");
    EXPECT_EQ(sender->sendEvent("ping", args, false), nullptr);
    EXPECT_EQ(log.back(), "view:on-ping:ping:main");
    // A direct call leaves nothing in the loop, so no second delivery can follow.
    EXPECT_FALSE(MainLoop::instance().hasPostedCalls());
}

TEST_F(UIEventBridgeTest, ClosingTheEditorDropsTheWaitingCalls)
{
    Recorder* view = recorder(ui, "view");
    view->listenObject("sender", "ping", "on-ping");
    // Posted while the bridge is open and still waiting when it shuts down, so this covers calls
    // already in the loop.
    sendFromThread(sender, "before");

    EXPECT_EQ(ui->deinit(), nullptr); // shuts the bridge down
    // Posts to the closed bridge are discarded.
    sendFromThread(sender, "after");
    CAttrMap args;
    // Tests a post from the main thread as well; the closed bridge discards it just like the
    // worker's send.
    view->postEvent("someone", "on-ping", args);
    pumpBridgeCalls();
    EXPECT_TRUE(log.empty());

    // Ids that arrive after the bridge is gone find nothing.
    Recorder* other = recorder(ui, "other");
    other->postEvent("someone", "on-plain", args);
    // Takes the recorders below the bridge with it, so view and other must not be used from here
    // on.
    ui->destroy();
    ui = nullptr;
    pumpBridgeCalls();
    EXPECT_TRUE(log.empty());
}

TEST_F(UIEventBridgeTest, TwoEditorsEachRunTheirOwnCalls)
{
    CObject* secondRoot = new CObject();
    // A registry of its own keeps the second tree's listeners apart, although both trees use the
    // same names.
    secondRoot->initAsRoot(new kep::CObjectEventRegistry());
    auto* secondUi = static_cast<CStdEventBridge*>(add(secondRoot, "ui", "ui:ui-event-bridge"));
    CObject* secondSender = add(secondRoot, "sender");

    Recorder* first = recorder(ui, "view");
    Recorder* second = recorder(secondUi, "view");
    first->listenObject("sender", "ping", "on-ping");
    second->listenObject("sender", "ping", "on-ping");
    sendFromThread(sender, "one");
    sendFromThread(secondSender, "two");
    pumpBridgeCalls();
    // The two views write identical log prefixes, so the per-object counts are what show that
    // neither received the other's call.
    EXPECT_EQ(first->threads.size(), 1u);
    EXPECT_EQ(second->threads.size(), 1u);
    EXPECT_EQ(log, (std::vector<std::string>{"view:on-ping:ping:one", "view:on-ping:ping:two"}));
    // The fixture knows its own root only, so this tree is destroyed by the test that made it.
    secondRoot->destroy();
}

TEST_F(UIEventBridgeTest, AnErrorOfAPostedCallIsLoggedWithTheBridgesTrace)
{
    LogCapture capture;
    Recorder* view = recorder(ui, "view");
    view->listenObject("sender", "ping", "on-ping");
    // The sender has already returned without an error when this runs, so the error has no caller
    // to go back to and must end up in the log.
    view->hook = [](Recorder&, CAttrMap*) { return kep::makeError(nullptr, "test/Hook", 3, kep::emptyString, "broken"); };
    sendFromThread(sender, "x");
    pumpBridgeCalls();
    const std::string text = capture.text();
    // The message and the place of the error come first; the trace then passes through the
    // object's code to the bridge that ran the call.
    EXPECT_EQ(text.rfind("broken\ntest/Hook( 3 )\n", 0), 0u) << text;
    EXPECT_NE(text.find("Core/CObject( "), std::string::npos);
    EXPECT_NE(text.find("\nUI/CUIEventBridge( "), std::string::npos);
}

TEST_F(UIEventBridgeTest, TimerTicksArriveThroughTheBridgeUnderTheFakeClock)
{
    // Made before the timer, so that the timer runs on fake time from the start.
    kep::platform::FakeClock clock;
    auto* timer = static_cast<kep::CTimerQueued*>(add(root, "timer", "core:timer"));
    Recorder* meter = recorder(ui, "meter");
    meter->listenObject("timer", "tick", "on-plain");
    EXPECT_EQ(timer->setAttribute("fps", "40", true), nullptr);

    // 40 ticks per second are 25 ms apart, which is 25,000,000 ns, so this reaches exactly one
    // tick.
    clock.advance(25'000'000);
    MainLoop::instance().pump(); // the timer fires and posts
    EXPECT_TRUE(log.empty());
    MainLoop::instance().pump(); // the tick runs
    EXPECT_EQ(log, (std::vector<std::string>{"meter:on-plain:"}));
    // Destroyed here because the fake clock ends with this function, before TearDown() would
    // remove the timer.
    timer->destroy();
}

// The number of threads of this process.
int threadCount()
{
    // Linux lists one directory entry per thread here. Skipping names with a leading dot leaves
    // out "." and ".."; if the directory can't be opened, the count is 0.
    int count = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(dir)) {
            count += entry->d_name[0] != '.' ? 1 : 0;
        }
        closedir(dir);
    }
    return count;
}

// Finishes at once, so its thread soon goes idle and can be kept for reuse.
class NoTask : public kep::CWorkerThread {
public:
    kep::CError* run() override { return nullptr; }
};

TEST_F(UIEventBridgeTest, DestroyingTheBridgeFreesTheIdleWorkerThreads)
{
    glent::test::ThreadLayerScope threads;
    {
        kep::CWorkerThreadPool pool;
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(pool.addTask(new NoTask()), nullptr);
        }
        pool.startAll();
        ASSERT_EQ(pool.waitAll(true), nullptr);
    } // the threads wait on the idle list
    // Taken after the pool is gone, so it still includes the two idle threads that destroying the
    // bridge must release.
    const int before = threadCount();
    ui->destroy();
    ui = nullptr;
    // A released thread leaves the process's task list a moment after it is told to go.
    for (int i = 0; i < 2000 && threadCount() > before - 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(threadCount(), before - 2);
}

} // namespace
