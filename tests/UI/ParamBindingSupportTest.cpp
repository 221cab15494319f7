/*
 * Checks the parameter-binding fixtures themselves, so that control tests can rely on them. Two
 * tests drive the editor's client directly and compare the recorded messages, host edits and
 * instance values, and the third opens a window on the connected editor. Reading messages() or
 * edits() empties that record, so each expectation covers only what came since the last read.
 */
#include "UI/ParamBindingTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace glent::test {
namespace {

using ParamBindingSupportTest = ParamBindingFixture;
using ParamBindingSupportWindowTest = ParamBindingWindowFixture;

TEST_F(ParamBindingSupportTest, EditorClientListensToTheFixturesParametersThroughTheInstance)
{
    EXPECT_EQ(client->groupCount, 8);
    RecordingParamListener pair;
    RecordingParamListener room;
    const std::int32_t pairId = client->listenParam(kBindPair, &pair);
    const std::int32_t roomId = client->listenParam(kBindRoom, &room);
    tick();
    EXPECT_EQ(pair.calls, (std::vector<std::string>{"info 1", "change 9999 0 2 0.5 1 0.25 2", "change 0 0 2 0.5 1 0.25 2"}));
    ASSERT_EQ(room.calls.size(), 10u);
    // Two leading calls as for the pair, then one per group 0 to 7, make ten, so index 9 is the
    // last group.
    EXPECT_EQ(room.calls[9], "change 7 0 1 0.25");
    EXPECT_EQ(messages(), (std::vector<std::string>{"listen-param plugin.modMain.bind.pair",
                                                    "listen-param plugin.modMain.bind.room"}));
    // The listeners are locals and the client outlives them, so both are removed before the test
    // body ends.
    client->unlistenParam(pairId);
    client->unlistenParam(roomId);
    EXPECT_EQ(messages(), (std::vector<std::string>{"unlisten-param", "unlisten-param"}));
}

TEST_F(ParamBindingSupportTest, UndoRecordsAreNumberedAndHostEditsRecorded)
{
    RecordingParamListener listener;
    const std::int32_t listenId = client->listenParam(kBindSpan, &listener);
    const std::int32_t undoId = client->createUndoData(kep::CString("Span change"), false, -1);
    const std::vector<double> v{3.0};
    kep::CAudioParamChange change = floatChange(entry(kBindSpan)->getInfo(), 0, 0, v);
    client->changeParam(listenId, undoId, change);
    client->submitUndoData(undoId, kep::CString());
    // The submit title is empty, which leaves the trailing space after #1.
    EXPECT_EQ(messages(), (std::vector<std::string>{"listen-param plugin.modMain.bind.span",
                                                    "create-undo-data #1 Span change 0 -1",
                                                    "change-param #1 0 0 1 0: 3", "submit-undo-data #1 "}));
    EXPECT_EQ(edits(), (std::vector<std::string>{"begin plugin.modMain.bind.span 0 0", "end plugin.modMain.bind.span 0 0"}));
    // 3 lies inside the reversed range 10 to 2, so it arrives unchanged.
    EXPECT_EQ(values(kBindSpan), std::vector<double>{3.0});
    client->unlistenParam(listenId);
}

TEST_F(ParamBindingSupportWindowTest, WindowsOpenBesideTheConnectedClient)
{
    EXPECT_NE(openWindow(ui, "win", {{"width", "100"}, {"height", "50"}}), nullptr);
    EXPECT_EQ(client->groupCount, 8);
}

} // namespace
} // namespace glent::test
