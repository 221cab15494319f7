#include "Core/CThread.h"

#include "Core/LogCapture.h"
#include "Core/ThreadTestSupport.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <functional>
#include <future>
#include <string>

namespace {

using namespace kep;
using glent::test::errorLines;
using glent::test::threadName;
using glent::test::ThreadLayerScope;

// A thread whose body is a test function. It stops in its own destructor, as every derived class
// whose body uses its members must.
class FnThread : public CThread {
public:
    using Body = std::function<CError*(FnThread&)>;
    FnThread(const CString& name, Body body) : CThread(name), body_(std::move(body)) {}
    ~FnThread() override { stopThread(); }
    CError* run() override { return body_(*this); }

private:
    Body body_;
};

// What one run of the signal-taking body saw.
struct SignalRun {
    std::promise<std::string> name;      // its own registered name, when it starts
    std::promise<bool> firstWait;        // waitSignal after the test's signal
    bool secondWait = true;              // waitSignal after stopThread; read after the join
};

TEST(CThreadConcurrency, NamedThreadTakesSignalsStopsAndStartsAgain)
{
    ThreadLayerScope layer;
    SignalRun* current = nullptr;
    FnThread thread(CString("console"), [&current](FnThread& self) -> CError* {
        SignalRun& seen = *current;
        seen.name.set_value(threadName(pthread_self()));
        seen.firstWait.set_value(self.waitSignal());
        seen.secondWait = self.waitSignal();
        return nullptr;
    });

    for (int round = 0; round < 2; ++round) {
        SignalRun seen;
        current = &seen;
        ASSERT_EQ(thread.runThread(false), nullptr);
        EXPECT_TRUE(thread.isRunning());
        // Given at once, possibly before the body waits: it is kept until taken.
        thread.sendSignal();
        EXPECT_EQ(seen.name.get_future().get(), "console");
        EXPECT_TRUE(seen.firstWait.get_future().get());
        const pthread_t handle = thread.getHandle();

        thread.stopThread();
        EXPECT_FALSE(seen.secondWait) << "round " << round;
        EXPECT_FALSE(thread.isRunning());
        EXPECT_TRUE(thread.isStopRequested());
        EXPECT_EQ(threadName(handle), "") << "the name leaves the registry with the thread";
    }
}

TEST(CThreadConcurrency, StartingARunningThreadFailsAndLeavesItRunning)
{
    ThreadLayerScope layer;
    FnThread thread(CString(), [](FnThread& self) -> CError* {
        while (self.waitSignal()) {
        }
        return nullptr;
    });
    ASSERT_EQ(thread.runThread(false), nullptr);

    CErrorPtr again(thread.runThread(false));
    const std::vector<std::string> lines = errorLines(again.get());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Thread is already running.");
    EXPECT_EQ(lines[1].rfind("Core/CThread( ", 0), 0u) << lines[1];
    EXPECT_TRUE(thread.isRunning());

    // Signals that are not stops keep the body waiting; the stop ends it.
    thread.sendSignal();
    thread.stopThread();
    EXPECT_FALSE(thread.isRunning());
}

TEST(CThreadConcurrency, ThreadWithoutNameHasNoRegisteredName)
{
    ThreadLayerScope layer;
    std::promise<std::string> seen;
    FnThread thread(CString(), [&seen](FnThread&) -> CError* {
        seen.set_value(threadName(pthread_self()));
        return nullptr;
    });
    ASSERT_EQ(thread.runThread(false), nullptr);
    EXPECT_EQ(seen.get_future().get(), "");
}

TEST(CThreadConcurrency, ErrorOfTheBodyIsReportedAsFatal)
{
    ThreadLayerScope layer;
    glent::test::LogCapture log;
    FnThread thread(CString("failing"), [](FnThread&) -> CError* {
        return makeError(nullptr, "Test/Body", 7, emptyString, "Body gave up.");
    });
    ASSERT_EQ(thread.runThread(false), nullptr);
    thread.stopThread();

    const std::string text = log.text();
    EXPECT_NE(text.find("Body gave up.\nTest/Body( 7 )\n"), std::string::npos) << text;
}

// Where the system grants round-robin scheduling, the thread runs with it at the highest priority;
// where it refuses, the start fails with the creation error and leaves the thread startable.
TEST(CThreadConcurrency, RealtimeThreadRunsRoundRobinAtTopPriority)
{
    ThreadLayerScope layer;
    std::promise<std::pair<int, int>> seen;
    FnThread thread(CString(), [&seen](FnThread&) -> CError* {
        int policy = 0;
        sched_param param{};
        pthread_getschedparam(pthread_self(), &policy, &param);
        seen.set_value({policy, param.sched_priority});
        return nullptr;
    });
    CErrorPtr err(thread.runThread(true));
    if (err != nullptr) {
        EXPECT_EQ(errorLines(err.get()).at(0), "Error creating thread.");
        EXPECT_FALSE(thread.isRunning());
        ASSERT_EQ(thread.runThread(false), nullptr);
        GTEST_SKIP() << "this system refuses real-time scheduling";
    }
    const std::pair<int, int> scheduling = seen.get_future().get();
    EXPECT_EQ(scheduling.first, SCHED_RR);
    EXPECT_EQ(scheduling.second, sched_get_priority_max(SCHED_RR));
}

} // namespace
