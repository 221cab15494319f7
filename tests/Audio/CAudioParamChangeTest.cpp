/*
 * Checks the byte form of a parameter change in both directions: a change is saved to a string,
 * which is compared with expected bytes or loaded again. Loading fills a buffer that the caller
 * provides, and the loaded change points into it, so the buffer has to live as long as the change
 * is used. The values of a string or raw change are keys into an item table, which travels behind
 * them. A refused load is recognised by its error text, an accepted one by an empty text.
 */
#include "Audio/CAudioParamChange.h"

#include "Audio/CAudioParamDataItemRaw.h"
#include "Audio/ParamStreamTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace kep;
using glent::test::Bytes;
using glent::test::lowBytes;
using glent::test::savedBytes;
using glent::test::takeMessage;

// The result keeps the pointer and copies no values, so the caller's array must outlive it. The
// count is in elements, here of one double.
CAudioParamChange floatChange(std::int32_t group, std::int32_t offset, std::int32_t count, const double* values)
{
    CAudioParamChange change;
    change.group = group;
    change.elementOffset = offset;
    change.elementCount = count;
    change.format = CAudioParamFormat{1, kParamDataFloat, false, false};
    change.values = values;
    return change;
}

// The source pointer is no part of the bytes; it is handed over beside them and ends up in the
// loaded change.
std::string loadInto(CAudioParamChange& change, CAudioParamChangeBuffer& buffer, const std::string& bytes, void* source)
{
    CMemoryReader in(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    return takeMessage(change.load(buffer, in, source));
}

TEST(CAudioParamChange, AFloatChangeTravelsAsItsHeaderAndValues)
{
    const double value = 0.25;
    const std::string bytes = savedBytes(floatChange(0, 2, 1, &value));
    // Eight 32-bit integers make the header: group 0, offset 2, count 1, a zero, then the format
    // as 1, 0, 0, 0. One double follows, which gives 32 + 8 = 40 bytes.
    EXPECT_EQ(bytes, Bytes().i32(0).i32(2).i32(1).i32(0).i32(1).i32(0).i32(0).i32(0).f64(0.25).text);
    EXPECT_EQ(bytes.size(), 40u);
    // As an IEEE double 0.25 is 0x3FD0000000000000, stored low byte first. The length 8 must be
    // passed, because the literal starts with a zero byte and would otherwise give an empty
    // string.
    EXPECT_EQ(bytes.substr(32), std::string("\x00\x00\x00\x00\x00\x00\xD0\x3F", 8));

    // Group 9999, the flags and element size 2 come back as written.
    const double pair[4] = {1.0, -2.0, 3.5, 4.0};
    CAudioParamChange reinit = floatChange(kParamGroupReinit, 0, 2, pair);
    reinit.isReplacing = true;
    reinit.format = CAudioParamFormat{2, kParamDataFloat, true, true};
    const std::string reinitBytes = savedBytes(reinit);
    EXPECT_EQ(reinitBytes.substr(0, 4), Bytes().i32(9999).text);

    CAudioParamChangeBuffer buffer;
    CAudioParamChange loaded;
    int source = 0;
    ASSERT_EQ(loadInto(loaded, buffer, reinitBytes, &source), "");
    EXPECT_EQ(loaded.group, 9999);
    EXPECT_EQ(loaded.elementCount, 2);
    EXPECT_TRUE(loaded.isReplacing);
    EXPECT_EQ(loaded.format, reinit.format);
    EXPECT_EQ(loaded.source, &source);
    ASSERT_EQ(loaded.values, buffer.values.data());
    EXPECT_EQ(std::vector<double>(loaded.values, loaded.values + 4), std::vector<double>(pair, pair + 4));
}

TEST(CAudioParamChange, KeyedValuesTravelRenumberedWithTheirItemsAfterThem)
{
    CAudioParamData items;
    // Takes key 1, so "x" gets key 2 and its number in memory differs from the one in the stream.
    // The change does not refer to this item, so it is not written: the stream holds one item.
    items.addString("unused");
    const double key = items.addString("x"); // key 2 in memory
    CAudioParamChange change;
    change.elementCount = 1;
    change.format = CAudioParamFormat{1, kParamDataString, false, false};
    change.values = &key;
    change.data = &items;
    const std::string bytes = savedBytes(change);
    // clang-format off
    EXPECT_EQ(bytes, Bytes()
        .i32(0).i32(0).i32(1).i32(0).i32(1).i32(1).i32(0).i32(0) // header, data type 1
        .i32(1)                                                  // the key, renumbered
        .i32(1).i32(1).i32(1).str("x")                           // count, key, type, the string
        .text);
    // clang-format on

    CAudioParamChangeBuffer buffer;
    CAudioParamChange loaded;
    ASSERT_EQ(loadInto(loaded, buffer, bytes, nullptr), "");
    ASSERT_NE(loaded.values, nullptr);
    EXPECT_EQ(loaded.values[0], 1.0);
    ASSERT_EQ(loaded.data, &buffer.data);
    EXPECT_EQ(lowBytes(loaded.data->getString(1)), "x");

    // A raw change round-trips too, and a key that names no item travels as an empty item.
    CAudioParamData raw;
    CBuffer<std::uint8_t> block;
    block.alloc(2);
    block[0] = 7;
    block[1] = 9;
    const double rawKeys[2] = {static_cast<double>(raw.addRaw(block)), 42.0};
    change.elementCount = 2;
    change.format.dataType = kParamDataRaw;
    change.values = rawKeys;
    change.data = &raw;
    // Buffer and change are used again, and key 1 was the string "x" until now. Finding the raw
    // block under key 1 shows that the load replaced the old items.
    ASSERT_EQ(loadInto(loaded, buffer, savedBytes(change), nullptr), "");
    EXPECT_EQ(loaded.values[0], 1.0);
    EXPECT_EQ(loaded.values[1], 2.0);
    EXPECT_EQ(loaded.data->getRaw(1).size(), 2);
    EXPECT_EQ(loaded.data->getRaw(1)[1], 9);
    // The size 0 alone would not prove that key 2 has an item, so its existence is checked first.
    ASSERT_NE(loaded.data->findItem(2), nullptr);
    EXPECT_EQ(loaded.data->getRaw(2).size(), 0);
}

TEST(CAudioParamChange, AnEmptyChangeIsItsHeaderAndLoadsWithoutValues)
{
    CAudioParamChange change = floatChange(0, 0, 0, nullptr);
    EXPECT_EQ(savedBytes(change).size(), 32u);
    change.format.dataType = kParamDataString;
    const std::string keyed = savedBytes(change);
    // Even without values a keyed change carries its item count, a zero of four bytes: 32 + 4 =
    // 36.
    EXPECT_EQ(keyed.size(), 36u);
    EXPECT_EQ(keyed.substr(32), Bytes().i32(0).text);

    CAudioParamChangeBuffer buffer;
    CAudioParamChange loaded;
    ASSERT_EQ(loadInto(loaded, buffer, keyed, nullptr), "");
    EXPECT_EQ(loaded.values, nullptr);
    EXPECT_EQ(loaded.data, &buffer.data);
}

TEST(CAudioParamChange, ForgedCountsAndFormatsAreRefusedBeforeReading)
{
    // Each stream below ends with one double, so 8 bytes are left after the header. 1000 floats
    // need 8000 bytes, and three keys of 4 bytes need 12. The product 0x10000 * 0x10000 is 2^32,
    // which would wrap to 0 in 32 bits and then pass a plain length check.
    const struct {
        const char* what;
        std::int32_t count, elementSize, dataType;
        std::string message;
    } cases[] = {
        {"negative count", -1, 1, kParamDataFloat, "Invalid change (element size 1, data type 0, element count -1)."},
        {"element size 0", 1, 0, kParamDataFloat, "Invalid change (element size 0, data type 0, element count 1)."},
        {"negative size", 1, -4, kParamDataFloat, "Invalid change (element size -4, data type 0, element count 1)."},
        {"unknown type", 1, 1, 3, "Invalid change (element size 1, data type 3, element count 1)."},
        {"keyed size 2", 1, 2, kParamDataString, "Invalid change (element size 2, data type 1, element count 1)."},
        {"size overflow", 0x10000, 0x10000, kParamDataFloat,
         "Invalid change (element size 65536, data type 0, element count 65536)."},
        {"beyond the end", 1000, 1, kParamDataFloat, "Byte count 8000 exceeds the 8 bytes left in the stream."},
        {"keys beyond the end", 3, 1, kParamDataRaw, "Byte count 12 exceeds the 8 bytes left in the stream."},
    };
    for (const auto& c : cases) {
        const std::string bytes =
            Bytes().i32(0).i32(0).i32(c.count).i32(0).i32(c.elementSize).i32(c.dataType).i32(0).i32(0).f64(1.0).text;
        CAudioParamChangeBuffer buffer;
        CAudioParamChange loaded;
        EXPECT_EQ(loadInto(loaded, buffer, bytes, nullptr), c.message) << c.what;
        // The buffer is new for each case, so size 0 shows that no room was made for the refused
        // count.
        EXPECT_EQ(buffer.values.size(), 0) << c.what;
    }
}

} // namespace
