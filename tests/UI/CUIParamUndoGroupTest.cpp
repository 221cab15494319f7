/*
 * Runs an undo group against a recording client and compares, line by line, what the client was
 * told. Opening the group creates an undo record, adding a parameter makes its bridge adopt that
 * record, and the writes that follow carry its number. Commit, discard, clear and release then
 * settle the record, and the tests check which record is open afterwards. The message and edit
 * logs are emptied by each read, so every expectation covers only what happened since the previous
 * one.
 */
#include "UI/CUIParamUndoGroup.h"

#include "UI/ParamBindingTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace glent::test {
namespace {

using Lines = std::vector<std::string>;

class UIParamUndoGroupTest : public ParamBindingFixture {
protected:
    void SetUp() override
    {
        ParamBindingFixture::SetUp();
        bridge("room", kBindRoom);
        bridge("pair", kBindPair);
        bridge("mode", kBindMode);
        // Reading the log here throws away what building the three bridges sent, so a test's first
        // expectation starts with the group's own record.
        messages();
    }

    // The UI parameter of an owner "ui.main.<name>" bound to a bridge in a fixed group.
    kep::CUIParam* undoGroupParam(const char* name, const char* bridgePath, const char* group = "0")
    {
        // Each owner's child has the same name, "ui-param", so the lookup below works for any
        // owner. An empty bridge path gives a parameter without a bridge.
        kep::CObject* made = build(window, {"test:param-owner", name, {}, {{"ui:ui-param", "ui-param",
                                                                            {{"bridge", bridgePath}, {"group-selector", group}},
                                                                            {}}}});
        EXPECT_NE(made, nullptr);
        return made != nullptr ? dynamic_cast<kep::CUIParam*>(made->findChild(kep::CString("ui-param"))) : nullptr;
    }

    // A gesture's writes: the change goes on with the adopted record and is left to the group.
    static void undoGroupWrite(kep::CUIParam* p, double value, std::int32_t element = 0)
    {
        p->beginChange(false, -1, nullptr, true);
        // The present value is read first so that only component 0 changes and the other
        // components are written back as they were.
        kep::UIValue v = p->getValue(element);
        v[0] = value;
        p->setValue(element, -1, v);
        p->endChange(true);
    }

    kep::CUIParamUndoGroup group;
};

TEST_F(UIParamUndoGroupTest, AGestureIsOneStepTitledByItsParameterAndGroupAndTheNextRecordOpens)
{
    group.init(client);
    kep::CUIParam* room = undoGroupParam("knob", "ui.room");
    // Opening the group already creates record #1, before any parameter is added.
    EXPECT_EQ(messages(), Lines{"create-undo-data #1  0 -1"});
    group.addParam(room);
    undoGroupWrite(room, 0.5);
    undoGroupWrite(room, 0.75);
    group.commit(kep::CString());
    // Both writes carry #1, which makes them a single undo step. The title shows the group
    // selector plus one, so selector "0" reads "(1)".
    EXPECT_EQ(messages(), (Lines{"change-param #1 0 0 1 0: 0.5", "change-param #1 0 0 1 0: 0.75",
                                 "submit-undo-data #1 Room size change (1)", "create-undo-data #2  0 -1"}));
    // Two begin/end changes yield one edit pair, because each change was left to the group and the
    // commit closed the edit once.
    EXPECT_EQ(edits(), (Lines{"begin plugin.modMain.bind.room 0 0", "end plugin.modMain.bind.room 0 0"}));
    EXPECT_EQ(room->getBridge()->getUndoId(), -1) << "the bridge let go of the filed record";
    EXPECT_EQ(group.getParamCount(), 0);

    // The first commit emptied the list and nothing was written since, so record #2 is removed
    // instead of submitted, and #3 takes its place.
    group.commit(kep::CString());
    EXPECT_EQ(messages(), (Lines{"remove-undo-data #2", "create-undo-data #3  0 -1"})) << "nothing wrote";
    EXPECT_EQ(edits(), Lines{});
}

TEST_F(UIParamUndoGroupTest, TheTitleNamesTheWritersOnlyWithOneParenthesisPerDistinctGroupName)
{
    group.init(client);
    kep::CUIParam* room = undoGroupParam("knob", "ui.room", "2");
    kep::CUIParam* pair = undoGroupParam("pair", "ui.pair", "0");
    kep::CUIParam* mode = undoGroupParam("mode", "ui.mode");
    kep::CUIParam* room2 = undoGroupParam("knob2", "ui.room", "2");
    messages();
    // The list holds room twice, and room2 is a second parameter on the same bridge and group.
    // Four distinct parameters remain, as duplicates are found per parameter and not per bridge.
    for (kep::CUIParam* p : {room, pair, room, mode, room2}) {
        group.addParam(p);
    }
    EXPECT_EQ(group.getParamCount(), 4) << "a parameter added twice is listed once";
    undoGroupWrite(room, 0.5);
    undoGroupWrite(pair, 0.1);
    group.commit(kep::CString());
    const Lines sent = messages();
    // Two writes, the submit and the next create make four lines, which puts the submit at index
    // 2.
    ASSERT_EQ(sent.size(), 4u);
    // Selector "0" sorts before "2", so Pair gives the name although Room size was written first,
    // and the groups follow as (1) and (3).
    EXPECT_EQ(sent[2], "submit-undo-data #1 Pair change (1) (3)")
        << "first name of the first key; the unwritten Mode is not named, the shared Room size counted once";

    // Several names under the first key take a given title; one name always gives its own.
    kep::CUIParam* pairInRoomGroup = undoGroupParam("pair2", "ui.pair", "2");
    messages();
    // Both have to be added again because the commit above emptied the list.
    for (kep::CUIParam* p : {room, pairInRoomGroup}) {
        group.addParam(p);
    }
    undoGroupWrite(room, 0.25);
    undoGroupWrite(pairInRoomGroup, 0.3);
    group.commit(kep::CString("Both"));
    // Room size and Pair now share selector "2", so no single name fits and the given title is
    // used with "(3)".
    EXPECT_EQ(messages().at(2), "submit-undo-data #2 Both (3)");
    group.addParam(room);
    undoGroupWrite(room, 0.6);
    group.commit(kep::CString("Ignored"));
    // With one write the submit moves up to index 1. Room size is the only name under its key, so
    // the given title is passed over.
    EXPECT_EQ(messages().at(1), "submit-undo-data #3 Room size change (3)");

    group.addParam(mode);
    undoGroupWrite(mode, 1.0);
    group.commit(kep::CString());
    EXPECT_EQ(messages().at(1), "submit-undo-data #4 Mode change") << "only single-group parameters: no group";
}

TEST_F(UIParamUndoGroupTest, DiscardClearAndReopenKeepOneRecordOpen)
{
    group.init(client);
    kep::CUIParam* room = undoGroupParam("knob", "ui.room");
    // The empty path leaves this parameter without a bridge, and adding it must be a no-op.
    kep::CUIParam* idle = undoGroupParam("idle", "");
    messages();
    group.addParam(idle);
    EXPECT_EQ(group.getParamCount(), 0) << "no bridge";

    group.addParam(room);
    undoGroupWrite(room, 0.9);
    group.discard();
    // The write had already reached the client under #1. Discarding removes that record without
    // submitting it and opens #2 at once.
    EXPECT_EQ(messages(), (Lines{"change-param #1 0 0 1 0: 0.9", "remove-undo-data #1", "create-undo-data #2  0 -1"}));
    // The edit is closed on discard too, so no begin is left without its end.
    EXPECT_EQ(edits(), (Lines{"begin plugin.modMain.bind.room 0 0", "end plugin.modMain.bind.room 0 0"}));

    group.addParam(room);
    group.clear();
    EXPECT_EQ(room->getBridge()->getUndoId(), -1);
    EXPECT_NE(group.getOpenUndoId(), -1) << "clear leaves the record open";
    EXPECT_TRUE(group.isAllUngrouped());

    group.commitAndReopen();
    // Nothing was written since the discard, so #2 is removed and not submitted. The reopened
    // record is created with 1 in the field where init, commit and discard send 0.
    EXPECT_EQ(messages(), (Lines{"remove-undo-data #2", "create-undo-data #3  1 -1"}));
}

TEST_F(UIParamUndoGroupTest, ReleaseDropsTheOpenRecordOnlyThroughAClientThatStillResolves)
{
    // Counted before init, so the comparisons hold whatever number of records was open already.
    const std::int32_t before = recordingBase->getOpenRecordCount();
    group.init(client);
    kep::CUIParam* room = undoGroupParam("knob", "ui.room");
    group.addParam(room);
    undoGroupWrite(room, 0.4);
    EXPECT_EQ(recordingBase->getOpenRecordCount(), before + 1);
    group.release(client);
    EXPECT_EQ(recordingBase->getOpenRecordCount(), before);
    EXPECT_EQ(edits(), (Lines{"begin plugin.modMain.bind.room 0 0", "end plugin.modMain.bind.room 0 0"}));
    // The bridge must drop the number as well, or later writes would name a record that no longer
    // exists.
    EXPECT_EQ(room->getBridge()->getUndoId(), -1);
    messages();

    kep::CUIParamUndoGroup other;
    other.init(client);
    // With a null client there is nobody to tell, so no removal is sent, yet the group still
    // forgets its number.
    other.release(nullptr);
    EXPECT_EQ(messages(), Lines{"create-undo-data #2  0 -1"}) << "a gone client is not reached";
    EXPECT_EQ(other.getOpenUndoId(), -1);
}

} // namespace
} // namespace glent::test
