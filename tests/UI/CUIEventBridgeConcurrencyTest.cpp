// Worker threads send events to listeners of the editor's tree while the main thread pumps the
// main loop and destroys, recreates and re-registers listeners.

#include "UI/CUIEventBridge.h"

#include "Core/EventTestSupport.h"
#include "Core/ObjectTreeFixture.h"
#include "Platform/MainLoop.h"
#include "UI/CStdEventBridge.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using glent::test::Recorder;
using kep::CAttrMap;
using kep::CObject;
using kep::platform::MainLoop;

// Stress test for events that cross from worker threads to the main thread while their listeners
// come and go. Workers send numbered events from objects outside the bridge; the bridge posts the
// calls for listeners below it to the process-wide main loop, and the main thread runs them by
// pumping. Listeners and the shared log are touched on the main thread alone, so they need no
// lock. SetUp() must make the loop and the bridge registry before any worker runs, and TearDown()
// empties the loop for the next test.
class UIEventBridgeConcurrencyTest : public glent::test::ObjectTreeFixture {
protected:
    void SetUp() override
    {
        // The process-wide loop takes the thread that makes it as its own: this one, not a worker
        // whose post comes first when this test runs first in its process.
        MainLoop::instance();
        kep::CUIEventBridge::initRegistry();
        ObjectTreeFixture::SetUp();
        ASSERT_EQ(kep::CObjectClassInfo::registerCreators(glent::test::eventTestCreators), nullptr);
        // The entry with null functions closes the table, as no count is passed along.
        static const kep::CreatorEntry uiCreators[] = {
            {"ui:ui-event-bridge", &kep::createObject<kep::CStdEventBridge>, &kep::describeObject},
            {"", nullptr, nullptr},
        };
        ASSERT_EQ(kep::CObjectClassInfo::registerCreators(uiCreators), nullptr);
    }

    void TearDown() override
    {
        // Destroys the tree before the registry is finalized. Calls still posted then find no
        // listener, and draining them keeps the shared loop from carrying them into another test.
        ObjectTreeFixture::TearDown();
        kep::CUIEventBridge::finalizeRegistry();
        while (MainLoop::instance().hasPostedCalls()) {
            MainLoop::instance().pump();
        }
    }
};

TEST_F(UIEventBridgeConcurrencyTest, WorkerSendsReachTheMainThreadInOrderWhileListenersChange)
{
    constexpr int kSenders = 3;
    constexpr int kSends = 400;
    constexpr int kChurn = 4;
    CObject* ui = add(root, "ui", "ui:ui-event-bridge");
    std::vector<CObject*> senders;
    for (int s = 0; s < kSenders; ++s) {
        senders.push_back(add(root, "sender"));
    }
    std::vector<std::string> log;
    // Registers the new recorder with all senders, so recreating a listener also brings back
    // registrations it had dropped.
    auto makeListener = [&](const char* name) {
        auto* r = static_cast<Recorder*>(add(ui, name, "test:recorder"));
        r->log = &log;
        for (CObject* s : senders) {
            r->listenObject(s->getFullName(), "ping", "on-ping");
        }
        return r;
    };
    Recorder* stable = makeListener("stable");
    std::vector<Recorder*> churn;
    for (int c = 0; c < kChurn; ++c) {
        churn.push_back(makeListener("churn"));
    }
    std::vector<kep::CString> churnNames;
    for (Recorder* r : churn) {
        // All four ask for the name "churn", so the names they really got are read back and used
        // for their replacements.
        churnNames.push_back(r->getName());
    }

    std::atomic<int> running{kSenders};
    std::vector<std::thread> workers;
    for (int s = 0; s < kSenders; ++s) {
        // The sender's index is captured by value because the loop variable changes while the
        // thread runs.
        workers.emplace_back([&, s] {
            for (int i = 0; i < kSends; ++i) {
                CAttrMap args;
                const std::string value = std::to_string(s) + ":" + std::to_string(i);
                args.setFromString("value", kep::CString(value.c_str()));
                EXPECT_EQ(senders[s]->sendEvent("ping", args, false), nullptr);
            }
            running.fetch_sub(1);
        });
    }
    // The fixed seed repeats the sequence of choices; how the threads interleave still varies.
    std::mt19937 random(99);
    while (running.load() > 0) {
        MainLoop::instance().pump();
        const unsigned r = random();
        // Separate bits of one random number make the choices. For r = 0x1102, c is 2, bit 8 is
        // set, so the listener stays, and (r >> 12) % 3 = 1 picks the sender it stops listening
        // to.
        const int c = static_cast<int>(r % kChurn);
        if ((r >> 8) % 2 == 0) {
            // A newer object under the same full name: calls for the old one must not reach it.
            churn[c]->destroy();
            // The narrow copy is a temporary that lives until the full expression ends, so its
            // data stays valid during the call.
            churn[c] = makeListener(kep::CString::initNarrowCopy(churnNames[c]).data8());
        } else {
            churn[c]->unlistenObject(senders[(r >> 12) % kSenders]->getFullName(), "ping");
        }
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    // The workers' last calls may still be waiting after the join; without this the count below
    // could fall short.
    while (MainLoop::instance().hasPostedCalls()) {
        MainLoop::instance().pump();
    }

    // The stable listener saw every send once, on the main thread, each sender's in order.
    ASSERT_EQ(stable->threads.size(), static_cast<std::size_t>(kSenders * kSends));
    for (const std::thread::id& id : stable->threads) {
        ASSERT_EQ(id, std::this_thread::get_id());
    }
    for (Recorder* r : churn) {
        for (const std::thread::id& id : r->threads) {
            ASSERT_EQ(id, std::this_thread::get_id());
        }
    }
    // The index expected next from each sender. Sends of different senders may mix freely in the
    // log.
    std::vector<int> next(kSenders, 0);
    const std::string prefix = "stable:on-ping:ping:";
    for (const std::string& line : log) {
        if (line.rfind(prefix, 0) != 0) {
            continue;
        }
        // After the prefix comes "sender:index". In "stable:on-ping:ping:1:37" this colon follows
        // the 1, so the sender is 1 and the index 37.
        const std::size_t colon = line.find(':', prefix.size());
        ASSERT_NE(colon, std::string::npos) << line;
        const int sender = std::stoi(line.substr(prefix.size(), colon - prefix.size()));
        ASSERT_TRUE(sender >= 0 && sender < kSenders) << line;
        EXPECT_EQ(std::stoi(line.substr(colon + 1)), next[sender]++) << line;
    }
    EXPECT_EQ(next, std::vector<int>(kSenders, kSends));
}

} // namespace
