// The multi-change display over a knob stand-in in a 400 x 200 window: its switch of multi-group
// editing, its items per active group and its place over the owner.

#include "UI/Controls/CMultiChangeDisplay.h"

#include "UI/CViewArea.h"
#include "UI/CViewStateSet.h"
#include "UI/Controls/CUIParamController.h"
#include "UI/ParamBindingTestSupport.h"
#include "UI/ValueListTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace glent::test {
namespace {

using MultiChangeItems = std::vector<std::string>;

// The window "ui.win" holds the owner "knob" (a 20 x 20 overlay showing "Room size", groups 1 to 3
// at 0.1, 0.2 and 0.3, its current group 3) with its UI parameter, its controller and the display
// "mcd" (100 x 30, offset-y -50), whose active groups are the child value list
// "active-audio-groups".
class MultiChangeDisplayTest : public ParamBindingWindowFixture {
protected:
    void SetUp() override
    {
        ParamBindingWindowFixture::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so it has to be
        // checked here before the base's objects are used.
        if (HasFatalFailure()) {
            return;
        }
        registerListCreators();
        static const kep::CreatorEntry creators[] = {
            {"ui:multichange-display", &kep::createObject<kep::CMultiChangeDisplay>,
             &kep::CMultiChangeDisplay::describeClass},
            {"ui:ui-param-controller", &kep::createObject<kep::CUIParamController>,
             &kep::CUIParamController::describeClass},
            {"", nullptr, nullptr},
        };
        ASSERT_EQ(registerMissingCreators(creators), nullptr);
        room = bridge("room", kBindRoom);
        // Three different values, so each item's text tells which group it was read from.
        for (int g = 0; g < 3; ++g) {
            room->setPlainValue(g, 0, uiValueOf(0.1 * (g + 1)));
        }
        tick();
        ASSERT_NE(openWindow(ui, "win", {{"width", "400"}, {"height", "200"}}), nullptr);
        // Paths decide how the parts meet: the display reaches its owner by ^, the controller
        // beside it by ^ui-param-controller and its own child list by .active-audio-groups. The
        // group selector counts from 0, so 2 is the current group 3.
        knob = dynamic_cast<kep::CView*>(build(
            ui->findChild(kep::CString("win")),
            {"test:param-owner",
             "knob",
             {{"placement", "overlay"}, {"width", "20"}, {"height", "20"}},
             {{"ui:ui-param", "ui-param", {{"bridge", "ui.room"}, {"group-selector", "2"}}, {}},
              {"ui:ui-param-controller",
               "ui-param-controller",
               {{"ui-param", "^ui-param"}, {"interface-client", "ui.interface-client"}},
               {}},
              {"ui:multichange-display",
               "mcd",
               {{"placement", "overlay"},
                {"width", "100"},
                {"height", "30"},
                {"has-view-states", "true"},
                {"owner-path", "^"},
                {"ui-param-controller-path", "^ui-param-controller"},
                {"active-audio-groups", ".active-audio-groups"},
                {"multichange-item-tag", "ui:multichange-display-item"},
                {"offset-y", "-50"}},
               {{"ui:value-list-manual", "active-audio-groups", {}, {}}, {"ui:view", "items", {}, {}}}}}}));
        ASSERT_NE(knob, nullptr) << (lastError ? kep::errorToText(lastError.get()).data8() : "");
        display = dynamic_cast<kep::CMultiChangeDisplay*>(knob->findChild(kep::CString("mcd")));
        controller = dynamic_cast<kep::CUIParamController*>(knob->findChild(kep::CString("ui-param-controller")));
        groups = dynamic_cast<kep::CValueList*>(display->findChild(kep::CString("active-audio-groups")));
        ASSERT_NE(controller, nullptr);
        ASSERT_NE(groups, nullptr);
        place(10, 100);
    }

    // Each text has the form name;number with the number counted from 1, so Main;1 shows the value
    // of group index 0.
    void setGroups(const std::vector<std::string>& texts)
    {
        kep::CStringList items;
        for (const std::string& t : texts) {
            items.add(kep::CString(t.c_str()));
        }
        EXPECT_TRUE(takeLines(groups->setValues(items)).empty());
    }

    // The knob's top left corner in the window.
    void place(double x, double y)
    {
        // The knob is an overlay, so its left and top outer borders set its position, which the
        // layout below then applies.
        knob->getArea()->setOuterBorderLeft(x);
        knob->getArea()->setOuterBorderTop(y);
        EXPECT_TRUE(takeLines(knob->updateLayout()).empty());
    }

    // "group-name=value" of every item view the display holds.
    MultiChangeItems items() const
    {
        MultiChangeItems out;
        for (std::int32_t i = 0; i < display->getItemCount(); ++i) {
            const kep::CView* item = display->getItem(i);
            out.push_back(lowBytes(item->getAttrString("group-name")) + "=" + lowBytes(item->getAttrString("value")));
        }
        return out;
    }

    // Counts groups from 0, unlike the texts given to setGroups.
    std::string valueText(std::int32_t group) const { return lowBytes(room->getValueText(group, 0, 0, 0)); }

    // Reads the view state, which is separate from isShown(): a test removes the state while the
    // display still counts as shown.
    bool showing() const { return display->getStates() != nullptr && display->getStates()->isActive(kep::CString("show")); }

    kep::CParamBridge* room = nullptr;
    kep::CView* knob = nullptr;
    kep::CMultiChangeDisplay* display = nullptr;
    kep::CUIParamController* controller = nullptr;
    kep::CValueList* groups = nullptr;
};

TEST_F(MultiChangeDisplayTest, ShowingSwitchesMultiGroupEditingOnceEachWay)
{
    ASSERT_NE(display, nullptr);
    EXPECT_FALSE(display->isShown());
    EXPECT_TRUE(takeLines(display->showDisplay(false)).empty());
    EXPECT_FALSE(showing()) << "hiding a hidden display does nothing";
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(takeLines(display->showDisplay(true)).empty());
        EXPECT_TRUE(display->isShown());
        EXPECT_TRUE(showing());
        EXPECT_TRUE(controller->isMultiGroupEditing());
    }
    // Taking the state away behind the display's back makes a repeated show visible: had the
    // second showDisplay(true) done its work again, the state would be back.
    EXPECT_TRUE(takeLines(display->unsetState(kep::CString("show"), true)).empty());
    EXPECT_TRUE(takeLines(display->showDisplay(true)).empty());
    EXPECT_FALSE(showing()) << "a second show adds nothing";
    EXPECT_TRUE(takeLines(display->showDisplay(false)).empty());
    EXPECT_FALSE(display->isShown());
    EXPECT_FALSE(controller->isMultiGroupEditing());

    // Without a controller nothing switches.
    ASSERT_TRUE(set(display, "ui-param-controller-path", "^nothing").empty());
    // The missing controller is no error, but neither the shown flag nor the view state may
    // change.
    EXPECT_TRUE(takeLines(display->showDisplay(true)).empty());
    EXPECT_FALSE(display->isShown());
    EXPECT_FALSE(showing());
}

TEST_F(MultiChangeDisplayTest, ItemsListEveryActiveGroupAndShrinkByReleasingTheLastViews)
{
    setGroups({"Main;1", "Side;2", "Third;3"});
    EXPECT_TRUE(takeLines(display->updateItems()).empty());
    EXPECT_EQ(display->getItemCount(), 0) << "nothing while hidden";

    ASSERT_TRUE(takeLines(display->showDisplay(true)).empty());
    ASSERT_TRUE(takeLines(display->updateItems()).empty());
    EXPECT_EQ(items(), (MultiChangeItems{"Main=" + valueText(0), "Side=" + valueText(1), "Third=" + valueText(2)}));
    EXPECT_NE(valueText(0), valueText(1));
    kep::CObject* itemsView = display->findChild(kep::CString("items"));
    ASSERT_EQ(itemsView->getChildCount(), 3);
    // Kept so the test can look at the view after the display has given it up; it is not used
    // again once tick() has removed it.
    kep::CView* third = display->getItem(2);

    setGroups({"Main;1", "Side;2"});
    ASSERT_TRUE(set(display, "element", "0").empty());
    ASSERT_TRUE(takeLines(display->updateItems()).empty());
    EXPECT_EQ(items(), (MultiChangeItems{"Main=" + valueText(0), "Side=" + valueText(1)}));
    // Shrinking takes two steps: the surplus last view is hidden at once and no longer counted,
    // but it stays a child of items until tick().
    EXPECT_TRUE(third->getAttrBool("is-hidden"));
    // Run again before tick() on purpose: the hidden view is still a child at this point and must
    // not be taken for a live item.
    ASSERT_TRUE(takeLines(display->updateItems()).empty()) << "a release still pending is not counted";
    EXPECT_EQ(display->getItemCount(), 2);
    tick();
    EXPECT_EQ(itemsView->getChildCount(), 2);

    // Exactly two parts name a group; an unreadable number is the current group (3 here).
    setGroups({"Main;1", "Main", "Main;x", ";2", "a;b;3"});
    ASSERT_TRUE(takeLines(display->updateItems()).empty());
    EXPECT_EQ(items(), (MultiChangeItems{"Main=" + valueText(0), "Main=" + valueText(2)}));
    EXPECT_NE(valueText(0), valueText(2));

    // The list grows from two to three by a new view, and tick() must not remove it.
    setGroups({"One;1", "Two;2", "Three;3"});
    ASSERT_TRUE(takeLines(display->updateItems()).empty());
    EXPECT_EQ(display->getItemCount(), 3);
    tick();
    EXPECT_EQ(itemsView->getChildCount(), 3);
}

// The display is 100 wide over a 20 wide knob, so its centred x is ownerX + 10 - 50. An owner at
// 200 gives 160; at 10 it gives -30, held at 0; at 370 it gives 330, held at 400 - 100 = 300,
// where the right edges meet.
TEST_F(MultiChangeDisplayTest, TheDisplayIsCentredOverItsOwnerInsideTheWindow)
{
    setGroups({"Main;1"});
    // Shown first, because updateItems() does nothing while the display is hidden.
    ASSERT_TRUE(takeLines(display->showDisplay(true)).empty());
    struct Case {
        double ownerX;
        double displayX;
    };
    // Centred is 40 left of the owner; the window's edges are 0 and 400.
    for (const Case& c : {Case{200, 160}, Case{10, 0}, Case{0, 0}, Case{370, 300}, Case{380, 300}}) {
        place(c.ownerX, 100);
        ASSERT_TRUE(takeLines(display->updateItems()).empty());
        ASSERT_TRUE(takeLines(display->updateLayout()).empty());
        EXPECT_EQ(display->getTotalRect().x, c.displayX) << c.ownerX;
        EXPECT_EQ(display->getTotalRect().y, 50.0) << "offset-y above the owner";
    }
    // The offset is added to the owner's top edge at 100, so a positive one moves the display
    // down: 100 + 25 = 125, where -50 gave 50.
    ASSERT_TRUE(set(display, "offset-y", "25").empty());
    ASSERT_TRUE(takeLines(display->updateItems()).empty());
    ASSERT_TRUE(takeLines(display->updateLayout()).empty());
    EXPECT_EQ(display->getTotalRect().y, 125.0);
}

} // namespace
} // namespace glent::test
