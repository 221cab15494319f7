// The visualisation collector between an audio thread (first sub-block hand-over, posting) and an
// editor thread (listen changes, own and through an export slot, and requests): no record is lost
// twice or out of order (a full queue drops its oldest), and the enable parameter ends where the last
// listen change leaves it. Records written out come back to the audio thread for reuse.

#include "Audio/VizCollectorTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace kep;
using glent::test::kMeterName;

using CAudioVizCollectorConcurrencyTest = glent::test::VizCollectorFixture;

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

} // namespace
