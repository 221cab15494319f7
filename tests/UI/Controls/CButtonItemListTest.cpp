/*
 * Checks how a button picks from its item list: which item a step or a click reports, when a popup
 * opens instead, and how an empty list or an unknown title shows on the button. The lists are
 * built first, and a button finds its list by path through "item-list". A choice made by a step or
 * an event ends in "popup-result", which the recording button logs and take() reads and empties.
 * Reporting does not move "selected-item", so a test that needs another starting point sets it
 * itself.
 */
#include "UI/Controls/CButton.h"

#include "UI/CViewStateSet.h"
#include "UI/Controls/ButtonTestSupport.h"
#include "UI/Controls/ControlTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace glent::test {
namespace {

using ButtonResults = std::vector<std::string>;

// An item text that a step passes over: going forward from index 0 of "four" skips it at 1.
constexpr const char* kButtonSeparator = "[IMG=is.button#HR:Action]";

// Value lists under "ui": three (a b c), four (One, a separator, an unavailable item, Four), seps
// (two separators), two (A B), one (Only), dashes ("---") and none (no item).
class ButtonItemListTest : public ControlFixture {
protected:
    void SetUp() override
    {
        ControlFixture::SetUp();
        addButtonTestSupport(shared);
        const std::vector<std::pair<const char*, std::vector<std::string>>> lists = {
            {"three", {"a", "b", "c"}},
            {"four", {"One", kButtonSeparator, "[N/A] Three", "Four"}},
            {"seps", {kButtonSeparator, kButtonSeparator}},
            {"two", {"A", "B"}},
            {"one", {"Only"}},
            {"dashes", {"---"}},
            {"none", {}},
        };
        for (const auto& [name, texts] : lists) {
            ASSERT_NE(buttonValueList(ui, name, texts), nullptr) << name;
        }
    }
    void TearDown() override
    {
        ControlFixture::TearDown();
        kep::CResourceReader::clearResources();
    }

    // A button over the value list "ui.<list>" (no list when empty) at selected-item selected.
    RecordingButton* listButton(const char* list, int selected, Attrs more = {}, kep::CObject* parent = nullptr,
                                std::vector<NodeSpec> children = {})
    {
        Attrs attrs{{"has-view-states", "true"},
                    {"dynlist-value-list-tag", "ui:dynlist-value-list"},
                    {"selected-item", std::to_string(selected)}};
        // An empty name leaves the attribute out altogether, so the button has no list at all; a
        // list without items is what "none" is for.
        if (*list != '\0') {
            attrs.push_back({"item-list", std::string("ui.") + list});
        }
        attrs.insert(attrs.end(), more.begin(), more.end());
        // Buttons of one test pile up under the same parent, so each gets a name of its own.
        const std::string name = "b" + std::to_string(serial++);
        RecordingButton* b = control<RecordingButton>("test:button", attrs, name.c_str(), parent, std::move(children));
        EXPECT_NE(b, nullptr) << (lastError ? kep::errorToText(lastError.get()).data8() : "");
        return b;
    }

    static std::vector<std::string> run(kep::CObject* o, const char* event)
    {
        kep::CAttrMap args;
        return takeLines(o->runEvent(kep::CString(event), args));
    }

    int serial = 0;
};

TEST_F(ButtonItemListTest, SteppingWrapsAroundAndSkipsWhatCannotBeChosen)
{
    struct Case {
        const char* list;
        int selected;
        int step;
        ButtonResults reported;
    };
    // In "four", going forward from 0 passes the separator at 1 and the unavailable item at 2 and
    // reports 3; going back from 3 passes both and reports 0. From -1 a step forward begins at 0.
    // "one" reports nothing, because the only item is the one it started on.
    const std::vector<Case> cases = {
        {"three", -1, 1, {"0:a"}},      {"three", 0, -1, {"2:c"}},   {"three", 1, 1, {"2:c"}},
        {"four", 0, 1, {"3:Four"}},     {"four", 3, 1, {"0:One"}},   {"four", 3, -1, {"0:One"}},
        {"seps", 0, 1, {}},             {"one", 0, 1, {}},           {"none", -1, 1, {}},
        {"", 0, 1, {}},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.list) + " from " + std::to_string(c.selected) + " by " +
                                 std::to_string(c.step);
        RecordingButton* b = listButton(c.list, c.selected);
        ASSERT_NE(b, nullptr) << what;
        EXPECT_EQ(takeLines(b->selectNextItem(c.step, true)), std::vector<std::string>{}) << what;
        EXPECT_EQ(b->take(), c.reported) << what;
    }
}

TEST_F(ButtonItemListTest, AStepReportsWhetherItCombinesChanges)
{
    RecordingButton* b = listButton("three", 0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(takeLines(b->selectNextItem(1, false)), std::vector<std::string>{});
    EXPECT_EQ(takeLines(b->selectNextItem(1, true)), std::vector<std::string>{});
    // The results are read raw here, since take() leaves "combine-changes" out and would empty the
    // log.
    ASSERT_EQ(b->results.size(), 2u);
    EXPECT_EQ(b->results[0].getInt("combine-changes", -1), 0);
    EXPECT_EQ(b->results[1].getInt("combine-changes", -1), 1);
}

TEST_F(ButtonItemListTest, ADynamicListViewIsSteppedLikeAValueListAndItsDisabledItemsSkipped)
{
    ASSERT_NE(make(window, "items", {{"items", std::string("One|") + kButtonSeparator + "|Two|Three"},
                                     {"disabled-items", "2"}},
                   "test:button-list-view"),
              nullptr);
    // No selected-item is given and the first step reports 3, so it starts from 0; from -1 it
    // would report 0:One. It passes the separator at 1 and Two at 2, which getItems flags as
    // disabled.
    RecordingButton* b = control<RecordingButton>("test:button", {{"item-list", "ui.main.items"}}, "b");
    ASSERT_NE(b, nullptr);
    ASSERT_NE(b->getItemList(), nullptr);
    EXPECT_EQ(takeLines(b->selectNextItem(1, true)), std::vector<std::string>{});
    EXPECT_EQ(b->take(), ButtonResults{"3:Three"});
    // Set by hand, because the step just reported 3; the next one then wraps from the last item to
    // 0.
    EXPECT_TRUE(set(b, "selected-item", "3").empty());
    EXPECT_EQ(takeLines(b->selectNextItem(1, true)), std::vector<std::string>{});
    EXPECT_EQ(b->take(), ButtonResults{"0:One"});
    EXPECT_FALSE(b->isDisabled());
}

TEST_F(ButtonItemListTest, AClickOnAShortListReportsTheNextItem)
{
    struct Case {
        const char* list;
        int selected;
        ButtonResults reported;
    };
    // A click's result carries no text, hence "0" and not "0:A". From 1 the list wraps to 0, and
    // 7, past the end, gives 0 as well. "one" reports its single item again, although a step over
    // the same list reports nothing.
    const std::vector<Case> cases = {
        {"two", 1, {"0"}}, {"two", 0, {"1"}}, {"one", 0, {"0"}}, {"two", 7, {"0"}},
        // An index far before the first item reports the first, never a negative one.
        {"two", -3, {"0"}},
        // Three items open the popup instead; an empty list has nothing to report.
        {"three", 0, {}}, {"none", -1, {}},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.list) + " at " + std::to_string(c.selected);
        RecordingButton* b = listButton(c.list, c.selected);
        ASSERT_NE(b, nullptr) << what;
        EXPECT_EQ(run(b, "popup-toggle-check-release"), std::vector<std::string>{}) << what;
        EXPECT_EQ(b->take(), c.reported) << what;
    }
}

TEST_F(ButtonItemListTest, EmptyListsAndUnknownTitlesSetTheValueFlags)
{
    struct Case {
        const char* list;
        const char* title;
        int empty;
        int undefined;
        bool disabled;
    };
    // A lone "---" counts as an empty list, and an empty list disables the button. A title that
    // the list lacks, such as "?" or "---" in "three", sets the undefined flag alone and leaves
    // the button enabled. With no list and no title neither flag is set.
    const std::vector<Case> cases = {
        {"dashes", "x", 1, 1, true}, {"none", "x", 1, 1, true}, {"three", "?", 0, 1, false},
        {"three", "---", 0, 1, false}, {"three", "b", 0, 0, false}, {"", "", 0, 0, false},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.list) + " titled " + c.title;
        RecordingButton* b = listButton(c.list, 0, {{"title", c.title}});
        ASSERT_NE(b, nullptr) << what;
        EXPECT_EQ(b->getAttrInt("is-item-list-empty"), c.empty) << what;
        EXPECT_EQ(b->getAttrInt("is-value-undefined"), c.undefined) << what;
        EXPECT_EQ(b->isDisabled(), c.disabled) << what;
    }
}

TEST_F(ButtonItemListTest, AListThatGetsItemsEnablesTheButtonAndOneThatLosesThemDisablesIt)
{
    RecordingButton* b = listButton("dashes", 0, {{"title", "x"}});
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(b->isDisabled());
    auto* dashes = dynamic_cast<kep::CValueList*>(ui->findChild(kep::CString("dashes")));
    ASSERT_NE(dashes, nullptr);
    kep::CStringList items;
    items.add(kep::CString("x"));
    items.add(kep::CString("y"));
    // The button follows its list with no tick in between: "x" is now an item, so the title is
    // defined and the button enabled.
    ASSERT_EQ(takeLines(dashes->setValues(items)), std::vector<std::string>{});
    EXPECT_EQ(b->getAttrInt("is-item-list-empty"), 0);
    EXPECT_EQ(b->getAttrInt("is-value-undefined"), 0);
    EXPECT_FALSE(b->isDisabled());

    // The button's own switch still counts while the list is fine, and the list while it is off.
    EXPECT_TRUE(set(b, "is-disabled", "1").empty());
    EXPECT_TRUE(b->isDisabled());
    items.clear();
    ASSERT_EQ(takeLines(dashes->setValues(items)), std::vector<std::string>{});
    // Two things can disable the button, and clearing one must not undo the other: its own switch
    // is back at 0, but the list is empty again.
    EXPECT_TRUE(set(b, "is-disabled", "0").empty());
    EXPECT_TRUE(b->isDisabled());
}

TEST_F(ButtonItemListTest, APressOpensThePopupOnceForThreeItemsAndItsClosingEndsTheActiveState)
{
    RecordingRenderer* w = openWindow(ui, "w");
    ASSERT_NE(w, nullptr);
    // These commands turn the mouse events into the popup checks; the press alone names the popup
    // template, as the release opens nothing.
    const std::vector<NodeSpec> commands = {
        buttonRunCommand("press", "mouse-press", "popup-toggle-check-press", "test:button-popup"),
        buttonRunCommand("release", "mouse-release", "popup-toggle-check-release")};
    RecordingButton* b = listButton("three", 0, {}, w->getRootView(), commands);
    RecordingButton* shortList = listButton("two", 0, {}, w->getRootView(), commands);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(shortList, nullptr);
    place(b, {0.0, 0.0, 40.0, 10.0});

    EXPECT_EQ(run(b, "mouse-press"), std::vector<std::string>{});
    // The first popup is named "popup-1"; a second would be "popup-2", which is looked for further
    // down.
    auto* popup = dynamic_cast<ButtonPopupStub*>(b->findChild(kep::CString("popup-1")));
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(b->isPopupOpen());
    EXPECT_EQ(b->getAttrInt("is-active"), 1);
    EXPECT_TRUE(b->isActive());
    // Opening the popup ends the press, so the button shows as active and not as pushed.
    EXPECT_FALSE(b->isPressed());
    EXPECT_FALSE(b->getStates()->isActive(kep::CString("pushed")));
    EXPECT_EQ(run(b, "mouse-release"), std::vector<std::string>{});
    EXPECT_EQ(b->take(), ButtonResults{}) << "the release of a popup button reports nothing";

    // The popup is still there: a second press neither closes it nor opens another.
    EXPECT_EQ(run(b, "mouse-press"), std::vector<std::string>{});
    EXPECT_EQ(popup->closes, 0);
    EXPECT_EQ(b->findChild(kep::CString("popup-2")), nullptr);
    EXPECT_EQ(run(b, "mouse-release"), std::vector<std::string>{});

    // The stub counts close requests and sends nothing back, so the test has to report the closing
    // itself.
    EXPECT_EQ(run(b, "popup-closed"), std::vector<std::string>{});
    EXPECT_EQ(b->getAttrInt("is-active"), 0);
    EXPECT_FALSE(b->isActive());

    // Two items step on the release and open nothing.
    EXPECT_EQ(run(shortList, "mouse-press"), std::vector<std::string>{});
    EXPECT_FALSE(shortList->isPopupOpen());
    EXPECT_TRUE(shortList->getStates()->isActive(kep::CString("pushed")));
    EXPECT_EQ(run(shortList, "mouse-release"), std::vector<std::string>{});
    EXPECT_EQ(shortList->take(), ButtonResults{"1"});
}

} // namespace
} // namespace glent::test
