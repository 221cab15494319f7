// The visualisation collector between an audio thread (first sub-block hand-over, posting) and an
// editor thread (listen changes, own and through an export slot, and requests): no record is lost
// twice or out of order (a full queue drops its oldest), and the enable parameter ends where the last
// listen change leaves it. Records written out come back to the audio thread for reuse. Slot
// listens that an editor adding entries holds up arrive at a later call.

#include "Audio/VizCollectorTestSupport.h"
#include "support/AudioThreadWatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>

namespace {

using namespace kep;
using glent::test::kMeterName;

using CAudioVizCollectorConcurrencyTest = glent::test::VizCollectorFixture;

constexpr const char* kVizConcurrencyOtherName = "plugin.modMain.modMeterIODiff";

TEST_F(CAudioVizCollectorConcurrencyTest, AudioAndEditorThreadsShareTheCollector)
{
    setSlotParam("plugin.modMain.export-slot", 0, 1.0);
    CAudioVizCollector* viz = makeExportViz(plugin);
    CAudioVizCollector::CVizEntry& entry = viz->findOrAddViz(kMeterName);
    viz->addListen(entry); // one own listener for the whole run
    processingCall(viz, env);

    constexpr int kCalls = 3000;
    std::atomic<bool> audioDone{false};
    std::atomic<int> posted{0};
    std::atomic<int> reused{0};
    std::thread audio([&] {
        for (int call = 0; call < kCalls; ++call) {
            processingCall(viz, env);
            for (int i = 0; i < 4; ++i) {
                // Like a meter: a record given back by the editor is filled again.
                const double level = static_cast<double>(posted.fetch_add(1));
                auto* record = static_cast<CAudioVizDataMeter*>(viz->takeSpareRecord(entry, CAudioVizData::kKindMeter));
                if (record != nullptr) {
                    record->level = level;
                    reused.fetch_add(1, std::memory_order_relaxed);
                }
                viz->postVizData(entry, record != nullptr ? record : meter(level));
            }
            env->subBlockTime += 0.01;
            std::this_thread::yield();
        }
        audioDone = true;
    });

    std::vector<double> ownLevels;
    std::size_t slotRecords = 0;
    auto request = [&] {
        const glent::test::VizBody body = parse(writeBody(viz));
        for (const auto& record : body.records) {
            if (record.slot == -1) {
                ownLevels.push_back(record.level);
            } else {
                ++slotRecords;
            }
        }
    };
    for (int round = 0; !audioDone; ++round) {
        if (round % 2 == 0) {
            viz->addSlotListen(0, kMeterName);
            viz->addListen(entry);
        } else {
            viz->removeSlotListen(0, kMeterName);
            viz->removeListen(entry);
        }
        request();
    }
    audio.join();
    processingCall(viz, env);
    request();

    // The own listener never left: records reached it once each, in order, the newest last; only a
    // queue that filled up between two requests lost its oldest ones.
    ASSERT_GE(ownLevels.size(), 1024u);
    for (std::size_t i = 1; i < ownLevels.size(); ++i) {
        ASSERT_LT(ownLevels[i - 1], ownLevels[i]);
    }
    EXPECT_EQ(ownLevels.back(), static_cast<double>(posted.load() - 1));
    EXPECT_LE(slotRecords, static_cast<std::size_t>(posted.load()));
    EXPECT_EQ(enableValue(kMeterName), 1.0);
    EXPECT_GT(reused.load(), 0) << "records written out came back for reuse";
    viz->removeListen(entry);
    if (entry.listenCount > 1) {
        viz->removeSlotListen(0, kMeterName); // an odd number of rounds left one slot listen
        viz->removeListen(entry);
    }
    processingCall(viz, env);
    EXPECT_EQ(entry.listenCount, 0);
    EXPECT_EQ(enableValue(kMeterName), 0.0);
    ASSERT_EQ(viz->deinit(), nullptr);
}

TEST_F(CAudioVizCollectorConcurrencyTest, TheAudioThreadNeitherWaitsNorAllocatesWhileAnEditorTakesAndListens)
{
    // Two meters post as the product's do: each record filled from its entry's records, never made
    // on the audio thread. One editor keeps the first open throughout and takes data; it opens
    // and closes the first a second time and the other one (first listen, last unlisten) between
    // requests, and now and then pauses long enough for the first's queue to fill and drop.
    // Every processing call is watched: no lock that can wait, no memory taken or freed.
    CAudioVizCollector* viz = makeViz(plugin);
    CAudioVizCollector::CVizEntry& first = viz->findOrAddViz(kMeterName);
    CAudioVizCollector::CVizEntry& other = viz->findOrAddViz(kVizConcurrencyOtherName);
    viz->addListen(first);
    processingCall(viz, env);

    constexpr int kCalls = 6000;
    std::atomic<bool> audioDone{false};
    std::int32_t posted = 0;     // audio thread, read after join
    std::int32_t missed = 0;     // posts of the first that found no record to fill
    std::string unclean;         // the first watched call that was not clean
    std::thread audio([&] {
        glent::test::AudioThreadWatch watch;
        std::int32_t otherPosted = 0;
        const auto post = [&](CAudioVizCollector::CVizEntry& entry, std::int32_t n) {
            auto* record = static_cast<CAudioVizDataMeter*>(viz->takeSpareRecord(entry, CAudioVizData::kKindMeter));
            if (record == nullptr) {
                return false;
            }
            record->level = n;
            record->time = n * 0.001;
            viz->postVizData(entry, record);
            return true;
        };
        for (int call = 0; call < kCalls; ++call) {
            watch.restart();
            glent::test::frameProcessingCall(viz, env);
            for (int i = 0; i < 4; ++i) {
                missed += post(first, posted) ? 0 : 1;
                ++posted;
            }
            post(other, otherPosted++);
            if (!watch.clean() && unclean.empty()) {
                unclean = "call " + std::to_string(call) + ": " + watch.describe();
            }
            std::this_thread::sleep_for(std::chrono::microseconds(50)); // the next block's time
        }
        audioDone = true;
    });

    // Per request, the levels of each name in the order written.
    std::vector<std::map<std::string, std::vector<double>>> bodies;
    std::size_t times = 0;
    std::size_t timesRight = 0;
    const auto request = [&] {
        auto& seen = bodies.emplace_back();
        for (const auto& record : parse(writeBody(viz)).records) {
            seen[record.name].push_back(record.level);
            ++times;
            timesRight += record.time == record.level * 0.001 ? 1 : 0;
        }
        collector->audioWrites().complete(); // the main thread's part of the enable writes
    };
    int round = 0;
    for (; !audioDone; ++round) {
        if (round % 2 == 0) {
            viz->addListen(first);
            viz->addListen(other);
        } else {
            viz->removeListen(first);
            viz->removeListen(other);
        }
        request();
        if (round % 64 == 63) {
            std::this_thread::sleep_for(std::chrono::milliseconds(80));
        }
    }
    audio.join();
    if (round % 2 == 1) { // the last round added
        viz->removeListen(first);
        viz->removeListen(other);
    }
    processingCall(viz, env);
    request();

    EXPECT_EQ(unclean, "");
    EXPECT_EQ(missed, 0) << "the first meter always had a record to fill";
    EXPECT_EQ(timesRight, times) << "every record arrived as it was filled";
    // The first's records arrive once each, in order, the newest last; records go missing only
    // before a body that holds a full queue (which dropped its oldest), never inside one.
    double previous = -1.0;
    std::size_t fullQueues = 0;
    std::size_t count = 0;
    for (const auto& seen : bodies) {
        const auto at = seen.find(kMeterName);
        if (at == seen.end()) {
            continue;
        }
        const std::vector<double>& levels = at->second;
        const bool full = levels.size() == static_cast<std::size_t>(CAudioVizCollector::kMaxQueuedRecords);
        fullQueues += full ? 1 : 0;
        ASSERT_TRUE(levels.front() == previous + 1.0 || (full && levels.front() > previous + 1.0))
            << "after " << previous << " came " << levels.front() << " in a body of " << levels.size();
        for (std::size_t i = 1; i < levels.size(); ++i) {
            ASSERT_EQ(levels[i], levels[i - 1] + 1.0);
        }
        previous = levels.back();
        count += levels.size();
    }
    EXPECT_EQ(previous, static_cast<double>(posted - 1));
    EXPECT_GT(fullQueues, 0u) << "the pauses let the queue fill";
    EXPECT_GT(count, static_cast<std::size_t>(CAudioVizCollector::kMaxQueuedRecords));
    // The other meter's records, between its listens, also arrive in order.
    previous = -1.0;
    for (const auto& seen : bodies) {
        if (const auto at = seen.find(kVizConcurrencyOtherName); at != seen.end()) {
            for (const double level : at->second) {
                ASSERT_GT(level, previous);
                previous = level;
            }
        }
    }
    EXPECT_GE(previous, 0.0) << "the other meter's records reached the editor";
    EXPECT_EQ(first.listenCount, 1);
    EXPECT_EQ(other.listenCount, 0);
    EXPECT_EQ(enableValue(kMeterName), 1.0);
    EXPECT_EQ(enableValue(kVizConcurrencyOtherName), 0.0);
}

TEST_F(CAudioVizCollectorConcurrencyTest, SlotListensWaitWhileAnEditorAddsEntriesAndAllArriveLater)
{
    // A reader's editor adds and removes a second listen to the slot's meter while another editor
    // adds entries (each insert holds the entry lock while it takes memory). The audio thread never
    // waits for that lock: deltas it cannot look up wait for a later call, and in the end the
    // counts are those of the listens left.
    setSlotParam("plugin.modMain.export-slot", 0, 3.0);
    CAudioVizCollector* viz = makeExportViz(plugin);
    CAudioVizCollector::CVizEntry& entry = viz->findOrAddViz(kMeterName);
    viz->addListen(entry);
    viz->addSlotListen(2, kMeterName);
    processingCall(viz, env);
    ASSERT_TRUE(viz->isBound(0));

    std::atomic<bool> listensDone{false};
    std::atomic<bool> audioDone{false};
    std::string unclean;
    int calls = 0;
    std::thread audio([&] {
        while (!listensDone) {
            glent::test::AudioThreadWatch watch;
            glent::test::frameProcessingCall(viz, env);
            if (!watch.clean() && unclean.empty()) {
                unclean = "call " + std::to_string(calls) + ": " + watch.describe();
            }
            ++calls;
            std::this_thread::yield();
        }
        audioDone = true;
    });
    std::thread adder([&] {
        for (int i = 0; !audioDone; ++i) {
            viz->findOrAddViz(CString(("plugin.vizConcurrencyName" + std::to_string(i)).c_str()));
        }
    });
    constexpr int kVizConcurrencyRounds = 20000;
    for (int round = 0; round < kVizConcurrencyRounds; ++round) {
        if (round % 2 == 0) {
            viz->addSlotListen(2, kMeterName);
        } else {
            viz->removeSlotListen(2, kMeterName);
        }
        if (round % 64 == 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    listensDone = true;
    audio.join();
    adder.join();
    processingCall(viz, env);
    processingCall(viz, env);
    EXPECT_EQ(unclean, "");
    EXPECT_GT(calls, 0);
    EXPECT_EQ(entry.slotListens[0], 1);
    EXPECT_EQ(entry.slotListenTotal, 1);
    EXPECT_EQ(entry.listenCount, 2);
    viz->releaseRetiredListens();
}

} // namespace
