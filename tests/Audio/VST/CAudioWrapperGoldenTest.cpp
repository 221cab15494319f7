// Offline renders of the whole product graph through the frame: the Default preset and two other
// factory presets at 44.1 and 48 kHz, with both noise sources fixed (the instance seed source and
// the frame's instance counter). Each render is pinned by a checksum and a few sample values; set
// GLENT_UPDATE_GOLDENS=1 to print the current ones instead of comparing. Rendering the same input
// in blocks of 1, 7, 64 and 512 samples gives the same output: the graph itself is bit-identical
// across block sizes, and only the denormal guard's noise (drawn per sub-block, at most 2^-42)
// differs, so the renders agree far below any audible level.
//
// The reverb's kernels run sample by sample or in spans, on plain doubles or, where the CPU has
// them, vectors: whole renders in every block size, at every complexity, at 96 kHz and through
// structure changes in the middle of a render, are bit-identical on every path.

#include "Audio/VST/AudioWrapperTestSupport.h"

#include "Audio/CAudioExtParam.h"
#include "Audio/CAudioExtParamList.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamEntry.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/Processes/CInstanceSeed.h"
#include "Audio/Processes/GoldenChecksum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace kep;
using namespace glent::test;

constexpr std::int32_t kGoldenLength = 6144;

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
    std::vector<float> v(kGoldenLength, 0.0f);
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

// A host automation point: at sample `at` of the render, the parameter named `param` moves to the
// normalised value `value`.
struct GoldenAutomation {
    std::int32_t at;
    const char* param;
    double value;
};

// What is rendered: a factory preset at a rate, optionally at another complexity, with automation.
struct RenderSetup {
    std::int32_t preset;
    double rate;
    double complexity = -1.0; // < 0: the preset's own
    std::vector<GoldenAutomation> automation = {};
};

class FrameGolden : public ProductFrameFixture {
protected:
    // The render of r in blocks of blockSize: left then right, 64-bit output.
    std::vector<double> render(const RenderSetup& r, std::int32_t blockSize)
    {
        frame.reset();
        CInstanceSeed::restartAt(0x5eed);
        CAudioWrapper::restartInstanceCounter(7);
        RecordingWrapper* w = makeFrame();
        w->setSampleRate(r.rate);
        w->setChannelCounts(2, 0, 2);
        w->setSampleFormats(false, false, true, false, false, false);
        w->getRegistry()->activateFactoryPreset(r.preset);
        if (r.complexity >= 0.0) {
            w->getCollector()->getParam("plugin.modMain.modReverb.complexity")->setValue(0, nullptr, nullptr,
                                                                                          r.complexity);
        }
        std::vector<CAudioTimedEvent> events;
        for (const GoldenAutomation& a : r.automation) {
            CAudioTimedEvent e;
            e.offset = a.at;
            e.index = hostIndex(w, a.param);
            e.value = a.value;
            events.push_back(e);
        }
        w->reserveTimedEvents(static_cast<std::int32_t>(events.size()));
        w->startProcessing();
        const std::vector<float> left = inputOf(0);
        const std::vector<float> right = inputOf(1);
        std::vector<double> outL(kGoldenLength);
        std::vector<double> outR(kGoldenLength);
        for (std::int32_t at = 0; at < kGoldenLength; at += blockSize) {
            const std::int32_t n = std::min(blockSize, kGoldenLength - at);
            for (CAudioTimedEvent e : events) {
                if (e.offset >= at && e.offset < at + n) {
                    e.offset -= at;
                    w->queueTimedEvent(e);
                }
            }
            const void* inputs[2] = {left.data() + at, right.data() + at};
            void* outputs[2] = {outL.data() + at, outR.data() + at};
            w->process(inputs, outputs, n);
        }
        w->stopProcessing();
        outL.insert(outL.end(), outR.begin(), outR.end());
        return outL;
    }

    std::vector<double> render(const GoldenCase& c, std::int32_t blockSize)
    {
        return render(RenderSetup{c.preset, c.rate}, blockSize);
    }

    // The host parameter index of the parameter named name.
    static std::int32_t hostIndex(CAudioWrapper* w, const char* name)
    {
        CAudioExtParamList* list = w->getExtParamList();
        for (std::int32_t i = 0; i < list->count(); ++i) {
            if (list->getParam(i)->getEntry() != nullptr && list->getParam(i)->getEntry()->getName() == name) {
                return i;
            }
        }
        ADD_FAILURE() << "no host parameter " << name;
        return 0;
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

// Renders on every kernel path, each against the plain sample-by-sample one. The presets' renders are those pinned above; the others add the
// complexities 0, 3 and 6, a 96 kHz render and host automation of the structure in the middle of
// a render (new room size and variation ramp the delays; then the damping, the feedback mode and
// the predelay change while that ramp runs), at offsets inside host blocks.
struct PathCase {
    const char* name;
    RenderSetup setup;
};

const PathCase kPathCases[] = {
    {"Default44", {0, 44100.0}},
    {"Default48", {0, 48000.0}},
    {"DrumRoom44", {1, 44100.0}},
    {"DrumRoom48", {1, 48000.0}},
    {"MuffledSpace44", {3, 44100.0}},
    {"MuffledSpace48", {3, 48000.0}},
    {"Complexity0At48", {0, 48000.0, 0.0}},
    {"Complexity3At48", {0, 48000.0, 3.0}},
    {"Complexity6At44", {0, 44100.0, 6.0}},
    {"DrumRoom96", {1, 96000.0}},
    {"StructureChangeAt48",
     {0,
      48000.0,
      3.0,
      {{2100, "plugin.modMain.modReverb.room-size", 0.3},
       {2100, "plugin.modMain.modReverb.variation", 0.7},
       {2700, "plugin.modMain.modReverb.damp-hi", 0.2},
       {2700, "plugin.modMain.modReverb.fb-mode", 1.0},
       {3333, "plugin.modMain.modReverb.predelay", 0.4}}}},
};

class FrameKernelPaths : public FrameGolden,
                         public ::testing::WithParamInterface<std::tuple<std::size_t, std::int32_t>> {};

TEST_P(FrameKernelPaths, RenderBitIdenticalOnEveryPath)
{
    const auto [index, blockSize] = GetParam();
    const PathCase& c = kPathCases[index];
    std::vector<double> plain;
    {
        const ScopedReverbPath path(KernelGroupPath::Scalar);
        ASSERT_TRUE(path.available());
        plain = render(c.setup, blockSize);
    }
    double energy = 0.0;
    for (double x : plain) {
        energy += x * x;
    }
    EXPECT_GT(energy, 1e-3) << "a reverb tail, not silence";
    for (const KernelGroupPath other : kKernelGroupPaths) {
        const ScopedReverbPath path(other);
        if (other == KernelGroupPath::Scalar || !path.available()) {
            continue;
        }
        const std::vector<double> rendered = render(c.setup, blockSize);
        ASSERT_EQ(rendered.size(), plain.size());
        for (std::size_t i = 0; i < plain.size(); ++i) {
            ASSERT_EQ(std::memcmp(&rendered[i], &plain[i], sizeof(double)), 0)
                << c.name << " on " << kernelGroupPathName(other) << ", sample " << i % kGoldenLength << " of channel "
                << i / kGoldenLength << ": " << rendered[i] << " vs " << plain[i];
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Product, FrameKernelPaths,
                         ::testing::Combine(::testing::Range<std::size_t>(0, std::size(kPathCases)),
                                            ::testing::Values(1, 7, 64, 512)),
                         [](const auto& info) {
                             return std::string(kPathCases[std::get<0>(info.param)].name) + "Blocks" +
                                    std::to_string(std::get<1>(info.param));
                         });

} // namespace
