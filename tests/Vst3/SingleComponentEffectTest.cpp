// The single-component helper as the base class of an effect: buses, set-up and their removal.

#include "Vst3/SingleComponentEffect.h"

#include <gtest/gtest.h>

#include <tuple>

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

class Effect : public SingleComponentEffect {
public:
    tresult initialize(FUnknown* context) override
    {
        const tresult result = SingleComponentEffect::initialize(context);
        // The buses and the parameter are added only after the base accepted the call. A second
        // initialize gets kResultFalse from the base and so adds no duplicates.
        if (result == kResultOk) {
            addAudioInput(u"In", SpeakerArr::kStereo);
            // The last two arguments set what getBusInfo reports below: kAux becomes busType and 0
            // the flags.
            addAudioInput(u"Side", SpeakerArr::kMono, kAux, 0);
            addAudioOutput(u"Out", SpeakerArr::kStereo);
            addEventInput(u"Events", 1);
            parameters.addParameter(u"P", nullptr, 0, 0.0, ParameterInfo::kCanAutomate, 0);
        }
        return result;
    }
};

TEST(SingleComponentEffect, BusesDescribeThemselvesAndBadIndicesAreRefused)
{
    auto effect = IPtr<Effect>::adopt(new Effect);
    ASSERT_EQ(effect->initialize(nullptr), kResultOk);
    EXPECT_EQ(effect->initialize(nullptr), kResultFalse) << "a second initialize without terminate";
    EXPECT_EQ(effect->getBusCount(kAudio, kInput), 2);
    EXPECT_EQ(effect->getBusCount(kEvent, kInput), 1);
    EXPECT_EQ(effect->getBusCount(kEvent, kOutput), 0);
    EXPECT_EQ(effect->getBusCount(5, kInput), 0);

    BusInfo info{};
    ASSERT_EQ(effect->getBusInfo(kAudio, kInput, 1, info), kResultTrue);
    EXPECT_EQ(std::u16string(info.name), u"Side");
    EXPECT_EQ(info.channelCount, 1);
    EXPECT_EQ(info.busType, kAux);
    EXPECT_EQ(info.flags, 0u);
    EXPECT_EQ(info.direction, kInput);
    using Bad = std::tuple<MediaType, BusDirection, int32>;
    // Each entry breaks one thing: index 2 is one past the two inputs, -1 is negative, the event
    // output list has no buses, 7 is no known media type and 3 no known direction.
    for (auto [type, dir, index] : {Bad{kAudio, kInput, 2}, Bad{kAudio, kOutput, -1}, Bad{kEvent, kOutput, 0},
                                    Bad{7, kInput, 0}, Bad{kAudio, 3, 0}}) {
        EXPECT_EQ(effect->getBusInfo(type, dir, index, info), kInvalidArgument);
        EXPECT_EQ(effect->activateBus(type, dir, index, true), kInvalidArgument);
    }

    // The two inputs swap from stereo and mono to mono and stereo, and the output goes from stereo
    // to 5.1, so the arrangement read back can't be the initial one.
    SpeakerArrangement ins[] = {SpeakerArr::kMono, SpeakerArr::kStereo};
    SpeakerArrangement outs[] = {SpeakerArr::k51};
    EXPECT_EQ(effect->setBusArrangements(ins, 2, outs, 1), kResultTrue);
    SpeakerArrangement arr = 0;
    ASSERT_EQ(effect->getBusArrangement(kOutput, 0, arr), kResultTrue);
    EXPECT_EQ(arr, SpeakerArr::k51);
    // outs has one element although 2 is passed, so this call needs the counts to be compared with
    // the buses before the array is read.
    EXPECT_EQ(effect->setBusArrangements(ins, 2, outs, 2), kResultFalse) << "more arrangements than buses";
    EXPECT_EQ(effect->setBusArrangements(nullptr, 1, outs, 1), kInvalidArgument);
    EXPECT_EQ(effect->getBusArrangement(kOutput, 1, arr), kInvalidArgument);

    ProcessSetup setup{kRealtime, kSample64, 512, 48000.0};
    EXPECT_EQ(effect->setupProcessing(setup), kResultFalse) << "the default processes 32-bit samples only";

    ASSERT_EQ(effect->terminate(), kResultOk);
    // terminate empties the bus lists and the parameters. Otherwise the next initialize would add
    // a second set and the audio input count would be 4 instead of 2.
    EXPECT_EQ(effect->getBusCount(kAudio, kInput), 0);
    EXPECT_EQ(effect->getBusCount(kEvent, kInput), 0);
    EXPECT_EQ(effect->getParameterCount(), 0);
    ASSERT_EQ(effect->initialize(nullptr), kResultOk) << "initialize works again after terminate";
    EXPECT_EQ(effect->getBusCount(kAudio, kInput), 2);
    EXPECT_EQ(effect->getParameterCount(), 1);
    effect->terminate();
}

} // namespace
