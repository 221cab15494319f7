#pragma once
// A reverb node wired as in a graph, for tests: an input link carrying one or two channels at a
// sample rate, and a sink node behind its outputs that copies what reached it. Parameter slots are
// fed from storages the harness owns.

#include "Audio/CAudioBufferPool.h"
#include "Audio/CAudioParamStorage.h"
#include "Audio/Processes/CModReverbAlpha3.h"
#include "Audio/ProcessGraphTestSupport.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace glent::test {

// n samples of seeded noise of amplitude 0.25.
inline std::vector<double> reverbNoise(std::int32_t n, std::uint32_t seed)
{
    std::vector<double> v(static_cast<std::size_t>(n));
    std::uint32_t s = seed;
    for (double& x : v) {
        s = s * 1664525u + 1013904223u;
        x = (static_cast<double>(s >> 8) / 16777216.0 - 0.5) * 0.5;
    }
    return v;
}

struct ReverbNodeHarness {
    explicit ReverbNodeHarness(double rate, std::int32_t inputChannels = 2)
        : channels(inputChannels)
    {
        node->setInstanceFields(&name, nullptr, nullptr, &pool, 0, 0);
        node->registerParams();
        input = node->addLink(0, 0);
        const kep::CAudioChannelFormat formats[2] = {channel(0), channel(1)};
        input->setFormat(formats, inputChannels, rate);
        node->connectOutputs(sink.get(), 0, 0);
    }
    ~ReverbNodeHarness() { node->disconnectAll(); }

    // Sets a parameter slot to v (changed from the next block on).
    void set(std::int32_t slot, double v)
    {
        kep::CAudioParamStorage& s = storages[slot];
        if (!s.isFormatted()) {
            kep::CAudioParamFormat format;
            format.elementSize = 1;
            format.isSingleGroup = true;
            format.isSingleElement = true;
            s.format(format);
        }
        s.setDefaultValues(&v, 1, nullptr);
        node->setSlotSource(slot, &s);
    }

    // One block through the node; the outputs as the sink received them.
    std::array<std::vector<double>, 2> block(const std::vector<double>& left, const std::vector<double>& right)
    {
        feed(&pool, input, 0, left);
        if (channels > 1) {
            feed(&pool, input, 1, right);
        }
        node->process();
        sink->process();
        std::array<std::vector<double>, 2> out;
        for (std::size_t c = 0; c < 2 && c < sink->port0Block.size(); ++c) {
            out[c] = sink->port0Block[c];
        }
        return out;
    }

    // Renders total samples of noise (seeds 1 and 2 per channel) in blocks of blockSize.
    std::array<std::vector<double>, 2> render(std::int32_t total, std::int32_t blockSize, std::uint32_t seed = 1)
    {
        const std::vector<double> l = reverbNoise(total, seed);
        const std::vector<double> r = reverbNoise(total, seed + 1);
        std::array<std::vector<double>, 2> out;
        for (std::int32_t at = 0; at < total; at += blockSize) {
            const std::int32_t n = std::min(blockSize, total - at);
            auto o = block({l.begin() + at, l.begin() + at + n}, {r.begin() + at, r.begin() + at + n});
            for (int c = 0; c < 2; ++c) {
                out[c].insert(out[c].end(), o[c].begin(), o[c].end());
            }
        }
        return out;
    }

    const kep::CReverbKernelGroup& kernels() const { return node->kernels(); }

    kep::CAudioBufferPool pool;
    kep::CString name{"plugin.modReverb.modReverbAlpha"};
    std::unique_ptr<kep::CModReverbAlpha3> node = std::make_unique<kep::CModReverbAlpha3>();
    std::unique_ptr<TestNode> sink = std::make_unique<TestNode>(&pool);
    kep::CAudioProcessLink* input = nullptr;
    kep::CAudioParamStorage storages[kep::CModReverbAlpha3::kSlotCount];
    std::int32_t channels;
};

} // namespace glent::test
