#pragma once
// One arrangement proposal as a host makes it, checked the same way for every plug-in under test.

#include "Vst3/IAudioProcessor.h"

#include <gtest/gtest.h>

#include <vector>

namespace glent::test {

struct BusProposal {
    std::vector<Steinberg::Vst::SpeakerArrangement> ins;
    std::vector<Steinberg::Vst::SpeakerArrangement> outs;
    Steinberg::tresult expected;
    Steinberg::Vst::SpeakerArrangement afterwards; // both main buses, accepted or not
};

// Starts from stereo on both sides, proposes the case's arrangements and checks the answer and the
// main buses' arrangements afterwards.
inline void expectBusProposal(Steinberg::Vst::IAudioProcessor* processor, const BusProposal& c)
{
    using namespace Steinberg;
    using namespace Steinberg::Vst;
    SpeakerArrangement stereo = SpeakerArr::kStereo;
    ASSERT_EQ(processor->setBusArrangements(&stereo, 1, &stereo, 1), kResultTrue);
    auto ins = c.ins;
    auto outs = c.outs;
    EXPECT_EQ(processor->setBusArrangements(ins.data(), static_cast<int32>(ins.size()), outs.data(),
                                            static_cast<int32>(outs.size())),
              c.expected)
        << ins.size() << " in, " << outs.size() << " out";
    SpeakerArrangement in = 0;
    SpeakerArrangement out = 0;
    ASSERT_EQ(processor->getBusArrangement(kInput, 0, in), kResultTrue);
    ASSERT_EQ(processor->getBusArrangement(kOutput, 0, out), kResultTrue);
    EXPECT_EQ(in, c.afterwards);
    EXPECT_EQ(out, c.afterwards);
}

} // namespace glent::test
