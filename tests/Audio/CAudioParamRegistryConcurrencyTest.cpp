// Program changes, preset activations and state saves of the master registry while other threads
// edit parameters (with undo steps), rename the preset through its parameter, undo and redo, and
// apply the audio side's changes. Run under ThreadSanitizer, this checks the registry's lock order
// against the entry locks, the undo history and the collector.

#include "Audio/ParamRegistryTestSupport.h"

#include "Audio/CAudioParamUndoData.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace glent::test {
namespace {

class ParamRegistryConcurrencyTest : public ParamRegistryFixture {};

TEST_F(ParamRegistryConcurrencyTest, ProgramChangesRaceEditsRenamesAndUndo)
{
    makeInstance();
    ASSERT_NE(master, nullptr);
    ASSERT_NE(undo, nullptr);
    ASSERT_EQ(master->getProgramCount(), 20);
    kep::CAudioParamEntry* roomSize = param("modReverb.room-size");
    kep::CAudioParamEntry* higain = param("modReverb.higain");
    kep::CAudioParamEntry* presetName = param("preset-name");
    constexpr int kRounds = 300;
    std::atomic<bool> stop{false};

    std::thread programs([&] {
        for (int i = 0; i < kRounds; ++i) {
            master->setCurrentProgram((i * 7) % 20, nullptr);
            if (i % 5 == 0) {
                const std::string state = acquire(master);
                EXPECT_EQ(activate(master, state, true), std::vector<std::string>{});
            }
            if (i % 11 == 0) {
                master->exchangeShadowPreset();
            }
        }
    });
    std::thread edits([&] {
        for (int i = 0; !stop.load(); ++i) {
            auto* step = new kep::CAudioParamUndoData("Edit", false, -1);
            const std::vector<double> values{0.01 * (i % 100)};
            kep::CAudioParamChangeContext context;
            context.undo = step;
            kep::CAudioParamEntry* target = i % 2 == 0 ? roomSize : higain;
            const std::vector<double> clamped{i % 2 == 0 ? values[0] : 1.0 + values[0]};
            target->applyChange(floatChange(target->getInfo(), 0, 0, clamped), nullptr, context);
            undo->submitUndoData(step);
            if (i % 3 == 0) {
                kep::CAudioParamChangeContext nameContext;
                presetName->setString(0, 0, ("Name " + std::to_string(i)).c_str(), nullptr, nullptr, nameContext);
            }
        }
    });
    std::thread history([&] {
        for (int i = 0; !stop.load(); ++i) {
            kep::CStringList names;
            std::int32_t position = 0;
            undo->getHistory(names, position);
            undo->setHistoryPos(i % 2 == 0 ? position - 1 : position + 1, true);
        }
    });
    std::thread audio([&] {
        while (!stop.load()) {
            kep::CAudioParamChangeList* list = collector->detachPendingChanges();
            collector->applyPendingChanges(list);
            delete list;
        }
    });

    programs.join();
    stop.store(true);
    edits.join();
    history.join();
    audio.join();

    // Every outside write of the name reached the current program; nothing is left open.
    EXPECT_EQ(lowBytes(master->getProgramName(master->getCurrentProgram())), kMasterId + ":" + text("preset-name"));
    EXPECT_EQ(collector->getHoldCount(), 0);
    EXPECT_EQ(collector->getWriteCount(), 0);
    EXPECT_EQ(master->getProgramHistorySlots(), 20);
}

} // namespace
} // namespace glent::test
