/*
 * Checks a reader that walks a position through a fixed block of bytes without leaving it. The
 * tests move the position with setPosition, skip and reads, then look at the returned error, where
 * null means success, and at the position left behind. Exact reads fail when too few bytes remain,
 * while readAvailable shortens the request instead. The last two tests cover direct access to the
 * bytes and a negative size.
 */
#include "Core/CMemoryReader.h"

#include "Core/StreamTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using namespace kep;
using glent::test::takeMessage;

// Each digit equals its own offset, so reading "89" proves that the read began at 8. The
// terminating zero is an eleventh byte, which the explicit size of 10 keeps out of reach.
const char kTen[] = "0123456789";

TEST(CMemoryReader, ReadsUpToTheEndAndNoFurther)
{
    CMemoryReader reader(kTen, 10);
    ASSERT_EQ(reader.setPosition(8), nullptr);
    char out[8] = {};
    ASSERT_EQ(reader.read(out, 2), nullptr);
    EXPECT_EQ(std::string(out, 2), "89");
    EXPECT_EQ(takeMessage(reader.read(out, 1)),
              "Premature end of memory resource while reading (pos 10, count 1, size 10).");
    EXPECT_EQ(reader.position(), 10);
    EXPECT_EQ(reader.read(out, 0), nullptr);

    ASSERT_EQ(reader.setPosition(8), nullptr);
    // The count goes in as the request and comes back as the bytes delivered: 5 asked with 2 left
    // gives 2, then 5 asked at the end gives 0, with no error.
    std::int32_t count = 5;
    ASSERT_EQ(reader.readAvailable(out, count), nullptr);
    EXPECT_EQ(count, 2);
    count = 5;
    ASSERT_EQ(reader.readAvailable(out, count), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(reader.bytesLeft(), 0);
}

TEST(CMemoryReader, RefusedOperationsLeaveThePositionAlone)
{
    // Each case starts at position 3 of 10. Adding INT32_MAX to 3 would wrap in 32 bits and look
    // small, and 4294967296 cut to 32 bits would be 0, a valid position. The refusal must come
    // before bytes are copied, since some buffers hold one byte.
    struct Case {
        const char* what;
        std::function<CError*(CMemoryReader&)> op;
        std::string message;
    } cases[] = {
        {"read past the end", [](CMemoryReader& r) { char b[8]; return r.read(b, 8); },
         "Premature end of memory resource while reading (pos 3, count 8, size 10)."},
        {"read with a count that overflows 32 bits", [](CMemoryReader& r) { char b[1]; return r.read(b, INT32_MAX); },
         "Premature end of memory resource while reading (pos 3, count 2147483647, size 10)."},
        {"negative read", [](CMemoryReader& r) { char b[1]; return r.read(b, -1); },
         "Premature end of memory resource while reading (pos 3, count -1, size 10)."},
        {"skip past the end", [](CMemoryReader& r) { return r.skip(8); },
         "Premature end of memory resource while skipping (pos 3, count 8, size 10)."},
        {"skip back", [](CMemoryReader& r) { return r.skip(-1); },
         "Premature end of memory resource while skipping (pos 3, count -1, size 10)."},
        {"position past the end", [](CMemoryReader& r) { return r.setPosition(11); },
         "Positioning beyond memory resource end (newpos 11, size 10)."},
        {"negative position", [](CMemoryReader& r) { return r.setPosition(-1); },
         "Positioning beyond memory resource end (newpos -1, size 10)."},
        {"position beyond 32 bits", [](CMemoryReader& r) { return r.setPosition(4294967296); },
         "Positioning beyond memory resource end (newpos 4294967296, size 10)."},
    };
    for (const Case& c : cases) {
        CMemoryReader reader(kTen, 10);
        ASSERT_EQ(reader.skip(3), nullptr);
        EXPECT_EQ(takeMessage(c.op(reader)), c.message) << c.what;
        EXPECT_EQ(reader.position(), 3) << c.what;
    }
    CMemoryReader reader(kTen, 10);
    // A position equal to the size is valid, as 11 above is not; it is the state after the last
    // byte has been read.
    EXPECT_EQ(reader.setPosition(10), nullptr);
    EXPECT_EQ(reader.skip(0), nullptr);
    std::int64_t size = 0;
    ASSERT_EQ(reader.getSize(size), nullptr);
    EXPECT_EQ(size, 10);
}

TEST(CMemoryReader, OnlyTheStaticReaderHandsOutItsBytes)
{
    CMemoryReader plain(kTen, 10);
    EXPECT_EQ(plain.getDirectData(), nullptr);

    CMemoryReaderStatic embedded(kTen, 10);
    // The pointer is compared, not the text: the reader must hand out the caller's own block,
    // advanced by the current position, and null once no byte is left.
    EXPECT_EQ(embedded.getDirectData(), reinterpret_cast<const std::uint8_t*>(kTen));
    ASSERT_EQ(embedded.skip(9), nullptr);
    EXPECT_EQ(embedded.getDirectData(), reinterpret_cast<const std::uint8_t*>(kTen) + 9);
    ASSERT_EQ(embedded.skip(1), nullptr);
    EXPECT_EQ(embedded.getDirectData(), nullptr);
}

TEST(CMemoryReader, NegativeSizeReadsNothing)
{
    CMemoryReader reader(kTen, -4);
    EXPECT_EQ(reader.size(), 0);
    char out[2];
    std::int32_t count = 2;
    ASSERT_EQ(reader.readAvailable(out, count), nullptr);
    EXPECT_EQ(count, 0);
}

} // namespace
