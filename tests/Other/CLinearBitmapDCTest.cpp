/*
 * Checks how a bitmap backed by a platform image reaches a target: first the region arithmetic
 * alone, then presents on a headless target, and last the life of the image. The headless target
 * keeps both the calls it received and the resulting pixels, so the tests compare the rectangle
 * asked for with what landed on the surface. A bitmap has to be resized before it has an image to
 * present.
 */
#include "Other/CLinearBitmapDC.h"

#include "Other/BitmapTestSupport.h"
#include "Platform/HeadlessPresentTarget.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace kep;
using glent::test::changedPixels;
using glent::test::fillAll;
using glent::test::fillCoordinates;
using glent::test::Pixel;
using glent::test::pixelOf;
using glent::test::PixelSet;
using platform::HeadlessPresentTarget;
using Region = CLinearBitmapDC::PresentRegion;

// Unpacks the 32-bit surface value with its low byte first, the order that lets the result be
// compared directly with pixelOf on the bitmap.
Pixel surfacePixel(const HeadlessPresentTarget& target, std::int32_t x, std::int32_t y)
{
    const std::uint32_t v = target.pixel(x, y);
    return {static_cast<int>(v & 255), static_cast<int>((v >> 8) & 255), static_cast<int>((v >> 16) & 255),
            static_cast<int>(v >> 24)};
}

TEST(CLinearBitmapDC, PresentRegionClipsWidensAndCuts)
{
    struct Case {
        const char* what;
        // Both rectangles are in target coordinates, and the widening to the step happens there,
        // before the cut to the covered area. With step 4, covered x 101 and clip columns 101 to
        // 103 (end excluded), the edges move out to 100 and 104; the cut leaves 101 to 104, so 3
        // columns from bitmap x 0. Widening relative to the covered area would give 4.
        CIntRect clip, covered;
        std::int32_t step, bitmapWidth, bitmapHeight, targetWidth, targetHeight;
        // Bitmap x and y, width, height, then target x and y. No value means there is nothing to
        // present.
        std::optional<Region> expected;
    } cases[] = {
        {"widened to step 2", {3, 10, 3, 4}, {0, 0, 240, 144}, 2, 240, 144, 1000, 1000, Region{2, 10, 4, 4, 2, 10}},
        {"step 1", {3, 10, 3, 4}, {0, 0, 240, 144}, 1, 240, 144, 1000, 1000, Region{3, 10, 3, 4, 3, 10}},
        {"offset covered area", {105, 21, 10, 10}, {100, 20, 50, 50}, 4, 50, 50, 1000, 1000,
         Region{4, 0, 12, 12, 104, 20}},
        {"widened edge past the bitmap", {3, 3, 2, 2}, {0, 0, 5, 5}, 2, 5, 5, 1000, 1000, Region{2, 2, 3, 3, 2, 2}},
        {"widened edge before the area", {101, 21, 2, 2}, {101, 21, 8, 8}, 4, 8, 8, 1000, 1000,
         Region{0, 0, 3, 3, 101, 21}},
        {"cut to the target", {0, 0, 100, 100}, {0, 0, 50, 50}, 1, 50, 50, 30, 20, Region{0, 0, 30, 20, 0, 0}},
        {"clip outside the covered area", {300, 0, 5, 5}, {0, 0, 240, 144}, 2, 240, 144, 1000, 1000, std::nullopt},
        {"empty clip", {3, 10, 0, 4}, {0, 0, 240, 144}, 2, 240, 144, 1000, 1000, std::nullopt},
        {"step 0 counts as 1", {3, 10, 3, 4}, {0, 0, 240, 144}, 0, 240, 144, 1000, 1000, Region{3, 10, 3, 4, 3, 10}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CLinearBitmapDC::presentRegion(c.clip, c.covered, c.step, c.bitmapWidth, c.bitmapHeight,
                                                 c.targetWidth, c.targetHeight),
                  c.expected)
            << c.what;
    }
}

TEST(CLinearBitmapDC, DrawToViewPresentsTheWidenedRegionOnTheSurface)
{
    CLinearBitmapDC bitmap;
    ASSERT_EQ(bitmap.resize(240, 144, false), nullptr);
    ASSERT_NE(bitmap.image(), nullptr);
    EXPECT_EQ(bitmap.pixels(), bitmap.image()->pixels());
    fillCoordinates(bitmap, 200);
    bitmap.setCoveredArea({0, 0, 240, 144});
    bitmap.setScale(2.0);
    bitmap.setScaleStep(2);

    HeadlessPresentTarget target(300, 200);
    bitmap.drawToView(&target, {3, 10, 3, 4});
    ASSERT_EQ(target.calls().size(), 1u);
    EXPECT_EQ(target.calls()[0], (HeadlessPresentTarget::Call{2, 10, 4, 4, 2, 10}));
    // The loops reach one pixel past the presented region on each side, so a present that is too
    // large is caught as well as one that is too small.
    for (std::int32_t y = 9; y <= 14; ++y) {
        for (std::int32_t x = 1; x <= 6; ++x) {
            const bool inside = x >= 2 && x < 6 && y >= 10 && y < 14;
            EXPECT_EQ(surfacePixel(target, x, y), (inside ? pixelOf(bitmap, x, y) : Pixel{0, 0, 0, 0}))
                << x << "," << y;
        }
    }

    // The widened present painted pixel (2, 10), so without this the check that step 1 leaves that
    // pixel alone would fail. The call recorded above has to go too, as one call is expected
    // again.
    target.clear();
    bitmap.setScale(1.0);
    bitmap.setScaleStep(1);
    bitmap.drawToView(&target, {3, 10, 3, 4});
    ASSERT_EQ(target.calls().size(), 1u);
    EXPECT_EQ(target.calls()[0], (HeadlessPresentTarget::Call{3, 10, 3, 4, 3, 10}));
    EXPECT_EQ(surfacePixel(target, 2, 10), (Pixel{0, 0, 0, 0}));
    EXPECT_EQ(surfacePixel(target, 3, 10), pixelOf(bitmap, 3, 10));

    bitmap.drawToView(nullptr, {3, 10, 3, 4}); // no target: nothing happens
}

TEST(CLinearBitmapDC, ResizeAndReleaseManageThePlatformImage)
{
    CLinearBitmapDC bitmap;
    HeadlessPresentTarget target(10, 10);
    bitmap.setCoveredArea({0, 0, 10, 10});
    bitmap.drawToView(&target, {0, 0, 10, 10}); // no image yet
    EXPECT_TRUE(target.calls().empty());

    ASSERT_EQ(bitmap.resize(8, 6, true), nullptr);
    // Four bytes a pixel and no padding: 8 * 4 = 32.
    EXPECT_EQ(bitmap.stride(), 32);
    EXPECT_EQ(bitmap.image()->width(), 8);
    const platform::PlatformImage* image = bitmap.image();
    bitmap.resize(8, 6, false);
    EXPECT_EQ(bitmap.image(), image); // same size keeps the image

    bitmap.releaseImage();
    EXPECT_EQ(bitmap.image(), nullptr);
    EXPECT_EQ(bitmap.pixels(), nullptr);
    EXPECT_EQ(bitmap.width(), 0);

    bitmap.resize(4, 4, false);
    bitmap.resize(0, 4, false);
    EXPECT_EQ(bitmap.image(), nullptr);
    EXPECT_EQ(bitmap.height(), 0);

    // A new size asked for cleared starts black, also where the memory held pixels before.
    bitmap.resize(64, 32, false);
    // Both 64 x 32 and 32 x 64 take 8192 bytes, so a block used again for the new size could still
    // show this colour if the clearing were skipped.
    fillAll(bitmap, Pixel{200, 100, 50, 255});
    ASSERT_EQ(bitmap.resize(32, 64, true), nullptr);
    EXPECT_EQ(changedPixels(bitmap, Pixel{0, 0, 0, 0}), PixelSet{});

    // The base operations work on the platform pixels, copyFrom resizing through the override.
    CLinearBitmap source;
    source.resize(5, 5, false);
    fillCoordinates(source, 7);
    bitmap.copyFrom(source);
    ASSERT_NE(bitmap.image(), nullptr);
    EXPECT_EQ(bitmap.image()->width(), 5);
    EXPECT_EQ(pixelOf(bitmap, 4, 4), pixelOf(source, 4, 4));
}

} // namespace
