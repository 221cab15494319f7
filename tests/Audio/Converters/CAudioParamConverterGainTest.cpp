// Gains: plain factors shown and typed in decibels; the decimals attribute and its init errors.

#include "Audio/Converters/CAudioParamConverterGain.h"

#include "Audio/ConverterTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace kep;
using namespace glent::test;

// Checks the gain converter, whose plain values are linear factors while its texts and display
// values are decibels, 20 * log10(factor). The tests cover writing, parsing and the normalized
// mapping, then the errors that bad attributes raise during init. A converter comes back from make
// even when its init fails, so the error tests can still read its name for the expected trace
// lines.
class AudioParamConverterGain : public ConverterFixture {};

TEST_F(AudioParamConverterGain, WritesDecibels)
{
    CAudioParamInfo info;
    describeComponent(info, 0.001, 4.0);
    const CAudioParamConverter* gain = make("audio:cvt-gain", {{"decimals", "1"}});
    ASSERT_NE(gain, nullptr);
    // A factor of 0.5 is -6.0206 dB: full texts use the configured single decimal, precise ones
    // show two, and short ones choose their decimals by size.
    expectFormats(*gain, info,
                  {
                      {1.0, kFull, "0.0"},   {1.0, kShort, "0"},     {1.0, kPrecise, "0.00"},
                      {0.5, kFull, "-6.0"},  {0.5, kShort, "-6.0"},  {0.5, kPrecise, "-6.02"}, {0.5, kNormal, "-6.0"},
                      {0.1, kFull, "-20.0"}, {0.1, kShort, "-20"},   {2.0, kShort, "6.0"},
                      // Short texts keep one decimal from 0.005 dB up to below 9.95 dB in size.
                      {std::exp(0.004 / CAudioParamConverterGain::kDecibelFactor), kShort, "0"},
                      {std::exp(0.006 / CAudioParamConverterGain::kDecibelFactor), kShort, "0.0"},
                      {std::exp(-9.94 / CAudioParamConverterGain::kDecibelFactor), kShort, "-9.9"},
                      {std::exp(-9.96 / CAudioParamConverterGain::kDecibelFactor), kShort, "-10"},
                      // A factor of 0 is minus infinity decibels; a negative factor has none.
                      {0.0, kFull, "-inf"},  {-1.0, kFull, "nan"},
                  });
    const CAudioParamConverter* whole = make("audio:cvt-gain");
    const CAudioParamConverter* three = make("audio:cvt-gain", {{"decimals", "3"}});
    // Without the attribute full texts have no decimals, but precise texts still show two. Short
    // texts ignore the attribute, as the three-decimal converter shows.
    expectFormats(*whole, info, {{0.5, kFull, "-6"}, {0.5, kPrecise, "-6.02"}});
    expectFormats(*three, info, {{0.5, kFull, "-6.021"}, {0.5, kShort, "-6.0"}});
}

TEST_F(AudioParamConverterGain, ReadsDecibels)
{
    CAudioParamInfo info;
    describeComponent(info, 0.25, 2.0);
    const CAudioParamConverter* gain = make("audio:cvt-gain", {{"decimals", "1"}});
    ASSERT_NE(gain, nullptr);
    // "-6" is 10^(-6/20) = 0.501. "-40" is 0.01 and rises to 0.25; "12" is about 3.98 and drops to
    // 2. The refused "0 dB" gives the minimum 0.25, not the factor 1 that 0 dB stands for.
    expectParses(*gain, info,
                 {{"-6", 0.5011872336272722, true}, {"0", 1.0, true}, {"-40", 0.25, true}, {"12", 2.0, true},
                  {"0 dB", 0.25, false}, {"", 0.25, false}},
                 true);
    // Without the limit a refused text counts as 0 dB, so its value is the factor 1 and not 0.
    expectParses(*gain, info, {{"-40", 0.01, true}, {"0 dB", 1.0, false}, {"x", 1.0, false}}, false);
}

TEST_F(AudioParamConverterGain, DisplayValuesAreDecibels)
{
    CAudioParamInfo info;
    describeComponent(info, 0.1, 10.0);
    const CAudioParamConverter* gain = make("audio:cvt-gain");
    ASSERT_NE(gain, nullptr);
    // The range 0.1 to 10 spans -20 to 20 dB and is mapped evenly in decibels: the middle is 0 dB,
    // and -10 dB lies at (-10 + 20) / 40 = 0.25.
    EXPECT_NEAR(gain->toDisplay(info, 0, 0.5), 0.0, 1e-12);
    EXPECT_NEAR(gain->toDisplay(info, 0, 0.0), -20.0, 1e-12);
    EXPECT_NEAR(gain->fromDisplay(info, 0, 20.0), 1.0, 1e-12);
    EXPECT_NEAR(gain->fromDisplay(info, 0, 60.0), 1.0, 1e-12) << "limited to the maximum";
    EXPECT_NEAR(gain->fromDisplay(info, 0, -10.0), 0.25, 1e-12);
}

TEST_F(AudioParamConverterGain, DecimalsMustLieBetweenZeroAndTen)
{
    const char* const accepted[] = {"0", "10", "x"}; // a text that is no number counts as 0
    for (const char* text : accepted) {
        CError* err = nullptr;
        make("audio:cvt-gain", {{"decimals", text}}, &err);
        EXPECT_EQ(takeLines(err), std::vector<std::string>{}) << text;
    }
    for (const char* text : {"11", "-1"}) {
        CError* err = nullptr;
        make("audio:cvt-gain", {{"decimals", text}}, &err);
        // The result of make is not kept here, so the name comes from the last child of shared,
        // where the new converter was added.
        EXPECT_EQ(takeLines(err), (std::vector<std::string>{
                                      std::string("Invalid 'decimals' attribute value ") + text + " specified.",
                                      "Audio/Converters/CAudioParamConverterGain( 19 ) // " +
                                          lowBytes(shared->getChild(shared->getChildCount() - 1)->getFullName())}));
    }
    // The mapping's errors come first, with the gain's trace line on top.
    CError* err = nullptr;
    const CAudioParamConverter* cvt = make("audio:cvt-gain", {{"scale-power", "0"}, {"decimals", "11"}}, &err);
    const std::string name = lowBytes(cvt->getFullName());
    // Both attributes are bad, yet only the scale-power error appears: the mapping fails before
    // the decimals are checked.
    EXPECT_EQ(takeLines(err), (std::vector<std::string>{"Invalid 'scale-power' attribute value 0 specified.",
                                                       "Audio/CAudioParamConverter( 76 ) // " + name,
                                                       "Audio/Converters/CAudioParamConverterGain( 11 ) // " + name}));
}

} // namespace
