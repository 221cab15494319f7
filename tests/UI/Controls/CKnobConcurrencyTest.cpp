/*
 * Paints a knob once serially and once as sectors on four threads and requires the same pixels.
 * The images are generated so that neighbouring pixels and different layers look different, which
 * makes a misplaced or mixed-up sector visible.
 */
#include "UI/Controls/CKnob.h"

#include "UI/Controls/ControlTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace glent::test {
namespace {

using KnobConcurrencyTest = ControlFixture;

// A knob of the "BG" family whose 64 x 6 images are stripes of differing shades, so every sector
// of the frame gets a picture of its own.
TEST_F(KnobConcurrencyTest, AFramePaintedOnFourThreadsEqualsTheSerialPaint)
{
    TestImageSetSpec spec;
    // The ranges below need images 0 to 36: one for "BG", ten for "Base", eleven each for
    // "Indicator" and "LED", and one for each of the last four.
    for (std::int32_t index = 0; index <= 36; ++index) {
        TestImageSpec image{index, 64, 6, {TestLayerSpec{2, index == 34 ? 4 : 0, Pixel{}, {}}}};
        for (std::int32_t i = 0; i < 64 * 6; ++i) {
            // Pixel 1 of image 0 has shade 7, the same pixel of image 1 has 20. Every third pixel
            // is opaque and the rest let lower layers through, so the order of the layers counts
            // too.
            const auto shade = static_cast<std::uint8_t>((i * 7 + index * 13) % 256);
            image.layers[0].pixels.push_back(Pixel{shade, 0, 0, static_cast<std::uint8_t>(i % 3 == 0 ? 255 : 120)});
        }
        spec.images.push_back(image);
    }
    spec.ranges = {{"BG", 0, 0},     {"Base", 1, 10},       {"Indicator", 11, 21},     {"LED", 22, 32},
                   {"Color", 33, 33}, {"ColorHover", 34, 34}, {"Hairlines", 35, 35}, {"HairlineZero", 36, 36}};
    ASSERT_NE(addImageSet("knobwide", spec), nullptr);
    kep::CKnob* k = control<kep::CKnob>(
        "ui:knob", {{"image-set", "shared::is.knobwide"}, {"color", "Panel"}}, "wide", nullptr,
        {{"ui:ui-param-controller", "ui-param-controller", {}, {}},
         {"ui:ui-param",
          "ui-param",
          {{"is-simple-attr", "true"}, {"simple-min-value", "0"}, {"simple-max-value", "1"}, {"shared-attribute-value", "0.3"}},
          {}}});
    ASSERT_NE(k, nullptr);
    place(k, {0.0, 0.0, 64.0, 6.0});
    ASSERT_TRUE(prepareFrame(k));
    // Checked before the threads start, because two empty frames would also be equal.
    EXPECT_EQ(k->getDrawList().count(), 6);
    expectFourThreadsPaintAsOne(k, 6, kControlBackground);
}

} // namespace
} // namespace glent::test
