// Frequencies: texts in hertz and, from 1000 Hz on, in kilohertz with "k"; typed "k" suffixes; the
// switch value.

#include "Audio/Converters/CAudioParamConverterFreq.h"

#include "Audio/ConverterTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace kep;
using namespace glent::test;

// Checks how the frequency converter turns hertz values into text and typed text back into hertz.
// Apart from the entry test, which only trims typed text, the tests describe a parameter's range,
// make a converter by its tag and hand both to table helpers. A parse row holds the text, the
// expected value and whether the text is accepted; the last argument of expectParses says whether
// results are limited to the range.
class AudioParamConverterFreq : public ConverterFixture {};

TEST_F(AudioParamConverterFreq, WritesHertzThenKilohertz)
{
    CAudioParamInfo info;
    describeComponent(info, 1.0, 100000.0);
    const CAudioParamConverter* freq = make("audio:cvt-freq");
    ASSERT_NE(freq, nullptr);
    // Full texts round before they choose the unit, so 999.6 gives "1.00k"; short texts choose
    // first and give "1000". Precise texts stay in hertz with two decimals.
    expectFormats(*freq, info,
                  {
                      {20.0, kFull, "20.0"},      {99.94, kFull, "99.9"},    {100.0, kFull, "100"},
                      {999.4, kFull, "999"},      {999.6, kFull, "1.00k"},   {8000.0, kFull, "8.00k"},
                      {9999.6, kFull, "10.0k"},   {21000.0, kFull, "21.0k"}, {21000.0, kNormal, "21.0k"},
                      {5.5, kShort, "5.5"},       {20.0, kShort, "20"},      {999.6, kShort, "1000"},
                      {8000.0, kShort, "8.0k"},   {9999.9, kShort, "10.0k"}, {21000.0, kShort, "21k"},
                      {440.0, kPrecise, "440.00"}, {21000.0, kPrecise, "21000.00"},
                  });
}

TEST_F(AudioParamConverterFreq, ReadsKilohertzSuffixes)
{
    CAudioParamInfo info;
    describeComponent(info, 2000.0, 21000.0);
    const CAudioParamConverter* freq = make("audio:cvt-freq");
    ASSERT_NE(freq, nullptr);
    // A comma is read as the decimal point: "1,5k" is 1500, which rises to the minimum 2000. A
    // refused text gives the minimum too.
    expectParses(*freq, info,
                 {{"2k", 2000.0, true}, {"2K", 2000.0, true}, {"1,5k", 2000.0, true}, {"25k", 21000.0, true},
                  {"5000", 5000.0, true}, {"2.5k", 2500.0, true},
                  {"2kHz", 2000.0, false}, {"k", 2000.0, false}, {"", 2000.0, false}, {"2 k", 2000.0, false}},
                 true);
    // Without the limit a refused text gives 0, and 50 stays below the minimum.
    expectParses(*freq, info,
                 {{"1,5k", 1500.0, true}, {"25k", 25000.0, true}, {"50", 50.0, true}, {"2kHz", 0.0, false},
                  {"k", 0.0, false}},
                 false);
}

// An entered "8.5 kHz" keeps its "k" with the number once blanks and unit are gone; nothing else is
// joined.
TEST_F(AudioParamConverterFreq, AnEntryInKilohertzKeepsItsKWithItsNumber)
{
    const CAudioParamConverter* freq = make("audio:cvt-freq", {{"label", "Hz"}});
    ASSERT_NE(freq, nullptr);
    // Only the blanks right before the "k" go, so "8 5 k" becomes "8 5k". A unit that is not at
    // the end stays.
    const std::pair<const char*, const char*> cases[] = {
        {"8.5 kHz", "8.5k"}, {"8.5kHz", "8.5k"}, {"8.5  KHZ", "8.5K"}, {"8.5 k", "8.5k"},          {"8500 Hz", "8500"},
        {"8k5", "8k5"},      {"k", "k"},         {"8 5 k", "8 5k"},    {"8.5 kHz x", "8.5 kHz x"},
    };
    for (const auto& [entered, valueText] : cases) {
        EXPECT_EQ(lowBytes(freq->valueTextOfEntry(entered)), valueText) << entered;
    }
}

TEST_F(AudioParamConverterFreq, TheFirstSwitchValueHasItsName)
{
    CAudioParamInfo info;
    describeComponent(info, 20.0, 20000.0, {}, {}, {{1000.0, "Mid"}, {20.0, "Low"}});
    const CAudioParamConverter* freq = make("audio:cvt-freq");
    ASSERT_NE(freq, nullptr);
    // The name also covers values close to 1000: 1004 shows it, 1006 does not. 20 shows as a
    // number because only the first switch value counts.
    expectFormats(*freq, info, {{1004.0, kFull, "Mid"}, {996.0, kShort, "Mid"}, {1006.0, kFull, "1.01k"},
                                {20.0, kFull, "20.0"}});
    expectParses(*freq, info, {{"Mid", 1000.0, true}, {"mid", 20.0, false}, {"Low", 20.0, false}}, true);
    expectParses(*freq, info, {{"Mid", 1000.0, true}}, false);

    // A switch value outside the range is limited, also by the unclamped parse.
    CAudioParamInfo narrow;
    describeComponent(narrow, 2000.0, 4000.0, {}, {}, {{1000.0, "Mid"}});
    expectParses(*freq, narrow, {{"Mid", 2000.0, true}}, false);
}

} // namespace
