#include "Core/CInputStream.h"

#include "Core/CMemoryReader.h"
#include "Core/StreamTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace kep;
using glent::test::codes;
using glent::test::takeMessage;
using glent::test::UnsizedInput;

std::string le32(std::int32_t value)
{
    std::string out(4, '\0');
    std::memcpy(out.data(), &value, 4);
    return out;
}

TEST(CInputStream, ReadStringCases)
{
    struct Case {
        const char* what;
        std::string bytes;
        std::string message; // "" for success
        std::u32string text;
        bool wide;
        std::int32_t consumed;
    } cases[] = {
        {"empty", le32(0) + "xyz", "", U"", false, 4},
        {"two-byte UTF-8 stays 8-bit", le32(2) + "\xC3\xA9", "", U"\u00E9", false, 6},
        {"three-byte UTF-8 widens", le32(3) + "\xE2\x82\xAC", "", U"\u20AC", true, 7},
        {"plain", le32(5) + "hello!", "", U"hello", false, 9},
        {"too long", le32(61441) + "abc", "String length 61441 too long in readString().", U"", false, 4},
        {"negative", le32(-1) + "abc", "Invalid string length -1 in readString().", U"", false, 4},
        {"lowest", le32(INT32_MIN) + "abc", "Invalid string length -2147483648 in readString().", U"", false, 4},
        {"short count beyond the data", le32(10) + "abc",
         "Premature end of memory resource while reading (pos 4, count 10, size 7).", U"", false, 4},
        // Above the inline room the count is checked against the size before anything is allocated.
        {"long count beyond the data", le32(61440) + "abc", "Byte count 61440 exceeds the 3 bytes left in the stream.",
         U"", false, 4},
        {"count cut short", std::string("\x01\x00", 2), "Premature end of memory resource while reading (pos 0, count 4, size 2).", U"",
         false, 0},
    };
    for (const Case& c : cases) {
        CMemoryReader reader(c.bytes.data(), static_cast<std::int32_t>(c.bytes.size()));
        CString s("previous content");
        EXPECT_EQ(takeMessage(reader.readString(s)), c.message) << c.what;
        EXPECT_EQ(codes(s), c.text) << c.what;
        EXPECT_EQ(s.isWide(), c.wide) << c.what;
        EXPECT_EQ(reader.position(), c.consumed) << c.what;
    }
}

TEST(CInputStream, ReadStringTakesTheLongestStringAndRoundTrips)
{
    const std::string text(61440, 'q');
    const std::string bytes = le32(61440) + text;
    CMemoryReader reader(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    CString s;
    ASSERT_EQ(reader.readString(s), nullptr);
    EXPECT_EQ(s.length(), 61440);
    EXPECT_EQ(std::string(s.data8(), 61440), text);
}

TEST(CInputStream, ReadFixedTextEndsAtTheFirstZero)
{
    const std::string bytes("ab\0cdEF", 7);
    CMemoryReader reader(bytes.data(), 7);
    CString s;
    ASSERT_EQ(reader.readFixedText(5, s), nullptr);
    EXPECT_TRUE(s == "ab");
    EXPECT_EQ(reader.position(), 5);
    EXPECT_NE(takeMessage(reader.readFixedText(3, s)), "");
    EXPECT_TRUE(s.isEmpty());
}

TEST(CInputStream, ReadBufferRefusesForgedCountsBeforeAllocating)
{
    struct Case {
        const char* what;
        std::string bytes;
        std::string message;
        std::int32_t size; // of the buffer afterwards
    } cases[] = {
        {"empty", le32(0), "", 0},
        {"three bytes", le32(3) + "abc", "", 3},
        {"negative", le32(-5) + "abc", "Invalid negative byte count -5.", 7},
        {"beyond the end", le32(4) + "abc", "Byte count 4 exceeds the 3 bytes left in the stream.", 7},
        {"forged", le32(INT32_MAX) + "abc", "Byte count 2147483647 exceeds the 3 bytes left in the stream.", 7},
    };
    for (const Case& c : cases) {
        CMemoryReader reader(c.bytes.data(), static_cast<std::int32_t>(c.bytes.size()));
        CBuffer<std::uint8_t> buffer;
        buffer.alloc(7); // a refused count leaves it alone
        EXPECT_EQ(takeMessage(reader.readBuffer(buffer)), c.message) << c.what;
        EXPECT_EQ(buffer.size(), c.size) << c.what;
        if (c.message.empty()) {
            EXPECT_EQ(glent::test::bytesOf(buffer.data(), static_cast<std::size_t>(c.size)), c.bytes.substr(4)) << c.what;
        }
    }
}

TEST(CInputStream, StreamsOfUnknownSizeAreReadInBoundedSteps)
{
    // A forged count costs only the first step, whatever it claims.
    UnsizedInput forged(le32(INT32_MAX) + std::string(100, 'x'));
    EXPECT_EQ(forged.bytesLeft(), -1);
    CBuffer<std::uint8_t> buffer;
    EXPECT_EQ(takeMessage(forged.readBuffer(buffer)), "end of data");
    EXPECT_EQ(forged.requests, (std::vector<std::int32_t>{4, 65536}));
    EXPECT_LE(buffer.size(), 65536);

    // A genuine large count arrives whole, each step at most doubling the buffer.
    std::string payload(200000, '\0');
    for (std::size_t i = 0; i < payload.size(); ++i) {
        payload[i] = static_cast<char>(i * 7);
    }
    UnsizedInput genuine(le32(200000) + payload);
    ASSERT_EQ(genuine.readBuffer(buffer), nullptr);
    EXPECT_EQ(genuine.requests, (std::vector<std::int32_t>{4, 65536, 65536, 68928}));
    ASSERT_EQ(buffer.size(), 200000);
    EXPECT_EQ(glent::test::bytesOf(buffer.data(), 200000), payload);
}

TEST(CInputStream, SkipBufferChecksItsCount)
{
    const std::string bytes = le32(3) + "abc" + le32(-1) + le32(9) + "z";
    CMemoryReader reader(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    ASSERT_EQ(reader.skipBuffer(), nullptr);
    EXPECT_EQ(reader.position(), 7);
    EXPECT_EQ(takeMessage(reader.skipBuffer()), "Invalid negative byte count -1.");
    EXPECT_EQ(takeMessage(reader.skipBuffer()), "Byte count 9 exceeds the 1 bytes left in the stream.");
}

TEST(CInputStream, DefaultSkipReadsThroughOneBoundedScratchBuffer)
{
    UnsizedInput input(std::string(100001, 's'));
    ASSERT_EQ(input.skip(100000), nullptr);
    EXPECT_EQ(input.requests, (std::vector<std::int32_t>{32768, 32768, 32768, 1696}));
    EXPECT_EQ(input.position, 100000u);
    EXPECT_EQ(input.skip(0), nullptr);
    EXPECT_EQ(input.skip(-3), nullptr);
    EXPECT_EQ(input.requests.size(), 4u);
    // An error ends the skip and comes back with a trace line.
    CErrorPtr err(input.skip(2));
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(glent::test::errorLines(err.get()).back().rfind("Core/CInputStream( ", 0), 0u);
}

TEST(CInputStream, DefaultReadAvailableReadsTheFullCount)
{
    UnsizedInput input("abcdef");
    char out[4];
    std::int32_t count = 4;
    ASSERT_EQ(input.readAvailable(out, count), nullptr);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(std::string(out, 4), "abcd");
    count = 4;
    EXPECT_NE(takeMessage(input.readAvailable(out, count)), "");
}

TEST(CInputStream, NumbersAreTheirRawLittleEndianBytes)
{
    const std::string bytes("\x34\x12\x78\x56\x34\x12\x00\x00\x00\x00\x00\x00\xF0\x3F\x07", 15);
    CMemoryReader reader(bytes.data(), 15);
    std::int16_t a = 0;
    std::uint32_t b = 0;
    double c = 0;
    std::uint8_t d = 0;
    ASSERT_EQ(reader.readValue(a), nullptr);
    ASSERT_EQ(reader.readValue(b), nullptr);
    ASSERT_EQ(reader.readValue(c), nullptr);
    ASSERT_EQ(reader.readValue(d), nullptr);
    EXPECT_EQ(a, 0x1234);
    EXPECT_EQ(b, 0x12345678u);
    EXPECT_EQ(c, 1.0);
    EXPECT_EQ(d, 7);
    EXPECT_NE(takeMessage(reader.readValue(a)), "");
}

TEST(CInputStream, FourCharIdsSpellTheirLettersInMemory)
{
    static_assert(makeFourCharId("aprs") == 0x73727061);
    static_assert(makeFourCharId("imgs") == 0x73676d69);
    const std::uint32_t id = makeFourCharId("font");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&id), 4), "font");
}

} // namespace
