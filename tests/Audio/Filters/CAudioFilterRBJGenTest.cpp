// Cookbook designs: every type's response at DC, the set frequency and half the sample rate, the
// octave bandwidth, the flags, the op set of each numerator shape, the frequency limit, designs
// that cannot run, and invalid types.

#include "Audio/Filters/CAudioFilterRBJGen.h"

#include "Audio/Filters/FilterGenTestSupport.h"
#include "Audio/Processes/CZORPAContext.h"
#include "Audio/Processes/CZORPAFilterWorkspace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using namespace kep;
using namespace glent::test;

// Checks the audio:fltgen-rbj generator by evaluating its sections on the unit circle and
// comparing the gain with what the type promises. A test makes a generator from attributes, feeds
// it freq, gain and bw through FilterParams and reads back the section list; the attributes decide
// whether bw means octaves or a quality. Tests that look at op sets pass a context, the others
// pass null. Inputs that give no usable filter must leave the list empty, whereas a bad type
// already fails at init.
constexpr double kRbjFs = 48000.0;
constexpr double kNyquist = kRbjFs / 2.0;

using AudioFilterRBJGen = FilterGenFixture;

TEST_F(AudioFilterRBJGen, HighShelfOfTheProductGivesUnityRootTwoAndTwo)
{
    CZORPAContext context;
    const CAudioFilterGen* gen = makeGen("audio:fltgen-rbj", {{"type", "8"}});
    FilterParams p{{"freq", 700.0}, {"gain", 2.0}, {"bw", 3.0}};
    SectionList out;
    gen->design(out.list, p.table(), &context, kRbjFs);
    ASSERT_EQ(out.count(), 1);
    EXPECT_NEAR(magnitude(out[0], 0.0, kRbjFs), 1.0, 1e-12);
    // A shelf passes through the square root of its gain at the set frequency, halfway in decibels
    // between the 1 at DC and the 2 at half the sample rate.
    EXPECT_NEAR(magnitude(out[0], 700.0, kRbjFs), std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(magnitude(out[0], kNyquist, kRbjFs), 2.0, 1e-12);
    EXPECT_EQ(out[0].opSet, context.getFilterWorkspace()->findOpSet(11));
}

TEST_F(AudioFilterRBJGen, EveryTypeMeetsItsTargetsWithAQuality)
{
    struct Case {
        int type;
        double q; // "bw" read as the quality
        double dc, atF, nyquist;
        std::int32_t opSetId;
        const char* processOp;
    };
    // A gain of 4 makes the shelves (types 7 and 8) read √4 = 2 at the set frequency, the same
    // figure that types 0, 1 and 3 reach through their quality of 2.
    const double g = 4.0;
    const Case cases[] = {
        {0, 2.0, 1.0, 2.0, 0.0, 12, "ZORPA_fltbiqlp"},
        {1, 2.0, 0.0, 2.0, 1.0, 13, "ZORPA_fltbiqhp"},
        {2, 2.0, 0.0, 1.0, 0.0, 14, "ZORPA_fltbiqbp"},
        {3, 2.0, 0.0, 2.0, 0.0, 14, "ZORPA_fltbiqbp"},
        {4, 2.0, 1.0, 0.0, 1.0, 15, "ZORPA_fltbiqnotch"},
        {5, 2.0, 1.0, 1.0, 1.0, 11, "ZORPA_fltbiqcommon"},
        {6, 2.0, 1.0, g, 1.0, 11, "ZORPA_fltbiqcommon"},
        {7, 2.0, g, 2.0, 1.0, 11, "ZORPA_fltbiqcommon"},
        {8, 2.0, 1.0, 2.0, g, 11, "ZORPA_fltbiqcommon"},
        {9, 0.9, 1.0, 1.0, 1.0, 11, "ZORPA_fltbiqcommon"},
        {10, 2.0, 1.0, std::numeric_limits<double>::quiet_NaN(), 1.0, 11, "ZORPA_fltbiqcommon"},
    };
    CZORPAContext context;
    for (const Case& c : cases) {
        const CAudioFilterGen* gen =
            makeGen("audio:fltgen-rbj", {{"type", std::to_string(c.type).c_str()}, {"is-q", "true"}});
        FilterParams p{{"freq", 3000.0}, {"gain", g}, {"bw", c.q}};
        SectionList out;
        gen->design(out.list, p.table(), &context, kRbjFs);
        ASSERT_EQ(out.count(), 1) << c.type;
        EXPECT_NEAR(magnitude(out[0], 0.0, kRbjFs), c.dc, 1e-9) << c.type;
        // NaN marks a target that is not checked, here the set frequency of type 10; EXPECT_NEAR
        // against NaN would fail.
        if (!std::isnan(c.atF)) {
            EXPECT_NEAR(magnitude(out[0], 3000.0, kRbjFs), c.atF, 1e-9) << c.type;
        }
        EXPECT_NEAR(magnitude(out[0], kNyquist, kRbjFs), c.nyquist, 1e-9) << c.type;
        ASSERT_NE(out[0].opSet, nullptr);
        EXPECT_EQ(out[0].opSet, context.getFilterWorkspace()->findOpSet(c.opSetId)) << c.type;
        EXPECT_STREQ(out[0].opSet->processOp->name, c.processOp) << c.type;
        EXPECT_STREQ(out[0].opSet->initOp->name, "ZORPA_fltbiqi");
        EXPECT_STREQ(out[0].opSet->updateOp->name, "ZORPA_fltbiqu");
        EXPECT_EQ(out[0].opSet->stateSize, 224);
        if (c.type == 5 || c.type == 9) {
            // An all-pass keeps a gain of 1 everywhere, so one more point is tested; DC, 3000 Hz
            // and half the sample rate alone would also accept a filter that bends the gain in
            // between.
            EXPECT_NEAR(magnitude(out[0], 11000.0, kRbjFs), 1.0, 1e-9) << "all-pass " << c.type;
        }
    }
    // Types 2 and 3 share set 14 and types 5 to 10 share set 11, so eleven designs on one context
    // leave five sets, 11 to 15.
    EXPECT_EQ(context.getFilterWorkspace()->opSetCount(), 5);
}

TEST_F(AudioFilterRBJGen, OctaveBandwidthPutsTheHalfPowerPointsAtTheBandEdges)
{
    // Well below the sample rate the digital band-pass follows its analogue prototype, whose
    // half-power points lie 2^(±b/2) around the centre for a bandwidth of b octaves.
    for (const char* type2 : {"false", "true"}) {
        const CAudioFilterGen* gen = makeGen("audio:fltgen-rbj", {{"type", "2"}, {"is-type2", type2}});
        FilterParams p{{"freq", 100.0}, {"gain", 1.0}, {"bw", 2.0}};
        SectionList out;
        gen->design(out.list, p.table(), nullptr, kRbjFs);
        ASSERT_EQ(out.count(), 1);
        EXPECT_NEAR(magnitude(out[0], 100.0, kRbjFs), 1.0, 1e-9);
        const double halfPower = 1.0 / std::sqrt(2.0);
        // Two octaves of bandwidth reach one octave each way: 100 / 2 = 50 Hz and 100 · 2 = 200
        // Hz.
        for (double edge : {50.0, 200.0}) {
            EXPECT_NEAR(magnitude(out[0], edge, kRbjFs), halfPower, 2e-3) << "type2 " << type2 << " at " << edge;
        }
    }
}

TEST_F(AudioFilterRBJGen, QualityFromTheGainAndInvertedPasses)
{
    // is-gain-q takes the quality from "gain" and wins over is-q.
    const CAudioFilterGen* gainQ =
        makeGen("audio:fltgen-rbj", {{"type", "0"}, {"is-q", "true"}, {"is-gain-q", "true"}});
    FilterParams p{{"freq", 2000.0}, {"gain", 3.0}, {"bw", 0.5}};
    SectionList out;
    gainQ->design(out.list, p.table(), nullptr, kRbjFs);
    ASSERT_EQ(out.count(), 1);
    // The low-pass gain at the set frequency equals its quality, so 3 proves that the gain was
    // used; bw would have given 0.5.
    EXPECT_NEAR(magnitude(out[0], 2000.0, kRbjFs), 3.0, 1e-9);

    // is-inverted negates the numerator of the low- and high-pass only.
    for (const char* type : {"0", "1", "6"}) {
        const CAudioFilterGen* plain = makeGen("audio:fltgen-rbj", {{"type", type}});
        const CAudioFilterGen* inverted = makeGen("audio:fltgen-rbj", {{"type", type}, {"is-inverted", "true"}});
        SectionList a;
        SectionList b;
        plain->design(a.list, p.table(), nullptr, kRbjFs);
        inverted->design(b.list, p.table(), nullptr, kRbjFs);
        ASSERT_EQ(a.count(), 1);
        ASSERT_EQ(b.count(), 1);
        // Type 6 is the control: the flag must leave its numerator unchanged.
        const double sign = std::string(type) == "6" ? 1.0 : -1.0;
        for (int i = 0; i < 3; ++i) {
            // Inversion does not show in the magnitude, so coefficients are compared. Changing a
            // sign is exact in floating point, which allows EXPECT_EQ without a tolerance.
            EXPECT_EQ(b[0].numerator[i], sign * a[0].numerator[i]) << type << " b" << i;
        }
        for (int i = 0; i < 2; ++i) {
            // The poles must not move. The label adds one because the leading denominator
            // coefficient is an implied 1 and is not stored.
            EXPECT_EQ(b[0].denominator[i], a[0].denominator[i]) << type << " a" << i + 1;
        }
    }
}

TEST_F(AudioFilterRBJGen, DesignsThatCannotRunAppendNothing)
{
    const CAudioFilterGen* lowPassQ = makeGen("audio:fltgen-rbj", {{"type", "0"}, {"is-q", "true"}});
    const CAudioFilterGen* highShelf = makeGen("audio:fltgen-rbj", {{"type", "8"}});
    // For type 9 bw acts as the pole radius, which has to stay below 1 for a stable filter; that
    // is why the target table above uses 0.9.
    const CAudioFilterGen* poleRadius = makeGen("audio:fltgen-rbj", {{"type", "9"}, {"is-q", "true"}});
    // Ordered comparisons with NaN are false, so a limit check that only rejects values that are
    // too large would let it through.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        const CAudioFilterGen* gen;
        FilterParams params;
        int sections;
    };
    // The case at 23990 Hz is the one that must yield a section; it shows that the empty low-pass
    // results come from the inputs and not from the generator's setup.
    const Case cases[] = {
        // At exactly half the sample rate every cookbook design has its poles on the unit circle.
        {"exactly half the sample rate", lowPassQ, {{"freq", kNyquist}, {"gain", 1.0}, {"bw", 0.7}}, 0},
        {"just below half the sample rate", lowPassQ, {{"freq", kNyquist - 10.0}, {"gain", 1.0}, {"bw", 0.7}}, 1},
        {"above half the sample rate", lowPassQ, {{"freq", kNyquist + 0.001}, {"gain", 1.0}, {"bw", 0.7}}, 0},
        {"no freq", lowPassQ, {{"gain", 1.0}, {"bw", 0.7}}, 0},
        {"no gain", lowPassQ, {{"freq", 1000.0}, {"bw", 0.7}}, 0},
        {"no bw", lowPassQ, {{"freq", 1000.0}, {"gain", 1.0}}, 0},
        {"NaN frequency", lowPassQ, {{"freq", nan}, {"gain", 1.0}, {"bw", 0.7}}, 0},
        {"zero frequency", highShelf, {{"freq", 0.0}, {"gain", 2.0}, {"bw", 1.0}}, 0},
        {"negative shelf gain", highShelf, {{"freq", 1000.0}, {"gain", -2.0}, {"bw", 1.0}}, 0},
        // Octaves at half the sample rate divide by sin(π), which is nearly zero.
        {"octaves at half the sample rate", highShelf, {{"freq", kNyquist}, {"gain", 2.0}, {"bw", 1.0}}, 0},
        {"pole radius 1", poleRadius, {{"freq", 1000.0}, {"gain", 1.0}, {"bw", 1.0}}, 0},
        {"pole radius 1.5", poleRadius, {{"freq", 1000.0}, {"gain", 1.0}, {"bw", 1.5}}, 0},
    };
    for (const Case& c : cases) {
        SectionList out;
        c.gen->design(out.list, c.params.table(), nullptr, kRbjFs);
        EXPECT_EQ(out.count(), c.sections) << c.what;
    }
}

TEST_F(AudioFilterRBJGen, TypesOutsideZeroToTenFailInit)
{
    for (const char* type : {"11", "-1"}) {
        CError* err = nullptr;
        make("audio:fltgen-rbj", "gen", {{"type", type}}, &err);
        const std::vector<std::string> lines = takeLines(err);
        ASSERT_EQ(lines.size(), 2u) << type;
        // The first line carries the message with the offending value and the second starts with
        // the source path; only that prefix is compared, so what follows the bracket may change.
        EXPECT_EQ(lines[0], std::string("Invalid filter type '") + type + "' specified.");
        EXPECT_TRUE(lines[1].starts_with("Audio/Filters/CAudioFilterRBJGen( ")) << lines[1];
    }
    // Missing attributes read as type 0 with every flag false.
    auto* plain = dynamic_cast<CAudioFilterRBJGen*>(makeGen("audio:fltgen-rbj", {}));
    // Without attributes make goes straight from addChild to init, so the getters show the
    // generator's own defaults.
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->getType(), 0);
    EXPECT_FALSE(plain->isQ() || plain->isType2() || plain->isInverted() || plain->isGainQ());
}

} // namespace
