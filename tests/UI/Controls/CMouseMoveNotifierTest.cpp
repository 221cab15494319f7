// Mouse-move notifiers: every mouse event goes to the parent under its own name and then, under
// its configured name, to the target view, with the arguments unchanged; a parent's failure stops
// the event there, an unconfigured notifier swallows everything, an unknown event name fails as
// running it directly fails, and a target path that finds the notifier itself is skipped.

#include "UI/Controls/CMouseMoveNotifier.h"

#include "Core/TextTestSupport.h"
#include "UI/Controls/ControlTestSupport.h"
#include "UI/InputTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using glent::test::Attrs;
using glent::test::InputView;
using glent::test::ProbeObject;
using glent::test::takeLines;
using kep::CString;
using Texts = std::vector<std::string>;

// The fifteen mouse events; those from kMouseNotifierFirstWithArgs on carry arguments.
const char* const kMouseNotifierEvents[] = {
    "mouse-cancel", "mouse-cancel-r", "mouse-enter",   "mouse-enter-top",     "mouse-exit",
    "mouse-exit-top", "mouse-top-exit", "mouse-move",  "mouse-press",         "mouse-press-r",
    "mouse-release", "mouse-release-r", "mouse-wheel", "mouse-xbutton-press", "mouse-xbutton-release"};
// Index 7 is mouse-move; the seven names before it are run without arguments, so the order of the
// table matters.
constexpr int kMouseNotifierFirstWithArgs = 7;

class MouseMoveNotifierTest : public glent::test::ControlFixtureOn<glent::test::InputFixture> {
protected:
    void SetUp() override
    {
        ControlFixtureOn::SetUp();
        parent = at(window, "p", 0, 0, 100, 100);
        // The target lies 100 below the parent, so coordinates converted for it would arrive
        // changed.
        target = at(window, "t", 0, 100, 100, 100);
        ASSERT_NE(parent, nullptr);
        ASSERT_NE(target, nullptr);
    }

    // A notifier in the parent view; "target-view" "t" names the target view.
    kep::CMouseMoveNotifier* notifier(Attrs attrs)
    {
        // The target's full name exists only once the fixture has made the view, so tests write t
        // and it is replaced here, in this call's own copy of the attributes.
        for (auto& [key, value] : attrs) {
            if (key == "target-view" && value == "t") {
                value = glent::test::lowBytes(target->getFullName());
            }
        }
        return control<kep::CMouseMoveNotifier>("ui:mouse-move-notifier", attrs, "n", parent);
    }

    // Runs event i on view with the arguments x 3, y 4 and delta -1 where the event carries any.
    static std::vector<std::string> send(kep::CObject* view, int i)
    {
        if (i < kMouseNotifierFirstWithArgs) {
            return takeLines(view->runEvent(CString(kMouseNotifierEvents[i])));
        }
        kep::CAttrMap args;
        args.setDouble("x", 3);
        args.setDouble("y", 4);
        args.setInt("delta", -1);
        return takeLines(view->runEvent(CString(kMouseNotifierEvents[i]), args));
    }

    // An error that passed through the notifier must carry a line that begins with the notifier's
    // source name and names the object ui.main.p.n. A miss also records a failure here, before the
    // caller's own expectation fails.
    static bool hasNotifierTrace(const std::vector<std::string>& lines)
    {
        for (const std::string& line : lines) {
            if (line.rfind("UI/Controls/CMouseMoveNotifier( ", 0) == 0 && line.find("// ui.main.p.n") != std::string::npos) {
                return true;
            }
        }
        ADD_FAILURE() << "no trace line of the notifier";
        return false;
    }

    InputView* parent = nullptr;
    InputView* target = nullptr;
};

// For the target cases each event gets an attribute of its own, such as mouse-move-event set to
// mouse-move. One event must give exactly one log entry per receiver, with the parent's first.
TEST_F(MouseMoveNotifierTest, EveryEventReachesTheParentAndTheTargetUnderTheirNamesWithItsArguments)
{
    struct Case {
        const char* use;
        bool toParent;
        bool toTarget; // every event's name configured as itself
    };
    for (const Case c : {Case{"parent only", true, false}, Case{"target only", false, true},
                         Case{"parent, then target", true, true}}) {
        SCOPED_TRACE(c.use);
        Attrs attrs{{"is-send-to-parent", c.toParent ? "true" : "false"}};
        if (c.toTarget) {
            attrs.push_back({"target-view", "t"});
            for (const char* event : kMouseNotifierEvents) {
                attrs.push_back({std::string(event) + "-event", event});
            }
        }
        kep::CMouseMoveNotifier* n = notifier(attrs);
        ASSERT_NE(n, nullptr);
        for (int i = 0; i < 15; ++i) {
            const std::string event = kMouseNotifierEvents[i];
            SCOPED_TRACE(event);
            log.clear();
            // An empty list of lines means that the event returned no error.
            EXPECT_TRUE(send(n, i).empty());
            Texts expected;
            if (c.toParent) {
                expected.push_back("p:" + event);
            }
            if (c.toTarget) {
                expected.push_back("t:" + event);
            }
            ASSERT_EQ(log.texts(), expected);
            // The check covers every receiver's entry, so the target is held to the same values as
            // the parent.
            for (const glent::test::InputEvent& e : log.events) {
                if (i >= kMouseNotifierFirstWithArgs) {
                    EXPECT_EQ(e.num("x"), 3) << e.text() << ": coordinates are not converted";
                    EXPECT_EQ(e.num("y"), 4);
                    EXPECT_EQ(e.num("delta"), -1);
                }
            }
        }
        // The next case builds another notifier under the same parent with the same name n.
        n->destroy();
    }
}

TEST_F(MouseMoveNotifierTest, TheTargetGetsTheConfiguredEventAfterTheParentAndNotWhenTheParentFails)
{
    kep::CMouseMoveNotifier* n = notifier({{"is-send-to-parent", "true"},
                                           {"target-view", "t"},
                                           {"mouse-enter-event", "mouse-enter-top"},
                                           {"mouse-exit-event", "mouse-exit-top"}});
    ASSERT_NE(n, nullptr);
    EXPECT_TRUE(takeLines(n->runEvent(CString("mouse-enter"))).empty());
    EXPECT_EQ(log.texts(), (Texts{"p:mouse-enter", "t:mouse-enter-top"}));

    log.clear();
    // The notifier has a target name for mouse-exit too, so the target's silence can only come
    // from the parent's failure. The failing parent still logs the event, and its message stays
    // the first line of the error, ahead of the notifier's trace.
    log.failView = "p";
    log.failEvent = "mouse-exit";
    const auto lines = takeLines(n->runEvent(CString("mouse-exit")));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "handler failed");
    EXPECT_TRUE(hasNotifierTrace(lines));
    EXPECT_EQ(log.texts(), (Texts{"p:mouse-exit"}));
}

TEST_F(MouseMoveNotifierTest, AnUnconfiguredNotifierSwallowsEveryEventAndRunsNoCommandsOfItsOwn)
{
    ASSERT_NE(add(ui, "probe", "test:probe"), nullptr);
    std::vector<glent::test::NodeSpec> commands;
    // Each child command would call the probe if its event ran the notifier's commands, so an
    // empty call list at the end shows that the event was taken without running them.
    for (const char* event : kMouseNotifierEvents) {
        commands.push_back(glent::test::NodeSpec{
            "ui:view-command", event, {{"on-event", event}, {"run-event", "probe"}, {"run-event-target", "ui.probe"}}, {}});
    }
    auto* n = control<kep::CMouseMoveNotifier>("ui:mouse-move-notifier", {}, "n", parent, commands);
    ASSERT_NE(n, nullptr);
    for (int i = 0; i < 15; ++i) {
        EXPECT_TRUE(send(n, i).empty()) << kMouseNotifierEvents[i];
    }
    EXPECT_TRUE(log.events.empty());
    EXPECT_TRUE(static_cast<ProbeObject*>(ui->findChild(CString("probe")))->calls.empty());
}

TEST_F(MouseMoveNotifierTest, AnEventTheTargetCannotRunFailsAsRunningItDirectlyFails)
{
    kep::CMouseMoveNotifier* n = notifier({{"target-view", "t"}, {"mouse-press-event", "no-such-event"}});
    ASSERT_NE(n, nullptr);
    kep::CAttrMap args;
    // The unknown name is first run on the target directly, to get the message to compare with.
    // Only the first line is compared, because the way through the notifier adds its own trace.
    const auto direct = takeLines(target->runEvent(CString("no-such-event"), args));
    ASSERT_FALSE(direct.empty());
    const auto lines = takeLines(n->runEvent(CString("mouse-press"), args));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], direct[0]);
    EXPECT_TRUE(hasNotifierTrace(lines));
}

// The configured name equals the incoming one, so sending the event to itself would run the same
// handler again without end. The parent is still served, once.
TEST_F(MouseMoveNotifierTest, ATargetThatIsTheNotifierItselfIsSkipped)
{
    kep::CMouseMoveNotifier* n = notifier({{"is-send-to-parent", "true"}, {"mouse-press-event", "mouse-press"}});
    ASSERT_NE(n, nullptr);
    // Set after building, because the notifier's full name is known only once it sits in the tree.
    ASSERT_EQ(n->setAttribute(CString("target-view"), n->getFullName(), true), nullptr);
    kep::CAttrMap args;
    EXPECT_TRUE(takeLines(n->runEvent(CString("mouse-press"), args)).empty());
    EXPECT_EQ(log.texts(), (Texts{"p:mouse-press"}));
}

} // namespace
