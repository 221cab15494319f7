// Preset registries: building from attributes (banks, stored default, preset lists, remaps),
// claiming parameters, and moving values between parameters, presets and banks.

#include "Audio/ParamRegistryTestSupport.h"

#include "Core/CAppDataLocal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <string>
#include <vector>

namespace glent::test {
namespace {

using kep::CAudioParamRegistry;
using kep::CAudioPreset;
using kep::CAudioPresetBank;

// Builds registries from attributes and stored files, then moves presets and banks in and out of
// them and checks what reaches parameters, program names, undo history and listeners. Most tests
// write their input files first, build the instance, and send serialized presets through
// activate() and acquire(), which return error lines or bytes to compare. Failures are told apart
// by the message and by the number in the trace line, so these strings are part of what is tested.
// This helper flattens a registry's preset names for such comparisons and passes on the current
// index.
std::vector<std::string> programNames(CAudioParamRegistry* registry, bool fromRom, std::int32_t* current = nullptr)
{
    kep::CStringList list;
    // Starts at -2 because -1 is a real answer, meaning no current preset; a call that left the
    // index alone would show up.
    std::int32_t index = -2;
    registry->getPresetNames(fromRom, list, index);
    if (current != nullptr) {
        *current = index;
    }
    std::vector<std::string> out;
    for (const kep::CString* name : list) {
        out.push_back(lowBytes(*name));
    }
    return out;
}

// Adds builders for presets and for the stored default. The stored default has to be written
// before makeInstance(), since the master takes it in while it is being built.
class ParamRegistryTest : public ParamRegistryFixture {
protected:
    // A preset named name holding the saved forms of the given float entries.
    static CAudioPreset floatPreset(const std::string& name, const std::vector<std::pair<std::string, double>>& entries)
    {
        CAudioPreset preset;
        preset.name = name.c_str();
        for (const auto& [key, v] : entries) {
            // Entries hold the serialized form of a value, not the number itself, so each double
            // is saved as a one-element float blob.
            preset.params.findOrInsert(key.c_str())->value = savedFloat({v});
        }
        return preset;
    }

    // The item "default-preset" of the local store.
    void storeDefaultPreset(const std::string& payload)
    {
        // The payload is wrapped as a stored item with the preset block id; preset lists use the
        // same wrapping with their own id.
        putFile(appData->localFolder() + "default-preset", itemFile(payload, kep::kBlockIdPreset));
    }
};

TEST_F(ParamRegistryTest, TheProductsRegistriesBuildWithTheirBanksAndBranches)
{
    makeInstance();

    EXPECT_EQ(master->getProgramCount(), 20);
    std::int32_t current = -2;
    const std::vector<std::string> session = programNames(master, false, &current);
    ASSERT_EQ(session.size(), 20u);
    EXPECT_EQ(session[0], kMasterId + ":Default");
    EXPECT_EQ(session[19], kMasterId + ":Bass Re-Cab");
    EXPECT_EQ(current, 0);
    // The factory bank lists the same names as the fresh session bank, but it has no current
    // preset and so reports -1.
    EXPECT_EQ(programNames(master, true, &current), session);
    EXPECT_EQ(current, -1);
    EXPECT_EQ(lowBytes(master->getFactoryRom()->name), "Factory ROM");
    EXPECT_EQ(lowBytes(master->getSessionBank()->name), "Session Bank");
    EXPECT_EQ(master->getProgramHistorySlots(), 20);
    EXPECT_FALSE(master->hasStoredDefault());
    EXPECT_EQ(master->getUndo(), undo);
    ASSERT_EQ(master->getRemaps().namePrefixes.count(), 1);
    EXPECT_EQ(lowBytes(*master->getRemaps().defPrefixes[0]), "audio");

    // The master's branch holds the others'; each registry knows its own by short name.
    EXPECT_EQ(master->findShortParam("modReverb.room-size"), param("modReverb.room-size"));
    EXPECT_EQ(master->findShortParam("io-params.ms-pairs"), param("io-params.ms-pairs"));
    EXPECT_EQ(routing->findShortParam("ms-pairs"), param("io-params.ms-pairs"));
    // The preset-name parameter lies outside the routing branch, so the short name finds nothing
    // there although the master has such a parameter.
    EXPECT_EQ(routing->findShortParam("preset-name"), nullptr);
    EXPECT_EQ(colours->findShortParam("hue"), param("uicolor-params.hue"));

    for (CAudioParamRegistry* other : {routing, colours}) {
        EXPECT_EQ(other->getProgramCount(), 0);
        // With no programs even index 0 is out of range; the answer is an empty name rather than
        // an error.
        EXPECT_EQ(lowBytes(other->getProgramName(0)), "");
        EXPECT_EQ(programNames(other, false, &current), std::vector<std::string>{});
        EXPECT_EQ(current, -1);
    }

    // Binding applied program 0 to the values and the defaults; the instance name starts from its
    // own default, not the factory program's.
    EXPECT_DOUBLE_EQ(value("modReverb.room-size"), 0.5);
    // The defaults row must hold the program's 0.5 too, because a preset that lacks an entry puts
    // the parameter back to this row.
    EXPECT_EQ(groupValues(param("modReverb.room-size")->getDefaults(), 0), std::vector<double>{0.5});
    EXPECT_EQ(text("preset-name"), "Default");
    EXPECT_EQ(text("instance-name"), "Inst");
}

TEST_F(ParamRegistryTest, AMasterWithoutAReadableBankHasOneDefaultProgram)
{
    // One round has no bank file configured and the other names a file that does not exist; both
    // must end in the same state.
    for (const char* file : {"", "/nonexistent/bank.cbf"}) {
        SCOPED_TRACE(file);
        makeMaster(file);
        // The factory bank object exists even when nothing could be loaded. It is just empty, and
        // the session bank gets one default program in its place.
        EXPECT_EQ(master->getFactoryRom()->presets.count(), 0);
        EXPECT_EQ(programNames(master, false), std::vector<std::string>{kMasterId + ":Default"});
        EXPECT_EQ(master->getProgramCount(), 1);
        EXPECT_EQ(master->getProgramHistorySlots(), 1);
        // The master is destroyed inside the loop so that the second round can build its own from
        // the other file name.
        master->destroy();
    }
}

TEST_F(ParamRegistryTest, InitErrorsNameTheirCause)
{
    // An empty message means that the cause is not compared and just the trace line is checked.
    struct Case {
        Attributes attributes;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{{"param-collector", "^param-collector"}, {"def-name-remap", "plugin=audio ui"}},
         "Invalid remapping string 'ui' defined."},
        {{{"param-collector", "^param-collector"}, {"def-name-remap", "=audio"}},
         "Invalid remapping string '=audio' defined."},
        {{{"param-collector", "^param-collector"}, {"def-name-remap", "plugin="}},
         "Invalid remapping string 'plugin=' defined."},
        {{{"param-collector", "^param-collector"}, {"def-name-remap", "a=b=c"}},
         "Invalid remapping string 'a=b=c' defined."},
        {{{"param-collector", "^nothing"}}, ""},
    };
    // The counter gives each registry a name of its own, r0 to r4.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> lines;
        makeRegistry(("r" + std::to_string(n++)).c_str(), c.attributes, &lines);
        // The cause comes first and the trace last, hence at least two lines. The remap cases
        // cover a pair without a separator, an empty left side, an empty right side and two
        // separators.
        ASSERT_GE(lines.size(), 2u);
        if (!c.message.empty()) {
            EXPECT_EQ(lines[0], c.message);
        }
        // The trace is matched up to the opening bracket, so its number may differ between the
        // cases.
        EXPECT_NE(lines.back().find("Audio/CAudioParamRegistry( "), std::string::npos) << lines.back();
    }

    // Two blanks between pairs are fine; an empty hierarchy claims nothing.
    auto* registry = makeRegistry("ok", {{"param-collector", "^param-collector"}, {"def-name-remap", "a=b  c=d"}});
    EXPECT_EQ(registry->getRemaps().namePrefixes.count(), 2);
    // Without a hierarchy the prefix is a lone dot. Neither a full parameter path nor the dot
    // itself may then be claimed.
    EXPECT_EQ(lowBytes(registry->getHierarchyPrefix()), ".");
    EXPECT_FALSE(registry->claimParam("plugin.modMain.groupsel", param("groupsel")));
    EXPECT_FALSE(registry->claimParam(".", param("groupsel")));
}

TEST_F(ParamRegistryTest, TheStoredDefaultPresetReplacesProgramZero)
{
    // Named by another registry: it is taken over under the master's id.
    CAudioPreset stored = floatPreset("DKIO:Mine", {{"modReverb.room-size", 0.75}});
    setText("preset-name", "Mine");
    // The parameter writes the blob itself, so the entry has the parameter's own saved form of
    // "Mine"; setText() therefore has to come first.
    param("preset-name")->saveState(stored.params.findOrInsert("preset-name")->value, nullptr, -1);
    storeDefaultPreset(presetBytes(stored));
    makeInstance();

    EXPECT_TRUE(master->hasStoredDefault());
    // The id before the colon is replaced and the rest kept: "DKIO:Mine" becomes "Mine" under the
    // master's id.
    EXPECT_EQ(lowBytes(master->getProgramName(0)), kMasterId + ":Mine");
    // Program 0 holds exactly the two stored entries, room-size and preset-name; nothing is merged
    // in from the factory program it replaces.
    EXPECT_EQ(master->getSessionBank()->presets[0]->params.count(), 2);
    EXPECT_EQ(lowBytes(master->getProgramName(1)), kMasterId + ":Drum Room");
    EXPECT_DOUBLE_EQ(value("modReverb.room-size"), 0.75);
    // Missing from the stored preset: back to the definition's default.
    EXPECT_DOUBLE_EQ(value("modReverb.higain"), 1.0);
}

TEST_F(ParamRegistryTest, AnUnreadableStoredDefaultIsIgnored)
{
    // Keeping just the first 20 bytes leaves a preset that cannot be read to its end, so program 0
    // has to stay the factory one.
    storeDefaultPreset(presetBytes(floatPreset("Glnt:Mine", {{"modReverb.room-size", 0.75}})).substr(0, 20));
    makeInstance();
    EXPECT_FALSE(master->hasStoredDefault());
    EXPECT_EQ(lowBytes(master->getProgramName(0)), kMasterId + ":Default");
    EXPECT_DOUBLE_EQ(value("modReverb.room-size"), 0.5);
}

TEST_F(ParamRegistryTest, AnEnumeratedRegistryReadsTheFirstBankOfItsList)
{
    CAudioPresetBank first;
    first.name = "First";
    *first.addPreset() = floatPreset("DKSL:Low", {{"room-size", 0.1}});
    CAudioPresetBank second;
    second.name = "Second";
    const std::string firstBytes = savedBytes(first);
    const std::string secondBytes = savedBytes(second);

    // A payload is an i32 bank count followed by the banks. Count 0 is valid and gives no list.
    // Count 3 gives the first bank with its one preset. A bank missing its last 3 bytes, or 2
    // bytes where the count needs 4, is an error.
    struct Case {
        std::string name;
        std::string payload;
        int presets;      // -1: no list
        bool fails;
    };
    const std::vector<Case> cases = {
        {"none", Bytes().i32(0).text, -1, false},
        {"three", Bytes().i32(3).add(firstBytes).add(secondBytes).add(secondBytes).text, 1, false},
        {"truncated", Bytes().i32(1).add(firstBytes.substr(0, firstBytes.size() - 3)).text, -1, true},
        {"short", std::string("\1\0", 2), -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A plain store name is looked up in the local folder, under the same name as the file
        // written here.
        putFile(appData->localFolder() + c.name, itemFile(c.payload, kep::kBlockIdPresetList));
        std::vector<std::string> lines;
        auto* registry = makeRegistry(("list-" + c.name).c_str(),
                                      {{"param-collector", "^param-collector"},
                                       {"hierarchy", "plugin.modMain.modReverb"},
                                       {"is-enumerated", "true"},
                                       {"store-name", c.name.c_str()}},
                                      &lines);
        // Output of any kind counts as failure here; the case without banks must stay silent
        // although it yields no list either.
        EXPECT_EQ(!lines.empty(), c.fails);
        if (c.presets < 0) {
            EXPECT_EQ(registry->getPresetList(), nullptr);
        } else {
            ASSERT_NE(registry->getPresetList(), nullptr);
            EXPECT_EQ(lowBytes(registry->getPresetList()->name), "First");
            EXPECT_EQ(registry->getPresetList()->presets.count(), c.presets);
        }
    }
}

TEST_F(ParamRegistryTest, AHostStateRoundTripRestoresPersistentParameters)
{
    makeInstance();
    set("modReverb.room-size", 0.8);
    set("groupsel", 3);
    setText("instance-name", "Studio A");
    // The captured state includes the persistent parameters. Whether they are written back is
    // decided at activation, by the last argument of activate().
    const std::string state = acquire(master);
    EXPECT_EQ(lowBytes(presetOf(state).name), kMasterId + ":Default");

    set("modReverb.room-size", 0.1);
    set("groupsel", 1);
    setText("instance-name", "Other");

    // An editor's activation leaves persistent parameters alone.
    EXPECT_EQ(activate(master, state, false), std::vector<std::string>{});
    EXPECT_DOUBLE_EQ(value("modReverb.room-size"), 0.8);
    EXPECT_DOUBLE_EQ(value("groupsel"), 1);
    EXPECT_EQ(text("instance-name"), "Other");

    // The host's restore sets them.
    EXPECT_EQ(activate(master, state, true), std::vector<std::string>{});
    EXPECT_DOUBLE_EQ(value("groupsel"), 3);
    EXPECT_EQ(text("instance-name"), "Studio A");
    // Both activations must have released the collector; a count left above zero would mean a hold
    // or write that was not closed.
    EXPECT_EQ(collector->getHoldCount(), 0);
    EXPECT_EQ(collector->getWriteCount(), 0);
}

TEST_F(ParamRegistryTest, APresetOfAnotherRegistryIsRefusedWithNothingChanged)
{
    makeInstance();
    set("modReverb.room-size", 0.6, nullptr);
    std::vector<std::string> before;
    std::int32_t position = 0;
    kep::CStringList history;
    undo->getHistory(history, position);
    // The history length is taken after the edit, so that a refused preset can be shown to add no
    // step.
    const int steps = history.count();

    // The names cover a different id, a name with no id at all and an id written in lower case.
    for (const char* name : {"DKIO:Routing", "NoColon", "glnt:Case"}) {
        SCOPED_TRACE(name);
        const std::string bytes = presetBytes(floatPreset(name, {{"modReverb.room-size", 0.2}}));
        const std::vector<std::string> lines = activate(master, bytes);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], "Incompatible preset.");
        // The number tells which check gave up: 518 for the preset's id here, 512 for the
        // unreadable stream below.
        EXPECT_EQ(lines[1], "Audio/CAudioParamRegistry( 518 ) // plugin.param-registry");
        EXPECT_DOUBLE_EQ(value("modReverb.room-size"), 0.6);
        EXPECT_EQ(lowBytes(master->getProgramName(0)), kMasterId + ":Default");
        undo->getHistory(history, position);
        EXPECT_EQ(history.count(), steps);
    }

    // An unreadable stream fails before anything is compared.
    const std::vector<std::string> lines = activate(master, "abc");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Audio/CAudioParamRegistry( 512 ) // plugin.param-registry");
}

TEST_F(ParamRegistryTest, ActivatingAPresetIsOneUndoStepThatResetsWhatThePresetLacks)
{
    makeInstance();
    set("modReverb.higain", 3.0);
    set("bypass-enable", 1.0);
    // The entry "no-such-param" has no definition; it must be passed over without an error and
    // without stopping the other entries.
    CAudioPreset preset = floatPreset(kMasterId + ":Big", {{"modReverb.room-size", 0.9}, {"no-such-param", 1.0}});
    ASSERT_EQ(activate(master, presetBytes(preset)), std::vector<std::string>{});

    EXPECT_DOUBLE_EQ(value("modReverb.room-size"), 0.9);
    EXPECT_DOUBLE_EQ(value("modReverb.higain"), 1.0); // back to the default row
    EXPECT_DOUBLE_EQ(value("bypass-enable"), 0.0);
    EXPECT_EQ(text("preset-name"), "Big");
    EXPECT_EQ(lowBytes(master->getProgramName(0)), kMasterId + ":Big");

    kep::CStringList history;
    std::int32_t position = 0;
    undo->getHistory(history, position);
    // Two entries are the start entry and one step, although the activation wrote several
    // parameters and the two set() calls came before it.
    ASSERT_EQ(history.count(), 2);
    EXPECT_EQ(lowBytes(*history[1]), "Master preset activate");
    // Undo returns to the values just before the activation, so higain goes to the edited 3.0 and
    // not to its default 1.0.
    undo->setHistoryPos(0, true);
    EXPECT_DOUBLE_EQ(value("modReverb.room-size"), 0.5);
    EXPECT_DOUBLE_EQ(value("modReverb.higain"), 3.0);
    EXPECT_EQ(text("preset-name"), "Default");
    // Undoing the name write renamed the program back through the name listener.
    EXPECT_EQ(lowBytes(master->getProgramName(0)), kMasterId + ":Default");

    // A group activation names the group from the group-names parameter.
    ASSERT_EQ(activate(master, presetBytes(preset), false, 1), std::vector<std::string>{});
    undo->getHistory(history, position);
    EXPECT_EQ(lowBytes(*history[history.count() - 1]), "Master preset activate (G-2)");
}

TEST_F(ParamRegistryTest, ADamagedEntryEndsTheApplicationAndIsReported)
{
    makeInstance();
    runSubBlock();
    CAudioPreset preset = floatPreset(kMasterId + ":Damaged", {{"bypass-enable", 1.0}, {"modReverb.room-size", 0.9}});
    auto& damaged = preset.params.find("modReverb.room-size")->value;
    // Dropping the last 4 bytes leaves the entry present but too short for its value, so the
    // failure comes while the entry is applied and not while the preset is loaded.
    damaged.resize(damaged.size() - 4);

    const std::vector<std::string> lines = activate(master, presetBytes(preset));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 2], "Audio/CAudioParamRegistry( 1075 ) // plugin.param-registry");
    EXPECT_EQ(lines.back(), "Audio/CAudioParamRegistry( 524 ) // plugin.param-registry");

    // What was written before stays, reaches the audio side, and nothing is left held.
    EXPECT_DOUBLE_EQ(value("bypass-enable"), 1.0);
    // The damaged entry leaves its parameter at the bound value, while bypass-enable, which was
    // applied before it, keeps 1.0. A failed activation is thus not rolled back.
    EXPECT_DOUBLE_EQ(value("modReverb.room-size"), 0.5);
    EXPECT_EQ(collector->getHoldCount(), 0);
    // The process values are read after a sub-block, which is how the partial write is shown to
    // reach the audio side.
    runSubBlock();
    EXPECT_EQ(groupValues(param("bypass-enable")->getProcessValues(), 0), std::vector<double>{1.0});
    // The apply mutex is free for another thread.
    std::thread other([this] { EXPECT_DOUBLE_EQ(savedValues(presetOf(acquire(master)).params.find("bypass-enable")->value)[0], 1.0); });
    // A mutex left locked would block the acquire in the other thread, and this join would not
    // return. Using this same thread would prove nothing if the mutex were recursive.
    other.join();
}

TEST_F(ParamRegistryTest, CheckingAPresetFindsWhatTheApplicationWouldStopAtAndWritesNothing)
{
    makeInstance();
    set("bypass-enable", 1.0);
    // The whole serialized state serves as the reference, so a write to any captured parameter
    // would show up in the comparison.
    const std::string before = acquire(master);
    // The blob is taken by value, so the entry in the preset changes just when the shortened copy
    // is assigned back to it.
    const auto cut = [](kep::CBuffer<std::uint8_t> blob) {
        blob.resize(blob.size() - 4);
        return blob;
    };
    // An entry is checked just if the application would write it. Damage is therefore harmless in
    // an entry without definition, and in a persistent one while persistent parameters are left
    // out.
    struct Case {
        const char* what;
        std::string name;
        const char* key;
        bool damaged;
        bool applyPersistent;
        std::vector<std::string> lastLines; // empty: accepted
    };
    const std::vector<std::string> refused{"Audio/CAudioParamRegistry( 1075 ) // plugin.param-registry"};
    for (const Case& c : std::vector<Case>{
             {"intact", kMasterId + ":Fine", "modReverb.room-size", false, true, {}},
             {"damaged live entry", kMasterId + ":Bad", "modReverb.room-size", true, true, refused},
             {"damaged entry without definition is skipped", kMasterId + ":Bad", "modReverb.nothing", true, true, {}},
             {"damaged persistent entry, persistent applied", kMasterId + ":Bad", "modReverb.drymute", true, true,
              refused},
             {"damaged persistent entry, persistent not applied", kMasterId + ":Bad", "modReverb.drymute", true, false,
              {}},
             {"other registry", "DKIO:Other", "modReverb.room-size", false, true,
              {"Audio/CAudioParamRegistry( 518 ) // plugin.param-registry"}}}) {
        SCOPED_TRACE(c.what);
        // Each preset carries bypass-enable 0.0 against the live 1.0, so even an accepted preset
        // would change the state if the check wrote anything.
        CAudioPreset preset = floatPreset(c.name, {{"bypass-enable", 0.0}, {c.key, 0.9}});
        auto& entry = preset.params.find(c.key)->value;
        if (c.damaged) {
            entry = cut(entry);
        }
        const std::vector<std::string> lines = takeLines(master->checkPreset(preset, c.applyPersistent));
        if (c.lastLines.empty()) {
            EXPECT_EQ(lines, std::vector<std::string>{});
        } else {
            ASSERT_FALSE(lines.empty());
            // Just the last line is compared; what comes before it depends on the cause.
            EXPECT_EQ(lines.back(), c.lastLines.back());
        }
        EXPECT_EQ(acquire(master), before);
    }
    EXPECT_EQ(collector->getHoldCount(), 0);
}

TEST_F(ParamRegistryTest, AcquireErrorsNameTheIndex)
{
    makeInstance();
    struct Case {
        bool fromRom;
        std::int32_t index;
        std::string message;
        std::string trace;
    };
    // With 20 presets, 20 is the first index past the end. For the factory bank -1 is already
    // invalid, while the session cases go down to -2. The trace number tells the two banks apart.
    for (const Case& c : std::vector<Case>{{true, 20, "Invalid preset index 20 specified.", "643"},
                                           {false, -2, "Invalid preset index -2 specified.", "662"},
                                           {true, -1, "Invalid preset index -1 specified.", "643"},
                                           {false, 20, "Invalid preset index 20 specified.", "662"}}) {
        kep::CWriteSeqBuffer out;
        const std::vector<std::string> lines = takeLines(master->acquirePreset(c.fromRom, c.index, -1, out));
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], c.message);
        EXPECT_EQ(lines[1], "Audio/CAudioParamRegistry( " + c.trace + " ) // plugin.param-registry");
    }
    kep::CWriteSeqBuffer out;
    // The routing registry has no programs, so asking it for a bank is an error and not an empty
    // bank.
    EXPECT_EQ(takeLines(routing->acquireBank(false, out)),
              (std::vector<std::string>{"Acquiring bank in a non-master registry is an error.",
                                        "Audio/CAudioParamRegistry( 685 ) // plugin.param-registry-io"}));

    // Factory presets are written as stored.
    const CAudioPreset rom = presetOf(acquire(master, true, 3));
    EXPECT_EQ(lowBytes(rom.name), kMasterId + ":Muffled Space");
    EXPECT_DOUBLE_EQ(savedValues(rom.params.find("modReverb.room-size")->value)[0], 0.681498);
}

TEST_F(ParamRegistryTest, ASavedBankCarriesTheLiveStateAndPersistentValuesInEveryProgram)
{
    makeInstance();
    set("modReverb.room-size", 0.33);
    set("groupsel", 5);
    kep::CWriteSeqBuffer out;
    ASSERT_EQ(master->acquireBank(false, out), nullptr);
    // The output is first flattened into one string, sized from the buffer, because the bank is
    // loaded back from contiguous bytes.
    std::string bytes(static_cast<std::size_t>(out.getSize()), '\0');
    out.copyTo(bytes.data());
    CAudioPresetBank bank;
    ASSERT_EQ(loadMessage(bank, bytes), "");
    ASSERT_EQ(bank.presets.count(), 20);
    EXPECT_EQ(lowBytes(bank.name), "Session Bank");
    // Program 0 is the current one, so it is saved with the live 0.33 and not with the 0.5 it was
    // loaded with.
    EXPECT_DOUBLE_EQ(savedValues(bank.presets[0]->params.find("modReverb.room-size")->value)[0], 0.33);
    for (const CAudioPreset* program : bank.presets) {
        EXPECT_DOUBLE_EQ(savedValues(program->params.find("groupsel")->value)[0], 5.0) << lowBytes(program->name);
    }
    // Parameters that are not persistent keep each program's own value: program 1 still has its
    // 0.37973 and not the live 0.33.
    EXPECT_DOUBLE_EQ(savedValues(bank.presets[1]->params.find("modReverb.room-size")->value)[0], 0.37973);
}

TEST_F(ParamRegistryTest, ActivatingABankReplacesAsManyProgramsAsBothHave)
{
    makeInstance();
    // Preset i is named "B" plus i and has room-size 0.01 * i, so a name or value tells which
    // preset landed in which program.
    const auto bankBytes = [](int count, const std::string& id) {
        CAudioPresetBank bank;
        for (int i = 0; i < count; ++i) {
            *bank.addPreset() = floatPreset(id + ":B" + std::to_string(i), {{"modReverb.room-size", 0.01 * i}});
        }
        return savedBytes(bank);
    };
    const auto activateBank = [this](const std::string& bytes) {
        kep::CMemoryReader in(bytes.data(), static_cast<std::int32_t>(bytes.size()));
        return takeLines(master->activateBank(in, false));
    };
    RegistryNoticeListener notices(master);

    // A bank with another registry's preset changes nothing.
    EXPECT_EQ(activateBank(bankBytes(3, "DKIO")),
              (std::vector<std::string>{"Incompatible bank.", "Audio/CAudioParamRegistry( 588 ) // plugin.param-registry"}));
    EXPECT_EQ(lowBytes(master->getProgramName(0)), kMasterId + ":Default");

    // 25 presets: 20 programs replaced, the current one applied.
    EXPECT_EQ(activateBank(bankBytes(25, kMasterId)), std::vector<std::string>{});
    EXPECT_EQ(lowBytes(master->getProgramName(19)), kMasterId + ":B19");
    EXPECT_EQ(master->getSessionBank()->presets.count(), 20);
    // Preset B0 was applied to the live values: 0.01 * 0 gives 0.0.
    EXPECT_DOUBLE_EQ(value("modReverb.room-size"), 0.0);
    EXPECT_EQ(text("preset-name"), "B0");

    // 5 presets while program 7 is current: programs 0 to 4 change, the live values do not.
    master->setCurrentProgram(7, nullptr);
    // The previous bank left B7 in program 7, so this is the value 0.07 gives, and the five-preset
    // bank must not disturb it.
    const double live = value("modReverb.room-size");
    // Clears the notices from the earlier bank and the program change, so that the comparison
    // below sees just this activation.
    notices.sources.clear();
    EXPECT_EQ(activateBank(bankBytes(5, kMasterId)), std::vector<std::string>{});
    EXPECT_EQ(lowBytes(master->getProgramName(4)), kMasterId + ":B4");
    EXPECT_EQ(lowBytes(master->getProgramName(7)), kMasterId + ":B7");
    EXPECT_DOUBLE_EQ(value("modReverb.room-size"), live);
    // Five replaced programs give one notice, with the master as its source. The cast picks the
    // CObject address, which can differ from the master pointer if the class has several bases.
    EXPECT_EQ(notices.sources, std::vector<const void*>{static_cast<kep::CObject*>(master)});
}

TEST_F(ParamRegistryTest, EveryFactoryPresetApplies)
{
    makeInstance();
    const CAudioPresetBank& rom = *master->getFactoryRom();
    ASSERT_EQ(rom.presets.count(), 20);
    // Each preset goes through the same path as a host's bytes: it is acquired from the factory
    // bank, activated, and then compared with the stored entries.
    for (std::int32_t i = 0; i < rom.presets.count(); ++i) {
        const CAudioPreset& preset = *rom.presets[i];
        SCOPED_TRACE(lowBytes(preset.name));
        ASSERT_EQ(activate(master, acquire(master, true, i)), std::vector<std::string>{});
        // The preset's full name moves to program 0, as the activation replaces the current
        // program rather than selecting program i.
        EXPECT_EQ(lowBytes(master->getProgramName(0)), lowBytes(preset.name));
        for (const char* key : {"modReverb.room-size", "modReverb.higain", "bypass-enable"}) {
            EXPECT_DOUBLE_EQ(value(key), savedValues(preset.params.find(key)->value)[0]) << key;
        }
    }
}

TEST_F(ParamRegistryTest, AColourPresetWritesItsNameButRenamesNoProgram)
{
    makeInstance();
    RegistryNoticeListener colourNotices(colours);
    RegistryNoticeListener masterNotices(master);
    param("uicolor-params.hue");
    // The key is "hue" and not "uicolor-params.hue", because a registry's presets use names
    // relative to its own branch.
    const std::string bytes =
        presetBytes(floatPreset("DKUS:Sunset", {{"hue", 30.0}}));
    EXPECT_EQ(activate(colours, bytes), std::vector<std::string>{});
    EXPECT_DOUBLE_EQ(value("uicolor-params.hue"), 30.0);
    // The part after the colon goes to mode-name, which serves the colour registry as preset-name
    // serves the master.
    EXPECT_EQ(text("uicolor-params.mode-name"), "Sunset");
    EXPECT_EQ(lowBytes(master->getProgramName(0)), kMasterId + ":Default");
    // There is no program to rename, so the name write must not send a notice.
    EXPECT_TRUE(colourNotices.sources.empty());

    // A colour preset captured back carries the colour branch under its short names.
    const CAudioPreset captured = presetOf(acquire(colours));
    EXPECT_EQ(lowBytes(captured.name), "DKUS:Sunset");
    EXPECT_NE(captured.params.find("hue"), nullptr);
    EXPECT_NE(captured.params.find("mode-name"), nullptr);
    // The master's presets leave colours out (they are global only).
    EXPECT_EQ(presetOf(acquire(master)).params.find("uicolor-params.hue"), nullptr);

    // A user edit of a colour renames the colour preset "User".
    kep::CAudioParamEntry* hue = param("uicolor-params.hue");
    kep::CAudioParamLock lock(hue, nullptr);
    hue->setUserPresetName(lock, 0, nullptr);
    // Released before the text is read, so the check sees the state after the edit is finished.
    lock.unlock();
    EXPECT_EQ(text("uicolor-params.mode-name"), "User");
}

TEST_F(ParamRegistryTest, TheRoutingProviderFollowsEveryApplication)
{
    RecordingRoutingProvider provider;
    // The steps are done one by one because the provider has to be set after the master exists but
    // before bindParams(), which already applies the first program.
    makeUndo();
    makeMaster();
    master->setRoutingInfoProvider(&provider);
    makeParams();
    collector->bindParams();
    // The first program: once for the live values, not for the defaults.
    EXPECT_EQ(provider.steps.size(), 1u);

    ASSERT_EQ(activate(master, acquire(master, true, 2)), std::vector<std::string>{});
    // The activation must add exactly one call, although it writes many parameters.
    ASSERT_EQ(provider.steps.size(), 2u);
    EXPECT_NE(provider.steps[1], nullptr); // the activation's undo step
    EXPECT_NE(provider.lists[1], nullptr);
}

TEST_F(ParamRegistryTest, AnExternalNameWriteRenamesTheCurrentProgram)
{
    makeInstance();
    RegistryNoticeListener notices(master);
    setText("preset-name", "My Room");
    EXPECT_EQ(lowBytes(master->getProgramName(0)), kMasterId + ":My Room");
    // One write gives one notice, and its source is the master itself and not the code that wrote
    // the text.
    EXPECT_EQ(notices.sources, std::vector<const void*>{static_cast<kep::CObject*>(master)});
}

TEST_F(ParamRegistryTest, ASelectorPicksPresetsFromTheList)
{
    CAudioPresetBank list;
    *list.addPreset() = floatPreset("DKSL:Small", {{"room-size", 0.1}});
    *list.addPreset() = floatPreset("DKSL:Large", {{"room-size", 0.9}, {"higain", 2.0}});
    // The store name "/sizes" with its leading slash finds the item in the global folder, unlike
    // the plain names used for the local one.
    putFile(appData->globalFolder() + "sizes", itemFile(Bytes().i32(1).add(savedBytes(list)).text,
                                                         kep::kBlockIdPresetList));
    auto* sizes = makeRegistry("sizes", {{"param-collector", "^param-collector"},
                                         {"hierarchy", "plugin.modMain.modReverb"},
                                         {"def-name-remap", "plugin=audio"},
                                         {"is-enumerated", "true"},
                                         {"store-name", "/sizes"}});
    ASSERT_NE(sizes->getPresetList(), nullptr);
    makeParams();
    collector->bindParams();
    set("modReverb.higain", 3.0);

    // Selector 1.4 picks index 1, Large. Selector -0.4 picks index 0, Small, which lacks higain,
    // so that goes back to 1.0. Selectors 2.0 and NAN match no preset: room-size turns from 0.1 to
    // 0.25, a value of neither preset, so such a selector resets the parameters instead of leaving
    // them alone.
    struct Case {
        double selector;
        double roomSize;
        double higain;
    };
    for (const Case& c : std::vector<Case>{{1.4, 0.9, 2.0}, {-0.4, 0.1, 1.0}, {2.0, 0.25, 1.0}, {NAN, 0.25, 1.0}}) {
        SCOPED_TRACE(c.selector);
        const std::vector<double> values{c.selector};
        kep::CAudioParamChange change;
        change.group = 0;
        change.elementCount = 1;
        change.format.elementSize = 1;
        // The change just points into the local vector, which therefore has to outlive the call
        // below.
        change.values = values.data();
        kep::CAudioParamChangeContext context;
        sizes->onSelectorChange(change, context);
        EXPECT_DOUBLE_EQ(value("modReverb.room-size"), c.roomSize);
        EXPECT_DOUBLE_EQ(value("modReverb.higain"), c.higain);
    }
    // The enumerated registry kept its parameters from the master.
    EXPECT_EQ(sizes->findShortParam("room-size"), param("modReverb.room-size"));
}

TEST(ParamRegistryRouting, PresetsThatUseMidSideOrTheSideChainNeedThem)
{
    using Map = CAudioPreset::ParamMap;
    // Values are lists here because the routing entries have one element per pair or channel.
    const auto map = [](const std::vector<std::pair<std::string, std::vector<double>>>& entries) {
        Map m;
        for (const auto& [key, values] : entries) {
            m.findOrInsert(key.c_str())->value = ParamRegistryFixture::savedFloat(values);
        }
        return m;
    };
    struct Case {
        std::string name;
        Map params;
        bool plain;    // compatible without mid/side and side-chain
        bool midSide;  // with mid/side only
        bool sideChain; // with side-chain only
    };
    // One pair switched on, as in {0, 1}, is enough to need mid/side. A side-chain map needs the
    // side-chain when an element differs from its own index: {0, 1} does not, {1, 0} does. A mute
    // of 0.6 counts as on. Keys with the "io-params." prefix are not looked at, so the last case
    // passes everywhere.
    const std::vector<Case> cases = {
        {"empty", map({}), true, true, true},
        {"ms off", map({{"ms-pairs", {0, 0}}}), true, true, true},
        {"ms on", map({{"ms-pairs", {0, 1}}}), false, true, false},
        {"identity sidechain", map({{"sidechain", {0, 1}}}), true, true, true},
        {"swapped sidechain", map({{"sidechain", {1, 0}}}), false, false, true},
        {"muted sidechain", map({{"sidechain-mute", {0.6}}}), false, false, true},
        {"master keys", map({{"io-params.ms-pairs", {1}}}), true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CAudioPreset::isRoutingCompatible(c.params, false, false), c.plain);
        EXPECT_EQ(CAudioPreset::isRoutingCompatible(c.params, true, false), c.midSide);
        EXPECT_EQ(CAudioPreset::isRoutingCompatible(c.params, false, true), c.sideChain);
        // With both features available, each of the cases has to pass.
        EXPECT_TRUE(CAudioPreset::isRoutingCompatible(c.params, true, true));
    }
    kep::CBuffer<std::uint8_t> garbage;
    garbage.alloc(3);
    // Three bytes are too few for a saved entry, and an entry that cannot be read is reported as
    // not fitting.
    EXPECT_FALSE(CAudioPreset::testRoutingEntry(garbage, 0));
    // The entry itself is readable this time; the refusal comes from the second argument, 7.
    EXPECT_FALSE(CAudioPreset::testRoutingEntry(ParamRegistryFixture::savedFloat({1}), 7));
}

} // namespace
} // namespace glent::test
