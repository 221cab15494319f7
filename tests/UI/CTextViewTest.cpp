#include "UI/CTextView.h"

#include "Core/LogCapture.h"
#include "UI/TextViewTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace glent::test {
namespace {

using Texts = std::vector<std::string>;

bool anyLineHas(const std::vector<std::string>& lines, const char* text)
{
    for (const std::string& line : lines) {
        if (line.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

class TextViewTest : public TextViewFixture {
protected:
    // A probe that counts an event of the view.
    ProbeObject* listenTo(kep::CTextView* view, const char* event)
    {
        auto* probe = static_cast<ProbeObject*>(make(ui, event, {}, "test:probe"));
        probe->listenObject(view->getFullName(), kep::CString(event), kep::CString("probe"));
        return probe;
    }
};

TEST_F(TextViewTest, TabGroupListsItsViewsInInitialisationOrderAndDetachRemovesOne)
{
    const Attrs group{{"tab-group", "a.b#c"}, {"value-list-manual-tag", "test:value-list"}};
    kep::CTextView* first = textView(group, nullptr, "first");
    kep::CTextView* second = textView(group, nullptr, "second");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(std::string(first->getTabGroupPath().data8()), ".tab-group-value-list-a--b--c");
    auto* list = dynamic_cast<kep::CValueList*>(window->findChild(kep::CString("tab-group-value-list-a--b--c")));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(values(list), (Texts{"ui.main.first", "ui.main.second"}));

    first->detach();
    EXPECT_EQ(values(list), (Texts{"ui.main.second"}));
    first->destroy(); // a detached object is its taker's to destroy
}

TEST_F(TextViewTest, TabGroupTemplateOfAnotherClassFails)
{
    EXPECT_EQ(textView({{"tab-group", "g"}, {"value-list-manual-tag", "test:probe"}}), nullptr);
    EXPECT_TRUE(anyLineHas(takeLines(lastError.release()), "Unable to create tab group value list"));
}

TEST_F(TextViewTest, TitleReplacesParagraphsOnlyWhenItDiffers)
{
    kep::CTextView* view = textView({{"title", "Hello"}});
    ASSERT_NE(view, nullptr);
    ProbeObject* changes = listenTo(view, "title-changed");
    EXPECT_TRUE(set(view, "title", "Hello").empty());
    EXPECT_EQ(changes->calls.size(), 0u);

    view->getWrapper()->addParagraph(kep::CString("second"));
    EXPECT_TRUE(set(view, "title", "Hello").empty());
    EXPECT_EQ(texts(view), Texts{"Hello"});
    EXPECT_EQ(changes->calls.size(), 1u);
}

TEST_F(TextViewTest, ValueListSourceTakesOneItemOrAllCutAtTheSeparator)
{
    valueList("items", {"Bank A;3", "x;y;z", "plain"});
    struct Case {
        const char* single; // nullptr: attribute missing
        Texts expected;
    };
    const Case cases[] = {
        {"5", Texts{""}},
        {"-1", Texts{"Bank A", "x;y", "plain"}},
        {nullptr, Texts{"Bank A"}},
        {"1", Texts{"x;y"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        Attrs attrs{{"text-source", "ui.items"}, {"separator-char", ";"}};
        if (c.single != nullptr) {
            attrs.push_back({"text-source-single-value", c.single});
        }
        const std::string name = "v" + std::to_string(n++);
        kep::CTextView* view = textView(attrs, nullptr, name.c_str());
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(texts(view), c.expected) << (c.single != nullptr ? c.single : "missing");
    }
}

TEST_F(TextViewTest, DataChildrenGiveTheParagraphsWithoutASource)
{
    kep::CTextView* view = textView({}, nullptr, "t",
                                    {NodeSpec{"ui:textview-p", "p1", {{"content", "one"}}, {}},
                                     NodeSpec{"ui:textview-br", "br", {}, {}},
                                     NodeSpec{"ui:textview-p", "p2", {{"content", "two"}}, {}}});
    ASSERT_NE(view, nullptr);
    // A paragraph closes the item before it, so the line break between the two paragraphs opens
    // the second item rather than ending the first.
    EXPECT_EQ(texts(view), (Texts{"one", "[BR]two"}));
}

TEST_F(TextViewTest, DynamicListMarksDisabledItemsAndTheActiveOne)
{
    auto* list = static_cast<TestDynList*>(make(ui, "dyn", {}, "test:dyn-list"));
    list->items = {"a", "b", "c", kep::CTextWrapper::kSeparatorText, "[N/A]e"};
    list->disabled = {2, 3, 4};
    list->active = 1;
    kep::CTextView* view = textView({{"text-source", "ui.dyn"}, {"active-paragraph-prefix", "> "}});
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(texts(view), (Texts{"a", "b", "!c", kep::CTextWrapper::kSeparatorText, "!e"}));
    EXPECT_EQ(view->getWrapper()->markedParagraph, 1);

    // A list update reads the states again.
    list->disabled = {};
    const int before = list->stateUpdates;
    ASSERT_EQ(list->sendEvent(kep::CString("dynamic-list-updated"), false), nullptr);
    EXPECT_EQ(list->stateUpdates, before + 1);
    EXPECT_EQ(texts(view), (Texts{"a", "b", "c", kep::CTextWrapper::kSeparatorText, "!e"}));
}

TEST_F(TextViewTest, EmptySourceDisablesAndShowsTheNoItemsTitleUntilItemsReturn)
{
    for (const bool allow : {true, false}) {
        kep::CValueList* list = valueList(allow ? "on" : "off", {});
        const std::string path = std::string("ui.") + (allow ? "on" : "off");
        kep::CTextView* view = textView({{"text-source", path},
                                         {"text-source-single-value", "-1"},
                                         {"no-items-title", "Nothing"},
                                         {"allow-no-paragraphs", allow ? "true" : "false"}},
                                        nullptr, allow ? "a" : "b");
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(view->hasNoItems());
        EXPECT_TRUE(view->isDisabled());
        EXPECT_EQ(texts(view), (allow ? Texts{"Nothing"} : Texts{"", "Nothing"}));

        setValues(list, {"x", "y"});
        EXPECT_FALSE(view->hasNoItems());
        EXPECT_FALSE(view->isDisabled());
        EXPECT_EQ(texts(view), (Texts{"x", "y"}));
    }
}

TEST_F(TextViewTest, ShrinkingSourceRemovesTheRestAndRewritesOnlyChangedParagraphs)
{
    kep::CValueList* list = valueList("items", {"a", "b", "c", "d", "e"});
    kep::CTextView* view = textView({{"text-source", "ui.items"}, {"text-source-single-value", "-1"}});
    ASSERT_NE(view, nullptr);
    kep::CTextWrapper* w = view->getWrapper();
    w->updateLayout();
    const std::uint32_t first = w->paragraph(0).tokenizeCount;
    const std::uint32_t second = w->paragraph(1).tokenizeCount;
    setValues(list, {"a", "B"});
    w->updateLayout();
    EXPECT_EQ(texts(view), (Texts{"a", "B"}));
    EXPECT_EQ(w->paragraph(0).tokenizeCount, first);
    EXPECT_EQ(w->paragraph(1).tokenizeCount, second + 1);
}

TEST_F(TextViewTest, ValidateSelectionClampsAndNotifies)
{
    struct Case {
        Texts items;
        std::int32_t selected;
        std::int32_t expected;
        std::size_t notices;
    };
    const Case cases[] = {
        {{"a", "b", "c"}, 7, 2, 1},
        {{"a", "b", "c"}, -1, 0, 1},
        {{}, 0, -1, 1},
        {{"a", "b", "c"}, 1, 1, 0},
        {{"a", "[N/A]b", "c"}, 1, -1, 1}, // unchanged on an unavailable paragraph: notified, then refused
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "v" + std::to_string(n++);
        kep::CTextView* view =
            textView({{"is-paragraph-selectable", "true"}, {"allow-no-paragraphs", "true"}}, nullptr, name.c_str());
        ASSERT_NE(view, nullptr);
        kep::CTextWrapper* w = view->getWrapper();
        w->clearParagraphs();
        for (const std::string& item : c.items) {
            w->addParagraph(kep::CString(item.c_str()));
        }
        w->selectedParagraph = c.selected;
        ProbeObject* notices = listenTo(view, "selected-paragraph-changed");
        kep::CErrorPtr err(view->validateSelection(true));
        EXPECT_EQ(err, nullptr);
        EXPECT_EQ(w->selectedParagraph, c.expected) << name;
        EXPECT_EQ(notices->calls.size(), c.notices) << name;
    }
}

TEST_F(TextViewTest, ParagraphEditWithRenameEventAsksTheTargetOnly)
{
    auto* target = static_cast<ProbeObject*>(make(ui, "renamer", {}, "test:probe"));
    kep::CTextView* view = textView({{"title", "x"},
                                     {"editbox-can-rename-event", "probe"},
                                     {"editbox-can-rename-target", "ui.renamer"}});
    ASSERT_NE(view, nullptr);
    kep::CErrorPtr err(view->beginParagraphEdit(-1, true));
    EXPECT_EQ(err, nullptr);
    EXPECT_EQ(target->calls.size(), 1u);
    EXPECT_FALSE(view->isEditboxRequested());

    err.reset(view->beginParagraphEdit(-1, false));
    EXPECT_TRUE(view->isEditboxRequested());
}

TEST_F(TextViewTest, EditBoxGetsItsPlacementAttributes)
{
    kep::CTextView* view = textView({{"inner-border", "3"},
                                     {"paragraph-spacing", "4"},
                                     {"is-paragraph-selectable", "true"},
                                     {"editbox-popup-tag", "test:probe"},
                                     {"text-alignment", "left"},
                                     {"editbox-text-alignment", "inherit"}});
    ASSERT_NE(view, nullptr);
    kep::CTextWrapper* w = view->getWrapper();
    w->clearParagraphs();
    for (const char* t : {"a", "b", "c"}) {
        w->addParagraph(kep::CString(t));
    }
    w->updateLayout();
    ASSERT_EQ(view->updateLayout(), nullptr);
    ASSERT_DOUBLE_EQ(w->paragraph(2).y, 20.0); // two lines of 8 and two gaps of 4
    ProbeObject* shown = listenTo(view, "editbox-shown");

    ASSERT_EQ(view->beginParagraphEdit(2, false), nullptr);
    kep::CErrorPtr err(view->openEditbox());
    ASSERT_EQ(err, nullptr);
    kep::CObject* box = view->findChild(kep::CString("temp-editbox"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(std::string(box->getAttrString("outer-border").data8()), "L3.0000 T20.0000");
    EXPECT_EQ(box->getAttrInt("z-index"), view->getZIndex() + 10000);
    EXPECT_EQ(std::string(box->getAttrString("title").data8()), "c");
    EXPECT_EQ(std::string(box->getAttrString("text-alignment").data8()), "left");
    EXPECT_EQ(std::string(box->getAttrString("width").data8()), "compact");
    EXPECT_EQ(view->getEditedParagraph(), 2);
    EXPECT_EQ(shown->calls.size(), 1u);

    ProbeObject* hidden = listenTo(view, "editbox-hidden");
    view->closeEditbox();
    EXPECT_EQ(view->getEditedParagraph(), -1);
    EXPECT_TRUE(view->getEditboxName().isEmpty());
    EXPECT_EQ(hidden->calls.size(), 1u);
}

TEST_F(TextViewTest, FontNameLaysOutOnceAndAnEmptyNameFails)
{
    kep::CTextView* view = textView({{"title", "abc"}});
    ASSERT_NE(view, nullptr);
    kep::CTextWrapper* w = view->getWrapper();
    w->updateLayout();
    const std::uint32_t before = w->tokenizeTotal();
    EXPECT_TRUE(set(view, "font-name", "shared::fonts.main").empty());
    w->updateLayout();
    EXPECT_EQ(w->tokenizeTotal(), before);

    const std::vector<std::string> lines = set(view, "font-name", "");
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(anyLineHas(lines, "Attribute 'font-name' is empty"));
    EXPECT_NE(w->faces[kep::CTextWrapper::kFaceRegular], nullptr);

    const std::vector<std::string> missing = set(view, "font-name", "shared::fonts.none");
    ASSERT_FALSE(missing.empty());
    EXPECT_TRUE(anyLineHas(missing, "Font 'shared::fonts.none' not found."));
}

TEST_F(TextViewTest, TextAlignmentCentresOnEveryOtherWord)
{
    kep::CTextView* view = textView({{"title", "x"}});
    ASSERT_NE(view, nullptr);
    const std::pair<const char*, std::int32_t> cases[] = {
        {"left", kep::CTextWrapper::kAlignLeft},   {"center", kep::CTextWrapper::kAlignCentre},
        {"right", kep::CTextWrapper::kAlignRight}, {"middle", kep::CTextWrapper::kAlignCentre},
        {"justify", kep::CTextWrapper::kAlignJustify}, {"", kep::CTextWrapper::kAlignCentre},
        {"left", kep::CTextWrapper::kAlignLeft},   {"Left", kep::CTextWrapper::kAlignCentre},
    };
    for (const auto& [word, expected] : cases) {
        EXPECT_TRUE(set(view, "text-alignment", word).empty());
        EXPECT_EQ(view->getWrapper()->alignment, expected) << word;
    }
}

TEST_F(TextViewTest, DebugDumpCarriesTheLayoutAlsoFromTheParentsDump)
{
    kep::CTextView* view = textView({{"title", "ab"}});
    ASSERT_NE(view, nullptr);
    kep::CStringList layout;
    view->getWrapper()->updateLayout();
    view->getWrapper()->dumpLayout(layout);
    ASSERT_GT(layout.count(), 0);
    const std::string first = std::string("        ") + layout[0]->data8(); // one level below the window
    kep::CStringList extra;
    kep::addText(extra, "EXTRA");
    {
        LogCapture log;
        EXPECT_EQ(view->debugDump(nullptr, 0, &extra), nullptr);
        const std::string text = log.text();
        const std::size_t layoutAt = text.find(std::string("    ") + layout[0]->data8() + "\n");
        ASSERT_NE(layoutAt, std::string::npos) << text;
        EXPECT_LT(layoutAt, text.find("    EXTRA\n")) << "the layout first, then the caller's lines";
    }
    LogCapture log;
    EXPECT_EQ(window->debugDump(nullptr, 0, nullptr), nullptr);
    EXPECT_NE(log.text().find(first + "\n"), std::string::npos) << log.text();
}

} // namespace
} // namespace glent::test
