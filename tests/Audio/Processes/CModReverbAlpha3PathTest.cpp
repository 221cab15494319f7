// The reverb node's fast paths against the plain one: the node (kernels side by side, on every
// lane path: sample by sample and in spans, plain and vector) must give, bit for bit, what four reverb kernels give when run one after
// the other, sample by sample, in the node's order, driven by the same update steps. Renders at
// complexity 0, 3 and 6, at 44.1, 48 and 96 kHz, in blocks of 1, 7, 64 and 512 samples, through
// structure, damping and complexity changes in mid-render. Each render is also pinned by a stored
// checksum: set GLENT_UPDATE_GOLDENS=1 to print the current ones instead of comparing.

#include "Audio/Processes/CModReverbAlpha3.h"

#include "Audio/CAudioBufferPool.h"
#include "Audio/Processes/CReverbKernel.h"
#include "Audio/Processes/GoldenChecksum.h"
#include "Audio/Processes/ReverbNodeTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

using glent::test::ReverbNodeHarness;
using kep::CModReverbAlpha3;
using kep::CReverbKernel;
using kep::KernelGroupPath;

// Changes fall on multiples of this, a block boundary for every block size tested.
constexpr std::int32_t kStride = 3584; // 7 x 512
constexpr std::int32_t kLength = 3 * kStride;

struct Setting {
    std::int32_t at; // sample; 0 = before the first block
    std::int32_t slot;
    double value;
};

struct Scenario {
    const char* name;
    double rate;
    std::vector<Setting> settings;
    std::uint64_t golden;
};

// The plain path, written from the node's steps: four kernels, each set up in the node's order
// (input 0 to output 0, input 0 to output 1, input 1 to output 0, input 1 to output 1) and run over
// the whole block before the next, one sample at a time.
class PlainReverbNode {
public:
    explicit PlainReverbNode(double rate) : rate_(rate)
    {
        const std::int32_t channels[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}}; // LL, LR, RL, RR
        for (int k = 0; k < 4; ++k) {
            kernels_[k] = std::make_unique<CReverbKernel>();
            kernels_[k]->inChannel = channels[k][0];
            kernels_[k]->outChannel = channels[k][1];
        }
        std::copy(std::begin(CModReverbAlpha3::kSlotDefaults), std::end(CModReverbAlpha3::kSlotDefaults), values_);
        for (bool& c : changed_) {
            c = true;
        }
    }
    ~PlainReverbNode()
    {
        for (int k = 3; k >= 0; --k) {
            kep::freeKernel(*kernels_[k]);
        }
    }

    void set(std::int32_t slot, double v)
    {
        values_[slot] = v;
        changed_[slot] = true;
    }

    void block(const double* in0, const double* in1, double* out0, double* out1, std::int32_t n)
    {
        update();
        for (std::int32_t i = 0; i < n; ++i) {
            out0[i] = kep::processKernelSample(LL(), in0[i]);
        }
        for (std::int32_t i = 0; i < n; ++i) {
            out1[i] = kep::processKernelSample(LR(), in0[i]);
        }
        for (std::int32_t i = 0; i < n; ++i) {
            out0[i] = kep::processKernelSample(RL(), in1[i]) + out0[i];
        }
        for (std::int32_t i = 0; i < n; ++i) {
            out1[i] = kep::processKernelSample(RR(), in1[i]) + out1[i];
        }
    }

private:
    CReverbKernel& LL() { return *kernels_[0]; }
    CReverbKernel& LR() { return *kernels_[1]; }
    CReverbKernel& RL() { return *kernels_[2]; }
    CReverbKernel& RR() { return *kernels_[3]; }

    bool any(std::initializer_list<std::int32_t> slots) const
    {
        for (std::int32_t s : slots) {
            if (changed_[s]) {
                return true;
            }
        }
        return false;
    }

    void update()
    {
        using M = CModReverbAlpha3;
        const bool complexity = changed_[M::kComplexity];
        if (complexity) {
            const auto units = static_cast<std::int32_t>(kep::roundHalfAway(2 * values_[M::kComplexity] + 4));
            for (auto& k : kernels_) {
                k->unitCount = units;
                ASSERT_TRUE(kep::allocKernel(*k, pool_, rate_));
            }
        }
        if (any({M::kDampLo, M::kDampHi, M::kComplexity})) {
            for (auto& k : kernels_) {
                kep::setKernelDamping(*k, values_[M::kDampLo], values_[M::kDampHi]);
            }
        }
        if (any({M::kRoomSize, M::kAmbience, M::kFbMode, M::kPredelay, M::kVariation, M::kComplexity})) {
            for (auto& k : kernels_) {
                kep::buildKernelNetwork(*k, static_cast<std::int32_t>(kep::roundHalfAway(values_[M::kFbMode])),
                                        static_cast<std::int32_t>(kep::roundHalfAway(values_[M::kVariation])),
                                        values_[M::kRoomSize], values_[M::kAmbience], values_[M::kPredelay] * 0.5);
            }
        }
        if (any({M::kDampMode, M::kComplexity})) {
            const auto r = static_cast<std::int32_t>(kep::roundHalfAway(values_[M::kDampMode]));
            const std::int32_t b1 = r == 1 ? 0 : r == 2 ? 0 : 1;
            const std::int32_t b2 = r == 2 ? 0 : 1;
            for (auto& k : kernels_) {
                for (std::int32_t u = 0; u < k->unitCount; ++u) {
                    k->units[u].bypassDamp1 = b1;
                    k->units[u].bypassDamp2 = b2;
                }
            }
        }
        if (complexity) {
            for (auto& k : kernels_) {
                kep::resetKernel(*k);
            }
        }
        for (bool& c : changed_) {
            c = false;
        }
    }

    double rate_;
    kep::CAudioBufferPool pool_;
    std::unique_ptr<CReverbKernel> kernels_[4];
    double values_[CModReverbAlpha3::kSlotCount];
    bool changed_[CModReverbAlpha3::kSlotCount];
};

using Stereo = std::array<std::vector<double>, 2>;

Stereo input()
{
    return {glent::test::reverbNoise(kLength, 1), glent::test::reverbNoise(kLength, 2)};
}

// The plain render, changes applied at their samples.
Stereo plainRender(const Scenario& sc)
{
    const Stereo in = input();
    Stereo out{std::vector<double>(kLength), std::vector<double>(kLength)};
    PlainReverbNode plain(sc.rate);
    for (std::int32_t at = 0; at < kLength; at += kStride) {
        for (const Setting& s : sc.settings) {
            if (s.at == at) {
                plain.set(s.slot, s.value);
            }
        }
        plain.block(in[0].data() + at, in[1].data() + at, out[0].data() + at, out[1].data() + at, kStride);
    }
    return out;
}

// The node's render in blocks of blockSize on path.
Stereo nodeRender(const Scenario& sc, std::int32_t blockSize, KernelGroupPath path)
{
    const Stereo in = input();
    Stereo out;
    ReverbNodeHarness h(sc.rate);
    EXPECT_TRUE(h.node->setKernelPath(path));
    for (std::int32_t at = 0; at < kLength; at += blockSize) {
        for (const Setting& s : sc.settings) {
            if (s.at == at) {
                h.set(s.slot, s.value);
            }
        }
        const auto o = h.block({in[0].begin() + at, in[0].begin() + at + blockSize},
                               {in[1].begin() + at, in[1].begin() + at + blockSize});
        for (int c = 0; c < 2; ++c) {
            out[c].insert(out[c].end(), o[c].begin(), o[c].end());
        }
    }
    return out;
}

std::uint64_t stereoChecksum(const Stereo& s)
{
    return glent::test::goldenChecksum(s[1], glent::test::goldenChecksum(s[0]));
}

using M = CModReverbAlpha3;

const Scenario kScenarios[] = {
    {"Complexity0At44k", 44100, {{0, M::kComplexity, 0}}, 0x1cc9991a9ad0f364ULL},
    {"Complexity3At48k", 48000, {{0, M::kComplexity, 3}, {0, M::kFbMode, 1}, {0, M::kDampMode, 2}}, 0x781a86356e986b40ULL},
    {"Complexity6At48k", 48000, {{0, M::kRoomSize, 0.5}, {0, M::kDampLo, 90}, {0, M::kDampHi, 8000}}, 0xdba8e1b1bb54d279ULL},
    {"StructureChangesAt44k",
     44100,
     {{0, M::kComplexity, 2},
      {0, M::kFbMode, 2},
      {kStride, M::kVariation, 5},
      {kStride, M::kRoomSize, 0.2},
      {2 * kStride, M::kPredelay, 0.15},
      {2 * kStride, M::kDampHi, 4000},
      {2 * kStride, M::kDampMode, 0}},
     0x3f3886b3b4db2ea7ULL},
    {"ComplexityChangesAt96k",
     96000,
     {{0, M::kComplexity, 1}, {kStride, M::kComplexity, 4}, {2 * kStride, M::kComplexity, 0},
      {2 * kStride, M::kAmbience, 0.9}},
     0x7e39273e3fc70ac1ULL},
};

class CModReverbAlpha3Path
    : public ::testing::TestWithParam<std::tuple<std::size_t, std::int32_t, KernelGroupPath>> {};

TEST_P(CModReverbAlpha3Path, NodeMatchesFourKernelsRunApart)
{
    const auto [index, blockSize, path] = GetParam();
    if (!kep::kernelGroupPathAvailable(path)) {
        GTEST_SKIP() << "path not available on this CPU";
    }
    const Scenario& sc = kScenarios[index];
    const Stereo expected = plainRender(sc);
    const Stereo actual = nodeRender(sc, blockSize, path);
    for (int c = 0; c < 2; ++c) {
        ASSERT_EQ(actual[c].size(), expected[c].size());
        for (std::size_t i = 0; i < expected[c].size(); ++i) {
            ASSERT_EQ(std::memcmp(&actual[c][i], &expected[c][i], sizeof(double)), 0)
                << sc.name << " channel " << c << " sample " << i << ": " << actual[c][i] << " vs " << expected[c][i];
        }
    }
    const std::uint64_t sum = stereoChecksum(actual);
    if (std::getenv("GLENT_UPDATE_GOLDENS") != nullptr) {
        if (blockSize == 512 && path == KernelGroupPath::Scalar) {
            std::printf("    %s: 0x%016llxULL\n", sc.name, static_cast<unsigned long long>(sum));
        }
        return;
    }
    EXPECT_EQ(sum, sc.golden) << sc.name;
}

INSTANTIATE_TEST_SUITE_P(Renders, CModReverbAlpha3Path,
                         ::testing::Combine(::testing::Range<std::size_t>(0, std::size(kScenarios)),
                                            ::testing::Values(1, 7, 64, 512),
                                            ::testing::ValuesIn(kep::kKernelGroupPaths)),
                         [](const auto& info) {
                             return std::string(kScenarios[std::get<0>(info.param)].name) + "_Block" +
                                    std::to_string(std::get<1>(info.param)) + "_" +
                                    kep::kernelGroupPathName(std::get<2>(info.param));
                         });

// Nodes start on the path chosen for new nodes (how a whole instance is put on one path); a path
// the CPU lacks is refused and changes nothing.
TEST(CModReverbAlpha3PathChoice, NewNodesStartOnTheChosenPath)
{
    const KernelGroupPath before = CModReverbAlpha3::pathForNewNodes();
    EXPECT_EQ(before, kep::kernelGroupPath()) << "the CPU's own choice by default";
    KernelGroupPath expected = CModReverbAlpha3::pathForNewNodes();
    for (KernelGroupPath path : kep::kKernelGroupPaths) {
        const bool available = kep::kernelGroupPathAvailable(path);
        EXPECT_EQ(CModReverbAlpha3::setPathForNewNodes(path), available);
        expected = available ? path : expected;
        EXPECT_EQ(CModReverbAlpha3::pathForNewNodes(), expected);
        EXPECT_EQ(CModReverbAlpha3().kernelPath(), expected);
    }
    CModReverbAlpha3::setPathForNewNodes(before);
}

} // namespace
