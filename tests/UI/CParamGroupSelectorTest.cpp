/*
 * Checks how a group selector decides on the current group and when it announces a change. The
 * group comes from "group-index" or, when bound, from a parameter, and an optional list of
 * "name;number" items then restricts it. The numbers in the list count from 1 and the groups from
 * 0, so "C;3" names group 2. Tests change one of these inputs, then compare getGroup() and the
 * indexes that announced() took from the probe. announced() empties the probe, so each call covers
 * the steps since the one before.
 */
#include "UI/CParamGroupSelector.h"

#include "UI/ParamBindingTestSupport.h"
#include "UI/ValueListTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace glent::test {
namespace {

constexpr const char* kParamGroupSelectorParam = "plugin.modMain.groupsel";

// The selector "ui.groupsel" over the editor's client, with the manual list "ui.active" as its
// active groups list, and a probe that records every "group-change".
class ParamGroupSelectorTest : public ParamBindingFixture {
protected:
    void SetUp() override
    {
        ParamBindingFixture::SetUp();
        // The base SetUp can fail with an ASSERT and still return here, and the steps below need
        // what it builds.
        if (HasFatalFailure()) {
            return;
        }
        registerListCreators();
        activeList = static_cast<kep::CValueList*>(make(ui, "active", {}, "ui:value-list-manual"));
        ASSERT_NE(activeList, nullptr);
        probe = static_cast<ProbeObject*>(make(ui, "probe", {}, "test:probe"));
        ASSERT_NE(probe, nullptr);
        // Listening by name before the selector exists lets the probe record the announcement made
        // while it is built.
        probe->listenObject(kep::CString("ui.groupsel"), kep::CString("group-change"), kep::CString("probe"));
    }

    // The selector, with the list unless withList is false, its group parameter bound to the
    // instance's group-select parameter when withParam is set, and "group-index" when index is.
    kep::CParamGroupSelector* makeSelector(const char* index, bool withList, bool withParam)
    {
        Attrs attrs = {{"interface-client", "ui.interface-client"}};
        if (withList) {
            attrs.emplace_back("active-groups-list", "ui.active");
        }
        if (index != nullptr) {
            attrs.emplace_back("group-index", index);
        }
        std::vector<NodeSpec> children;
        if (withParam) {
            // The bridge is made first, since the child's "bridge" attribute refers to it by name.
            bridge("groupsel-bridge", kParamGroupSelectorParam);
            children.push_back({"ui:ui-param", "ui-param-group", {{"bridge", "ui.groupsel-bridge"}}, {}});
        }
        auto* made = static_cast<kep::CParamGroupSelector*>(
            build(ui, NodeSpec{"ui:param-group-selector", "groupsel", attrs, children}));
        // On failure the message shows the first line of the error, or nothing if no error was
        // kept.
        EXPECT_NE(made, nullptr) << (lastError ? errorLines(lastError.get()).front() : "");
        return made;
    }

    // Replaces the whole list. A selector that uses it reacts to this call, so a "group-change"
    // may be recorded before it returns.
    void setItems(const std::vector<std::string>& items)
    {
        kep::CStringList list;
        for (const std::string& item : items) {
            list.add(kep::CString(item.c_str()));
        }
        kep::CErrorPtr err(activeList->setValues(list));
        EXPECT_EQ(err, nullptr);
    }

    // The "index" of every "group-change" the probe heard since the last call.
    std::vector<std::int32_t> announced()
    {
        std::vector<std::int32_t> out;
        for (const kep::CAttrMap& args : probe->calls) {
            out.push_back(args.getInt("index"));
        }
        // Emptied here so that the next call returns later events alone.
        probe->calls.clear();
        return out;
    }

    kep::CValueList* activeList = nullptr;
    ProbeObject* probe = nullptr;
};

TEST_F(ParamGroupSelectorTest, GroupIndexSetsTheGroupAndAnnouncesEachChangeOnce)
{
    // A selector outside the tree, with no attributes set, has no group, which shows as a negative
    // index.
    kep::CParamGroupSelector fresh;
    EXPECT_LT(fresh.getGroup(), 0);
    kep::CParamGroupSelector* selector = makeSelector("0", false, false);
    ASSERT_NE(selector, nullptr);
    EXPECT_EQ(selector->getGroup(), 0);
    EXPECT_EQ(announced(), std::vector<std::int32_t>{0});
    // Writing the current value again is silent, so of these three writes the first one with 3 is
    // the one announced.
    EXPECT_TRUE(set(selector, "group-index", "0").empty());
    EXPECT_TRUE(set(selector, "group-index", "3").empty());
    EXPECT_TRUE(set(selector, "group-index", "3").empty());
    EXPECT_EQ(selector->getGroup(), 3);
    EXPECT_EQ(announced(), std::vector<std::int32_t>{3});
}

TEST_F(ParamGroupSelectorTest, ActiveGroupsListRestrictsTheGroupToTheGroupsItNames)
{
    // The items of the list, the group written to "group-index", and the group that getGroup()
    // should then return. Both groups count from 0. In the second case the list names groups 0 and
    // 2, so a stored 1 becomes 0; in the fifth "A;x" is skipped and "D;1" comes after "C;3", so a
    // stored 1 becomes group 2.
    struct Case {
        std::vector<std::string> items;
        std::int32_t stored;
        std::int32_t expected;
    };
    const Case cases[] = {
        {{"A;1", "C;3"}, 2, 2},          // a listed group stays
        {{"A;1", "C;3"}, 1, 0},          // an unlisted one becomes the first listed
        {{"A;x", "B;"}, 3, 0},           // no item with a number: group 0
        {{"A", "B"}, 3, 0},              // an item without ";" names group 0
        {{"A;x", "C;3", "D;1"}, 1, 2},   // items without a number are skipped
        {{"A;0", "B;-4", "C;2"}, 5, 1},  // numbers below 1 name no group
        {{}, 5, 5},                      // an empty list restricts nothing
    };
    kep::CParamGroupSelector* selector = makeSelector(nullptr, true, false);
    ASSERT_NE(selector, nullptr);
    EXPECT_EQ(selector->getGroup(), -1) << "no stored group: the list is not consulted";
    for (const Case& c : cases) {
        setItems(c.items);
        ASSERT_TRUE(set(selector, "group-index", std::to_string(c.stored).c_str()).empty());
        EXPECT_EQ(selector->getGroup(), c.expected) << c.stored << " over " << testing::PrintToString(c.items);
        // Takes the stored group away again, so that the list of the next case is set while no
        // group is stored.
        ASSERT_TRUE(set(selector, "group-index", "-1").empty());
    }
}

TEST_F(ParamGroupSelectorTest, ListChangesReannounceOnlyWhenTheGroupChanges)
{
    setItems({"A;1", "B;2", "C;3"});
    kep::CParamGroupSelector* selector = makeSelector("2", true, false);
    ASSERT_NE(selector, nullptr);
    EXPECT_EQ(announced(), std::vector<std::int32_t>{2});
    // "C;3" still names group 2, although it moved from third to second place in the list.
    setItems({"B;2", "C;3"});
    EXPECT_EQ(announced(), std::vector<std::int32_t>{}) << "group 2 is still listed";
    // Group 2 is gone, so the first item decides: "B;2" gives group 1. List order counts here, not
    // the lowest number, which would give group 0.
    setItems({"B;2", "A;1"});
    EXPECT_EQ(announced(), std::vector<std::int32_t>{1});
    // The client's group count answer re-evaluates too, and changes nothing here.
    client->requestGroupCount();
    // The answer to the request arrives during this tick.
    tick();
    EXPECT_EQ(announced(), std::vector<std::int32_t>{});
}

TEST_F(ParamGroupSelectorTest, ActiveGroupsFollowListOrderWithoutRepeats)
{
    kep::CParamGroupSelector* selector = makeSelector("0", true, false);
    ASSERT_NE(selector, nullptr);
    kep::CArray<std::int32_t> groups;
    // A leftover entry shows that getActiveGroups() clears the array before it fills it.
    groups.add(7);
    selector->getActiveGroups(groups);
    EXPECT_EQ(groups.count(), 0) << "an empty list names no group";
    // "B;2" gives group 1, its repeat is dropped, "A;1" gives group 0, and the last two items
    // carry no number. The result keeps list order, 1 before 0.
    setItems({"B;2", "B again;2", "A;1", "bad;x", "plain"});
    selector->getActiveGroups(groups);
    EXPECT_EQ(std::vector<std::int32_t>(groups.begin(), groups.end()), (std::vector<std::int32_t>{1, 0}));
    // The number is read after the last ";": "a;b;4" gives 4 - 1 = 3.
    EXPECT_EQ(kep::CParamGroupSelector::parseGroupIndex(kep::CString("a;b;4")), 3);
    // Taking 1 from the lowest 32-bit number would overflow. Such an item names no group, and the
    // answer is -1.
    EXPECT_EQ(kep::CParamGroupSelector::parseGroupIndex(kep::CString("a;-2147483648")), -1);

    kep::CParamGroupSelector* unlisted = makeSelector("0", false, false);
    ASSERT_NE(unlisted, nullptr);
    // The array still holds 1 and 0 from above, so a count of 0 shows that it is cleared without a
    // list too.
    unlisted->getActiveGroups(groups);
    EXPECT_EQ(groups.count(), 0);
}

TEST_F(ParamGroupSelectorTest, BoundGroupParameterDecidesAndGroupIndexWritesIt)
{
    // The list is attached but still empty, so at first it restricts nothing.
    kep::CParamGroupSelector* selector = makeSelector("0", true, true);
    ASSERT_NE(selector, nullptr);
    EXPECT_EQ(selector->getGroup(), 0);
    EXPECT_EQ(announced(), std::vector<std::int32_t>{0});
    messages();

    // With the parameter bound, this write goes through the bridge to the instance, where the
    // value 3 is read back below.
    ASSERT_TRUE(set(selector, "group-index", "3").empty());
    EXPECT_EQ(announced(), std::vector<std::int32_t>{3}) << "the bridge's own copy announces at once";
    tick();
    EXPECT_EQ(announced(), std::vector<std::int32_t>{}) << "the base's echo changes nothing more";
    EXPECT_EQ(values(kParamGroupSelectorParam), std::vector<double>{3.0});
    EXPECT_EQ(selector->getGroup(), 3);
    bool wroteParam = false;
    for (const std::string& line : messages()) {
        // The write may be accompanied by other messages, so it is enough that one line starts
        // with "change-param".
        wroteParam = wroteParam || line.find("change-param") == 0;
    }
    EXPECT_TRUE(wroteParam);

    // A change that comes from the instance announces too.
    AudioInterfaceFixture::set("groupsel", 5.0);
    // The qualified set() is the base fixture's, which writes to the instance, not the one that
    // sets an attribute. The bridge hears of the change during this tick.
    tick();
    EXPECT_EQ(announced(), std::vector<std::int32_t>{5});
    EXPECT_EQ(selector->getGroup(), 5);

    // The list restricts the parameter's group as it does the stored one.
    setItems({"A;1", "C;3"});
    // The parameter asks for group 5, but the list names groups 0 and 2, so the first listed one
    // applies. Changing the list is enough to announce it, without a tick.
    EXPECT_EQ(selector->getGroup(), 0);
    EXPECT_EQ(announced(), std::vector<std::int32_t>{0});
}

} // namespace
} // namespace glent::test
