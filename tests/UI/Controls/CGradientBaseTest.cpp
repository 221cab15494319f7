/*
 * Paints gradients over a 4 x 8 window with one known background colour and compares single pixels
 * with values worked out by hand. The fixture builds the control, places it, prepares a frame and
 * paints one sector, so a test needs only attributes and perhaps a height. The cases cover
 * multiplier mode, colour mode, skipped painting, a factor below zero and attributes changed after
 * init. The last test compares painting by four threads with a single paint.
 */
#include "UI/Controls/CGradientBase.h"

#include "UI/Controls/ControlTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace glent::test {
namespace {

// Three unequal channels show how each is scaled: at factor 1.13, 240 hits the limit of 255 while
// 200 and 100 still have room.
const Pixel kGradientBackground{200, 240, 100, 255};

class GradientBaseTest : public ControlFixture {
protected:
    // A gradient of attrs painted over the 4 x 8 window pixels at the origin on kGradientBackground.
    std::unique_ptr<kep::CSector> paintGradient(const Attrs& attrs, double height = 8.0)
    {
        auto* gradient = control<kep::CGradientBase>("ui:gradient-base", attrs);
        EXPECT_NE(gradient, nullptr);
        if (gradient == nullptr) {
            // EXPECT does not end the helper, so an unpainted sector goes back and the caller can
            // still read pixels from it.
            return testSector(0, 0, 4, 8, kGradientBackground);
        }
        place(gradient, {0.0, 0.0, 4.0, height});
        prepareFrame(gradient);
        return paintSector(gradient, 0, 0, 4, 8, kGradientBackground);
    }
};

TEST_F(GradientBaseTest, MultipliersScaleTheBytesBelowSoftenedByTheDrawOpacity)
{
    // With 8 rows t is row / 8, so row 4 is exactly the centre stop.
    auto sector = paintGradient(
        {{"mult-top", "1.0"}, {"mult-center", "1.2"}, {"mult-bottom", "1.0"}, {"draw-opacity", "0.66"}});
    EXPECT_EQ(pixelOf(sector->bitmap, 0, 0), kGradientBackground) << "factor 1 at the top";
    // Row 4 lies at the centre: k = trunc(65536 x (1 + 0.66 x 0.2)) = 74186; alpha is kept.
    EXPECT_EQ(pixelOf(sector->bitmap, 3, 4), (Pixel{226, 255, 113, 255}));
    // Row 6 (t = 0.75): factor 1.1 at full strength, 1.066 softened.
    EXPECT_EQ(pixelOf(sector->bitmap, 0, 6), (Pixel{213, 255, 106, 255}));
}

TEST_F(GradientBaseTest, RgbModeInterpolatesThreeOpaqueColours)
{
    // The stops are the integers 0xFF0000, 0x00FF00 and 0x0000FF. Draw opacity 0.5 must not blend
    // them with the background.
    auto sector = paintGradient({{"is-rgb-mode", "true"},
                                 {"color-top", "16711680"},
                                 {"color-center", "65280"},
                                 {"color-bottom", "255"},
                                 {"draw-opacity", "0.5"}});
    EXPECT_EQ(pixelOf(sector->bitmap, 0, 0), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(pixelOf(sector->bitmap, 1, 2), (Pixel{128, 128, 0, 255})) << "t 0.25: 127.5 rounds up";
    EXPECT_EQ(pixelOf(sector->bitmap, 2, 4), (Pixel{0, 255, 0, 255})) << "t 0.5 belongs to the lower half";
    EXPECT_EQ(pixelOf(sector->bitmap, 3, 6), (Pixel{0, 128, 128, 255}));
}

TEST_F(GradientBaseTest, NothingIsPaintedWithoutDrawOpacityOrBelowOnePixel)
{
    struct Case {
        const char* name;
        Attrs attrs;
        double height;
    };
    // 200 x 3 would clip to 255, so a multiplier applied by mistake would change the pixels.
    const Case cases[] = {
        {"multipliers at draw opacity 0", {{"mult-top", "3"}, {"mult-center", "3"}, {"mult-bottom", "3"}, {"draw-opacity", "0"}}, 8.0},
        {"rgb at draw opacity 0", {{"is-rgb-mode", "true"}, {"color-top", "255"}, {"draw-opacity", "0"}}, 8.0},
        {"rgb half a pixel high", {{"is-rgb-mode", "true"}, {"color-top", "255"}}, 0.5},
    };
    for (const Case& c : cases) {
        auto sector = paintGradient(c.attrs, c.height);
        EXPECT_TRUE(changedPixels(sector->bitmap, kGradientBackground).empty()) << c.name;
    }
}

TEST_F(GradientBaseTest, ANegativeFactorDarkensToBlackAndKeepsAlpha)
{
    // A factor of -5 gives products below 0, which must stop at 0 and not wrap around in a byte.
    auto sector = paintGradient({{"mult-top", "-5"}, {"mult-center", "-5"}, {"mult-bottom", "-5"}});
    EXPECT_EQ(pixelOf(sector->bitmap, 0, 3), (Pixel{0, 0, 0, 255}));
}

TEST_F(GradientBaseTest, AttributesAreReadOnceAtInit)
{
    auto* gradient = control<kep::CGradientBase>("ui:gradient-base", {{"is-rgb-mode", "true"}, {"color-top", "255"}});
    ASSERT_NE(gradient, nullptr);
    // The set itself succeeds, yet the top row stays blue (255) and does not turn red (16711680).
    kep::CErrorPtr err(gradient->setAttrInt(kep::CString("color-top"), 16711680, true));
    ASSERT_EQ(err, nullptr);
    auto sector = paintControl(gradient, {0.0, 0.0, 4.0, 8.0});
    EXPECT_EQ(pixelOf(sector->bitmap, 0, 0), (Pixel{0, 0, 255, 255}));
}

TEST_F(GradientBaseTest, ParallelSectorsPaintAsOne)
{
    // The factor differs from row to row, so a sector that measured t from its own top edge would
    // not match the single paint.
    auto* gradient = control<kep::CGradientBase>(
        "ui:gradient-base", {{"mult-top", "0.5"}, {"mult-center", "1.5"}, {"mult-bottom", "0.8"}, {"draw-opacity", "0.7"}});
    ASSERT_NE(gradient, nullptr);
    place(gradient, {0.0, 0.0, 64.0, 24.0});
    prepareFrame(gradient);
    expectFourThreadsPaintAsOne(gradient, 24, kGradientBackground);
}

} // namespace
} // namespace glent::test
