// The master registry's programs and preset commands: program changes with per-program undo
// histories, renames, factory and default presets, the master reset and the A/B shadow preset.

#include "Audio/ParamRegistryTestSupport.h"

#include "Audio/CAudioParamUndoData.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace glent::test {
namespace {

// Takes a live instance through program changes, renames, preset activations and shadow exchanges,
// and compares live values, program names and undo step names along the way. The instance is built
// anew for each test, which then starts in program 0 with an empty history. edit() puts a value
// change into the history as a named step, and steps() reads the names back. Several checks depend
// on order: they go back to history position 0 first and then expect the values from before the
// step.
class ParamRegistryProgramTest : public ParamRegistryFixture {
protected:
    void SetUp() override
    {
        ParamRegistryFixture::SetUp();
        makeInstance();
    }

    // The undo history's step names after "Undo history start", and the position.
    std::vector<std::string> steps(std::int32_t* position = nullptr)
    {
        kep::CStringList names;
        std::int32_t pos = 0;
        undo->getHistory(names, pos);
        if (position != nullptr) {
            *position = pos;
        }
        std::vector<std::string> out;
        // Starting at 1 leaves out the start entry, so a history without steps comes back as an
        // empty vector.
        for (std::int32_t i = 1; i < names.count(); ++i) {
            out.push_back(lowBytes(*names[i]));
        }
        return out;
    }

    // A user edit as its own undo step.
    void edit(const std::string& shortName, double v, const char* stepName = "Edit")
    {
        // set() gets the step along with the value, so the step has to exist before the write and
        // is submitted after it. The raw pointer is handed over and not deleted here.
        auto* step = new kep::CAudioParamUndoData(stepName, false, -1);
        set(shortName, v, step);
        undo->submitUndoData(step);
    }

    std::string programName(std::int32_t i) { return lowBytes(master->getProgramName(i)); }
};

TEST_F(ParamRegistryProgramTest, AProgramKeepsItsEditsAndItsUndoHistory)
{
    RegistryNoticeListener notices(master);
    edit("modReverb.room-size", 0.11, "Edit A");
    // Just the address matters: it identifies who asked for the change, and the test looks for it
    // in the last notice.
    const int source = 0;

    master->setCurrentProgram(3, &source);
    EXPECT_EQ(master->getCurrentProgram(), 3);
    EXPECT_DOUBLE_EQ(value("modReverb.room-size"), 0.681498); // "Muffled Space"
    EXPECT_EQ(text("preset-name"), "Muffled Space");
    // Program 3 opens without steps although program 0 already has "Edit A".
    EXPECT_EQ(steps(), std::vector<std::string>{});
    ASSERT_FALSE(notices.sources.empty());
    EXPECT_EQ(notices.sources.back(), &source);
    edit("modReverb.room-size", 0.22, "Edit B");

    master->setCurrentProgram(0, nullptr);
    EXPECT_DOUBLE_EQ(value("modReverb.room-size"), 0.11);
    EXPECT_EQ(steps(), std::vector<std::string>{"Edit A"});
    master->setCurrentProgram(3, nullptr);
    EXPECT_DOUBLE_EQ(value("modReverb.room-size"), 0.22);
    EXPECT_EQ(steps(), std::vector<std::string>{"Edit B"});
    // Position 0 of program 3's own history leads to its factory value 0.681498, not to program
    // 0's 0.11.
    undo->setHistoryPos(0, true);
    EXPECT_DOUBLE_EQ(value("modReverb.room-size"), 0.681498);

    // The current index, -1 and the count do nothing at all.
    const std::size_t noticesBefore = notices.sources.size();
    const int changesBefore = undo->historyChangedCalls;
    for (std::int32_t index : {3, -1, 20}) {
        master->setCurrentProgram(index, nullptr);
    }
    EXPECT_EQ(master->getCurrentProgram(), 3);
    EXPECT_EQ(notices.sources.size(), noticesBefore);
    EXPECT_EQ(undo->historyChangedCalls, changesBefore);
    // Persistent parameters stay across program changes.
    set("groupsel", 4);
    master->setCurrentProgram(5, nullptr);
    EXPECT_DOUBLE_EQ(value("groupsel"), 4);
}

TEST_F(ParamRegistryProgramTest, RenamingTheCurrentProgramIsAnUndoStepOthersAreNot)
{
    RegistryNoticeListener notices(master);
    // Program 4 is not the current one, so its rename reaches the program name and the listener
    // but neither the preset-name parameter nor the history.
    master->renamePreset(4, "Fourth", nullptr);
    EXPECT_EQ(programName(4), kMasterId + ":Fourth");
    EXPECT_EQ(text("preset-name"), "Default");
    EXPECT_EQ(steps(), std::vector<std::string>{});
    EXPECT_EQ(notices.sources.size(), 1u);

    master->renamePreset(0, "Mine", nullptr);
    EXPECT_EQ(programName(0), kMasterId + ":Mine");
    EXPECT_EQ(text("preset-name"), "Mine");
    EXPECT_EQ(steps(), std::vector<std::string>{"Program name change"});

    master->renamePreset(20, "Nowhere", nullptr);
    master->renamePreset(-1, "Nowhere", nullptr);
    // Index 19 is the last program; its unchanged name shows that 20 was not clamped to it.
    EXPECT_EQ(programName(19), kMasterId + ":Bass Re-Cab");

    // Undoing the rename gives the program its name back through the parameter.
    undo->setHistoryPos(0, true);
    EXPECT_EQ(programName(0), kMasterId + ":Default");
}

TEST_F(ParamRegistryProgramTest, AFactoryPresetReplacesTheLiveValuesAndTheProgramName)
{
    // The index picks the factory preset, while the result lands in program 0, the current one.
    master->activateFactoryPreset(10);
    EXPECT_DOUBLE_EQ(value("modReverb.higain"), 3.40231);
    EXPECT_EQ(programName(0), kMasterId + ":Metallic Silo");
    EXPECT_EQ(text("preset-name"), "Metallic Silo");
    EXPECT_EQ(steps(), std::vector<std::string>{"ROM preset activate"});
    // The program's stored entries follow when it is next requested.
    EXPECT_DOUBLE_EQ(savedValues(presetOf(acquire(master)).params.find("modReverb.higain")->value)[0], 3.40231);

    undo->setHistoryPos(0, true);
    EXPECT_DOUBLE_EQ(value("modReverb.higain"), 1.0);
    EXPECT_EQ(programName(0), kMasterId + ":Default");

    for (std::int32_t index : {-1, 20}) {
        master->activateFactoryPreset(index);
    }
    // The colour registry has no programs, so this call must leave the master's values and history
    // as they are.
    colours->activateFactoryPreset(1);
    EXPECT_DOUBLE_EQ(value("modReverb.higain"), 1.0);
    // The undone step stays in the list, so one step is expected even at position 0.
    EXPECT_EQ(steps().size(), 1u);
}

TEST_F(ParamRegistryProgramTest, TheDefaultPresetChangesWhatAResetRestores)
{
    set("modReverb.room-size", 0.7);
    set("groupsel", 2);
    // Captured while higain still has its default, which is why the reset below gives 1.0 for it
    // and 0.7 for room-size.
    const std::string preset =
        presetBytes(presetOf(acquire(master)));
    set("modReverb.room-size", 0.3);
    set("modReverb.higain", 2.5);

    kep::CMemoryReader in(preset.data(), static_cast<std::int32_t>(preset.size()));
    master->setDefaultPreset(in);
    EXPECT_DOUBLE_EQ(value("modReverb.room-size"), 0.3); // the sound stays

    master->activateDefaultPreset();
    EXPECT_DOUBLE_EQ(value("modReverb.room-size"), 0.7);
    EXPECT_DOUBLE_EQ(value("modReverb.higain"), 1.0);
    EXPECT_DOUBLE_EQ(value("groupsel"), 2); // persistent: not reset
    EXPECT_EQ(text("preset-name"), "Default");
    EXPECT_EQ(programName(0), kMasterId + ":Default");
    EXPECT_EQ(steps(), std::vector<std::string>{"Master reset"});

    undo->setHistoryPos(0, true);
    EXPECT_DOUBLE_EQ(value("modReverb.room-size"), 0.3);
    EXPECT_DOUBLE_EQ(value("modReverb.higain"), 2.5);

    // An unreadable default preset changes nothing.
    kep::CMemoryReader bad("xy", 2);
    master->setDefaultPreset(bad);
    master->activateDefaultPreset();
    // The undo above had put room-size back to 0.3, so 0.7 shows that the reset still uses the
    // earlier default preset.
    EXPECT_DOUBLE_EQ(value("modReverb.room-size"), 0.7);
}

TEST_F(ParamRegistryProgramTest, TwoShadowExchangesRestoreTheStart)
{
    // Without a shadow the first exchange swaps with a copy of the live state.
    edit("modReverb.room-size", 0.4);
    master->exchangeShadowPreset();
    EXPECT_DOUBLE_EQ(value("modReverb.room-size"), 0.4);

    master->updateShadowPreset();
    edit("modReverb.room-size", 0.9, "Edit B");
    master->renamePreset(0, "B side", nullptr);
    // Taken before the exchange, because the history is swapped along with the values.
    const std::vector<std::string> bSteps = steps();

    master->exchangeShadowPreset();
    EXPECT_DOUBLE_EQ(value("modReverb.room-size"), 0.4);
    EXPECT_EQ(text("preset-name"), "Default");
    EXPECT_EQ(programName(0), kMasterId + ":Default");
    // Just the first edit is in this history: the shadow was updated before "Edit B" and the
    // rename, and the exchange adds no step of its own.
    EXPECT_EQ(steps(), std::vector<std::string>{"Edit"});

    master->exchangeShadowPreset();
    EXPECT_DOUBLE_EQ(value("modReverb.room-size"), 0.9);
    EXPECT_EQ(programName(0), kMasterId + ":B side");
    EXPECT_EQ(steps(), bSteps);

    // The colour registry has its own B side.
    set("uicolor-params.hue", 10);
    colours->updateShadowPreset();
    set("uicolor-params.hue", 200);
    // Brings hue 10 back from the colour shadow, while the master's room-size stays at 0.9.
    colours->exchangeShadowPreset();
    EXPECT_DOUBLE_EQ(value("uicolor-params.hue"), 10);
    EXPECT_DOUBLE_EQ(value("modReverb.room-size"), 0.9);
}

} // namespace
} // namespace glent::test
