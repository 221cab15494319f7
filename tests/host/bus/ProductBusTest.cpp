// The product's buses through its bundle, and its answers to every arrangement a host may propose:
// the product takes mono or stereo, the same on both sides, and answers anything else with stereo.

#include "host/HostFixture.h"
#include "host/bus/BusProposalSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

TEST(ProductBus, BusesAreStereoMainInOutAndOneMidiInput)
{
    glent::test::ProductPlugin plugin;
    ASSERT_TRUE(plugin.ok()) << plugin.error();
    const auto ins = plugin.instance().buses(kAudio, kInput);
    const auto outs = plugin.instance().buses(kAudio, kOutput);
    ASSERT_EQ(ins.size(), 1u);
    ASSERT_EQ(outs.size(), 1u);
    EXPECT_EQ(std::u16string(ins[0].name), u"Audio In");
    EXPECT_EQ(std::u16string(outs[0].name), u"Audio Out");
    EXPECT_EQ(ins[0].channelCount, 2);
    EXPECT_EQ(outs[0].busType, kMain);
    const auto events = plugin.instance().buses(kEvent, kInput);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(std::u16string(events[0].name), u"MIDI In");
    EXPECT_EQ(events[0].channelCount, 1);
}

TEST(ProductBus, ProposalsAreAcceptedOrAnsweredWithTheProductsOwn)
{
    glent::test::ProductPlugin plugin;
    ASSERT_TRUE(plugin.ok()) << plugin.error();
    IAudioProcessor* processor = plugin.processor();
    using namespace SpeakerArr;
    const glent::test::BusProposal cases[] = {
        {{kMono}, {kMono}, kResultTrue, kMono},
        {{kStereo}, {kStereo}, kResultTrue, kStereo},
        {{kMono}, {kStereo}, kResultFalse, kStereo},
        {{kStereo}, {kMono}, kResultFalse, kStereo},
        {{k51}, {k51}, kResultFalse, kStereo},
        {{k71Music}, {kStereo}, kResultFalse, kStereo},
        {{kEmpty}, {kEmpty}, kResultFalse, kStereo},
        {{kStereo, kStereo}, {kStereo}, kResultTrue, kStereo}, // no side-chain in this product
        {{}, {kStereo}, kResultFalse, kStereo},
        {{kStereo}, {}, kResultFalse, kStereo},
    };
    for (const auto& c : cases) {
        glent::test::expectBusProposal(processor, c);
        EXPECT_EQ(plugin.component()->getBusCount(kAudio, kInput), 1);
    }
    SpeakerArrangement stereo = kStereo;
    EXPECT_EQ(processor->setBusArrangements(nullptr, 1, &stereo, 1), kInvalidArgument);
    EXPECT_EQ(processor->setBusArrangements(&stereo, -1, &stereo, 1), kInvalidArgument);

    // Mono both ways processes as such.
    SpeakerArrangement mono = kMono;
    ASSERT_EQ(processor->setBusArrangements(&mono, 1, &mono, 1), kResultTrue);
    ASSERT_TRUE(plugin.start());
    std::vector<float> in(256, 0.f);
    std::vector<float> out(256, -9.f);
    in[0] = 1.f;
    float* inPtr[1] = {in.data()};
    float* outPtr[1] = {out.data()};
    AudioBusBuffers inBus;
    AudioBusBuffers outBus;
    inBus.numChannels = 1;
    inBus.channelBuffers32 = inPtr;
    outBus.numChannels = 1;
    outBus.channelBuffers32 = outPtr;
    ProcessData data;
    data.numSamples = 256;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;
    ASSERT_EQ(processor->process(data), kResultOk);
    EXPECT_NE(out[0], -9.f);
    EXPECT_TRUE(std::isfinite(out[255]));
    plugin.stop();
}

} // namespace
