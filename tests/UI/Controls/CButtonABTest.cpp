// The A/B button over a real instance: its state parameter is a one-element 0..1 parameter that
// the comparison leaves alone (not storable), bound through the bridge "ui.ab"; the plug-in control
// "ui.plugin-control" sends "on-ab" to the instance's base, where the requests are recorded.

#include "UI/Controls/CButtonAB.h"

#include "UI/CPluginControl.h"
#include "UI/CUIParam.h"
#include "UI/CViewStateSet.h"
#include "UI/RegistryBindingTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace glent::test {
namespace {

using ButtonABLines = std::vector<std::string>;

const char* const kButtonABParam = "plugin.modMain.abtest.ab-state";

// Sees one parameter from two sides: the A/B button's own UI parameter and the one in other share
// the bridge "ui.ab", so a test can change the state at either end and check the opposite one.
class ButtonABTest : public RegistryBindingFixture {
protected:
    void SetUp() override
    {
        RegistryBindingFixture::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so the failure has
        // to be checked here before its objects are used.
        if (HasFatalFailure()) {
            return;
        }
        loadShared(R"(<root><core:object obj:name="abtest">
            <audio:param obj:name="ab-state" element-size="1" converter="shared::audio.paramcvt.real"
                         min-values="0" max-values="1" def-values="0" is-single-group="true"/>
          </core:object></root>)",
                   audio->findObject(kep::CString(".modMain")));
        param("abtest.ab-state");
        ASSERT_NE(bridge("ab", kButtonABParam), nullptr);
        // The A/B button looks this control up while it initialises and fails without it, so it
        // has to exist before abButton() runs.
        ASSERT_NE(make(ui, "plugin-control",
                       {{"interface-client", "ui.interface-client"}, {"param-registry", "plugin.param-registry"}},
                       "ui:plugin-control"),
                  nullptr);
        // The other parameter side: a view owning a UI parameter of the same bridge.
        kep::CObject* owner =
            build(window, {"test:param-owner", "other", {}, {{"ui:ui-param", "ui-param", {{"bridge", "ui.ab"}}, {}}}});
        ASSERT_NE(owner, nullptr);
        other = dynamic_cast<kep::CUIParam*>(owner->findChild(kep::CString("ui-param")));
        ASSERT_NE(other, nullptr);
        // Let the bindings settle, then read both logs once to empty them, so that a test counts
        // just what it causes itself.
        tick();
        requests();
        messages();
    }

    // The A/B button "ab" with its letters and, unless withParam is false, its state parameter.
    kep::CButtonAB* abButton(bool withParam = true)
    {
        NodeSpec spec{"ui:button-ab",
                      "ab",
                      {{"copy-button-path", "^ab-copy"}, {"has-view-states", "true"}},
                      {{"ui:view", "labels", {}, {{"ui:view", "a", {}, {}}, {"ui:view", "b", {}, {}}}}}};
        if (withParam) {
            spec.children.insert(spec.children.begin(), {"ui:ui-param", "ui-param-ab-state", {{"bridge", "ui.ab"}}, {}});
        }
        auto* made = dynamic_cast<kep::CButtonAB*>(build(window, spec));
        // ASSERT cannot be used in a function that returns a value, so a failed build is recorded
        // here and the caller has to check for null.
        EXPECT_NE(made, nullptr) << (lastError ? kep::errorToText(lastError.get()).data8() : "");
        return made;
    }

    // The button that "^ab-copy" leads to, built apart from the A/B button so that a test can
    // choose which of the two exists first.
    kep::CButton* copyButton()
    {
        auto* made = dynamic_cast<kep::CButton*>(build(window, {"ui:button-base", "ab-copy", {{"has-view-states", "true"}}, {}}));
        EXPECT_NE(made, nullptr);
        return made;
    }

    static bool inB(const kep::CViewBaseState* view)
    {
        return view->getStates() != nullptr && view->getStates()->isActive(kep::CString("b-state"));
    }

    // "<letter A's colour> <letter B's colour>".
    static std::string letters(kep::CButtonAB* b, const char* attr = "color")
    {
        kep::CObject* a = b->findChild(kep::CString("labels"))->findChild(kep::CString("a"));
        kep::CObject* bee = b->findChild(kep::CString("labels"))->findChild(kep::CString("b"));
        return lowBytes(a->getAttrString(attr)) + "|" + lowBytes(bee->getAttrString(attr));
    }

    // Runs the event on the button itself, with empty arguments and no hit test, and expects it to
    // return no error.
    static void press(kep::CButtonAB* b, const char* event)
    {
        kep::CAttrMap args;
        EXPECT_EQ(takeLines(b->runEvent(kep::CString(event), args)), ButtonABLines{}) << event;
    }
    // Does not tick, so a test that reads the parameter afterwards has to call tick() first.
    static void click(kep::CButtonAB* b)
    {
        press(b, "mouse-press");
        press(b, "mouse-release");
    }

    void setFromParameterSide(double plain)
    {
        other->setPlainValue(0, -1, uiValueOf(plain));
        tick();
    }

    kep::CUIParam* other = nullptr;
};

TEST_F(ButtonABTest, AClickSwitchesSidesWritesTheStateAndSwapsOnce)
{
    kep::CButtonAB* b = abButton();
    kep::CButton* copy = copyButton();
    ASSERT_NE(b, nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(b->isA());
    EXPECT_EQ(letters(b), "Selection|ButtonAB");

    click(b);
    tick();
    EXPECT_FALSE(b->isA());
    // B is stored as 1 and A as 0, so the second click has to bring back 0.
    EXPECT_EQ(values(kButtonABParam), std::vector<double>{1.0});
    EXPECT_EQ(requests(), ButtonABLines{"exchange-shadow-preset"});
    EXPECT_TRUE(inB(b));
    EXPECT_TRUE(inB(copy));
    EXPECT_EQ(letters(b), "ButtonAB|Selection");

    click(b);
    tick();
    EXPECT_TRUE(b->isA());
    EXPECT_EQ(values(kButtonABParam), std::vector<double>{0.0});
    // Reading requests() empties it: a single entry again means one exchange per click, where a
    // log that kept the first would show two.
    EXPECT_EQ(requests(), ButtonABLines{"exchange-shadow-preset"});
    EXPECT_FALSE(inB(b));
    EXPECT_FALSE(inB(copy));
    EXPECT_EQ(letters(b), "Selection|ButtonAB");
}

TEST_F(ButtonABTest, AValueFromTheParameterSideSetsTheSideWithoutSwapping)
{
    kep::CButtonAB* b = abButton();
    kep::CButton* copy = copyButton();
    ASSERT_NE(b, nullptr);
    ASSERT_NE(copy, nullptr);
    struct Case {
        double plain;
        bool isA;
    };
    // The side changes at one half: 0.4 is still A and 0.5 is already B. The expected sides run B,
    // A, B, A, so every case has to move the button away from where it stood before.
    for (const Case& c : {Case{1.0, false}, Case{0.4, true}, Case{0.5, false}, Case{0.0, true}}) {
        setFromParameterSide(c.plain);
        EXPECT_EQ(b->isA(), c.isA) << c.plain;
        EXPECT_EQ(inB(b), !c.isA) << c.plain;
        EXPECT_EQ(inB(copy), !c.isA) << c.plain;
        EXPECT_EQ(letters(b), c.isA ? "Selection|ButtonAB" : "ButtonAB|Selection") << c.plain;
    }
    EXPECT_EQ(requests(), ButtonABLines{});
    // Four writes come from the other side; a button that wrote each received value back would
    // push the count above 4.
    int changes = 0;
    for (const std::string& line : messages()) {
        changes += line.rfind("change-param", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(changes, 4) << "only the other side's writes";
}

TEST_F(ButtonABTest, ACopyButtonBuiltLaterTakesTheCurrentSide)
{
    kep::CButtonAB* b = abButton();
    ASSERT_NE(b, nullptr);
    // The click happens while "^ab-copy" leads to no button, so the copy has to pick up the side
    // when it is built.
    click(b);
    kep::CButton* copy = copyButton();
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(inB(copy));
}

TEST_F(ButtonABTest, PressingShiftsBothLettersUntilReleaseOrCancel)
{
    kep::CButtonAB* b = abButton();
    ASSERT_NE(b, nullptr);
    // The first round is a full click and leaves the button on B, so the second round checks the
    // shift from the other side as well.
    for (const char* end : {"mouse-release", "mouse-cancel"}) {
        press(b, "mouse-press");
        EXPECT_EQ(letters(b, "outer-border"), "LT1 BR-1|LT1 BR-1") << end;
        press(b, end);
        EXPECT_EQ(letters(b, "outer-border"), "|") << end;
    }
}

TEST_F(ButtonABTest, WithoutItsParameterTheButtonStillSwitchesAndSwaps)
{
    kep::CButtonAB* b = abButton(false);
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(b->isDisabled());
    click(b);
    tick();
    EXPECT_FALSE(b->isA());
    EXPECT_EQ(requests(), ButtonABLines{"exchange-shadow-preset"});
    // With no UI parameter on the button nothing carries the new side over, so the parameter keeps
    // its default 0 while the button is on B.
    EXPECT_EQ(values(kButtonABParam), std::vector<double>{0.0});
}

TEST_F(ButtonABTest, InitFailsWithoutAPluginControlObject)
{
    // The error text of a failed build, which must name the object model's message and the button.
    auto failure = [&](const char* name) {
        EXPECT_EQ(build(window, {"ui:button-ab", name, {}, {}}), nullptr);
        // lastError is empty if the build succeeds after all; the empty text then fails the
        // searches for the message instead of a null error being read.
        const std::string text = lastError ? kep::errorToText(lastError.get()).data8() : std::string();
        EXPECT_NE(text.find("UI/Controls/CButtonAB"), std::string::npos) << text;
        return text;
    };
    ui->findChild(kep::CString("plugin-control"))->destroy();
    std::string text = failure("ab1");
    EXPECT_NE(text.find("Unable to find object 'ui.plugin-control'"), std::string::npos) << text;

    // Another type of object under the same name: the lookup now succeeds, and the type check is
    // what has to fail.
    ASSERT_NE(make(ui, "plugin-control", {}, "ui:param-data"), nullptr);
    text = failure("ab2");
    EXPECT_NE(text.find("Incompatible type of object 'ui.plugin-control'"), std::string::npos) << text;
}

} // namespace
} // namespace glent::test
