// Offline renders of the whole product graph through the frame: the Default preset and two other
// factory presets at 44.1 and 48 kHz, with both noise sources fixed (the instance seed source and
// the frame's instance counter). Each render is pinned by a checksum and a few sample values; set
// GLENT_UPDATE_GOLDENS=1 to print the current ones instead of comparing. Rendering the same input
// in blocks of 1, 7, 64 and 512 samples gives the same output: the graph itself is bit-identical
// across block sizes, and only the denormal guard's noise (drawn per sub-block, at most 2^-42)
// differs, so the renders agree far below any audible level.

#include "Audio/VST/AudioWrapperTestSupport.h"

#include "Audio/CAudioParamRegistry.h"
#include "Audio/Processes/CInstanceSeed.h"
#include "Audio/Processes/GoldenChecksum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace kep;
using namespace glent::test;

constexpr std::int32_t kLength = 6144;

struct GoldenCase {
    const char* name;
    std::int32_t preset; // factory preset index
    double rate;
    std::uint64_t checksum;
    double samples[4]; // left output at kProbes
};
constexpr std::int32_t kProbes[4] = {0, 777, 3000, 6000};

// The input: an impulse on the left, then a short decaying noise burst on both channels.
std::vector<float> inputOf(int channel)
{
    std::vector<float> v(kLength, 0.0f);
    std::uint32_t seed = 12345u + static_cast<std::uint32_t>(channel) * 977u;
    for (int i = 0; i < 400; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const float x = static_cast<float>(seed >> 8) * 0x1p-24f - 0.5f;
        v[static_cast<std::size_t>(100 + i)] = x * std::exp(-i / 80.0f);
    }
    if (channel == 0) {
        v[0] = 0.8f;
    }
    return v;
}

class FrameGolden : public ProductFrameFixture {
protected:
    // The render of c in blocks of blockSize: left then right, 64-bit output.
    std::vector<double> render(const GoldenCase& c, std::int32_t blockSize)
    {
        frame.reset();
        CInstanceSeed::restartAt(0x5eed);
        CAudioWrapper::restartInstanceCounter(7);
        RecordingWrapper* w = makeFrame();
        w->setSampleRate(c.rate);
        w->setChannelCounts(2, 0, 2);
        w->setSampleFormats(false, false, true, false, false, false);
        w->getRegistry()->activateFactoryPreset(c.preset);
        w->startProcessing();
        const std::vector<float> left = inputOf(0);
        const std::vector<float> right = inputOf(1);
        std::vector<double> outL(kLength);
        std::vector<double> outR(kLength);
        for (std::int32_t at = 0; at < kLength; at += blockSize) {
            const std::int32_t n = std::min(blockSize, kLength - at);
            const void* inputs[2] = {left.data() + at, right.data() + at};
            void* outputs[2] = {outL.data() + at, outR.data() + at};
            w->process(inputs, outputs, n);
        }
        w->stopProcessing();
        outL.insert(outL.end(), outR.begin(), outR.end());
        return outL;
    }
};

class FrameGoldenRender : public FrameGolden, public ::testing::WithParamInterface<GoldenCase> {};

TEST_P(FrameGoldenRender, IsPinnedAndTheSameInEveryBlockSize)
{
    const GoldenCase& c = GetParam();
    const std::vector<double> reference = render(c, 512);
    double energy = 0.0;
    for (std::size_t i = 1; i < reference.size(); ++i) {
        ASSERT_TRUE(std::isfinite(reference[i]));
        energy += reference[i] * reference[i];
    }
    EXPECT_GT(energy, 1e-3) << "a reverb tail, not silence";
    const std::uint64_t sum = goldenChecksum(reference);
    if (std::getenv("GLENT_UPDATE_GOLDENS") != nullptr) {
        std::printf("    {\"%s\", %d, %.1f, 0x%016llxULL, {%.17g, %.17g, %.17g, %.17g}},\n", c.name, c.preset, c.rate,
                    static_cast<unsigned long long>(sum), reference[kProbes[0]], reference[kProbes[1]],
                    reference[kProbes[2]], reference[kProbes[3]]);
        return;
    }
    EXPECT_EQ(sum, c.checksum) << c.name;
    for (int p = 0; p < 4; ++p) {
        EXPECT_EQ(reference[static_cast<std::size_t>(kProbes[p])], c.samples[p]) << "sample " << kProbes[p];
    }
    for (std::int32_t blockSize : {1, 7, 64}) {
        const std::vector<double> other = render(c, blockSize);
        double worst = 0.0;
        for (std::size_t i = 0; i < other.size(); ++i) {
            worst = std::max(worst, std::fabs(other[i] - reference[i]));
        }
        EXPECT_LT(worst, 1e-9) << "blocks of " << blockSize;
    }
}

const GoldenCase kCases[] = {
    {"Default44", 0, 44100.0, 0x47c9baadb5e2455cULL, {0.80000001192080428, -0.010463130810841999, -0.0035919033103747906, -0.0042334076906799427}},
    {"Default48", 0, 48000.0, 0x0bed1d963dd7aa86ULL, {0.80000001192080428, 0.0036318678291634909, 0.00092529513565627107, 0.0025180281403584933}},
    {"DrumRoom44", 1, 44100.0, 0x7a939f1fd8f819e3ULL, {0.80000001192080428, -0.01493287551868672, 0.0028854858303085365, -0.0045378109992203087}},
    {"DrumRoom48", 1, 48000.0, 0x42184ab1fcf4676eULL, {0.80000001192080428, 0.0076002840530663167, -0.0049058844189307886, 0.0033992456676948768}},
    {"MuffledSpace44", 3, 44100.0, 0xc61c39693ea6a5eeULL, {0.80000001192080428, -9.606204720569167e-14, -0.0044715997504448041, -0.0051239393252990335}},
    {"MuffledSpace48", 3, 48000.0, 0xe035fdae0c14ced7ULL, {0.80000001192080428, -9.606204720569167e-14, 0.0003125797172642602, -0.0048965600929330114}},
};

INSTANTIATE_TEST_SUITE_P(Product, FrameGoldenRender, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
