/*
 * Checks how a parameter storage takes changes and how it saves and loads its data set. makeChange
 * packs values into a change, applyChange puts it into the storage, and group, defaults and texts
 * read the result back for comparison. An ordinary change takes effect only if the storage already
 * has the same format, so a storage is first given one by format or by a kParamGroupReinit change,
 * unless the lack of it is what is tested. String elements hold keys into the storage's own items,
 * which is why the string tests also count items.
 */
#include "Audio/CAudioParamStorage.h"

#include "Audio/ParamStreamTestSupport.h"
#include "support/AudioThreadWatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace kep;
using glent::test::Bytes;
using glent::test::loadMessage;
using glent::test::lowBytes;
using glent::test::savedBytes;

constexpr CAudioParamFormat kFloat1{1, kParamDataFloat, false, false};
constexpr CAudioParamFormat kString1{1, kParamDataString, false, false};

// The change only points at values and data, so both must outlive it. A braced list passed
// straight in lives until the end of the full expression: enough when the call sits inside
// applyChange, not when the change is kept.
CAudioParamChange makeChange(const CAudioParamFormat& format, std::int32_t group, std::int32_t offset,
                             const std::vector<double>& values, bool replacing = false,
                             const CAudioParamData* data = nullptr)
{
    CAudioParamChange change;
    change.group = group;
    change.elementOffset = offset;
    // Counts whole elements: four values in a two-component format give 2.
    change.elementCount = static_cast<std::int32_t>(values.size()) / format.valuesPerElement();
    change.isReplacing = replacing;
    change.format = format;
    change.values = values.empty() ? nullptr : values.data();
    change.data = data;
    return change;
}

std::vector<double> group(const CAudioParamStorage& s, std::int32_t g)
{
    const std::int32_t n = s.getElementCount(g) * s.getFormat().valuesPerElement();
    return n == 0 ? std::vector<double>{} : std::vector<double>(s.getValues(g), s.getValues(g) + n);
}

std::vector<double> defaults(const CAudioParamStorage& s)
{
    return std::vector<double>(s.getDefaultValues(), s.getDefaultValues() + s.getDefaultCount());
}

// The texts of a string group's elements.
std::vector<std::string> texts(const CAudioParamStorage& s, std::int32_t g)
{
    std::vector<std::string> out;
    for (const double key : group(s, g)) {
        out.push_back(lowBytes(s.getData().getString(paramKeyFromValue(key))));
    }
    return out;
}

// A string storage with one group holding the texts and the same texts as its defaults.
void fillStrings(CAudioParamStorage& s, const std::vector<std::string>& values)
{
    CAudioParamData items;
    std::vector<double> keys;
    for (const std::string& v : values) {
        keys.push_back(items.addString(v.c_str()));
    }
    // The reinit change fills group 0 and the default row, and the storage clones the items for
    // both, so one text costs two items there. Because they are clones, the local items may end
    // with this function.
    s.applyChange(makeChange(kString1, kParamGroupReinit, 0, keys, true, &items));
}

TEST(CAudioParamStorage, AReinitialisationInTheSameFloatFormatTakesNoMemory)
{
    // What a preset or state load does to a process side on the audio thread: the groups past 0 go,
    // group 0 and the default row take the new values in the memory they had.
    CAudioParamStorage s;
    const std::vector<double> first{1, 2, 3};
    const std::vector<double> second{4, 5, 6};
    s.applyChange(makeChange(kFloat1, kParamGroupReinit, 0, first, true));
    s.applyChange(makeChange(kFloat1, 2, 0, first, true));
    ASSERT_EQ(s.getGroupCount(), 3);
    // Starts counting after the set-up, whose allocations do not matter. Both rows have three
    // values, so the third change fits in the memory of the first.
    glent::test::AudioThreadWatch watch;
    s.applyChange(makeChange(kFloat1, kParamGroupReinit, 0, second, true));
    EXPECT_EQ(watch.poolAllocations(), 0u);
    EXPECT_EQ(s.getGroupCount(), 1);
    EXPECT_EQ(group(s, 0), second);
    EXPECT_EQ(std::vector<double>(s.getDefaultValues(), s.getDefaultValues() + s.getDefaultCount()), second);
}

TEST(CAudioParamStorage, SavesTheExactDataSetOfFloatAndStringStorages)
{
    CAudioParamStorage floats;
    floats.format(kFloat1);
    // The data set begins with version, element size, data type and, for floats, the group count;
    // group -1 asks for all groups.
    EXPECT_EQ(savedBytes(floats, -1), Bytes().i32(1).i32(1).i32(0).i32(0).text);
    floats.applyChange(makeChange(kFloat1, 0, 0, {0.5}));
    const std::string half = savedBytes(floats, -1);
    // One group with one element follows, then 0.5 as a little-endian 64-bit double,
    // 0x3FE0000000000000. The explicit length 8 matters: without it the string would end at the
    // first zero byte.
    EXPECT_EQ(half,
              Bytes().i32(1).i32(1).i32(0).i32(1).i32(1).text + std::string("\x00\x00\x00\x00\x00\x00\xE0\x3F", 8));

    CAudioParamStorage strings;
    strings.format(kString1);
    EXPECT_EQ(savedBytes(strings, -1), Bytes().i32(1).i32(1).i32(1).i32(0).i32(0).text);
    // Keys in memory (here 2: the default row holds key 1) are renumbered from 1 in the data set.
    fillStrings(strings, {"a"});
    // Guards the comparison below: if the key in memory were already 1, the saved bytes could not
    // show the renumbering.
    ASSERT_NE(paramKeyFromValue(strings.getValues(0)[0]), 1);
    EXPECT_EQ(savedBytes(strings, -1),
              Bytes().i32(1).i32(1).i32(1).i32(1).i32(1).i32(1).i32(1).str("a").i32(1).i32(1).text);
}

TEST(CAudioParamStorage, SavingOneGroupWritesThatGroupAloneAndLoadsAsOneGroup)
{
    CAudioParamStorage s;
    s.format(CAudioParamFormat{2, kParamDataFloat, true, false});
    for (std::int32_t g = 0; g < 3; ++g) {
        // Group g holds g + 0.5 and g + 0.25, so 1.5 and 1.25 in the saved bytes can come from
        // group 1 alone. Taking the format from the storage keeps the flags equal, as applyChange
        // demands.
        s.applyChange(makeChange(s.getFormat(), g, 0, {g + 0.5, g + 0.25}));
    }
    const std::string one = savedBytes(s, 1);
    EXPECT_EQ(one, Bytes().i32(1).i32(2).i32(0).i32(1).i32(1).f64(1.5).f64(1.25).text);

    CAudioParamStorage loaded;
    loaded.format(CAudioParamFormat{2, kParamDataFloat, false, false}); // the flags are not compared
    // Index 4 makes five groups, so the load has to drop groups as well as overwrite.
    loaded.applyChange(makeChange(loaded.getFormat(), 4, 0, {1, 2}));
    ASSERT_EQ(loadMessage(loaded, one), "");
    ASSERT_EQ(loaded.getGroupCount(), 1);
    EXPECT_EQ(group(loaded, 0), (std::vector<double>{1.5, 1.25}));

    CWriteSeqBuffer out;
    EXPECT_EQ(glent::test::takeMessage(loaded.save(out, 1)), "Group 1 does not exist (1 groups).");
}

TEST(CAudioParamStorage, StringStoragesRoundTripWithTheirOwnItems)
{
    CAudioParamStorage source;
    source.format(kString1);
    fillStrings(source, {"STEREO", "", "G-3"});
    CAudioParamData other;
    const double key = other.addString("G-2");
    source.applyChange(makeChange(kString1, 1, 0, {key}, false, &other));
    const std::string bytes = savedBytes(source, -1);

    CAudioParamStorage target;
    target.format(kString1);
    // Leaves old element items for the load to remove and two default items for it to keep.
    fillStrings(target, {"old", "old"});
    ASSERT_EQ(loadMessage(target, bytes), "");
    ASSERT_EQ(target.getGroupCount(), 2);
    EXPECT_EQ(texts(target, 0), (std::vector<std::string>{"STEREO", "", "G-3"}));
    EXPECT_EQ(texts(target, 1), (std::vector<std::string>{"G-2"}));
    EXPECT_EQ(defaults(target).size(), 2u) << "the default row is not touched";
    // Only the elements' items and the two default items remain.
    EXPECT_EQ(target.getData().count(), 3 + 1 + 2);
}

TEST(CAudioParamStorage, LoadRefusesOtherVersionsFormatsAndForgedCounts)
{
    // Matches kFloat1, so the rows built on it get past the version and format checks and fail at
    // a count.
    const std::string header = Bytes().i32(1).i32(1).i32(0).text;
    // Counts are checked against the bytes left: a million groups need at least 4 bytes each for
    // their element counts, 4000000 in all, where 4 remain, and two values need 16 where 8 remain.
    // 0x10000000 values would take 2 to the power of 31 bytes, one more than a signed 32-bit
    // integer holds, and there the count itself is refused.
    const struct {
        const char* what;
        std::string bytes;
        std::string message;
    } cases[] = {
        {"version 2", Bytes().i32(2).i32(1).i32(0).i32(0).text, "Unsupported data set version 2."},
        {"element size 2", Bytes().i32(1).i32(2).i32(0).i32(0).text,
         "Unsupported storage format (esize=2, dtype=0; should be: esize=1, dtype=0)."},
        {"negative groups", header + Bytes().i32(-1).text, "Invalid count -1 in data set."},
        {"groups beyond the end", header + Bytes().i32(1000000).i32(0).text,
         "Byte count 4000000 exceeds the 4 bytes left in the stream."},
        {"negative elements", header + Bytes().i32(1).i32(-5).text, "Invalid count -5 in data set."},
        {"elements beyond the end", header + Bytes().i32(1).i32(0x10000000).f64(1.0).text,
         "Invalid count 268435456 in data set."},
        {"values beyond the end", header + Bytes().i32(1).i32(2).f64(1.0).text,
         "Byte count 16 exceeds the 8 bytes left in the stream."},
    };
    for (const auto& c : cases) {
        CAudioParamStorage s;
        s.format(kFloat1);
        EXPECT_EQ(loadMessage(s, c.bytes), c.message) << c.what;
    }

    // Both sides of the message read the same: a storage without a format refuses the load even
    // when the header agrees with its zeros.
    CAudioParamStorage unformatted;
    EXPECT_EQ(loadMessage(unformatted, Bytes().i32(1).i32(0).i32(0).i32(0).text),
              "Unsupported storage format (esize=0, dtype=0; should be: esize=0, dtype=0).");
}

TEST(CAudioParamStorage, AKeyNamingNoItemFailsTheLoad)
{
    CAudioParamStorage s;
    s.format(kString1);
    fillStrings(s, {"a", "b"});
    const std::string bytes =
        Bytes().i32(1).i32(1).i32(1).i32(1).i32(1).i32(1).i32(1).str("a").i32(2).i32(1).i32(2).text;
    // The load is not rolled back on failure, so the caller is left with a partly read storage.
    EXPECT_EQ(loadMessage(s, bytes), "Key 2 names no data item.");
    // The element read stays; the one not reached names no item and reads as empty.
    EXPECT_EQ(texts(s, 0), (std::vector<std::string>{"a", ""}));
    EXPECT_EQ(s.getData().count(), 1 + 2) << "the old elements' items are gone, the defaults stay";
}

struct ChangeCase {
    const char* what;
    std::vector<double> defaultRow;                  // re-initialises group 0 with these
    std::vector<CAudioParamChange> changes;          // then applied in order
    std::vector<std::vector<double>> expectedGroups; // element values per group
};

TEST(CAudioParamStorage, ApplyChangeFillsGapsGrowsReplacesAndIgnoresOtherFormats)
{
    // The changes in the table keep pointers to these vectors, which is why they are named and
    // live as long as the table. The braced empty lists there need no such care, as makeChange
    // turns them into null.
    const std::vector<double> v7{7.0};
    const std::vector<double> v78{7.0, 8.0};
    auto change = [](std::int32_t g, std::int32_t f, const std::vector<double>& values, bool replacing = false,
                     CAudioParamFormat format = kFloat1) { return makeChange(format, g, f, values, replacing); };
    // This and the next three formats differ from kFloat1 in one field each, so an ignored change
    // shows that this field is compared.
    CAudioParamFormat flagged = kFloat1;
    flagged.isSingleGroup = true;
    CAudioParamFormat wider{2, kParamDataFloat, false, false};
    CAudioParamFormat stringType = kString1;
    CAudioParamFormat singleElement = kFloat1;
    singleElement.isSingleElement = true;

    // A gap takes the default element of the same index, or default element 0 past the row's end:
    // with defaults 1, 2 and a write of 7 at offset 5, elements 0 and 1 become 1 and 2, and 2 to 4
    // become 1. A replacing change also sets the new length to offset plus count, so 7, 8 at
    // offset 1 cut four elements to three; one with no values at offset 0 empties the group.
    const ChangeCase cases[] = {
        {"overwrite inside", {1, 2, 3}, {change(0, 1, v7)}, {{1, 7, 3}}},
        {"grow at the end", {1, 2}, {change(0, 1, v78)}, {{1, 7, 8}}},
        {"gap from own default elements",
         {1, 2, 3, 4, 5, 6},
         {change(0, 0, {}, true), change(0, 5, v7)},
         {{1, 2, 3, 4, 5, 7}}},
        {"gap beyond the defaults from element 0",
         {1, 2},
         {change(0, 0, {}, true), change(0, 5, v7)},
         {{1, 2, 1, 1, 1, 7}}},
        {"new groups stay empty", {1}, {change(3, 0, v7)}, {{1}, {}, {}, {7}}},
        {"new group with a gap", {4, 5}, {change(1, 3, v7)}, {{4, 5}, {4, 5, 4, 7}}},
        {"replacing shortens", {1, 2, 3, 4}, {change(0, 0, v7, true)}, {{7}}},
        {"replacing inside", {1, 2, 3, 4}, {change(0, 1, v78, true)}, {{1, 7, 8}}},
        {"not replacing keeps the tail", {1, 2, 3, 4}, {change(0, 0, v7)}, {{7, 2, 3, 4}}},
        {"reinit with two values", {9}, {change(kParamGroupReinit, 0, v78)}, {{7, 8}}},
        {"other flag ignored", {1, 2}, {change(0, 0, v7, false, flagged)}, {{1, 2}}},
        {"other element flag ignored", {1, 2}, {change(0, 0, v7, false, singleElement)}, {{1, 2}}},
        {"other size ignored", {1, 2}, {change(0, 0, v78, false, wider)}, {{1, 2}}},
        {"other type ignored", {1, 2}, {change(0, 0, v7, false, stringType)}, {{1, 2}}},
        {"negative group ignored", {1, 2}, {change(-1, 0, v7)}, {{1, 2}}},
        {"negative offset ignored", {1, 2}, {change(0, -1, v7)}, {{1, 2}}},
    };
    for (const ChangeCase& c : cases) {
        CAudioParamStorage s;
        s.applyChange(makeChange(kFloat1, kParamGroupReinit, 0, c.defaultRow, true));
        for (const CAudioParamChange& ch : c.changes) {
            s.applyChange(ch);
        }
        ASSERT_EQ(s.getGroupCount(), static_cast<std::int32_t>(c.expectedGroups.size())) << c.what;
        for (std::int32_t g = 0; g < s.getGroupCount(); ++g) {
            EXPECT_EQ(group(s, g), c.expectedGroups[static_cast<std::size_t>(g)]) << c.what << ", group " << g;
        }
    }
}

TEST(CAudioParamStorage, ReinitTakesTheFormatAndTheValuesAsDefaults)
{
    CAudioParamStorage s;
    s.applyChange(makeChange(kFloat1, 0, 0, {1.0}));
    EXPECT_FALSE(s.isFormatted()) << "a storage never formatted ignores ordinary changes";
    EXPECT_EQ(s.getGroupCount(), 0);

    const CAudioParamFormat pairs{2, kParamDataFloat, false, true};
    // A reinit brings its own format, so even a storage that was never formatted accepts it.
    s.applyChange(makeChange(pairs, kParamGroupReinit, 0, {1, 2, 3, 4}));
    EXPECT_TRUE(s.isFormatted());
    EXPECT_EQ(s.getFormat(), pairs);
    EXPECT_EQ(defaults(s), (std::vector<double>{1, 2, 3, 4}));
    EXPECT_EQ(s.getElementCount(0), 2);

    // Defaults shorter than the gap: elements past them repeat default element 0.
    s.applyChange(makeChange(pairs, 0, 0, {}, true));
    // Offset 3 counts elements: three pairs are filled in, values 0 to 5, and the 9s land at 6 and
    // 7. Pair 2 lies past the two default pairs and repeats pair 0.
    s.applyChange(makeChange(pairs, 0, 3, {9, 9}));
    EXPECT_EQ(group(s, 0), (std::vector<double>{1, 2, 3, 4, 1, 2, 9, 9}));

    // Without defaults a gap holds 0.
    CAudioParamStorage bare;
    bare.format(kFloat1);
    bare.applyChange(makeChange(kFloat1, 0, 2, {5}));
    EXPECT_EQ(group(bare, 0), (std::vector<double>{0, 0, 5}));

    s.setDefaultsFromFirstGroup();
    EXPECT_EQ(defaults(s), group(s, 0));
    s.setGroupCount(0);
    // With no group 0 the default row is emptied, not kept.
    s.setDefaultsFromFirstGroup();
    EXPECT_EQ(s.getDefaultCount(), 0);
}

TEST(CAudioParamStorage, StringChangesCloneItemsAndDropThoseOfReplacedElements)
{
    CAudioParamStorage s;
    s.format(kString1);
    fillStrings(s, {"d0", "d1"});
    ASSERT_EQ(s.getData().count(), 4) << "two default items and two element items";

    // A gap at offset 4 clones default items; the change's own item is cloned, not shared.
    CAudioParamData incoming;
    const double x = incoming.addString("x");
    s.applyChange(makeChange(kString1, 0, 4, {x}, false, &incoming));
    // Offsets 0 and 1 were filled already; the gap at 2 and 3 lies past the two defaults, so both
    // of its elements are clones of d0.
    EXPECT_EQ(texts(s, 0), (std::vector<std::string>{"d0", "d1", "d0", "d0", "x"}));
    EXPECT_EQ(s.getData().count(), 2 + 5);

    // Replacing four-plus elements with one removes every old element's item.
    s.applyChange(makeChange(kString1, 0, 0, {x}, true, &incoming));
    EXPECT_EQ(texts(s, 0), (std::vector<std::string>{"x"}));
    EXPECT_EQ(s.getData().count(), 2 + 1);
    // x was the first item added to incoming and has key 1 there; different addresses show that
    // the storage holds its own clone.
    EXPECT_NE(s.getData().findItem(paramKeyFromValue(s.getValues(0)[0])), incoming.findItem(1));

    // A key that names nothing in the change's items stores an empty item.
    s.applyChange(makeChange(kString1, 0, 0, {42.0}, false, &incoming));
    EXPECT_EQ(texts(s, 0), (std::vector<std::string>{""}));
    EXPECT_EQ(s.getData().count(), 2 + 1);

    // Dropping groups removes their items.
    s.applyChange(makeChange(kString1, 2, 0, {x, x}, false, &incoming));
    // Both new elements carry the same key and still get an item each; the empty group 1 in
    // between adds none.
    EXPECT_EQ(s.getData().count(), 2 + 1 + 2);
    s.setGroupCount(1);
    EXPECT_EQ(s.getData().count(), 2 + 1);
}

} // namespace
