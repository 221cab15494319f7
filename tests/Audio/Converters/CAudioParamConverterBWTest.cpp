// Bandwidths: two or three decimals, the quadratic mapping and the unclamped fallback 0.001.

#include "Audio/Converters/CAudioParamConverterBW.h"

#include "Audio/ConverterTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace kep;
using namespace glent::test;

// Formats, parses and maps one bandwidth range, 0.1 to 4.1, through a converter made by tag.
class AudioParamConverterBW : public ConverterFixture {};

TEST_F(AudioParamConverterBW, FormatsParsesAndMapsQuadratically)
{
    CAudioParamInfo info;
    describeComponent(info, 0.1, 4.1);
    const CAudioParamConverter* bw = make("audio:cvt-bw");
    ASSERT_NE(bw, nullptr);
    expectFormats(*bw, info, {{1.0, kFull, "1.00"}, {1.0, kPrecise, "1.000"}, {1.0, kShort, "1.00"},
                              {0.3333, kNormal, "0.33"}, {0.3336, kPrecise, "0.334"}});
    expectParses(*bw, info, {{"1.5", 1.5, true}, {"9", 4.1, true}, {"wide", 0.1, false}}, true);
    expectParses(*bw, info, {{"9", 9.0, true}, {"wide", 0.001, false}, {"", 0.001, false}}, false);

    // Plain is min + range * n², so 0.1 + 4 * 0.25 = 1.1.
    EXPECT_DOUBLE_EQ(bw->fromNormalized(info, 0, 0.5), 1.1);
    EXPECT_DOUBLE_EQ(bw->toNormalized(info, 0, 1.1), 0.5);
    // The square root is taken of the distance's magnitude: |0 - 0.1| / 4 = 0.025, whose root is
    // 0.158.
    EXPECT_DOUBLE_EQ(bw->toNormalized(info, 0, 0.0), 0.158113883008418966) << "mirrored below the minimum";
    EXPECT_DOUBLE_EQ(bw->toDisplay(info, 0, 0.5), 1.1);
    // 10 lies above the maximum, so the result stops at 1 instead of about 1.57.
    EXPECT_DOUBLE_EQ(bw->fromDisplay(info, 0, 10.0), 1.0);
}

} // namespace
