/*
 * Checks how a dynamic list keeps item states, meaning values and disabled flags, in a cache per
 * list id. The fixture makes a scripted list whose getItems fills those states and counts its
 * calls. The state readers call getItems when a list id has nothing cached and answer from the
 * cache after that, so the counter shows which reads went back to the source. notifyListUpdated
 * empties the cache and raises an event for listeners. A text view fed by such a list and the text
 * markers that make an item not enabled are covered at the end.
 */
#include "UI/CDynList.h"

#include "UI/CDynListObject.h"
#include "UI/TextViewTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace glent::test {
namespace {

// A one-level list whose items carry the values and disabled flags the test sets; it counts its
// fetches and fills the item states only when told to.
class DynListTestList : public kep::CDynListObject {
public:
    void getItems(std::int32_t listId, kep::CStringList& out) override
    {
        // Counted even when no states are filled, so a test can tell a repeated fetch from a
        // cached answer.
        ++fetches;
        for (std::size_t i = 0; i < items.size(); ++i) {
            out.add(kep::CString(items[i].text));
            if (isFillingStates) {
                // States are kept per list id under the item's index, so a fetch for id 2 leaves
                // the states of id 0 alone.
                CItemState& state = itemStates(listId).findOrInsert(static_cast<std::int32_t>(i))->value;
                state.value = items[i].value;
                state.isDisabled = items[i].isDisabled;
            }
        }
    }

    struct Item {
        const char* text;
        std::int32_t value;
        bool isDisabled;
    };
    // Items 0 and 2 share the value 10 on purpose: a search by value then has two candidates and
    // must settle on the first.
    std::vector<Item> items{{"a", 10, false}, {"b", 20, true}, {"c", 10, false}};
    bool isFillingStates = true;
    int fetches = 0;
};

// A view that is also a dynamic list, as a popup button is.
class DynListTestView : public kep::CView, public kep::CDynList {
public:
    using kep::CObject::operator new;
    using kep::CObject::operator delete;

    void getItems(std::int32_t, kep::CStringList& out) override
    {
        out.add(kep::CString("first"));
        out.add(kep::CString("second"));
    }
    // The text view test relies on this index: it expects paragraph 1 to be the marked one.
    std::int32_t getActiveItem(std::int32_t) override { return 1; }
};

class DynListTest : public TextViewFixture {
protected:
    void SetUp() override
    {
        TextViewFixture::SetUp();
        static const kep::CreatorEntry creators[] = {
            {"test:dyn-list-items", &kep::createObject<DynListTestList>, &kep::describeObject},
            {"test:dyn-list-view", &kep::createObject<DynListTestView>, &kep::CView::describeClass},
            {"", nullptr, nullptr},
        };
        // The entry with the empty name ends the table. Registration has to come before make,
        // which finds the class by its tag.
        ASSERT_EQ(kep::CObjectClassInfo::registerCreators(creators), nullptr);
        list = static_cast<DynListTestList*>(make(ui, "items", {}, "test:dyn-list-items"));
        ASSERT_NE(list, nullptr);
    }

    DynListTestList* list = nullptr;
};

TEST_F(DynListTest, BaseOperations)
{
    // List -1 leads to list 0, the starting list; from a real list id the base class answers -1,
    // meaning no sub-list.
    EXPECT_EQ(list->getChildListId(-1, 3), 0);
    EXPECT_EQ(list->getChildListId(0, 0), -1);
    EXPECT_EQ(list->getChildListId(4, 1), -1);
    EXPECT_EQ(list->getActiveItem(0), -1);
    kep::CAttrMap params;
    // The leftover entry proves that getItemParams empties the map even though the base class has
    // nothing to put in it.
    params.setInt("stale", 1);
    EXPECT_EQ(list->getItemParams(0, 1, params), nullptr);
    EXPECT_EQ(params.get("stale"), nullptr);
}

TEST_F(DynListTest, StateReadersFetchAMissingListOnceAndReadOutsideIndicesAsAbsent)
{
    // Nothing is cached for list 0 yet, so this read triggers the fetch and then finds item 1
    // disabled.
    EXPECT_TRUE(list->isItemDisabled(0, 1));
    EXPECT_EQ(list->fetches, 1);
    EXPECT_FALSE(list->isItemDisabled(0, 0));
    // Index 3 is one past the end. A missing index in a cached list reads as enabled and must not
    // cause another fetch.
    EXPECT_FALSE(list->isItemDisabled(0, 3));
    EXPECT_FALSE(list->isItemDisabled(0, -1));
    EXPECT_EQ(list->fetches, 1);

    using kep::CDynList;
    EXPECT_EQ(CDynList::getItemValue(list, 0, 1), 20);
    EXPECT_EQ(CDynList::getItemValue(list, 0, 3), -1);
    EXPECT_EQ(CDynList::getItemValue(list, 0, -1), -1);
    EXPECT_EQ(CDynList::findItemByValue(list, 0, 10), 0);
    EXPECT_EQ(CDynList::findItemByValue(list, 0, 99), -1);
    EXPECT_EQ(list->fetches, 1);
    // Another list id is fetched on its own.
    EXPECT_EQ(CDynList::getItemValue(list, 2, 2), 10);
    EXPECT_EQ(list->fetches, 2);

    EXPECT_EQ(std::string(CDynList::getItemText(list, 0, 2).data8()), "c");
    EXPECT_TRUE(CDynList::getItemText(list, 0, 3).isEmpty());
    EXPECT_TRUE(CDynList::getItemText(list, 0, -1).isEmpty());

    // Without a list nothing is found.
    EXPECT_EQ(CDynList::getItemValue(nullptr, 0, 0), -1);
    EXPECT_EQ(CDynList::findItemByValue(nullptr, 0, 10), -1);
    EXPECT_TRUE(CDynList::getItemText(nullptr, 0, 0).isEmpty());
}

TEST_F(DynListTest, AListThatFillsNoStatesReadsAsEnabledWithoutValues)
{
    list->isFillingStates = false;
    EXPECT_FALSE(list->isItemDisabled(0, 1));
    // findItemStates looks in the cache without fetching, so the three fetches counted below come
    // from the three readers alone.
    EXPECT_EQ(list->findItemStates(0), nullptr);
    EXPECT_EQ(kep::CDynList::getItemValue(list, 0, 1), -1);
    EXPECT_EQ(kep::CDynList::findItemByValue(list, 0, 20), -1);
    // Each reader asks again, since nothing was cached.
    EXPECT_EQ(list->fetches, 3);
}

TEST_F(DynListTest, NotifyListUpdatedEmptiesTheCacheAndRaisesTheEvent)
{
    auto* probe = static_cast<ProbeObject*>(make(ui, "probe", {}, "test:probe"));
    probe->listenObject(list->getFullName(), kep::CString("dynamic-list-updated"), kep::CString("probe"));
    // Two list ids are cached first, so the test can see that one notification drops both and
    // still raises a single event.
    EXPECT_EQ(kep::CDynList::getItemValue(list, 0, 0), 10);
    EXPECT_EQ(kep::CDynList::getItemValue(list, 3, 0), 10);
    ASSERT_EQ(list->notifyListUpdated(), nullptr);
    EXPECT_EQ(list->findItemStates(0), nullptr);
    EXPECT_EQ(list->findItemStates(3), nullptr);
    EXPECT_EQ(probe->calls.size(), 1u);
}

TEST_F(DynListTest, AViewThatIsADynamicListIsATextSource)
{
    // The view is made under the window, which is why the text source below names it
    // "ui.main.picker".
    ASSERT_NE(make(window, "picker", {}, "test:dyn-list-view"), nullptr);
    kep::CTextView* view = textView({{"text-source", "ui.main.picker"}});
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(texts(view), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(view->getWrapper()->markedParagraph, 1);
}

TEST(DynListItemEnabled, SeparatorAndLeadingMarkerAreNotEnabled)
{
    // The marker counts only at the very start and with its closing bracket, so "[N/A" and
    // "a[N/A]" stay enabled. The separator has to be the whole text: one trailing space already
    // makes it an ordinary, enabled item.
    const struct {
        const char* text;
        bool enabled;
    } cases[] = {
        {"", true},
        {"[N/A", true},
        {"a[N/A]", true},
        {"[N/A]x", false},
        {"[N/A]", false},
        {"[IMG=is.button#HR:Action]", false},
        {"[IMG=is.button#HR:Action] ", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kep::isListItemEnabled(kep::CString(c.text)), c.enabled) << '"' << c.text << '"';
    }
}

} // namespace
} // namespace glent::test
