/*
 * Checks the wrapper that presents a value list as a dynamic list, splitting item texts into a
 * shown text and a number when the value list has a separator. The fixture loads two value lists
 * with equal items and a wrapper for each, and the tests read texts through getItems and values
 * through the state cache. A change of the value list travels through the wrapper, which empties
 * its cache and raises its own update event. resolveTarget is the other half: it points an owner's
 * target at a dynamic list directly, or makes a wrapper child when the attribute names a value
 * list.
 */
#include "UI/CDynListValueList.h"

#include "Core/LogCapture.h"
#include "UI/TextViewTestSupport.h"
#include "UI/ValueListTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace glent::test {
namespace {

using DynListValueTexts = std::vector<std::string>;

// Two value lists with the same items, one without and one with the separator ";", their
// wrappers, and the wrapper template that resolveTarget makes children from.
constexpr const char* kDynListValueListData = R"(<root>
  <template obj:name="ui:dynlist-value-list"><ui:dynlist-value-list value-list=""/></template>
  <ui:value-list-manual obj:name="plain">
    <ui:textview-p content="x;7"/><ui:textview-p content="a;b;7"/><ui:textview-p content="x;"/>
    <ui:textview-p content="80%;0.8"/><ui:textview-p content="word"/>
  </ui:value-list-manual>
  <ui:value-list-manual obj:name="groups" separator-char=";">
    <ui:textview-p content="x;7"/><ui:textview-p content="a;b;7"/><ui:textview-p content="x;"/>
    <ui:textview-p content="80%;0.8"/><ui:textview-p content="word"/>
  </ui:value-list-manual>
  <ui:dynlist-value-list obj:name="plain-items" value-list="ui.plain"/>
  <ui:dynlist-value-list obj:name="group-items" value-list="ui.groups"/>
</root>)";

// The XML is loaded under ui before each test, so attributes refer to the lists by paths such as
// "ui.groups", while find starts at ui and uses ".groups".
class DynListValueListTest : public TextViewFixture {
protected:
    void SetUp() override
    {
        TextViewFixture::SetUp();
        // The list classes must be registered before the load, which creates objects from their
        // tags. An empty result means that the load reported no errors.
        registerListCreators();
        ASSERT_EQ(loadXmlText(ui, kDynListValueListData, dir), DynListValueTexts{});
    }

    template <typename T>
    T* find(const char* path) const
    {
        // Gives null both for an unknown path and for an object of another type.
        return dynamic_cast<T*>(ui->findObject(kep::CString(path)));
    }

    // The items of list 0 and, from the cache, their values.
    static void read(kep::CDynList* list, DynListValueTexts& texts, std::vector<std::int32_t>& values)
    {
        kep::CStringList items;
        list->getItems(0, items);
        texts = toStrings(items);
        values.clear();
        for (std::int32_t i = 0; i < items.count(); ++i) {
            values.push_back(kep::CDynList::getItemValue(list, 0, i));
        }
    }

    // An owner (a probe, whose event "probe" counts) with the attribute "source" = path.
    ProbeObject* owner(const char* name, const char* path, bool withTag = true)
    {
        Attrs attrs{{"source", path}};
        if (withTag) {
            // Names the template from which resolveTarget makes its wrapper child. Without it the
            // template name is empty, which the last test uses to force a failure.
            attrs.push_back({"dynlist-value-list-tag", "ui:dynlist-value-list"});
        }
        return static_cast<ProbeObject*>(make(ui, name, attrs, "test:probe"));
    }
};

TEST_F(DynListValueListTest, TextsAndValuesFromTheFullTexts)
{
    struct Case {
        const char* wrapper;
        DynListValueTexts texts;
        std::vector<std::int32_t> values;
    };
    // The cut is at the last separator: "a;b;7" gives "a;b" and 7. Where no whole number follows,
    // the text is still cut but the value falls back to the item's index: "x;" is item 2 and gets
    // 2, "80%;0.8" is item 3 and gets 3. "word" has no separator, stays whole and gets 4. Without
    // a separator character all items keep their full text and their index.
    const Case cases[] = {
        {".plain-items", {"x;7", "a;b;7", "x;", "80%;0.8", "word"}, {0, 1, 2, 3, 4}},
        {".group-items", {"x", "a;b", "x", "80%", "word"}, {7, 7, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        auto* list = find<kep::CDynListValueList>(c.wrapper);
        ASSERT_NE(list, nullptr) << c.wrapper;
        DynListValueTexts texts;
        std::vector<std::int32_t> values;
        read(list, texts, values);
        EXPECT_EQ(texts, c.texts) << c.wrapper;
        EXPECT_EQ(values, c.values) << c.wrapper;
    }
    // Every list id shows the same items, with states of its own.
    auto* groups = find<kep::CDynListValueList>(".group-items");
    // List 5 has not been read before, so this read fetches it and leaves states cached under that
    // id.
    EXPECT_EQ(kep::CDynList::getItemValue(groups, 5, 1), 7);
    ASSERT_NE(groups->findItemStates(5), nullptr);
}

TEST_F(DynListValueListTest, AWrapperWithoutItsValueListHasNoItemsAndLogsIt)
{
    LogCapture log;
    auto* list = static_cast<kep::CDynListValueList*>(
        make(ui, "lost", {{"value-list", "ui.nowhere"}}, "ui:dynlist-value-list"));
    // The wrapper is made although its value list does not exist; the failed lookup shows as a log
    // line and an empty item list, not as a failed init.
    ASSERT_NE(list, nullptr);
    kep::CStringList items;
    list->getItems(0, items);
    EXPECT_EQ(items.count(), 0);
    EXPECT_NE(log.text().find("Target object not found: ui.nowhere"), std::string::npos) << log.text();
}

TEST_F(DynListValueListTest, AValueListChangeEmptiesTheCacheAndTheNextReadFetchesAgain)
{
    auto* list = find<kep::CDynListValueList>(".group-items");
    auto* probe = static_cast<ProbeObject*>(make(ui, "probe", {}, "test:probe"));
    probe->listenObject(list->getFullName(), kep::CString("dynamic-list-updated"), kep::CString("probe"));
    // Fills the cache first; otherwise the null states after the change would prove nothing.
    EXPECT_EQ(kep::CDynList::getItemValue(list, 0, 0), 7);

    // Five items become one: index 0 goes from 7 to 3, and index 1, which had the value 7 before,
    // must now read as absent.
    setValues(find<kep::CValueList>(".groups"), {"y;3"});
    EXPECT_EQ(probe->calls.size(), 1u);
    EXPECT_EQ(list->findItemStates(0), nullptr);
    EXPECT_EQ(kep::CDynList::getItemValue(list, 0, 0), 3);
    EXPECT_EQ(kep::CDynList::getItemValue(list, 0, 1), -1);
}

TEST_F(DynListValueListTest, ATextViewShowsTheWrappedItemsOnce)
{
    // The wrapper finds its value list during the view's first fetch; the view gets the items of
    // that fetch, not a second copy from a nested one.
    kep::CTextView* view = textView({{"text-source", "ui.group-items"}});
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(texts(view), (DynListValueTexts{"x", "a;b", "x", "80%", "word"}));
}

TEST_F(DynListValueListTest, ResolveTargetWrapsAValueListInAChild)
{
    ProbeObject* o = owner("o", "ui.groups");
    kep::CTarget<kep::CDynList*> target;
    // The arguments after the target are the attribute that holds the path, the event to raise on
    // the owner when the list changes, and whether a missing list is an error.
    ASSERT_EQ(kep::CDynListValueList::resolveTarget(o, target, kep::CString("source"), kep::CString("probe"), false),
              nullptr);
    // The wrapper is made as a child of the owner under this fixed name, and the target resolves
    // to it and not to the value list.
    auto* child = dynamic_cast<kep::CDynListValueList*>(o->findChild(kep::CString("dynlist-value-list")));
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(target.resolve(), static_cast<kep::CDynList*>(child));
    EXPECT_EQ(std::string(kep::CDynList::getItemText(target.resolve(), 0, 1).data8()), "a;b");

    // A change of the value list reaches the owner through the wrapper.
    const std::size_t before = o->calls.size();
    setValues(find<kep::CValueList>(".groups"), {"z;1"});
    EXPECT_EQ(o->calls.size(), before + 1);
    EXPECT_EQ(kep::CDynList::getItemValue(target.resolve(), 0, 0), 1);
}

TEST_F(DynListValueListTest, ResolveTargetFollowsADynamicListAndListensOnlyWithAnEvent)
{
    auto* dyn = static_cast<TestDynList*>(make(ui, "dyn", {}, "test:dyn-list"));
    ASSERT_NE(dyn, nullptr);
    // The second round passes an empty event name: the target must still resolve, but the owner
    // must not be told about updates. Both owners live under ui and therefore need different
    // names.
    for (const char* event : {"probe", ""}) {
        ProbeObject* o = owner(*event != 0 ? "with" : "without", "ui.dyn");
        kep::CTarget<kep::CDynList*> target;
        ASSERT_EQ(kep::CDynListValueList::resolveTarget(o, target, kep::CString("source"), kep::CString(event), true),
                  nullptr);
        EXPECT_EQ(target.resolve(), static_cast<kep::CDynList*>(dyn)) << event;
        // A source that already is a dynamic list is used as it stands, without a wrapper child in
        // between.
        EXPECT_EQ(o->findChild(kep::CString("dynlist-value-list")), nullptr) << event;

        const std::size_t before = o->calls.size();
        ASSERT_EQ(dyn->notifyListUpdated(), nullptr);
        EXPECT_EQ(o->calls.size(), before + (*event != 0 ? 1 : 0)) << event;
    }
}

TEST_F(DynListValueListTest, ResolveTargetFailsOnlyForAMissingRequiredListOrWrapperTemplate)
{
    ProbeObject* o = owner("o", "ui.nowhere");
    kep::CTarget<kep::CDynList*> target;
    // A list that is not required may be missing: there is no error and the target resolves to
    // null. The same call with true below turns this into an error.
    EXPECT_EQ(kep::CDynListValueList::resolveTarget(o, target, kep::CString("source"), kep::CString("probe"), false),
              nullptr);
    EXPECT_EQ(target.resolve(), nullptr);

    LogCapture log;
    std::vector<std::string> lines = takeLines(
        kep::CDynListValueList::resolveTarget(o, target, kep::CString("source"), kep::CString("probe"), true));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Name attribute 'source' refers to invalid dynamic/value list 'ui.nowhere' (in 'ui.o').");
    // The second line is the source position added when the error is passed on; only its file
    // prefix is compared, so the test does not depend on the position itself.
    EXPECT_EQ(lines[1].rfind("UI/CDynListValueList(", 0), 0u) << lines[1];

    // A value list named without a wrapper template to make its child from.
    ProbeObject* bare = owner("bare", "ui.plain", false);
    lines = takeLines(
        kep::CDynListValueList::resolveTarget(bare, target, kep::CString("source"), kep::CString(), false));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Run-time template '' does not exist.");
    EXPECT_EQ(lines.back().rfind("UI/CDynListValueList(", 0), 0u) << lines.back();
}

} // namespace
} // namespace glent::test
