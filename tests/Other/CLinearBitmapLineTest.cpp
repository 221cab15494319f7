// One-pixel spans, Bresenham lines, thin polylines and graphs, the gradient graph fill and its
// column operations. Pixels are checked by exact values.

#include "Other/CLinearBitmap.h"

#include "Other/BitmapTestSupport.h"
#include "Other/CColor.h"
#include "Other/CPolylineDraw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace {

using namespace kep;
using glent::test::fillAll;
using glent::test::Pixel;
using glent::test::pixelOf;

using glent::test::PixelSet;

// The value resize leaves when asked to clear. Byte 3 is 0 as well, so opaque black (0, 0, 0, 255)
// still counts as a changed pixel; the fill tests rely on that to tell a black row from an
// untouched one.
const Pixel kClear{0, 0, 0, 0};

PixelSet changed(const CLinearBitmap& bitmap)
{
    return glent::test::changedPixels(bitmap, kClear);
}

// The result only points at the caller's points and colour, so both must outlive it and the vector
// must not be reassigned in between. The vector holds x and y in turn, which is why the count is
// half its size.
CPolylineDraw lineDraw(const std::vector<double>& points, const CColor& color, double opacity = 1.0)
{
    CPolylineDraw draw;
    draw.points = points.data();
    draw.count = static_cast<std::int32_t>(points.size() / 2);
    draw.color = &color;
    draw.opacity = opacity;
    return draw;
}

// Points (x0 + k, y) of a graph.
std::vector<double> graphPoints(double x0, const std::vector<double>& ys)
{
    std::vector<double> out;
    for (std::size_t k = 0; k < ys.size(); ++k) {
        out.push_back(x0 + static_cast<double>(k));
        out.push_back(ys[k]);
    }
    return out;
}

// For a row, a0 and a1 are the first and last x and at is the y; for a column they are the first
// and last y and at is the x. Both ends belong to the span, so equal ends draw one pixel and a
// reversed pair draws none. A span from -3 to 1 is cut to 0 and 1.
TEST(CLinearBitmapLine, SpansIncludeBothEndsAndStayInTheBitmap)
{
    struct Case {
        const char* what;
        bool vertical;
        int a0, a1, at;
        PixelSet expected;
    } cases[] = {
        {"x1 < x0", false, 5, 4, 2, {}},
        {"x0 = x1", false, 5, 5, 2, {{5, 2}}},
        {"cut at the left", false, -3, 1, 2, {{0, 2}, {1, 2}}},
        {"row outside", false, 0, 3, 8, {}},
        {"y1 < y0", true, 5, 4, 2, {}},
        {"column", true, 6, 7, 1, {{1, 6}, {1, 7}}},
        {"cut at the bottom", true, 6, 30, 1, {{1, 6}, {1, 7}}},
    };
    for (const Case& c : cases) {
        CLinearBitmap bitmap;
        bitmap.resize(8, 8, true);
        if (c.vertical) {
            bitmap.drawVLine(c.at, c.a0, c.a1, 10, 20, 30, 32768);
        } else {
            bitmap.drawHLine(c.a0, c.a1, c.at, 10, 20, 30, 32768);
        }
        EXPECT_EQ(changed(bitmap), c.expected) << c.what;
        for (const auto& [x, y] : c.expected) {
            EXPECT_EQ(pixelOf(bitmap, x, y), (Pixel{10, 20, 30, 255})) << c.what;
        }
    }
    // Below 32640 the span is blended by the rounded blend, byte 3 too.
    CLinearBitmap bitmap;
    // 16384 is one half of 32768: 200 gives 100, and 255 gives 127.5, which rounds up to 128. Byte
    // 3 moves towards 255 in the same way.
    bitmap.resize(4, 1, true);
    bitmap.drawHLine(0, 3, 0, 200, 0, 255, 16384);
    EXPECT_EQ(pixelOf(bitmap, 3, 0), (Pixel{100, 0, 128, 128}));
}

// The end point is left out so that joined segments need not draw it twice, except where it lies
// on the bitmap's border. From (0, 0) to (5, 2) y grows by 0.4 a column, giving rows 0, 0, 1, 1, 2
// for x 0 to 4; (5, 2) is added only when the bitmap is 6 wide. Column 0 is a border too, so the
// backwards line reaches (0, 0). A line of one point is drawn wherever it lies.
TEST(CLinearBitmapLine, BresenhamLeavesTheEndUnlessItIsOnTheBitmapsEdge)
{
    struct Case {
        const char* what;
        int x0, y0, x1, y1, width, height;
        PixelSet expected;
    } cases[] = {
        {"x-major, 20 wide", 0, 0, 5, 2, 20, 20, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}}},
        {"x-major, end in the last column", 0, 0, 5, 2, 6, 20, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}},
        {"backwards, end in the first column", 5, 2, 0, 0, 20, 20, {{5, 2}, {4, 2}, {3, 1}, {2, 1}, {1, 0}, {0, 0}}},
        {"y-major", 2, 0, 3, 5, 20, 20, {{2, 0}, {2, 1}, {2, 2}, {3, 3}, {3, 4}}},
        {"y-major, end in the last row", 2, 0, 3, 5, 20, 6, {{2, 0}, {2, 1}, {2, 2}, {3, 3}, {3, 4}, {3, 5}}},
        {"diagonal goes by y", 1, 1, 4, 4, 20, 20, {{1, 1}, {2, 2}, {3, 3}}},
        {"one point", 7, 7, 7, 7, 20, 20, {{7, 7}}},
    };
    for (const Case& c : cases) {
        CLinearBitmap opaque;
        CLinearBitmap blended;
        opaque.resize(c.width, c.height, true);
        blended.resize(c.width, c.height, true);
        opaque.drawLine(c.x0, c.y0, c.x1, c.y1, 255, 255, 255);
        blended.blendLine(c.x0, c.y0, c.x1, c.y1, 255, 100, 0, 16384);
        EXPECT_EQ(changed(opaque), c.expected) << c.what;
        // The opaque and the blended line must step through the same pixels; only the values they
        // leave differ.
        EXPECT_EQ(changed(blended), c.expected) << c.what;
        for (const auto& [x, y] : c.expected) {
            EXPECT_EQ(pixelOf(opaque, x, y), (Pixel{255, 255, 255, 255})) << c.what;
            // The floor blend: 255 / 2 gives 127; byte 3 stays.
            EXPECT_EQ(pixelOf(blended, x, y), (Pixel{127, 50, 0, 0})) << c.what;
        }
    }
}

// Coordinates are truncated, not rounded: the points become (1, 1), (6, 1) and (6, 5), although
// 1.7, 6.5 and 5.9 would round up. The corner (6, 1) ends one segment and starts the next and must
// be painted once. Painted twice at one half, its first byte would be 150 instead of 100.
TEST(CLinearBitmapLine, AThinPolylineDrawsEachCornerOnceAndEndsOnTheLastPoint)
{
    CColor color;
    color.buildLinearRamp(200, 100, 50);
    const std::vector<double> points{1.2, 1.7, 6.5, 1.0, 6.0, 5.9};
    const PixelSet expected{{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {6, 2}, {6, 3}, {6, 4}, {6, 5}};
    // Opaque, and at one half, where a pixel drawn twice would show.
    struct Case {
        double opacity;
        Pixel line;
        Pixel end;
    } cases[] = {{1.0, {200, 100, 50, 255}, {200, 100, 50, 0}}, {0.5, {100, 50, 25, 0}, {100, 50, 25, 0}}};
    // The end pixel has an expectation of its own: at full opacity it takes the line's colour but
    // keeps its byte 3, while the rest of the line gets 255 there. At one half byte 3 stays 0
    // along the whole line.
    for (const Case& c : cases) {
        CLinearBitmap bitmap;
        bitmap.resize(10, 10, true);
        bitmap.drawThinPolyline(lineDraw(points, color, c.opacity), 0, 0, bitmap.bounds());
        EXPECT_EQ(changed(bitmap), expected) << c.opacity;
        for (const auto& [x, y] : expected) {
            EXPECT_EQ(pixelOf(bitmap, x, y), (x == 6 && y == 5 ? c.end : c.line)) << x << "," << y << " at " << c.opacity;
        }
    }
    // Clipped: the end pixel is the clipped end; nothing outside the clip changes.
    CLinearBitmap bitmap;
    bitmap.resize(10, 10, true);
    bitmap.drawThinPolyline(lineDraw(points, color), 0, 0, CIntRect{0, 0, 10, 3});
    EXPECT_EQ(changed(bitmap), (PixelSet{{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {6, 2}}));
}

// A steep step is shared between the two columns, and the middle row goes to the second one in
// both directions. From 10 to 14 the middle is 12, so column 0 takes rows 10 and 11 and column 1
// takes 12 to 14. From 14 to 10 column 0 takes 13 and 14, column 1 takes 10 to 12.
TEST(CLinearBitmapLine, ThinGraphColumnsMeetTheirNeighboursHalfWay)
{
    struct Case {
        double ya, yb;
        int a0, a1, b0, b1; // rows of column 0 and column 1
    } cases[] = {
        {10, 14, 10, 11, 12, 14},
        {14, 10, 13, 14, 10, 12},
        {7, 7, 7, 7, 7, 7},
        {3, 4, 3, 3, 4, 4},
        {2.4, 5.6, 2, 3, 4, 6}, // rows are trunc(y + 0.5)
    };
    // No ramp is built here; a colour without one draws as white.
    CColor white;
    for (const Case& c : cases) {
        CLinearBitmap bitmap;
        bitmap.resize(3, 20, true);
        const std::vector<double> points = graphPoints(0.0, {c.ya, c.yb});
        bitmap.drawThinGraph(lineDraw(points, white), 0, 0, bitmap.bounds());
        PixelSet expected;
        for (int y = c.a0; y <= c.a1; ++y) {
            expected.insert({0, y});
        }
        for (int y = c.b0; y <= c.b1; ++y) {
            expected.insert({1, y});
        }
        EXPECT_EQ(changed(bitmap), expected) << c.ya << " " << c.yb;
    }
}

TEST(CLinearBitmapLine, GraphsDrawTheSameInSectorsAsInOneBitmap)
{
    CColor white;
    std::vector<double> ys;
    // The 60 points run from x -20.3 to 38.7, past both sides of the 30 px window, and the curve
    // stays between rows 2 and 18. So the sector border at x 15 cuts through a drawn part of the
    // graph, not through one of its ends.
    for (int k = 0; k < 60; ++k) {
        ys.push_back(10.0 + 8.0 * std::sin(k / 3.0));
    }
    // The graph starts 20 px left of the window; two sectors of 15 px stand at window x 0 and 15.
    const std::vector<double> points = graphPoints(-20.3, ys);
    for (const bool fill : {false, true}) {
        CPolylineDraw draw = lineDraw(points, white, 0.7);
        draw.gradientHeight = 20.0;
        draw.gradientTop = 0.0;
        draw.gradientEnds = 0.2;
        draw.gradientPeak = 1.0;
        draw.baseline = 0.5;
        const auto run = [&](CLinearBitmap& b, std::int32_t ox, const CIntRect& clip) {
            if (fill) {
                b.fillGraph(draw, ox, 0, clip);
            } else {
                b.drawThinGraph(draw, ox, 0, clip);
            }
        };
        CLinearBitmap whole;
        whole.resize(30, 20, true);
        run(whole, 0, whole.bounds());
        // An offset of -sx moves window column sx to column 0 of the sector. A sector that began
        // its graph afresh at its own edge would differ from the whole bitmap in the columns next
        // to x 15.
        for (const std::int32_t sx : {0, 15}) {
            CLinearBitmap sector;
            sector.resize(15, 20, true);
            run(sector, -sx, sector.bounds());
            for (std::int32_t y = 0; y < 20; ++y) {
                for (std::int32_t x = 0; x < 15; ++x) {
                    EXPECT_EQ(pixelOf(sector, x, y), pixelOf(whole, sx + x, y)) << fill << " at " << sx + x << "," << y;
                }
            }
        }
        // Guards the comparison above, which two empty bitmaps would also pass: more than 30
        // pixels means more than one for each of the 30 columns on average.
        EXPECT_GT(changed(whole).size(), 30u);
    }
}

// The fill of a 4 x 100 view at the window's top: gradient height 100, ends 0, peak 1, baseline
// at one half.
class GraphFill : public ::testing::Test {
protected:
    void SetUp() override
    {
        color.buildLinearRamp(200, 100, 50);
        // The draw refers to the fixture's own members, so a test may change the colour or the
        // gradient in place and call fill again.
        draw.points = points.data();
        draw.count = 4;
        draw.color = &color;
        draw.gradientHeight = 100.0;
        draw.gradientTop = 0.0;
        draw.gradientEnds = 0.0;
        draw.gradientPeak = 1.0;
        draw.baseline = 0.5;
    }

    // Replaces the whole vector, and with it possibly its storage, so a test has to set the
    // pointer in draw again after calling this.
    void curve(double y, std::vector<double>& out) { out = graphPoints(0.0, {y, y, y, y}); }

    // Draws the current state of draw on a new bitmap, so results of successive calls don't mix.
    // The offset oy is added to window rows: with -50, window row 50 lands on row 0.
    std::unique_ptr<CLinearBitmap> fill(std::int32_t height = 100, std::int32_t oy = 0, const Pixel& background = kClear)
    {
        auto bitmap = std::make_unique<CLinearBitmap>();
        bitmap->resize(4, height, true);
        fillAll(*bitmap, background);
        bitmap->fillGraph(draw, 0, oy, bitmap->bounds());
        return bitmap;
    }

    CColor color;
    // Rows are trunc(y + 0.5), and -1.5 truncates to -1, so the fill begins above the first
    // visible row.
    std::vector<double> points = graphPoints(0.0, {-2, -2, -2, -2}); // row -1: above the view
    std::vector<double> second;
    CPolylineDraw draw;
};

TEST_F(GraphFill, FullColourOnTheMiddleRowFadingToBlackAtTopAndBottom)
{
    const auto bitmap = fill();
    struct Row {
        int y;
        Pixel pixel;
    } rows[] = {{0, {0, 0, 0, 255}}, {25, {100, 50, 25, 255}}, {50, {200, 100, 50, 255}},
                {75, {100, 50, 25, 255}}, {99, {4, 2, 1, 255}}};
    for (const Row& r : rows) {
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(pixelOf(*bitmap, x, r.y), r.pixel) << "row " << r.y;
        }
    }
    // The lower half drawn as its own sector (window rows 50 to 99) matches.
    const auto lower = fill(50, -50);
    for (int y = 0; y < 50; ++y) {
        EXPECT_EQ(pixelOf(*lower, 2, y), pixelOf(*bitmap, 2, 50 + y)) << y;
    }
}

TEST_F(GraphFill, AGradientHeightThatIsNotFiniteAndPositiveIsFlat)
{
    // Dividing by such a height would give no usable strength, so each row takes the full colour,
    // row 99 included, which a gradient would leave nearly black.
    for (const double h : {0.0, -5.0, std::nan("")}) {
        draw.gradientHeight = h;
        const auto bitmap = fill();
        for (const int y : {0, 37, 99}) {
            EXPECT_EQ(pixelOf(*bitmap, 1, y), (Pixel{200, 100, 50, 255})) << h << " row " << y;
        }
    }
    // A clip of height 0, or a bitmap without rows, draws nothing.
    CLinearBitmap bitmap;
    bitmap.resize(4, 10, true);
    bitmap.fillGraph(draw, 0, 0, CIntRect{0, 3, 4, 0});
    EXPECT_TRUE(changed(bitmap).empty());
    CLinearBitmap empty;
    empty.fillGraph(draw, 0, 0, CIntRect{0, 0, 4, 10});
    // The scratch column is not even allocated when the bitmap has no rows.
    EXPECT_EQ(empty.columnBuffer().size(), 0);
}

TEST_F(GraphFill, OpacityGradientFillsBetweenTheCurveAndTheBaseline)
{
    draw.color = nullptr;
    CColor white;
    draw.color = &white;
    draw.opacityGradient = true;
    // On an opaque background the strength shows in the colour bytes alone, and untouched rows
    // remain distinguishable from cleared ones.
    const Pixel black{0, 0, 0, 255};
    // Curve above the baseline (row 10): rows 11 to 49 at the gradient's opacity.
    curve(9.6, points);
    draw.points = points.data();
    auto bitmap = fill(100, 0, black);
    EXPECT_EQ(pixelOf(*bitmap, 0, 10), black);
    EXPECT_EQ(pixelOf(*bitmap, 0, 30), (Pixel{153, 153, 153, 255})); // v 0.6: factor 19661
    EXPECT_EQ(pixelOf(*bitmap, 0, 49), (Pixel{250, 250, 250, 255})); // v 0.98
    EXPECT_EQ(pixelOf(*bitmap, 0, 50), black);
    // Curve below it (row 80): rows 50 to 79.
    curve(79.6, points);
    draw.points = points.data();
    bitmap = fill(100, 0, black);
    EXPECT_EQ(pixelOf(*bitmap, 3, 49), black);
    EXPECT_EQ(pixelOf(*bitmap, 3, 50), (Pixel{255, 255, 255, 255}));
    EXPECT_EQ(pixelOf(*bitmap, 3, 79), (Pixel{107, 107, 107, 255})); // v 0.42
    EXPECT_EQ(pixelOf(*bitmap, 3, 80), black);
}

TEST_F(GraphFill, TwoCurvesAndTheFadedEdge)
{
    draw.gradientHeight = 0.0; // flat: every row in the full colour
    curve(9.6, points);
    curve(19.6, second);
    draw.points = points.data();
    draw.secondPoints = second.data();
    draw.twoCurves = true;
    auto bitmap = fill();
    // The curves stand at rows 10 and 20. The first row is left out and the second included, so
    // rows 11 to 20 are filled: 10 rows in each of 4 columns.
    EXPECT_EQ(changed(*bitmap).size(), 4u * 10u);
    EXPECT_EQ(pixelOf(*bitmap, 0, 11), (Pixel{200, 100, 50, 255}));
    EXPECT_EQ(pixelOf(*bitmap, 0, 20), (Pixel{200, 100, 50, 255}));
    EXPECT_EQ(pixelOf(*bitmap, 0, 21), kClear);
    // Without second points there is nothing to fill between.
    draw.secondPoints = nullptr;
    EXPECT_TRUE(changed(*fill()).empty());

    // One curve at row 10, above the baseline, with its edge faded in: the row above at factor 0,
    // the curve's row at one half of its row colour (v 0.2), the body from row 11 (v 0.22).
    draw.twoCurves = false;
    draw.fadeEdge = true;
    draw.gradientHeight = 100.0;
    bitmap = fill();
    EXPECT_EQ(pixelOf(*bitmap, 1, 9), kClear);
    // At v 0.2 the row colour is (40, 20, 10), and half of it over clear is (20, 10, 5). Row 11
    // gets the full (44, 22, 11) with byte 3 at 255, so only the curve's row is softened.
    EXPECT_EQ(pixelOf(*bitmap, 1, 10), (Pixel{20, 10, 5, 127}));
    EXPECT_EQ(pixelOf(*bitmap, 1, 11), (Pixel{44, 22, 11, 255}));
}

TEST(CLinearBitmapLine, ColumnOperations)
{
    // Copying the bytes keeps red first in memory whatever the byte order of the machine; building
    // the value with shifts would not.
    const auto packed = [](int r, int g, int b, int a) {
        const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                                       static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(a)};
        std::int32_t v = 0;
        std::memcpy(&v, bytes, 4);
        return v;
    };
    const std::int32_t colors[] = {packed(255, 0, 0, 255), packed(0, 255, 0, 255)};
    const std::int32_t factors[] = {32768, 16384, 0};
    using Op = void (*)(CLinearBitmap&);
    // A plain function pointer, so the lambdas in the table cannot capture anything and take their
    // arrays from inside.
    struct Case {
        const char* what;
        Op op;
        // The last two arguments are the first row and the row after the last. The linear blend
        // reaches its second factor on the last row: 0 to 32767 over 3 rows gives about one half
        // in the middle, hence 127. Over a single row the first factor holds. The scaled blend
        // multiplies each entry by a factor that steps per row: on row 1, 16384 of 32768 times one
        // half is a quarter, and 255 / 4 rounds to 64. An empty range returns before the null
        // array is read.
        std::vector<Pixel> rows; // rows 0 to 3 of a black (0, 0, 0, 0) column
    } cases[] = {
        {"linear 0 to 32767 over 3 rows",
         [](CLinearBitmap& b) { b.blendColumnLinear(0, 32767, 255, 255, 255, 0, 0, 3); },
         {kClear, {127, 127, 127, 127}, {255, 255, 255, 255}, kClear}},
        {"linear, one row", [](CLinearBitmap& b) { b.blendColumnLinear(16384, 0, 255, 255, 255, 0, 1, 2); },
         {kClear, {128, 128, 128, 128}, kClear, kClear}},
        {"linear, empty", [](CLinearBitmap& b) { b.blendColumnLinear(16384, 0, 255, 255, 255, 0, 2, 2); },
         {kClear, kClear, kClear, kClear}},
        {"scaled",
         [](CLinearBitmap& b) {
             static const std::int32_t f[] = {32768, 16384};
             b.blendColumnScaled(f, 32768, -16384, 255, 255, 255, 0, 0, 2);
         },
         {{255, 255, 255, 255}, {64, 64, 64, 64}, kClear, kClear}},
        {"colours", [](CLinearBitmap& b) { b.blendColumnColors(nullptr, 0, 0, 0, 3, 1); }, {kClear, kClear, kClear, kClear}},
        {"factors", [](CLinearBitmap& b) { b.blendColumnFactors(nullptr, 9, 9, 9, 0, 3, 3); }, {kClear, kClear, kClear, kClear}},
    };
    for (const Case& c : cases) {
        CLinearBitmap bitmap;
        bitmap.resize(1, 4, true);
        c.op(bitmap);
        for (int y = 0; y < 4; ++y) {
            EXPECT_EQ(pixelOf(bitmap, 0, y), c.rows[static_cast<std::size_t>(y)]) << c.what << " row " << y;
        }
    }
    // The per-row arrays: row y0 + k reads entry k, also when the column is cut to the bitmap.
    CLinearBitmap bitmap;
    bitmap.resize(1, 4, true);
    // The factor starts at 32768 and drops by 16384 a row, so row 2 is pure red and row 3 green at
    // one half, byte 3 included.
    bitmap.blendColumnColors(colors, 32768, -16384, 0, 2, 4);
    EXPECT_EQ(pixelOf(bitmap, 0, 2), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(pixelOf(bitmap, 0, 3), (Pixel{0, 128, 0, 128}));
    // Entry 0 belongs to row -1 and is skipped, not shifted down: row 0 uses 16384 and gives 128,
    // row 1 uses 0 and stays clear.
    bitmap.blendColumnFactors(factors, 255, 255, 255, 0, -1, 2); // rows -1 to 1: entries 1 and 2 land
    EXPECT_EQ(pixelOf(bitmap, 0, 0), (Pixel{128, 128, 128, 128}));
    EXPECT_EQ(pixelOf(bitmap, 0, 1), kClear);
    bitmap.drawColumnColors(colors, 32767, 0, 0, 2);
    EXPECT_EQ(pixelOf(bitmap, 0, 0), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(pixelOf(bitmap, 0, 1), (Pixel{0, 255, 0, 255}));
    // Green at one half over the red just drawn: 255 to 0 and 0 to 255 both meet at 127.5 and
    // round up to 128, while byte 3 stays at 255.
    bitmap.drawColumnColors(colors + 1, 16384, 0, 0, 1);
    EXPECT_EQ(pixelOf(bitmap, 0, 0), (Pixel{128, 128, 0, 255}));
}

} // namespace
