// Parameter entries: resets to the defaults, element resets, state blobs saved and loaded, and
// descriptions found through a definition-name remap.

#include "Audio/CAudioParamEntry.h"

#include "Audio/CAudioParamInfo.h"
#include "Audio/ParamCollectorTestSupport.h"
#include "Core/CWriteSeqBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace kep;
using namespace glent::test;

using V = std::vector<double>;

// Runs entries on one definition with a single value per element, a range of -100 to 100 and two
// default groups of different lengths. An entry keeps its current values, its defaults, a default
// row used to fill gaps, and a separate set of values for the process side. The helpers write
// whole groups, read them back and build state blobs.
class ParamEntryState : public ParamCollectorFixture {
protected:
    void SetUp() override
    {
        ParamCollectorFixture::SetUp();
        // Default row (1 2 4); default groups 0: 1 2 4, 1: 3 5 6 7 9.
        loadShared(R"(<root><core:object obj:name="state">
            <audio:param obj:name="rows" element-size="1" converter="shared::audio.paramcvt.real"
                         min-values="-100" max-values="100" def-values="1,2,4;3,5,6,7,9" is-storable="true"/>
          </core:object></root>)", audio);
    }

    // An entry set up here under a new name starts with the default groups 1 2 4 and 3 5 6 7 9.
    // The tests number their names so that no case begins with values left by another.
    CAudioParamEntry* rows(const char* name)
    {
        CAudioParamEntry* entry = collector->getParam(name);
        CAudioParamChangeContext context;
        auto* d = dynamic_cast<CAudioParamDef*>(audio->findObject(".state.rows"));
        entry->setInfo(&d->getInfo(), nullptr, context);
        return entry;
    }

    // Replaces group g of entry by values.
    static void write(CAudioParamEntry* entry, std::int32_t g, const V& values)
    {
        // The final true makes the change a replacing one, so the group ends up exactly as long as
        // the values given, and an empty list empties it. Writing to a group past the count
        // creates it.
        CAudioParamChangeContext context;
        entry->applyChange(floatChange(entry->getInfo(), g, 0, values, true), nullptr, context);
    }

    static std::vector<V> groups(const CAudioParamStorage& s)
    {
        std::vector<V> out;
        // Empty groups are kept as empty vectors, so comparing the result checks the number of
        // groups as well as their content.
        for (std::int32_t g = 0; g < s.getGroupCount(); ++g) {
            out.push_back(groupValues(s, g));
        }
        return out;
    }

    // A blob of a "rows" entry whose groups are given.
    CBuffer<std::uint8_t> blobOf(const std::vector<V>& content)
    {
        // The running number gives each blob a new source entry, so groups written for an earlier
        // blob cannot leak into this one.
        CAudioParamEntry* source = rows(("blob.source" + std::to_string(blobCount_++)).c_str());
        for (std::size_t g = 0; g < content.size(); ++g) {
            write(source, static_cast<std::int32_t>(g), content[g]);
        }
        // A new entry already has two default groups. For content {{5}} the loop empties group 1,
        // and for no content it empties both.
        for (std::int32_t g = source->getValues().getGroupCount() - 1; g >= static_cast<std::int32_t>(content.size()); --g) {
            write(source, g, {});
        }
        // An emptied group still counts as a group, and the accessor is const, so the count is cut
        // directly in the storage. Otherwise the blob would carry empty groups at its end.
        CAudioParamStorage& values = const_cast<CAudioParamStorage&>(source->getValues());
        values.setGroupCount(static_cast<std::int32_t>(content.size()));
        CBuffer<std::uint8_t> blob;
        source->saveState(blob, nullptr, -1);
        return blob;
    }

private:
    int blobCount_ = 0;
};

TEST_F(ParamEntryState, ResetToDefaultRestoresGroupsAndElements)
{
    struct Case {
        const char* what;
        // A group of -1 means all of them. A group that does not exist is left alone and is not
        // created.
        std::int32_t group;
        // An element of -1 resets the whole group to its default group. A group without one, such
        // as group 2, is emptied but stays in the count.
        std::int32_t element;
        // When set, the element takes the first default instead of the one at its own index.
        // Element 4 of group 1 then becomes 1 and not 9; nor is it 3, the first element of default
        // group 1.
        bool fromFirst;
        std::vector<V> expected;
        // Elements filled in on the way count too: resetting element 4 of the group 8 8 writes
        // elements 2, 3 and 4, which makes three changes.
        std::size_t changes; // writes the listeners see
    };
    // Before each reset: 0: 8, 1: 8 8, 2: 8 (three groups where the defaults have two).
    const Case cases[] = {
        {"all groups", -1, -1, false, {{1, 2, 4}, {3, 5, 6, 7, 9}, {}}, 3},
        {"one group", 1, -1, false, {{8}, {3, 5, 6, 7, 9}, {8}}, 1},
        // Elements 2 and 3 come from the default row (3 past its end: element 0), 4 from the defaults.
        {"one element past the end", 1, 4, false, {{8}, {8, 8, 4, 1, 9}, {8}}, 3},
        {"from the first default", 1, 4, true, {{8}, {8, 8, 4, 1, 1}, {8}}, 3},
        // Group 2 has no default group: the default row's element.
        {"no default group", 2, 1, false, {{8}, {8, 8}, {8, 2}}, 1},
        {"group past the count", 3, -1, false, {{8}, {8, 8}, {8}}, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        CAudioParamEntry* entry = rows(("p.reset" + std::to_string(n++)).c_str());
        write(entry, 0, {8});
        write(entry, 1, {8, 8});
        write(entry, 2, {8});
        // The listener is created after the preparing writes, so it records nothing but the reset.
        RecordingListener listener(collector, entry);
        CAudioParamChangeContext context;
        entry->resetToDefault(c.group, c.element, nullptr, context, c.fromFirst);
        EXPECT_EQ(groups(entry->getValues()), c.expected) << c.what;
        EXPECT_EQ(listener.changes.size(), c.changes) << c.what;
        for (const SeenChange& s : listener.changes) {
            EXPECT_EQ(s.source, entry) << c.what;
        }
        // The process side has its own values, which are compared only after a sub-block has run
        // to take over the changes.
        runSubBlock();
        EXPECT_EQ(groups(entry->getProcessValues()), c.expected) << c.what << ": the process side follows";
    }
}

// In contrast to resetToDefault, this works from the default row and not from the default groups:
// group 0 receives 1 2 4, while a whole reset of another group leaves it empty instead of
// restoring 3 5 6 7 9.
TEST_F(ParamEntryState, ResetElementWritesTheRowOrTheDefinition)
{
    struct Case {
        const char* what;
        std::int32_t group;
        // An element past the end fills the gap from the row. In group 1, holding 8 8, element 3
        // first brings in element 2 as 4, then takes 1 itself because the row has no element 3.
        std::int32_t element;
        std::vector<V> expected;
        V row; // the default row afterwards
    };
    // Before each reset: 0: 8, 1: 8 8; the row is 1 2 4.
    const Case cases[] = {
        {"every group", -1, -1, {{1, 2, 4}, {}}, {1, 2, 4}},
        {"group 0", 0, -1, {{1, 2, 4}, {8, 8}}, {1, 2, 4}},
        {"another group is emptied", 1, -1, {{8}, {}}, {1, 2, 4}},
        {"an element takes the row's first", 1, 3, {{8}, {8, 8, 4, 1}}, {1, 2, 4}},
                // Group 9999 re-initialises: group 0 and the row only.
        {"9999 whole: from the definition", kParamGroupReinit, -1, {{1, 2, 4}}, {1, 2, 4}},
        {"9999 element 0", kParamGroupReinit, 0, {{1}}, {1}},
        // The definition has no element 3: its element 0.
        {"9999 grows the row", kParamGroupReinit, 3, {{1, 2, 4, 1}}, {1, 2, 4, 1}},
    };
    int n = 0;
    for (const Case& c : cases) {
        CAudioParamEntry* entry = rows(("p.elem" + std::to_string(n++)).c_str());
        write(entry, 0, {8});
        write(entry, 1, {8, 8});
        CAudioParamChangeContext context;
        entry->resetElement(c.group, c.element, true, nullptr, context);
        EXPECT_EQ(groups(entry->getValues()), c.expected) << c.what;
        const CAudioParamStorage& v = entry->getValues();
        // The row belongs to the entry and can change its length: a reset of element 0 at group
        // 9999 leaves it as 1, and a reset of element 3 makes it 1 2 4 1. The other groups must
        // leave it as it was.
        EXPECT_EQ(V(v.getDefaultValues(), v.getDefaultValues() + v.getDefaultCount()), c.row) << c.what;
    }
}

TEST_F(ParamEntryState, AnElementBeyondTheRowIsLoggedAndIgnored)
{
    CAudioParamEntry* entry = rows("p.beyond");
    RecordingListener listener(collector, entry);
    CAudioParamChangeContext context;
    // The row has three elements, so index 3 could still be appended, but index 4 would leave a
    // gap and is refused.
    entry->resetElement(kParamGroupReinit, 4, true, nullptr, context);
    EXPECT_TRUE(listener.changes.empty());
    EXPECT_NE(appData->log.text().find("Unexpected Element 4 (expected 3), param 'p.beyond'. // p.beyond"),
              std::string::npos)
        << appData->log.text();

    // The same for a load at 9999.
    const CBuffer<std::uint8_t> blob = blobOf({{5}});
    // The refusal goes only to the log. The caller gets no error, so a null result does not prove
    // that something was loaded.
    CErrorPtr err(entry->loadState(blob, nullptr, false, context, kParamGroupReinit, 7, true));
    EXPECT_EQ(err, nullptr);
    EXPECT_TRUE(listener.changes.empty());
    EXPECT_NE(appData->log.text().find("Unexpected LoadElement 7 (expected 3). // p.beyond"), std::string::npos);
}

TEST_F(ParamEntryState, SavedStateLoadsIntoAnyEntryAndAnnouncesEveryGroup)
{
    CAudioParamEntry* source = rows("p.from");
    write(source, 0, {10, 11});
    write(source, 1, {12});
    CBuffer<std::uint8_t> blob;
    source->saveState(blob, nullptr, -1);

    // The target has four groups (and another definition name: the name is not compared).
    CAudioParamEntry* target = entryWith("p.to", "gain");
    write(target, 1, {7});
    write(target, 3, {7});
    auto* rowsDef = dynamic_cast<CAudioParamDef*>(audio->findObject(".state.rows"));
    CAudioParamChangeContext setup;
    target->setInfo(&rowsDef->getInfo(), nullptr, setup); // now "rows" with two groups
    // Taking the new description cut the entry to two groups. These writes bring it back to four,
    // so the load meets two groups that the blob does not have.
    write(target, 2, {7});
    write(target, 3, {7});
    ASSERT_EQ(target->getValues().getGroupCount(), 4);
    // Hands the preparing changes over first, so the process side already knows all four groups
    // before the load.
    runSubBlock();

    RecordingListener listener(collector, target);
    RecordingFilter filter;
    {
        // Adding a filter needs the lock, and the inner block releases it again before the load.
        CAudioParamLock lock(target, nullptr);
        target->addFilter(&filter, lock);
    }
    // Drops whatever adding the filter recorded, so that the four changes counted later come from
    // the load alone.
    filter.changes.clear();
    RecordingUndo undo;
    CAudioParamChangeContext context;
    context.undo = &undo;
    CErrorPtr err(target->loadState(blob, nullptr, false, context, -1, -1, true));
    ASSERT_EQ(err, nullptr);
    // The entry itself drops the two groups missing from the blob, although the listeners are told
    // about all four. The process side differs, as the check after the sub-block shows.
    EXPECT_EQ(groups(target->getValues()), (std::vector<V>{{10, 11}, {12}}));
    ASSERT_EQ(listener.changes.size(), 4u);
    EXPECT_EQ(listener.changes[0].values, (V{10, 11}));
    EXPECT_EQ(listener.changes[1].values, V{12});
    for (std::int32_t g : {2, 3}) {
        EXPECT_EQ(listener.changes[g].group, g);
        EXPECT_EQ(listener.changes[g].count, 0) << "emptied";
        EXPECT_TRUE(listener.changes[g].replacing);
    }
    EXPECT_EQ(filter.changes.size(), 4u);
    // Each group is announced as "before" ahead of the first "after", including the two groups
    // that are only emptied.
    EXPECT_EQ(undo.calls, (std::vector<std::string>{"before p.to 0", "before p.to 1", "before p.to 2", "before p.to 3",
                                                    "after p.to 0", "after p.to 1", "after p.to 2", "after p.to 3"}));
    runSubBlock();
    EXPECT_EQ(groups(target->getProcessValues()), (std::vector<V>{{10, 11}, {12}, {}, {}}))
        << "the process side keeps emptied groups";

    // One group saved alone loads as the whole parameter with one group.
    source->saveState(blob, nullptr, 1);
    err.reset(target->loadState(blob, nullptr, false, context, -1, -1, true));
    EXPECT_EQ(groups(target->getValues()), (std::vector<V>{{12}}));
    // The filter is a local object, while the entry belongs to the collector and outlives it, so
    // it must be taken off before this function ends.
    target->removeFilter(&filter);
}

TEST_F(ParamEntryState, LoadedValuesAreClampedAndNaNsBecomeDefaults)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const CBuffer<std::uint8_t> blob = blobOf({{nan, 500, nan, nan}, {-500, nan}});
    struct Case {
        bool intoDefaults;
        // A NaN takes the row element at its own index: the second value of group 1 becomes 2,
        // from the row, and not 5, from default group 1. The third and fourth values of group 0
        // become 4 and 1.
        std::vector<V> values;
        std::vector<V> defaults;
    };
    // The NaNs take the default row's elements (1 2 4, element 0 past its end).
    const Case cases[] = {
        {false, {{1, 100, 4, 1}, {-100, 2}}, {{1, 2, 4}, {3, 5, 6, 7, 9}}},
        {true, {{1, 2, 4}, {3, 5, 6, 7, 9}}, {{1, 100, 4, 1}, {-100, 2}}},
    };
    int n = 0;
    for (const Case& c : cases) {
        CAudioParamEntry* entry = rows(("p.nan" + std::to_string(n++)).c_str());
        // Empties the queue left by the setup, so a pending count of 0 later really speaks for the
        // load.
        runSubBlock();
        RecordingListener listener(collector, entry);
        CAudioParamChangeContext context;
        CErrorPtr err(entry->loadState(blob, nullptr, c.intoDefaults, context, -1, -1, true));
        ASSERT_EQ(err, nullptr);
        EXPECT_EQ(groups(entry->getValues()), c.values);
        EXPECT_EQ(groups(entry->getDefaults()), c.defaults);
        if (c.intoDefaults) {
            EXPECT_TRUE(listener.changes.empty()) << "defaults are loaded silently";
            EXPECT_EQ(pendingCount(), 0);
            // A reset then restores the loaded defaults.
            entry->resetToDefault(-1, -1, nullptr, context, false);
            // This also shows that the reset reads the defaults held by the entry, which the load
            // has replaced, and not those of the definition.
            EXPECT_EQ(groups(entry->getValues()), c.defaults);
        }
    }
}

TEST_F(ParamEntryState, AFailedLoadChangesNothing)
{
    CBuffer<std::uint8_t> good = blobOf({{10, 11}, {12}});
    struct Case {
        const char* what;
        // Two bytes are too few even for the name. Cutting only three from the end lets reading
        // begin well and fail later, so a load that wrote values as it read them would be caught.
        std::int32_t bytes; // of the good blob
        bool intoDefaults;
        std::int32_t group;
        // The whole line must match, including the number in brackets, which tells the failing
        // steps apart. The entry names follow the order of the cases, so inserting a case means
        // renumbering those after it.
        const char* trace;
    };
    const Case cases[] = {
        {"no name", 2, false, -1, "Audio/CAudioParam( 531 ) // p.fail0"},
        {"values cut short", good.size() - 3, false, -1, "Audio/CAudioParam( 664 ) // p.fail1"},
        {"defaults cut short", good.size() - 3, true, -1, "Audio/CAudioParam( 535 ) // p.fail2"},
        {"a group cut short", good.size() - 3, false, 1, "Audio/CAudioParam( 548 ) // p.fail3"},
    };
    int n = 0;
    for (const Case& c : cases) {
        CAudioParamEntry* entry = rows(("p.fail" + std::to_string(n++)).c_str());
        // This group is in neither the defaults nor the blob, so it would show up a stray reset as
        // well as a partial load.
        write(entry, 2, {8});
        RecordingListener listener(collector, entry);
        CBuffer<std::uint8_t> cut;
        cut.alloc(c.bytes);
        std::memcpy(cut.data(), good.data(), static_cast<std::size_t>(c.bytes));
        RecordingUndo undo;
        CAudioParamChangeContext context;
        context.undo = &undo;
        const std::vector<std::string> lines = takeLines(entry->loadState(cut, nullptr, c.intoDefaults, context, c.group, -1, true));
        ASSERT_FALSE(lines.empty()) << c.what;
        EXPECT_EQ(lines.back(), c.trace) << c.what;
        EXPECT_EQ(groups(entry->getValues()), (std::vector<V>{{1, 2, 4}, {3, 5, 6, 7, 9}, {8}})) << c.what;
        EXPECT_EQ(groups(entry->getDefaults()), (std::vector<V>{{1, 2, 4}, {3, 5, 6, 7, 9}})) << c.what;
        EXPECT_TRUE(listener.changes.empty()) << c.what;
        // No undo call may happen either, so the blob has to be read completely before the first
        // "before" is sent.
        EXPECT_TRUE(undo.calls.empty()) << c.what;
    }
}

TEST_F(ParamEntryState, LoadIntoOneGroupOrElement)
{
    const CBuffer<std::uint8_t> blob = blobOf({{20, 21}});
    // This is a complete blob that holds no groups, not a buffer of length zero, so it loads
    // without an error.
    const CBuffer<std::uint8_t> empty = blobOf({});
    struct Case {
        const char* what;
        const CBuffer<std::uint8_t>* blob;
        // Loading into a group past the count creates the ones between as empty: group 3 in an
        // entry of two groups leaves group 2 empty.
        std::int32_t group;
        // A single element takes only the first value of the blob, so 20 is used and 21 is not.
        // The load also cuts the group after that element: 1 2 4 loaded at element 1 becomes 1 20.
        std::int32_t element;
        std::vector<V> expected;
        // Only group 9999 changes the row: element 0 leaves 20 alone in it, and element 3 appends
        // 20 to 1 2 4. It also reduces the entry to group 0.
        V row;
    };
    // Before: 0: 1 2 4, 1: 3 5 6 7 9; the row is 1 2 4.
    const Case cases[] = {
        {"whole group", &blob, 1, -1, {{1, 2, 4}, {20, 21}}, {1, 2, 4}},
        {"one element, replacing", &blob, 0, 1, {{1, 20}, {3, 5, 6, 7, 9}}, {1, 2, 4}},
        {"a new group", &blob, 3, 0, {{1, 2, 4}, {3, 5, 6, 7, 9}, {}, {20}}, {1, 2, 4}},
        {"9999 element 0", &blob, kParamGroupReinit, 0, {{20}}, {20}},
        {"9999 grows the row", &blob, kParamGroupReinit, 3, {{1, 2, 4, 20}}, {1, 2, 4, 20}},
        // Nothing loaded: as resetElement (5, 0), the row's first element.
        {"empty blob resets", &empty, 5, 0, {{1, 2, 4}, {3, 5, 6, 7, 9}, {}, {}, {}, {1}}, {1, 2, 4}},
    };
    int n = 0;
    for (const Case& c : cases) {
        CAudioParamEntry* entry = rows(("p.one" + std::to_string(n++)).c_str());
        CAudioParamChangeContext context;
        CErrorPtr err(entry->loadState(*c.blob, nullptr, false, context, c.group, c.element, true));
        ASSERT_EQ(err, nullptr) << c.what;
        EXPECT_EQ(groups(entry->getValues()), c.expected) << c.what;
        const CAudioParamStorage& v = entry->getValues();
        EXPECT_EQ(V(v.getDefaultValues(), v.getDefaultValues() + v.getDefaultCount()), c.row) << c.what;
    }
}

TEST_F(ParamEntryState, StringStateSurvivesTheRoundTrip)
{
    CAudioParamEntry* source = entryWith("p.text", "name");
    CAudioParamChangeContext context;
    source->setString(1, 0, "Hall", nullptr, nullptr, context);
    CBuffer<std::uint8_t> blob;
    source->saveState(blob, nullptr, -1);
    CAudioParamEntry* target = entryWith("p.text2", "name");
    source->setString(1, 0, "Room", nullptr, nullptr, context); // the blob holds its own copy
    CErrorPtr err(target->loadState(blob, nullptr, false, context, -1, -1, true));
    ASSERT_EQ(err, nullptr);
    // Group 0 was never written, so it still carries the texts of the definition, next to the
    // "Hall" that was written to group 1.
    EXPECT_EQ(lowBytes(target->getString(0, 1)), "Second");
    EXPECT_EQ(lowBytes(target->getString(1, 0)), "Hall");

    // The row grows by a loaded text, and the row's own texts stay readable.
    err.reset(target->loadState(blob, nullptr, false, context, kParamGroupReinit, 2, true));
    ASSERT_EQ(err, nullptr);
    EXPECT_EQ(lowBytes(target->getString(0, 0)), "Init");
    // Element 2 is the first index past the row's Init and Second, so the text is appended and no
    // gap arises.
    EXPECT_EQ(lowBytes(target->getString(0, 2)), "Init") << "group 0, element 0 of the blob";
    // A reset of group 0 to its row copies the row's texts.
    target->resetElement(0, -1, true, nullptr, context);
    EXPECT_EQ(lowBytes(target->getString(0, 1)), "Second");
}

TEST_F(ParamEntryState, ResolveInfoFollowsTheRemapPairs)
{
    CAudioParamDefNameRemap remap;
    // The two lists are read in pairs by index. The pair x and y fits none of the names, so the
    // search has to go on to the second pair, which turns plugin.defs.gain into audio.defs.gain.
    // The name ending in none fits that pair too but leads to no definition, and the one starting
    // with z fits neither.
    addText(remap.namePrefixes, "x");
    addText(remap.defPrefixes, "y");
    addText(remap.namePrefixes, "plugin");
    addText(remap.defPrefixes, "audio");
    struct Case {
        const char* name;
        bool resolved;
    };
    const Case cases[] = {{"plugin.defs.gain", true}, {"plugin.defs.none", false}, {"z.defs.gain", false}};
    for (const Case& c : cases) {
        CAudioParamEntry* entry = collector->getParam(c.name);
        CAudioParamLock lock(entry, nullptr);
        CAudioParamChangeContext context;
        EXPECT_EQ(entry->resolveInfo(remap, lock, context), c.resolved) << c.name;
        EXPECT_EQ(entry->getInfo() == def("gain"), c.resolved) << c.name;
        // Asking a second time must give the same answer: a resolved entry still reports success,
        // and a failed one stays unresolved.
        EXPECT_EQ(entry->resolveInfo(remap, lock, context), c.resolved) << c.name << " again";
    }
}

} // namespace
