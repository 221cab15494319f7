// The gain node: every setting hands its output on in the buffer the module holds (unity an exact
// copy, other gains and polarity scaled), falling back to the pool while that buffer is still out;
// mute writes denormal-guard noise whatever the gain, and every module's noise has its own seed.

#include "Audio/Processes/CInstanceSeed.h"
#include "Audio/Processes/CModGain.h"

#include "Audio/CAudioBufferPool.h"
#include "Audio/CAudioLogQueue.h"
#include "Audio/TerminalTestSupport.h"
#include "support/AudioThreadWatch.h"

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
    const double* held() const
    {
        return static_cast<const CModGainModule*>(node->moduleSlot(0).current)->heldBuffer(0);
    }
    const std::vector<double> ramp{0.5, -0.25, 1.0, -2.0, 0.125};
};

TEST_F(GainTest, UnityCopiesTheInputExactlyAndOtherGainsScaleIt)
{
    // Near-unity factors count as unity: their output is the input to the bit, not the product.
    struct Case {
        double gain;
        double phase;
        double factor;
    };
    for (const Case c :
         {Case{1.0, 0.0, 1.0}, Case{1.0 + 2e-16, 0.0, 1.0}, Case{1.0 - 1e-15, 0.0, 1.0 - 1e-15}, Case{-1.0, 0.0, -1.0},
          Case{1.0, 1.0, -1.0}, Case{-1.0, 1.0, 1.0}, Case{0.5, 0.0, 0.5}, Case{2.0, 0.6, -2.0}}) {
        makeNode<CModGain>("gain", {channel(0)});
        set("gain", 0, c.gain);
        set("mute", 0, 0.0);
        set("phase-invert", 0, c.phase);
        const Handed h = runOnce(ramp);
        ASSERT_NE(held(), nullptr);
        EXPECT_EQ(h.out, held()) << c.gain << " phase " << c.phase;
        for (std::size_t i = 0; i < ramp.size(); ++i) {
            EXPECT_EQ(h.samples[i], ramp[i] * c.factor) << c.gain << " phase " << c.phase << " sample " << i;
        }
    }
}

TEST_F(GainTest, NoSettingTakesABufferThePoolHasNotMadeAtUnity)
{
    // The pool holds what unity needed; leaving unity, muting or inverting must not need more.
    makeNode<CModGain>("gain", {channel(0), channel(1)});
    block(std::vector<double>(256, 0.25));
    AudioThreadWatch watch;
    for (const auto& [param, value] : {std::pair{"gain", 0.5},
                                       {"phase-invert", 1.0},
                                       {"mute", 1.0},
                                       {"gain", 1.0},
                                       {"mute", 0.0},
                                       {"phase-invert", 0.0}}) {
        set(param, 0, value);
        watch.restart();
        block(std::vector<double>(256, 0.25));
        EXPECT_EQ(watch.bufferAllocations(), 0u) << param << " = " << value;
    }
}

TEST_F(GainTest, WhileTheHeldBufferIsOutUnityPassesItsInputAndOtherGainsTakeAPoolBuffer)
{
    makeNode<CModGain>("gain", {channel(0)});
    runOnce(ramp);
    double* kept = const_cast<double*>(held());
    ASSERT_NE(kept, nullptr);
    CAudioBufferPool::addRef(kept); // a consumer still holds last block's output
    Handed h = runOnce(ramp);
    EXPECT_EQ(h.out, h.in);
    EXPECT_EQ(h.samples, ramp);
    set("gain", 0, 0.5);
    h = runOnce(ramp);
    EXPECT_NE(h.out, h.in);
    EXPECT_NE(h.out, kept);
    EXPECT_EQ(h.samples[3], -1.0);
    CAudioBufferPool::release(kept);
    EXPECT_EQ(runOnce(ramp).out, kept) << "back in use once returned";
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
    EXPECT_EQ(h.out, held());
    EXPECT_EQ(h.samples, ramp);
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
