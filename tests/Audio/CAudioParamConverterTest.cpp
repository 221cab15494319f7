// The rules every converter kind shares (rounding, fixed texts, the number grammar, texts of
// non-finite values), the linear, rounded and logarithmic mappings with the logarithmic mapping's
// init errors, the label and discrete flag, and the product's converter definitions.

#include "Audio/CAudioParamConverter.h"

#include "Audio/CAudioParamConverterLog.h"
#include "Audio/ConverterTestSupport.h"
#include "Audio/Converters/CAudioParamConverterEnum.h"
#include "Audio/Converters/CAudioParamConverterGain.h"
#include "Audio/Converters/CAudioParamConverterReal.h"
#include "Audio/Converters/CAudioParamConverterTime.h"
#include "Core/LogCapture.h"
#include "Platform/Notice.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace kep;
using namespace glent::test;

class AudioParamConverter : public ConverterFixture {};

TEST_F(AudioParamConverter, RoundsHalvesAwayFromZeroAndWritesZeroWithoutSign)
{
    CAudioParamInfo info;
    describeComponent(info, -1000.0, 1000.0);
    // Without the decimals attribute this converter writes whole numbers.
    const CAudioParamConverter* whole = make("audio:cvt-real");
    const CAudioParamConverter* twoDecimals = make("audio:cvt-real", {{"decimals", "2"}});
    ASSERT_NE(whole, nullptr);
    ASSERT_NE(twoDecimals, nullptr);
    // 2.5 gives 3, where rounding halves to even would give 2, and -2.5 gives -3. -0.4 rounds to
    // zero and must not keep its sign as "-0".
    expectFormats(*whole, info,
                  {{0.5, kFull, "1"}, {-0.5, kFull, "-1"}, {-0.4, kFull, "0"}, {2.5, kFull, "3"},
                   {-2.5, kFull, "-3"}, {999.5, kFull, "1000"}});
    // The same rule applied to hundredths: 0.005 is half a hundredth and becomes 0.01, while
    // -0.004 is less than half and becomes 0.00 without a sign.
    expectFormats(*twoDecimals, info,
                  {{-0.004, kFull, "0.00"}, {0.05, kFull, "0.05"}, {-2.5, kFull, "-2.50"}, {0.005, kFull, "0.01"},
                   {-0.005, kFull, "-0.01"}});
}

TEST_F(AudioParamConverter, AcceptsOnlyWholeNumberTexts)
{
    CAudioParamInfo info;
    describeComponent(info, -1000.0, 1000.0);
    const CAudioParamConverter* real = make("audio:cvt-real");
    ASSERT_NE(real, nullptr);
    // Comma and point both serve as the decimal mark. Digits may be missing before the mark but
    // not after it, so ".5" passes and "5." fails, and an exponent needs digits on both sides of
    // the e. Blanks and units are refused here, because valueTextOfEntry() is the step that
    // removes them from a user's entry.
    expectParses(*real, info,
                 {{"1,5", 1.5, true}, {"1.5e2", 150.0, true}, {"-.5", -0.5, true}, {"+2", 2.0, true},
                  {"1E-1", 0.1, true}, {".5", 0.5, true},
                  // Every failure gives the unclamped fallback 0.
                  {"1e", 0.0, false}, {"e5", 0.0, false}, {"5.", 0.0, false}, {"12 dB", 0.0, false},
                  {"50%", 0.0, false}, {" 5", 0.0, false}, {"5 ", 0.0, false}, {"1.2.3", 0.0, false},
                  {"", 0.0, false}, {"-", 0.0, false}},
                 false);
    // A wide text follows the same grammar.
    bool ok = false;
    EXPECT_DOUBLE_EQ(real->parseValueUnclamped(info, 0, CString::initWideText(U"2,25"), &ok), 2.25);
    EXPECT_TRUE(ok);
    // ok may be left out.
    EXPECT_DOUBLE_EQ(real->parseValue(info, 0, "7", nullptr), 7.0);
}

TEST_F(AudioParamConverter, NonFiniteValuesGetFixedTexts)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    CAudioParamInfo info;
    describeComponent(info, 0.0, 2.0, {"A", "B"}, {"A", "B"});
    // One attribute set serves all the converter kinds in the loop, so a kind has to accept
    // attributes that are meant for another.
    const Attributes attributes = {{"scale", "0.001"}, {"decimals", "2"}};
    for (const char* tag : {"audio:cvt-bw", "audio:cvt-enum", "audio:cvt-freq", "audio:cvt-gain", "audio:cvt-percent",
                            "audio:cvt-real", "audio:cvt-time"}) {
        const CAudioParamConverter* cvt = make(tag, attributes);
        ASSERT_NE(cvt, nullptr) << tag;
        for (std::int32_t kind : {kFull, kShort, kNormal, kPrecise}) {
            EXPECT_EQ(format(*cvt, info, kind, nan), "nan") << tag << " kind " << kind;
            EXPECT_EQ(format(*cvt, info, kind, inf), "inf") << tag << " kind " << kind;
            // The gain converter is left out of the check for minus infinity; the texts for nan
            // and inf hold for it too.
            if (!CString(tag).equals("audio:cvt-gain")) {
                EXPECT_EQ(format(*cvt, info, kind, -inf), "-inf") << tag << " kind " << kind;
            }
        }
    }
    // Values too large for an integer saturate instead of wrapping.
    const CAudioParamConverter* real = make("audio:cvt-real");
    // The texts are the largest and smallest 64-bit integers, 2^63 - 1 and -2^63. Converting such
    // a double to an integer without a limit is undefined in C++.
    EXPECT_EQ(format(*real, info, kFull, 1e300), "9223372036854775807");
    EXPECT_EQ(format(*real, info, kFull, -1e300), "-9223372036854775808");
    // The component has just the two state names A and B, so a huge index must give the substitute
    // text and not reach past the list.
    EXPECT_EQ(format(*make("audio:cvt-enum"), info, kFull, 1e300), "Reserve");
    // NaN passes the range limit unchanged.
    EXPECT_TRUE(std::isnan(real->fromDisplay(info, 0, nan)));
}

TEST_F(AudioParamConverter, LinearMappingFollowsAReversedRange)
{
    CAudioParamInfo info;
    // The range starts at 100 and ends at 0, so normalized 0 stands for 100. For 0.25 the value is
    // 100 + 0.25 * (0 - 100) = 75.
    describeComponent(info, 100.0, 0.0);
    const CAudioParamConverter* real = make("audio:cvt-real");
    ASSERT_NE(real, nullptr);
    EXPECT_DOUBLE_EQ(real->fromNormalized(info, 0, 0.0), 100.0);
    EXPECT_DOUBLE_EQ(real->fromNormalized(info, 0, 1.0), 0.0);
    EXPECT_DOUBLE_EQ(real->fromNormalized(info, 0, 0.25), 75.0);
    EXPECT_DOUBLE_EQ(real->toNormalized(info, 0, 75.0), 0.25);
    // (150 - 100) / (0 - 100) = -0.5. A caller that needs a result from 0 to 1 has to limit the
    // value beforehand.
    EXPECT_DOUBLE_EQ(real->toNormalized(info, 0, 150.0), -0.5) << "not limited";
    EXPECT_DOUBLE_EQ(real->toDisplay(info, 0, 0.25), 75.0);
    // Unlike toNormalized(), this direction limits first: 150 becomes 100, which is normalized 0,
    // and -5 becomes 0, which is normalized 1. The limit has to work although the start of the
    // range is larger than its end.
    EXPECT_DOUBLE_EQ(real->fromDisplay(info, 0, 150.0), 0.0) << "limited to 100 first";
    EXPECT_DOUBLE_EQ(real->fromDisplay(info, 0, -5.0), 1.0);
    // parseValue() limits its result to the range as well, in contrast to parseValueUnclamped().
    EXPECT_DOUBLE_EQ(real->parseValue(info, 0, "150", nullptr), 100.0);
}

TEST_F(AudioParamConverter, RoundedMappingGivesWholeSteps)
{
    CAudioParamInfo info;
    describeComponent(info, 0.0, 6.0);
    const CAudioParamConverter* cvt = make("audio:cvt-enum");
    ASSERT_NE(cvt, nullptr);
    EXPECT_EQ(cvt->fromNormalized(info, 0, 0.5), 3.0);
    // 0.58 * 6 = 3.48 rounds down to 3 and 0.59 * 6 = 3.54 rounds up to 4, so the step changes
    // between these two positions.
    EXPECT_EQ(cvt->fromNormalized(info, 0, 0.58), 3.0);
    EXPECT_EQ(cvt->fromNormalized(info, 0, 0.59), 4.0);
    EXPECT_EQ(cvt->fromNormalized(info, 0, 1.0), 6.0);
    EXPECT_DOUBLE_EQ(cvt->toNormalized(info, 0, 3.0), 0.5);
    // The display value is rounded too, so a position between two steps shows the step that
    // fromNormalized() gives for it.
    EXPECT_DOUBLE_EQ(cvt->toDisplay(info, 0, 0.59), 4.0);
}

TEST_F(AudioParamConverter, LogMappingSpansTheRangeOrSplitsAtTheThreshold)
{
    CAudioParamInfo wide;
    describeComponent(wide, 20.0, 500.0);
    const CAudioParamConverter* plain = make("audio:cvt-freq");
    ASSERT_NE(plain, nullptr);
    // The middle of a logarithmic range is its geometric mean: 20 * (500 / 20)^0.5 = 20 * 5 = 100.
    // The ends must come out as the limits themselves.
    EXPECT_DOUBLE_EQ(plain->fromNormalized(wide, 0, 0.5), 100.0);
    EXPECT_DOUBLE_EQ(plain->fromNormalized(wide, 0, 0.0), 20.0);
    EXPECT_DOUBLE_EQ(plain->fromNormalized(wide, 0, 1.0), 500.0);
    EXPECT_DOUBLE_EQ(plain->toNormalized(wide, 0, 100.0), 0.5);

    CAudioParamInfo around1;
    describeComponent(around1, 0.25, 4.0);
    // The threshold is the normalized position that stands for the value 1. Below it the curve
    // runs from 0.25 to 1 and above it from 1 to 4. Position 0.25 is half way through the lower
    // part: 0.25 * 4^0.5 = 0.5. Position 0.75 is half way through the upper part and gives 2.
    const CAudioParamConverter* split = make("audio:cvt-freq", {{"scale-threshold", "0.5"}});
    ASSERT_NE(split, nullptr);
    EXPECT_DOUBLE_EQ(split->fromNormalized(around1, 0, 0.5), 1.0);
    EXPECT_DOUBLE_EQ(split->fromNormalized(around1, 0, 1.0), 4.0);
    EXPECT_DOUBLE_EQ(split->fromNormalized(around1, 0, 0.0), 0.25);
    EXPECT_DOUBLE_EQ(split->fromNormalized(around1, 0, 0.25), 0.5);
    EXPECT_DOUBLE_EQ(split->toNormalized(around1, 0, 2.0), 0.75);
    EXPECT_DOUBLE_EQ(split->toNormalized(around1, 0, 0.5), 0.25);

    // The power bends the lower part only; both directions stay inverse.
    const CAudioParamConverter* bent = make("audio:cvt-freq", {{"scale-threshold", "0.5"}, {"scale-power", "2"}});
    ASSERT_NE(bent, nullptr);
    // 0.125 is a quarter of the lower part. The power 2 takes the square root of that, 0.5, so the
    // result is 0.25 * 4^0.5 = 0.5. Without the power it would be 0.25 * 4^0.25, about 0.35.
    EXPECT_DOUBLE_EQ(bent->fromNormalized(around1, 0, 0.125), 0.25 * std::pow(4.0, std::sqrt(0.25)));
    // The same result as with power 1, since this position lies above the threshold.
    EXPECT_DOUBLE_EQ(bent->fromNormalized(around1, 0, 0.75), 2.0);
    // Two positions lie below the threshold and two above, so both parts are taken there and back.
    // The tolerance allows for the rounding of the power and logarithm functions.
    for (double x : {0.1, 0.3, 0.6, 0.9}) {
        EXPECT_NEAR(bent->toNormalized(around1, 0, bent->fromNormalized(around1, 0, x)), x, 1e-12) << x;
    }
    // Display values are the plain values.
    EXPECT_DOUBLE_EQ(bent->toDisplay(around1, 0, 0.75), 2.0);
    // 8 is limited to the upper end 4 before the conversion, which gives position 1.
    EXPECT_DOUBLE_EQ(bent->fromDisplay(around1, 0, 8.0), 1.0);
}

TEST_F(AudioParamConverter, APowerWithinRoundingOfOneCountsAsOne)
{
    CAudioParamInfo info;
    describeComponent(info, 20.0, 20000.0);
    const CAudioParamConverter* one = make("audio:cvt-freq");
    // 1.0000000000000002 is the next double above 1. The other power is a few steps further away
    // and has to be treated as a real power.
    const CAudioParamConverter* nearlyOne = make("audio:cvt-freq", {{"scale-power", "1.0000000000000002"}});
    const CAudioParamConverter* notOne = make("audio:cvt-freq", {{"scale-power", "1.000000000000001"}});
    ASSERT_NE(nearlyOne, nullptr);
    ASSERT_NE(notOne, nullptr);
    // With the power step x^(1/p) would move x and the result by a unit in the last place.
    const double x = 0.5;
    // Makes sure that the power step would change this x. If it did not, the equality below would
    // hold even with the step applied and would prove nothing.
    ASSERT_NE(std::pow(x, 1.0 / 1.0000000000000002), x);
    // Compared with EXPECT_EQ, because EXPECT_DOUBLE_EQ accepts a difference of up to four units
    // in the last place and would hide the effect under test.
    EXPECT_EQ(nearlyOne->fromNormalized(info, 0, x), one->fromNormalized(info, 0, x));
    EXPECT_NE(notOne->fromNormalized(info, 0, x), one->fromNormalized(info, 0, x));
    const double v = one->fromNormalized(info, 0, x);
    // The same precondition for the way back, where the power is applied to the normalized value
    // and not its reciprocal.
    ASSERT_NE(std::pow(one->toNormalized(info, 0, v), 1.0000000000000002), one->toNormalized(info, 0, v));
    EXPECT_EQ(nearlyOne->toNormalized(info, 0, v), one->toNormalized(info, 0, v));
}

TEST_F(AudioParamConverter, LogInitChecksPowerAndThreshold)
{
    // An empty error list means that init has to succeed. Power and threshold are the values the
    // converter holds afterwards, also when init failed.
    struct Case {
        Attributes attributes;
        double power;
        double threshold;
        std::vector<std::string> error;
    };
    // Missing attributes and texts that are no number leave the defaults, power 1 and threshold
    // -1, without an error. The power has to be above 0. The threshold may be 0 or 1, so both ends
    // are allowed, and 1.5 is refused.
    const std::vector<Case> cases = {
        {{}, 1.0, -1.0, {}},
        {{{"scale-power", "abc"}, {"scale-threshold", "1 0"}}, 1.0, -1.0, {}},
        {{{"scale-power", "0,5"}, {"scale-threshold", "1"}}, 0.5, 1.0, {}},
        {{{"scale-threshold", "0"}}, 1.0, 0.0, {}},
        {{{"scale-power", "0.0"}},
         0.0,
         -1.0,
         {"Invalid 'scale-power' attribute value 0.0 specified.", "Audio/CAudioParamConverter( 76 ) // cvt"}},
        {{{"scale-power", "-2"}},
         -2.0,
         -1.0,
         {"Invalid 'scale-power' attribute value -2 specified.", "Audio/CAudioParamConverter( 76 ) // cvt"}},
        {{{"scale-threshold", "1.5"}},
         1.0,
         1.5,
         {"Invalid 'scale-threshold' attribute value 1.5 specified.", "Audio/CAudioParamConverter( 86 ) // cvt"}},
    };
    for (const Case& c : cases) {
        CError* err = nullptr;
        // Passing err makes a failed init visible to the caller; the converter itself is still
        // returned, so its values can be read in the failing cases.
        auto* cvt = dynamic_cast<CAudioParamConverterLog*>(make("audio:cvt-freq", c.attributes, &err));
        ASSERT_NE(cvt, nullptr);
        EXPECT_EQ(takeLines(err), c.error) << c.error.size();
        EXPECT_EQ(cvt->getScalePower(), c.power);
        EXPECT_EQ(cvt->getScaleThreshold(), c.threshold);
        cvt->destroy();
    }
}

TEST_F(AudioParamConverter, LabelAndDiscreteFlagAreReadAfterTheChildren)
{
    const CAudioParamConverter* plain = make("audio:cvt-bw");
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(plain->getLabel().isEmpty());
    EXPECT_FALSE(plain->isDiscrete());

    // The same kind of converter as above, so label and flag come from the attributes and not from
    // the kind.
    const CAudioParamConverter* labelled = make("audio:cvt-bw", {{"label", "Oct"}, {"is-discrete", "true"}});
    ASSERT_NE(labelled, nullptr);
    EXPECT_EQ(lowBytes(labelled->getLabel()), "Oct");
    EXPECT_TRUE(labelled->isDiscrete());
}

// What a user enters for a value loses the blanks around it and the unit label after it (in any
// case, blanks before it allowed), and nothing inside: a text that is no number stays none.
TEST_F(AudioParamConverter, AnEntryLosesTheBlanksAroundItAndItsUnitOnly)
{
    const CAudioParamConverter* percent = make("audio:cvt-percent", {{"label", "%"}});
    const CAudioParamConverter* ms = make("audio:cvt-time", {{"label", "ms"}, {"scale", "0.001"}});
    const CAudioParamConverter* plain = make("audio:cvt-real");
    ASSERT_NE(percent, nullptr);
    ASSERT_NE(ms, nullptr);
    ASSERT_NE(plain, nullptr);
    struct EntryCase {
        const CAudioParamConverter* cvt;
        const char32_t* entered;
        const char* valueText;
    };
    // The no-break spaces U+00A0 and U+202F count as blanks like tab and line end. One label is
    // removed at most, so "75 % %" keeps a percent sign, and a text that is nothing but the label
    // stays as it is. "1.5 s" is left alone because its unit is not the label "ms", and the
    // converter without a label removes just the outer blanks.
    const EntryCase cases[] = {
        {percent, U"75 %", "75"},
        {percent, U"75%", "75"},
        {percent, U" \t75\u00A0%\r\n", "75"},
        {percent, U"1e3\u202F%", "1e3"},
        {percent, U"%", "%"},
        {percent, U"75 % %", "75 %"},
        {percent, U"7 5", "7 5"},
        {percent, U"4k0", "4k0"},
        {percent, U"% 75", "% 75"},
        {ms, U"15 MS", "15"},
        {ms, U"1.5 s", "1.5 s"},
        {ms, U"-2,5ms ", "-2,5"},
        {plain, U" -2,5 ", "-2,5"},
        {plain, U"2 dB", "2 dB"},
        {plain, U"", ""},
    };
    for (const EntryCase& c : cases) {
        const CString entered = CString::initWideText(c.entered);
        EXPECT_EQ(lowBytes(c.cvt->valueTextOfEntry(entered)), c.valueText) << lowBytes(entered);
    }
}

// The product's converter definitions, as start-up loads them from the product's shared data.
TEST(AudioParamConverterProduct, TheProductDefinesItsConverters)
{
    TempDir config;
    // Has to be in place before the modules start, so that start-up finds an empty configuration
    // folder and not the one of the user running the test. The log capture also starts first, to
    // see the messages of start-up.
    ScopedEnv configHome("XDG_CONFIG_HOME", config.path());
    LogCapture log;
    initModuleStatics(glentModuleDescription(nullptr));

    struct Definition {
        const char* name;
        const char* label;
        bool discrete;
    };
    const Definition definitions[] = {
        {"gain", "dB", false},  {"freq", "Hz", false}, {"bw", "Oct", false},  {"text", "", true}, {"real", "", false},
        {"percent", "%", false}, {"time", "ms", false}, {"time-sec", "s", false}, {"enum", "", true},
        {"enum-enable", "", true},
    };
    const CObject* shared = CObject::getSharedRoot();
    ASSERT_NE(shared, nullptr);
    for (const Definition& d : definitions) {
        CAudioParamConverter* cvt = nullptr;
        // The type of cvt decides what is accepted: the look-up reports an error if it fails, and
        // an empty error list means that cvt can be used below.
        CError* err = shared->findObjectChecked(cvt, CString::initConcat("shared::audio.paramcvt.", d.name));
        ASSERT_EQ(takeLines(err), std::vector<std::string>{}) << d.name;
        EXPECT_EQ(lowBytes(cvt->getLabel()), d.label) << d.name;
        EXPECT_EQ(cvt->isDiscrete(), d.discrete) << d.name;
        EXPECT_GE(cvt->getInitState(), 3) << d.name << " initialised";
    }

    auto* gain = dynamic_cast<CAudioParamConverterGain*>(shared->findObject("shared::audio.paramcvt.gain"));
    ASSERT_NE(gain, nullptr);
    // Power 1 and threshold -1 are the defaults of the logarithmic mapping, so gain uses the plain
    // curve over the whole range.
    EXPECT_EQ(gain->getDecimals(), 1);
    EXPECT_EQ(gain->getScalePower(), 1.0);
    EXPECT_EQ(gain->getScaleThreshold(), -1.0);
    auto* real = dynamic_cast<CAudioParamConverterReal*>(shared->findObject("shared::audio.paramcvt.real"));
    ASSERT_NE(real, nullptr);
    EXPECT_EQ(real->getDecimals(), 2);
    auto* time = dynamic_cast<CAudioParamConverterTime*>(shared->findObject("shared::audio.paramcvt.time"));
    auto* seconds = dynamic_cast<CAudioParamConverterTime*>(shared->findObject("shared::audio.paramcvt.time-sec"));
    ASSERT_NE(time, nullptr);
    ASSERT_NE(seconds, nullptr);
    // Label "ms" with scale 0.001 and label "s" with scale 1 both describe values held in seconds:
    // 15 ms is 0.015.
    EXPECT_EQ(time->getScale(), 0.001);
    EXPECT_EQ(seconds->getScale(), 1.0);
    EXPECT_FALSE(time->isLog() || time->isExact() || time->isPrecise());
    auto* enumPlain = dynamic_cast<CAudioParamConverterEnum*>(shared->findObject("shared::audio.paramcvt.enum"));
    auto* enable = dynamic_cast<CAudioParamConverterEnum*>(shared->findObject("shared::audio.paramcvt.enum-enable"));
    ASSERT_NE(enumPlain, nullptr);
    ASSERT_NE(enable, nullptr);
    EXPECT_FALSE(enumPlain->isBoolean());
    EXPECT_EQ(enumPlain->getStateNames().count(), 0);
    // This definition brings its own two state names, and the one at index 1 is "On"; the plain
    // enum definition above has none.
    EXPECT_TRUE(enable->isBoolean());
    ASSERT_EQ(enable->getStateNames().count(), 2);
    EXPECT_EQ(lowBytes(*enable->getStateNames()[1]), "On");

    // Ends the life of the shared objects, so the pointers taken from the shared root must not be
    // used after it. The log is read afterwards to include the messages of the shutdown.
    finalizeModuleStatics();
    platform::Notice::setWriter(nullptr);
    EXPECT_EQ(log.text().find("Creating CObject"), std::string::npos) << log.text();
}

} // namespace
