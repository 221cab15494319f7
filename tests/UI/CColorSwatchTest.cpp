#include "UI/CColorSwatch.h"

#include "UI/Controls/ControlTestSupport.h"

#include <gtest/gtest.h>

namespace glent::test {
namespace {

using ColorSwatchTest = ControlFixture;

TEST_F(ColorSwatchTest, ColourChildrenFillTheTableAndTheLastOfAnIndexWins)
{
    const NodeSpec colour0{"core:object", "a", {{"is-color", "true"}, {"index", "0"}, {"color", "Custom1"}}, {}};
    const NodeSpec colour2{"core:object", "b", {{"is-color", "true"}, {"index", "2"}, {"color", "Custom3"}}, {}};
    const NodeSpec again0{"core:object", "c", {{"is-color", "true"}, {"index", "0"}, {"color", "Other"}}, {}};
    const NodeSpec plain{"core:object", "d", {{"index", "1"}, {"color", "Ignored"}}, {}};
    auto* swatch = dynamic_cast<kep::CColorSwatch*>(
        build(window, NodeSpec{"ui:color-swatch", "swatch", {}, {colour0, colour2, again0, plain}}));
    ASSERT_NE(swatch, nullptr);
    EXPECT_EQ(swatch->getColors().count(), 2);
    EXPECT_EQ(swatch->getColorName(0), "Other");
    EXPECT_EQ(swatch->getColorName(2), "Custom3");
    EXPECT_TRUE(swatch->getColorName(1).isEmpty());
}

} // namespace
} // namespace glent::test
