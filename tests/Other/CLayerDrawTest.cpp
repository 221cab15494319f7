/*
 * Checks how a run-encoded layer is prepared and blended into a linear bitmap. CLayerDraw::setup
 * turns the layer, colour and opacity into a draw state with a 15-bit opacity, where 32768 is full
 * and 0 means nothing to draw. drawLayer then walks the runs of each visible row and hands every
 * span to a compositor picked by bytes per pixel, full or partial opacity, and run kind. The tests
 * take these stages in turn: setup alone, the compositors called directly, and whole layers drawn
 * with clipping. The draw state points to the layer, which must outlive it.
 */
#include "Other/CLayerDraw.h"

#include "Other/BitmapTestSupport.h"
#include "Other/CLinearBitmap.h"
#include "Other/LayerTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using namespace kep;
using glent::test::encodeLayer;
using glent::test::fillAll;
using glent::test::Pixel;
using glent::test::pixelOf;
using glent::test::rawBGRA;

// Unless plain is set, the colour's opacity multiplies the given one: 0.6 * 1.0 * 32768 = 19660.8,
// stored as 19661. Plain leaves out only that factor; the ramp is still the colour's.
TEST(CLayerDraw, SetupCutsLowOpacitiesAndDecidesFullOrPartial)
{
    CImageLayerData layer;
    encodeLayer(layer, 2, 2, 1, std::vector<std::uint8_t>(4, 255));
    layer.x = 5;
    layer.y = -1;
    CColor colour;
    colour.buildLinearRamp(10, 20, 30);
    colour.setOpacity(0.6);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        bool plain;
        double opacity;
        // Low values are cut by a threshold, not by rounding: 0.004996 would still round to 164
        // but gives 0, while 0.005 is kept as 164. NaN gives 0 as well.
        std::int32_t o15;
        // Near-full opacity is treated as full: 0.9961 gives 32640, below 32768, and still selects
        // the full compositors.
        bool partial;
    } cases[] = {
        {false, 1.0, 19661, true}, {true, 1.0, 32768, false}, {true, 0.004996, 0, false},
        {true, 0.005, 164, true},  {true, nan, 0, false},     {false, 0.008, 0, false}, // 0.0048 after the colour
        {true, 0.9961, 32640, false},
    };
    for (const Case& c : cases) {
        CLayerDraw draw;
        draw.setup(&layer, &colour, c.plain, c.opacity);
        EXPECT_EQ(draw.opacity15, c.o15) << c.plain << " " << c.opacity;
        // With opacity15 at 0 there is nothing to draw, so the other fields are not compared.
        if (c.o15 > 0) {
            EXPECT_EQ(draw.partial, c.partial) << c.opacity;
            EXPECT_EQ(draw.ramp, colour.ramp());
            EXPECT_EQ(draw.layerData, &layer);
            EXPECT_EQ(draw.bytesPerPixel, 1);
            EXPECT_EQ(draw.width, 2);
            EXPECT_EQ(draw.xOffset, 5);
            EXPECT_EQ(draw.yOffset, -1);
        }
    }

    // A layer of width 0 gets opacity 0 even at full requested opacity, so an empty layer needs no
    // separate check when drawing.
    CImageLayerData empty;
    encodeLayer(empty, 0, 3, 4, {});
    CLayerDraw draw;
    draw.setup(&empty, &colour, true, 1.0);
    EXPECT_EQ(draw.opacity15, 0);

    CColor noRamp;
    draw.setup(&layer, &noRamp, false, 1.0);
    // A colour without a ramp still yields a usable pointer, so compositors can index it without a
    // null test. Entries are four bytes each, so value v starts at v * 4.
    ASSERT_NE(draw.ramp, nullptr);
    EXPECT_EQ(draw.ramp[255 * 4], 255); // white
    EXPECT_EQ(draw.ramp[7 * 4 + 2], 255);
}

// The destination every compositor case starts from, the ramp and the partial opacity (0.6).
constexpr Pixel kDest{40, 200, 100, 77};
// 0.6 * 32768 = 19660.8, rounded up.
constexpr std::int32_t kPartial = 19661;

TEST(CLayerDraw, SpanCompositorsFollowTheirTable)
{
    std::vector<std::uint8_t> ramp(1024, 0);
    const std::uint8_t r255[4] = {250, 10, 128, 255};
    const std::uint8_t r7[4] = {200, 100, 50, 255};
    std::copy(r255, r255 + 4, ramp.begin() + 255 * 4);
    std::copy(r7, r7 + 4, ramp.begin() + 7 * 4);
    struct Case {
        const char* what;
        // The kind is the index into the compositor table: 0 leaves the destination alone, 1 has
        // an alpha for each pixel, 2 is opaque with one value per pixel, and 3 is opaque with a
        // single value for the whole run.
        std::int32_t bpp, kind;
        bool partial;
        std::vector<std::uint8_t> pixelPayload; // one pixel's payload (repeated per pixel unless kind 3)
        // Traced for the first case: alpha 128 moves 40 towards 250 by 210 * 128 / 255 = 105.4,
        // giving 145, and byte 3 stays 77. Results are exact and differ by kind: a partial shade
        // gives 140 and 184 in bytes 1 and 3 for kind 2, but 139 and 77 for kind 3.
        Pixel expected;
    } cases[] = {
        {"mask partial-alpha full", 1, 1, false, {128}, {145, 105, 114, 77}},
        {"mask partial-alpha partial", 1, 1, true, {128}, {103, 142, 108, 77}},
        {"mask opaque full writes the entry", 1, 2, false, {}, {250, 10, 128, 255}},
        {"mask one-value full writes the entry", 1, 3, false, {}, {250, 10, 128, 255}},
        {"mask opaque partial keeps byte 3", 1, 2, true, {}, {166, 85, 116, 77}},
        {"mask one-value partial keeps byte 3", 1, 3, true, {}, {166, 85, 116, 77}},
        {"shade partial-alpha full", 2, 1, false, {7, 128}, {120, 150, 75, 77}},
        {"shade partial-alpha partial", 2, 1, true, {7, 128}, {88, 170, 85, 130}},
        {"shade opaque full", 2, 2, false, {7}, {200, 100, 50, 255}},
        {"shade opaque partial", 2, 2, true, {7}, {136, 140, 70, 184}},
        {"shade one-value full", 2, 3, false, {7}, {200, 100, 50, 255}},
        {"shade one-value partial", 2, 3, true, {7}, {136, 139, 69, 77}},
        {"colour partial-alpha full", 4, 1, false, {30, 20, 10, 128}, {35, 110, 55, 103}},
        {"colour partial-alpha partial", 4, 1, true, {30, 20, 10, 128}, {37, 147, 73, 92}},
        {"colour opaque full copies byte 3 too", 4, 2, false, {30, 20, 10, 200}, {30, 20, 10, 200}},
        {"colour opaque partial", 4, 2, true, {30, 20, 10, 255}, {34, 92, 46, 184}},
        {"colour one-value full writes 255", 4, 3, false, {30, 20, 10, 200}, {30, 20, 10, 255}},
        {"colour one-value partial", 4, 3, true, {30, 20, 10, 255}, {34, 92, 46, 184}},
    };
    for (const std::int32_t bpp : {1, 2, 4}) {
        for (const bool partial : {false, true}) {
            std::uint8_t dst[4];
            std::copy(kDest.begin(), kDest.end(), dst);
            // All bytes are 255, so a kind 0 compositor that read the payload would visibly change
            // the destination.
            const std::uint8_t payload[4] = {255, 255, 255, 255};
            CLayerDraw::compositors(bpp, partial)[0](payload, dst, 1, partial ? kPartial : 32768, ramp.data());
            EXPECT_EQ((Pixel{dst[0], dst[1], dst[2], dst[3]}), kDest) << "kind 0, bpp " << bpp;
        }
    }
    // Spans of 1 and of 7 pixels (four-pixel steps and a tail) give the same pixels.
    for (const Case& c : cases) {
        for (const std::int32_t count : {1, 7}) {
            std::vector<std::uint8_t> payload;
            for (std::int32_t i = 0; i < (c.kind == 3 ? 1 : count); ++i) {
                payload.insert(payload.end(), c.pixelPayload.begin(), c.pixelPayload.end());
            }
            // The spare bytes also give data() real storage to point at when the payload is empty.
            payload.resize(payload.size() + 4); // a mask's opaque runs have no payload
            std::vector<std::uint8_t> dst;
            for (std::int32_t i = 0; i < count; ++i) {
                dst.insert(dst.end(), kDest.begin(), kDest.end());
            }
            CLayerDraw::compositors(c.bpp, c.partial)[c.kind](payload.data(), dst.data(), count,
                                                              c.partial ? kPartial : 32768, ramp.data());
            for (std::int32_t i = 0; i < count; ++i) {
                const std::uint8_t* p = dst.data() + 4 * i;
                EXPECT_EQ((Pixel{p[0], p[1], p[2], p[3]}), c.expected) << c.what << ", pixel " << i << " of " << count;
            }
        }
    }
    // Only 1, 2 and 4 bytes per pixel have a table; other sizes must be caught by testing for null
    // before indexing.
    EXPECT_EQ(CLayerDraw::compositors(3, false), nullptr);
}

// Ties setup, run decoding and blending together on one pixel: shade 7 selects the ramp entry and
// alpha 128 scales it over black, so 200 * 128 / 255 = 100.4 becomes 100. Byte 3 stays 0, as in
// the full partial-alpha shade case above.
TEST(CLayerDraw, FullShadePixelOverBlack)
{
    CImageLayerData layer;
    encodeLayer(layer, 1, 1, 2, {7, 128});
    CColor colour;
    colour.buildLinearRamp(0, 0, 0);
    const std::uint8_t r7[4] = {200, 100, 50, 255};
    // Overwrites entry 7 in place, which needs the ramp that buildLinearRamp has just made;
    // building it afterwards would lose the entry.
    std::copy(r7, r7 + 4, colour.ramp() + 7 * 4);
    CLinearBitmap bitmap;
    bitmap.resize(1, 1, true);
    CLayerDraw draw;
    draw.setup(&layer, &colour, false, 1.0);
    bitmap.drawLayer(draw, 0, 0, bitmap.bounds());
    EXPECT_EQ(pixelOf(bitmap, 0, 0), (Pixel{100, 50, 25, 0}));
}

// A 4-byte layer 10 pixels wide: row 0 is five distinct opaque pixels (one kind-2 run) then five
// equal ones (a kind-3 run); row 1 is transparent (offset 0); row 2 is one kind-3 run.
class DrawLayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::vector<std::vector<int>> rgba;
        for (int i = 0; i < 5; ++i) {
            // Each value names its column, 10 * (column + 1), so a test can tell from a pixel
            // which layer column landed there.
            rgba.push_back({10 * (i + 1), 0, 0, 255});
        }
        for (int i = 0; i < 5; ++i) {
            rgba.push_back({0, 99, 0, 255});
        }
        for (int i = 0; i < 10; ++i) {
            rgba.push_back({0, 0, 0, 0});
        }
        for (int i = 0; i < 10; ++i) {
            rgba.push_back({1, 2, 3, 255});
        }
        encodeLayer(layer, 10, 3, 4, rawBGRA(rgba));
        // The colour may be null here because plain drawing takes no opacity from it.
        draw.setup(&layer, nullptr, true, 1.0);
        // Two columns wider than the layer, so pixels beyond its right end can be checked too.
        bitmap.resize(12, 3, false);
        fillAll(bitmap, kBackground);
    }

    // A value that occurs nowhere in the layer, so an untouched pixel cannot be mistaken for a
    // drawn one.
    static constexpr Pixel kBackground{7, 7, 7, 7};
    // Declared before draw, which points to it, so it is destroyed after draw.
    CImageLayerData layer;
    CLayerDraw draw;
    CLinearBitmap bitmap;
};

TEST_F(DrawLayerTest, LeftEdgeSkipsIntoRuns)
{
    // x = -3: three pixels of the kind-2 run are skipped.
    bitmap.drawLayer(draw, -3, 0, bitmap.bounds());
    // Bitmap column 0 shows layer column 3, whose value is 10 * 4 = 40. The layer's last column,
    // 9, lands on column 6, so column 7 keeps the background.
    EXPECT_EQ(pixelOf(bitmap, 0, 0), (Pixel{40, 0, 0, 255}));
    EXPECT_EQ(pixelOf(bitmap, 1, 0), (Pixel{50, 0, 0, 255}));
    EXPECT_EQ(pixelOf(bitmap, 6, 0), (Pixel{0, 99, 0, 255}));
    EXPECT_EQ(pixelOf(bitmap, 7, 0), kBackground);
    EXPECT_EQ(pixelOf(bitmap, 6, 2), (Pixel{1, 2, 3, 255}));
    EXPECT_EQ(pixelOf(bitmap, 7, 2), kBackground);

    // x = -7: the skip ends inside the kind-3 run, whose value is used for the rest of it.
    fillAll(bitmap, kBackground);
    // The skip uses up all five pixels of the first run and two of the second, leaving three
    // pixels for columns 0 to 2.
    bitmap.drawLayer(draw, -7, 0, bitmap.bounds());
    EXPECT_EQ(pixelOf(bitmap, 0, 0), (Pixel{0, 99, 0, 255}));
    EXPECT_EQ(pixelOf(bitmap, 2, 0), (Pixel{0, 99, 0, 255}));
    EXPECT_EQ(pixelOf(bitmap, 3, 0), kBackground);
}

TEST_F(DrawLayerTest, ClipEdgesInsideRunsAndEmptyRows)
{
    // Clip columns 3 to 6 and rows 0 to 1: the right edge falls inside the kind-3 run of row 0.
    bitmap.drawLayer(draw, 1, 0, {3, 0, 4, 3});
    // The clip rectangle is given as left, top, width and height: from column 3 a width of 4 ends
    // at column 6. With the layer at x = 1, column 3 shows layer column 2, which is 30.
    EXPECT_EQ(pixelOf(bitmap, 2, 0), kBackground);
    EXPECT_EQ(pixelOf(bitmap, 3, 0), (Pixel{30, 0, 0, 255}));
    EXPECT_EQ(pixelOf(bitmap, 6, 0), (Pixel{0, 99, 0, 255}));
    EXPECT_EQ(pixelOf(bitmap, 7, 0), kBackground);
    for (std::int32_t x = 0; x < 12; ++x) {
        EXPECT_EQ(pixelOf(bitmap, x, 1), kBackground) << x; // offset 0: the row stays
    }
    EXPECT_EQ(pixelOf(bitmap, 3, 2), (Pixel{1, 2, 3, 255})); // its own offset
    EXPECT_EQ(pixelOf(bitmap, 7, 2), kBackground);
}

TEST_F(DrawLayerTest, ClipsToTheBitmapWhateverTheClipRectangle)
{
    CLinearBitmap small;
    small.resize(4, 2, false);
    fillAll(small, kBackground);
    // A clip rectangle larger than the bitmap must not cause writes outside it. At -1, -1 the
    // bitmap's rows 0 and 1 show layer rows 1 and 2, and column 3 shows layer column 4.
    small.drawLayer(draw, -1, -1, {-100, -100, 1000, 1000});
    EXPECT_EQ(pixelOf(small, 0, 0), kBackground); // layer row 1 is transparent
    EXPECT_EQ(pixelOf(small, 3, 1), (Pixel{1, 2, 3, 255}));
    small.drawLayer(draw, 100, 100, {0, 0, 4, 2}); // far outside
    // At these extremes the layer's right edge, INT32_MAX + 10, does not fit 32 bits, so the
    // clipping has to cope with such sums. Nothing may be drawn, and the pixel from the first call
    // must survive.
    small.drawLayer(draw, INT32_MAX, INT32_MIN, {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX});
    EXPECT_EQ(pixelOf(small, 0, 1), (Pixel{1, 2, 3, 255}));
}

// Follows the white fallback ramp through to the bitmap. The opaque pixel copies the whole entry,
// byte 3 included; the one with alpha 128 is blended over black, comes out at 127 through
// rounding, and leaves byte 3 at 0.
TEST(CLayerDraw, MasksWithoutARampDrawWhite)
{
    CImageLayerData layer;
    encodeLayer(layer, 2, 1, 1, {255, 128});
    CColor noRamp;
    CLayerDraw draw;
    draw.setup(&layer, &noRamp, false, 1.0);
    CLinearBitmap bitmap;
    bitmap.resize(2, 1, true);
    bitmap.drawLayer(draw, 0, 0, bitmap.bounds());
    EXPECT_EQ(pixelOf(bitmap, 0, 0), (Pixel{255, 255, 255, 255}));
    EXPECT_EQ(pixelOf(bitmap, 1, 0), (Pixel{127, 127, 127, 0}));
}

} // namespace
