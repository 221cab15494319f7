#include "UI/Controls/CButton.h"

#include "Audio/VST/ModuleDescription.h"
#include "UI/CUIParam.h"
#include "UI/Controls/ButtonTestSupport.h"
#include "UI/ParamBindingTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace glent::test {
namespace {

using ButtonParamLines = std::vector<std::string>;

// Buttons whose activity parameter is the room size (one float 0..1, default 0.25) of a real
// instance, through the bridge "ui.room".
class ButtonParamTest : public ParamBindingFixture {
protected:
    void SetUp() override
    {
        ParamBindingFixture::SetUp();
        ASSERT_EQ(registerMissingCreators(kep::glentUICreators), nullptr);
        room = bridge("room", kBindRoom);
        ASSERT_NE(room, nullptr);
    }

    // A toggle ("mouse-release" toggles "is-active") bound through bridgePath, with attrs.
    kep::CButton* toggle(const char* name, const Attrs& attrs = {}, const char* bridgePath = "ui.room")
    {
        Attrs all{{"has-view-states", "true"}};
        all.insert(all.end(), attrs.begin(), attrs.end());
        auto* b = dynamic_cast<kep::CButton*>(
            build(window, {"ui:button-base", name, all,
                           {{"ui:ui-param", "ui-param-activity", {{"bridge", bridgePath}}, {}},
                            buttonToggleCommand("toggle", "mouse-release")}}));
        EXPECT_NE(b, nullptr) << (lastError ? kep::errorToText(lastError.get()).data8() : "");
        return b;
    }

    static void click(kep::CButton* b)
    {
        kep::CAttrMap args;
        EXPECT_EQ(takeLines(b->runEvent(kep::CString("mouse-press"), args)), ButtonParamLines{});
        EXPECT_EQ(takeLines(b->runEvent(kep::CString("mouse-release"), args)), ButtonParamLines{});
    }

    // The parameter writes and the undo steps among the messages since the last call.
    ButtonParamLines writes()
    {
        ButtonParamLines out;
        for (const std::string& line : messages()) {
            if (line.rfind("change-param", 0) == 0 || line.rfind("submit-undo-data", 0) == 0) {
                out.push_back(line.substr(0, line.find(' ', line.find(' ') + 1))); // name and undo record
            }
        }
        return out;
    }

    kep::CParamBridge* room = nullptr;
};

TEST_F(ButtonParamTest, EachClickWritesOnePlainValueInOneUndoStepAndTheEchoWritesNothing)
{
    kep::CButton* b = toggle("b");
    ASSERT_NE(b, nullptr);
    tick();
    EXPECT_EQ(writes(), ButtonParamLines{}) << "opening the editor writes nothing";
    EXPECT_FALSE(b->isActive());

    click(b);
    EXPECT_TRUE(b->isActive());
    EXPECT_EQ(writes(), (ButtonParamLines{"change-param #1", "submit-undo-data #1"}));
    tick();
    EXPECT_EQ(values(kBindRoom), std::vector<double>{1.0});
    EXPECT_EQ(writes(), ButtonParamLines{}) << "the parameter's echo is not written back";
    EXPECT_TRUE(b->isActive());

    click(b);
    EXPECT_FALSE(b->isActive());
    EXPECT_EQ(writes(), (ButtonParamLines{"change-param #2", "submit-undo-data #2"}));
    tick();
    EXPECT_EQ(values(kBindRoom), std::vector<double>{0.0});
    EXPECT_EQ(writes(), ButtonParamLines{});
    EXPECT_EQ(edits(), (ButtonParamLines{"begin plugin.modMain.bind.room 0 0", "end plugin.modMain.bind.room 0 0",
                                         "begin plugin.modMain.bind.room 0 0", "end plugin.modMain.bind.room 0 0"}));
}

TEST_F(ButtonParamTest, AParameterValueFromHalfUpMakesTheButtonActiveWithoutAWriteBack)
{
    kep::CButton* b = toggle("b");
    ASSERT_NE(b, nullptr);
    kep::CObject* owner =
        build(window, {"test:param-owner", "other", {}, {{"ui:ui-param", "ui-param", {{"bridge", "ui.room"}}, {}}}});
    ASSERT_NE(owner, nullptr);
    auto* other = dynamic_cast<kep::CUIParam*>(owner->findChild(kep::CString("ui-param")));
    ASSERT_NE(other, nullptr);
    tick();
    messages();
    struct Case {
        double value;
        bool active;
    };
    for (const Case& c : {Case{0.5, true}, Case{0.49, false}, Case{1.0, true}, Case{0.0, false}}) {
        kep::UIValue plain;
        plain[0] = c.value;
        other->setPlainValue(0, -1, plain);
        tick();
        EXPECT_EQ(b->isActive(), c.active) << c.value;
        EXPECT_EQ(b->getAttrInt("is-active"), c.active ? 1 : 0) << c.value;
        int changes = 0;
        for (const std::string& line : writes()) {
            changes += line.rfind("change-param", 0) == 0 ? 1 : 0;
        }
        EXPECT_EQ(changes, 1) << c.value << ": only the other writer's change";
    }
}

TEST_F(ButtonParamTest, AnActiveStateGivenByTheDataWhileLoadingNeitherWritesNorOutlivesTheParameter)
{
    kep::CButton* b = toggle("b", {{"is-active", "1"}});
    ASSERT_NE(b, nullptr);
    tick();
    EXPECT_EQ(writes(), ButtonParamLines{});
    EXPECT_EQ(edits(), ButtonParamLines{});
    EXPECT_FALSE(b->isActive()) << "the parameter (0.25) decides";
    EXPECT_EQ(values(kBindRoom), std::vector<double>{0.25});

    // Once loaded, a change of "is-active" from anywhere is written.
    EXPECT_TRUE(set(b, "is-active", "1").empty());
    EXPECT_EQ(writes(), (ButtonParamLines{"change-param #1", "submit-undo-data #1"}));
}

TEST_F(ButtonParamTest, AnInactiveActivityParameterDisablesTheButton)
{
    ASSERT_NE(bridge("nothing", "plugin.modMain.bind.nothing"), nullptr);
    kep::CButton* unbound = toggle("unbound", {}, "ui.nothing");
    kep::CButton* bound = toggle("bound");
    ASSERT_NE(unbound, nullptr);
    ASSERT_NE(bound, nullptr);
    tick();
    EXPECT_TRUE(unbound->isDisabled());
    EXPECT_FALSE(bound->isDisabled());
    click(unbound);
    EXPECT_EQ(writes(), ButtonParamLines{}) << "an inactive parameter takes no value";

    // The parameter goes away: the next evaluation disables the bound one too.
    EXPECT_TRUE(set(room, "param", "plugin.modMain.bind.nothing").empty());
    tick();
    EXPECT_EQ(takeLines(bound->checkUIParamActivity()), ButtonParamLines{});
    EXPECT_TRUE(bound->isDisabled());
}

} // namespace
} // namespace glent::test
