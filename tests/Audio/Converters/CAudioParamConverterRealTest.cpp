// Plain numbers: the decimals attribute, short texts and the init errors.

#include "Audio/Converters/CAudioParamConverterReal.h"

#include "Audio/ConverterTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace kep;
using namespace glent::test;

// Checks the converter for plain numbers, where text and value share one unit. The tests cover the
// number of decimals in each kind of text, parsing with and without the range limit, and the error
// for a decimals attribute outside 0 to 10.
class AudioParamConverterReal : public ConverterFixture {};

TEST_F(AudioParamConverterReal, WritesTheConfiguredDecimals)
{
    CAudioParamInfo info;
    describeComponent(info, -100.0, 100.0);
    const CAudioParamConverter* real = make("audio:cvt-real", {{"decimals", "2"}});
    ASSERT_NE(real, nullptr);
    // 1.25 and 12.5 are exact in binary, so "1.3" and "13" show that halves round away from zero.
    // Short texts drop their decimal once rounding would reach 10: 9.94 gives "9.9", 9.96 gives
    // "10".
    expectFormats(*real, info,
                  {{1.25, kFull, "1.25"}, {1.25, kShort, "1.3"}, {1.25, kPrecise, "1.25"}, {12.5, kFull, "12.50"},
                   {12.5, kShort, "13"}, {9.94, kShort, "9.9"}, {9.96, kShort, "10"}, {-9.94, kShort, "-9.9"}});
    const CAudioParamConverter* many = make("audio:cvt-real", {{"decimals", "10"}});
    expectFormats(*many, info, {{0.125, kFull, "0.1250000000"}, {-0.5, kNormal, "-0.5000000000"}});
}

TEST_F(AudioParamConverterReal, ParsesWithinTheRange)
{
    CAudioParamInfo info;
    describeComponent(info, 1.0, 9.0);
    const CAudioParamConverter* real = make("audio:cvt-real");
    ASSERT_NE(real, nullptr);
    // A refused text gives the minimum 1 with the limit and 0 without it.
    expectParses(*real, info, {{"5", 5.0, true}, {"12", 9.0, true}, {"-3", 1.0, true}, {"five", 1.0, false}}, true);
    expectParses(*real, info, {{"12", 12.0, true}, {"five", 0.0, false}}, false);
}

TEST_F(AudioParamConverterReal, DecimalsMustLieBetweenZeroAndTen)
{
    for (const char* text : {"11", "-1"}) {
        CError* err = nullptr;
        const CAudioParamConverter* cvt = make("audio:cvt-real", {{"decimals", text}}, &err);
        ASSERT_NE(cvt, nullptr);
        EXPECT_EQ(takeLines(err), (std::vector<std::string>{
                                      std::string("Invalid decimals ") + text + " specified.",
                                      "Audio/Converters/CAudioParamConverterReal( 19 ) // " +
                                          lowBytes(cvt->getFullName())}));
    }
    CError* err = nullptr;
    make("audio:cvt-real", {{"decimals", "10"}}, &err);
    EXPECT_EQ(err, nullptr);
    // The expectation above does not end the test, so an unexpected error is still freed.
    freeError(err);
}

} // namespace
