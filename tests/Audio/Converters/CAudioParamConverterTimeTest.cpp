// Times: plain values in scale units shown in display units, the "*" thousands of short texts, the
// exact and precise flags, the three mappings and the init error for the scale.

#include "Audio/Converters/CAudioParamConverterTime.h"

#include "Audio/ConverterTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace kep;
using namespace glent::test;

// Checks the time converter, which divides a plain value by the scale to get the displayed number
// and multiplies a typed number by it. With a scale of 0.001 and plain values in seconds, the
// texts are in milliseconds. The flags change the number of decimals and choose how the normalized
// range is mapped, so the tests make one converter for each combination they need.
class AudioParamConverterTime : public ConverterFixture {};

TEST_F(AudioParamConverterTime, WritesMillisecondsAndThousands)
{
    CAudioParamInfo info;
    describeComponent(info, 0.0, 20.0);
    const CAudioParamConverter* ms = make("audio:cvt-time", {{"scale", "0.001"}});
    const CAudioParamConverter* precise = make("audio:cvt-time", {{"scale", "0.001"}, {"is-precise", "true"}});
    const CAudioParamConverter* exact = make("audio:cvt-time", {{"scale", "0.001"}, {"is-exact", "true"}});
    const CAudioParamConverter* exactPrecise =
        make("audio:cvt-time", {{"scale", "0.001"}, {"is-exact", "true"}, {"is-precise", "true"}});
    ASSERT_NE(exactPrecise, nullptr);
    // Full texts keep three digits below 1000: 5.30, 15.3, 150. Short texts divide by 1000 and add
    // "*" from 1000 display units on: 12.0 is 12000 ms, shown as "12*". 9.99 gives "10.0*" because
    // the decimal is chosen before rounding.
    expectFormats(*ms, info,
                  {{0.0053, kFull, "5.30"}, {0.0153, kFull, "15.3"}, {0.15, kFull, "150"}, {1.5, kFull, "1500"},
                   {0.0, kShort, "0"}, {0.00004, kShort, "0"}, {0.0053, kShort, "5.3"}, {0.15, kShort, "150"},
                   {0.9994, kShort, "999"}, {1.5, kShort, "1.5*"}, {9.99, kShort, "10.0*"}, {12.0, kShort, "12*"},
                   {-0.0053, kFull, "-5.30"}});
    // The precise flag adds one decimal to what the size of the number asks for.
    expectFormats(*precise, info, {{0.15, kFull, "150.0"}, {0.0053, kFull, "5.300"}, {0.0153, kPrecise, "15.30"}});
    // The exact flag fixes full texts at two decimals whatever the size, so 150 becomes "150.00";
    // short texts do not change.
    expectFormats(*exact, info, {{0.15, kFull, "150.00"}, {0.15, kShort, "150"}});
    // With both flags the extra decimal comes on top of the fixed two.
    expectFormats(*exactPrecise, info, {{0.15, kFull, "150.000"}});

    const CAudioParamConverter* seconds = make("audio:cvt-time", {{"scale", "1.0"}});
    expectFormats(*seconds, info, {{1.5, kFull, "1.50"}, {12.0, kShort, "12"}});
}

TEST_F(AudioParamConverterTime, ReadsDisplayUnits)
{
    CAudioParamInfo info;
    describeComponent(info, 0.001, 2.0);
    const CAudioParamConverter* ms = make("audio:cvt-time", {{"scale", "0.001"}});
    ASSERT_NE(ms, nullptr);
    // "5000" is 5 in plain units and drops to the maximum 2. A typed unit is refused, which gives
    // the minimum.
    expectParses(*ms, info, {{"150", 0.15, true}, {"5000", 2.0, true}, {"150ms", 0.001, false}}, true);
    expectParses(*ms, info, {{"5000", 5.0, true}, {"150ms", 0.0, false}}, false);
    EXPECT_DOUBLE_EQ(ms->toDisplay(info, 0, 1.0), 2000.0);
    EXPECT_DOUBLE_EQ(ms->fromDisplay(info, 0, 9000.0), 1.0) << "limited to the maximum";
}

TEST_F(AudioParamConverterTime, MapsQuadraticallyLinearlyOrLogarithmically)
{
    CAudioParamInfo info;
    describeComponent(info, 0.0, 0.2);
    const CAudioParamConverter* quadratic = make("audio:cvt-time", {{"scale", "0.001"}});
    const CAudioParamConverter* linear = make("audio:cvt-time", {{"scale", "0.001"}, {"is-exact", "true"}});
    ASSERT_NE(linear, nullptr);
    // The default mapping is quadratic: 0.5 * 0.5 * 0.2 = 0.05, and back sqrt(0.05 / 0.2) = 0.5.
    // This gives short times more of the control's travel.
    EXPECT_DOUBLE_EQ(quadratic->fromNormalized(info, 0, 0.5), 0.05);
    EXPECT_DOUBLE_EQ(quadratic->toNormalized(info, 0, 0.05), 0.5);
    EXPECT_DOUBLE_EQ(quadratic->toDisplay(info, 0, 0.5), 50.0);
    // The exact flag makes the mapping linear: 0.5 * 0.2 = 0.1 and 0.05 / 0.2 = 0.25.
    EXPECT_DOUBLE_EQ(linear->fromNormalized(info, 0, 0.5), 0.1);
    EXPECT_DOUBLE_EQ(linear->toNormalized(info, 0, 0.05), 0.25);

    CAudioParamInfo decades;
    // A logarithmic range cannot start at 0, hence the second description.
    describeComponent(decades, 0.001, 10.0);
    // The log flag wins over the exact flag.
    const CAudioParamConverter* log =
        make("audio:cvt-time", {{"scale", "0.001"}, {"is-log", "true"}, {"is-exact", "true"}});
    ASSERT_NE(log, nullptr);
    // 0.001 to 10 spans four decades: half way is two decades up, 0.1, and 1.0 lies three of four
    // decades up, 0.75. A linear mapping would give about 5 for the middle.
    EXPECT_NEAR(log->fromNormalized(decades, 0, 0.5), 0.1, 1e-15);
    EXPECT_NEAR(log->toNormalized(decades, 0, 1.0), 0.75, 1e-15);
}

TEST_F(AudioParamConverterTime, TheScaleMustBePositive)
{
    struct Case {
        Attributes attributes;
        const char* quoted;
    };
    // A missing scale counts as 0 and fails like a written one. The message shows the number with
    // four decimals, not the attribute's own text.
    const Case cases[] = {{{}, "0.0000"}, {{{"scale", "0"}}, "0.0000"}, {{{"scale", "-0.5"}}, "-0.5000"}};
    for (const Case& c : cases) {
        CError* err = nullptr;
        const CAudioParamConverter* cvt = make("audio:cvt-time", c.attributes, &err);
        ASSERT_NE(cvt, nullptr);
        EXPECT_EQ(takeLines(err), (std::vector<std::string>{
                                      std::string("Invalid scale ") + c.quoted + " specified.",
                                      "Audio/Converters/CAudioParamConverterTime( 21 ) // " +
                                          lowBytes(cvt->getFullName())}));
    }
}

} // namespace
