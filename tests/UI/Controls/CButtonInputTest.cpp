// Buttons under input that passes the platform's translation: wheel turns and the extra mouse
// buttons as the display delivers them.

#include "UI/Controls/CButton.h"

#include "Audio/VST/ModuleDescription.h"
#include "UI/Controls/ButtonTestSupport.h"
#include "UI/InputTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace glent::test {
namespace {

using kep::platform::MouseButton;

// Input enters through the native view of a 200 x 40 window, so a button gets an event because the
// pointer is over it; the x positions in the tests have to match where buttonAt put the buttons.
class ButtonInputTest : public InputFixture {
protected:
    void SetUp() override
    {
        InputFixture::SetUp();
        ASSERT_EQ(registerMissingCreators(kep::glentUICreators), nullptr);
        addButtonTestSupport(shared);
        ASSERT_NE(buttonValueList(ui, "three", {"a", "b", "c"}), nullptr);
        settings = make(ui, "global-settings", {{"is-mouse-wheel-on-lists", "true"}}, "ui:global-settings");
        ASSERT_NE(settings, nullptr);
        w = inputWindow("w", 0, 0, 200, 40);
        ASSERT_NE(w, nullptr);
    }
    void TearDown() override
    {
        // The object data registered by addButtonTestSupport outlives the fixture, so it is
        // cleared here, after the base has taken its objects down, and does not reach the next
        // test.
        InputFixture::TearDown();
        kep::CResourceReader::clearResources();
    }

    // A button of 30 x 20 points at (x, 10) in the window, with attrs and children.
    RecordingButton* buttonAt(const char* name, int x, Attrs attrs, std::vector<NodeSpec> children = {})
    {
        attrs.push_back({"placement", "overlay"});
        attrs.push_back({"width", "30"});
        attrs.push_back({"height", "20"});
        // The border's left and top serve as the position: x = 40 gives a button from 40 to 70
        // across and from 10 to 30 down.
        attrs.push_back({"outer-border", "L" + std::to_string(x) + " T10"});
        auto* b = dynamic_cast<RecordingButton*>(build(w->getRootView(), {"test:button", name, attrs, children}));
        EXPECT_NE(b, nullptr) << (lastError ? kep::errorToText(lastError.get()).data8() : "");
        return b;
    }

    void wheel(double x, double delta)
    {
        // The turn is delivered where the pointer is, so the move comes first; y = 20 is the
        // middle of the buttons. A positive delta is wheel up.
        moveTo(w, x, 20);
        backend.scrollWheel(nativeView(w), delta);
    }
    void extraClick(double x, MouseButton b)
    {
        moveTo(w, x, 20);
        press(w, b);
        release(w, b);
    }

    kep::CObject* settings = nullptr;
    RecordingRenderer* w = nullptr;
};

// A wheel turn runs the commands of "mouse-xbutton-release", which is why the toggles hang on that
// event.
TEST_F(ButtonInputTest, TheWheelTogglesOnlyWithTheGlobalSwitchWithoutTheButtonsOwnAndWithAToggle)
{
    struct Case {
        bool wheelOnLists;
        bool wheelDisabled;
        bool toggle;
        bool toggled;
    };
    const std::vector<Case> cases = {
        {true, false, true, true},    {true, true, true, false},   {true, false, false, false},
        {false, false, true, false},  {false, true, true, false},  {false, false, false, false},
    };
    // Buttons at x 0, 40, 80: with a toggle, with a toggle and the wheel off, without a toggle.
    RecordingButton* plain = buttonAt("plain", 0, {}, {buttonToggleCommand("t", "mouse-xbutton-release")});
    RecordingButton* off = buttonAt("off", 40, {{"is-mouse-wheel-disabled", "true"}},
                                    {buttonToggleCommand("t", "mouse-xbutton-release")});
    RecordingButton* bare = buttonAt("bare", 80, {});
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(off, nullptr);
    ASSERT_NE(bare, nullptr);
    relayout(w);
    for (const Case& c : cases) {
        const std::string what = std::string(c.wheelOnLists ? "lists on" : "lists off") +
                                 (c.wheelDisabled ? ", wheel disabled" : "") + (c.toggle ? ", toggle" : "");
        EXPECT_TRUE(set(settings, "is-mouse-wheel-on-lists", c.wheelOnLists ? "true" : "false").empty());
        RecordingButton* b = c.wheelDisabled ? off : (c.toggle ? plain : bare);
        // Start inactive: where the wheel works, the first turn makes the button active and the
        // second clears it again; elsewhere it stays inactive throughout.
        EXPECT_TRUE(set(b, "is-active", "0").empty());
        // x = 50 lies in "off" (40 to 70), 10 in "plain" (0 to 30) and 90 in "bare" (80 to 110).
        wheel(c.wheelDisabled ? 50 : (c.toggle ? 10 : 90), 1.0);
        EXPECT_EQ(b->isActive(), c.toggled) << what;
        // Either direction toggles.
        wheel(c.wheelDisabled ? 50 : (c.toggle ? 10 : 90), -1.0);
        EXPECT_FALSE(b->isActive()) << what;
    }
    EXPECT_EQ(errorsOf(w), std::vector<std::string>{});
}

TEST_F(ButtonInputTest, WheelUpAndBackStepToThePreviousItemWheelDownAndForwardToTheNext)
{
    const Attrs listAttrs{{"item-list", "ui.three"}, {"dynlist-value-list-tag", "ui:dynlist-value-list"},
                          {"selected-item", "1"}, {"is-x-button-allowed", "true"}};
    RecordingButton* b = buttonAt("list", 0, listAttrs);
    Attrs notAllowed = listAttrs;
    // Takes off is-x-button-allowed, which has to stay the last entry of listAttrs for this to
    // work.
    notAllowed.pop_back();
    RecordingButton* fixed = buttonAt("fixed", 40, notAllowed);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(fixed, nullptr);
    relayout(w);

    // A step reports its choice but leaves selected-item at 1, since nothing here writes it back.
    // All four therefore start from b: up and Back give 0:a, down and Forward give 2:c, not 1:b
    // after 0:a.
    wheel(10, 1.0);
    wheel(10, -1.0);
    extraClick(10, MouseButton::Back);
    extraClick(10, MouseButton::Forward);
    EXPECT_EQ(b->take(), (std::vector<std::string>{"0:a", "2:c", "0:a", "2:c"}));
    ASSERT_EQ(b->results.size(), 0u);

    wheel(50, 1.0);
    extraClick(50, MouseButton::Forward);
    EXPECT_EQ(fixed->take(), std::vector<std::string>{}) << "without is-x-button-allowed nothing steps";
    EXPECT_EQ(errorsOf(w), std::vector<std::string>{});
}

TEST_F(ButtonInputTest, AReleaseOutsideTheHeldButtonEndsItsPushedLook)
{
    RecordingButton* b = buttonAt("b", 0, {{"has-view-states", "true"}});
    ASSERT_NE(b, nullptr);
    relayout(w);
    moveTo(w, 10, 20);
    press(w);
    EXPECT_TRUE(b->getStates()->isActive(kep::CString("pushed")));
    // Leaving the button while it is held takes away the look but not the press, which is why
    // coming back restores it.
    moveTo(w, 150, 20);
    EXPECT_FALSE(b->getStates()->isActive(kep::CString("pushed")));
    moveTo(w, 10, 20);
    EXPECT_TRUE(b->getStates()->isActive(kep::CString("pushed"))) << "held and back: pushed again";
    moveTo(w, 150, 20);
    release(w);
    // The release at x = 150 misses the button (0 to 30), yet it has to end the press, or the
    // button would look pushed again when the pointer returns.
    EXPECT_FALSE(b->isPressed());
    EXPECT_FALSE(b->getStates()->isActive(kep::CString("pushed")));
    EXPECT_EQ(b->getAttrInt("is-shadow-hidden"), 0);
    EXPECT_EQ(errorsOf(w), std::vector<std::string>{});
}

} // namespace
} // namespace glent::test
