// Percent: fractions shown and typed as percent; the switch value of a pan's centre.

#include "Audio/Converters/CAudioParamConverterPercent.h"

#include "Audio/ConverterTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace kep;
using namespace glent::test;

// Checks the percent converter, which multiplies plain fractions by 100 for texts and display
// values and divides by 100 on the way back. One test uses a plain 0 to 1 range, the other a pan
// from -1 to 1 whose centre has a switch name.
class AudioParamConverterPercent : public ConverterFixture {};

TEST_F(AudioParamConverterPercent, ShowsAndReadsPercent)
{
    CAudioParamInfo info;
    describeComponent(info, 0.0, 1.0);
    const CAudioParamConverter* percent = make("audio:cvt-percent");
    ASSERT_NE(percent, nullptr);
    // -0.005 is -0.5 percent and shows as "-1" in short form: halves round away from zero.
    expectFormats(*percent, info,
                  {{0.75, kFull, "75.0"}, {0.75, kShort, "75"}, {0.75, kPrecise, "75.0"}, {0.1234, kNormal, "12.3"},
                   {-0.005, kShort, "-1"}, {0.0, kFull, "0.0"}});
    expectParses(*percent, info,
                 {{"75", 0.75, true}, {"150", 1.0, true}, {"75%", 0.0, false}, {"", 0.0, false}}, true);
    expectParses(*percent, info, {{"150", 1.5, true}, {"75%", 0.0, false}}, false);

    EXPECT_DOUBLE_EQ(percent->toDisplay(info, 0, 0.25), 25.0);
    EXPECT_DOUBLE_EQ(percent->fromDisplay(info, 0, 40.0), 0.4);
    EXPECT_DOUBLE_EQ(percent->fromDisplay(info, 0, 140.0), 1.0) << "limited to the maximum";
}

TEST_F(AudioParamConverterPercent, APanCentreShowsAsItsSwitchName)
{
    CAudioParamInfo pan;
    describeComponent(pan, -1.0, 1.0, {}, {}, {{0.0, "C"}});
    const CAudioParamConverter* percent = make("audio:cvt-percent");
    ASSERT_NE(percent, nullptr);
    expectFormats(*percent, pan,
                  {{0.0, kFull, "C"}, {0.004, kShort, "C"}, {-0.004, kFull, "C"}, {0.006, kFull, "0.6"},
                   {-1.0, kShort, "-100"}});
    // The name must match in case. The refused "c" gives the minimum -1 here.
    expectParses(*percent, pan, {{"C", 0.0, true}, {"c", -1.0, false}, {"-50", -0.5, true}}, true);
    // Unlimited, the refused "c" gives 0, the same value as the centre, so only the flag tells the
    // two apart.
    expectParses(*percent, pan, {{"C", 0.0, true}, {"c", 0.0, false}}, false);
}

} // namespace
