#pragma once
// A stereo block of a VST3 process call, for tests that call process directly.

#include "Vst3/IAudioProcessor.h"

#include <cstddef>
#include <vector>

namespace glent::test {

// A stereo block in one precision for direct process calls; in and out buffers are separate.
template <typename Sample> struct StereoBlock {
    explicit StereoBlock(int frames)
        : in(2, std::vector<Sample>(static_cast<std::size_t>(frames))),
          out(2, std::vector<Sample>(static_cast<std::size_t>(frames), Sample(-99)))
    {
        for (int c = 0; c < 2; ++c) {
            inPtr[c] = in[static_cast<std::size_t>(c)].data();
            outPtr[c] = out[static_cast<std::size_t>(c)].data();
        }
        inBus.numChannels = 2;
        outBus.numChannels = 2;
        if constexpr (sizeof(Sample) == 8) {
            inBus.channelBuffers64 = reinterpret_cast<double**>(inPtr);
            outBus.channelBuffers64 = reinterpret_cast<double**>(outPtr);
            data.symbolicSampleSize = Steinberg::Vst::kSample64;
        } else {
            inBus.channelBuffers32 = reinterpret_cast<float**>(inPtr);
            outBus.channelBuffers32 = reinterpret_cast<float**>(outPtr);
            data.symbolicSampleSize = Steinberg::Vst::kSample32;
        }
        data.numSamples = frames;
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &inBus;
        data.outputs = &outBus;
    }

    std::vector<std::vector<Sample>> in;
    std::vector<std::vector<Sample>> out;
    Sample* inPtr[2];
    Sample* outPtr[2];
    Steinberg::Vst::AudioBusBuffers inBus;
    Steinberg::Vst::AudioBusBuffers outBus;
    Steinberg::Vst::ProcessData data;
};

} // namespace glent::test
