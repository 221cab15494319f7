/*
 * Checks the bitmap's base operations by exact byte values: fills, xor, blends, blits, copies and
 * resizing. Most tests size a bitmap, give it a known content, run one operation and compare
 * pixels inside and just outside the area it may touch. The blend of single bytes is pinned first,
 * as the wide blend is later compared with it byte for byte. Opacities are turned into factors
 * where 32768 stands for 1.
 */
#include "Other/CLinearBitmap.h"

#include "Other/BitmapTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using namespace kep;
using glent::test::fillAll;
using glent::test::fillCoordinates;
using glent::test::Pixel;
using glent::test::pixelOf;
using glent::test::setPixel;

// Arguments are the old byte, the new byte and the factor. Halves round up whichever way the value
// moves: 127.5 gives 128 from 0 to 255 and from 255 to 0. Factor 32639 gives 253.996, so 254 and
// not yet 255. Equal bytes stay as they are at a factor in between.
TEST(CLinearBitmap, RoundedBlendRoundsHalvesUp)
{
    EXPECT_EQ(blendByteRounded(0, 255, 16384), 128);
    EXPECT_EQ(blendByteRounded(255, 0, 16384), 128);
    EXPECT_EQ(blendByteRounded(0, 255, 32639), 254);
    EXPECT_EQ(blendByteRounded(10, 10, 20000), 10);
}

// One operation on a small bitmap, then one pixel checked.
struct OpCase {
    const char* what;
    Pixel before;                                // every pixel of the 6 x 4 destination
    // Holds lambdas that capture the colours and the source of the test by reference, so the cases
    // must not outlive that test.
    std::function<void(CLinearBitmap&)> op;
    std::int32_t x, y;
    Pixel expected;
};

// The opacity times 32768 is rounded to a factor that picks one of three paths. Up to 128 nothing
// is drawn, from 32640 the pixels are written outright, and between them they are blended: 129
// gives 255 * 129 / 32768, about 1.004, so 1. The table sits on both sides of each limit, so
// changing a limit or the rounding by one step breaks a case.
TEST(CLinearBitmap, RectangleOperationsFollowTheOpacityLimitsAndByteRules)
{
    CColor white;
    white.buildLinearRamp(255, 255, 255);
    CColor halfWhite;
    halfWhite.buildLinearRamp(255, 255, 255);
    halfWhite.setOpacity(0.5);
    CColor noRamp;
    CColor red;
    red.buildLinearRamp(255, 0, 0);
    const CIntRect all{0, 0, 6, 4};
    // A source of the same size whose every pixel is (255, 255, 255, 255).
    CLinearBitmap source;
    source.resize(6, 4, false);
    fillAll(source, Pixel{255, 255, 255, 255});

    // In the xor case the last two arguments cross over: 64 meets byte 2 (30 ^ 64 = 94) and the
    // third argument meets byte 3 (255 ^ 255 = 0). Lighten adds 16 to bytes below 240 and leaves
    // the others, so 239 becomes 255 and nothing wraps round.
    const OpCase cases[] = {
        {"fill at 0.0039 (o15 128) draws nothing", {0, 0, 0, 0},
         [&](CLinearBitmap& b) { b.fillRect(all, white, 255, 0.0039); }, 1, 1, {0, 0, 0, 0}},
        {"fill at 0.00394 (o15 129) blends", {0, 0, 0, 0},
         [&](CLinearBitmap& b) { b.fillRect(all, white, 255, 0.00394); }, 1, 1, {1, 1, 1, 1}},
        {"fill at 0.996 (o15 32637) blends", {0, 0, 0, 0},
         [&](CLinearBitmap& b) { b.fillRect(all, white, 255, 0.996); }, 1, 1, {254, 254, 254, 254}},
        {"fill at 0.9961 (o15 32640) writes", {0, 0, 0, 0},
         [&](CLinearBitmap& b) { b.fillRect(all, white, 255, 0.9961); }, 1, 1, {255, 255, 255, 255}},
        {"fill multiplies the colour's opacity", {0, 0, 0, 0},
         [&](CLinearBitmap& b) { b.fillRect(all, halfWhite, 255, 1.0); }, 5, 3, {128, 128, 128, 128}},
        {"fill writes byte 3 as 255 and takes the entry", {0, 0, 0, 0},
         [&](CLinearBitmap& b) { b.fillRect(all, red, 100, 1.0); }, 0, 0, {100, 0, 0, 255}},
        {"fill of index 256 is white", {0, 0, 0, 0},
         [&](CLinearBitmap& b) { b.fillRect(all, red, 256, 1.0); }, 2, 2, {255, 255, 255, 255}},
        {"fill of a colour without a ramp is white", {0, 0, 0, 0},
         [&](CLinearBitmap& b) { b.fillRect(all, noRamp, 3, 1.0); }, 2, 2, {255, 255, 255, 255}},
        {"fill leaves pixels outside the rectangle", {7, 7, 7, 7},
         [&](CLinearBitmap& b) { b.fillRect({1, 1, 2, 2}, white, 255, 1.0); }, 3, 1, {7, 7, 7, 7}},
        {"fill of an empty rectangle does nothing", {7, 7, 7, 7},
         [&](CLinearBitmap& b) { b.fillRect({1, 1, 0, 2}, white, 255, 1.0); }, 1, 1, {7, 7, 7, 7}},
        {"xor with (255, 255, 255, 64)", {10, 20, 30, 255},
         [&](CLinearBitmap& b) { b.xorRect(all, 255, 255, 255, 64); }, 4, 2, {245, 235, 94, 0}},
        {"xor twice restores", {10, 20, 30, 255},
         [&](CLinearBitmap& b) { b.xorRect(all, 1, 2, 3, 4); b.xorRect(all, 1, 2, 3, 4); }, 4, 2, {10, 20, 30, 255}},
        {"blend at 0.5", {0, 0, 0, 0},
         [&](CLinearBitmap& b) { b.blendFrom(source, 0.5); }, 3, 3, {128, 128, 128, 128}},
        {"blend at 0.0039 draws nothing", {0, 0, 0, 0},
         [&](CLinearBitmap& b) { b.blendFrom(source, 0.0039); }, 3, 3, {0, 0, 0, 0}},
        {"blend at 0.9961 copies", {0, 0, 0, 0},
         [&](CLinearBitmap& b) { b.blendFrom(source, 0.9961); }, 3, 3, {255, 255, 255, 255}},
        {"blend of a rectangle at 0.996", {0, 0, 0, 0},
         [&](CLinearBitmap& b) { b.blendRectFrom(source, {2, 1, 2, 2}, 0.996); }, 3, 2, {254, 254, 254, 254}},
        {"blend of a rectangle leaves the rest", {0, 0, 0, 0},
         [&](CLinearBitmap& b) { b.blendRectFrom(source, {2, 1, 2, 2}, 0.5); }, 4, 2, {0, 0, 0, 0}},
        {"lighten", {0, 239, 240, 255}, [&](CLinearBitmap& b) { b.lighten(); }, 5, 0, {16, 255, 240, 255}},
    };
    for (const OpCase& c : cases) {
        CLinearBitmap bitmap;
        bitmap.resize(6, 4, false);
        fillAll(bitmap, c.before);
        c.op(bitmap);
        EXPECT_EQ(pixelOf(bitmap, c.x, c.y), c.expected) << c.what;
    }
}

TEST(CLinearBitmap, BlendsOfUnequalSizesDoNothing)
{
    CLinearBitmap small, large;
    small.resize(3, 3, true);
    large.resize(4, 3, false);
    fillAll(large, Pixel{200, 200, 200, 200});
    // Both paths are tried, the blend and the outright copy. At 1.0 a plain copyFrom would take
    // over the source's size, so the width check shows that a blend never resizes its destination.
    for (const double opacity : {0.5, 1.0}) {
        small.blendRectFrom(large, {0, 0, 3, 3}, opacity);
        small.blendFrom(large, opacity);
        EXPECT_EQ(pixelOf(small, 1, 1), (Pixel{0, 0, 0, 0})) << opacity;
        EXPECT_EQ(small.width(), 3);
    }
}

TEST(CLinearBitmap, WideRowsBlendExactlyLikeTheByteRule)
{
    // Rows longer than the 16-byte steps, with a tail, against the scalar rule.
    CLinearBitmap dst, src;
    // A row is 19 * 4 = 76 bytes: four steps of 16 and a tail of 12.
    dst.resize(19, 2, false);
    src.resize(19, 2, false);
    fillCoordinates(dst, 3);
    for (std::int32_t y = 0; y < 2; ++y) {
        for (std::int32_t x = 0; x < 19; ++x) {
            // The bytes fall, rise, or stay at an extreme along the row, so a mix-up of channels
            // or neighbouring pixels shows. At x 18 they are 21 and 126, still in range.
            setPixel(src, x, y, Pixel{255 - x * 13, x * 7, 255, 0});
        }
    }
    CLinearBitmap expected;
    expected.copyFrom(dst);
    const std::int32_t o15 = 12345;
    for (std::int32_t i = 0; i < 19 * 2 * 4; ++i) {
        expected.pixels()[i] = blendByteRounded(expected.pixels()[i], src.pixels()[i], o15);
    }
    // Dividing by a power of two is exact in a double, so the bitmap arrives at the same factor,
    // 12345, as the loop above.
    dst.blendFrom(src, o15 / 32768.0);
    // The length is given explicitly, so zero bytes in the pixels don't end the comparison early.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(dst.pixels()), 19 * 2 * 4),
              std::string(reinterpret_cast<const char*>(expected.pixels()), 19 * 2 * 4));
}

// The offset is added to source coordinates to get the destination, whatever the rectangle's own
// corner is. With offset -5 source column 5 lands on column 0, so a rectangle 8 wide shows only
// its columns 5 to 7.
TEST(CLinearBitmap, BlitClipsOnTheDestinationAndReadsOnlyTheSource)
{
    CLinearBitmap source, dest;
    source.resize(10, 3, false);
    fillCoordinates(source, 1);
    dest.resize(6, 3, false);

    fillAll(dest, Pixel{9, 9, 9, 9});
    dest.blitFrom(source, -5, 0, {0, 0, 3, 3});
    EXPECT_EQ(pixelOf(dest, 0, 0), (Pixel{9, 9, 9, 9})); // entirely left of the destination

    dest.blitFrom(source, -5, 0, {0, 0, 8, 3});
    for (std::int32_t x = 0; x < 3; ++x) {
        EXPECT_EQ(pixelOf(dest, x, 1), pixelOf(source, x + 5, 1)) << x;
    }
    EXPECT_EQ(pixelOf(dest, 3, 1), (Pixel{9, 9, 9, 9}));

    // Past the right and bottom edges, and a source rectangle reaching past the source.
    fillAll(dest, Pixel{9, 9, 9, 9});
    // Source columns 7 to 12 are cut to 7 to 9 and land on 4 to 6, of which the destination has 4
    // and 5. Source row 0 lands on row 2, the last one.
    dest.blitFrom(source, -3, 2, {7, 0, 6, 5});
    EXPECT_EQ(pixelOf(dest, 4, 2), pixelOf(source, 7, 0));
    EXPECT_EQ(pixelOf(dest, 5, 2), pixelOf(source, 8, 0));
    EXPECT_EQ(pixelOf(dest, 3, 2), (Pixel{9, 9, 9, 9}));
    EXPECT_EQ(pixelOf(dest, 4, 1), (Pixel{9, 9, 9, 9}));
}

TEST(CLinearBitmap, CopiesTakeTheSourceSize)
{
    CLinearBitmap source, bitmap;
    source.resize(10, 5, false);
    fillCoordinates(source, 2);
    bitmap.resize(4, 4, true);
    bitmap.copyFrom(source);
    ASSERT_EQ(bitmap.width(), 10);
    ASSERT_EQ(bitmap.height(), 5);
    EXPECT_EQ(bitmap.stride(), 40);
    EXPECT_EQ(pixelOf(bitmap, 9, 4), pixelOf(source, 9, 4));

    CLinearBitmap partial;
    partial.resize(2, 2, false);
    // The destination takes the size of the whole source, not of the rectangle, and the copied
    // pixels keep their source positions.
    partial.copyRectFrom(source, {3, 1, 2, 3});
    ASSERT_EQ(partial.width(), 10);
    EXPECT_EQ(pixelOf(partial, 4, 3), pixelOf(source, 4, 3));
    EXPECT_EQ(pixelOf(partial, 3, 1), pixelOf(source, 3, 1));

    // A rectangle past the edges copies the part inside.
    fillAll(partial, Pixel{1, 1, 1, 1});
    // The size already matches, so the filled pixels survive outside the rectangle; only columns 8
    // and 9 of rows 3 and 4 are copied.
    partial.copyRectFrom(source, {8, 3, 100, 100});
    EXPECT_EQ(pixelOf(partial, 9, 4), pixelOf(source, 9, 4));
    EXPECT_EQ(pixelOf(partial, 7, 4), (Pixel{1, 1, 1, 1}));
}

TEST(CLinearBitmap, ResizeKeepsTheBlockForTheSameSizeAndEmptiesForZeroOrNegative)
{
    CLinearBitmap bitmap;
    bitmap.resize(5, 3, true);
    EXPECT_EQ(pixelOf(bitmap, 4, 2), (Pixel{0, 0, 0, 0}));
    const std::uint8_t* block = bitmap.pixels();
    bitmap.resize(5, 3, false);
    EXPECT_EQ(bitmap.pixels(), block);

    // Each round starts from a real size, so there is something to give up. An empty or negative
    // size yields the same null result as a successful resize and sets both dimensions to 0, even
    // when one was positive.
    for (const auto& size : {std::pair{0, 7}, std::pair{7, 0}, std::pair{-3, 4}, std::pair{4, -1}}) {
        bitmap.resize(5, 3, false);
        EXPECT_EQ(bitmap.resize(size.first, size.second, true), nullptr);
        EXPECT_EQ(bitmap.pixels(), nullptr) << size.first << " x " << size.second;
        EXPECT_EQ(bitmap.width(), 0);
        EXPECT_EQ(bitmap.height(), 0);
        EXPECT_EQ(bitmap.stride(), 0);
    }
}

TEST(CLinearBitmap, RectanglesOutsideTheBitmapDrawOnlyTheirInside)
{
    CColor white;
    white.buildLinearRamp(255, 255, 255);
    CLinearBitmap bitmap, other;
    bitmap.resize(4, 4, true);
    other.resize(4, 4, false);
    fillAll(other, Pixel{50, 50, 50, 50});

    // Covers columns and rows -2 to 0, so (0, 0) is the only pixel inside.
    bitmap.fillRect({-2, -2, 3, 3}, white, 255, 1.0);
    EXPECT_EQ(pixelOf(bitmap, 0, 0), (Pixel{255, 255, 255, 255}));
    EXPECT_EQ(pixelOf(bitmap, 1, 1), (Pixel{0, 0, 0, 0}));
    // Adding 3 to INT32_MAX doesn't fit in 32 bits, so the right and bottom edges must be found
    // without letting that sum wrap; otherwise the rectangle would look empty. The fill that
    // starts near INT32_MAX below tests the same for the left edge.
    bitmap.xorRect({3, 3, INT32_MAX, INT32_MAX}, 1, 1, 1, 1);
    EXPECT_EQ(pixelOf(bitmap, 3, 3), (Pixel{1, 1, 1, 1}));
    // Columns -5 to 0 and rows from 2 down leave column 0 of rows 2 and 3, and 50 at one half over
    // 0 is 25.
    bitmap.blendRectFrom(other, {-5, 2, 6, 100}, 0.5);
    EXPECT_EQ(pixelOf(bitmap, 0, 3), (Pixel{25, 25, 25, 25}));
    EXPECT_EQ(pixelOf(bitmap, 1, 3), (Pixel{0, 0, 0, 0}));
    bitmap.fillRect({INT32_MAX - 1, 0, 5, 5}, white, 255, 1.0); // far outside: nothing
    EXPECT_EQ(pixelOf(bitmap, 3, 0), (Pixel{0, 0, 0, 0}));
}

} // namespace
