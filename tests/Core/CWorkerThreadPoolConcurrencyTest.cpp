/*
 * Checks a thread pool through tasks whose work is a lambda and whose deletions can be counted. A
 * typical test adds tasks, each of which gets its thread at once, then calls startAll and waitAll
 * and lets the pool go out of scope, which deletes the tasks and puts the threads on an idle list
 * shared between pools. Errors travel from a task's body through the pool either to the caller or
 * to the log. Thread endings are counted in endedThreads by a thread-local marker, so a test can
 * tell an idle thread from one that has ended.
 */
#include "Core/CWorkerThreadPool.h"

#include "Core/LogCapture.h"
#include "Core/ThreadTestSupport.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <functional>
#include <future>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace kep;
using glent::test::errorLines;
using glent::test::threadName;

// A task whose work is a test function; counts its deletions.
class FnTask : public CWorkerThread {
public:
    // Leaving deletions null turns the counting off. A counter that is given must outlive the
    // task, which lives until its pool gives up its threads.
    explicit FnTask(std::function<CError*()> body, std::atomic<int>* deletions = nullptr)
        : body_(std::move(body)), deletions_(deletions)
    {
    }
    ~FnTask() override
    {
        if (deletions_ != nullptr) {
            deletions_->fetch_add(1);
        }
    }
    CError* run() override { return body_(); }

private:
    std::function<CError*()> body_;
    std::atomic<int>* deletions_;
};

// The error reads as two lines, the message and then "Test/Task( 1 )", and the tests below compare
// against exactly that text.
CError* failWith(const char* message)
{
    return makeError(nullptr, "Test/Task", 1, emptyString, message);
}

// Counts threads that have passed their thread-local destructors, the last thing a thread does
// before it ends.
std::atomic<int> endedThreads{0};
struct EndOfThread {
    ~EndOfThread() { endedThreads.fetch_add(1); }
};

// Marks the calling worker so that its end is counted.
void countEndOfThisThread()
{
    // Each thread builds its own marker the first time it passes this line, and its destructor
    // runs as that thread ends. Further calls on the same thread add nothing, so a worker that
    // runs several tasks still counts once.
    thread_local EndOfThread marker;
    (void)marker;
}

class CWorkerThreadPoolConcurrency : public testing::Test {
protected:
    // The counter is shared by the whole program, so endings left over from an earlier test would
    // otherwise spoil the exact counts below.
    void SetUp() override { endedThreads.store(0); }

    glent::test::ThreadLayerScope layer_;
};

TEST_F(CWorkerThreadPoolConcurrency, BatchRunsEveryTaskOnANamedWorkerWhileTheCallerWorks)
{
    constexpr int kTasks = 4;
    std::atomic<int> work{0};
    std::atomic<int> deletions{0};
    std::vector<std::promise<std::pair<pthread_t, std::string>>> seen(kTasks);
    {
        CWorkerThreadPool pool;
        for (int i = 0; i < kTasks; ++i) {
            std::promise<std::pair<pthread_t, std::string>>* report = &seen[i];
            ASSERT_EQ(pool.addTask(new FnTask(
                          [report, &work]() -> CError* {
                              work.fetch_add(1);
                              report->set_value({pthread_self(), threadName(pthread_self())});
                              return nullptr;
                          },
                          &deletions)),
                      nullptr);
        }
        ASSERT_EQ(pool.getThreadCount(), kTasks);
        pool.startAll();
        work.fetch_add(100); // the caller's own share
        EXPECT_EQ(pool.waitAll(true), nullptr);
        // The four tasks add 1 each and the caller 100, so 104 shows that waitAll returned only
        // after each task had run.
        EXPECT_EQ(work.load(), 100 + kTasks);
        EXPECT_EQ(deletions.load(), 0) << "tasks live until the threads are released";
    }
    EXPECT_EQ(deletions.load(), kTasks);

    std::set<pthread_t> threads;
    for (auto& report : seen) {
        const auto [thread, name] = report.get_future().get();
        EXPECT_EQ(name, "worker-thread");
        EXPECT_FALSE(pthread_equal(thread, pthread_self()));
        threads.insert(thread);
    }
    EXPECT_EQ(threads.size(), static_cast<std::size_t>(kTasks)) << "one thread per task";
}

// With no task to signal completion, a wait that needed at least one signal would hang here.
TEST_F(CWorkerThreadPoolConcurrency, EmptyBatchReturnsAtOnce)
{
    CWorkerThreadPool pool;
    pool.startAll();
    EXPECT_EQ(pool.waitAll(true), nullptr);
    EXPECT_EQ(pool.waitAll(false), nullptr);
    pool.releaseThreads();
    EXPECT_EQ(pool.getThreadCount(), 0);
}

// waitAll(true) hands on the first failed task in list order among those finished when it looks,
// with a trace line, even while another task still runs; the pool's destruction waits for that
// task and logs its error exactly once.
TEST_F(CWorkerThreadPoolConcurrency, FirstFinishedErrorIsReturnedAndTheOtherLoggedOnce)
{
    struct Case {
        int gated;             // index of the task that runs until the test releases it
        const char* returned;  // the error waitAll(true) hands on
        const char* logged;    // the error the pool's destruction writes to the log
    };
    const Case cases[] = {
        {1, "first failure", "second failure"},
        {0, "second failure", "first failure"},
    };
    for (const Case& c : cases) {
        glent::test::LogCapture log;
        std::promise<void> gate;
        // A shared_future can be copied, which std::function demands of the lambda that captures
        // it; a plain future is move-only.
        std::shared_future<void> opened = gate.get_future().share();
        const char* messages[] = {"first failure", "second failure"};
        {
            CWorkerThreadPool pool;
            for (int i = 0; i < 2; ++i) {
                const bool gated = i == c.gated;
                const char* message = messages[i];
                ASSERT_EQ(pool.addTask(new FnTask([gated, opened, message]() -> CError* {
                              if (gated) {
                                  opened.wait();
                              }
                              return failWith(message);
                          })),
                          nullptr);
            }
            pool.startAll();
            // Only the ungated task can have finished here. With gated 1 that is task 0, so "first
            // failure" comes back; with gated 0 it is task 1, although task 0 stands earlier in
            // the list.
            CErrorPtr err(pool.waitAll(true));
            const std::vector<std::string> lines = errorLines(err.get());
            ASSERT_EQ(lines.size(), 3u) << "gated task " << c.gated;
            EXPECT_EQ(lines[0], c.returned);
            EXPECT_EQ(lines[1], "Test/Task( 1 )");
            EXPECT_EQ(lines[2].rfind("Core/CWorkerThreadPool( ", 0), 0u) << lines[2];
            // Must come before the closing brace: the pool's destruction waits for the gated task,
            // which waits for this gate.
            gate.set_value();
        }
        // Read after the pool is gone, because the second error reaches the log during its
        // destruction. The exact comparison also shows that the returned error was not logged and
        // that the logged one carries no trace line from the pool.
        const std::string text = log.text();
        EXPECT_EQ(text, std::string(c.logged) + "\nTest/Task( 1 )\n") << "gated task " << c.gated;
    }
}

TEST_F(CWorkerThreadPoolConcurrency, WaitingWithoutReturningLogsEveryErrorOnce)
{
    glent::test::LogCapture log;
    CWorkerThreadPool pool;
    ASSERT_EQ(pool.addTask(new FnTask([] { return failWith("one"); })), nullptr);
    ASSERT_EQ(pool.addTask(new FnTask([]() -> CError* { return nullptr; })), nullptr);
    ASSERT_EQ(pool.addTask(new FnTask([] { return failWith("two"); })), nullptr);
    pool.startAll();
    // With false, errors go to the log instead of to the caller, so the result is null although
    // two tasks failed.
    EXPECT_EQ(pool.waitAll(false), nullptr);
    EXPECT_EQ(pool.waitAll(true), nullptr) << "the errors were handed on already";
    pool.releaseThreads();
    // In the order the tasks happened to finish.
    const std::string text = log.text();
    EXPECT_TRUE(text == "one\nTest/Task( 1 )\ntwo\nTest/Task( 1 )\n" ||
                text == "two\nTest/Task( 1 )\none\nTest/Task( 1 )\n")
        << text;
}

// The idle list works as a stack. The first pool gives back threads 0, 1, 2 in that order, so the
// next pool receives 2, 1, 0.
TEST_F(CWorkerThreadPoolConcurrency, ReleasedThreadsAreReusedMostRecentFirst)
{
    auto nothing = []() -> CError* { return nullptr; };
    std::vector<CPersistentThread*> first;
    {
        CWorkerThreadPool pool;
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(pool.addTask(new FnTask(nothing)), nullptr);
            first.push_back(pool.getThread(i));
        }
        pool.startAll();
        ASSERT_EQ(pool.waitAll(true), nullptr);
    }

    CWorkerThreadPool pool;
    FnTask* task = new FnTask(nothing);
    ASSERT_EQ(pool.addTask(task), nullptr);
    EXPECT_EQ(task->getThread(), first[2]) << "the last released thread is taken first";
    ASSERT_EQ(pool.addTask(new FnTask(nothing)), nullptr);
    ASSERT_EQ(pool.addTask(new FnTask(nothing)), nullptr);
    EXPECT_EQ(pool.getThread(1), first[1]);
    EXPECT_EQ(pool.getThread(2), first[0]);
    pool.startAll();
    EXPECT_EQ(pool.waitAll(true), nullptr);
}

TEST_F(CWorkerThreadPoolConcurrency, FreeingIdleThreadsJoinsThem)
{
    constexpr int kTasks = 3;
    std::vector<std::promise<pthread_t>> seen(kTasks);
    {
        CWorkerThreadPool pool;
        for (std::promise<pthread_t>& report : seen) {
            ASSERT_EQ(pool.addTask(new FnTask([&report]() -> CError* {
                          // Set up the marker before reporting, so a thread whose handle is known
                          // is sure to be counted at its end.
                          countEndOfThisThread();
                          report.set_value(pthread_self());
                          return nullptr;
                      })),
                      nullptr);
        }
        pool.startAll();
        ASSERT_EQ(pool.waitAll(true), nullptr);
    }
    std::vector<pthread_t> handles;
    for (std::promise<pthread_t>& report : seen) {
        handles.push_back(report.get_future().get());
        EXPECT_EQ(threadName(handles.back()), "worker-thread") << "idle threads stay alive";
    }
    EXPECT_EQ(endedThreads.load(), 0);

    CWorkerThreadPool::freeIdleThreads();
    EXPECT_EQ(endedThreads.load(), kTasks) << "every idle thread has ended when the call returns";
    for (pthread_t handle : handles) {
        EXPECT_EQ(threadName(handle), "");
    }
}

TEST_F(CWorkerThreadPoolConcurrency, TearDownJoinsIdleThreadsAndKeepsNoneAfterwards)
{
    auto counted = []() -> CError* {
        countEndOfThisThread();
        return nullptr;
    };
    {
        CWorkerThreadPool pool;
        ASSERT_EQ(pool.addTask(new FnTask(counted)), nullptr);
        ASSERT_EQ(pool.addTask(new FnTask(counted)), nullptr);
        pool.startAll();
        ASSERT_EQ(pool.waitAll(true), nullptr);
    }
    CWorkerThreadPool::finalizeIdleList();
    EXPECT_EQ(endedThreads.load(), 2);

    // Without the list, a pool's threads end with the pool.
    {
        CWorkerThreadPool pool;
        ASSERT_EQ(pool.addTask(new FnTask(counted)), nullptr);
        pool.startAll();
        ASSERT_EQ(pool.waitAll(true), nullptr);
    }
    // Two from the idle list plus the one whose pool has just been destroyed, with no further call
    // needed to end it.
    EXPECT_EQ(endedThreads.load(), 3);
}

// Many short batches on warm threads: a lost wake-up would hang here, a lost task would miss its
// count.
TEST_F(CWorkerThreadPoolConcurrency, ManyBatchesCompleteEveryTask)
{
    constexpr int kBatches = 300;
    constexpr int kTasks = 4;
    std::atomic<int> done{0};
    for (int batch = 0; batch < kBatches; ++batch) {
        CWorkerThreadPool pool;
        for (int i = 0; i < kTasks; ++i) {
            ASSERT_EQ(pool.addTask(new FnTask([&done]() -> CError* {
                          done.fetch_add(1);
                          return nullptr;
                      })),
                      nullptr);
        }
        pool.startAll();
        done.fetch_add(1);
        ASSERT_EQ(pool.waitAll(true), nullptr);
        // Each batch adds four from its tasks and one from the caller: 5 after batch 0, 1500 after
        // batch 299. Checking in each turn names the batch that fell short.
        ASSERT_EQ(done.load(), (batch + 1) * (kTasks + 1)) << "batch " << batch;
    }
}

} // namespace
