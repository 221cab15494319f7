// The default input handlers of every view: which events run the view's commands, the "hover"
// state around the enter and exit commands, the click-through flag and the focus-lost request.

#include "UI/CViewBaseCtlEvents.h"

#include "UI/ViewTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using glent::test::NodeSpec;
using glent::test::takeLines;
using glent::test::ProbeObject;
using glent::test::RecordingView;
using kep::CString;

// Every command built by probeOn runs against one shared probe object, so a test learns what a
// view did by reading probe->calls and steers the outcome of a command through probe->hook.
class ViewCtlEventsTest : public glent::test::ViewFixture {
protected:
    void SetUp() override
    {
        ViewFixture::SetUp();
        // The name "probe" under ui gives the path "ui.probe" that probeOn targets, so the two
        // must change together. The cast is unchecked and relies on "test:probe" creating a
        // ProbeObject.
        probe = static_cast<ProbeObject*>(add(ui, "probe", "test:probe"));
    }

    // The event also serves as the node's name, so one view should get at most one such command
    // per event. No forward list is set; a test that wants arguments passed on appends it to
    // attrs.
    static NodeSpec probeOn(const char* event)
    {
        return NodeSpec{"ui:view-command",
                        event,
                        {{"on-event", event}, {"run-event", "probe"}, {"run-event-target", "ui.probe"}},
                        {}};
    }

    ProbeObject* probe = nullptr;
};

TEST_F(ViewCtlEventsTest, OnlyPointerButtonsMovesAndHoverRunCommandsByDefault)
{
    struct Case {
        const char* event;
        bool runs;
    };
    // Nine of the nineteen events run their command. The wheel, the extra buttons, keys, focus
    // changes and the "top" variants of enter and exit leave it alone.
    const Case cases[] = {
        {"blur", false},          {"focus", false},           {"key-press", false},
        {"key-release", false},   {"mouse-cancel", true},     {"mouse-cancel-r", true},
        {"mouse-enter", true},    {"mouse-enter-top", false}, {"mouse-exit", true},
        {"mouse-exit-top", false}, {"mouse-top-exit", false}, {"mouse-move", true},
        {"mouse-press", true},    {"mouse-press-r", true},    {"mouse-release", true},
        {"mouse-release-r", true}, {"mouse-wheel", false},    {"mouse-xbutton-press", false},
        {"mouse-xbutton-release", false},
    };
    // One view carries a command for every event in the table, so an event that also triggered
    // another event's command would show up as a second call.
    std::vector<NodeSpec> commands;
    for (const Case& c : cases) {
        commands.push_back(probeOn(c.event));
    }
    auto* v = static_cast<RecordingView*>(build(window, NodeSpec{"test:view", "v", {}, commands}));
    ASSERT_NE(v, nullptr);
    RecordingView* bare = view(window, "bare");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        probe->calls.clear();
        kep::CAttrMap args;
        args.setInt("x", 5);
        // An empty list of lines means that runEvent returned no error. This holds for the events
        // that run nothing too: they succeed silently.
        EXPECT_TRUE(takeLines(v->runEvent(CString(c.event), args)).empty());
        // This has to be an ASSERT, because calls[0] is read right after it.
        ASSERT_EQ(probe->calls.size(), c.runs ? 1u : 0u);
        if (c.runs) {
            // Buttons and moves pass their arguments on when the command forwards them.
            EXPECT_EQ(probe->calls[0].get("x"), nullptr) << "nothing forwarded without a forward list";
        }
        EXPECT_TRUE(takeLines(bare->runEvent(CString(c.event), args)).empty()) << "no commands: success";
    }
}

TEST_F(ViewCtlEventsTest, ButtonEventsHandTheirArgumentsToTheCommands)
{
    // Both commands ask for "x" in the same way, so any difference in what the probe receives
    // comes from the event handlers and not from the commands.
    NodeSpec press = probeOn("mouse-press");
    press.attrs.push_back({"run-event-forward-params", "x"});
    NodeSpec enter = probeOn("mouse-enter");
    enter.attrs.push_back({"run-event-forward-params", "x"});
    auto* v = static_cast<RecordingView*>(build(window, NodeSpec{"test:view", "v", {}, {press, enter}}));
    ASSERT_NE(v, nullptr);
    kep::CAttrMap args;
    args.setInt("x", 5);
    EXPECT_TRUE(takeLines(v->runEvent(CString("mouse-press"), args)).empty());
    EXPECT_TRUE(takeLines(v->runEvent(CString("mouse-enter"), args)).empty());
    // The calls are kept in the order of the events: index 0 is the press, index 1 the enter.
    ASSERT_EQ(probe->calls.size(), 2u);
    EXPECT_EQ(probe->calls[0].getInt("x"), 5);
    EXPECT_EQ(probe->calls[1].get("x"), nullptr) << "enter runs its commands without arguments";
}

TEST_F(ViewCtlEventsTest, HoverIsSetAfterTheEnterCommandsAndUnsetAfterTheExitCommands)
{
    auto* v = static_cast<RecordingView*>(
        build(window, NodeSpec{"test:view",
                               "v",
                               {},
                               {NodeSpec{"ui:view-state",
                                         "hover",
                                         {{"state-name", "hover"}, {"state-attrs", "color-state"}, {"color-state", "Hover"}},
                                         {}},
                                probeOn("mouse-enter"), probeOn("mouse-exit")}}));
    ASSERT_NE(v, nullptr);
    std::vector<bool> hoverDuringCommand;
    // The hook runs inside the command, which makes the state visible at that moment and not just
    // after runEvent returns. Returning null lets the command succeed.
    probe->hook = [&](kep::CAttrMap&) -> kep::CError* {
        hoverDuringCommand.push_back(v->getStates()->isActive(CString("hover")));
        return nullptr;
    };
    EXPECT_TRUE(takeLines(v->runEvent(CString("mouse-enter"))).empty());
    // The active state has reached the look as well: its color-state "Hover" is now the current
    // one.
    EXPECT_EQ(std::string(v->getStates()->currentLook.colorState.data8()), "Hover");
    EXPECT_TRUE(takeLines(v->runEvent(CString("mouse-exit"))).empty());
    EXPECT_FALSE(v->getStates()->isActive(CString("hover")));
    // False was recorded during enter and true during exit, so each command still sees the state
    // from before its event.
    EXPECT_EQ(hoverDuringCommand, (std::vector<bool>{false, true}));

    // A failing enter command leaves "hover" unset; a failing exit command leaves it set.
    probe->hook = [](kep::CAttrMap&) {
        return kep::makeError(nullptr, CString("Test"), 1, kep::emptyString, CString("no"));
    };
    EXPECT_FALSE(takeLines(v->runEvent(CString("mouse-enter"))).empty());
    EXPECT_FALSE(v->getStates()->isActive(CString("hover")));
    // The failed enter left "hover" unset, so it is set by hand here; otherwise the exit check
    // below could not tell "left set" from "never set".
    ASSERT_TRUE(takeLines(v->setState(CString("hover"), true)).empty());
    EXPECT_FALSE(takeLines(v->runEvent(CString("mouse-exit"))).empty());
    EXPECT_TRUE(v->getStates()->isActive(CString("hover")));
}

TEST_F(ViewCtlEventsTest, ClickThroughIsFalseForATextThatIsNoBoolean)
{
    RecordingView* v = view(window, "v", {{"is-click-through", "true"}, {"is-focusable", "true"}});
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->isClickThrough());
    EXPECT_TRUE(v->isFocusable());
    // The flag was true before, so the unreadable text really resets it instead of keeping the old
    // value, and it does so without an error.
    EXPECT_TRUE(set(v, "is-click-through", "maybe").empty());
    EXPECT_FALSE(v->isClickThrough());
}

TEST_F(ViewCtlEventsTest, FocusLostGoesToTheWindowTheRootViewNames)
{
    RecordingView* v = view(window, "v");
    ASSERT_NE(v, nullptr);
    // An empty path and a path that leads to no object both count as success, and no request
    // reaches the probe.
    for (const char* path : {"", "ui.nothing"}) {
        set(window, "window", path);
        EXPECT_TRUE(takeLines(v->sendFocusLost()).empty());
    }
    EXPECT_EQ(probe->focusLost, 0);
    set(window, "window", "ui.probe");
    // The same view now reaches the probe, so the root's "window" attribute takes effect when it
    // changes after the view was built.
    EXPECT_TRUE(takeLines(v->sendFocusLost()).empty());
    EXPECT_EQ(probe->focusLost, 1);
}

} // namespace
