// View commands: registration by "on-event", run-event with targets, parameter objects and
// forwarded arguments, conditions on states, state and attribute actions, and runs whose actions
// detach commands or destroy the view.

#include "UI/CViewCommand.h"

#include "Core/LogCapture.h"
#include "UI/ViewTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using glent::test::LogCapture;
using glent::test::NodeSpec;
using glent::test::takeLines;
using glent::test::ProbeObject;
using glent::test::RecordingView;
using kep::CString;
using Attrs = std::vector<std::pair<std::string, std::string>>;

// Builds a view with command children, triggers them with an event and looks at what arrived. The
// two probe objects record the arguments of the events run on them, so a test can tell which
// command ran, how often and with what; a probe's hook lets an action fail or change the tree in
// the middle of a run.
class ViewCommandTest : public glent::test::ViewFixture {
protected:
    void SetUp() override
    {
        ViewFixture::SetUp();
        probe = static_cast<ProbeObject*>(add(ui, "probe", "test:probe"));
        other = static_cast<ProbeObject*>(add(ui, "other", "test:probe"));
    }

    static NodeSpec command(const char* name, Attrs attrs) { return NodeSpec{"ui:view-command", name, attrs, {}}; }

    // A command on "mouse-press" that runs "probe" on ui.probe, with more attributes.
    static NodeSpec probeCommand(const char* name, Attrs more = {})
    {
        // The extra attributes come after the defaults, so a repeated name such as
        // "run-event-target" overrides the one given here.
        Attrs attrs = {{"on-event", "mouse-press"}, {"run-event", "probe"}, {"run-event-target", "ui.probe"}};
        attrs.insert(attrs.end(), more.begin(), more.end());
        return command(name, attrs);
    }

    RecordingView* commandView(std::vector<NodeSpec> children, Attrs attrs = {{"has-view-states", "true"}})
    {
        return static_cast<RecordingView*>(build(window, NodeSpec{"test:view", "v", attrs, children}));
    }

    // Each press carries "index" = 7, which tells a forwarded argument from one given by a
    // parameter object. The result is the lines of the returned error, empty when the run
    // succeeded.
    std::vector<std::string> press(kep::CObject* v)
    {
        kep::CAttrMap args;
        args.setInt("index", 7);
        return takeLines(v->runEvent(CString("mouse-press"), args));
    }

    ProbeObject* probe = nullptr;
    ProbeObject* other = nullptr;
};

TEST_F(ViewCommandTest, ACloseWindowCommandRunsOnMouseRelease)
{
    RecordingView* v = commandView(
        {command("close", {{"on-event", "mouse-release"}, {"run-event", "close-window"}, {"run-event-target", "."}})});
    ASSERT_NE(v, nullptr);
    // A press comes first to show that the command answers only to the event it is registered for.
    EXPECT_TRUE(press(v).empty());
    EXPECT_EQ(v->closeWindows, 0);
    kep::CAttrMap args;
    EXPECT_TRUE(takeLines(v->runEvent(CString("mouse-release"), args)).empty());
    EXPECT_EQ(v->closeWindows, 1);
}

// Targets are separated by spaces, and the double space yields no empty target: exactly one line
// is logged. A missing target is not an error, so the run goes on.
TEST_F(ViewCommandTest, AMissingTargetIsLoggedAndTheNextTargetRuns)
{
    RecordingView* v = commandView({probeCommand("c", {{"run-event-target", "ui.nothing  ui.probe"}})});
    ASSERT_NE(v, nullptr);
    LogCapture log;
    EXPECT_TRUE(press(v).empty());
    EXPECT_EQ(log.text(), "Target not found: 'ui.nothing' (command mouse-press) // ui.main.v\n");
    EXPECT_EQ(probe->calls.size(), 1u);
}

// The parameter object supplies its own attributes, such as "popup-tag", and one argument for each
// parameter child. Forwarding then copies the named arguments of the trigger over them: "index"
// turns from 3 into 7, while "text", which the press does not carry, keeps "three".
TEST_F(ViewCommandTest, ParametersComeFromTheParameterObjectAndForwardedArgumentsReplaceThem)
{
    const NodeSpec params{"core:object",
                          "params",
                          {{"popup-tag", "menu"}},
                          {NodeSpec{"ui:param-data", "p", {{"attr", "index"}, {"value", "3"}}, {}},
                           NodeSpec{"ui:param-data", "q", {{"attr", "text"}, {"value", "three"}}, {}}}};
    struct Case {
        const char* forward;
        int index;
    };
    for (const Case& c : {Case{"", 3}, Case{"index text", 7}}) {
        SCOPED_TRACE(c.forward);
        RecordingView* v = commandView(
            {params, probeCommand("c", {{"run-event-params", "^.params"}, {"run-event-forward-params", c.forward}})});
        ASSERT_NE(v, nullptr);
        // The probe outlives the view of each case, so its record is emptied before the press.
        probe->calls.clear();
        EXPECT_TRUE(press(v).empty());
        ASSERT_EQ(probe->calls.size(), 1u);
        const kep::CAttrMap& args = probe->calls[0];
        ASSERT_NE(args.get("index"), nullptr);
        // The parameter child gives its value as text, yet the argument "index" arrives as an
        // integer.
        EXPECT_EQ(args.get("index")->kind(), kep::CAttrValue::kInt);
        EXPECT_EQ(args.getInt("index"), c.index);
        EXPECT_EQ(std::string(args.getString("text").data8()), "three") << "a name the trigger lacks stays";
        EXPECT_EQ(std::string(args.getString("popup-tag").data8()), "menu");
        v->destroy();
    }
}

// The bad child gives an error and not a log line, so the run ends before "probe" is sent and
// command "d" is not reached.
TEST_F(ViewCommandTest, AParameterChildOfAnotherTagEndsTheRun)
{
    RecordingView* v = commandView(
        {NodeSpec{"core:object", "params", {}, {NodeSpec{"core:object", "x", {}, {}}}},
         probeCommand("c", {{"run-event-params", "^.params"}}), probeCommand("d")});
    ASSERT_NE(v, nullptr);
    const std::vector<std::string> lines = press(v);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Unexpected tag 'core:object', expected <param>.");
    EXPECT_TRUE(probe->calls.empty()) << "neither this nor the next command ran";
}

// One command needs "pushed" to be set and reports to probe; the other needs it unset and reports
// to other. During the one-second morph neither runs: the second because the state is already
// active, the first because the morph has not ended.
TEST_F(ViewCommandTest, ConditionsReadTheActiveStatesAndRefuseWhileAMorphRuns)
{
    RecordingView* v = commandView(
        {NodeSpec{"ui:view-state",
                  "pushed",
                  {{"state-name", "pushed"}, {"state-attrs", "opacity"}, {"opacity", "0.5"}, {"duration", "1"}},
                  {}},
         probeCommand("when-set", {{"condition-state-set", "pushed"}}),
         probeCommand("when-unset", {{"condition-state-unset", "pushed"}, {"run-event-target", "ui.other"}})});
    ASSERT_NE(v, nullptr);
    // The view applied its states at build on the window's clock, which counts from the start of
    // the process; the test clock goes on from there.
    const double built = v->getTime();
    v->useTestClock = true;
    v->testClock = built + 10.0; // the first application's zero-length morph has ended
    ASSERT_TRUE(takeLines(v->onTimer()).empty());
    EXPECT_TRUE(press(v).empty());
    EXPECT_EQ(probe->calls.size(), 0u);
    EXPECT_EQ(other->calls.size(), 1u);

    ASSERT_TRUE(takeLines(v->setState(CString("pushed"), false)).empty());
    ASSERT_TRUE(v->getStates()->isMorphRunning());
    EXPECT_TRUE(press(v).empty());
    EXPECT_EQ(probe->calls.size(), 0u) << "active, but the morph still runs";
    EXPECT_EQ(other->calls.size(), 1u);

    // Two seconds after the state was set, so the one-second morph is over once the timer has run.
    v->testClock = built + 12.0;
    ASSERT_TRUE(takeLines(v->onTimer()).empty());
    EXPECT_TRUE(press(v).empty());
    EXPECT_EQ(probe->calls.size(), 1u);
    EXPECT_EQ(other->calls.size(), 1u);
}

// All these commands answer to the same press and run in the order they are declared: "self" sets
// both states before "unset" removes "pushed". An empty state target and a target that is not a
// view end neither the run nor their neighbours.
TEST_F(ViewCommandTest, StateAndAttributeActions)
{
    RecordingView* v = commandView({
        command("no-target", {{"on-event", "mouse-press"}, {"set-state", "shown"}, {"state-target", ""}}),
        command("not-a-view", {{"on-event", "mouse-press"}, {"set-state", "wrong"}, {"state-target", "ui.probe"}}),
        command("self", {{"on-event", "mouse-press"}, {"set-state", "shown pushed"}, {"state-target", "."}}),
        command("unset", {{"on-event", "mouse-press"}, {"unset-state", "pushed"}, {"state-target", "."}}),
        command("flip", {{"on-event", "mouse-press"}, {"toggle-attr", "is-active"}, {"toggle-attr-target", "ui.probe"}}),
        command("own", {{"on-event", "mouse-press"}, {"set-attr", "label"}, {"set-attr-value", "L"},
                        {"set-attr-target", "ui.nothing"}}),
        command("reset", {{"on-event", "mouse-press"}, {"reset-shared-attr", "ui.probe"}}),
    });
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(press(v).empty());
    EXPECT_TRUE(v->getStates()->isActive(CString("shown")));
    EXPECT_FALSE(v->getStates()->isActive(CString("pushed")));
    EXPECT_FALSE(v->getStates()->isActive(CString("wrong")));
    EXPECT_EQ(probe->getAttrInt("is-active"), 1) << "absent counts as false";
    EXPECT_EQ(std::string(v->getAttrString("label").data8()), "L") << "an unknown target means the view";
    // The second press finds "is-active" at 1 and flips it back to 0.
    EXPECT_TRUE(press(v).empty());
    EXPECT_EQ(probe->getAttrInt("is-active"), 0);
}

// The press returns without the probe having been called, because a bridged event is only queued
// and this test does not process the queue.
TEST_F(ViewCommandTest, ABridgedEventIsPostedInsteadOfRunInsideTheRun)
{
    RecordingView* v = commandView({probeCommand("c", {{"is-run-event-bridged", "true"}})});
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(press(v).empty());
    EXPECT_TRUE(probe->calls.empty());
}

// The message of the failing event stays the first line. The run adds a trace line with its source
// position and the path of the view, and the command after the failing one is skipped.
TEST_F(ViewCommandTest, AFailingEventEndsTheRunWithATraceLine)
{
    probe->hook = [](kep::CAttrMap&) {
        return kep::makeError(nullptr, CString("Test"), 1, kep::emptyString, CString("probe failed"));
    };
    RecordingView* v = commandView({probeCommand("c"), probeCommand("d", {{"run-event-target", "ui.other"}})});
    ASSERT_NE(v, nullptr);
    const std::vector<std::string> lines = press(v);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "probe failed");
    bool traced = false;
    for (const std::string& line : lines) {
        // rfind() with position 0 tests for a prefix only; the position inside the brackets is
        // left open so that the test does not depend on it.
        traced = traced || (line.rfind("UI/CViewBaseState( ", 0) == 0 && line.find(" // ui.main.v") != std::string::npos);
    }
    EXPECT_TRUE(traced);
    EXPECT_TRUE(other->calls.empty());
}

// A command removed during a run must be neither called nor allowed to shift the ones after it.
// The list is therefore compacted only when the run is over, which the count of 2 and the run
// depth of 0 show.
TEST_F(ViewCommandTest, ACommandDetachedByAnEarlierActionDoesNotRun)
{
    RecordingView* v = commandView({probeCommand("first"), probeCommand("second", {{"run-event-target", "ui.other"}}),
                                    probeCommand("third")});
    ASSERT_NE(v, nullptr);
    probe->hook = [v](kep::CAttrMap&) -> kep::CError* {
        // The hook runs again for "third", when "second" is already gone, so the look-up may give
        // null.
        if (kep::CObject* second = v->findChild(CString("second"))) {
            second->destroy();
        }
        return nullptr;
    };
    EXPECT_TRUE(press(v).empty());
    EXPECT_EQ(probe->calls.size(), 2u) << "first and third";
    EXPECT_TRUE(other->calls.empty());
    const auto* list = v->getStates()->commands.find(CString("mouse-press"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->value.items.count(), 2) << "compacted after the run";
    EXPECT_EQ(list->value.runDepth, 0);

    // Detaching every command during a run drops the event's list at its end.
    probe->hook = [v](kep::CAttrMap&) -> kep::CError* {
        // The first command destroys itself here while its own action is still running, and then
        // the only one left after it. The hook is thus entered once; a second entry would find
        // neither child.
        v->findChild(CString("first"))->destroy();
        v->findChild(CString("third"))->destroy();
        return nullptr;
    };
    EXPECT_TRUE(press(v).empty());
    EXPECT_EQ(v->getStates()->commands.find(CString("mouse-press")), nullptr);
}

// The probe destroys the view inside the first command, which still has an attribute action to go.
// The run must notice this and end without an error and without reaching "second". Afterwards only
// the window is asked, since v no longer points to a live object.
TEST_F(ViewCommandTest, ARunStopsWhenAnActionDestroysTheView)
{
    RecordingView* v = commandView(
        {probeCommand("first", {{"set-attr", "label"}, {"set-attr-value", "x"}}), probeCommand("second")});
    ASSERT_NE(v, nullptr);
    probe->hook = [v](kep::CAttrMap&) -> kep::CError* {
        v->destroy();
        return nullptr;
    };
    kep::CAttrMap args;
    EXPECT_TRUE(takeLines(v->runEvent(CString("mouse-press"), args)).empty());
    EXPECT_EQ(probe->calls.size(), 1u);
    EXPECT_EQ(window->findChild(CString("v")), nullptr);
}

// The command checks its parent while it is built, so the whole build fails with the same message
// a state object gives.
TEST_F(ViewCommandTest, ACommandUnderAPlainObjectFails)
{
    EXPECT_EQ(build(window, NodeSpec{"core:object", "plain", {}, {command("c", {{"on-event", "x"}})}}), nullptr);
    ASSERT_TRUE(lastError);
    EXPECT_EQ(glent::test::errorLines(lastError.get())[0], "Parent object is not a view.");
}

// Destroying the command has to remove it from the "mouse-press" list, although its attribute now
// names another event. A look-up by the current attribute would leave a dead entry behind, which
// the press would then run. The list itself goes with its last command.
TEST_F(ViewCommandTest, ACommandLeavesTheEventItRegisteredUnderEvenAfterOnEventChanged)
{
    RecordingView* v = commandView({probeCommand("c")});
    ASSERT_NE(v, nullptr);
    kep::CObject* c = v->findChild(CString("c"));
    set(c, "on-event", "mouse-release");
    c->destroy();
    EXPECT_EQ(v->getStates()->commands.find(CString("mouse-press")), nullptr);
    EXPECT_TRUE(press(v).empty());
    EXPECT_TRUE(probe->calls.empty());
}

} // namespace
