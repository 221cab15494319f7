// Processing as hosts drive it: any block size and both precisions give the same result,
// automation lands on its sample, silence is flagged, and calls without audio or buses only
// deliver parameter changes.

#include "host/HostFixture.h"
#include "Renderer.h"

#include "Vst3/hosting/ParameterChanges.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using glent::vst3host::AudioData;
using glent::vst3host::AutomationPoint;

// These must stay equal to kGainId and kBypassId in GainEffect, whose header is not included here.
constexpr ParamID kGain = 0;
constexpr ParamID kBypass = 1;

// The two channels differ in level, frequency and phase, so swapped or duplicated channels would
// show up in the comparison.
AudioData signal(std::size_t frames)
{
    AudioData audio;
    audio.sampleRate = 48000;
    audio.channels.assign(2, std::vector<double>(frames));
    for (std::size_t f = 0; f < frames; ++f) {
        audio.channels[0][f] = 0.5 * std::sin(0.05 * static_cast<double>(f));
        audio.channels[1][f] = 0.25 * std::cos(0.031 * static_cast<double>(f));
    }
    return audio;
}

// Every render gets a fresh plug-in, so gain and bypass start from their defaults and nothing
// carries over from an earlier case.
AudioData render(const AudioData& input, int32 block, int32 precision, std::vector<AutomationPoint> points)
{
    glent::test::GainPlugin plugin;
    return glent::test::renderThrough(plugin, input, block, precision, std::move(points));
}

// The tuple holds the block size first and the sample size second, in the order that Combine lists
// them below.
class BlockSizes : public testing::TestWithParam<std::tuple<int32, int32>> {};

TEST_P(BlockSizes, AutomationLandsOnItsSampleWhateverTheBlocksAndPrecision)
{
    const auto [block, precision] = GetParam();
    const AudioData input = signal(2000);
    // Gain 0.25 (factor 0.5) from the start, 1.0 (factor 2) at sample 700, bypass from 1500 to 1800.
    const std::vector<AutomationPoint> points{
        {0, kGain, 0.25}, {700, kGain, 1.0}, {1500, kBypass, 1.0}, {1800, kBypass, 0.0}};
    const AudioData output = render(input, block, precision, points);
    ASSERT_EQ(output.channels.size(), 2u);
    ASSERT_EQ(output.frameCount(), 2000u);
    // Output peaks near 1.0 (0.5 times factor 2), where rounding to float costs less than 1e-7, so
    // 1e-6 leaves some room. In double the result must agree almost to the last bit.
    const double tolerance = precision == kSample64 ? 1e-15 : 1e-6;
    for (std::size_t c = 0; c < 2; ++c) {
        for (std::size_t f = 0; f < 2000; ++f) {
            // Bypass is tested first because it overrides the gain without changing it. Frame 699
            // expects 0.5 and frame 700 expects 2, frames 1500 to 1799 expect the plain input, and
            // frame 1800 expects 2 again. With blocks of 64, sample 700 is offset 60 of the block
            // that starts at 640, so a change applied only at block starts would fail here.
            const double factor = (f >= 1500 && f < 1800) ? 1.0 : (f < 700 ? 0.5 : 2.0);
            ASSERT_NEAR(output.channels[c][f], input.channels[c][f] * factor, tolerance)
                << "channel " << c << " frame " << f;
        }
    }
}

// Ten cases. Blocks of 1 put every point at offset 0, blocks of 7 end with a short block of 5
// frames (285 times 7 is 1995), and 4096 takes the whole signal, with all four points, in one
// call.
INSTANTIATE_TEST_SUITE_P(Host, BlockSizes,
                         testing::Combine(testing::Values(1, 7, 64, 512, 4096), testing::Values(kSample32, kSample64)));

TEST(Processing, CallsWithoutSamplesOrBusesOnlyDeliverParameterChanges)
{
    glent::test::GainPlugin plugin;
    ASSERT_TRUE(plugin.ok()) << plugin.error();
    ASSERT_TRUE(plugin.start());
    // adopt takes over the reference that new created, so the changes are freed with the pointer
    // and need no release call.
    auto changes = IPtr<ParameterChanges>::adopt(new ParameterChanges(4, 4));
    // Receives the index of each queue and point that is added; the test has no use for the
    // values.
    int32 index = 0;

    // 0 samples, buses present.
    glent::test::StereoBlock<float> block(0);
    block.data.inputParameterChanges = changes.get();
    changes->addParameterData(kGain, index)->addPoint(0, 0.25, index);
    EXPECT_EQ(plugin.processor()->process(block.data), kResultOk);

    // No buses at all.
    ProcessData noBuses;
    noBuses.numSamples = 32;
    // Emptied before each refill, or the gain point would be delivered again along with the bypass
    // point.
    changes->clear();
    changes->addParameterData(kBypass, index)->addPoint(5, 1.0, index);
    noBuses.inputParameterChanges = changes.get();
    EXPECT_EQ(plugin.processor()->process(noBuses), kResultOk);
    changes->clear();
    changes->addParameterData(kBypass, index)->addPoint(0, 0.0, index);
    // The counts now claim a bus each way while the array pointers are still unset, so the
    // processor has to look at the pointers as well as the counts. The point in this call switches
    // bypass off again.
    noBuses.numInputs = 1;
    noBuses.numOutputs = 1;
    EXPECT_EQ(plugin.processor()->process(noBuses), kResultOk) << "bus counts without bus arrays";

    // Both changes took effect: the next block plays at factor 0.5, not bypassed.
    glent::test::StereoBlock<float> audio(16);
    // With gain 0.25 the factor is 0.5, so 0.5 comes out as 0.25. Had the gain point been lost, or
    // the bypass stayed on, 0.5 would come out instead.
    for (int c = 0; c < 2; ++c) std::fill(audio.in[c].begin(), audio.in[c].end(), 0.5f);
    ASSERT_EQ(plugin.processor()->process(audio.data), kResultOk);
    EXPECT_FLOAT_EQ(audio.out[0][0], 0.25f);
    EXPECT_FLOAT_EQ(audio.out[1][15], 0.25f);
    plugin.stop();
}

TEST(Processing, SilentInputChannelsGiveClearedSilentOutputChannels)
{
    glent::test::GainPlugin plugin;
    ASSERT_TRUE(plugin.ok()) << plugin.error();
    ASSERT_TRUE(plugin.start(kSample64));
    glent::test::StereoBlock<double> block(64);
    std::fill(block.in[0].begin(), block.in[0].end(), 1e-7); // near zero, flagged silent by the host
    std::fill(block.in[1].begin(), block.in[1].end(), 0.5);
    // Bit n of the flags stands for channel n, so 1 marks only the left channel as silent.
    block.inBus.silenceFlags = 1;
    block.outBus.silenceFlags = 3; // hosts pass no promise in; the plug-in sets the flags
    ASSERT_EQ(plugin.processor()->process(block.data), kResultOk);
    // The stale 3 must be replaced, not merged: the right channel carries 0.5, so only bit 0 may
    // remain.
    EXPECT_EQ(block.outBus.silenceFlags, 1u);
    for (int i = 0; i < 64; ++i) {
        // The left input holds 1e-7, which unity gain would pass on, so an exact zero shows that
        // the output was cleared because of the flag. The right channel passes unchanged at the
        // default gain of 0.5, which is factor 1.
        ASSERT_EQ(block.out[0][static_cast<std::size_t>(i)], 0.0);
        ASSERT_EQ(block.out[1][static_cast<std::size_t>(i)], 0.5);
    }
    plugin.stop();
}

TEST(Processing, InPlaceBuffersAndExtraHostChannelsAreHandled)
{
    glent::test::GainPlugin plugin;
    ASSERT_TRUE(plugin.ok()) << plugin.error();
    ASSERT_TRUE(plugin.start());
    glent::test::StereoBlock<float> block(8);
    for (int c = 0; c < 2; ++c) std::fill(block.in[c].begin(), block.in[c].end(), 0.5f);
    block.outBus.channelBuffers32 = block.inBus.channelBuffers32; // in place
    ASSERT_EQ(plugin.processor()->process(block.data), kResultOk);
    EXPECT_FLOAT_EQ(block.in[0][7], 0.5f) << "unity gain in place";

    // A host that gives more output channels than inputs gets silence in the extra ones.
    std::vector<float> third(8, 9.0f);
    // The outputs are separate buffers again. The third starts at 9.0, so a channel the processor
    // left alone would be noticed.
    float* outs[3] = {block.out[0].data(), block.out[1].data(), third.data()};
    block.outBus.channelBuffers32 = outs;
    block.outBus.numChannels = 3;
    ASSERT_EQ(plugin.processor()->process(block.data), kResultOk);
    EXPECT_EQ(third[3], 0.0f);
    // The value 4 is bit 2, the extra channel; the two channels that carry signal stay unflagged.
    EXPECT_EQ(block.outBus.silenceFlags, 4u);
    plugin.stop();
}

TEST(Processing, SurvivesRepeatedLifeCycleTransitions)
{
    glent::test::GainPlugin plugin;
    ASSERT_TRUE(plugin.ok()) << plugin.error();
    EXPECT_EQ(plugin.processor()->canProcessSampleSize(kSample32), kResultTrue);
    EXPECT_EQ(plugin.processor()->canProcessSampleSize(kSample64), kResultTrue);
    // Neither kSample32 (0) nor kSample64 (1), so it has to be refused.
    EXPECT_EQ(plugin.processor()->canProcessSampleSize(2), kResultFalse);
    for (int round = 0; round < 3; ++round) {
        // The same instance is shut down and set up again. The zero counts show that terminate
        // drops the buses and parameters; if it kept them, the next initialize would add a second
        // set and the counts of 1 and 2 below would fail.
        ASSERT_EQ(plugin.component()->terminate(), kResultOk);
        EXPECT_EQ(plugin.component()->getBusCount(kAudio, kInput), 0);
        EXPECT_EQ(plugin.controller()->getParameterCount(), 0);
        ASSERT_EQ(plugin.component()->initialize(plugin.host()), kResultOk);
        EXPECT_EQ(plugin.component()->getBusCount(kAudio, kInput), 1);
        EXPECT_EQ(plugin.controller()->getParameterCount(), 2);
        for (int cycle = 0; cycle < 3; ++cycle) {
            // Cycles 0 and 2 run in 32-bit and cycle 1 in 64-bit. The block below holds floats, so
            // it is processed in the even cycles only.
            ASSERT_TRUE(plugin.start(cycle % 2 ? kSample64 : kSample32, 256));
            // Processing is paused and resumed without leaving the active state, and the next
            // process call must still work.
            ASSERT_EQ(plugin.processor()->setProcessing(false), kResultOk);
            ASSERT_EQ(plugin.processor()->setProcessing(true), kResultOk);
            glent::test::StereoBlock<float> block(32);
            if (cycle % 2 == 0) {
                ASSERT_EQ(plugin.processor()->process(block.data), kResultOk);
                EXPECT_EQ(block.out[0][31], 0.0f);
            }
            plugin.stop();
        }
    }
    EXPECT_EQ(plugin.processor()->getLatencySamples(), 0u);
    EXPECT_EQ(plugin.processor()->getTailSamples(), kNoTail);
}

} // namespace
