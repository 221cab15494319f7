// Button rows and the frame-rate selector: buttons from a title list, radio selection, clicks that
// reach the selector through the buttons' view commands, the stored setting and rebuilds.

#include "UI/Controls/CSelectorFPS.h"

#include "Audio/VST/ModuleDescription.h"
#include "Core/CResourceReader.h"
#include "Core/CSharedAttribute.h"
#include "Platform/MainLoop.h"
#include "UI/Controls/ButtonTestSupport.h"
#include "UI/InputTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace glent::test {
namespace {

// Runs posted calls until none are left, including those posted by the calls themselves. Tests
// need it before they read the stored setting.
void selectorPumpAll()
{
    while (kep::platform::MainLoop::instance().hasPostedCalls()) {
        kep::platform::MainLoop::instance().pump();
    }
}

class SelectorTest : public InputFixture {
protected:
    void SetUp() override
    {
        InputFixture::SetUp();
        ASSERT_EQ(registerMissingCreators(kep::glentCoreCreators), nullptr);
        ASSERT_EQ(registerMissingCreators(kep::glentUICreators), nullptr);
        // The plain row has no tag of its own in the product.
        static const kep::CreatorEntry creators[] = {
            {"test:selector", &kep::createObject<kep::CSelector>, &kep::CSelector::describeClass},
            {"", nullptr, nullptr},
        };
        ASSERT_EQ(registerMissingCreators(creators), nullptr);
        kep::CResourceReader::registerResources(glentTestObjectData);
        kep::CErrorPtr err(shared->loadXMLData(kep::CString("Selectors.xml"), true));
        ASSERT_EQ(err, nullptr);
        // The setting has its own data name and starts at 40, which is the item at index 2 in the
        // list below.
        setting = make(ui, "fps-setting", {{"storage-type", "local"}, {"attribute", "value"},
                                           {"data-name", "selector-test-fps"}, {"def-value", "40"}},
                       "core:shared-attribute");
        ASSERT_NE(setting, nullptr);
        fps = buttonValueList(ui, "fps-values", {"20", "30", "40", "50", "60", "72"});
        ASSERT_NE(fps, nullptr);
        // The window is 40 high and the row takes y 10 to 30. Six buttons of 30 need 180 of its
        // 240 points.
        w = inputWindow("w", 0, 0, 240, 40);
        ASSERT_NE(w, nullptr);
    }
    void TearDown() override
    {
        // The base fixture is taken down first, so the resources stay registered while that runs.
        InputFixture::TearDown();
        kep::CResourceReader::clearResources();
    }

    // A frame-rate selector (or a row of tag) of 240 x 20 points at (0, 10) whose buttons are 30
    // wide.
    template <class T = kep::CSelectorFPS>
    T* selector(Attrs extra, const char* name = "sel", const char* tag = "ui:selector-fps")
    {
        // The row starts with no buttons and none active; a test adds what it needs through extra.
        Attrs attrs = {{"placement", "overlay"},
                       {"width", "240"},
                       {"height", "20"},
                       {"outer-border", "L0 T10"},
                       {"button-tag", "test:selector-button"},
                       {"run-event-params-tag", "ui:run-event-params"},
                       {"param-data-tag", "ui:param"},
                       {"view-command-tag", "ui:view-command"},
                       {"button-width", "30"},
                       {"button-count", "0"},
                       {"active-button", "-1"},
                       {"shared-attribute", "ui.fps-setting"}};
        // Extra attributes come after the defaults and override them: {"button-count", "3"} gives
        // three buttons despite the "0" above.
        attrs.insert(attrs.end(), extra.begin(), extra.end());
        auto* s = dynamic_cast<T*>(build(w->getRootView(), {tag, name, attrs, {}}));
        EXPECT_NE(s, nullptr) << (lastError ? kep::errorToText(lastError.get()).data8() : "");
        if (s != nullptr) {
            // Clicks are sent by position, so the buttons must be laid out before a test uses
            // them.
            relayout(w);
        }
        return s;
    }

    // "is-active" of every button, one digit each.
    static std::string actives(kep::CSelector* s)
    {
        // With six buttons and the third active this gives "001000"; a row without buttons gives
        // an empty string.
        std::string out;
        for (std::int32_t i = 0; i < s->getButtonCount(); ++i) {
            out += std::to_string(s->getButton(i)->getAttrInt("is-active"));
        }
        return out;
    }
    // Each button's "title", or "real-title", joined by "|".
    static std::string texts(kep::CSelector* s, const char* attr = "title")
    {
        // "title" is the text shown and "real-title" the whole list item, so "100%;1.0" reads as
        // "100%" in one and unchanged in the other.
        std::string out;
        for (std::int32_t i = 0; i < s->getButtonCount(); ++i) {
            out += (i > 0 ? "|" : "") + lowBytes(s->getButton(i)->getAttrString(attr));
        }
        return out;
    }
    std::string stored() const { return lowBytes(setting->getAttrString("value")); }
    void setValues(kep::CValueList* list, const std::vector<std::string>& items)
    {
        kep::CStringList values;
        for (const std::string& t : items) {
            values.add(kep::CString(t.c_str()));
        }
        kep::CErrorPtr err(list->setValues(values));
        ASSERT_EQ(err, nullptr);
    }
    // Clicks the middle of button index.
    void clickButton(int index) { click(w, 30 * index + 15, 20); }

    // SetUp asserts that these three are set, and a fatal failure there skips the test body, so
    // tests use them unchecked.
    kep::CObject* setting = nullptr;
    kep::CValueList* fps = nullptr;
    RecordingRenderer* w = nullptr;
};

TEST_F(SelectorTest, TheValueSelectsTheButtonOfThatNumberOrNone)
{
    kep::CSelectorFPS* s = selector({{"button-title-list", "ui.fps-values"}, {"value", "40"}});
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(texts(s), "20|30|40|50|60|72");
    EXPECT_EQ(texts(s, "real-title"), "20|30|40|50|60|72");
    EXPECT_EQ(s->getButton(3)->getName(), kep::CString("button3"));
    EXPECT_EQ(actives(s), "001000");
    EXPECT_EQ(s->getActiveIndex(), 2);
    // 45 is not in the list, so the old button is switched off and no near value is picked.
    EXPECT_TRUE(set(s, "value", "45").empty());
    EXPECT_EQ(actives(s), "000000");
    EXPECT_EQ(s->getActiveIndex(), -1);
    // The valid index 4 comes before both -1 and 6, so each of them has an active button to clear.
    // Six buttons end at index 5, which makes 6 the first one out of range.
    for (const char* index : {"4", "-1", "4", "6"}) {
        EXPECT_TRUE(set(s, "active-button", index).empty());
        EXPECT_EQ(actives(s), std::string(index) == "4" ? "000010" : "000000") << index;
    }
}

TEST_F(SelectorTest, OnlyAUsersClickOnAnotherButtonStoresItsTitle)
{
    kep::CSelectorFPS* s = selector({{"button-title-list", "ui.fps-values"}, {"value", "40"}});
    ASSERT_NE(s, nullptr);
    clickButton(4);
    selectorPumpAll();
    EXPECT_EQ(actives(s), "000010");
    EXPECT_EQ(stored(), "60");

    // From here on every write would overwrite the marker.
    kep::CErrorPtr err(dynamic_cast<kep::CSharedAttribute*>(setting)->setValue(kep::CString("99")));
    ASSERT_EQ(err, nullptr);
    selectorPumpAll();
    ASSERT_EQ(stored(), "99");
    // Button 4 is already active, so this click must not store 60 again. The two attribute changes
    // after it move the active button but are not a user's click.
    clickButton(4);
    EXPECT_TRUE(set(s, "active-button", "1").empty());
    EXPECT_TRUE(set(s, "value", "72").empty());
    selectorPumpAll();
    EXPECT_EQ(actives(s), "000001");
    EXPECT_EQ(stored(), "99");

    // Without an "index" argument the release clears the active button and stores nothing.
    kep::CAttrMap none;
    EXPECT_TRUE(takeLines(s->runEvent(kep::CString("button-released"), none)).empty());
    EXPECT_EQ(actives(s), "000000");
    // Only the plain release selects. These events carry a valid index, and still the row stays
    // without an active button.
    for (const char* event : {"button-enter", "button-exit", "button-cancelled-r", "button-pressed-r",
                              "button-released-r", "button-xbutton"}) {
        kep::CAttrMap args;
        args.setInt("index", 2);
        EXPECT_TRUE(takeLines(s->runEvent(kep::CString(event), args)).empty()) << event;
    }
    EXPECT_EQ(actives(s), "000000");
    selectorPumpAll();
    EXPECT_EQ(stored(), "99");
    EXPECT_EQ(errorsOf(w), std::vector<std::string>{});
}

TEST_F(SelectorTest, WithoutATitleListTheCountGivesQuestionMarksAndAnEmptyListNoButtons)
{
    kep::CSelectorFPS* counted = selector({{"button-count", "3"}}, "counted");
    ASSERT_NE(counted, nullptr);
    EXPECT_EQ(texts(counted), "?|?|?");
    EXPECT_EQ(texts(counted, "real-title"), "?|?|?");
    kep::CValueList* empty = buttonValueList(ui, "empty", {});
    ASSERT_NE(empty, nullptr);
    // The list wins over the count even when it is empty, so the 3 is not used as a fallback.
    kep::CSelectorFPS* listed = selector({{"button-count", "3"}, {"button-title-list", "ui.empty"}}, "listed");
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(listed->getButtonCount(), 0);
}

TEST_F(SelectorTest, ARebuildKeepsTheActiveButtonWhileItsKeyStaysElseTheFirst)
{
    kep::CValueList* scales = buttonValueList(ui, "scales", {"100%;1.0", "125%;1.25", "plain"});
    ASSERT_NE(scales, nullptr);
    auto* s = selector<kep::CSelector>(
        {{"button-title-list", "ui.scales"}, {"separator-char", ";"}, {"active-button", "1"}}, "row", "test:selector");
    ASSERT_NE(s, nullptr);
    // "plain" has no separator, so the whole item is its title.
    EXPECT_EQ(texts(s), "100%|125%|plain");
    EXPECT_EQ(texts(s, "real-title"), "100%;1.0|125%;1.25|plain");
    EXPECT_EQ(actives(s), "010");

    // The key is the text after the separator: the shown text may change.
    setValues(scales, {"90%;1.0", "120%;1.25"});
    EXPECT_EQ(texts(s), "90%|120%");
    EXPECT_EQ(actives(s), "01");
    EXPECT_EQ(s->getActiveIndex(), 1);
    // Item 1 now has the key 1.5 where the active button had 1.25, so the choice falls back to the
    // first button.
    setValues(scales, {"100%;1.0", "150%;1.5"});
    EXPECT_EQ(actives(s), "10");
    EXPECT_EQ(s->getActiveIndex(), 0);

    // Fewer buttons than the active index: none stays active, and the index says so.
    EXPECT_TRUE(set(s, "active-button", "1").empty());
    // Index 1 no longer exists here. That is a different case from a changed key: the first button
    // is not chosen instead.
    setValues(scales, {"80%;0.8"});
    EXPECT_EQ(actives(s), "0");
    EXPECT_EQ(s->getActiveIndex(), -1);
    EXPECT_EQ(errorsOf(w), std::vector<std::string>{});
}

TEST_F(SelectorTest, TwoRebuildsInOneTurnLeaveOnlyTheNewestButtonsAndClicksStillCount)
{
    kep::CSelectorFPS* s = selector({{"button-title-list", "ui.fps-values"}, {"value", "40"}});
    ASSERT_NE(s, nullptr);
    kep::CAttrMap none;
    // Both rebuilds run before the loop is pumped, so the second meets whatever the first has left
    // waiting.
    EXPECT_TRUE(takeLines(s->runEvent(kep::CString("rebuild-buttons"), none)).empty());
    EXPECT_TRUE(takeLines(s->runEvent(kep::CString("rebuild-buttons"), none)).empty());
    selectorPumpAll();

    std::vector<kep::CObject*> alive;
    for (kep::CObject* child : s->getChildren()) {
        alive.push_back(child);
    }
    // The children must be the six current buttons in index order, with nothing left of the two
    // earlier sets.
    ASSERT_EQ(alive.size(), 6u);
    for (std::int32_t i = 0; i < s->getButtonCount(); ++i) {
        EXPECT_EQ(alive[i], s->getButton(i)) << i;
        EXPECT_EQ(s->getButton(i)->getAttrInt("is-hidden"), 0) << i;
    }
    EXPECT_EQ(actives(s), "001000");
    // The rebuilt buttons need a layout before a click at x 165 can find button 5, whose title is
    // 72.
    relayout(w);
    clickButton(5);
    selectorPumpAll();
    EXPECT_EQ(actives(s), "000001");
    EXPECT_EQ(stored(), "72");
    EXPECT_EQ(errorsOf(w), std::vector<std::string>{});
}

TEST_F(SelectorTest, AMissingTemplateFailsTheRebuildWithTheObjectModelsMessage)
{
    // This calls build directly because the selector helper would report the expected null as a
    // failure. Only the view command's tag is wrong.
    kep::CObject* built = build(w->getRootView(), {"ui:selector-fps", "broken",
                                                   {{"button-count", "2"}, {"button-width", "30"}, {"button-tag", "test:selector-button"},
                                                    {"run-event-params-tag", "ui:run-event-params"},
                                                    {"param-data-tag", "ui:param"},
                                                    {"view-command-tag", "test:no-such-template"}},
                                                   {}});
    EXPECT_EQ(built, nullptr);
    ASSERT_TRUE(lastError);
    const std::string text = kep::errorToText(lastError.get()).data8();
    // The message has to name the missing tag, so that a wrong attribute can be found from the
    // error alone.
    EXPECT_NE(text.find("Run-time template 'test:no-such-template' does not exist."), std::string::npos) << text;
    // The path stops before the extension, so it matches CSelector and CSelectorFPS files alike.
    EXPECT_NE(text.find("UI/Controls/CSelector"), std::string::npos) << text;
}

} // namespace
} // namespace glent::test
