// View states: the merge of active states, the look morph with its queue and 0.95 cut, the value
// morphs of opacity and sizes, listening to the window's "render" only while a morph runs, the
// "state-ready" commands, and the state objects that declare states.

#include "UI/CViewBaseState.h"

#include "Core/LogCapture.h"
#include "UI/ViewTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using glent::test::LogCapture;
using glent::test::NodeSpec;
using glent::test::takeLines;
using glent::test::ProbeObject;
using glent::test::RecordingView;
using kep::CString;

// Drives view states through a real window whose frames the test sends by hand. A view made by
// stateView() takes its time from testClock; render() moves that clock and sends "render" from the
// renderer object, so a morph advances only if the view is listening at that moment. The probe
// object counts events that commands run on it, which is how the tests see "state-ready". Looks
// are read from the view's state record and plain attributes from the view itself.
class ViewStateTest : public glent::test::ViewFixture {
protected:
    void SetUp() override
    {
        // The base fixture comes first, because the objects added below hang under its "ui"
        // object.
        ViewFixture::SetUp();
        renderer = static_cast<ProbeObject*>(add(ui, "renderer", "test:probe"));
        probe = static_cast<ProbeObject*>(add(ui, "probe", "test:probe"));
        set(window, "window", "ui.renderer");
    }

    // A view "ui.main.v" with states; the test clock drives its morphs from 0.
    RecordingView* stateView(std::vector<std::pair<std::string, std::string>> attrs, std::vector<NodeSpec> children)
    {
        attrs.push_back({"has-view-states", "true"});
        auto* v = static_cast<RecordingView*>(build(window, NodeSpec{"test:view", "v", attrs, children}));
        // A failed build gives null, which is passed on so that the caller's ASSERT_NE reports it
        // instead of a crash here.
        if (v != nullptr) {
            v->useTestClock = true;
        }
        return v;
    }

    // The object is named after its state, so a test can find the declaring child by the state
    // name, as the unregistering test does with "x".
    static NodeSpec state(const char* name, std::vector<std::pair<std::string, std::string>> attrs)
    {
        attrs.push_back({"state-name", name});
        return NodeSpec{"ui:view-state", name, attrs, {}};
    }

    // A command that counts the view's "state-ready" runs on the probe.
    static NodeSpec readyCounter()
    {
        // The number of entries in probe->calls is the number of "state-ready" runs, since this
        // command does nothing but run "probe" on ui.probe.
        return NodeSpec{"ui:view-command",
                        "ready",
                        {{"on-event", "state-ready"}, {"run-event", "probe"}, {"run-event-target", "ui.probe"}},
                        {}};
    }

    // The event goes to the renderer and not to the view, so a view that has stopped listening
    // stays as it was. Set the clock before sending, since the handler reads it during the event.
    void render(RecordingView* v, double t)
    {
        v->testClock = t;
        EXPECT_TRUE(takeLines(renderer->sendEvent(CString("render"), false)).empty());
    }

    // Reads the look now shown; a look still fading in is in targetLook and a waiting one in
    // queuedLook.
    static std::string colorState(RecordingView* v) { return v->getStates()->currentLook.colorState.data8(); }
    static std::string names(RecordingView* v) { return v->getStates()->currentLook.names.data8(); }

    ProbeObject* renderer = nullptr;
    ProbeObject* probe = nullptr;
};

// Sets both states in the order "hover active" and expects the merge to run in name order. With
// "Hover" the colour states join to "ActiveHover"; with "/Hover" the leading slash discards what
// was gathered before, leaving "Hover". A plain attribute cannot be joined, so the label of the
// last name, "H", wins.
TEST_F(ViewStateTest, ActiveStatesMergeColourStatesInNameOrderAndTheLaterNameWinsForPlainAttributes)
{
    struct Case {
        const char* hoverColor;
        const char* expected;
    };
    for (const Case& c : {Case{"Hover", "ActiveHover"}, Case{"/Hover", "Hover"}}) {
        SCOPED_TRACE(c.hoverColor);
        RecordingView* v = stateView({{"label", "own"}},
                                     {state("hover", {{"state-attrs", "color-state label"},
                                                      {"color-state", c.hoverColor},
                                                      {"label", "H"}}),
                                      state("active", {{"state-attrs", "color-state label"},
                                                       {"color-state", "Active"},
                                                       {"label", "A"}})});
        // The message is evaluated only when the assertion fails, so lastError is not read after a
        // successful build.
        ASSERT_NE(v, nullptr) << glent::test::errorLines(lastError.get())[0];
        EXPECT_TRUE(takeLines(v->setState(CString("hover active"), true)).empty());
        EXPECT_EQ(colorState(v), c.expected);
        EXPECT_EQ(names(v), "active hover");
        EXPECT_EQ(std::string(v->getAttrString("label").data8()), "H") << "\"hover\" sorts after \"active\"";
        EXPECT_TRUE(takeLines(v->unsetState(CString("hover"), true)).empty());
        EXPECT_EQ(std::string(v->getAttrString("label").data8()), "A");
        // Unsetting a name that is not active, here "nothing", gives no error and does not stop
        // "active" from being removed.
        EXPECT_TRUE(takeLines(v->unsetState(CString("active nothing"), true)).empty());
        EXPECT_EQ(std::string(v->getAttrString("label").data8()), "own") << "the view's own value comes back";
        EXPECT_EQ(colorState(v), "");
        // The next case builds a view under the same name "v", so this one has to go first.
        v->destroy();
    }
}

// Takes the view through its initialisation steps by hand, so that setState() can fall between
// initTemplateChilds() and initChilds().
TEST_F(ViewStateTest, AStateSetBeforeInitChildsIsAppliedThere)
{
    kep::CObject* object = nullptr;
    ASSERT_EQ(window->addChild(object, CString("test:view"), CString("v"), false), nullptr);
    auto* v = static_cast<RecordingView*>(object);
    kep::freeError(v->setAttribute(CString("has-view-states"), CString("true"), false));
    ASSERT_EQ(v->init(), nullptr);
    ASSERT_EQ(v->initTemplateChilds(), nullptr);
    // The state is declared before it is set, so the empty colour state further down comes from
    // the timing and not from an unknown state.
    ASSERT_NE(build(v, state("hover", {{"state-attrs", "color-state"}, {"color-state", "Hover"}})), nullptr);
    EXPECT_TRUE(takeLines(v->setState(CString("hover"), true)).empty());
    EXPECT_EQ(colorState(v), "") << "nothing is applied before initChilds";
    ASSERT_EQ(v->initChilds(), nullptr);
    EXPECT_EQ(colorState(v), "Hover");
}

// A state without durations is shown within setState() itself, yet "state-ready" waits for the
// next frame. The clock stays at 0 for the first two frames, which shows that the end depends on a
// frame arriving and not on time passing.
TEST_F(ViewStateTest, ZeroDurationsShowAtOnceAndListenForExactlyOneMoreFrame)
{
    RecordingView* v = stateView({}, {state("hover", {{"state-attrs", "color-state"}, {"color-state", "Hover"}}),
                                      readyCounter()});
    ASSERT_NE(v, nullptr);
    // Drops whatever was counted while the view was being built, so the counts below belong to
    // this setState() alone.
    probe->calls.clear();
    EXPECT_TRUE(takeLines(v->setState(CString("hover"), false)).empty());
    EXPECT_EQ(colorState(v), "Hover");
    EXPECT_EQ(v->getStates()->morphFactor, 0.0);
    EXPECT_EQ(probe->calls.size(), 0u) << "the changed look keeps the view listening";
    render(v, 0.0);
    EXPECT_EQ(probe->calls.size(), 1u) << "state-ready on the next frame";
    render(v, 0.0);
    render(v, 0.1);
    EXPECT_EQ(probe->calls.size(), 1u) << "no longer listening";
}

// Opacity follows (1 - cos(pi * x)) / 2, where x is the elapsed share of "duration". At 0.05 of
// 0.2 seconds x is 0.25, which gives 0.1464466; at 0.1 it is 0.5 and gives 0.5.
TEST_F(ViewStateTest, OpacityEasesUpAndJumpsDown)
{
    RecordingView* v = stateView({{"opacity", "0"}}, {state("show", {{"state-attrs", "opacity"},
                                                                     {"opacity", "1.0"},
                                                                     {"duration", "0.2"},
                                                                     {"morph-duration", "0.06"}}),
                                                      readyCounter()});
    ASSERT_NE(v, nullptr);
    probe->calls.clear();
    EXPECT_TRUE(takeLines(v->setState(CString("show"), false)).empty());
    EXPECT_DOUBLE_EQ(v->getOpacity(), 0.0);
    render(v, 0.05);
    // The opacity setter reads the written value at four decimals.
    EXPECT_NEAR(v->getOpacity(), 0.1464466, 1e-4);
    render(v, 0.1);
    EXPECT_NEAR(v->getOpacity(), 0.5, 1e-12);
    // The 0.06 seconds of "morph-duration" are over by now, but the opacity is still moving, so
    // "state-ready" has to wait.
    EXPECT_EQ(probe->calls.size(), 0u);
    render(v, 0.25);
    EXPECT_DOUBLE_EQ(v->getOpacity(), 1.0);
    EXPECT_EQ(probe->calls.size(), 1u);

    // Only the clock moves here and no frame is sent, so the drop to 0 must come from unsetState()
    // itself.
    v->testClock = 1.0;
    EXPECT_TRUE(takeLines(v->unsetState(CString("show"), false)).empty());
    EXPECT_DOUBLE_EQ(v->getOpacity(), 0.0) << "a smaller target shows at once";
}

// Uses the same cosine easing as opacity, written with four decimals. At a quarter of the way 0 ->
// 22 gives 22 * 0.1464466 = 3.2218, and 10% -> 50% gives 10 + 40 * 0.1464466 = 15.8579%. At 1.5,
// beyond the duration of 1, the value stops at the target and does not overshoot.
TEST_F(ViewStateTest, SizesEaseInPixelsAndInPercentageTexts)
{
    struct Case {
        const char* own;
        const char* target;
        double t;
        const char* expected; // the view's "width" text after the frame at t
    };
    const Case cases[] = {
        {"0", "22", 0.5, "11.0000"},
        {"0", "22", 0.25, "3.2218"},
        {"10%", "50%", 0.5, "30.0000%"},
        {"10%", "50%", 0.25, "15.8579%"},
        {"10%", "50%", 1.5, "50.0000%"},
        {"10", "50%", 0.5, "10.0000"}, // kinds differ: the record ends, nothing is written
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.own) + " -> " + c.target);
        RecordingView* v = stateView({{"width", c.own}}, {state("wide", {{"state-attrs", "width"},
                                                                          {"width", c.target},
                                                                          {"duration", "1"}})});
        ASSERT_NE(v, nullptr);
        EXPECT_TRUE(takeLines(v->setState(CString("wide"), false)).empty());
        render(v, c.t);
        EXPECT_EQ(std::string(v->getAttrString("width").data8()), c.expected);
        v->destroy();
    }
}

// Follows one running look and the single waiting slot behind it. The morph of "a" starts at 0 and
// lasts one second, so until it ends the clock reading is also the share of the way covered.
TEST_F(ViewStateTest, ALookAskedForDuringAMorphWaitsAndOnlyTheLastOneIsShown)
{
    auto look = [](const char* name, const char* color) {
        return state(name, {{"state-attrs", "color-state"}, {"color-state", color}, {"morph-duration", "1"}});
    };
    RecordingView* v = stateView({}, {look("a", "A"), look("b", "B"), look("c", "C")});
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(takeLines(v->setState(CString("a"), false)).empty());
    // With a morph duration the shown look stays the old one, without names, until the morph ends;
    // the new look is only the target.
    EXPECT_EQ(names(v), "");
    EXPECT_EQ(std::string(v->getStates()->targetLook.names.data8()), "a");
    render(v, 0.5);
    EXPECT_NEAR(v->getStates()->morphFactor, 0.5, 1e-12);
    // Two more requests while "a" fades in: each replaces the waiting one.
    EXPECT_TRUE(takeLines(v->setState(CString("b"), false)).empty());
    v->testClock = 0.6;
    // "a" and "b" are both active before this call, so the look already waiting was made for the
    // two of them. Removing "a" puts a look for "b" alone in its place.
    EXPECT_TRUE(takeLines(v->unsetState(CString("a"), false)).empty());
    EXPECT_EQ(std::string(v->getStates()->targetLook.names.data8()), "a") << "the running morph goes on";
    EXPECT_EQ(std::string(v->getStates()->queuedLook.names.data8()), "b");
    render(v, 0.85);
    EXPECT_EQ(names(v), "") << "0.85 of the way eases to 0.9455, below the cut";
    // The cut is made on the eased factor: 0.86 of the way eases to about 0.9524, just past 0.95.
    // The same step that ends "a" makes the waiting look the new target.
    render(v, 0.86);
    EXPECT_EQ(names(v), "a") << "the morph ends beyond a factor of 0.95";
    EXPECT_EQ(std::string(v->getStates()->targetLook.names.data8()), "b");
    // Still part of the way through the second morph, which became the target at 0.86; the frame
    // at 2.0 lies more than its one second later.
    render(v, 1.5);
    render(v, 2.0);
    EXPECT_EQ(names(v), "b");
    EXPECT_EQ(colorState(v), "B");
    // One more frame after the last look is shown, with nothing waiting, finds the running flag
    // cleared.
    render(v, 2.1);
    EXPECT_EQ(v->getStates()->lookMorphRunning, 0);
}

// "a b" is not an active name, so the toggle takes the setting side, where the text is split and
// both names become active. "a" alone is found active and is therefore removed. Neither name has a
// state object, so a name can be active without being declared.
TEST_F(ViewStateTest, ToggleLooksUpTheWholeTextAsOneName)
{
    RecordingView* v = stateView({}, {});
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(takeLines(v->toggleState(CString("a b"), true)).empty());
    EXPECT_TRUE(v->getStates()->isActive(CString("a")));
    EXPECT_TRUE(v->getStates()->isActive(CString("b")));
    EXPECT_TRUE(takeLines(v->toggleState(CString("a"), true)).empty());
    EXPECT_FALSE(v->getStates()->isActive(CString("a")));
    EXPECT_TRUE(v->getStates()->isActive(CString("b")));
}

// Colour state and image range go into the look only, so the view's own "color-state" still reads
// "Base" while "/Pushed" replaces it in the shown look. "inner-border" is a plain attribute: it is
// written to the view and taken back when the state goes.
TEST_F(ViewStateTest, ALookOnlyStateLeavesTheViewsOwnAttributesAlone)
{
    RecordingView* v = stateView({{"color-state", "Base"}, {"image-set-range", "Normal"}},
                                 {state("pushed", {{"state-attrs", "color-state image-set-range inner-border"},
                                                   {"color-state", "/Pushed"},
                                                   {"image-set-range", "Pushed"},
                                                   {"inner-border", "3"}})});
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(colorState(v), "Base");
    EXPECT_TRUE(takeLines(v->setState(CString("pushed"), true)).empty());
    EXPECT_EQ(colorState(v), "Pushed");
    EXPECT_EQ(std::string(v->getStates()->currentLook.imageSetRange.data8()), "Pushed");
    EXPECT_EQ(std::string(v->getAttrString("color-state").data8()), "Base");
    EXPECT_EQ(std::string(v->getAttrString("inner-border").data8()), "3");
    EXPECT_TRUE(takeLines(v->unsetState(CString("pushed"), true)).empty());
    EXPECT_EQ(std::string(v->getAttrString("inner-border").data8()), "");
    EXPECT_EQ(colorState(v), "Base");
}

// Each case adds one bad state under a fresh parent. A parent that is not a view and an empty name
// are refused before registration; bad "state-attrs" are found only afterwards, so the build fails
// while "x" remains in the view's table.
TEST_F(ViewStateTest, StateObjectsRefuseBadDeclarations)
{
    struct Case {
        NodeSpec parent;
        std::vector<std::pair<std::string, std::string>> attrs;
        std::string message;
        bool registered;
    };
    const std::vector<Case> cases = {
        {NodeSpec{"core:object", "plain", {}, {}},
         {{"state-name", "x"}, {"state-attrs", "label"}},
         "Parent object is not a view.",
         false},
        {NodeSpec{"test:view", "v", {{"has-view-states", "true"}}, {}},
         {{"state-attrs", "label"}},
         "State name is empty.",
         false},
        {NodeSpec{"test:view", "v", {}, {}},
         {{"state-name", "x"}},
         "The state-attrs attribute is empty in ui.main.v.s",
         true},
        {NodeSpec{"test:view", "v", {}, {}},
         {{"state-name", "x"}, {"state-attrs", "label state-name"}},
         "Reserved attribute name specified in state-attrs in ui.main.v.s",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        NodeSpec spec = c.parent;
        spec.children.push_back(NodeSpec{"ui:view-state", "s", c.attrs, {}});
        EXPECT_EQ(build(window, spec), nullptr);
        ASSERT_TRUE(lastError);
        EXPECT_EQ(glent::test::errorLines(lastError.get())[0], c.message);
        // The first parent is a plain object, for which the cast gives null and the table check is
        // left out.
        auto* v = dynamic_cast<RecordingView*>(window->findChild(CString(c.parent.name.c_str())));
        if (v != nullptr) {
            // A view may have no state record at all, which counts as not registered.
            const bool found = v->getStates() != nullptr &&
                               v->getStates()->registeredStates.find(CString("x")) != nullptr;
            EXPECT_EQ(found, c.registered);
        }
        // The failed build leaves the parent in the window, and later cases use the name "v"
        // again.
        window->findChild(CString(c.parent.name.c_str()))->destroy();
    }
}

// Active names and declared states are kept apart: destroying the state object removes the
// declaration, and the name stays active with nothing to contribute.
TEST_F(ViewStateTest, UnregisteringAnActiveStateKeepsItsNameButDropsItsAttributes)
{
    RecordingView* v = stateView({{"label", "own"}}, {state("x", {{"state-attrs", "label"}, {"label", "X"}})});
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(takeLines(v->setState(CString("x"), true)).empty());
    EXPECT_EQ(std::string(v->getAttrString("label").data8()), "X");
    v->findChild(CString("x"))->destroy();
    // The merge is run again by hand, after which the view's own label shows through.
    EXPECT_TRUE(takeLines(v->applyStates(true)).empty());
    EXPECT_TRUE(v->getStates()->isActive(CString("x")));
    EXPECT_EQ(std::string(v->getAttrString("label").data8()), "own");
}

TEST_F(ViewStateTest, AStateReadyLoopStopsAtDepthSixteen)
{
    // Re-setting an active state changes no names, so its look ends within the first step and
    // "state-ready" runs again from inside itself.
    RecordingView* v = stateView({}, {state("x", {{"state-attrs", "color-state"}, {"color-state", "X"}})});
    ASSERT_NE(v, nullptr);
    // The state is made active and its frame is played before the command exists, so that the loop
    // starts from a settled look and the earlier "state-ready" is not counted.
    EXPECT_TRUE(takeLines(v->setState(CString("x"), true)).empty());
    render(v, 0.0);
    ASSERT_NE(build(v, NodeSpec{"ui:view-command",
                                "again",
                                {{"on-event", "state-ready"},
                                 {"run-event", "probe"},
                                 {"run-event-target", "ui.probe"},
                                 {"set-state", "x"},
                                 {"state-target", "."}},
                                {}}),
              nullptr);
    LogCapture log;
    probe->calls.clear();
    EXPECT_TRUE(takeLines(v->setState(CString("x"), true)).empty());
    // Sixteen nested runs reach the probe; the next one is dropped with a single log line and no
    // error, so the outer setState() still succeeds.
    EXPECT_EQ(probe->calls.size(), 16u);
    EXPECT_EQ(log.text(), "State-ready commands nested too deeply; this run is dropped // ui.main.v\n");
}

// The argument may hold several names separated by spaces, just as in a direct call to setState().
TEST_F(ViewStateTest, SetAndUnsetStateEventsTakeTheStateArgument)
{
    RecordingView* v = stateView({}, {});
    ASSERT_NE(v, nullptr);
    kep::CAttrMap args;
    args.setFromString("state", CString("a b"));
    EXPECT_TRUE(takeLines(v->runEvent(CString("set-state"), args)).empty());
    EXPECT_TRUE(v->getStates()->isActive(CString("a")));
    EXPECT_TRUE(v->getStates()->isActive(CString("b")));
    // Writing the same key again replaces the earlier "a b", so only "a" is unset.
    args.setFromString("state", CString("a"));
    EXPECT_TRUE(takeLines(v->runEvent(CString("unset-state"), args)).empty());
    EXPECT_FALSE(v->getStates()->isActive(CString("a")));
    EXPECT_TRUE(v->getStates()->isActive(CString("b")));
}

// Setting a state on such a view succeeds without creating a record. A command does create one,
// because the lists of commands by event are kept there, and its base look starts without a colour
// state.
TEST_F(ViewStateTest, AViewWithoutLookOrStatesHasNoStateRecordUntilOneIsNeeded)
{
    RecordingView* v = view(window, "v");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->getStates(), nullptr);
    EXPECT_TRUE(takeLines(v->setState(CString("hover"), false)).empty());
    EXPECT_EQ(v->getStates(), nullptr);
    ASSERT_NE(build(v, NodeSpec{"ui:view-command", "c", {{"on-event", "mouse-press"}}, {}}), nullptr);
    ASSERT_NE(v->getStates(), nullptr);
    EXPECT_EQ(v->getStates()->baseLook.colorState.length(), 0);
}

} // namespace
