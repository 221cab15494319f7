// The interface base: parameter listens and writes with host edit gestures, the undo messages and
// the registry messages, as clients see them in their queues.

#include "Other/InterfaceBaseTestSupport.h"

#include <cmath>
#include <limits>

namespace glent::test {
namespace {

using Lines = std::vector<std::string>;

class ParamInterfaceBaseTest : public InterfaceBaseFixture {
protected:
    void SetUp() override
    {
        InterfaceBaseFixture::SetUp();
        recorder = makeBase();
        c0 = addClient();
        c1 = addClient();
    }

    // "plugin.defs.pair": two components per element, three groups by default (2, 1, 1 elements).
    kep::CAudioParamEntry* pair() { return entryWith("plugin.defs.pair", "pair"); }

    EditRecordingBase* recorder = nullptr;
    std::int32_t c0 = -1;
    std::int32_t c1 = -1;
};

TEST_F(ParamInterfaceBaseTest, ListenDescribesEveryGroupToTheListeningClientOnly)
{
    pair();
    ASSERT_EQ(listenParam("plugin.defs.pair", 65537), Lines{});
    EXPECT_TRUE(take(c0).empty());
    std::vector<Received> got = take(c1);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].name, "update-param-info");
    EXPECT_EQ(got[0].i32(), 65537);
    EXPECT_EQ(got[0].i32(), 1); // has info
    kep::CAudioParamInfo info;
    ASSERT_EQ(info.load(*got[0].in), nullptr);
    EXPECT_EQ(info.format.elementSize, 2);
    EXPECT_EQ(got[0].i32(), 1); // has values: the whole storage, carrying the default row
    EXPECT_EQ(got[0].change(), "9999 0 2 1 2 3 4");
    const std::vector<std::string> groups = {"0 0 2 1 2 3 4", "1 0 1 5 6", "2 0 1 7 8"};
    for (std::size_t g = 0; g < groups.size(); ++g) {
        EXPECT_EQ(got[g + 1].name, "update-param");
        EXPECT_EQ(got[g + 1].i32(), 65537);
        EXPECT_EQ(got[g + 1].change(), groups[g]);
    }

    // A listen id already in use makes nothing, whatever the name.
    ASSERT_EQ(listenParam("plugin.modMain.modReverb.room-size", 65537), Lines{});
    EXPECT_TRUE(take(c1).empty());
    EXPECT_EQ(base->getParamListenerCount(), 1);
}

TEST_F(ParamInterfaceBaseTest, ListenToAnUndeclaredNameAnswersOneEmptyInfo)
{
    ASSERT_EQ(listenParam("plugin.nowhere", 1), Lines{});
    std::vector<Received> got = take(c0);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].name, "update-param-info");
    EXPECT_EQ(got[0].i32(), 1);
    EXPECT_EQ(got[0].i32(), 0);
    EXPECT_EQ(got[0].i32(), 0);
    EXPECT_TRUE(got[0].atEnd());
}

TEST_F(ParamInterfaceBaseTest, AWriteOfTheWholeStorageReachesListenersAsAnInfo)
{
    kep::CAudioParamEntry* entry = pair();
    ASSERT_EQ(listenParam("plugin.defs.pair", 1), Lines{});
    take(c0);
    const std::vector<double> values = {9, 8};
    kep::CAudioParamChange whole = change(entry, kep::kParamGroupReinit, 0, values);
    kep::CAudioParamChangeContext context;
    entry->applyChange(whole, nullptr, context);
    std::vector<Received> got = take(c0);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].name, "update-param-info");
    EXPECT_EQ(got[0].i32(), 1);
    EXPECT_EQ(got[0].i32(), 1); // the parameter's current info
    kep::CAudioParamInfo info;
    ASSERT_EQ(info.load(*got[0].in), nullptr);
    EXPECT_EQ(got[0].i32(), 1);
    EXPECT_EQ(got[0].change(), "9999 0 1 9 8");
}

// A client that rests ("pause-params", an editor no one can see) is sent nothing however often the
// parameters it listens to are written, while the others still hear of every write; resuming
// sends it each written parameter's values of now once, and nothing for a parameter left alone.
TEST_F(ParamInterfaceBaseTest, APausedClientIsSentTheValuesOfNowWhenItResumes)
{
    kep::CAudioParamEntry* entry = pair();
    ASSERT_EQ(listenParam("plugin.defs.pair", 1), Lines{});
    ASSERT_EQ(listenParam("plugin.defs.pair", 65537), Lines{});
    ASSERT_EQ(listenParam("plugin.modMain.modReverb.room-size", 2), Lines{});
    take(c0);
    take(c1);

    ASSERT_EQ(sendInts("pause-params", {c0}), Lines{});
    kep::CAudioParamChangeContext context;
    for (int i = 0; i < 100; ++i) {
        const std::vector<double> values = {static_cast<double>(i), static_cast<double>(i + 1)};
        entry->applyChange(change(entry, 1, 0, values), nullptr, context);
    }
    EXPECT_TRUE(take(c0).empty()) << "nothing waits for the resting client";
    EXPECT_EQ(take(c1).size(), 100u) << "the other client hears of every write";

    ASSERT_EQ(sendInts("resume-params", {c0}), Lines{});
    std::vector<Received> got = take(c0);
    ASSERT_EQ(got.size(), 3u) << "one update a group of the written parameter, none of the other";
    const std::vector<std::string> groups = {"0 0 2 1 2 3 4", "1 0 1 99 100", "2 0 1 7 8"};
    for (std::size_t g = 0; g < groups.size(); ++g) {
        EXPECT_EQ(got[g].name, "update-param");
        EXPECT_EQ(got[g].i32(), 1);
        EXPECT_EQ(got[g].change(), groups[g]);
    }
    // Resumed, it hears of every write again.
    entry->applyChange(change(entry, 2, 0, {5, 5}), nullptr, context);
    EXPECT_EQ(take(c0).size(), 1u);
}

// A resting client is sent no name list either, however often the host moves the program, and on
// resuming one list of each registry it listens to, with the names and program of now; a registry
// left alone while it rested sends nothing.
TEST_F(ParamInterfaceBaseTest, APausedClientIsSentOneNameListWhenItResumes)
{
    const auto registryUpdates = [&](std::int32_t client) {
        std::vector<Received> updates;
        for (Received& r : take(client)) {
            if (r.name == "update-registry") {
                updates.push_back(std::move(r));
            }
        }
        return updates;
    };
    ASSERT_EQ(listenRegistry(master, 1), Lines{});
    ASSERT_EQ(listenRegistry(routing, 2), Lines{});
    ASSERT_EQ(listenRegistry(master, 65537), Lines{});
    take(c0);
    take(c1);

    ASSERT_EQ(sendInts("pause-params", {c0}), Lines{});
    for (const std::int32_t program : {2, 5, 7, 3}) {
        master->setCurrentProgram(program, nullptr);
    }
    EXPECT_EQ(registryUpdates(c0).size(), 0u) << "nothing waits for the resting client";
    EXPECT_GE(registryUpdates(c1).size(), 4u) << "the other client hears of every change";

    ASSERT_EQ(sendInts("resume-params", {c0}), Lines{});
    std::vector<Received> got = registryUpdates(c0);
    ASSERT_EQ(got.size(), 1u) << "one list, of the registry that changed";
    EXPECT_EQ(got[0].i32(), 1);
    EXPECT_EQ(got[0].i32(), 0);
    EXPECT_EQ(got[0].str(), kMasterId);
    EXPECT_EQ(got[0].i32(), 3);
    EXPECT_EQ(got[0].i32(), 20);

    // Resumed, it hears of every change again.
    master->setCurrentProgram(4, nullptr);
    EXPECT_FALSE(registryUpdates(c0).empty());
}

TEST_F(ParamInterfaceBaseTest, GestureOpensEachElementOnceBeforeItsFirstWriteAndClosesOnSubmit)
{
    kep::CAudioParamEntry* entry = pair();
    ASSERT_EQ(listenParam("plugin.defs.pair", 1), Lines{});
    ASSERT_EQ(listenParam("plugin.defs.pair", 65537), Lines{});
    take(c0);
    take(c1);
    ASSERT_EQ(createUndo(7, "Drag"), Lines{});
    const std::vector<double> first = {10, 11, 12, 13, 14, 15};
    const std::vector<double> second = {20, 21, 22, 23, 24, 25};
    ASSERT_EQ(changeParam(1, 7, change(entry, 1, 3, first)), Lines{});
    ASSERT_EQ(changeParam(1, 7, change(entry, 1, 3, second)), Lines{});
    // Opened during the first message, while group 1 still held its one element (the gap is filled
    // from the default row).
    EXPECT_EQ(recorder->edits, (Lines{"begin plugin.defs.pair 1 3 (1)", "begin plugin.defs.pair 1 4 (1)",
                                      "begin plugin.defs.pair 1 5 (1)"}));
    EXPECT_EQ(groupValues(entry->getValues(), 1), (std::vector<double>{5, 6, 3, 4, 1, 2, 20, 21, 22, 23, 24, 25}));

    // Both listeners hear both writes, the sender's own listen included.
    for (std::int32_t client : {c0, c1}) {
        std::vector<Received> got = take(client);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[1].name, "update-param");
        got[1].i32();
        EXPECT_EQ(got[1].change(), "1 3 3 20 21 22 23 24 25");
    }

    // The parameter is not storable: the record files no step, and the gestures end all the same.
    recorder->edits.clear();
    ASSERT_EQ(submitUndo(7), Lines{});
    EXPECT_EQ(recorder->edits, (Lines{"end plugin.defs.pair 1 3", "end plugin.defs.pair 1 4",
                                      "end plugin.defs.pair 1 5"}));
    EXPECT_TRUE(take(c0).empty());
    EXPECT_EQ(base->getOpenRecordCount(), 0);
}

TEST_F(ParamInterfaceBaseTest, ChangesThatAreDroppedOrRefused)
{
    kep::CAudioParamEntry* entry = param("modReverb.room-size");
    ASSERT_EQ(listenParam("plugin.modMain.modReverb.room-size", 1), Lines{});
    take(c0);
    const std::vector<double> half = {0.5};

    // No open record under the undo id: written, no gesture, no step.
    ASSERT_EQ(changeParam(1, 99, change(entry, 0, 0, half)), Lines{});
    EXPECT_EQ(value("modReverb.room-size"), 0.5);
    EXPECT_TRUE(recorder->edits.empty());
    EXPECT_EQ(names(c0), Lines{"update-param"});

    // Another format than the parameter's: nothing written, no error.
    kep::CAudioParamChange pairShaped = change(entry, 0, 0, {0.1, 0.2});
    pairShaped.format.elementSize = 2;
    pairShaped.elementCount = 1;
    const std::vector<double> pairValues = {0.1, 0.2};
    pairShaped.values = pairValues.data();
    ASSERT_EQ(changeParam(1, 99, pairShaped), Lines{});

    // A value that is not a finite number is refused with an error.
    const std::vector<double> nan = {std::numeric_limits<double>::quiet_NaN()};
    const Lines refused = changeParam(1, 99, change(entry, 0, 0, nan));
    ASSERT_FALSE(refused.empty());
    EXPECT_NE(refused[0].find("not a finite number"), std::string::npos);

    // A message cut inside the change: an error, nothing written.
    auto cut = msg("change-param");
    cut->writeInt32(1).writeInt32(99).writeInt32(0);
    EXPECT_FALSE(send(*cut).empty());

    // After unlisten the listen id writes nothing.
    ASSERT_EQ(sendInts("unlisten-param", {1}), Lines{});
    const std::vector<double> quarter = {0.75};
    ASSERT_EQ(changeParam(1, 99, change(entry, 0, 0, quarter)), Lines{});

    EXPECT_EQ(value("modReverb.room-size"), 0.5);
    EXPECT_TRUE(take(c0).empty());
}

TEST_F(ParamInterfaceBaseTest, ResetOfEveryGroupOpensNoGesture)
{
    kep::CAudioParamEntry* entry = pair();
    const std::vector<double> values = {9, 9};
    ASSERT_EQ(listenParam("plugin.defs.pair", 1), Lines{});
    ASSERT_EQ(createUndo(3, "Reset"), Lines{});
    ASSERT_EQ(changeParam(1, 99, change(entry, 2, 0, values)), Lines{});
    ASSERT_EQ(sendInts("reset-param", {1, -5, -1, 3, 0}), Lines{});
    EXPECT_EQ(groupValues(entry->getValues(), 2), (std::vector<double>{7, 8}));
    EXPECT_TRUE(recorder->edits.empty());
}

TEST_F(ParamInterfaceBaseTest, SubmittedGestureBecomesOneStepForEveryClient)
{
    kep::CAudioParamEntry* entry = param("modReverb.room-size");
    ASSERT_EQ(listenParam("plugin.modMain.modReverb.room-size", 1), Lines{});
    ASSERT_EQ(createUndo(1, "Room"), Lines{});
    for (double v : {0.3, 0.4, 0.5}) {
        const std::vector<double> values = {v};
        ASSERT_EQ(changeParam(1, 1, change(entry, 0, 0, values)), Lines{});
    }
    take(c0);
    ASSERT_EQ(submitUndo(1), Lines{});
    for (std::int32_t client : {c0, c1}) {
        std::vector<Received> got = take(client);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].name, "update-undo-history");
        const std::int32_t position = got[0].i32();
        const std::int32_t count = got[0].i32();
        EXPECT_EQ(position, count - 1);
        const Lines titles = got[0].strings(count);
        EXPECT_EQ(titles.back(), "Room");
    }

    // A name given at submission replaces the one given at creation.
    ASSERT_EQ(createUndo(2, "Room"), Lines{});
    const std::vector<double> values = {0.9};
    ASSERT_EQ(changeParam(1, 2, change(entry, 0, 0, values)), Lines{});
    ASSERT_EQ(submitUndo(2, "Size"), Lines{});
    take(c0);
    take(c1);
    ASSERT_EQ(sendInts("request-undo-history", {c1}), Lines{});
    EXPECT_TRUE(take(c0).empty());
    std::vector<Received> got = take(c1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].i32(), 2);
    const std::int32_t count = got[0].i32();
    EXPECT_EQ(got[0].strings(count), (Lines{"Undo history start", "Room", "Size"}));

    // Moving in the history writes the values back and tells every client.
    ASSERT_EQ(sendInts("set-undo-history-pos", {1}), Lines{});
    EXPECT_EQ(value("modReverb.room-size"), 0.5);
    EXPECT_EQ(names(c0), (Lines{"update-param", "update-undo-history"}));
    EXPECT_EQ(names(c1), (Lines{"update-undo-history"}));
}

TEST_F(ParamInterfaceBaseTest, HistoryMovesOutsideTheRangeSendNothing)
{
    ASSERT_EQ(sendInts("request-undo-history", {c0}), Lines{});
    std::vector<Received> got = take(c0);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].i32(), 0);
    EXPECT_EQ(got[0].i32(), 1);
    EXPECT_EQ(got[0].str(), "Undo history start");
    EXPECT_TRUE(take(c1).empty());
    for (std::int32_t position : {0, -1, 5}) {
        ASSERT_EQ(sendInts("set-undo-history-pos", {position}), Lines{});
    }
    EXPECT_TRUE(take(c0).empty());
}

TEST_F(ParamInterfaceBaseTest, MergeableGesturesWithOneMergeIdBecomeOneStep)
{
    kep::CAudioParamEntry* entry = param("modReverb.room-size");
    ASSERT_EQ(listenParam("plugin.modMain.modReverb.room-size", 1), Lines{});
    const double before = value("modReverb.room-size");
    for (std::int32_t undoId : {1, 2}) {
        ASSERT_EQ(createUndo(undoId, "Wheel", true, 7), Lines{});
        const std::vector<double> values = {0.1 * undoId};
        ASSERT_EQ(changeParam(1, undoId, change(entry, 0, 0, values)), Lines{});
        take(c0);
        ASSERT_EQ(submitUndo(undoId), Lines{});
        EXPECT_EQ(names(c0).size(), undoId == 1 ? 1u : 0u) << undoId;
    }
    ASSERT_EQ(sendInts("set-undo-history-pos", {0}), Lines{});
    EXPECT_EQ(value("modReverb.room-size"), before);
    ASSERT_EQ(sendInts("set-undo-history-pos", {1}), Lines{});
    EXPECT_EQ(value("modReverb.room-size"), 0.2);
}

TEST_F(ParamInterfaceBaseTest, RemovedRecordClosesItsGesturesAndKeepsTheValues)
{
    kep::CAudioParamEntry* entry = param("modReverb.room-size");
    ASSERT_EQ(listenParam("plugin.modMain.modReverb.room-size", 1), Lines{});
    ASSERT_EQ(createUndo(4, "Drag"), Lines{});
    const std::vector<double> values = {0.6};
    ASSERT_EQ(changeParam(1, 4, change(entry, 0, 0, values)), Lines{});
    ASSERT_EQ(changeParam(1, 4, change(entry, 0, 0, values)), Lines{});
    ASSERT_EQ(sendInts("remove-undo-data", {4}), Lines{});
    EXPECT_EQ(recorder->edits, (Lines{"begin plugin.modMain.modReverb.room-size 0 0 (1)",
                                      "end plugin.modMain.modReverb.room-size 0 0"}));
    EXPECT_EQ(value("modReverb.room-size"), 0.6);
    EXPECT_EQ(base->getOpenRecordCount(), 0);
}

// The host is never left inside an edit gesture: a reused undo id, a client that goes away and a
// base that de-initialises all close the gestures their records opened.
TEST_F(ParamInterfaceBaseTest, GesturesOfAbandonedRecordsAreClosed)
{
    kep::CAudioParamEntry* entry = param("modReverb.room-size");
    const std::vector<double> values = {0.6};
    ASSERT_EQ(listenParam("plugin.modMain.modReverb.room-size", 1), Lines{});
    ASSERT_EQ(listenParam("plugin.modMain.modReverb.room-size", 65537), Lines{});
    ASSERT_EQ(createUndo(1, "A"), Lines{});
    ASSERT_EQ(changeParam(1, 1, change(entry, 0, 0, values)), Lines{});
    ASSERT_EQ(createUndo(1, "B"), Lines{});
    EXPECT_EQ(recorder->edits.back(), "end plugin.modMain.modReverb.room-size 0 0");

    // Client 1 goes away with an open record and a listen.
    recorder->edits.clear();
    ASSERT_EQ(createUndo(65537, "C"), Lines{});
    ASSERT_EQ(changeParam(65537, 65537, change(entry, 0, 0, values)), Lines{});
    baseConnector->unregisterClient(c1);
    EXPECT_EQ(recorder->edits, (Lines{"begin plugin.modMain.modReverb.room-size 0 0 (1)",
                                      "end plugin.modMain.modReverb.room-size 0 0"}));
    EXPECT_EQ(base->getOpenRecordCount(), 1);   // client 0's record "B" stays
    EXPECT_EQ(base->getParamListenerCount(), 1); // and its listen

    recorder->edits.clear();
    ASSERT_EQ(changeParam(1, 1, change(entry, 0, 0, values)), Lines{});
    EXPECT_EQ(base->deinit(), nullptr);
    EXPECT_EQ(recorder->edits, (Lines{"begin plugin.modMain.modReverb.room-size 0 0 (1)",
                                      "end plugin.modMain.modReverb.room-size 0 0"}));
    EXPECT_EQ(base->getOpenRecordCount(), 0);
    // Detached: client messages fail from now on.
    EXPECT_FALSE(sendInts("request-undo-history", {c0}).empty());
}

TEST_F(ParamInterfaceBaseTest, ShortMessagesChangeNothing)
{
    const struct {
        const char* event;
        std::vector<std::int32_t> ints;
    } cases[] = {
        {"create-undo-data", {5}},      {"remove-undo-data", {}},          {"submit-undo-data", {5}},
        {"reset-param", {1, 0, 0, 99}}, {"set-current-program", {1}},     {"request-preset", {1, 2, 0, 0}},
        {"request-bank", {1, 2}},       {"request-undo-history", {}},     {"set-undo-history-pos", {}},
    };
    ASSERT_EQ(listenRegistry(master, 1), Lines{});
    take(c0);
    for (const auto& c : cases) {
        auto m = msg(c.event);
        for (std::int32_t v : c.ints) {
            m->writeInt32(v);
        }
        EXPECT_FALSE(send(*m).empty()) << c.event;
    }
    EXPECT_EQ(base->getOpenRecordCount(), 0);
    EXPECT_TRUE(take(c0).empty());
    EXPECT_EQ(master->getCurrentProgram(), 0);
}

// ---- registries ----

TEST_F(ParamInterfaceBaseTest, ListenToARegistryAnswersItsNames)
{
    EXPECT_FALSE(sendInts("set-current-program", {1, 3}).empty()); // no listen yet: an error
    master->setCurrentProgram(3, nullptr);
    take(c0);
    take(c1);
    ASSERT_EQ(listenRegistry(master, 65537), Lines{});
    std::vector<Received> got = take(c1);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].name, "update-registry");
    EXPECT_EQ(got[0].i32(), 65537);
    EXPECT_EQ(got[0].i32(), 0);
    EXPECT_EQ(got[0].str(), kMasterId);
    EXPECT_EQ(got[0].i32(), 3);
    EXPECT_EQ(got[0].i32(), 20);
    EXPECT_EQ(got[1].i32(), 65537);
    EXPECT_EQ(got[1].i32(), 1);
    got[1].str();
    EXPECT_EQ(got[1].i32(), -1);
    EXPECT_EQ(got[1].i32(), master->getFactoryRom()->presets.count());
    EXPECT_TRUE(take(c0).empty());

    // A registry that is not a master: one answer, no names.
    ASSERT_EQ(listenRegistry(routing, 2), Lines{});
    got = take(c0);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].i32(), 2);
    EXPECT_EQ(got[0].i32(), 0);
    EXPECT_EQ(got[0].str(), "DKIO");
    EXPECT_EQ(got[0].i32(), -1);
    EXPECT_EQ(got[0].i32(), 0);

    // A listen id in use makes nothing.
    ASSERT_EQ(listenRegistry(routing, 2), Lines{});
    EXPECT_TRUE(take(c0).empty());
}

TEST_F(ParamInterfaceBaseTest, ProgramChangesReachEveryRegistryListenerUntilItUnlistens)
{
    ASSERT_EQ(listenRegistry(master, 1), Lines{});
    ASSERT_EQ(listenRegistry(master, 65537), Lines{});
    take(c0);
    take(c1);
    ASSERT_EQ(sendInts("set-current-program", {1, 5}), Lines{});
    for (std::int32_t client : {c0, c1}) {
        bool sawRegistry = false;
        for (Received& r : take(client)) {
            if (r.name == "update-registry") {
                r.i32();
                EXPECT_EQ(r.i32(), 0);
                r.str();
                EXPECT_EQ(r.i32(), 5);
                sawRegistry = true;
            }
        }
        EXPECT_TRUE(sawRegistry) << client;
    }
    // To the current program, outside the bank, on a non-master: nothing.
    ASSERT_EQ(listenRegistry(routing, 2), Lines{});
    take(c0);
    for (const auto& [id, index] : std::vector<std::pair<int, int>>{{1, 5}, {1, 20}, {1, -1}, {2, 1}}) {
        ASSERT_EQ(sendInts("set-current-program", {id, index}), Lines{});
    }
    EXPECT_TRUE(take(c0).empty());
    EXPECT_EQ(master->getCurrentProgram(), 5);

    ASSERT_EQ(sendInts("unlisten-registry", {65537}), Lines{});
    take(c1);
    ASSERT_EQ(sendInts("set-current-program", {1, 6}), Lines{});
    for (const std::string& name : names(c1)) {
        EXPECT_NE(name, "update-registry");
    }
}

TEST_F(ParamInterfaceBaseTest, RequestsForPresetsAndBanks)
{
    ASSERT_EQ(listenRegistry(master, 1), Lines{});
    ASSERT_EQ(listenRegistry(routing, 2), Lines{});
    ASSERT_EQ(listenRegistry(nullptr, 3), Lines{});
    take(c0);

    ASSERT_EQ(sendInts("request-preset", {1, 42, 1, 2, -1}), Lines{});
    std::vector<Received> got = take(c0);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].name, "registry-data");
    EXPECT_EQ(got[0].i32(), 1);
    EXPECT_EQ(got[0].i32(), 42);
    EXPECT_EQ(got[0].i32(), 1);
    kep::CAudioPreset preset;
    ASSERT_EQ(preset.load(*got[0].in), nullptr);
    EXPECT_EQ(lowBytes(preset.name), lowBytes(master->getFactoryRom()->presets[2]->name));

    // An index beyond the bank still answers, with no preset after the kind.
    ASSERT_EQ(sendInts("request-preset", {1, 43, 0, 20, -1}), Lines{});
    got = take(c0);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].i32(), 1);
    EXPECT_EQ(got[0].i32(), 43);
    EXPECT_EQ(got[0].i32(), 1);
    EXPECT_TRUE(got[0].atEnd());

    // A bank from a registry that is not a master: kind 0 and no bank.
    ASSERT_EQ(sendInts("request-bank", {2, 44, 0}), Lines{});
    got = take(c0);
    ASSERT_EQ(got.size(), 1u);
    got[0].i32();
    got[0].i32();
    EXPECT_EQ(got[0].i32(), 0);
    EXPECT_TRUE(got[0].atEnd());

    // A listen id without a registry: the error names it, and nothing is sent.
    const Lines error = sendInts("request-preset", {3, 45, 1, 0, -1});
    ASSERT_FALSE(error.empty());
    EXPECT_NE(error[0].find("Param registry object '3' is NULL."), std::string::npos);
    const Lines unknown = sendInts("request-bank", {9, 46, 1});
    ASSERT_FALSE(unknown.empty());
    EXPECT_NE(unknown[0].find("No param registry object '9' found."), std::string::npos);
    EXPECT_TRUE(take(c0).empty());
}

TEST_F(ParamInterfaceBaseTest, IncompatiblePresetIsRefusedWithItsError)
{
    ASSERT_EQ(listenRegistry(master, 1), Lines{});
    set("modReverb.room-size", 0.7);
    kep::CAudioPreset foreign;
    master->capturePreset(foreign, -1);
    foreign.name = "XXXX:Elsewhere";
    auto m = msg("activate-preset");
    m->writeInt32(1).writeInt32(-1);
    m->addResult(foreign.save(m->stream()));
    const Lines error = send(*m);
    ASSERT_FALSE(error.empty());
    EXPECT_NE(error[0].find("Incompatible preset."), std::string::npos);
    EXPECT_EQ(value("modReverb.room-size"), 0.7);
}

} // namespace
} // namespace glent::test
