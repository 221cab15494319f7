/*
 * Exercises a UI parameter in its two modes, bound to a parameter bridge or holding a simple value
 * as text of its own. Each test builds an owner with one such child and writes through the child
 * or straight through the bridge. The owner records the notices it receives, while undo messages
 * and host edits go to separate logs. Reading a log empties it, so the order of the reads is part
 * of what is tested. Some state is evaluated only when asked for, which makes a call such as
 * isActive() a step in itself.
 */
#include "UI/CUIParam.h"

#include "UI/ParamBindingTestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace glent::test {
namespace {

using Lines = std::vector<std::string>;

// Fills component 0 and leaves the others as the default constructor set them, which is enough for
// the one-component parameters here.
kep::UIValue uiParamValue(double a)
{
    kep::UIValue v;
    v[0] = a;
    return v;
}

// Keeps both bridges at hand so that a test can change a parameter behind the UI parameter's back.
class UIParamTest : public ParamBindingFixture {
protected:
    void SetUp() override
    {
        ParamBindingFixture::SetUp();
        room = bridge("room", kBindRoom);
        span = bridge("span", kBindSpan);
        messages();
    }

    // An owner "ui.main.<name>" with one UI parameter "ui-param" of those attributes; its calls
    // are taken.
    RecordingParamOwner* owner(const char* name, const Attrs& paramAttrs, const Attrs& ownerAttrs = {})
    {
        auto* made = static_cast<RecordingParamOwner*>(
            build(window, {"test:param-owner", name, ownerAttrs, {{"ui:ui-param", "ui-param", paramAttrs, {}}}}));
        // Reports a failed build without ending the test, as a function with a result cannot use
        // ASSERT; the result is then null.
        EXPECT_NE(made, nullptr) << (lastError ? kep::errorToText(lastError.get()).data8() : "");
        return made;
    }
    // Needs a non-null owner. The result is null if the child is missing or of another class.
    static kep::CUIParam* paramOf(kep::CObject* o)
    {
        return dynamic_cast<kep::CUIParam*>(o->findChild(kep::CString("ui-param")));
    }

    kep::CParamBridge* room = nullptr;
    kep::CParamBridge* span = nullptr;
};

TEST_F(UIParamTest, DirectOwnerHearsTheRegistrationTheActivityAndTheRangeOfEachChangeOfItsGroup)
{
    RecordingParamOwner* knob = owner("knob", {{"bridge", "ui.room"}, {"group-selector", "2"}});
    kep::CUIParam* p = paramOf(knob);
    EXPECT_EQ(knob->take(), (Lines{"registered ui-param", "activated ui-param", "changed ui-param 0 0"}));
    EXPECT_EQ(p->getCurrentGroup(), 2);

    p->setValue(0, -1, uiParamValue(0.5));
    EXPECT_EQ(knob->take(), (Lines{"changed ui-param 0 1", "changed ui-param 0 1"})) << "own copy, then the echo";
    EXPECT_EQ(values(kBindRoom, 2), std::vector<double>{0.5});
    // The bridge takes the group first and then the element, the reverse of the UI parameter's
    // order, so this writes group 3 while the knob shows group 2.
    room->setValue(3, 0, uiParamValue(0.1));
    EXPECT_EQ(knob->take(), Lines{}) << "another group";
    // The last argument marks the change as replacing. The owner then hears a count of 0 instead
    // of the number of elements written.
    const kep::UIValue replacing[] = {uiParamValue(0.2)};
    room->setValues(2, 0, 1, replacing, true);
    EXPECT_EQ(knob->take(), (Lines{"changed ui-param 0 0", "changed ui-param 0 0"})) << "a replacing change";
    EXPECT_TRUE(set(room, "param", kBindRoom).empty());
    EXPECT_EQ(knob->take(), Lines{}) << "a lost description brings no notice";
    // The loss is noticed by this very call, which is why the deactivation appears in the log only
    // after it.
    EXPECT_FALSE(p->isActive());
    EXPECT_EQ(knob->take(), Lines{"deactivated ui-param"});
    // The bridge picks up the description again on the tick, so the activation cannot be seen
    // earlier.
    tick();
    EXPECT_EQ(knob->take(), (Lines{"activated ui-param", "changed ui-param 0 0", "changed ui-param 0 0"}))
        << "the re-format (group 9999), then the values of group 2";

    RecordingParamOwner* any = owner("any", {{"bridge", "ui.room"}, {"is-update-on-any-group", "true"}});
    any->take();
    room->setValue(6, 0, uiParamValue(0.3));
    EXPECT_EQ(any->take(), (Lines{"changed ui-param 0 1", "changed ui-param 0 1"}));
    RecordingParamOwner* single = owner("single", {{"bridge", "ui.span"}, {"group-selector", "4"}});
    single->take();
    // Written to group 0 while the control selects group 4; a single-group parameter has one value
    // for all of them, so the notice still arrives.
    span->setPlainValue(0, 0, uiParamValue(7));
    EXPECT_EQ(single->take(), (Lines{"changed ui-param 0 1", "changed ui-param 0 1"})) << "single-group parameter";
    EXPECT_DOUBLE_EQ(paramOf(single)->getPlainValue()[0], 7.0);
}

TEST_F(UIParamTest, ANegativeElementOffsetMakesItInactiveAtTheNextEvaluation)
{
    RecordingParamOwner* knob = owner("knob", {{"bridge", "ui.room"}, {"element", "-1"}});
    kep::CUIParam* p = paramOf(knob);
    // The offset is not judged while the object is being built, so the owner first hears an
    // activation.
    EXPECT_EQ(knob->take(), (Lines{"registered ui-param", "activated ui-param", "changed ui-param 0 0"}));
    EXPECT_FALSE(p->isActive());
    EXPECT_EQ(knob->take(), Lines{"deactivated ui-param"});
    // Element 1 with an offset of -1 would land on the valid element 0, yet an inactive parameter
    // refuses the write and reads 0.
    p->setValue(1, 0, uiParamValue(1));
    EXPECT_EQ(p->getValue(1)[0], 0.0);
    EXPECT_EQ(p->getElementCount(), 0);
    EXPECT_EQ(messages(), Lines{});
    EXPECT_TRUE(set(p, "element", "0").empty());
    EXPECT_TRUE(p->isActive());
    EXPECT_DOUBLE_EQ(p->getPlainValue()[0], 0.25);
}

TEST_F(UIParamTest, AChangeFilesOneRecordAtItsOutermostEndAndOnlyWhenItWrote)
{
    RecordingParamOwner* knob = owner("knob", {{"bridge", "ui.room"}});
    kep::CUIParam* p = paramOf(knob);
    p->beginChange(false, -1, nullptr, false);
    // The inner change brings arguments of its own, but the record carries those of the outer one:
    // it ends in 0 -1 and not in 5.
    p->beginChange(true, 5, nullptr, false);
    // The record is created by the first write and not by opening the change.
    EXPECT_EQ(messages(), Lines{});
    p->setValue(0, -1, uiParamValue(1));
    // Only the depth falls here; the submit waits for the outer end.
    p->endChange(false);
    EXPECT_EQ(messages(), (Lines{"create-undo-data #1 Room size change (1) 0 -1", "change-param #1 0 0 1 0: 1"}));
    p->endChange(false);
    EXPECT_EQ(messages(), Lines{"submit-undo-data #1 "});
    EXPECT_EQ(edits(), (Lines{"begin plugin.modMain.bind.room 0 0", "end plugin.modMain.bind.room 0 0"}));

    p->beginChange(false, -1, nullptr, false);
    p->endChange(false);
    p->setValue(0, -1, uiParamValue(0.5));
    // The dash in place of a record number shows a write outside any change.
    EXPECT_EQ(messages(), Lines{"change-param - 0 0 1 0: 0.5"}) << "a change without writes leaves nothing pending";

    // With linked groups the title lists them in place of the current one, counted from one:
    // groups 1 and 3 become (2, 4).
    kep::CArray<std::int32_t> linked;
    linked.add(1);
    linked.add(3);
    p->beginChange(false, -1, &linked, false);
    p->setValue(0, 1, uiParamValue(0.1));
    p->setValue(0, 3, uiParamValue(0.3));
    p->endChange(true);
    EXPECT_EQ(messages(), (Lines{"create-undo-data #2 Room size change (2, 4) 0 -1", "change-param #2 1 0 1 0: 0.1",
                                 "change-param #2 3 0 1 0: 0.3"}));
    EXPECT_NE(room->getUndoId(), -1) << "skip-submit leaves the record to its filer";
    // The record was left open on purpose, so the test submits it itself before the next change
    // begins.
    room->submitUndo();
    messages();

    p->endChange(false);
    // If the depth fell to -1, the next beginChange would bring it only to 0 and would not count
    // as the outermost one. The complete record that follows shows that it does.
    EXPECT_EQ(p->getChangeDepth(), 0) << "an unpaired end";
    p->beginChange(false, -1, nullptr, false);
    p->setValue(0, -1, uiParamValue(0.2));
    p->endChange(false);
    EXPECT_EQ(messages(), (Lines{"create-undo-data #3 Room size change (1) 0 -1", "change-param #3 0 0 1 0: 0.2",
                                 "submit-undo-data #3 "}));
}

TEST_F(UIParamTest, ResetsAndCopiesBetweenGroupsAreOneStepEach)
{
    RecordingParamOwner* knob = owner("knob", {{"bridge", "ui.room"}, {"group-selector", "1"}});
    kep::CUIParam* p = paramOf(knob);
    p->setValue(0, -1, uiParamValue(0.75));
    messages();
    // Group 4 is named (5) in the title, and the value comes from the current group 1.
    p->copyToGroup(4);
    EXPECT_EQ(messages(), (Lines{"create-undo-data #1 Room size change (5) 0 -1", "change-param #1 4 0 1 1: 0.75",
                                 "submit-undo-data #1 "}));
    // Neither copy may create a record, as an undo step that changes nothing would otherwise be
    // left behind.
    p->copyFromGroup(1);
    p->copyFromGroup(9);
    EXPECT_EQ(messages(), Lines{}) << "the current group itself, and a group that holds nothing";
    p->resetToDefault(0, true, false);
    EXPECT_EQ(messages(), (Lines{"create-undo-data #2 Room size reset (2) 0 -1", "reset-param #2 1 0 0",
                                 "submit-undo-data #2 "}));
    EXPECT_EQ(values(kBindRoom, 1), std::vector<double>{0.25});
}

TEST_F(UIParamTest, SimpleModeKeepsFourDecimalsOfItsMappedRange)
{
    struct Case {
        const char* what;
        Attrs attrs;
        std::function<void(kep::CUIParam*)> act;
        std::string stored;
        double normalised;
    };
    // A normalised value x is stored as min + x * (max - min) with four decimals: 0.4 + 0.5 x 0.6
    // = 0.7000. Text set directly is kept as written, hence 0.5 and 1 without padding. The range
    // of zero width would mean a division by zero and so reads 0.
    const std::vector<Case> cases = {
        {"0.4 to 1 stores 0.5 as 0.7000", {{"simple-min-value", "0.4"}, {"simple-max-value", "1"}},
         [](kep::CUIParam* p) { p->setValue(0, -1, uiParamValue(0.5)); }, "0.7000", 0.5},
        {"an empty range reads 0", {{"simple-min-value", "0.5"}, {"simple-max-value", "0.5"}},
         [](kep::CUIParam* p) { kep::freeError(p->setSimpleValueText(kep::CString("0.5"), true)); }, "0.5", 0.0},
        {"true reads 1", {{"simple-min-value", "0"}, {"simple-max-value", "1"}},
         [](kep::CUIParam* p) { EXPECT_TRUE(set(p, "shared-attribute-value", "true").empty()); }, "1", 1.0},
        {"the plain write is taken as normalised", {{"simple-min-value", "0"}, {"simple-max-value", "10"}},
         [](kep::CUIParam* p) { p->setPlainValue(0, -1, uiParamValue(0.25)); }, "2.5000", 0.25},
        {"the default is written through the range",
         {{"simple-min-value", "0"}, {"simple-max-value", "10"}, {"simple-def-value", "4"}},
         [](kep::CUIParam* p) { p->resetToDefault(0, true, false); }, "4.0000", 0.4},
    };
    int n = 0;
    for (const Case& c : cases) {
        Attrs attrs = c.attrs;
        attrs.emplace_back("is-simple-attr", "true");
        RecordingParamOwner* o = owner(("simple" + std::to_string(n++)).c_str(), attrs);
        kep::CUIParam* p = paramOf(o);
        ASSERT_NE(p, nullptr) << c.what;
        EXPECT_TRUE(p->isActive()) << c.what;
        c.act(p);
        EXPECT_EQ(lowBytes(p->getStoredText()), c.stored) << c.what;
        EXPECT_DOUBLE_EQ(p->getValue()[0], c.normalised) << c.what;
    }
    // Simple values do not pass through a bridge, so none of these writes leaves a change or undo
    // message.
    EXPECT_EQ(messages(), Lines{});
}

// A simple value that is no number, or whose ten-thousandths do not fit 64 bits, is refused with an
// error and the stored text stays; an element offset near the int limit never wraps round to a
// negative element.
TEST_F(UIParamTest, UnstorableValuesAreRefusedAndElementOffsetsNeverWrap)
{
    RecordingParamOwner* o = owner("simple", {{"is-simple-attr", "true"},
                                              {"simple-min-value", "0"},
                                              {"simple-max-value", "1e16"},
                                              {"shared-attribute-value", "2"}});
    kep::CUIParam* p = paramOf(o);
    ASSERT_NE(p, nullptr);
    // The scaled value 5e15 x 10000 = 5e19 is above the 64-bit maximum of about 9.2e18.
    for (const double x : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 0.5}) {
        SCOPED_TRACE(x);
        kep::CErrorPtr err(p->setSimpleValue(x));
        EXPECT_NE(err, nullptr) << "0.5 maps to 5e15, beyond four decimals in 64 bits";
        EXPECT_EQ(lowBytes(p->getStoredText()), "2");
    }
    // Shows that the wide range alone is no obstacle: 1e-12 x 1e16 = 10000, which is 1e8 in
    // ten-thousandths.
    kep::CErrorPtr small(p->setSimpleValue(1e-12));
    EXPECT_EQ(small, nullptr);
    EXPECT_EQ(lowBytes(p->getStoredText()), "10000.0000") << "1e-12 of 1e16";

    RecordingParamOwner* far = owner("far", {{"bridge", "ui.room"}, {"element", "2147483647"}});
    kep::CUIParam* q = paramOf(far);
    EXPECT_TRUE(q->isActive());
    // Offset and element add up to 2147483648, which as a 32-bit int would wrap to a negative
    // element.
    q->setValue(1, -1, uiParamValue(0.5));
    q->setValue(0, -1, uiParamValue(0.5));
    EXPECT_EQ(messages(), Lines{}) << "element 2147483647 lies beyond the parameter, 2147483648 beyond the int range";
    EXPECT_EQ(q->getPlainValue(1)[0], 0.25) << "the default of element 0";
}

TEST_F(UIParamTest, AGroupSelectorMovesTheCurrentGroup)
{
    auto* selector = static_cast<kep::CParamGroupSelector*>(
        make(ui, "groupsel", {{"group-index", "3"}}, "ui:param-group-selector"));
    RecordingParamOwner* knob = owner("knob", {{"bridge", "ui.room"}, {"group-selector", "ui.groupsel"}});
    kep::CUIParam* p = paramOf(knob);
    EXPECT_EQ(p->getCurrentGroup(), 3);
    knob->take();
    EXPECT_TRUE(selector->setGroup(5) == nullptr);
    EXPECT_EQ(p->getCurrentGroup(), 5);
    // Moving to another group is heard as one notice with count 0, as for a replacing change.
    EXPECT_EQ(knob->take(), Lines{"changed ui-param 0 0"});
    p->setValue(0, -1, uiParamValue(0.9));
    EXPECT_EQ(values(kBindRoom, 5), std::vector<double>{0.9});
}

TEST_F(UIParamTest, InitFailsWithoutAHandlerParentOrWithABadPath)
{
    struct Case {
        const char* what;
        const char* parentTag;
        Attrs attrs;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"a parent that is no handler", "test:view", {}, "Parent object does not support ui-param."},
        {"a shared attribute that does not exist", "test:param-owner", {{"shared-attribute", "ui.nothing"}},
         "Invalid parameter shared attribute 'ui.nothing'."},
        {"a bridge that does not exist", "test:param-owner", {{"bridge", "ui.nothing"}},
         "Name attribute 'bridge' refers to a non-existent object 'ui.nothing' ('ui.nothing') at ui.main.bad3.ui-param."},
        {"a group selector of another class", "test:param-owner", {{"bridge", "ui.room"}, {"group-selector", "ui.room"}},
         "Name attribute 'group-selector' refers to object 'ui.room' ('ui.room') of incompatible type at ui.main.bad4.ui-param."},
    };
    // The expected messages contain the names bad3 and bad4, so the position of a case in the
    // table matters; a new one belongs at the end.
    int n = 1;
    for (const Case& c : cases) {
        const std::string name = "bad" + std::to_string(n++);
        EXPECT_EQ(build(window, {c.parentTag, name, {}, {{"ui:ui-param", "ui-param", c.attrs, {}}}}), nullptr) << c.what;
        // Fatal, because the next check reads the first line of the error.
        ASSERT_TRUE(lastError) << c.what;
        EXPECT_EQ(lowBytes(*lastError->lines[0]), c.message) << c.what;
    }
}

} // namespace
} // namespace glent::test
