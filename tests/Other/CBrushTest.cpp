// Brushes: disc stamps built per diameter, the stream form read in place or copied (and refused
// when it does not describe its table), and the cache keyed by the exact diameter.

#include "Other/CBrush.h"

#include "Core/CMemoryReader.h"
#include "Other/BrushTestSupport.h"
#include "Core/StreamTestSupport.h"
#include "Core/TextTestSupport.h"
#include "Other/CBrushCache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <string>

namespace {

using namespace kep;
using glent::test::brushStream;
using glent::test::RecordingOutput;

std::string errorText(CError* err)
{
    const std::string text = glent::test::lowBytes(errorToText(err));
    freeError(err);
    return text;
}

TEST(CBrush, BuildSizesTheStampsByDiameter)
{
    struct Case {
        double diameter;
        std::int32_t size;
        double stampOffset;
        std::int32_t tableLength;
    } cases[] = {
        {3.0, 4, 1.0, 16 * 16 * 4 * 4},
        {20.0, 16, 7.0, 16 * 16 * 16 * 16}, // radius cut to 7.5
        {0.5, 2, -0.25, 16 * 16 * 2 * 2},
        {15.0, 16, 7.0, 16 * 16 * 16 * 16},
    };
    for (const Case& c : cases) {
        CBrush brush;
        brush.build(4, c.diameter);
        EXPECT_EQ(brush.size(), c.size) << c.diameter;
        EXPECT_EQ(brush.stampOffset(), c.stampOffset) << c.diameter;
        EXPECT_EQ(brush.tableLength(), c.tableLength) << c.diameter;
        EXPECT_EQ(brush.diameter(), c.diameter);
        EXPECT_FALSE(brush.isEmpty());
    }
}

TEST(CBrush, StampsCoverTheDiscArea)
{
    CBrush brush;
    brush.build(4, 3.0);
    const std::uint8_t* t = brush.table();
    const std::int32_t band = 4 * 16; // bytes per stamp row inside a band
    // Stamp (0, 0): the disc of radius 1.5 centred at (1.5, 1.5) fills pixel (1, 1).
    EXPECT_EQ(t[1 * band + 1], 255);
    // The disc is symmetric about 1.5 and ends at 3.0, short of column 3.
    EXPECT_EQ(t[0], t[2]);
    EXPECT_EQ(t[0], t[2 * band]);
    EXPECT_EQ(t[3], 0);
    EXPECT_EQ(t[3 * band], 0);
    // Any stamp sums to the disc's area (pi r^2 x 255) within the sampling error.
    for (const auto& [sx, sy] : {std::pair{0, 0}, std::pair{5, 9}, std::pair{15, 15}}) {
        double sum = 0.0;
        for (int j = 0; j < 4; ++j) {
            for (int k = 0; k < 4; ++k) {
                sum += t[sy * 4 * band + j * band + sx * 4 + k];
            }
        }
        EXPECT_NEAR(sum / 255.0, M_PI * 1.5 * 1.5, 0.05) << sx << "," << sy;
    }
    // Diameter 20 draws a disc of 15 px in a 16 px stamp: the corner stays empty.
    CBrush wide;
    wide.build(4, 20.0);
    EXPECT_EQ(wide.table()[0], 0);
    EXPECT_EQ(wide.table()[7 * 16 * 16 + 7], 255);
}

TEST(CBrush, DiametersThatAreNotFiniteAndPositiveGiveAnEmptyBrush)
{
    for (const double d : {0.0, -2.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        CBrush brush;
        brush.build(4, 3.0);
        brush.build(4, d);
        EXPECT_TRUE(brush.isEmpty()) << d;
        EXPECT_EQ(brush.tableLength(), 0) << d;
    }
    CBrush noStamps;
    noStamps.build(31, 3.0);
    EXPECT_TRUE(noStamps.isEmpty());
}

TEST(CBrush, ReadInPlaceOrCopiedAndWrittenBackUnchanged)
{
    CBrush built;
    built.build(4, 3.0);
    RecordingOutput first;
    ASSERT_EQ(built.write(first), nullptr);
    const std::string stored = first.all();
    ASSERT_EQ(stored.size(), 28u + 4096u);

    // Memory that outlives the stream is referenced; other memory is copied.
    CMemoryReaderStatic inPlace(stored.data(), static_cast<std::int32_t>(stored.size()));
    CMemoryReader copied(stored.data(), static_cast<std::int32_t>(stored.size()));
    CBrush a;
    CBrush b;
    ASSERT_EQ(a.read(inPlace), nullptr);
    ASSERT_EQ(b.read(copied), nullptr);
    EXPECT_TRUE(a.isReadInPlace());
    EXPECT_EQ(a.table(), reinterpret_cast<const std::uint8_t*>(stored.data()) + 28);
    EXPECT_FALSE(b.isReadInPlace());
    EXPECT_EQ(inPlace.position(), static_cast<std::int32_t>(stored.size()));
    for (const CBrush* brush : {&a, &b}) {
        RecordingOutput again;
        ASSERT_EQ(brush->write(again), nullptr);
        EXPECT_EQ(again.all(), stored);
        EXPECT_EQ(brush->size(), 4);
        EXPECT_EQ(brush->stampOffset(), 1.0);
    }
}

TEST(CBrush, StreamsThatDoNotDescribeTheirTableAreRefused)
{
    const std::string table16(16, '\x7f');
    struct Case {
        const char* what;
        std::string stream;
        const char* message;
    } cases[] = {
        {"size 17", brushStream(0, 3, 17, 0, 289, std::string(289, 'a')), "size not within 1 to 16"},
        {"size 0", brushStream(0, 3, 0, 0, 0, ""), "size not within 1 to 16"},
        {"shift 7", brushStream(0, 3, 4, 7, 16, table16), "shift not within 0 to 6"},
        {"shift -1", brushStream(0, 3, 4, -1, 16, table16), "shift not within 0 to 6"},
        {"short table length", brushStream(0, 3, 4, 1, 63, std::string(63, 'a')), "table length does not match"},
        {"long table length", brushStream(0, 3, 4, 0, 17, std::string(17, 'a')), "table length does not match"},
        {"table cut off", brushStream(0, 3, 4, 0, 16, std::string(10, 'a')), ""},
        {"fields cut off", brushStream(0, 3, 4, 0, 16, "").substr(0, 20), ""},
    };
    for (const Case& c : cases) {
        for (const bool inPlace : {true, false}) {
            CMemoryReaderStatic direct(c.stream.data(), static_cast<std::int32_t>(c.stream.size()));
            CMemoryReader plain(c.stream.data(), static_cast<std::int32_t>(c.stream.size()));
            CBrush brush;
            brush.build(4, 3.0);
            const std::string text = errorText(brush.read(inPlace ? static_cast<CInputStream&>(direct) : plain));
            EXPECT_NE(text.find("Other/CBrush"), std::string::npos) << c.what << ": " << text;
            EXPECT_NE(text.find(c.message), std::string::npos) << c.what << ": " << text;
            EXPECT_TRUE(brush.isEmpty()) << c.what;
            EXPECT_EQ(brush.size(), 0) << c.what;
        }
    }
}

TEST(CBrushCache, OneBrushPerExactDiameter)
{
    CBrushCache cache;
    CBrush* a = cache.getBrush(3.0);
    EXPECT_EQ(cache.getBrush(3.0), a);
    EXPECT_NE(cache.getBrush(3.0000001), a);
    EXPECT_EQ(a->shift(), 4);
    EXPECT_EQ(a->tableLength(), 4096);
    EXPECT_EQ(cache.count(), 2);
    // Unusable diameters share one empty brush and add nothing, NaN included (it never equals a key).
    for (const double d : {0.0, -1.0, std::nan(""), std::nan("")}) {
        EXPECT_TRUE(cache.getBrush(d)->isEmpty());
    }
    EXPECT_EQ(cache.count(), 2);
}

} // namespace
