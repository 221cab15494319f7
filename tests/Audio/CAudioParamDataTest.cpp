/*
 * Exercises a collection of string and raw items addressed by integer keys, covering key
 * assignment, lookups, copies, removal, saving and loading. The expected streams are written out
 * by hand as 32-bit integers: an item count, then for each item its key, its type (1 for a string,
 * 2 for raw bytes) and its content. The state behind the checks is the last key, which decides the
 * next new key: a removal leaves it alone, while a load or an assignment replaces it.
 */
#include "Audio/CAudioParamData.h"

#include "Audio/CAudioParamDataItemRaw.h"
#include "Audio/CAudioParamDataItemString.h"
#include "Audio/CAudioParamFormat.h"
#include "Audio/ParamStreamTestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

using namespace kep;
using glent::test::Bytes;
using glent::test::loadMessage;
using glent::test::lowBytes;
using glent::test::savedBytes;

// The length comes from size(), so zero bytes inside the string are copied too. A plain literal
// passed in still ends at its first zero.
CBuffer<std::uint8_t> bytesOf(const std::string& s)
{
    CBuffer<std::uint8_t> b;
    b.alloc(static_cast<std::int32_t>(s.size()));
    std::memcpy(b.data(), s.data(), s.size());
    return b;
}

std::string rawText(const CBuffer<std::uint8_t>& b)
{
    return std::string(reinterpret_cast<const char*>(b.data()), static_cast<std::size_t>(b.size()));
}

TEST(CAudioParamData, KeysCountUpAndLookupsOfTheWrongKindOrMissingKeysAreEmpty)
{
    CAudioParamData data;
    EXPECT_EQ(data.addString("one"), 1);
    CBuffer<std::uint8_t> block = bytesOf(std::string(100, 'z'));
    EXPECT_EQ(data.addRaw(block), 2);
    EXPECT_EQ(block.size(), 0) << "the raw item takes the caller's bytes";
    EXPECT_EQ(data.addEmptyRaw(), 3);
    // A copy within the same collection gets a new key beside its source.
    EXPECT_EQ(data.copyItem(1, data), 4);
    EXPECT_EQ(lowBytes(data.getString(4)), "one");
    EXPECT_EQ(rawText(data.getRaw(2)), std::string(100, 'z'));

    EXPECT_TRUE(data.getString(2).isEmpty()) << "raw key";
    EXPECT_TRUE(data.getString(99).isEmpty()) << "missing key";
    EXPECT_EQ(data.getRaw(1).size(), 0) << "string key";
    EXPECT_EQ(&data.getRaw(99), &data.getRaw(1)) << "one shared empty buffer";

    // A key naming nothing copies nothing, unless an empty item of the kind is asked for.
    EXPECT_EQ(data.copyItem(99, data), 0);
    EXPECT_EQ(data.count(), 4);
    // The failed copy above used up no key, so this empty item gets key 5, as the last check of
    // the test confirms.
    const std::int32_t empty = data.copyItemOrEmpty(99, &data, kParamDataRaw);
    ASSERT_NE(data.findItem(empty), nullptr);
    EXPECT_EQ(data.findItem(empty)->getType(), kParamDataRaw);

    data.removeItem(1);
    // Removing a key that is already gone must do no harm, and neither call lowers the last key.
    data.removeItem(1);
    EXPECT_EQ(data.findItem(1), nullptr);
    EXPECT_EQ(data.lastKey(), 5);
}

TEST(CAudioParamData, SavesItemsInKeyOrderAndLoadsThemBack)
{
    CAudioParamData data;
    data.addString("");
    CBuffer<std::uint8_t> block = bytesOf("\x01\x02\x03");
    data.addRaw(block);
    data.addString("name");
    data.removeItem(1);
    // The freed key 1 is not handed out again: this string gets 4, which the stream below shows.
    data.addString("");
    // clang-format off
    const std::string expected = Bytes()
        .i32(3)
        .i32(2).i32(2).i32(3).add("\x01\x02\x03")
        .i32(3).i32(1).str("name")
        .i32(4).i32(1).i32(0) // an empty string is a count of 0
        .text;
    // clang-format on
    EXPECT_EQ(savedBytes(data), expected);

    CAudioParamData loaded;
    // This string sits under key 1, so finding nothing there after the load proves that loading
    // replaces the content instead of merging.
    loaded.addString("dropped");
    ASSERT_EQ(loadMessage(loaded, expected), "");
    EXPECT_EQ(loaded.count(), 3);
    EXPECT_EQ(loaded.findItem(1), nullptr);
    EXPECT_EQ(rawText(loaded.getRaw(2)), "\x01\x02\x03");
    EXPECT_EQ(lowBytes(loaded.getString(3)), "name");
    EXPECT_EQ(loaded.lastKey(), 4);
}

TEST(CAudioParamData, LoadTakesKeysAsTheyStandAndTheLastKeyFromTheLargest)
{
    CAudioParamData data;
    ASSERT_EQ(
        loadMessage(data, Bytes().i32(3).i32(7).i32(1).str("a").i32(3).i32(1).str(" ").i32(7).i32(1).str("b").text),
        "");
    // The stream holds 7 "a", 3 " " and 7 "b". Three items over two keys leave a count of 2, and
    // the next string gets 8.
    EXPECT_EQ(data.lastKey(), 7);
    EXPECT_EQ(data.count(), 2);
    EXPECT_EQ(lowBytes(data.getString(7)), "b") << "a later item under the same key wins";
    EXPECT_TRUE(data.getString(3).isEmpty()) << "a single blank loads as the empty text";
    EXPECT_EQ(data.addString("c"), 8);

    // A count of zero or below is no error: it loads as an empty collection, and the last key
    // starts again from 0.
    for (const std::int32_t count : {0, -1, std::numeric_limits<std::int32_t>::min()}) {
        ASSERT_EQ(loadMessage(data, Bytes().i32(count).text), "") << count;
        EXPECT_EQ(data.count(), 0);
        EXPECT_EQ(data.lastKey(), 0);
    }
}

TEST(CAudioParamData, AnUnknownTypeFailsAfterTheItemsBeforeIt)
{
    CAudioParamData data;
    EXPECT_EQ(loadMessage(data, Bytes().i32(3).i32(1).i32(1).str("kept").i32(2).i32(3).text),
              "Unknown data type 3 encountered");
    // A failed load is not rolled back. The stream announces three items, and the first was stored
    // before the second one's type was rejected.
    EXPECT_EQ(lowBytes(data.getString(1)), "kept");
    EXPECT_EQ(data.count(), 1);

    // A short stream keeps the item being read.
    EXPECT_EQ(loadMessage(data, Bytes().i32(2).i32(5).i32(1).str("x").i32(6).i32(2).i32(10).text),
              "Byte count 10 exceeds the 0 bytes left in the stream.");
    EXPECT_EQ(lowBytes(data.getString(5)), "x");
    EXPECT_NE(data.findItem(6), nullptr);
}

TEST(CAudioParamData, AssignClonesUnderTheSameKeys)
{
    CAudioParamData source;
    source.addString("a");
    source.addString("b");
    // Without this removal the last key and the largest key held would be the same. The copy must
    // report 2 although it holds only key 1.
    source.removeItem(2);
    CAudioParamData copy;
    copy.addEmptyRaw();
    copy.assign(source);
    EXPECT_EQ(copy.lastKey(), 2);
    EXPECT_EQ(copy.count(), 1);
    EXPECT_EQ(lowBytes(copy.getString(1)), "a");
    EXPECT_NE(copy.findItem(1), source.findItem(1));
}

TEST(CAudioParamData, AfterTheLargestKeyNewItemsTakeTheSmallestFreeKey)
{
    CAudioParamData data;
    const std::int32_t top = std::numeric_limits<std::int32_t>::max();
    ASSERT_EQ(loadMessage(data, Bytes().i32(2).i32(1).i32(1).str("a").i32(top).i32(1).str("b").text), "");
    // The last key cannot be raised without overflowing, so the search starts from the bottom: 1
    // is taken, which leaves 2 and then 3.
    EXPECT_EQ(data.addString("c"), 2);
    EXPECT_EQ(data.addString("d"), 3);
    EXPECT_EQ(lowBytes(data.getString(top)), "b");
}

TEST(CAudioParamData, KeysReadBackFromDoublesRoundHalfAwayFromZero)
{
    const struct {
        double value;
        // A value of 2.5 gives 3, where rounding to even would give 2. NaN and values outside the
        // 32-bit range give 0, which is also what copyItem returns when it copies nothing.
        std::int32_t key;
    } cases[] = {{1.0, 1}, {2.5, 3}, {2.4999, 2}, {-2.5, -3}, {-0.4, 0}, {1e12, 0}, {std::nan(""), 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(paramKeyFromValue(c.value), c.key) << c.value;
    }
}

} // namespace
