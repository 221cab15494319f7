/*
 * Paints one centred picture button with four threads and serially and expects equal results; the
 * button has to be placed and its frame prepared before either paint.
 */
#include "UI/Controls/CButton.h"

#include "UI/Controls/ControlTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace glent::test {
namespace {

using ButtonConcurrencyTest = ControlFixture;

TEST_F(ButtonConcurrencyTest, APictureButtonPaintedOnFourThreadsMatchesTheSerialPaint)
{
    // A 40 x 6 picture with a gradient, so every sector gets pixels of its own.
    TestImageSpec image{0, 40, 6, {TestLayerSpec{4, 0, {}, {}}}};
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 40; ++x) {
            // The largest values are 6 * 39 = 234 and 40 * 5 = 200, so no channel passes 255.
            image.layers[0].pixels.push_back(Pixel{6 * x, 40 * y, 90, 255});
        }
    }
    ASSERT_NE(addImageSet("pic", {{image}, {}}), nullptr);
    auto* b = control<kep::CButton>("ui:button-base", {{"image-set", "shared::is.pic"}, {"is-picture", "true"},
                                                       {"pic-alignment-h", "center"}, {"pic-alignment-v", "center"}});
    ASSERT_NE(b, nullptr);
    place(b, {0.0, 0.0, 64.0, 8.0});
    ASSERT_TRUE(prepareFrame(b));
    // Centred: (64 - 40) / 2 = 12.
    EXPECT_EQ(b->getPictureX(), 12);
    expectFourThreadsPaintAsOne(b, 8, kControlBackground);
}

} // namespace
} // namespace glent::test
