// The gesture engine over real parameters: pointer moves scripted through the drag tracker's
// reference position, undo records and host edit gestures as the instance's base sees them.

#include "UI/Controls/CUIParamController.h"

#include "Audio/Converters/CAudioParamConverterReal.h"
#include "UI/CGlobalSettings.h"
#include "UI/CHIDInfo.h"
#include "UI/CUpdateTimer.h"
#include "UI/CValueList.h"
#include "UI/ParamBindingTestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace glent::test {
namespace {

using Lines = std::vector<std::string>;
using kep::CUIParamController;

// Knobs built here hang under the test window and edit real parameters through the bridges made in
// SetUp. Scripted pointer positions take the place of a mouse. messages() and edits() hand over
// what was logged since their last call, so an added or removed drain changes what the next
// expectation sees.
class UIParamControllerTest : public ParamBindingFixture {
protected:
    void SetUp() override
    {
        ParamBindingFixture::SetUp();
        // A fatal failure in the base's SetUp only returns from that function, so it has to be
        // asked for here before anything the base should have made is used.
        if (HasFatalFailure()) {
            return;
        }
        static const kep::CreatorEntry creators[] = {
            {"ui:ui-param-controller", &kep::createObject<CUIParamController>, &CUIParamController::describeClass},
            {"ui:value-list-manual", &kep::createObject<kep::CValueList>, &kep::CValueList::describeClass},
            {"", nullptr, nullptr},
        };
        // Both classes need their creators before a test builds an object with one of these tags.
        ASSERT_EQ(registerMissingCreators(creators), nullptr);
        // control() passes ui:update-timer as its timer-tag, and the timer group names core:timer
        // in turn, so each of these tags needs a template to build from.
        loadShared(R"(<root><template obj:name="ui:update-timer">
            <ui:update-timer fps="" interval="" order-asc="0"/></template>
            <template obj:name="ui:update-timer-group"><ui:update-timer-group interval="" timer-tag="core:timer"/></template>
            <template obj:name="core:timer"><core:timer/></template></root>)");
        // A discrete parameter of whole units 0 to 10.
        loadShared(R"(<root><audio:cvt-real obj:name="whole-steps" decimals="0" is-discrete="true"/></root>)",
                   shared->findObject("audio.paramcvt"));
        // Loaded after whole-steps, because the parameter names that converter by its path. Over a
        // range of 0 to 10 one plain unit is 0.1 normalised.
        loadShared(R"(<root><core:object obj:name="steps">
            <audio:param obj:name="ten" element-size="1" converter="shared::audio.paramcvt.whole-steps"
                         min-values="0" max-values="10" def-values="0" visual-name="Steps" is-single-group="true"
                         is-storable="true"/></core:object></root>)",
                   audio->findObject(kep::CString(".modMain")));
        param("steps.ten");
        bridge("steps", "plugin.modMain.steps.ten");
        bridge("room", kBindRoom);
        bridge("pair", kBindPair);
        bridge("mode", kBindMode);
        // Drops what the set-up itself sent, so that each test starts from an empty log.
        messages();
    }

    // A control "ui.main.<name>" owning "ui-param" (paramAttrs) and "ui-param-controller" (more
    // attributes than the product template's in controllerAttrs).
    CUIParamController* control(const char* name, const Attrs& paramAttrs, Attrs controllerAttrs = {})
    {
        Attrs attrs = {{"ui-param", "^ui-param"},  {"interface-client", "ui.interface-client"},
                       {"is-vertical", "true"},    {"sensitivity", "1.0"},
                       {"timer-tag", "ui:update-timer"}};
        // Appended behind the defaults so that a repeated name can replace one: the limits test
        // passes its own is-vertical this way and relies on the later entry winning.
        attrs.insert(attrs.end(), controllerAttrs.begin(), controllerAttrs.end());
        kep::CObject* made = build(window, {"test:param-owner", name, {},
                                            {{"ui:ui-param", "ui-param", paramAttrs, {}},
                                             {"ui:ui-param-controller", "ui-param-controller", attrs, {}}}});
        // A non-fatal check, because the ASSERT macros need a function returning void. After a
        // failed build the caller gets null.
        EXPECT_NE(made, nullptr) << (lastError ? kep::errorToText(lastError.get()).data8() : "");
        auto* c = made != nullptr
                      ? dynamic_cast<CUIParamController*>(made->findChild(kep::CString("ui-param-controller")))
                      : nullptr;
        if (c != nullptr) {
            c->resolveLinks();
        }
        return c;
    }
    // The pointer at window point (x, y): the reference position drags measure from.
    void pointerAt(CUIParamController* c, double y, double x = 0)
    {
        kep::CHIDInfo* hid = c->getHIDInfo();
        ASSERT_NE(hid, nullptr);
        // Position and reference are set together so that they agree. A smaller y raises the value
        // of a vertical control and a larger x that of a horizontal one. Leaving x out puts it
        // back to 0.
        hid->x = hid->refX = x;
        hid->y = hid->refY = y;
    }
    // A relative drag of element 0 at 0.01 per point, the pointer starting at y = 500.
    void press(CUIParamController* c, std::int32_t mode = 1, std::int32_t first = 0, std::int32_t count = 1,
               CUIParamController* master = nullptr)
    {
        // The pointer has to stand at its start before beginDrag, since the drag is measured from
        // there.
        pointerAt(c, 500);
        c->beginDrag(mode, first, count, master, false, false);
        // Set after beginDrag so that this is the speed the moves use. At 0.01 a move from 500 to
        // 480 adds 0.2 to the normalised value.
        c->getDragInfo().setSpeed(0.01);
    }
    // Moves the pointer to y and passes the move on.
    void moveTo(CUIParamController* c, double y, bool stopAtEnds = false)
    {
        pointerAt(c, y);
        c->updateDrag(false, false, stopAtEnds);
    }
    // Reads the component the controller edits, which is the second one for a two-component
    // parameter. Group -1 means the parameter's current group.
    static double at(CUIParamController* c, std::int32_t element = 0, std::int32_t group = -1)
    {
        return c->getUIParam()->getValue(element, group)[c->getValueComponent()];
    }
    // Changes just the edited component by reading the whole value first, so the other components
    // keep theirs. The tick and the two drains then remove the traces of this preparation from the
    // logs.
    void setAt(CUIParamController* c, double v, std::int32_t element = 0)
    {
        kep::UIValue x = c->getUIParam()->getValue(element);
        x[c->getValueComponent()] = v;
        c->getUIParam()->setValue(element, -1, x);
        tick();
        messages();
        edits();
    }
};

// The default is 0.25 and each move counts from the press, not from the previous move: 20 points
// up give 0.25 + 0.20 = 0.45 and 30 points give 0.55.
TEST_F(UIParamControllerTest, ADragIsOneUndoStepWithOneHostEdit)
{
    CUIParamController* knob = control("knob", {{"bridge", "ui.room"}});
    EXPECT_EQ(messages(), Lines{"create-undo-data #1  0 -1"}) << "the undo group's first record";
    press(knob);
    EXPECT_TRUE(knob->isDragActive());
    EXPECT_FALSE(knob->isChangeOpen()) << "nothing is open before the first write";
    moveTo(knob, 480);
    moveTo(knob, 470);
    EXPECT_NEAR(at(knob), 0.55, 1e-9) << "moving up raises the value";
    knob->endDrag();
    // Both writes go into record #1, which was open since the control was built. The end of the
    // drag gives it its title, submits it and at once creates #2 for the next gesture.
    EXPECT_EQ(messages(), (Lines{"change-param #1 0 0 1 0: 0.45", "change-param #1 0 0 1 0: 0.55",
                                 "submit-undo-data #1 Room size change (1)", "create-undo-data #2  0 -1"}));
    EXPECT_EQ(edits(), (Lines{"begin plugin.modMain.bind.room 0 0", "end plugin.modMain.bind.room 0 0"}));
    EXPECT_FALSE(knob->isDragActive());

    press(knob);
    knob->endDrag();
    EXPECT_EQ(messages(), Lines{}) << "a gesture that wrote nothing files nothing and keeps the record";
}

TEST_F(UIParamControllerTest, APressAfterALostReleaseClosesTheOpenChangeFirst)
{
    CUIParamController* knob = control("knob", {{"bridge", "ui.room"}});
    // Taken before the first press, as the level that both the second press and the final release
    // must come back to.
    const std::int32_t depth = knob->getUIParam()->getChangeDepth();
    press(knob);
    moveTo(knob, 490);
    press(knob);
    // The end of the edit is already there before the second drag has moved, so it was the press
    // that closed the abandoned change.
    EXPECT_EQ(edits(), (Lines{"begin plugin.modMain.bind.room 0 0", "end plugin.modMain.bind.room 0 0"}));
    EXPECT_EQ(knob->getUIParam()->getChangeDepth(), depth);
    moveTo(knob, 480);
    knob->endDrag();
    EXPECT_EQ(knob->getUIParam()->getChangeDepth(), depth);
    const Lines sent = messages();
    ASSERT_GE(sent.size(), 3u) << ::testing::PrintToString(sent);
    // The log was not drained after control(), so entry 0 is the creation of record #1, entry 1
    // the write of 0.35 and entry 2 the submit caused by the second press.
    EXPECT_EQ(sent[2], "submit-undo-data #1 Room size change (1)") << ::testing::PrintToString(sent);
}

TEST_F(UIParamControllerTest, DestroyingTheOwnerMidGestureLeavesNoEditAndNoOpenRecord)
{
    // Counted before the control exists, because building one opens an undo record of its own that
    // must be gone again at the end.
    const std::int32_t before = recordingBase->getOpenRecordCount();
    CUIParamController* knob = control("knob", {{"bridge", "ui.room"}});
    press(knob);
    moveTo(knob, 490);
    tick();
    // Takes the begin of the host edit out of the log, which leaves just the end to be seen after
    // the destruction.
    edits();
    // The controller goes with its owner, so knob is not used from here on.
    knob->getParent()->destroy();
    tick();
    EXPECT_EQ(edits(), Lines{"end plugin.modMain.bind.room 0 0"});
    EXPECT_EQ(recordingBase->getOpenRecordCount(), before);
}

TEST_F(UIParamControllerTest, LinkedKnobsShareOneStepTitledByTheFirstNameAndEveryGroup)
{
    CUIParamController* master = control("master", {{"bridge", "ui.room"}});
    // Group 2 of another parameter, which the undo title counts from one as (3).
    CUIParamController* slave = control("slave", {{"bridge", "ui.pair"}, {"group-selector", "2"}});
    CUIParamController* twin = control("twin", {{"bridge", "ui.room"}});
    messages();
    // The master is pressed first because the other two hand it to beginDrag as the one they
    // follow.
    press(master);
    press(slave, 1, 0, 1, master);
    press(twin, 1, 0, 1, master);
    // Only the master's pointer moves. The slave's own stays at 500, so its rise of 10 x 0.01 =
    // 0.1 can come from nowhere but the master.
    moveTo(master, 490);
    master->addLinkedParam(slave->getUIParam());
    // The slave's change is opened and closed by hand around its update. Closing it with true
    // skips the submit, which leaves the shared record open until the master is released.
    slave->getUIParam()->beginChange(false, -1, nullptr, true);
    slave->updateDrag(false, false, false);
    slave->getUIParam()->endChange(true);
    twin->updateDrag(false, false, false);
    EXPECT_FALSE(twin->isChangeOpen()) << "a slave sharing the master's bridge opens no change of its own";
    EXPECT_NEAR(at(slave), slave->getStartValues()[0] + 0.1, 1e-9) << "the slave follows the master's pointer";
    // The master ends last, so that the step is filed after the followers have finished.
    twin->endDrag();
    slave->endDrag();
    master->endDrag();
    const Lines sent = messages();
    // Guards the index below: with fewer than two entries the unsigned subtraction would wrap
    // round.
    ASSERT_GE(sent.size(), 2u);
    // Submitting is followed by the creation of the next record, as in the single-knob test, hence
    // the last entry but one. The name and (1) come from the master, (3) from the slave's group.
    EXPECT_EQ(sent[sent.size() - 2], "submit-undo-data #1 Room size change (1) (3)") << ::testing::PrintToString(sent);
}

TEST_F(UIParamControllerTest, DiscreteParametersMoveInWholePlainUnitsByDragAndWheel)
{
    CUIParamController* steps = control("steps", {{"bridge", "ui.steps"}});
    // The parameter starts at 0, and the drag keeps its unrounded distance. 12 points are 0.12, or
    // plain 1.2, stored as 1; 26 points are plain 2.6, stored as 3. Were the rounded value carried
    // from move to move, small moves would be lost.
    press(steps);
    moveTo(steps, 496);
    EXPECT_NEAR(at(steps), 0.0, 1e-12) << "0.04 rounds to plain 0";
    moveTo(steps, 488);
    EXPECT_NEAR(at(steps), 0.1, 1e-12) << "0.12 rounds to plain 1";
    moveTo(steps, 474);
    EXPECT_NEAR(at(steps), 0.3, 1e-12) << "0.26 rounds to plain 3";
    steps->endDrag();
    // A notch moves a discrete parameter by one plain unit, here from 3 to 4 and so from 0.3 to
    // 0.4.
    steps->applyWheel(0, 1, false, 1.0);
    EXPECT_NEAR(at(steps), 0.4, 1e-12);
    steps->applyWheel(0, 1, false, 0.0);
    EXPECT_NEAR(at(steps), 0.3, 1e-12) << "a delta of 0 steps down";
}

TEST_F(UIParamControllerTest, WheelStepsAreMergeableAndIgnoredWhileADragEdits)
{
    CUIParamController* knob = control("knob", {{"bridge", "ui.room"}});
    // Both precisions are pinned, because the step sizes expected below depend on them.
    make(ui, "global-settings", {{"mouse-wheel-precision", "0.5"}, {"shift-key-precision", "0.5"}}, "ui:global-settings");
    messages();
    knob->applyWheel(0, 1, false, 1.0);
    EXPECT_NEAR(at(knob), 0.25 + 0.0316228, 1e-6);
    // The closing pair is 1 and element 0, where the record of a drag ends in 0 -1; this lets
    // successive notches on one element merge.
    EXPECT_EQ(messages().front(), "create-undo-data #2 Room size change (1) 1 0") << "merge id: the element";
    // With the third argument true the step is the finer one, 0.0081650 instead of 0.0316228, so
    // the value falls to about 0.2734578.
    knob->applyWheel(0, 1, true, -1.0);
    EXPECT_NEAR(at(knob), 0.25 + 0.0316228 - 0.0081650, 1e-6);
    setAt(knob, 0.5);

    press(knob);
    knob->applyWheel(0, 1, false, 1.0);
    EXPECT_NEAR(knob->getStartValues()[0], 0.5316228, 1e-6) << "a notch before the first move shifts the start";
    // Ten points add 0.1 to the shifted start: 0.5316228 + 0.1 = 0.6316228. Had the notch gone
    // into the value alone, this move would have undone it.
    moveTo(knob, 490);
    EXPECT_NEAR(at(knob), 0.6316228, 1e-6);
    messages();
    knob->applyWheel(0, 1, false, 1.0);
    EXPECT_EQ(messages(), Lines{}) << "ignored while the drag's change is open";
    knob->endDrag();
}

// A wheel delta, scale factor or absolute value that is no number does nothing (no write, no undo
// record), and element counts and ranges stay within the elements the parameter can hold.
TEST_F(UIParamControllerTest, NonNumbersDoNothingAndRangesStayWithinTheParameter)
{
    CUIParamController* knob = control("knob", {{"bridge", "ui.room"}});
    messages();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    knob->applyWheel(0, 1, false, nan);
    knob->applyWheel(0, 1, false, std::numeric_limits<double>::infinity());
    knob->scaleElements(0, 1, nan);
    // First element plus count does not fit a 32-bit int here or in the reset below, so the range
    // has to be cut without forming that sum.
    knob->applyWheel(2147483647, 2, false, 1.0);
    knob->resetToDefault(2147483646, 5);
    // This gesture takes its value from setAbsoluteValue instead of from pointer moves. Since the
    // number is refused, the release has nothing to file.
    press(knob, 2);
    knob->setAbsoluteValue(nan);
    knob->endDrag();
    EXPECT_EQ(messages(), Lines{});
    // Compared exactly, because the default must not have been written at all, not even with a
    // rounding error.
    EXPECT_EQ(at(knob), 0.25);

    // The whole-parameter count from a UI parameter whose value is far beyond any element count.
    kep::CObject* counter = build(
        window, {"test:param-owner", "counter", {}, {{"ui:ui-param", "ui-param", {{"is-simple-attr", "true"}}, {}}}});
    ASSERT_NE(counter, nullptr);
    auto* count = dynamic_cast<kep::CUIParam*>(counter->findChild(kep::CString("ui-param")));
    CUIParamController* counted =
        control("counted", {{"bridge", "ui.pair"}}, {{"ui-param-count", "ui.main.counter.ui-param"}});
    struct Case {
        const char* count;
        std::int32_t elements;
    };
    // 3e9 lies above the int range and is cut to the largest element count, while a non-number and
    // a negative count both give 0. The plain 2 shows that an ordinary count still passes
    // unchanged.
    for (const Case c : {Case{"3e9", kep::CParamBridge::kMaxElements}, Case{"nan", 0}, Case{"-5", 0}, Case{"2", 2}}) {
        SCOPED_TRACE(c.count);
        kep::freeError(count->setSimpleValueText(kep::CString(c.count), true));
        // First element and count of -1 ask for the whole parameter, which makes the controller
        // read the count from the linked UI parameter.
        press(counted, 1, -1, -1);
        EXPECT_EQ(counted->getStartValues().count(), c.elements);
        counted->endDrag();
    }
}

TEST_F(UIParamControllerTest, StopAtEndsFixesTheDistanceOnlyPastTheTolerance)
{
    CUIParamController* knob = control("knob", {{"bridge", "ui.room"}});
    struct Case {
        const char* name;
        bool stopAtEnds;
        double speed;
        std::vector<double> moves; // pointer y after the press at 500
        double expected;
    };
    // While stopped, the distance stays as it was when the value first went past the end. In the
    // first row it is fixed at -30 points and 30 points back give 0; a stop at 501 would have
    // ended at 0.0029. In the second it is -2 points, so 19 back make 17, or 0.0017. In the fourth
    // 1.01 less 2 points is 0.99.
    const Case cases[] = {
        // 0 - 0.0001 x 1 is exactly -0.0001: no stop there, so the distance is fixed only at 530.
        {"at the tolerance", true, 0.0001, {501, 530, 500}, 0.0},
        // Past it the distance is fixed at 502: coming back 19 points from 520 counts from there.
        {"past the tolerance", true, 0.0001, {502, 520, 501}, 0.0017},
        {"without stop", false, 0.0001, {502, 520, 501}, 0.0},
        {"top", true, 0.01, {499, 450, 452}, 0.99},
        {"top without stop", false, 0.01, {499, 450, 452}, 1.0},
    };
    for (const Case& c : cases) {
        // Each drag starts at the end it pushes against: the top for the coarse speed, the bottom
        // for the fine one.
        setAt(knob, c.speed == 0.01 ? 1.0 : 0.0);
        pointerAt(knob, 500);
        knob->beginDrag(1, 0, 1, nullptr, false, false);
        // The gesture is begun by hand because press() would set the speed to 0.01 for every row.
        knob->getDragInfo().setSpeed(c.speed);
        for (double y : c.moves) {
            moveTo(knob, y, c.stopAtEnds);
        }
        EXPECT_NEAR(at(knob), c.expected, 1e-12) << c.name;
        knob->endDrag();
    }
}

TEST_F(UIParamControllerTest, ScaleGestureScalesAroundTheAxisAndShowsThePercentage)
{
    // The readout is named before it exists, so the controller has to find it when the gesture
    // starts and not when its links are first resolved.
    CUIParamController* pair = control("pair", {{"bridge", "ui.pair"}}, {{"scale-readout", "ui.main.panel.readout"}});
    kep::CObject* panel = make(window, "panel", {}, "test:view");
    kep::CObject* readout = make(panel, "readout", {}, "test:view");
    ASSERT_NE(readout, nullptr);
    EXPECT_EQ(pair->getValueComponent(), 1) << "two components: the second is edited";
    setAt(pair, 0.2, 0);
    setAt(pair, 0.6, 1);
    pointerAt(pair, 500);
    kep::CAttrMap args;
    // As with press(), -1 for both arguments selects all elements.
    args.setInt(kep::CString("element"), -1);
    args.setInt(kep::CString("element-count"), -1);
    EXPECT_TRUE(takeLines(pair->runEvent(kep::CString("start-scale"), args)).empty());
    EXPECT_EQ(lowBytes(readout->getAttrString("title")), "100%");
    EXPECT_FALSE(panel->getAttrBool("is-hidden"));
    // The axis lies midway between the two values: (0.2 + 0.6) / 2.
    EXPECT_DOUBLE_EQ(pair->getAxisValue(), 0.4);
    pair->getDragInfo().setSpeed(0.01);
    pointerAt(pair, 550);
    kep::CAttrMap advance;
    // 50 points down at 0.01 reduce the factor from 1 to 0.5. Each element keeps half its distance
    // from the axis: 0.4 - 0.2 x 0.5 = 0.3 and 0.4 + 0.2 x 0.5 = 0.5.
    EXPECT_TRUE(takeLines(pair->runEvent(kep::CString("advance-scale"), advance)).empty());
    EXPECT_NEAR(at(pair, 0), 0.3, 1e-9);
    EXPECT_NEAR(at(pair, 1), 0.5, 1e-9);
    EXPECT_EQ(lowBytes(readout->getAttrString("title")), "50%");
    EXPECT_TRUE(takeLines(pair->runEvent(kep::CString("finish-scale"))).empty());
    EXPECT_TRUE(panel->getAttrBool("is-hidden"));

    CUIParamController* zero = control("zero", {{"bridge", "ui.room"}}, {{"is-axis-zero", "true"}});
    press(zero, 0);
    EXPECT_DOUBLE_EQ(zero->getAxisValue(), 0.0) << "display value 0";
    zero->endDrag();
    // The stored 0.2 differs from the expected axis, so 0.5 cannot have been taken from the value.
    CUIParamController* unbound = control("unbound", {{"shared-attribute-value", "0.2"}, {"is-simple-attr", "true"}},
                                          {{"is-axis-zero", "true"}});
    press(unbound, 0);
    EXPECT_DOUBLE_EQ(unbound->getAxisValue(), 0.5) << "no bridge";
    unbound->endDrag();
}

TEST_F(UIParamControllerTest, MultiGroupEditingAddsTheRequestedDeltaToTheOtherActiveGroups)
{
    auto* groups = static_cast<kep::CValueList*>(make(ui, "groups", {}, "ui:value-list-manual"));
    kep::CStringList items;
    // The number behind the semicolon counts groups from one, so these are groups 0, 1 and 3. The
    // entry without a number is left out, which makes three active groups from four items.
    for (const char* text : {"One;1", "Two;2", "Four;4", "odd"}) {
        items.add(kep::CString(text));
    }
    ASSERT_EQ(groups->setValues(items), nullptr);
    CUIParamController* knob =
        control("knob", {{"bridge", "ui.room"}, {"group-selector", "1"}}, {{"active-audio-groups", "ui.groups"}});
    knob->setMultiGroupEditing(true);
    // Close to the top on purpose: the drag asks for +0.3 but the edited group has room for just
    // 0.1, which tells the requested change from the applied one.
    setAt(knob, 0.9);
    press(knob);
    moveTo(knob, 470);
    EXPECT_EQ(knob->getActiveGroups().count(), 3);
    EXPECT_DOUBLE_EQ(at(knob, 0, 1), 1.0) << "1.2 clamped";
    EXPECT_NEAR(at(knob, 0, 0), 0.55, 1e-9) << "the requested +0.3, not the clamped +0.1";
    EXPECT_NEAR(at(knob, 0, 3), 0.55, 1e-9);
    EXPECT_DOUBLE_EQ(at(knob, 0, 2), 0.25) << "not active";
    knob->endDrag();
}

TEST_F(UIParamControllerTest, DeferredWritingWritesTheLastValuePerTickAndFlushesAtTheEnd)
{
    CUIParamController* knob = control("knob", {{"bridge", "ui.room"}}, {{"update-fps", "15"}});
    auto* timer = dynamic_cast<kep::CUpdateTimer*>(knob->getUpdateTimer());
    ASSERT_NE(timer, nullptr);
    messages();
    press(knob);
    moveTo(knob, 490);
    // Replaces the waiting 0.35 before a tick has come, so that value never reaches the parameter.
    moveTo(knob, 480);
    EXPECT_EQ(messages(), Lines{});
    ASSERT_EQ(timer->tick(), nullptr);
    EXPECT_EQ(messages(), Lines{"change-param #1 0 0 1 0: 0.45"});
    EXPECT_TRUE(timer->isAsleep()) << "nothing waits";
    moveTo(knob, 470);
    EXPECT_FALSE(timer->isAsleep()) << "a waiting value wakes it";
    // The release has to write the waiting 0.55 before it submits, or the last move would be
    // missing from the undo step.
    knob->endDrag();
    EXPECT_TRUE(timer->isAsleep());
    EXPECT_EQ(messages(), (Lines{"change-param #1 0 0 1 0: 0.55", "submit-undo-data #1 Room size change (1)",
                                 "create-undo-data #2  0 -1"}));
    // A rate of 0 drops the timer and with it the waiting, so the next move is written without a
    // tick.
    ASSERT_EQ(knob->setUpdateFps(0), nullptr);
    EXPECT_EQ(knob->getUpdateTimer(), nullptr);
    press(knob);
    moveTo(knob, 490);
    EXPECT_EQ(messages().size(), 1u) << "written at once again";
    knob->endDrag();
}

// Normalised values are hundredths of the plain value whatever the parameter's range, so that a
// parameter's own minimum and maximum lie inside 0..1 and limits to them show.
class UIParamControllerHundredths : public kep::CAudioParamConverterReal {
public:
    // The range in the parameter info is ignored, so plain 50 is 0.5 even where 50 is the maximum.
    // Both directions have to stay exact inverses.
    double fromNormalized(const kep::CAudioParamInfo&, std::int32_t, double x) const override { return 100.0 * x; }
    double toNormalized(const kep::CAudioParamInfo&, std::int32_t, double v) const override { return v / 100.0; }
};

class UIParamControllerLimitsTest : public UIParamControllerTest {
protected:
    void SetUp() override
    {
        UIParamControllerTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        // The creator must be known before the XML below can build the converter, and the
        // converter must exist before the parameters that name it.
        static const kep::CreatorEntry creators[] = {
            {"test:cvt-hundredths", &kep::createObject<UIParamControllerHundredths>, &kep::describeObject},
            {"", nullptr, nullptr},
        };
        ASSERT_EQ(registerMissingCreators(creators), nullptr);
        loadShared(R"(<root><test:cvt-hundredths obj:name="hundredths"/></root>)", shared->findObject("audio.paramcvt"));
        // Normalised ranges: component 0 0.1..0.5, component 1 0.3..0.7, component 2 0..1.
        loadShared(R"(<root><core:object obj:name="limits">
            <audio:param obj:name="pair" element-size="2" converter="shared::audio.paramcvt.hundredths"
                         converter2="shared::audio.paramcvt.hundredths" min-values="10 30" max-values="50 70"
                         def-values="30 50" visual-name="Limited pair" is-single-group="true" is-storable="true"/>
            <audio:param obj:name="trio" element-size="3" converter="shared::audio.paramcvt.hundredths"
                         converter2="shared::audio.paramcvt.hundredths" converter3="shared::audio.paramcvt.hundredths"
                         min-values="10 30 0" max-values="50 70 100" def-values="30 50 50" visual-name="Limited trio"
                         is-single-group="true" is-storable="true"/></core:object></root>)",
                   audio->findObject(kep::CString(".modMain")));
        param("limits.pair");
        param("limits.trio");
        bridge("limited-pair", "plugin.modMain.limits.pair");
        bridge("limited-trio", "plugin.modMain.limits.trio");
        messages();
    }
};

TEST_F(UIParamControllerLimitsTest, LimitsComeFromComponentOneWhenVerticalWhileOnlyAPairEditsComponentOne)
{
    struct Case {
        const char* name;
        const char* bridge;
        bool isVertical;
        bool limits;
        std::int32_t component; // the edited one
        // Negative distances go towards lower values.
        double distance;        // pointer points towards higher values from 0.4, 0.01 each
        double expected;
    };
    // Without limits the bridge still keeps each component in its own range.
    const Case cases[] = {
        {"pair, horizontal: component 0's maximum", "ui.limited-pair", false, true, 1, 60, 0.5},
        {"pair, horizontal, no limits", "ui.limited-pair", false, false, 1, 60, 0.7},
        {"pair, vertical: component 1's maximum", "ui.limited-pair", true, true, 1, 60, 0.7},
        {"trio, vertical: component 1's minimum", "ui.limited-trio", true, true, 0, -60, 0.3},
        {"trio, vertical, no limits", "ui.limited-trio", true, false, 0, -60, 0.1},
        {"trio, vertical: inside both ranges", "ui.limited-trio", true, true, 0, 5, 0.45},
        {"trio, horizontal: component 0's minimum", "ui.limited-trio", false, true, 0, -60, 0.1},
    };
    // Numbers the controls, since all of them live side by side under the same window.
    int n = 0;
    for (const Case& c : cases) {
        CUIParamController* knob =
            control(("limited" + std::to_string(n++)).c_str(), {{"bridge", c.bridge}},
                    {{"is-vertical", c.isVertical ? "true" : "false"}, {"is-param-min-max-enabled", c.limits ? "true" : "false"}});
        ASSERT_NE(knob, nullptr) << c.name;
        EXPECT_EQ(knob->getValueComponent(), c.component) << c.name;
        setAt(knob, 0.4); // inside both ranges
        press(knob);
        if (c.isVertical) {
            // Up is a smaller y, so the distance is subtracted here; to the right is a larger x
            // and it is used as it stands.
            moveTo(knob, 500 - c.distance);
        } else {
            pointerAt(knob, 500, c.distance);
            knob->updateDrag(false, false, false);
        }
        EXPECT_NEAR(at(knob), c.expected, 1e-9) << c.name;
        knob->endDrag();
    }
}

} // namespace
} // namespace glent::test
