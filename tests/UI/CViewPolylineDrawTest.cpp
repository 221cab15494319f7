// View polyline drawing: the operation a view chooses for a draw, running it in a sector at the
// sector's place in the window, and axis-parallel lines.

#include "Other/BrushTestSupport.h"
#include "Other/CPolylineDraw.h"
#include "UI/CViewArea.h"
#include "UI/ViewPaintTestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

namespace {

using namespace kep;
using glent::test::PaintView;
using glent::test::plainColour;
using glent::test::Pixel;
using glent::test::pixelOf;
using glent::test::testSector;

using ViewPolylineDrawTest = glent::test::PaintFixture;
using glent::test::PixelSet;

const Pixel kPolylineBlack{0, 0, 0, 255};

// Returns the places that differ from the black background, not their colours, so tests that care
// about the colour read the pixel as well.
PixelSet polylineChanged(const CLinearBitmap& bitmap)
{
    return glent::test::changedPixels(bitmap, kPolylineBlack);
}

TEST_F(ViewPolylineDrawTest, SetupChoosesTheOperationByItsFlags)
{
    PaintView* v = paintView();
    ASSERT_TRUE(set(v, "draw-opacity", "0.5").empty());
    CBrush brush;
    brush.build(4, 2.0);
    // Coordinates lie flat as x, y pairs, while count is given in points: six numbers make three
    // points.
    const std::vector<double> points{0, 0, 5, 5, 9, 2};
    // Fewer than two points choose nothing. Fill matters only for a thin graph: a thin polyline
    // ignores it, and so does a brush graph. A stroke that is not thin needs a brush, and without
    // one no operation is chosen.
    struct Case {
        const char* what;
        std::int32_t count;
        bool thin, graph, fill, withBrush;
        CPolylineDrawOp expected;
    } cases[] = {
        {"one point", 1, true, false, false, true, nullptr},
        {"thin graph fill", 3, true, true, true, false, &CLinearBitmap::fillGraph},
        {"thin graph", 3, true, true, false, false, &CLinearBitmap::drawThinGraph},
        {"thin polyline, fill ignored", 3, true, false, true, false, &CLinearBitmap::drawThinPolyline},
        {"brush stroke without a brush", 3, false, false, false, false, nullptr},
        {"brush graph", 3, false, true, true, true, &CLinearBitmap::drawBrushGraph},
        {"brush polyline", 3, false, false, false, true, &CLinearBitmap::drawBrushPolyline},
    };
    for (const Case& c : cases) {
        CPolylineDraw draw;
        draw.points = points.data();
        draw.count = c.count;
        draw.opacity = 0.8;
        draw.brush = c.withBrush ? &brush : nullptr;
        draw.operation = &CLinearBitmap::drawThinGraph; // a stale choice is replaced
        v->setupPolylineDraw(draw, c.thin, c.graph, c.fill, true, 0.25, 0.75, 0.4);
        EXPECT_TRUE(draw.operation == c.expected) << c.what;
        if (c.expected != nullptr) {
            // The view's draw opacity multiplies into the caller's value, 0.8 x 0.5 = 0.4. It is
            // left unchecked when no operation was chosen, as nothing will be drawn.
            EXPECT_DOUBLE_EQ(draw.opacity, 0.4) << c.what;
        }
        if (c.expected == &CLinearBitmap::fillGraph) {
            // The gradient spans the whole view and not just its visible part, so it does not
            // shift when the view is clipped.
            const CRectD& total = v->getArea()->totalRect();
            EXPECT_EQ(draw.gradientHeight, total.height);
            EXPECT_EQ(draw.gradientTop, total.y);
            EXPECT_EQ(draw.gradientEnds, 0.25);
            EXPECT_EQ(draw.gradientPeak, 0.75);
            EXPECT_EQ(draw.baseline, 0.4);
            EXPECT_TRUE(draw.opacityGradient);
        }
    }
}

TEST_F(ViewPolylineDrawTest, RunDrawsAtTheSectorsPlaceInTheWindow)
{
    PaintView* v = paintView();
    // Points are in window coordinates. The sector starts at (10, 20), so the line from 12 to 16
    // in row 22 fills columns 2 to 6 of row 2, both ends included.
    const std::vector<double> points{12, 22, 16, 22};
    CBrush brush;
    brush.build(4, 2.0);
    struct Case {
        const char* what;
        std::int32_t count;
        bool thin;
        bool withBrush;
        PixelSet expected;
    } cases[] = {
        {"thin polyline", 2, true, false, {{2, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 2}}},
        {"one point", 1, true, false, {}},
        {"no brush", 2, false, false, {}},
    };
    for (const Case& c : cases) {
        CPolylineDraw draw;
        // The draw keeps a bare pointer, so the vector has to outlive the run.
        draw.points = points.data();
        draw.count = c.count;
        draw.color = red.get();
        draw.brush = c.withBrush ? &brush : nullptr;
        v->setupPolylineDraw(draw, c.thin, false, false, false, 0, 1, 0.5);
        auto sector = testSector(10, 20, 8, 8, kPolylineBlack);
        // Running a draw for which no operation was chosen must change nothing, which the
        // one-point and no-brush cases rely on.
        v->runPolylineDraw(sector.get(), draw);
        EXPECT_EQ(polylineChanged(sector->bitmap), c.expected) << c.what;
    }
    // A brush stroke lands around the same pixels.
    CPolylineDraw draw;
    draw.points = points.data();
    draw.count = 2;
    draw.color = red.get();
    draw.brush = &brush;
    v->setupPolylineDraw(draw, false, false, false, false, 0, 1, 0.5);
    auto sector = testSector(10, 20, 8, 8, kPolylineBlack);
    v->runPolylineDraw(sector.get(), draw);
    EXPECT_EQ(pixelOf(sector->bitmap, 4, 2), (Pixel{199, 0, 0, 255}));
    // Four rows below the line, the stroke must have ended.
    EXPECT_EQ(pixelOf(sector->bitmap, 4, 6), kPolylineBlack);
}

TEST_F(ViewPolylineDrawTest, AxisLinesStayInTheClipRectangle)
{
    PaintView* v = paintView();
    auto half = plainColour(200, 0, 0);
    half->setOpacity(0.5);
    // Ends are window coordinates and the clip is relative to the sector, so (13, 23) is pixel (3,
    // 3). Ends may come in either order: rows 40 to 10 with a clip of four rows from 2 leave rows
    // 2 to 5. A line from (16, 23) to (12, 25) is drawn wholly in the row of its first end. An
    // opacity of 0.0039, just under 1/255, draws nothing.
    struct Case {
        const char* what;
        int ax, ay, bx, by;
        double opacity;
        CIntRect clip;
        PixelSet expected;
    } cases[] = {
        {"a = b", 13, 23, 13, 23, 1.0, {0, 0, 8, 8}, {{3, 3}}},
        {"a = b at 0.0039", 13, 23, 13, 23, 0.0039, {0, 0, 8, 8}, {}},
        {"a = b outside the clip", 13, 23, 13, 23, 1.0, {4, 4, 4, 4}, {}},
        {"vertical, cut to the clip's rows", 13, 40, 13, 10, 1.0, {0, 2, 8, 4}, {{3, 2}, {3, 3}, {3, 4}, {3, 5}}},
        {"vertical, column outside", 13, 20, 13, 27, 1.0, {4, 0, 4, 8}, {}},
        {"horizontal in a's row", 16, 23, 12, 25, 1.0, {0, 0, 8, 8}, {{2, 3}, {3, 3}, {4, 3}, {5, 3}, {6, 3}}},
        {"horizontal, cut to the clip", 0, 23, 99, 23, 1.0, {1, 0, 3, 8}, {{1, 3}, {2, 3}, {3, 3}}},
        {"horizontal, row outside", 0, 29, 99, 29, 1.0, {0, 0, 8, 8}, {}},
    };
    for (const Case& c : cases) {
        auto sector = testSector(10, 20, 8, 8, kPolylineBlack);
        // The clip is narrowed by hand below the bitmap's size, so a line that ignored it would
        // still find pixels to change.
        sector->clipRect = c.clip;
        v->drawAxisLine(sector.get(), c.ax, c.ay, c.bx, c.by, *red, 255, c.opacity);
        EXPECT_EQ(polylineChanged(sector->bitmap), c.expected) << c.what;
        // The set of changed places says nothing about strength, so each pixel is also checked for
        // the full colour.
        for (const auto& [x, y] : c.expected) {
            EXPECT_EQ(pixelOf(sector->bitmap, x, y), (Pixel{200, 0, 0, 255})) << c.what;
        }
    }
    // The colour's own opacity counts: one half blends.
    auto sector = testSector(10, 20, 8, 8, kPolylineBlack);
    v->drawAxisLine(sector.get(), 13, 23, 13, 23, *half, 255, 1.0);
    EXPECT_EQ(pixelOf(sector->bitmap, 3, 3), (Pixel{100, 0, 0, 255}));
}

} // namespace
