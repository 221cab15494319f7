// Magnitude-matched designs: the gain at DC and at the set frequency over the whole band, the band
// edges, the nudge near a quarter of the sample rate, the unity-gain replacement and invalid types.

#include "Audio/Filters/CAudioFilterMagnusGen.h"

#include "Audio/Filters/FilterGenTestSupport.h"
#include "Audio/Processes/CZORPAContext.h"
#include "Audio/Processes/CZORPAFilterWorkspace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using namespace kep;
using namespace glent::test;

// Judges the audio:fltgen-magnus generator by the gain of its designs instead of their
// coefficients. makeType builds a generator of one type, designOne turns a frequency, gain and
// bandwidth into one section, and magnitude evaluates that section at a chosen frequency. dcTarget
// and centreTarget supply the expected gains for the sweep. The later tests pin the frequency
// limit, the op set and the init errors.
constexpr double kFs = 48000.0;

class AudioFilterMagnusGen : public FilterGenFixture {
protected:
    CAudioFilterGen* makeType(int type)
    {
        // The temporary string lives until the end of this full expression, so the raw pointer in
        // the attribute list stays valid while make passes it to setAttribute.
        return makeGen("audio:fltgen-magnus", {{"type", std::to_string(type).c_str()}});
    }

    // The one section of a design at kFs.
    static void designOne(const CAudioFilterGen& gen, SectionList& out, double f, double g, double b,
                          CZORPAContext* context = nullptr)
    {
        FilterParams p{{"freq", f}, {"gain", g}, {"bw", b}};
        // The table points into p, so p has to stay alive for the whole call.
        gen.design(out.list, p.table(), context, kFs);
        // A failed ASSERT only returns from this helper; the caller runs on and has to check the
        // count before it relies on out[0].
        ASSERT_EQ(out.count(), 1) << "f " << f << " g " << g << " b " << b;
    }
};

// What each type gives at DC and at the set frequency, for a set gain g.
double dcTarget(int type)
{
    // Types 0 to 2 leave DC untouched and types 3 to 5 block it. A type added after 5 would land
    // in the second group here and get a centre target of 1.
    return type <= 2 ? 1.0 : 0.0;
}
double centreTarget(int type, double g)
{
    return type <= 3 ? g : 1.0;
}

TEST_F(AudioFilterMagnusGen, DcAndTheSetFrequencyAreMatchedUpToHalfTheSampleRate)
{
    for (int type = 0; type < CAudioFilterMagnusGen::kTypeCount; ++type) {
        const CAudioFilterGen* gen = makeType(type);
        for (double f : {100.0, 1000.0, 6000.0, 18000.0, 23000.0}) {
            for (double g : {4.0, 0.25}) {
                for (double b : {0.5, 3.0}) {
                    SectionList out;
                    designOne(*gen, out, f, g, b);
                    if (out.count() != 1) {
                        continue;
                    }
                    const std::string where = "type " + std::to_string(type) + " f " + std::to_string(f) + " g " +
                                              std::to_string(g) + " b " + std::to_string(b);
                    EXPECT_NEAR(magnitude(out[0], 0.0, kFs), dcTarget(type), 1e-9) << where;
                    EXPECT_NEAR(magnitude(out[0], f, kFs), centreTarget(type, g), 1e-9 * g) << where;
                    ASSERT_EQ(out[0].opSet, nullptr) << "no context, no op set";
                }
            }
        }
    }
}

TEST_F(AudioFilterMagnusGen, BandEdgesSitNearTheirDesignGains)
{
    struct Case {
        int type;
        double edgeGain; // for g = 4
        double tolerance;
    };
    const Case cases[] = {
        {0, 2.0, 0.002}, // √g
        {1, 2.0, 0.07},  // √g, within a few percent
        {2, 2.0, 0.002}, // √g
        {3, 4.0 / std::sqrt(2.0), 0.002},
        {4, 0.74, 0.002},
        {5, 1.0 / std::sqrt(2.0), 0.002},
    };
    for (const Case& c : cases) {
        const CAudioFilterGen* gen = makeType(c.type);
        SectionList out;
        designOne(*gen, out, 1000.0, 4.0, 1.0);
        // With a bandwidth of one octave the edges lie half an octave either side of 1000 Hz, at
        // about 707 and 1414 Hz.
        for (double edge : {1000.0 / std::sqrt(2.0), 1000.0 * std::sqrt(2.0)}) {
            // Dividing by the expected gain makes the tolerance relative: 0.07 on type 1 accepts
            // 1.86 to 2.14 around 2.
            EXPECT_NEAR(magnitude(out[0], edge, kFs) / c.edgeGain, 1.0, c.tolerance)
                << "type " << c.type << " at " << edge;
        }
    }
}

TEST_F(AudioFilterMagnusGen, NearAQuarterOfTheSampleRateTypesOneAndFourMissTheCentreSlightly)
{
    for (int type = 0; type < CAudioFilterMagnusGen::kTypeCount; ++type) {
        const CAudioFilterGen* gen = makeType(type);
        SectionList out;
        designOne(*gen, out, kFs / 4.0, 4.0, 0.5);
        const double error = std::fabs(magnitude(out[0], kFs / 4.0, kFs) / centreTarget(type, 4.0) - 1.0);
        if (type == 1 || type == 4) {
            // The lower bound makes the small miss part of the contract: for type 1, with a target
            // of 4, the gain must be off by more than 0.0004 and less than 0.04.
            EXPECT_GT(error, 1e-4) << type;
            EXPECT_LT(error, 0.01) << type;
        } else {
            EXPECT_LT(error, 1e-9) << type;
        }
    }
}

TEST_F(AudioFilterMagnusGen, HalfTheSampleRateIsTheHighestFrequency)
{
    const CAudioFilterGen* gen = makeType(1);
    for (double f : {kFs / 2.0, kFs / 2.0 + 0.001}) {
        FilterParams p{{"freq", f}, {"gain", 2.0}, {"bw", 1.0}};
        SectionList out;
        // designOne insists on one section, so the design is called directly here: 24000 Hz gives
        // a section and 24000.001 Hz gives none.
        gen->design(out.list, p.table(), nullptr, kFs);
        EXPECT_EQ(out.count(), f <= kFs / 2.0 ? 1 : 0) << f;
    }
}

TEST_F(AudioFilterMagnusGen, UnityGainDesignsThePeakingTypesWithNearlyUnity)
{
    for (int type = 0; type <= 3; ++type) {
        const CAudioFilterGen* gen = makeType(type);
        SectionList out;
        designOne(*gen, out, 1000.0, 1.0, 1.0);
        // Types 0 to 2 replace a gain within 0.001 of unity; the band-pass type keeps it.
        EXPECT_NEAR(magnitude(out[0], 1000.0, kFs), type <= 2 ? 0.999 : 1.0, 1e-9) << type;
    }
}

TEST_F(AudioFilterMagnusGen, SectionsRunOnTheGenericOpSet)
{
    CZORPAContext context;
    const CAudioFilterGen* gen = makeType(1);
    SectionList out;
    designOne(*gen, out, 700.0, 2.0, 3.0, &context);
    CZORPAFilterWorkspace* workspace = context.getFilterWorkspace();
    ASSERT_NE(workspace->findOpSet(11), nullptr);
    EXPECT_EQ(out[0].opSet, workspace->findOpSet(11));
    EXPECT_STREQ(out[0].opSet->processOp->name, "ZORPA_fltbiqcommon");
    // Together with the lookup above, a count of one means the workspace holds set 11 and no
    // other.
    EXPECT_EQ(workspace->opSetCount(), 1);
}

TEST_F(AudioFilterMagnusGen, TypesOutsideZeroToFiveFailInit)
{
    for (const char* type : {"6", "-1"}) {
        CError* err = nullptr;
        // Passing err hands the init error to the test; with a null err, make would fail the test
        // on it.
        make("audio:fltgen-magnus", "gen", {{"type", type}}, &err);
        const std::vector<std::string> lines = takeLines(err);
        ASSERT_EQ(lines.size(), 2u) << type;
        EXPECT_EQ(lines[0], std::string("Invalid filter type '") + type + "' specified.");
        EXPECT_TRUE(lines[1].starts_with("Audio/Filters/CAudioFilterMagnusGen( ")) << lines[1];
    }
}

} // namespace
