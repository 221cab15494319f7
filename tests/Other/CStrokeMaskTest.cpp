// Brush strokes: segment clipping, stamp counts and end stamps, coverage kept by maximum, the
// compositing thresholds, far-off positions, graphs cut to their visible points, and direct
// stamping, which adds stamps up.

#include "Other/CStrokeMask.h"

#include "Other/BitmapTestSupport.h"
#include "Other/BrushTestSupport.h"
#include "Other/CColor.h"
#include "Other/CLinearBitmap.h"
#include "Other/CPolylineDraw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using namespace kep;
using glent::test::fillAll;
using glent::test::Pixel;
using glent::test::pixelOf;

// Draws brush strokes on small masks and bitmaps and reads single pixels back. A stroke takes one
// of two paths: strokePolyline gathers stamps in a mask, which drawBrushPolyline then composites
// onto the bitmap in one go, while stampPolyline blends each stamp straight into the pixels. Where
// stamps overlap the two therefore differ, and the tests repeat points on one place to show it.
// Expected values come from the brush's own table, whose rows are 64 bytes apart, or from small
// hand-made stamps. The clipping and graph-range helpers are checked on their own with tables of
// cases.
const Pixel kMaskClear{0, 0, 0, 0};

// The result only points to the points, brush and colour, so all three must outlive it; a
// temporary vector is fine only within the call's own full expression.
CPolylineDraw brushDraw(const std::vector<double>& points, const CBrush& brush, const CColor& color,
                        double opacity = 1.0)
{
    CPolylineDraw draw;
    draw.points = points.data();
    // Points are x, y pairs: six doubles make three points.
    draw.count = static_cast<std::int32_t>(points.size() / 2);
    draw.brush = &brush;
    draw.color = &color;
    draw.opacity = opacity;
    return draw;
}

// Pixels that differ from value, as a count.
int maskChangedPixels(const CLinearBitmap& bitmap, const Pixel& value)
{
    return static_cast<int>(glent::test::changedPixels(bitmap, value).size());
}

TEST(ClipSegment, CohenSutherlandOnTheRectangle)
{
    const double nan = std::nan("");
    // In the corner case the ends lie left of and above the rectangle, so they share no outside
    // code. Cutting the first end at x = 0 gives y = -1, which is above like the other end, and
    // only then is the segment rejected. NaN compares false with each limit and would otherwise
    // pass for inside.
    struct Case {
        const char* what;
        double in[4];
        bool rejected;
        // Left empty for rejected segments, whose coordinates are not checked.
        double out[4];
    } cases[] = {
        {"inside", {1, 1, 5, 5}, false, {1, 1, 5, 5}},
        {"left of it", {-5, 1, -1, 5}, true, {}},
        {"across the left edge", {-5, 5, 5, 5}, false, {0, 5, 5, 5}},
        {"across top and bottom", {5, -5, 5, 15}, false, {5, 0, 5, 10}},
        {"end outside on the right", {5, 5, 15, 5}, false, {5, 5, 10, 5}},
        {"past the corner, no common code", {-5, 4, 4, -5}, true, {}},
        {"NaN coordinate", {1, nan, 5, 5}, true, {}},
        {"infinite coordinate", {1, 1, std::numeric_limits<double>::infinity(), 5}, true, {}},
    };
    for (const Case& c : cases) {
        // clipSegment returns true for a rejected segment and otherwise rewrites these four in
        // place, hence the copies.
        double x0 = c.in[0], y0 = c.in[1], x1 = c.in[2], y1 = c.in[3];
        EXPECT_EQ(clipSegment(0, 0, 10, 10, x0, y0, x1, y1), c.rejected) << c.what;
        if (!c.rejected) {
            EXPECT_DOUBLE_EQ(x0, c.out[0]) << c.what;
            EXPECT_DOUBLE_EQ(y0, c.out[1]) << c.what;
            EXPECT_DOUBLE_EQ(x1, c.out[2]) << c.what;
            EXPECT_DOUBLE_EQ(y1, c.out[3]) << c.what;
        }
    }
}

TEST(CStrokeMask, StampsPerSegmentAndTheEndStamp)
{
    CBrush brush;
    brush.build(4, 2.0);
    CStrokeMask mask;
    mask.init(20, 20);
    // 10 px with diameter 2: floor(10 x 3.7 / 2) = 18 stamps, then one at the end.
    const double line[] = {2, 5, 12, 5};
    EXPECT_EQ(mask.strokePolyline(line, 2, brush, 0, 0), 19);
    // A last segment wholly outside the mask gets no end stamp.
    const double out[] = {2, 2, -40, 2, -40, -40};
    // This segment leaves through the left edge but is partly inside, so it still counts an end
    // stamp.
    const std::int64_t twoPoints = mask.strokePolyline(out, 2, brush, 0, 0);
    // The third point adds a segment at x = -40 that gives no stamps. It is now the last one, so
    // the end stamp is lost too and the count drops by one.
    EXPECT_EQ(mask.strokePolyline(out, 3, brush, 0, 0), twoPoints - 1);
    // One point alone stamps nothing.
    EXPECT_EQ(mask.strokePolyline(line, 1, brush, 0, 0), 0);
}

TEST(CStrokeMask, OverlappingStampsKeepTheLargestCoverage)
{
    CBrush brush;
    brush.build(4, 3.0);
    CStrokeMask mask;
    mask.init(20, 20);
    // Three stamps on the same place (two empty segments and the end stamp) give exactly one
    // stamp's bytes: stamp (0, 0), its corner at pixel (4, 4).
    const double same[] = {5, 5, 5, 5, 5, 5};
    EXPECT_EQ(mask.strokePolyline(same, 3, brush, 0, 0), 3);
    // Stamp (0, 0) starts at the table's first byte, and its row j begins at j x 64.
    const std::uint8_t* t = brush.table();
    for (int j = 0; j < 4; ++j) {
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(mask.coverageAt(4 + k, 4 + j), t[j * 64 + k]) << k << "," << j;
        }
    }
    // The stamp covers columns 4 to 7, so column 8 is the first one beyond it.
    EXPECT_EQ(mask.coverageAt(8, 5), 0);
    // The next stroke starts from a clear mask.
    const double elsewhere[] = {15, 15, 16, 15};
    mask.strokePolyline(elsewhere, 2, brush, 0, 0);
    EXPECT_EQ(mask.coverageAt(5, 5), 0);
    EXPECT_EQ(mask.coverageAt(15, 15), 255);
}

TEST(CStrokeMask, CoverageBelowThreeLeavesThePixel)
{
    // One 2 x 2 stamp with coverage 1, 2 / 3, 255, its corner on the point.
    CBrush brush;
    // The bytes go row by row: 1 and 2 land on pixels (5, 5) and (6, 5), 3 and 255 on (5, 6) and
    // (6, 6).
    ASSERT_TRUE(glent::test::readOneStampBrush(brush, 0.0, 2.0, 2, std::string("\x01\x02\x03\xff", 4)));
    CColor white; // no ramp: white
    CColor halfWhite;
    halfWhite.setOpacity(0.5);
    const double nan = std::nan("");
    // The colour's opacity and the draw's opacity have the same effect: 0.5 in either gives 127.
    // An opacity of 2 acts as 1, and NaN acts as 0.
    struct Case {
        const CColor* color;
        double opacity;
        int full;  // the pixel under coverage 255
        int faint; // under coverage 3
    } cases[] = {
        {&white, 1.0, 254, 3}, {&white, 0.5, 127, 1}, {&halfWhite, 1.0, 127, 1},
        {&white, 2.0, 254, 3}, {&white, 0.0, 0, 0},   {&white, nan, 0, 0},
    };
    // A single point would draw nothing, so it is given twice. The empty segment and the end stamp
    // fall on the same place, and the maximum keeps them equal to one stamp.
    const std::vector<double> points{5, 5, 5, 5};
    for (const Case& c : cases) {
        CLinearBitmap bitmap;
        bitmap.resize(12, 12, true);
        bitmap.drawBrushPolyline(brushDraw(points, brush, *c.color, c.opacity), 0, 0, bitmap.bounds());
        EXPECT_EQ(pixelOf(bitmap, 5, 5), kMaskClear) << c.opacity;
        EXPECT_EQ(pixelOf(bitmap, 6, 5), kMaskClear) << c.opacity;
        EXPECT_EQ(pixelOf(bitmap, 5, 6), (Pixel{c.faint, c.faint, c.faint, c.faint})) << c.opacity;
        EXPECT_EQ(pixelOf(bitmap, 6, 6), (Pixel{c.full, c.full, c.full, c.full})) << c.opacity;
        // Only the pixels under coverage 3 and 255 may change.
        EXPECT_EQ(maskChangedPixels(bitmap, kMaskClear), c.full > 0 ? 2 : 0) << c.opacity;
    }
}

TEST(CStrokeMask, PositionsBeyond2047PixelsLandWhereTheyBelong)
{
    CBrush brush;
    brush.build(4, 2.0);
    CColor white;
    CLinearBitmap bitmap;
    bitmap.resize(3000, 4, true);
    // Pixel 2700 lies in the middle of this line; 2400 and 100 lie well left of its start and
    // catch a stroke that lands in the wrong place.
    const std::vector<double> points{2500, 1, 2900, 1};
    bitmap.drawBrushPolyline(brushDraw(points, brush, white), 0, 0, bitmap.bounds());
    EXPECT_EQ(pixelOf(bitmap, 2700, 1)[0], 254);
    EXPECT_EQ(pixelOf(bitmap, 2400, 1), kMaskClear);
    EXPECT_EQ(pixelOf(bitmap, 100, 1), kMaskClear);
}

TEST(CStrokeMask, EmptyBrushesAndCountsBelowTwoDrawNothing)
{
    CColor white;
    CBrush none;
    none.build(4, 0.0);
    CBrush nanBrush;
    // A NaN diameter is not caught by a comparison with zero, so it needs a case of its own.
    nanBrush.build(4, std::nan(""));
    CBrush usable;
    usable.build(4, 3.0);
    const std::vector<double> points{2, 2, 10, 8, 3, 9};
    using Op = void (CLinearBitmap::*)(const CPolylineDraw&, std::int32_t, std::int32_t, const CIntRect&);
    // The three drawing methods share one signature, so a member pointer runs the same cases
    // through each.
    for (const Op op : {&CLinearBitmap::drawBrushPolyline, &CLinearBitmap::drawBrushGraph, &CLinearBitmap::stampPolyline}) {
        for (const CBrush* brush : {&none, &nanBrush}) {
            CLinearBitmap bitmap;
            bitmap.resize(12, 12, true);
            (bitmap.*op)(brushDraw(points, *brush, white), 0, 0, bitmap.bounds());
            EXPECT_EQ(maskChangedPixels(bitmap, kMaskClear), 0);
        }
        CLinearBitmap bitmap;
        bitmap.resize(12, 12, true);
        CPolylineDraw noPoints = brushDraw(points, usable, white);
        // The points and brush stay valid, so the count alone must stop the drawing. Zero is used
        // because stampPolyline does draw a stamp for one point.
        noPoints.count = 0;
        (bitmap.*op)(noPoints, 0, 0, bitmap.bounds());
        EXPECT_EQ(maskChangedPixels(bitmap, kMaskClear), 0);
    }
}

TEST(CStrokeMask, FollowsTheBitmapsSize)
{
    CBrush brush;
    brush.build(4, 3.0);
    CColor white;
    CLinearBitmap bitmap;
    bitmap.resize(20, 20, true);
    // The mask is made by the first brush stroke, not by resize.
    EXPECT_EQ(bitmap.strokeMask(), nullptr);
    const std::vector<double> first{2, 2, 10, 2};
    bitmap.drawBrushPolyline(brushDraw(first, brush, white), 0, 0, bitmap.bounds());
    ASSERT_NE(bitmap.strokeMask(), nullptr);
    bitmap.resize(60, 40, true);
    // This stroke lies wholly outside the old 20 x 20 area, so a mask that kept its first size
    // would lose all of it.
    const std::vector<double> second{40, 30, 55, 30};
    bitmap.drawBrushPolyline(brushDraw(second, brush, white), 0, 0, bitmap.bounds());
    EXPECT_EQ(bitmap.strokeMask()->width(), 60);
    EXPECT_EQ(bitmap.strokeMask()->height(), 40);
    EXPECT_EQ(pixelOf(bitmap, 50, 30)[0], 254);
}

TEST(CLinearBitmap, GraphRangeTakesThePointsThatCanReachTheClip)
{
    struct Case {
        const char* what;
        // Position of the first point; each further point stands one pixel to the right.
        double firstX;
        std::int32_t count;
        bool drawn;
        // Index of the first point kept. From 5, five steps reach the limit 10, and the 20 points
        // at 10 to 29 are taken. With 12 points 12 - 5 = 7 remain; with 6 only one does, which
        // makes no segment, so nothing is drawn. From 12.5 the last point below 30 is 29.5, the
        // 18th.
        std::int32_t start;
        std::int32_t taken;
    } cases[] = {
        // Limits [10, 30).
        {"5 left of the left limit", 5.0, 100, true, 5, 20},
        {"5 left, short", 5.0, 12, true, 5, 7},
        {"5 left, one point left", 5.0, 6, false, 0, 0},
        {"inside, cut at the right limit", 12.5, 100, true, 0, 18},
        {"inside, all", 12.0, 5, true, 0, 5},
        {"at the right limit", 30.0, 100, false, 0, 0},
        {"one point before the right limit", 29.0, 100, false, 0, 0},
        {"NaN", std::nan(""), 100, false, 0, 0},
    };
    for (const Case& c : cases) {
        std::int32_t start = -1;
        std::int32_t taken = -1;
        EXPECT_EQ(CLinearBitmap::graphRange(c.firstX, c.count, 10, 30, start, taken), c.drawn) << c.what;
        if (c.drawn) {
            EXPECT_EQ(start, c.start) << c.what;
            EXPECT_EQ(taken, c.taken) << c.what;
        }
    }
}

TEST(CLinearBitmap, ABrushGraphDrawsInItsClipWhatTheWholePolylineDraws)
{
    CBrush brush;
    brush.build(4, 3.0);
    CColor white;
    std::vector<double> points;
    for (int k = 0; k < 100; ++k) {
        // The x values run from -30 to 69 in steps of one pixel, the spacing a graph is cut by,
        // and reach past the clip on both sides.
        points.push_back(k - 30.0);
        points.push_back(40.0 + 12.0 * std::sin(k / 5.0));
    }
    // The bitmap stands at window (10, 25): offset (-10, -25).
    const CIntRect clip{5, 0, 20, 30};
    CLinearBitmap whole;
    CLinearBitmap graph;
    for (CLinearBitmap* b : {&whole, &graph}) {
        b->resize(40, 30, true);
    }
    whole.drawBrushPolyline(brushDraw(points, brush, white), -10, -25, clip);
    // Points just outside the clip still matter, because their stamps reach into it; a cut exactly
    // at its edges would make the border columns differ from the whole polyline.
    graph.drawBrushGraph(brushDraw(points, brush, white), -10, -25, clip);
    int drawn = 0;
    for (std::int32_t y = 0; y < 30; ++y) {
        for (std::int32_t x = 0; x < 40; ++x) {
            EXPECT_EQ(pixelOf(graph, x, y), pixelOf(whole, x, y)) << x << "," << y;
            const bool inClip = x >= clip.x && x < clip.x + clip.width;
            if (!inClip) {
                EXPECT_EQ(pixelOf(graph, x, y), kMaskClear) << x << "," << y;
            }
            drawn += pixelOf(graph, x, y) != kMaskClear ? 1 : 0;
        }
    }
    // Guards against a false pass in which both bitmaps stay empty.
    EXPECT_GT(drawn, 40);
}

TEST(CLinearBitmap, StampPolylineCompositesEveryStamp)
{
    CBrush brush;
    brush.build(4, 3.0);
    CColor white;
    const std::uint8_t* t = brush.table();
    // Three points on one place: two empty segments, one stamp each, none at the end. The stamp's
    // corner is at pixel (4, 4) (point 5 - stamp offset 1).
    const std::vector<double> points{5, 5, 5, 5, 5, 5};
    for (const double opacity : {1.0, 0.5}) {
        CLinearBitmap bitmap;
        bitmap.resize(12, 12, true);
        bitmap.stampPolyline(brushDraw(points, brush, white, opacity), 0, 0, bitmap.bounds());
        for (int j = 0; j < 4; ++j) {
            for (int k = 0; k < 4; ++k) {
                const std::int64_t c = t[j * 64 + k];
                const auto once = [&](std::int64_t d) {
                    // Opacity 0.5 is 16384 of 32768, so its 15 bits add to the 8 of the coverage
                    // and the shift becomes 23. For coverage 255 on a clear pixel, full opacity
                    // gives 255 x 255 >> 8 = 254 and half opacity gives 127.
                    return opacity == 1.0 ? d + (((255 - d) * c) >> 8) : d + (((255 - d) * 16384 * c) >> 23);
                };
                // Two stamps blend one after the other: at half opacity and coverage 255 the pixel
                // goes from 0 to 127 and then to 190, where keeping the maximum would stay at 127.
                const int expected = static_cast<int>(once(once(0)));
                // The fourth value stays 0, unlike drawing through the mask, which changes all
                // four.
                EXPECT_EQ(pixelOf(bitmap, 4 + k, 4 + j), (Pixel{expected, expected, expected, 0}))
                    << k << "," << j << " at " << opacity;
            }
        }
        EXPECT_EQ(pixelOf(bitmap, 3, 5), kMaskClear);
        EXPECT_EQ(pixelOf(bitmap, 8, 5), kMaskClear);
    }
    // One point gets one stamp; the clip cuts it.
    CLinearBitmap bitmap;
    bitmap.resize(12, 12, true);
    const std::vector<double> one{5, 5};
    // The clip ends after row 5 while the stamp covers rows 4 to 7, so row 5 is drawn and row 6 is
    // not.
    bitmap.stampPolyline(brushDraw(one, brush, white), 0, 0, CIntRect{0, 0, 12, 6});
    EXPECT_EQ(pixelOf(bitmap, 5, 5)[0], 254);
    EXPECT_EQ(pixelOf(bitmap, 5, 6), kMaskClear);
}

} // namespace
