// The write lock and the deferred host notifications: nesting, counts, holds, calls queued by
// calls, and a collector that goes with calls still queued.

#include "Audio/CAudioParamLock.h"

#include "Audio/CAudioExtParamHostBridge.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/ParamCollectorTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace kep;
using namespace glent::test;

// Records the host calls; onCall may write parameters from inside a call.
class LockRecordingBridge : public CAudioExtParamHostBridge {
public:
    // The call is recorded before onCall runs, so the list keeps the order in which the calls
    // began even when onCall leads to more of them.
    void onParamChanged(std::int32_t index, double value) override
    {
        calls.emplace_back(index, value);
        if (onCall) {
            onCall(index, value);
        }
    }
    std::vector<std::pair<std::int32_t, double>> calls;
    std::function<void(std::int32_t, double)> onCall;
};

// Turns writes of entries into queued calls on a recording bridge, so that the tests can see at
// which step the calls run.
class ParamLock : public ParamCollectorFixture {
protected:
    // Every write of entry queues a host call with index and the written value, as a host-visible
    // parameter does.
    std::unique_ptr<RecordingListener> reportTo(CAudioParamEntry* entry, std::int32_t index)
    {
        auto listener = std::make_unique<RecordingListener>(collector, entry);
        listener->onChange = [this, index](const CAudioParamUpdate& update) {
            // A change may come without values, and then 0.0 is reported.
            const double v = update.change->values != nullptr ? update.change->values[0] : 0.0;
            collector->queueNotification(&bridge, index, v);
        };
        return listener;
    }

    LockRecordingBridge bridge;
};

TEST_F(ParamLock, NestedLocksCountNothingAndTheOuterEndRunsTheCalls)
{
    CAudioParamEntry* gain = entryWith("p.gain", "gain");
    auto listener = reportTo(gain, 4);
    {
        CAudioParamLock outer(gain, nullptr);
        EXPECT_EQ(collector->getWriteCount(), 1);
        {
            CAudioParamLock inner(gain, &outer);
            // It is handed the inner lock but refers to the outermost one, so the chain does not
            // grow with depth.
            CAudioParamLock innermost(gain, &inner);
            EXPECT_EQ(innermost.getOuter(), &outer) << "nested locks point at the outermost";
            EXPECT_EQ(collector->getWriteCount(), 1);
            // A write given a nested lock joins the open write, so the count stays at 1 and the
            // call waits.
            gain->setValue(0, nullptr, &innermost, 2.0);
            EXPECT_EQ(collector->getWriteCount(), 1);
        }
        EXPECT_TRUE(bridge.calls.empty()) << "the outer write is still open";
        // Locking again without the outer lock works (recursive) but counts a second write.
        CAudioParamLock again(gain, nullptr);
        EXPECT_EQ(collector->getWriteCount(), 2);
    }
    // The locks end in reverse order of creation, so the count goes from 2 to 1 to 0, and the call
    // runs as the outer lock ends.
    EXPECT_EQ(collector->getWriteCount(), 0);
    EXPECT_EQ(bridge.calls, (std::vector<std::pair<std::int32_t, double>>{{4, 2.0}}));
}

TEST_F(ParamLock, AHoldCollectsTheCallsOfManyWrites)
{
    std::vector<CAudioParamEntry*> entries;
    std::vector<std::unique_ptr<RecordingListener>> listeners;
    for (int i = 0; i < 16; ++i) {
        entries.push_back(entryWith(("p.host" + std::to_string(i)).c_str(), "gain"));
        listeners.push_back(reportTo(entries.back(), i));
    }
    // Each setValue below opens and ends its own write. The hold keeps those ends from running the
    // queue, so the calls wait for endWrite.
    collector->beginHold();
    EXPECT_EQ(collector->getHoldCount(), 1);
    for (int i = 0; i < 16; ++i) {
        entries[static_cast<std::size_t>(i)]->setValue(0, nullptr, nullptr, i * 0.5);
    }
    EXPECT_TRUE(bridge.calls.empty());
    collector->endWrite(CAudioParamCollector::kEndHold);
    ASSERT_EQ(bridge.calls.size(), 16u);
    for (int i = 0; i < 16; ++i) {
        // Multiples of 0.5 are exact in binary, so the values can be compared for equality.
        EXPECT_EQ(bridge.calls[static_cast<std::size_t>(i)], (std::pair<std::int32_t, double>{i, i * 0.5}));
    }
    EXPECT_EQ(collector->getHoldCount(), 0);
    EXPECT_EQ(collector->getWriteCount(), 0);
}

TEST_F(ParamLock, ACallThatWritesQueuesAnotherRunBySameEnd)
{
    CAudioParamEntry* a = entryWith("p.a", "gain");
    CAudioParamEntry* b = entryWith("p.b", "gain");
    auto la = reportTo(a, 1);
    auto lb = reportTo(b, 2);
    // The first call writes b while a's write is ending. That raises the count from 1 to 2 and
    // back to 1, so b's end starts no run, and the end already in progress picks up the new call.
    // The test for index 1 keeps b's call from writing again.
    bridge.onCall = [&](std::int32_t index, double value) {
        EXPECT_EQ(collector->getWriteCount(), 1) << "the ending write still counts while calls run";
        if (index == 1) {
            b->setValue(0, nullptr, nullptr, value + 1.0);
        }
    };
    a->setValue(0, nullptr, nullptr, 5.0);
    // Writing 5.0 to a gives the call (1, 5.0), and the write of 5.0 + 1.0 to b made from inside
    // it gives (2, 6.0).
    EXPECT_EQ(bridge.calls, (std::vector<std::pair<std::int32_t, double>>{{1, 5.0}, {2, 6.0}}));
    EXPECT_EQ(collector->getWriteCount(), 0);
}

TEST_F(ParamLock, QueuedCallsDieWithTheCollector)
{
    CAudioParamEntry* gain = entryWith("p.gain", "gain");
    auto listener = reportTo(gain, 3);
    // The hold is left open on purpose, so the call is still queued when the collector goes.
    collector->beginHold();
    gain->setValue(0, nullptr, nullptr, 1.0);
    // The listener was created on the collector, so it goes first.
    listener.reset();
    collector->destroy();
    // Cleared so that the fixture keeps no pointer to the destroyed collector.
    collector = nullptr;
    // Calls still queued are dropped, not run, when the collector is destroyed.
    EXPECT_TRUE(bridge.calls.empty());
}

} // namespace
