/*
 * Checks conversions between hue, RGB, HSV and Lab, the three builders that fill a 256-entry
 * colour ramp, and the stream form of a colour. Expected values sit in case tables that are looped
 * over, and ramp entries are compared as four ints in the order red, green, blue, alpha. The
 * stream tests write a colour into a recording output and read the bytes back through a memory
 * reader, at full length and cut short. Opacity and the change count are followed alongside the
 * entries, because building a ramp and reading one treat them differently.
 */
#include "Other/CColor.h"

#include "Core/CMemoryReader.h"
#include "Core/StreamTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace kep;
using glent::test::errorLines;
using glent::test::RecordingOutput;

using ColorEntry = std::array<int, 4>;

// Widening the bytes to int makes a failed comparison print numbers instead of characters, and one
// == covers all four channels.
ColorEntry entryOf(const CColor& color, std::uint32_t i)
{
    const std::uint8_t* e = color.entry(i);
    return {e[0], e[1], e[2], e[3]};
}

TEST(CColor, HueToRGBCoversTheSectorsAndClamps)
{
    // Hue 1 is a full turn in six sectors: 0.75 * 6 = 4.5 lies halfway from blue to magenta, so
    // red is 0.5. Hues outside 0 to 1 clamp instead of wrapping: -0.2 gives pure red, where
    // wrapping to 0.8 would give (0.8, 0, 1).
    struct Case {
        double hue;
        double r, g, b;
    } cases[] = {
        {0.0, 1, 0, 0}, {1.0 / 6.0, 1, 1, 0}, {0.5, 0, 1, 1}, {1.0, 1, 0, 0},
        {-0.2, 1, 0, 0}, {0.75, 0.5, 0, 1}, {7.0, 1, 0, 0}, {0.25, 0.5, 1, 0},
    };
    for (const Case& c : cases) {
        // -1 lies outside the result range, so an output that is never written fails the
        // comparison.
        double r = -1, g = -1, b = -1;
        hueToRGB(c.hue, r, g, b);
        EXPECT_NEAR(r, c.r, 1e-12) << "hue " << c.hue;
        EXPECT_NEAR(g, c.g, 1e-12) << "hue " << c.hue;
        EXPECT_NEAR(b, c.b, 1e-12) << "hue " << c.hue;
    }
}

TEST(CColor, RgbToHsvFindsHueSaturationAndValue)
{
    struct Case {
        double r, g, b, hue, saturation, value;
    };
    // For (0.2, 0.4, 0.6) the largest component is 0.6 and the spread 0.4: saturation is 0.4 / 0.6
    // = 0.66667 and hue is (4 + (0.2 - 0.4) / 0.4) / 6 = 0.58333. Grey has no spread, so its hue
    // and saturation are defined as 0.
    const Case cases[] = {
        {1, 0, 0, 0.0, 1, 1},         {0, 1, 0, 1.0 / 3.0, 1, 1}, {0, 0, 1, 2.0 / 3.0, 1, 1},
        {1, 1, 0, 1.0 / 6.0, 1, 1},   {1, 0, 1, 5.0 / 6.0, 1, 1}, {0.5, 0.5, 0.5, 0, 0, 0.5},
        {0.2, 0.4, 0.6, 0.58333, 0.66667, 0.6},
    };
    for (const Case& c : cases) {
        double h = 0, s = 0, v = 0;
        rgbToHsv(c.r, c.g, c.b, h, s, v);
        EXPECT_NEAR(h, c.hue, 1e-5) << c.r << " " << c.g << " " << c.b;
        EXPECT_NEAR(s, c.saturation, 1e-5) << c.r << " " << c.g << " " << c.b;
        EXPECT_NEAR(v, c.value, 1e-12) << c.r << " " << c.g << " " << c.b;
        // The hue range is half open: 1.0 would be a second name for red. Magenta needs the wrap,
        // since red as the maximum first yields -1/6, which must become 5/6.
        EXPECT_GE(h, 0.0);
        EXPECT_LT(h, 1.0);
    }
    // Round trip through the hue of a saturated colour.
    double r = 0, g = 0, b = 0, h = 0, s = 0, v = 0;
    // 0.15833 * 6 = 0.94998, so the colour is (1, 0.94998, 0); being fully saturated, it carries
    // the hue without loss.
    hueToRGB(0.15833, r, g, b);
    rgbToHsv(r, g, b, h, s, v);
    EXPECT_NEAR(h, 0.15833, 1e-12);
}

TEST(CColor, LabConversionsRoundTripAndKnowWhite)
{
    double l = 0, a = 0, b = 0;
    // The Lab functions take components from 0 to 255, unlike rgbToHsv above, which takes 0 to 1.
    rgbToLab(255, 255, 255, l, a, b);
    EXPECT_NEAR(l, 100.0, 0.01);
    EXPECT_NEAR(a, 0.0, 0.05);
    EXPECT_NEAR(b, 0.0, 0.05);
    for (const auto& rgb : {std::array<double, 3>{69, 69, 69}, {255, 0, 0}, {12, 200, 99}, {0, 0, 0}}) {
        rgbToLab(rgb[0], rgb[1], rgb[2], l, a, b);
        double r = 0, g = 0, bl = 0;
        labToRGB(l, a, b, r, g, bl);
        // The two matrices are rounded to four digits: a round trip is close, not exact.
        EXPECT_NEAR(r, rgb[0], 0.2);
        EXPECT_NEAR(g, rgb[1], 0.2);
        EXPECT_NEAR(bl, rgb[2], 0.2);
    }
}

TEST(CColor, LinearRampsRunFromBlackToTheColour)
{
    // An entry is colour * index / 255 rounded to nearest: for 100, index 1 gives 0.39 and so 0,
    // index 2 gives 0.78 and so 1, and index 128 gives 50.2 and so 50.
    struct Case {
        int r, g, b;
        std::uint32_t index;
        ColorEntry expected;
    } cases[] = {
        {255, 0, 0, 0, {0, 0, 0, 255}},     {255, 0, 0, 77, {77, 0, 0, 255}},
        {255, 0, 0, 255, {255, 0, 0, 255}}, {100, 100, 100, 1, {0, 0, 0, 255}},
        {100, 100, 100, 2, {1, 1, 1, 255}}, {100, 100, 100, 128, {50, 50, 50, 255}},
    };
    for (const Case& c : cases) {
        CColor color;
        // Set away from 1 first, so the check below proves that building a linear ramp resets the
        // opacity. The change count of 1 also shows that setting the opacity is not counted.
        color.setOpacity(0.25);
        color.buildLinearRamp(c.r, c.g, c.b);
        EXPECT_EQ(entryOf(color, c.index), c.expected) << c.r << "," << c.g << "," << c.b << " entry " << c.index;
        EXPECT_EQ(color.opacity(), 1.0);
        EXPECT_EQ(color.changeCount(), 1);
    }
    CColor red;
    red.buildLinearRamp(255, 0, 0);
    for (std::uint32_t i = 0; i < 256; ++i) {
        ASSERT_EQ(entryOf(red, i), (ColorEntry{static_cast<int>(i), 0, 0, 255}));
    }
}

TEST(CColor, TintedRampsScaleLightness)
{
    // Entry 255 is the given colour when brightness is 0, and brightness adds to Lab lightness:
    // grey 69 has a lightness near 29.3, and 20 more gives grey 117. Contrast sets how far the
    // ramp falls towards entry 0: at 1.0 it stays flat, at 0.0 it starts from black.
    struct Case {
        int r, g, b;
        double contrast, brightness;
        std::uint32_t index;
        ColorEntry expected;
    } cases[] = {
        {69, 69, 69, 0.5, 0, 0, {3, 3, 3, 255}},        {69, 69, 69, 0.5, 0, 8, {3, 3, 3, 255}},
        {69, 69, 69, 0.5, 0, 9, {4, 4, 4, 255}},        {69, 69, 69, 0.5, 0, 128, {37, 37, 37, 255}},
        {69, 69, 69, 0.5, 0, 255, {69, 69, 69, 255}},   {69, 69, 69, 0.5, 20, 255, {117, 117, 117, 255}},
        {69, 69, 69, 1.0, 0, 0, {69, 69, 69, 255}},     {69, 69, 69, 1.0, 0, 200, {69, 69, 69, 255}},
        {69, 69, 69, 0.0, 0, 0, {0, 0, 0, 255}},        {69, 69, 69, 0.0, 0, 128, {7, 7, 7, 255}},
        {255, 0, 0, 0.5, 0, 0, {95, 0, 0, 255}},        {255, 0, 0, 0.5, 0, 128, {167, 0, 0, 255}},
        {255, 0, 0, 0.5, 0, 255, {255, 0, 0, 255}},
    };
    for (const Case& c : cases) {
        CColor color;
        // The fifth argument becomes the colour's opacity, whereas the linear and saturated
        // builders set it to 1.
        color.buildTintedRamp(c.r, c.g, c.b, c.contrast, 0.75, c.brightness);
        EXPECT_EQ(entryOf(color, c.index), c.expected)
            << c.r << "," << c.g << "," << c.b << " contrast " << c.contrast << " brightness " << c.brightness
            << " entry " << c.index;
        EXPECT_EQ(color.opacity(), 0.75);
    }
    CColor color;
    color.buildTintedRamp(69, 69, 69, 0.5, 1.0, 0);
    // A pointer taken from ramp() stays valid across a rebuild but then shows the new colour. The
    // address therefore cannot reveal a change; the change count does.
    const std::uint8_t* ramp = color.ramp();
    color.buildTintedRamp(255, 0, 0, 0.5, 1.0, 0);
    EXPECT_EQ(color.ramp(), ramp); // rebuilt in place
    EXPECT_EQ(color.changeCount(), 2);
}

TEST(CColor, SaturatedRampsRaiseSaturationBelowAndValueAboveAndClamp)
{
    // Components run from 0 to 1 here. At entry 100, red is 0.4 * 100 = 40, while green falls from
    // 20 to 7 and blue from 10 to 0, which is the raised saturation. At entry 255 the saturation
    // is the input's again and the value is raised: 0.4 * 255 * 1.35 = 137.7, stored as 138.
    // Components that would pass 255 are held there, as blue is for (0.2, 0.6, 0.9) at entry 242.
    struct Case {
        double r, g, b;
        std::uint32_t index;
        ColorEntry expected;
    } cases[] = {
        {0.4, 0.2, 0.1, 0, {0, 0, 0, 255}},       {0.4, 0.2, 0.1, 100, {40, 7, 0, 255}},
        {0.4, 0.2, 0.1, 193, {77, 14, 0, 255}},   {0.4, 0.2, 0.1, 217, {102, 34, 0, 255}},
        {0.4, 0.2, 0.1, 242, {131, 65, 33, 255}}, {0.4, 0.2, 0.1, 255, {138, 69, 34, 255}},
        {0.5, 0.5, 0.5, 193, {97, 97, 97, 255}},  {0.5, 0.5, 0.5, 255, {172, 172, 172, 255}},
        {0.2, 0.6, 0.9, 242, {65, 196, 255, 255}}, {1.0, 0.0, 0.2, 255, {255, 0, 69, 255}},
    };
    for (const Case& c : cases) {
        CColor color;
        color.setOpacity(0.25);
        color.buildSaturatedRamp(c.r, c.g, c.b);
        EXPECT_EQ(entryOf(color, c.index), c.expected) << c.r << "," << c.g << "," << c.b << " entry " << c.index;
        EXPECT_EQ(color.opacity(), 1.0);
        EXPECT_EQ(color.changeCount(), 1);
    }
}

TEST(CColor, WithoutARampEveryEntryIsWhite)
{
    CColor none;
    EXPECT_EQ(entryOf(none, 0), (ColorEntry{255, 255, 255, 255}));
    CColor built;
    built.buildLinearRamp(10, 20, 30);
    // Index 256 is one past the ramp; it too reads as white instead of running off the block.
    EXPECT_EQ(entryOf(built, 256), (ColorEntry{255, 255, 255, 255}));
}

TEST(CColor, StreamFormRoundTripsWithAlpha255AndWithoutTheChangeCount)
{
    CColor source;
    source.buildTintedRamp(12, 200, 99, 0.3, 0.625, 4);
    // Byte 4 * 17 + 3 is the alpha of entry 17. The loop at the end expects 255 there after
    // reading.
    source.ramp()[4 * 17 + 3] = 9; // alpha is not stored
    RecordingOutput out;
    ASSERT_EQ(source.write(out), nullptr);
    const std::string bytes = out.all();
    // The layout is an 8-byte opacity followed by three planes of 256 bytes, 776 in all, so the
    // planes start at 8, 264 and 520.
    ASSERT_EQ(bytes.size(), static_cast<std::size_t>(kColorStreamBytes));
    double opacity = 0;
    std::memcpy(&opacity, bytes.data(), 8);
    EXPECT_EQ(opacity, 0.625);
    EXPECT_EQ(static_cast<std::uint8_t>(bytes[8 + 255]), source.entry(255)[0]);   // red plane
    EXPECT_EQ(static_cast<std::uint8_t>(bytes[264 + 255]), source.entry(255)[1]); // green plane
    EXPECT_EQ(static_cast<std::uint8_t>(bytes[520 + 255]), source.entry(255)[2]); // blue plane

    for (const bool hadRamp : {false, true}) {
        CColor target;
        if (hadRamp) {
            target.buildLinearRamp(1, 2, 3);
        }
        const std::uint8_t* before = target.ramp();
        CMemoryReader reader(bytes.data(), static_cast<std::int32_t>(bytes.size()));
        ASSERT_EQ(target.read(reader), nullptr);
        EXPECT_EQ(target.opacity(), 0.625);
        // Reading does not count as a change: the 1 comes from buildLinearRamp above.
        EXPECT_EQ(target.changeCount(), hadRamp ? 1 : 0);
        if (hadRamp) {
            EXPECT_EQ(target.ramp(), before); // overwritten in place
        }
        for (std::uint32_t i = 0; i < 256; ++i) {
            ColorEntry expected = entryOf(source, i);
            expected[3] = 255;
            ASSERT_EQ(entryOf(target, i), expected) << "entry " << i;
        }
    }
}

TEST(CColor, AColourWithoutARampWritesWhitePlanes)
{
    CColor color;
    RecordingOutput out;
    ASSERT_EQ(color.write(out), nullptr);
    const std::string bytes = out.all();
    ASSERT_EQ(bytes.size(), 776u);
    EXPECT_EQ(bytes.substr(8), std::string(768, '\xFF'));
}

TEST(CColor, ShortReadsKeepTheOldEntries)
{
    CColor source;
    source.buildLinearRamp(255, 0, 0);
    source.setOpacity(0.5);
    RecordingOutput out;
    ASSERT_EQ(source.write(out), nullptr);
    const std::string bytes = out.all();

    CColor target;
    target.buildLinearRamp(0, 0, 255);
    // 700 bytes hold the opacity, the red and green planes and 180 bytes of blue. Entry 255 must
    // still be the old blue, so no plane may reach the ramp before all three have been read.
    CMemoryReader shortPlanes(bytes.data(), 700);
    const CErrorPtr planeErr(target.read(shortPlanes));
    ASSERT_NE(planeErr, nullptr);
    // rfind with position 0 tests for a prefix: the last line of the error must come from CColor.
    EXPECT_EQ(errorLines(planeErr.get()).back().rfind("Other/CColor( ", 0), 0u);
    EXPECT_EQ(target.opacity(), 0.5); // the opacity it read stays
    EXPECT_EQ(entryOf(target, 255), (ColorEntry{0, 0, 255, 255}));

    CColor fresh;
    // Five bytes cannot fill the 8-byte opacity, so the default of 1.0 stays and no ramp is
    // allocated.
    CMemoryReader shortOpacity(bytes.data(), 5);
    const CErrorPtr opacityErr(fresh.read(shortOpacity));
    ASSERT_NE(opacityErr, nullptr);
    EXPECT_GE(errorLines(opacityErr.get()).size(), 2u);
    EXPECT_EQ(fresh.opacity(), 1.0);
    EXPECT_EQ(fresh.ramp(), nullptr);
}

} // namespace
