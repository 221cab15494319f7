// Parameter writes from several threads: deferred host calls run on the thread that ends the last
// open write, in queue order, and exactly once; the audio thread's process side ends equal to the
// current values while writers run.

#include "Audio/CAudioParamLock.h"

#include "Audio/CAudioExtParamHostBridge.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/ParamCollectorTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace kep;
using namespace glent::test;

// Records each host call with the thread it ran on.
class ThreadBridge : public CAudioExtParamHostBridge {
public:
    // Index and value are those given when the call was queued, while the thread is the one that
    // runs the call, which may be another than the writer.
    struct Call {
        std::int32_t index;
        double value;
        std::thread::id thread;
    };
    // Whichever thread ends the last open write arrives here, so the list is guarded by the mutex.
    void onParamChanged(std::int32_t index, double value) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        calls.push_back({index, value, std::this_thread::get_id()});
    }
    // Public because a test also reads the calls while writer threads are still running, and has
    // to take the same mutex for that.
    std::mutex mutex;
    std::vector<Call> calls;
};

// A one-shot signal between two threads.
class Signal {
public:
    // The flag changes under the mutex, so a waiter cannot miss the signal between testing the
    // flag and going to sleep. It is not reset, so a wait that comes later returns at once.
    void raise()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        raised_ = true;
        cv_.notify_all();
    }
    // The condition covers a signal raised earlier as well as wake-ups without a signal.
    void wait()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [this] { return raised_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool raised_ = false;
};

// Lets several threads write entries whose changes all end up as calls on one shared bridge.
class ParamLockConcurrency : public ParamCollectorFixture {
protected:
    // Every write of entry queues a host call (index, written value), as a host-visible parameter.
    std::unique_ptr<RecordingListener> reportTo(CAudioParamEntry* entry, std::int32_t index)
    {
        // The caller owns the listener and keeps it for as long as writes of the entry should be
        // reported.
        auto listener = std::make_unique<RecordingListener>(collector, entry);
        listener->onChange = [this, index](const CAudioParamUpdate& update) {
            collector->queueNotification(&bridge, index, update.change->values[0]);
        };
        return listener;
    }

    ThreadBridge bridge;
};

TEST_F(ParamLockConcurrency, TheLastWriterRunsEveryQueuedCallInOrder)
{
    CAudioParamEntry* x = entryWith("p.x", "gain");
    CAudioParamEntry* y = entryWith("p.y", "gain");
    auto lx = reportTo(x, 1);
    auto ly = reportTo(y, 2);
    Signal yHeld;
    Signal xWritten;
    std::thread::id holder;
    std::thread b([&] {
        holder = std::this_thread::get_id();
        // This write stays open until the other thread has finished its own, which makes this
        // thread the one that ends the last write.
        CAudioParamLock lock(y, nullptr);
        // Passing the lock makes the change part of the open write. Its call with index 2 is
        // queued first.
        y->setValue(0, nullptr, &lock, 20.0);
        yHeld.raise();
        xWritten.wait();
        // The write count falls to zero here, so both queued calls run inside this unlock, on this
        // thread.
        lock.unlock();
    });
    std::thread a([&] {
        yHeld.wait();
        // Without a lock, setValue opens and ends a write of its own. The write on y is still
        // open, so the call with index 1 stays queued.
        x->setValue(0, nullptr, nullptr, 10.0);
        {
            std::lock_guard<std::mutex> guard(bridge.mutex);
            EXPECT_TRUE(bridge.calls.empty()) << "another write is still open";
        }
        xWritten.raise();
    });
    a.join();
    b.join();
    ASSERT_EQ(bridge.calls.size(), 2u);
    // The order is that of queueing, y before x, although x's write ended first.
    EXPECT_EQ(bridge.calls[0].index, 2);
    EXPECT_EQ(bridge.calls[1].index, 1);
    EXPECT_EQ(bridge.calls[0].thread, holder);
    EXPECT_EQ(bridge.calls[1].thread, holder);
    EXPECT_EQ(collector->getWriteCount(), 0);
}

TEST_F(ParamLockConcurrency, ManyWritersLoseNoCallAndTheProcessSideCatchesUp)
{
    constexpr int kThreads = 4;
    constexpr int kWrites = 400;
    std::vector<CAudioParamEntry*> entries;
    std::vector<std::unique_ptr<RecordingListener>> listeners;
    for (int i = 0; i < kThreads; ++i) {
        // Entry i reports with index i and the shared entry with 99, so the calls can be told
        // apart by index later.
        entries.push_back(entryWith(("p.e" + std::to_string(i)).c_str(), "gain"));
        listeners.push_back(reportTo(entries.back(), i));
    }
    CAudioParamEntry* shared = entryWith("p.shared", "gain");
    auto sharedListener = reportTo(shared, 99);
    runSubBlock();
    {
        platform::SpinLockGuard guard(env->lock);
        env->processing = true;
    }

    std::atomic<bool> writing{true};
    std::thread audio([&] {
        // The audio thread: detach and apply at each "sub-block" while the writers run.
        while (writing.load()) {
            runSubBlock();
            std::this_thread::yield();
        }
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 1; i <= kWrites; ++i) {
                entries[static_cast<std::size_t>(t)]->setValue(0, nullptr, nullptr, i);
                if (i % 10 == 0) {
                    shared->setValue(0, nullptr, nullptr, t * 1000 + i);
                }
                // Every 50th value is written once more inside a hold. It is the same value, so
                // the calls of an entry still do not go down.
                if (i % 50 == 0) {
                    collector->beginHold();
                    entries[static_cast<std::size_t>(t)]->setValue(0, nullptr, nullptr, i);
                    collector->endWrite(CAudioParamCollector::kEndHold);
                }
            }
        });
    }
    for (std::thread& w : writers) {
        w.join();
    }
    // The audio thread is stopped only after the writers are joined, so it detaches changes during
    // the whole time they write.
    writing = false;
    audio.join();
    // One more run applies the changes that were queued after the audio thread's last round.
    // Without it the process side could still be behind.
    runSubBlock();

    EXPECT_EQ(collector->getWriteCount(), 0);
    EXPECT_EQ(collector->getHoldCount(), 0);
    // A hundred slots are needed because the shared entry uses index 99.
    std::vector<int> perIndex(100, 0);
    std::vector<double> lastValue(kThreads, 0.0);
    for (const ThreadBridge::Call& call : bridge.calls) {
        ++perIndex[static_cast<std::size_t>(call.index)];
        if (call.index < kThreads) {
            // Each writer's own entry is written by it alone: its calls come in write order.
            EXPECT_GE(call.value, lastValue[static_cast<std::size_t>(call.index)]);
            lastValue[static_cast<std::size_t>(call.index)] = call.value;
        }
    }
    for (int t = 0; t < kThreads; ++t) {
        // Each writer makes 400 plain writes and 400 / 50 = 8 under a hold, so 408 calls must
        // arrive, none lost and none run twice.
        EXPECT_EQ(perIndex[static_cast<std::size_t>(t)], kWrites + kWrites / 50) << t;
        EXPECT_EQ(entries[static_cast<std::size_t>(t)]->getProcessValues().getValues(0)[0], kWrites);
    }
    // Four threads write the shared entry at every tenth step, which makes 4 * 400 / 10 = 160
    // calls.
    EXPECT_EQ(perIndex[99], kThreads * kWrites / 10);
    // Which thread writes the shared entry last is not fixed, so the process value is compared
    // with the current value and not with a number.
    EXPECT_EQ(shared->getProcessValues().getValues(0)[0], shared->getValues().getValues(0)[0]);
}

} // namespace
