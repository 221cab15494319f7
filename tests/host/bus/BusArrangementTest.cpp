// Bus information and the answers to every arrangement a host may propose.

#include "host/HostFixture.h"
#include "host/bus/BusProposalSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

TEST(BusArrangement, BusesAreOneStereoMainInputAndOutput)
{
    glent::test::GainPlugin plugin;
    ASSERT_TRUE(plugin.ok()) << plugin.error();
    for (BusDirection dir : {kInput, kOutput}) {
        const auto buses = plugin.instance().buses(kAudio, dir);
        ASSERT_EQ(buses.size(), 1u);
        EXPECT_EQ(buses[0].channelCount, 2);
        EXPECT_EQ(buses[0].busType, kMain);
        EXPECT_EQ(buses[0].flags & BusInfo::kDefaultActive, BusInfo::kDefaultActive);
        EXPECT_EQ(buses[0].mediaType, kAudio);
        EXPECT_EQ(buses[0].direction, dir);
        EXPECT_EQ(std::u16string(buses[0].name), dir == kInput ? u"Audio In" : u"Audio Out");
        EXPECT_TRUE(plugin.instance().buses(kEvent, dir).empty());
    }
    BusInfo info{};
    EXPECT_EQ(plugin.component()->getBusInfo(kAudio, kInput, 1, info), kInvalidArgument);
    EXPECT_EQ(plugin.component()->activateBus(kAudio, kOutput, 0, false), kResultTrue);
    EXPECT_EQ(plugin.component()->activateBus(kAudio, kOutput, 0, true), kResultTrue);
    EXPECT_EQ(plugin.component()->activateBus(kEvent, kInput, 0, true), kInvalidArgument);
}

TEST(BusArrangement, ProposalsAreAcceptedOrAnsweredWithTheCurrentArrangement)
{
    glent::test::GainPlugin plugin;
    ASSERT_TRUE(plugin.ok()) << plugin.error();
    IAudioProcessor* processor = plugin.processor();
    const glent::test::BusProposal cases[] = {
        {{SpeakerArr::kMono}, {SpeakerArr::kMono}, kResultTrue, SpeakerArr::kMono},
        {{SpeakerArr::kStereo}, {SpeakerArr::kStereo}, kResultTrue, SpeakerArr::kStereo},
        {{SpeakerArr::kMono}, {SpeakerArr::kStereo}, kResultFalse, SpeakerArr::kStereo},
        {{SpeakerArr::k51}, {SpeakerArr::k51}, kResultFalse, SpeakerArr::kStereo},
        {{SpeakerArr::kEmpty}, {SpeakerArr::kEmpty}, kResultFalse, SpeakerArr::kStereo},
        {{SpeakerArr::kStereo, SpeakerArr::kStereo}, {SpeakerArr::kStereo}, kResultFalse, SpeakerArr::kStereo},
        {{}, {SpeakerArr::kStereo}, kResultFalse, SpeakerArr::kStereo},
        {{SpeakerArr::kStereo}, {}, kResultFalse, SpeakerArr::kStereo},
    };
    for (const auto& c : cases) {
        glent::test::expectBusProposal(processor, c);
        BusInfo info{};
        plugin.component()->getBusInfo(kAudio, kOutput, 0, info);
        EXPECT_EQ(info.channelCount, SpeakerArr::getChannelCount(c.afterwards));
    }
    SpeakerArrangement stereo = SpeakerArr::kStereo;
    EXPECT_EQ(processor->setBusArrangements(nullptr, 1, &stereo, 1), kInvalidArgument);
    EXPECT_EQ(processor->setBusArrangements(&stereo, -1, &stereo, 1), kInvalidArgument);
    SpeakerArrangement arr = 0;
    EXPECT_EQ(processor->getBusArrangement(kOutput, 1, arr), kInvalidArgument);
}

} // namespace
