/*
 * Runs the copy and reset events of parameter group controllers and compares the messages they
 * send with the expected undo steps. The fixture makes a group selector, two bridges and then
 * controllers over them; a controller's child items name its bridges, and the selector names the
 * group it acts on. An action that goes ahead is expected as one step: a create message, the
 * messages of the affected bridges and a submit message, with step numbers running on within a
 * test. Group texts and titles count from 1, the selector from 0.
 */
#include "UI/Controls/CParamGroupController.h"

#include "Core/LogCapture.h"
#include "UI/ParamBindingTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace glent::test {
namespace {

using ParamGroupControllerLines = std::vector<std::string>;

// The selector "ui.groupsel" at group 0, the bridges "ui.room-bridge" (eight groups) and
// "ui.pair-bridge" (group 0 only), and controllers made over them.
class ParamGroupControllerTest : public ParamBindingFixture {
protected:
    void SetUp() override
    {
        ParamBindingFixture::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        static const kep::CreatorEntry creators[] = {
            {"ui:param-group-controller", &kep::createObject<kep::CParamGroupController>,
             &kep::CParamGroupController::describeClass},
            {"", nullptr, nullptr},
        };
        ASSERT_EQ(registerMissingCreators(creators), nullptr);
        selector = static_cast<kep::CParamGroupSelector*>(make(
            ui, "groupsel", {{"group-index", "0"}, {"interface-client", "ui.interface-client"}}, "ui:param-group-selector"));
        ASSERT_NE(selector, nullptr);
        room = bridge("room-bridge", kBindRoom);
        bridge("pair-bridge", kBindPair);
        // Group index 2 holds 0.75, unlike its reset value of 0.25, so both a copy from group 3
        // and a reset can be seen.
        room->setPlainValue(2, 0, uiValueOf(0.75));
        tick();
        // Drops the messages sent while setting up, so a test sees just those of its own actions.
        messages();
    }

    // A controller "name" whose children carry the given (attribute, value) pairs.
    kep::CParamGroupController* controller(const char* name, const Attrs& attrs, const std::vector<Attrs>& items)
    {
        // The usual selector and client come first and the test's own attributes after them, so a
        // test can replace one by naming it again, as the last test does with an empty
        // group-selector.
        Attrs all = {{"group-selector", "ui.groupsel"}, {"interface-client", "ui.interface-client"}};
        all.insert(all.end(), attrs.begin(), attrs.end());
        NodeSpec spec{"ui:param-group-controller", name, all, {}};
        for (const Attrs& item : items) {
            spec.children.push_back({"ui:param-data", "item", item, {}});
        }
        auto* made = static_cast<kep::CParamGroupController*>(build(ui, spec));
        EXPECT_NE(made, nullptr);
        return made;
    }

    // Runs "copy-group-from" with text; the messages it sent.
    ParamGroupControllerLines copyFrom(kep::CParamGroupController* c, const char* text)
    {
        kep::CAttrMap args;
        // A null text leaves the argument out altogether, which is a different case from an empty
        // text.
        if (text != nullptr) {
            args.setFromString("text", kep::CString(text));
        }
        EXPECT_TRUE(takeLines(c->runEvent(kep::CString("copy-group-from"), args)).empty());
        return messages();
    }

    ParamGroupControllerLines reset(kep::CParamGroupController* c)
    {
        EXPECT_TRUE(takeLines(c->runEvent(kep::CString("reset-group"))).empty());
        return messages();
    }

    kep::CParamGroupSelector* selector = nullptr;
    kep::CParamBridge* room = nullptr;
};

TEST_F(ParamGroupControllerTest, CopyGroupFromCopiesTheNamedGroupIntoTheCurrentOneAsOneStep)
{
    kep::CParamGroupController* c = controller("groups", {}, {{{"bridge", "ui.room-bridge"}}, {{"bridge", "ui.pair-bridge"}}});
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->getBridges().count(), 2);
    // The pair parameter holds no group 2, so only the room size is copied.
    const ParamGroupControllerLines copied = {"create-undo-data #1 Group 3 to 1 copy 0 -1", "change-param #1 0 0 1 1: 0.75",
                                              "submit-undo-data #1 "};
    EXPECT_EQ(copyFrom(c, "3"), copied);
    tick();
    EXPECT_EQ(values(kBindRoom, 0), std::vector<double>{0.75});
    // The part after the semicolon names the group. The copy is sent again although group index 0
    // already holds 0.75.
    EXPECT_EQ(copyFrom(c, "Group three;3"), (ParamGroupControllerLines{"create-undo-data #2 Group 3 to 1 copy 0 -1",
                                                                        "change-param #2 0 0 1 1: 0.75",
                                                                        "submit-undo-data #2 "}));
    // None of these names a group: numbers below 1, no number, nothing after the semicolon, an
    // empty text or none at all. They use up no step number either, which is why the next copy
    // that goes ahead is #3.
    for (const char* nothing : {"0", "-2", "x", "3;", "", static_cast<const char*>(nullptr)}) {
        EXPECT_EQ(copyFrom(c, nothing), ParamGroupControllerLines{}) << (nothing != nullptr ? nothing : "(none)");
    }
    ASSERT_TRUE(set(selector, "group-index", "2").empty());
    EXPECT_EQ(copyFrom(c, "3"), ParamGroupControllerLines{}) << "the current group itself";

    kep::CParamGroupController* titled = controller("colours", {{"title", "UI color"}}, {{{"bridge", "ui.room-bridge"}}});
    ASSERT_NE(titled, nullptr);
    ASSERT_TRUE(set(selector, "group-index", "0").empty());
    // The title goes in brackets at the end of a copy's name, but leads a reset's name in place of
    // the word Group.
    EXPECT_EQ(copyFrom(titled, "2").front(), "create-undo-data #3 Group 2 to 1 copy (UI color) 0 -1");
}

TEST_F(ParamGroupControllerTest, ResetGroupResetsEveryBridgeInTheCurrentGroupUnderItsTitle)
{
    ASSERT_TRUE(set(selector, "group-index", "2").empty());
    kep::CParamGroupController* c = controller("groups", {}, {{{"bridge", "ui.room-bridge"}}, {{"bridge", "ui.pair-bridge"}}});
    ASSERT_NE(c, nullptr);
    // Unlike a copy, a reset is sent for the pair bridge too, though it has no group index 2;
    // hence two reset messages for two bridges.
    EXPECT_EQ(reset(c), (ParamGroupControllerLines{"create-undo-data #1 Group 3 reset 0 -1", "reset-param #1 2 -1 0",
                                                   "reset-param #1 2 -1 0", "submit-undo-data #1 "}));
    tick();
    EXPECT_EQ(values(kBindRoom, 2), std::vector<double>{0.25});

    kep::CParamGroupController* titled = controller("colours", {{"title", "UI color"}}, {});
    ASSERT_NE(titled, nullptr);
    EXPECT_EQ(titled->getBridges().count(), 0);
    EXPECT_EQ(reset(titled), (ParamGroupControllerLines{"create-undo-data #2 UI color (3) reset 0 -1",
                                                        "submit-undo-data #2 "}))
        << "a controller without bridges still files its step";
    EXPECT_EQ(copyFrom(titled, "1"), (ParamGroupControllerLines{"create-undo-data #3 Group 1 to 3 copy (UI color) 0 -1",
                                                                "submit-undo-data #3 "}));
}

TEST_F(ParamGroupControllerTest, ChildrenNameBridgesOrAdoptAnEarlierControllersSet)
{
    kep::CParamGroupController* first = controller("first", {}, {{{"bridge", "ui.room-bridge"}}, {{"other", "x"}}});
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getBridges().count(), 1) << "a child with neither attribute is ignored";
    // The first child takes over the room bridge from ui.first, the second has both attributes and
    // only its bridge counts, and the third names nothing that exists and adds nothing.
    kep::CParamGroupController* second = controller(
        "second", {},
        {{{"object", "ui.first"}}, {{"bridge", "ui.pair-bridge"}, {"object", "ui.first"}}, {{"object", "ui.nowhere"}}});
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(second->getBridges().count(), 2) << "the adopted room bridge, then the pair bridge alone";
    EXPECT_EQ(second->getBridges()[0]->getTargetName(), kep::CString("ui.room-bridge"));
    EXPECT_EQ(second->getBridges()[1]->getTargetName(), kep::CString("ui.pair-bridge"));

    // A bridge that does not resolve (yet) is skipped; one made later is used.
    kep::CParamGroupController* later = controller("later", {}, {{{"bridge", "ui.late-bridge"}}});
    ASSERT_NE(later, nullptr);
    // The missing bridge leaves the step empty but does not stop it, and the controller keeps the
    // name: once ui.late-bridge exists, the same controller sends its reset without being built
    // again.
    EXPECT_EQ(reset(later), (ParamGroupControllerLines{"create-undo-data #1 Group 1 reset 0 -1", "submit-undo-data #1 "}));
    bridge("late-bridge", kBindRoom);
    messages();
    EXPECT_EQ(reset(later), (ParamGroupControllerLines{"create-undo-data #2 Group 1 reset 0 -1", "reset-param #2 0 -1 0",
                                                       "submit-undo-data #2 "}));
}

TEST_F(ParamGroupControllerTest, ActionsWithoutSelectorClientOrGroupLogAndDoNothing)
{
    // Opened before the first controller, so that it catches the lines of all four refused
    // actions.
    LogCapture log;
    kep::CParamGroupController* unbound = controller("unbound", {{"group-selector", ""}}, {{{"bridge", "ui.room-bridge"}}});
    ASSERT_NE(unbound, nullptr);
    EXPECT_EQ(reset(unbound), ParamGroupControllerLines{});
    EXPECT_EQ(copyFrom(unbound, "3"), ParamGroupControllerLines{});

    kep::CParamGroupController* noClient =
        controller("no-client", {{"interface-client", "ui.nowhere"}}, {{{"bridge", "ui.room-bridge"}}});
    ASSERT_NE(noClient, nullptr);
    EXPECT_EQ(reset(noClient), ParamGroupControllerLines{});

    auto* noGroup = make(ui, "no-group", {{"interface-client", "ui.interface-client"}}, "ui:param-group-selector");
    ASSERT_NE(noGroup, nullptr);
    kep::CParamGroupController* groupless =
        controller("groupless", {{"group-selector", "ui.no-group"}}, {{{"bridge", "ui.room-bridge"}}});
    ASSERT_NE(groupless, nullptr);
    EXPECT_EQ(reset(groupless), ParamGroupControllerLines{}) << "group -1 must not reset every group";
    // Group index 2 still holds the 0.75 from SetUp, so a value, and not just the lack of
    // messages, shows that nothing was reset.
    EXPECT_EQ(values(kBindRoom, 2), std::vector<double>{0.75});

    const std::string text = log.text();
    // Four refused actions must give one line each: reset and copy on unbound, then the resets on
    // no-client and groupless.
    std::size_t lines = 0;
    for (std::size_t at = text.find("needs a group selector"); at != std::string::npos;
         at = text.find("needs a group selector", at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, 4u) << text;
}

} // namespace
} // namespace glent::test
