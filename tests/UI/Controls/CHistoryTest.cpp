// The undo history view over a real instance: the editor's client keeps the instance's undo
// history, parameter gestures through a UI parameter file steps in it, and the positions the view
// asks for are recorded by the instance's base.

#include "UI/Controls/CHistory.h"

#include "UI/CUIParam.h"
#include "UI/CValueList.h"
#include "UI/RegistryBindingTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace glent::test {
namespace {

using HistoryLines = std::vector<std::string>;

// Binds one UI parameter, the room size, to the instance. A test changes it with gesture(), lets
// tick() carry reports back to the view, and reads what the view asked for with requests(), which
// also empties the record.
class HistoryTest : public RegistryBindingFixture {
protected:
    void SetUp() override
    {
        RegistryBindingFixture::SetUp();
        // A failed ASSERT in the base only leaves the base's own SetUp, so this one has to stop by
        // itself before it uses half-built objects.
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_NE(bridge("room", kBindRoom), nullptr);
        kep::CObject* owner =
            build(window, {"test:param-owner", "owner", {}, {{"ui:ui-param", "ui-param", {{"bridge", "ui.room"}}, {}}}});
        ASSERT_NE(owner, nullptr);
        room = dynamic_cast<kep::CUIParam*>(owner->findChild(kep::CString("ui-param")));
        ASSERT_NE(room, nullptr);
        tick();
        // Drops what the setup itself sent, so that a test sees only its own requests.
        requests();
    }

    // The view "hist" with its buttons and list; the select button only when withSelect.
    kep::CHistory* history(bool logEnabled, bool withSelect, const char* clientPath = "ui.interface-client")
    {
        NodeSpec spec{"ui:history",
                      "hist",
                      {{"interface-client", clientPath}, {"is-log-enabled", logEnabled ? "true" : "false"}},
                      {{"ui:view", "button-undo", {}, {}},
                       {"ui:view", "button-redo", {}, {}},
                       {"ui:value-list-manual", "history-list", {}, {}}}};
        // Leaving the child out lets a test check whether the view insists on it.
        if (withSelect) {
            spec.children.push_back({"ui:view", "button-select", {}, {}});
        }
        // A failed build yields null here too, and lastError then holds the reason.
        return dynamic_cast<kep::CHistory*>(build(window, spec));
    }

    // One finished gesture on the room size: one undo step.
    void gesture(double plain)
    {
        // Begin and end bracket the write so that it becomes one history entry; the tick then
        // brings the new history to the view.
        room->beginChange(false, -1, nullptr, false);
        room->setPlainValue(0, -1, uiValueOf(plain));
        room->endChange(false);
        tick();
    }

    // "<undo is-disabled> <redo is-disabled>".
    static std::string buttons(const kep::CHistory* h)
    {
        return std::to_string(h->getUndoButton()->getAttrInt("is-disabled")) + " " +
               std::to_string(h->getRedoButton()->getAttrInt("is-disabled"));
    }


    // Found in the tree built under the window, not owned here. SetUp fills it before a test body
    // runs.
    kep::CUIParam* room = nullptr;
};

TEST_F(HistoryTest, FollowsTheInstancesHistoryThroughAGestureAnUndoAndARedo)
{
    kep::CHistory* h = history(true, true);
    ASSERT_NE(h, nullptr) << (lastError ? kep::errorToText(lastError.get()).data8() : "");
    // A fresh history already has one entry, the starting state, so one gesture makes two.
    EXPECT_EQ(h->getHistoryList()->count(), 1) << "filled at once from the client";
    EXPECT_EQ(buttons(h), "1 1");
    EXPECT_EQ(h->getSelectButton()->getAttrInt("selected-item"), 0);

    gesture(0.7);
    ASSERT_EQ(h->getHistoryList()->count(), 2);
    EXPECT_EQ(lowBytes(*h->getHistoryList()->getValues()[0]), lowBytes(*client->undoHistoryTitles[0]));
    // Position 1 of 2 entries: there is a step back, but nothing after it.
    EXPECT_EQ(buttons(h), "0 1");
    EXPECT_EQ(h->getSelectButton()->getAttrInt("selected-item"), 1);

    runOk(h, "redo-clicked");
    EXPECT_EQ(requests(), HistoryLines{}) << "nothing to redo";
    runOk(h, "undo-clicked");
    tick();
    // The click only asks for position 0. The value, the buttons and the selection are checked
    // after the tick has brought the instance's answer.
    EXPECT_EQ(requests(), HistoryLines{"set-undo-history-pos 0"});
    // 0.25 is the room size from before the gesture.
    EXPECT_EQ(values(kBindRoom), std::vector<double>{0.25});
    EXPECT_EQ(buttons(h), "1 0");
    EXPECT_EQ(h->getSelectButton()->getAttrInt("selected-item"), 0);

    runOk(h, "undo-clicked");
    EXPECT_EQ(requests(), HistoryLines{}) << "nothing to undo";
    runOk(h, "redo-clicked");
    tick();
    EXPECT_EQ(requests(), HistoryLines{"set-undo-history-pos 1"});
    EXPECT_EQ(values(kBindRoom), std::vector<double>{0.7});
    EXPECT_EQ(buttons(h), "0 1");
}

TEST_F(HistoryTest, ButtonStatesFollowTheCountAndThePosition)
{
    kep::CHistory* h = history(false, true);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->getSelectButton(), nullptr) << "not looked up without the log";
    struct Case {
        std::int32_t count;
        std::int32_t position;
        const char* buttons;
    };
    // Undo needs a position of at least 1, redo a position other than -1 with an entry after it.
    // With 3 entries, position 1 enables both; position -1 disables both, although -1 + 1 is below
    // 3.
    for (const Case& c : {Case{0, 0, "1 1"}, Case{0, -1, "1 1"}, Case{3, -1, "1 1"}, Case{1, 0, "1 1"},
                          Case{3, 0, "1 0"}, Case{3, 1, "0 0"}, Case{3, 2, "0 1"}}) {
        // The client's history is overwritten in place, and the "history-change" event makes the
        // view read it again. This reaches states that gestures would not produce, such as
        // position -1 with 3 entries.
        client->undoHistoryTitles.clear();
        for (std::int32_t i = 0; i < c.count; ++i) {
            client->undoHistoryTitles.add(kep::CString(("Step " + std::to_string(i)).c_str()));
        }
        client->undoHistoryPosition = c.position;
        runOk(h, "history-change");
        EXPECT_EQ(buttons(h), c.buttons) << c.count << " " << c.position;
        EXPECT_EQ(h->getHistoryList()->count(), c.count);
        // Whatever the buttons show, a click only asks for a position inside the history.
        runOk(h, "undo-clicked");
        runOk(h, "redo-clicked");
        HistoryLines expected;
        // No tick runs between the two clicks, so both count from the same position: with 3
        // entries at position 1 the requests are 0 and then 2.
        if (c.position != -1 && c.position - 1 >= 0) {
            expected.push_back("set-undo-history-pos " + std::to_string(c.position - 1));
        }
        if (c.position != -1 && c.position + 1 < c.count) {
            expected.push_back("set-undo-history-pos " + std::to_string(c.position + 1));
        }
        EXPECT_EQ(requests(), expected) << c.count << " " << c.position;
    }
    // The child exists in this view, but with the log off its selection is never written.
    EXPECT_TRUE(h->findChild(kep::CString("button-select"))->getAttrString("selected-item").isEmpty());
}

TEST_F(HistoryTest, APopupChoiceJumpsToItsEntryAndAResultWithoutAnIndexIsIgnored)
{
    kep::CHistory* h = history(true, true);
    ASSERT_NE(h, nullptr);
    gesture(0.5);
    gesture(0.6);
    gesture(0.8);
    // Three gestures after the starting entry give positions 0 to 3, and the last one is current.
    ASSERT_EQ(client->undoHistoryPosition, 3);
    struct Case {
        const char* index; // null: no "index"
        HistoryLines sent;
    };
    // A missing index and one that is not a number are both dropped; neither may be taken as 0,
    // which is a valid entry.
    for (const Case& c : {Case{"2", {"set-undo-history-pos 2"}}, Case{nullptr, {}}, Case{"second", {}}}) {
        kep::CAttrMap args;
        if (c.index != nullptr) {
            args.setFromString("index", c.index);
        }
        EXPECT_EQ(takeLines(h->runEvent(kep::CString("popup-result"), args)), HistoryLines{});
        EXPECT_EQ(requests(), c.sent) << (c.index != nullptr ? c.index : "none");
    }
    tick();
    // Entry 2 is the state after the second gesture, hence the room size 0.6 below.
    EXPECT_EQ(client->undoHistoryPosition, 2);
    EXPECT_EQ(values(kBindRoom), std::vector<double>{0.6});
}

TEST_F(HistoryTest, TheSelectButtonIsNeededOnlyWithTheLog)
{
    kep::CHistory* h = history(false, false);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->getSelectButton(), nullptr);
    // The first view goes away before another one with the name "hist" is built in the same
    // window.
    h->destroy();

    // With the log on, the missing child makes the whole build fail, and the error names both the
    // path looked for and the source that looked.
    EXPECT_EQ(history(true, false), nullptr);
    ASSERT_TRUE(lastError);
    const std::string text = kep::errorToText(lastError.get()).data8();
    EXPECT_NE(text.find("Unable to find object '.button-select'"), std::string::npos) << text;
    EXPECT_NE(text.find("UI/Controls/CHistory"), std::string::npos) << text;
}

TEST_F(HistoryTest, WithoutAClientTheButtonsStayDisabledAndClicksSendNothing)
{
    // A client path that finds nothing is no build error; the view comes up without a history to
    // follow.
    kep::CHistory* h = history(false, false, "ui.no-client");
    ASSERT_NE(h, nullptr);
    // The instance gets a real undo step here, so the disabled buttons below come from the missing
    // client and not from an empty history.
    gesture(0.9);
    EXPECT_EQ(buttons(h), "1 1");
    runOk(h, "undo-clicked");
    runOk(h, "redo-clicked");
    kep::CAttrMap args;
    // Index 0 is a valid entry number, so only the missing client can hold the request back.
    args.setFromString("index", "0");
    EXPECT_EQ(takeLines(h->runEvent(kep::CString("popup-result"), args)), HistoryLines{});
    EXPECT_EQ(requests(), HistoryLines{});
}

} // namespace
} // namespace glent::test
