// The gain node: unity passes the input buffer itself, other gains and polarity scale a copy, mute
// writes denormal-guard noise whatever the gain, and every module's noise has its own seed.

#include "Audio/Processes/CInstanceSeed.h"
#include "Audio/Processes/CModGain.h"

#include "Audio/CAudioLogQueue.h"
#include "Audio/TerminalTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace kep;
using namespace glent::test;

constexpr double kNoiseBound = 0x1p-42;

class GainTest : public TerminalFixture {
protected:
    void SetUp() override
    {
        TerminalFixture::SetUp();
        std::string params;
        const char* const slots[] = {"gain", "mute", "phase-invert"};
        const char* const defaults[] = {"1", "0", "0"};
        for (int i = 0; i < 3; ++i) {
            params += std::string(R"(<audio:param-alloc obj:name="a)") + std::to_string(i) + R"(" index=")" +
                      std::to_string(i) + R"(" param-name=")" + slots[i] + R"("/><audio:param obj:name=")" + slots[i] +
                      R"(" element-size="1" converter="shared::audio.paramcvt.real" min-values="-100")" +
                      R"( max-values="100" def-values=")" + defaults[i] + R"(" is-global="true"/>)";
        }
        loadDefinitions(R"(<audio:modGain obj:name="gain">)" + params +
                        R"(</audio:modGain><audio:modGain obj:name="unbound"/>)");
    }
    // One block of samples on channel 0 with the values set; the buffer fed and the one that
    // reached the sink's link.
    struct Handed {
        double* in = nullptr;
        double* out = nullptr;
        std::vector<double> samples;
    };
    Handed runOnce(const std::vector<double>& samples)
    {
        runSubBlock();
        Handed h;
        h.in = feed(&pool, input, 0, samples);
        node->process();
        h.out = sink->port0()->links[0]->entryForCode(0)->buffer;
        sink->process();
        h.samples = sink->port0Block[0];
        return h;
    }
    const std::vector<double> ramp{0.5, -0.25, 1.0, -2.0, 0.125};
};

TEST_F(GainTest, UnityPassesTheBufferItselfAndOtherGainsScaleACopy)
{
    struct Case {
        double gain;
        double phase;
        bool byReference;
        double factor;
    };
    for (const Case c :
         {Case{1.0, 0.0, true, 1.0}, Case{1.0 + 2e-16, 0.0, true, 1.0}, Case{1.0 - 1e-15, 0.0, false, 1.0 - 1e-15},
          Case{-1.0, 0.0, false, -1.0}, Case{1.0, 1.0, false, -1.0}, Case{-1.0, 1.0, true, 1.0},
          Case{0.5, 0.0, false, 0.5}, Case{2.0, 0.6, false, -2.0}}) {
        makeNode<CModGain>("gain", {channel(0)});
        set("gain", 0, c.gain);
        set("mute", 0, 0.0);
        set("phase-invert", 0, c.phase);
        const Handed h = runOnce(ramp);
        EXPECT_EQ(h.out == h.in, c.byReference) << c.gain << " phase " << c.phase;
        for (std::size_t i = 0; i < ramp.size(); ++i) {
            EXPECT_EQ(h.samples[i], ramp[i] * c.factor) << c.gain << " phase " << c.phase << " sample " << i;
        }
    }
}

TEST_F(GainTest, MuteWritesSmallNoiseWhateverTheGainAndPolarity)
{
    for (const double gain : {1.0, 4.0, -0.5}) {
        for (const double phase : {0.0, 1.0}) {
            makeNode<CModGain>("gain", {channel(0)});
            set("gain", 0, gain);
            set("mute", 0, 1.0);
            set("phase-invert", 0, phase);
            const Handed h = runOnce(std::vector<double>(256, 1.0));
            EXPECT_NE(h.out, h.in);
            EXPECT_TRUE(
                std::all_of(h.samples.begin(), h.samples.end(), [](double v) { return std::fabs(v) <= kNoiseBound; }))
                << gain << " " << phase;
            EXPECT_TRUE(std::any_of(h.samples.begin(), h.samples.end(), [](double v) { return v != 0.0; }))
                << "never exact zeros";
            set("mute", 0, 0.4); // below the switch point: unmuted again
            EXPECT_EQ(runOnce({1.0}).samples[0], phase >= 0.5 ? -gain : gain);
        }
    }
}

TEST_F(GainTest, WithoutBoundSlotsTheGainIsUnity)
{
    makeNode<CModGain>("unbound", {channel(0)});
    const Handed h = runOnce(ramp);
    EXPECT_EQ(h.out, h.in);
    CAudioLogQueue::process().drain(); // the slots it lacks were logged; later log captures start clean
}

TEST_F(GainTest, EachModuleDrawsItsOwnSeedAndAKnownSeedRepeatsTheNoise)
{
    CInstanceSeed::restartAt(1000);
    makeNode<CModGain>("gain", {channel(0), channel(1)});
    set("mute", 0, 1.0);
    const Block first = block(std::vector<double>(64, 0.0));
    EXPECT_NE(first[0], first[1]) << "two channels, two seeds";

    CInstanceSeed::restartAt(1000);
    makeNode<CModGain>("gain", {channel(0), channel(1)});
    set("mute", 0, 1.0);
    EXPECT_EQ(block(std::vector<double>(64, 0.0)), first);
    EXPECT_EQ(CInstanceSeed::draw(), 1003u) << "one draw per module";
}

} // namespace
