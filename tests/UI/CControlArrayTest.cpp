// The control array over a real parameter: objects made from a run-time template, their titles,
// value texts and "error" states, popup choices and toggles as the instance's base sees them.

#include "UI/CControlArray.h"

#include "UI/CViewStateSet.h"
#include "UI/ParamBindingTestSupport.h"
#include "UI/ValueListTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace glent::test {
namespace {

using ControlArrayLines = std::vector<std::string>;

constexpr const char* kControlArrayModes = "plugin.modMain.arr.modes";

// The parameter "Modes" (three elements of whole units 1 to 6, defaults 1 2 1, one group), its
// bridge "ui.modes", the value lists "ui.values" (Hall, Plate, "[N/A]Room", "word;3") and
// "ui.titles" (A B C), and the item template "test:array-item": a view whose child "button"
// carries the "error" state.
class ControlArrayTest : public ParamBindingWindowFixture {
protected:
    void SetUp() override
    {
        ParamBindingWindowFixture::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        registerListCreators();
        static const kep::CreatorEntry creators[] = {
            {"ui:control-array", &kep::createObject<kep::CControlArray>, &kep::CControlArray::describeClass},
            {"", nullptr, nullptr},
        };
        ASSERT_EQ(registerMissingCreators(creators), nullptr);
        loadShared(R"(<root><audio:cvt-real obj:name="array-steps" decimals="0" is-discrete="true"/></root>)",
                   shared->findObject("audio.paramcvt"));
        loadShared(R"(<root><core:object obj:name="arr">
            <audio:param obj:name="modes" element-size="1" converter="shared::audio.paramcvt.array-steps"
                         min-values="1" max-values="6" def-values="1,2,1" visual-name="Modes"
                         is-single-group="true" is-storable="true"/></core:object></root>)",
                   audio->findObject(kep::CString(".modMain")));
        loadShared(R"(<root>
            <template obj:name="ui:dynlist-value-list"><ui:dynlist-value-list value-list=""/></template>
            <template obj:name="test:array-item">
              <ui:view object-state-path=".button"><ui:view obj:name="button" has-view-states="true"/></ui:view>
            </template></root>)");
        param("arr.modes");
        modesBridge = bridge("modes", kControlArrayModes);
        ASSERT_NE(modesBridge, nullptr);
        valueItems = listOf("values", {"Hall", "Plate", "[N/A]Room", "word;3"});
        titleItems = listOf("titles", {"A", "B", "C"});
        messages();
        edits();
    }

    kep::CValueList* listOf(const char* name, const std::vector<std::string>& texts)
    {
        auto* list = static_cast<kep::CValueList*>(make(ui, name, {}, "ui:value-list-manual"));
        EXPECT_NE(list, nullptr);
        setItems(list, texts);
        return list;
    }
    static void setItems(kep::CValueList* list, const std::vector<std::string>& texts)
    {
        kep::CStringList items;
        for (const std::string& t : texts) {
            items.add(kep::CString(t.c_str()));
        }
        EXPECT_TRUE(takeLines(list->setValues(items)).empty());
    }

    // An array "name" under parent (the window when null) with attrs over the defaults below;
    // withValues adds the UI parameter "ui-param-values" on the bridge.
    kep::CControlArray* array(const char* name, Attrs attrs, bool withValues = true, kep::CObject* parent = nullptr,
                              std::vector<NodeSpec> params = {})
    {
        Attrs all = {{"object-tag", "test:array-item"},
                     {"interface-client", "ui.interface-client"},
                     {"dynlist-value-list-tag", "ui:dynlist-value-list"},
                     {"unknown-value-char", "?"}};
        all.insert(all.end(), attrs.begin(), attrs.end());
        NodeSpec spec{"ui:control-array", name, all, {}};
        if (withValues) {
            spec.children.push_back({"ui:ui-param", "ui-param-values", {{"bridge", "ui.modes"}}, {}});
        }
        spec.children.insert(spec.children.end(), params.begin(), params.end());
        auto* made = static_cast<kep::CControlArray*>(build(parent != nullptr ? parent : window, spec));
        EXPECT_NE(made, nullptr) << (lastError ? kep::errorToText(lastError.get()).data8() : "");
        return made;
    }

    // Writes plain values to the parameter's elements as another editor would, echoes delivered.
    void setModes(const std::vector<double>& plain)
    {
        for (std::size_t i = 0; i < plain.size(); ++i) {
            modesBridge->setPlainValue(0, static_cast<std::int32_t>(i), uiValueOf(plain[i]));
        }
        tick();
        messages();
        edits();
    }

    // "object-value-title" of every object, with "!" after the ones whose state view is in "error".
    static ControlArrayLines shown(kep::CControlArray* a)
    {
        ControlArrayLines out;
        for (std::int32_t i = 0; i < a->getObjectCount(); ++i) {
            kep::CView* object = a->getObject(i);
            auto* button = dynamic_cast<kep::CView*>(object->findChild(kep::CString("button")));
            const bool error = button != nullptr && button->getStates() != nullptr &&
                               button->getStates()->isActive(kep::CString("error"));
            out.push_back(lowBytes(object->getAttrString("object-value-title")) + (error ? "!" : ""));
        }
        return out;
    }

    // A popup choice of item index from source (a path; none when null).
    ControlArrayLines choose(kep::CControlArray* a, const char* source, int index, bool combine = false)
    {
        kep::CAttrMap args;
        if (source != nullptr) {
            args.setFromString("source", kep::CString(source));
        }
        args.setInt("index", index);
        if (combine) {
            args.setInt("combine-changes", 1);
        }
        EXPECT_TRUE(takeLines(a->runEvent(kep::CString("popup-result"), args)).empty());
        return messages();
    }

    void toggle(kep::CControlArray* a, int index)
    {
        kep::CAttrMap args;
        args.setInt("object-index", index);
        EXPECT_TRUE(takeLines(a->runEvent(kep::CString("toggle-default-value"), args)).empty());
        tick();
    }

    kep::CParamBridge* modesBridge = nullptr;
    kep::CValueList* valueItems = nullptr;
    kep::CValueList* titleItems = nullptr;
};

TEST_F(ControlArrayTest, TheObjectCountComesFromObjectCountOrTheTitleList)
{
    for (const char* count : std::vector<const char*>{"-1", "-3", nullptr}) {
        Attrs attrs;
        if (count != nullptr) {
            attrs.push_back({"object-count", count});
        }
        kep::CControlArray* a = array("counted", attrs, false);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->getObjectCount(), 0) << (count != nullptr ? count : "absent");
        EXPECT_EQ(a->getChildCount(), 0);
        a->destroy();
    }

    kep::CControlArray* a = array("titled", {{"object-title-list", "ui.titles"}, {"object-count", "7"}, {"object-value-list", "ui.values"}});
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->getObjectCount(), 3) << "the title list wins over object-count";
    for (int i = 0; i < 3; ++i) {
        kep::CView* object = a->getObject(i);
        EXPECT_EQ(lowBytes(object->getName()), "object" + std::to_string(i));
        EXPECT_EQ(object->getAttrInt("object-index"), i);
        EXPECT_EQ(object->getAttrInt("object-index-incr"), i + 1);
        EXPECT_EQ(lowBytes(object->getAttrString("object-title")), std::string(1, static_cast<char>('A' + i)));
        EXPECT_EQ(lowBytes(object->getAttrString("object-value-list")), "ui.main.titled.dynlist-value-list");
    }
    kep::CView* second = a->getObject(1);
    kep::CView* third = a->getObject(2);
    setItems(titleItems, {"Only"});
    EXPECT_EQ(a->getObjectCount(), 1);
    EXPECT_EQ(lowBytes(a->getObject(0)->getAttrString("object-title")), "Only");
    EXPECT_TRUE(second->getAttrBool("is-hidden"));
    EXPECT_TRUE(third->getAttrBool("is-hidden"));
    EXPECT_NE(a->findChild(kep::CString("object2")), nullptr) << "released later, not at once";
    tick();
    EXPECT_EQ(a->findChild(kep::CString("object1")), nullptr);
    EXPECT_EQ(a->findChild(kep::CString("object2")), nullptr);

    setItems(titleItems, {"X", "Y"});
    ASSERT_EQ(a->getObjectCount(), 2);
    EXPECT_EQ(lowBytes(a->getObject(1)->getAttrString("object-title")), "Y");
}

TEST_F(ControlArrayTest, ACountParameterSetsTheNumberAndAnInactiveParameterDisables)
{
    setModes({2, 4, 1});
    kep::CControlArray* a =
        array("arr", {{"object-count", "3"}, {"object-value-list", "ui.values"}}, true, nullptr,
              {{"ui:ui-param", "ui-param-count", {{"bridge", "ui.modes"}}, {}}});
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(shown(a), (ControlArrayLines{"Plate", "word;3"})) << "the count parameter wins over object-count";
    setModes({3, 4, 1});
    EXPECT_EQ(shown(a), (ControlArrayLines{"Room", "word;3", "Hall"})) << "the new object refreshed with the others";
    setModes({1, 4, 1});
    EXPECT_EQ(a->getObjectCount(), 1);
    EXPECT_FALSE(a->isDisabled());

    kep::CControlArray* inactive = array("inactive", {{"object-count", "2"}}, false, nullptr,
                                         {{"ui:ui-param", "ui-param-values", {{"bridge", "ui.modes"}, {"element", "-1"}}, {}}});
    ASSERT_NE(inactive, nullptr);
    EXPECT_TRUE(inactive->isDisabled()) << "a values parameter without a value source";
    EXPECT_EQ(shown(inactive), (ControlArrayLines{"!", "!"}));
}

TEST_F(ControlArrayTest, ValueTitlesFollowTheParameterWithErrorsForValuesOutsideTheList)
{
    setModes({2, 6, 3});
    kep::CControlArray* a = array("arr", {{"object-count", "3"}, {"object-value-list", "ui.values"}});
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(shown(a), (ControlArrayLines{"Plate", "?!", "[N/A]Room"})) << "at creation: raw items";
    EXPECT_EQ(a->getObject(0)->getAttrInt("object-value"), 1);
    EXPECT_EQ(a->getObject(1)->getAttrInt("object-value"), -1);

    setModes({4, 1, 3});
    EXPECT_EQ(shown(a), (ControlArrayLines{"word;3", "Hall", "Room"})) << "a refresh drops the marker and clears errors";

    ASSERT_TRUE(set(a, "value-separator-char", ";").empty());
    kep::CControlArray* cut = array("cut", {{"object-count", "1"}, {"object-value-list", "ui.values"},
                                             {"value-separator-char", ";"}});
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(shown(cut), ControlArrayLines{"word;3"});
    setModes({4, 1, 6});
    EXPECT_EQ(shown(cut), ControlArrayLines{"word"});
    EXPECT_EQ(shown(a), (ControlArrayLines{"word;3", "Hall", "?!"})) << "the separator is read once, at init";

    ASSERT_TRUE(set(window, "is-disabled", "true").empty());
    EXPECT_EQ(shown(a), (ControlArrayLines{"", "", "!"})) << "disabled: empty titles, the error state as it was";
    ASSERT_TRUE(set(window, "is-disabled", "false").empty());
    EXPECT_EQ(shown(a), (ControlArrayLines{"word;3", "Hall", "?!"}));

    ASSERT_TRUE(set(window, "is-disabled", "true").empty());
    kep::CControlArray* created = array("created", {{"object-count", "2"}, {"object-value-list", "ui.values"}});
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(shown(created), (ControlArrayLines{"!", "!"})) << "made while disabled: marked";
}

TEST_F(ControlArrayTest, APopupChoiceWritesTheItemValuePlusTheMinimum)
{
    kep::CControlArray* a = array("arr", {{"object-count", "3"}, {"object-value-list", "ui.values"}});
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(messages(), ControlArrayLines{"create-undo-data #1  0 -1"}) << "the undo group's first record";
    EXPECT_EQ(choose(a, "ui.main.arr.object2", 3), (ControlArrayLines{"create-undo-data #2 Modes change 0 -1",
                                                                    "change-param #2 0 2 1 0: 4",
                                                                    "submit-undo-data #2 "}));
    tick();
    EXPECT_EQ(values(kControlArrayModes), (std::vector<double>{1, 2, 4}));
    EXPECT_EQ(shown(a), (ControlArrayLines{"Hall", "Plate", "word;3"}));
    EXPECT_EQ(choose(a, nullptr, 1).size(), 3u) << "without a source the choice is object 0's";
    tick();
    EXPECT_EQ(values(kControlArrayModes), (std::vector<double>{2, 2, 4}));

    ASSERT_NE(make(window, "stray", {{"object-index", "-1"}}, "ui:view"), nullptr);
    EXPECT_EQ(choose(a, "ui.main.stray", 2), ControlArrayLines{}) << "a negative object index changes nothing";
    EXPECT_EQ(edits(), (ControlArrayLines{"begin plugin.modMain.arr.modes 0 2", "end plugin.modMain.arr.modes 0 2",
                                          "begin plugin.modMain.arr.modes 0 0", "end plugin.modMain.arr.modes 0 0"}));

    // Without a value list the index is the value.
    kep::CControlArray* bare = array("bare", {{"object-count", "3"}});
    ASSERT_NE(bare, nullptr);
    messages();
    EXPECT_EQ(choose(bare, "ui.main.bare.object1", 4),
              (ControlArrayLines{"create-undo-data #5 Modes change 0 -1", "change-param #5 0 1 1 0: 5",
                                 "submit-undo-data #5 "}));
}

TEST_F(ControlArrayTest, UniqueValuesZeroTheElementThatHeldTheChoiceAndCombinedChoicesAreOneStep)
{
    setModes({3, 1, 2});
    kep::CControlArray* a =
        array("arr", {{"object-count", "3"}, {"object-value-list", "ui.values"}, {"is-unique-values-only", "true"}});
    ASSERT_NE(a, nullptr);
    messages();
    EXPECT_EQ(choose(a, "ui.main.arr.object1", 2, true),
              (ControlArrayLines{"remove-undo-data #1", "create-undo-data #2  1 -1", "change-param #2 0 1 1 0: 3",
                                 "change-param #2 0 0 1 0: 1", "submit-undo-data #2 Modes change",
                                 "create-undo-data #3  0 -1"}));
    tick();
    EXPECT_EQ(edits(), (ControlArrayLines{"begin plugin.modMain.arr.modes 0 1", "begin plugin.modMain.arr.modes 0 0",
                                          "end plugin.modMain.arr.modes 0 0", "end plugin.modMain.arr.modes 0 1"}));
    EXPECT_EQ(values(kControlArrayModes), (std::vector<double>{1, 3, 2})) << "0 is held as the minimum";

    // Without unique values the other elements keep theirs.
    setModes({3, 1, 2});
    kep::CControlArray* plain = array("plain", {{"object-count", "3"}, {"object-value-list", "ui.values"}});
    ASSERT_NE(plain, nullptr);
    choose(plain, "ui.main.plain.object1", 2);
    tick();
    EXPECT_EQ(values(kControlArrayModes), (std::vector<double>{3, 3, 2}));
}

TEST_F(ControlArrayTest, CombinedChoicesWithoutAClientAreWrittenOneByOne)
{
    kep::CControlArray* a = array("arr", {{"object-count", "3"}, {"interface-client", ""}});
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(choose(a, "ui.main.arr.object0", 2, true), (ControlArrayLines{"create-undo-data #1 Modes change 0 -1",
                                                                          "change-param #1 0 0 1 0: 3",
                                                                          "submit-undo-data #1 "}));
}

TEST_F(ControlArrayTest, ToggleSwapsBetweenTheDefaultAndTheRememberedValue)
{
    kep::CControlArray* a = array("arr", {{"object-count", "3"}});
    ASSERT_NE(a, nullptr);
    setModes({1, 5, 1});
    toggle(a, 1);
    EXPECT_EQ(values(kControlArrayModes), (std::vector<double>{1, 2, 1})) << "to the default";
    toggle(a, 1);
    EXPECT_EQ(values(kControlArrayModes), (std::vector<double>{1, 5, 1})) << "back to the value before";

    toggle(a, 2);
    EXPECT_EQ(values(kControlArrayModes), (std::vector<double>{1, 5, 1})) << "nothing remembered: the default";
    setModes({1, 2, 1});
    toggle(a, 1);
    EXPECT_EQ(values(kControlArrayModes), (std::vector<double>{1, 5, 1})) << "at the default: the remembered value";

    setModes({1, 2, 1});
    ASSERT_TRUE(set(a, "element", "7").empty());
    toggle(a, 1);
    EXPECT_EQ(values(kControlArrayModes), (std::vector<double>{1, 2, 1})) << "each element value remembers its own";
    ASSERT_TRUE(set(a, "element", "0").empty());
    toggle(a, 1);
    EXPECT_EQ(values(kControlArrayModes), (std::vector<double>{1, 5, 1}));

    messages();
    for (int outside : {-1, 3, 1000000}) {
        toggle(a, outside);
        EXPECT_EQ(messages(), ControlArrayLines{}) << outside;
    }
}

TEST_F(ControlArrayTest, AttributeModeShowsTheOwnValueAndHandsItToThePopupCommands)
{
    kep::CControlArray* a = array("arr",
                                  {{"object-count", "2"}, {"object-value-list", "ui.values"}, {"is-attr-mode", "true"},
                                   {"object-value", "1"}, {"is-disable-values-update", "true"}},
                                  true);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(shown(a), (ControlArrayLines{"Plate", "Plate"}));
    auto* probe = static_cast<ProbeObject*>(make(ui, "probe", {}, "test:probe"));
    ASSERT_NE(probe, nullptr);
    ASSERT_NE(build(a, {"ui:view-command", "note", {{"on-event", "popup-result"}, {"run-event", "probe"},
                                                    {"run-event-target", "ui.probe"},
                                                    {"run-event-forward-params", "object-value object-value-string"}},
                        {}}),
              nullptr);
    messages();
    EXPECT_EQ(choose(a, "ui.main.arr.object1", 3), ControlArrayLines{}) << "values updates are off";
    EXPECT_EQ(shown(a), (ControlArrayLines{"word;3", "word;3"}));
    ASSERT_EQ(probe->calls.size(), 1u);
    EXPECT_EQ(probe->calls[0].getInt("object-value", -1), 3);
    EXPECT_EQ(lowBytes(probe->calls[0].getString("object-value-string")), "word;3");

    kep::CAttrMap args;
    args.setFromString("string", kep::CString("Hall"));
    EXPECT_TRUE(takeLines(a->runEvent(kep::CString("set-object-value-by-string"), args)).empty());
    EXPECT_EQ(shown(a), (ControlArrayLines{"Hall", "Hall"}));
}

TEST_F(ControlArrayTest, ClosingTheWindowLeavesNoOpenRecordAndNoHostEdit)
{
    const std::int32_t before = recordingBase->getOpenRecordCount();
    RecordingRenderer* renderer = openWindow(ui, "win", {{"width", "200"}, {"height", "100"}});
    ASSERT_NE(renderer, nullptr);
    kep::CControlArray* a = array("arr", {{"object-count", "3"}, {"object-value-list", "ui.values"}}, true,
                                  ui->findChild(kep::CString("win")));
    ASSERT_NE(a, nullptr);
    choose(a, "ui.win.arr.object0", 1, true);
    tick();
    EXPECT_EQ(recordingBase->getOpenRecordCount(), before + 1) << "the undo group keeps one record open";
    edits();
    EXPECT_TRUE(takeLines(renderer->runEvent(kep::CString("perform-close-window"))).empty());
    tick();
    EXPECT_EQ(ui->findChild(kep::CString("win")), nullptr);
    EXPECT_EQ(recordingBase->getOpenRecordCount(), before);
    EXPECT_EQ(edits(), ControlArrayLines{});
    EXPECT_EQ(messages().back(), "remove-undo-data #3");
}

TEST_F(ControlArrayTest, AnEmptyObjectTagFailsInit)
{
    EXPECT_EQ(build(window, {"ui:control-array", "arr", {{"object-count", "1"}}, {}}), nullptr);
    ASSERT_TRUE(lastError);
    EXPECT_NE(std::string(kep::errorToText(lastError.get()).data8()).find("Object tag not defined."), std::string::npos);
}

} // namespace
} // namespace glent::test
