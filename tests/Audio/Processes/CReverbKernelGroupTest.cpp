// The kernel group against four reverb kernels built and run on their own: every lane must give
// its kernel's output bit for bit, on both paths, in blocks of any size and across structure
// changes (ramps, a pending ramp, new damping, a rebuild with another unit count) in mid-render.

#include "Audio/Processes/CReverbKernelGroup.h"

#include "Audio/AudioHeapFixture.h"
#include "Audio/CAudioBufferPool.h"
#include "Audio/Processes/CReverbKernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

using kep::CReverbKernel;
using kep::CReverbKernelGroup;
using kep::KernelGroupPath;

constexpr int kGroupLanes = CReverbKernelGroup::kLanes;

// How a render is processed: on a given path, or through the automatic choice.
enum class Path { Auto, Scalar, Avx2 };

struct Structure {
    const char* name;
    std::int32_t units;
    std::int32_t fbMode;
    double fs;
    std::int32_t bypass1, bypass2;
    std::int32_t variation;
    double roomSize, ambience, jitter;
};

// A set-up step of the node's update: everything for a new unit count, or a new structure, or new
// damping, applied to the group and to the four kernels alike.
struct Change {
    enum Kind { Rebuild, Structure, Damping } kind;
    std::int32_t units = 0;
    std::int32_t fbMode = 0, variation = 1;
    double roomSize = 0.5, ambience = 0.5, jitter = 0.0;
    double dampLo = 90, dampHi = 8000;
};

// The group and its four reference kernels, each kernel with its own pool.
struct Rig {
    kep::CAudioBufferPool groupPool;
    std::unique_ptr<CReverbKernelGroup> group = std::make_unique<CReverbKernelGroup>();
    kep::CAudioBufferPool pools[kGroupLanes];
    std::unique_ptr<CReverbKernel> kernels[kGroupLanes];
    std::int32_t bypass1 = 0, bypass2 = 0;

    Rig()
    {
        for (int l = 0; l < kGroupLanes; ++l) {
            kernels[l] = std::make_unique<CReverbKernel>();
            kernels[l]->inChannel = group->lanes[l].inChannel;
            kernels[l]->outChannel = group->lanes[l].outChannel;
        }
    }
    ~Rig()
    {
        kep::freeKernelGroup(*group);
        for (auto& k : kernels) {
            kep::freeKernel(*k);
        }
    }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    void apply(const Change& c, double fs)
    {
        switch (c.kind) {
        case Change::Rebuild:
            ASSERT_TRUE(kep::allocKernelGroup(*group, groupPool, fs, c.units));
            for (int l = 0; l < kGroupLanes; ++l) {
                kernels[l]->unitCount = c.units;
                ASSERT_TRUE(kep::allocKernel(*kernels[l], pools[l], fs));
            }
            setDamping(c);
            build(c);
            kep::setKernelGroupDampFlags(*group, bypass1, bypass2);
            for (auto& k : kernels) {
                for (std::int32_t j = 0; j < k->unitCount; ++j) {
                    k->units[j].bypassDamp1 = bypass1;
                    k->units[j].bypassDamp2 = bypass2;
                }
            }
            kep::resetKernelGroup(*group);
            for (auto& k : kernels) {
                kep::resetKernel(*k);
            }
            break;
        case Change::Structure:
            build(c);
            break;
        case Change::Damping:
            setDamping(c);
            break;
        }
    }
    void setDamping(const Change& c)
    {
        kep::setKernelGroupDamping(*group, c.dampLo, c.dampHi);
        for (auto& k : kernels) {
            kep::setKernelDamping(*k, c.dampLo, c.dampHi);
        }
    }
    void build(const Change& c)
    {
        kep::buildKernelGroupNetwork(*group, c.fbMode, c.variation, c.roomSize, c.ambience, c.jitter);
        for (auto& k : kernels) {
            kep::buildKernelNetwork(*k, c.fbMode, c.variation, c.roomSize, c.ambience, c.jitter);
        }
    }
};

// Four different inputs: an impulse, then noise with a silent stretch; one lane gets an infinity
// and another a NaN, which enter as silence in their lane only.
std::vector<double> laneInput(int lane, std::size_t n)
{
    std::vector<double> v(n);
    std::uint32_t s = 1234567u + 977u * static_cast<std::uint32_t>(lane);
    for (std::size_t i = 0; i < n; ++i) {
        s = s * 1664525u + 1013904223u;
        v[i] = (static_cast<double>(s >> 8) / 16777216.0 - 0.5) * 0.5;
        if (i > n / 5 && i < n / 4) {
            v[i] = 0.0;
        }
    }
    v[0] = 1.0;
    if (lane == 1) {
        v[n / 6] = std::numeric_limits<double>::infinity();
    }
    if (lane == 2) {
        v[n / 7] = std::numeric_limits<double>::quiet_NaN();
    }
    return v;
}

void runGroup(Path path, CReverbKernelGroup& g, const double* const in[4], double* const out[4], std::int32_t n)
{
    if (path == Path::Auto) {
        kep::processKernelGroupBlock(g, in, out, n);
    } else {
        kep::processKernelGroupBlockOn(path == Path::Avx2 ? KernelGroupPath::Avx2 : KernelGroupPath::Scalar, g,
                                       in, out, n);
    }
}

// Renders through the group and the four kernels, in blocks of blockSize cut at every change,
// and returns the first difference as a message (empty when every lane is identical).
std::string renderAndCompare(const Structure& st, std::int32_t blockSize, Path path, bool inPlace = false)
{
    const auto n = static_cast<std::size_t>(0.3 * st.fs);
    Rig rig;
    rig.bypass1 = st.bypass1;
    rig.bypass2 = st.bypass2;

    Change start{Change::Rebuild};
    start.units = st.units;
    start.fbMode = st.fbMode;
    start.variation = st.variation;
    start.roomSize = st.roomSize;
    start.ambience = st.ambience;
    start.jitter = st.jitter;
    // A new structure (ramp), another during that ramp (pending), new damping, and a rebuild with
    // other units and routing.
    Change moved = start;
    moved.kind = Change::Structure;
    moved.variation = st.variation + 3;
    moved.roomSize = 0.2;
    Change movedAgain = moved;
    movedAgain.ambience = 0.9;
    movedAgain.jitter = 0.03;
    Change damping = start;
    damping.kind = Change::Damping;
    damping.dampLo = 300;
    damping.dampHi = 3000;
    Change rebuilt = start;
    rebuilt.units = st.units == 4 ? 10 : 4;
    rebuilt.fbMode = st.fbMode == 0 ? 1 : 0;
    const std::vector<std::pair<std::size_t, Change>> script = {
        {0, start}, {n / 3, moved}, {n / 3 + 301, movedAgain}, {n / 2, damping}, {2 * n / 3, rebuilt}};

    std::vector<double> in[kGroupLanes];
    std::vector<double> outGroup[kGroupLanes];
    std::vector<double> outRef[kGroupLanes];
    for (int l = 0; l < kGroupLanes; ++l) {
        in[l] = laneInput(l, n);
        outGroup[l].assign(n, 0.0);
        outRef[l].assign(n, 0.0);
    }

    std::size_t next = 0;
    for (std::size_t pos = 0; pos < n;) {
        while (next < script.size() && script[next].first <= pos) {
            rig.apply(script[next].second, st.fs);
            ++next;
        }
        std::size_t len = std::min<std::size_t>(static_cast<std::size_t>(blockSize), n - pos);
        if (next < script.size()) {
            len = std::min(len, script[next].first - pos);
        }
        const auto count = static_cast<std::int32_t>(len);
        for (int l = 0; l < kGroupLanes; ++l) {
            kep::processKernelBlock(*rig.kernels[l], in[l].data() + pos, outRef[l].data() + pos, count);
        }
        const double* groupIn[kGroupLanes];
        double* groupOut[kGroupLanes];
        for (int l = 0; l < kGroupLanes; ++l) {
            if (inPlace) {
                // Every output overwrites its own input as the block runs.
                std::copy(in[l].begin() + static_cast<std::ptrdiff_t>(pos),
                          in[l].begin() + static_cast<std::ptrdiff_t>(pos + len), outGroup[l].begin() + static_cast<std::ptrdiff_t>(pos));
                groupIn[l] = outGroup[l].data() + pos;
            } else {
                groupIn[l] = in[l].data() + pos;
            }
            groupOut[l] = outGroup[l].data() + pos;
        }
        runGroup(path, *rig.group, groupIn, groupOut, count);
        pos += len;
    }

    double energy = 0.0;
    for (int l = 0; l < kGroupLanes; ++l) {
        for (std::size_t i = 0; i < n; ++i) {
            if (std::bit_cast<std::uint64_t>(outGroup[l][i]) != std::bit_cast<std::uint64_t>(outRef[l][i])) {
                return "lane " + std::to_string(l) + " sample " + std::to_string(i) + ": " +
                       std::to_string(outGroup[l][i]) + " vs " + std::to_string(outRef[l][i]);
            }
            energy += outRef[l][i] * outRef[l][i];
        }
    }
    // A silent render would compare equal without proving anything.
    if (!(energy > 1e-3)) {
        return "the render is silent";
    }
    return {};
}

const Structure kStructures[] = {
    {"units4_chain_44k", 4, 0, 44100, 0, 1, 1, 0.5, 0.5, 0.0},
    {"units8_exchange_48k", 8, 1, 48000, 0, 0, 2, 0.8, 0.3, 0.0},
    {"units16_passed_48k", 16, 2, 48000, 1, 1, 5, 0.3, 0.7, 0.01},
    {"units16_passed3_96k", 16, 3, 96000, 0, 1, 9, 1.0, 0.0, 0.05},
    {"units12_chain_96k", 12, 0, 96000, 0, 0, 3, 0.0, 1.0, 0.1},
    {"units6_line2damped_48k", 6, 1, 48000, 1, 0, 4, 0.6, 0.4, 0.02}, // line 2 damped, line 1 not
};

bool pathAvailable(Path path)
{
    return path != Path::Avx2 || kep::kernelGroupPathAvailable(KernelGroupPath::Avx2);
}

class KernelGroupIdentity : public ::testing::TestWithParam<std::tuple<int, std::int32_t, Path>> {};

TEST_P(KernelGroupIdentity, EveryLaneMatchesItsKernel)
{
    const auto [structure, blockSize, path] = GetParam();
    if (!pathAvailable(path)) {
        GTEST_SKIP() << "no AVX2 on this CPU";
    }
    EXPECT_EQ(renderAndCompare(kStructures[structure], blockSize, path), "");
}

INSTANTIATE_TEST_SUITE_P(
    Renders, KernelGroupIdentity,
    ::testing::Combine(::testing::Range(0, static_cast<int>(std::size(kStructures))), ::testing::Values(1, 7, 64, 512),
                       ::testing::Values(Path::Auto, Path::Scalar, Path::Avx2)),
    [](const ::testing::TestParamInfo<KernelGroupIdentity::ParamType>& info) {
        const Path path = std::get<2>(info.param);
        return std::string(kStructures[std::get<0>(info.param)].name) + "_block" +
               std::to_string(std::get<1>(info.param)) +
               (path == Path::Auto ? "_auto" : path == Path::Scalar ? "_scalar" : "_avx2");
    });

// Outputs written over the inputs they came from change nothing.
TEST(KernelGroup, InPlaceBuffers)
{
    for (const Path path : {Path::Scalar, Path::Avx2}) {
        if (pathAvailable(path)) {
            EXPECT_EQ(renderAndCompare(kStructures[1], 64, path, true), "");
        }
    }
}

// The automatic choice is the vector path exactly when the CPU has AVX2.
TEST(KernelGroup, PathFollowsTheCpu)
{
    __builtin_cpu_init();
    const bool avx2 = __builtin_cpu_supports("avx2") != 0;
    EXPECT_EQ(kep::kernelGroupPath(), avx2 ? KernelGroupPath::Avx2 : KernelGroupPath::Scalar);
    EXPECT_TRUE(kep::kernelGroupPathAvailable(KernelGroupPath::Scalar));
    EXPECT_EQ(kep::kernelGroupPathAvailable(KernelGroupPath::Avx2), avx2);
}

// A refused buffer or an unusable rate leaves a silent group that every call tolerates; the next
// allocation that succeeds brings the sound back. Buffers large enough are kept.
TEST(KernelGroup, RefusedBuffersAndReuse)
{
    glent::test::AudioHeapFixture heap;
    kep::CAudioBufferPool pool;
    auto g = std::make_unique<CReverbKernelGroup>();
    std::vector<double> buf[kGroupLanes];
    const double* in[kGroupLanes];
    double* out[kGroupLanes];
    for (int l = 0; l < kGroupLanes; ++l) {
        buf[l] = laneInput(l, 256);
        in[l] = buf[l].data();
        out[l] = buf[l].data();
    }
    auto setUp = [&] {
        kep::setKernelGroupDamping(*g, 90, 8000);
        kep::buildKernelGroupNetwork(*g, 0, 1, 0.5, 0.5, 0.0);
        kep::setKernelGroupDampFlags(*g, 0, 1);
        kep::resetKernelGroup(*g);
    };
    auto silent = [&] {
        for (int l = 0; l < kGroupLanes; ++l) {
            const std::vector<double> fresh = laneInput(l, 256);
            std::copy(fresh.begin(), fresh.end(), buf[l].begin()); // in place: the pointers stay
        }
        kep::processKernelGroupBlock(*g, in, out, 256);
        for (int l = 0; l < kGroupLanes; ++l) {
            for (double v : buf[l]) {
                if (v != 0.0) {
                    return false;
                }
            }
        }
        return true;
    };

    glent::test::AudioHeapFixture::refusals = 1;
    EXPECT_FALSE(kep::allocKernelGroup(*g, pool, 48000, 8));
    setUp();
    EXPECT_TRUE(silent());

    EXPECT_FALSE(kep::allocKernelGroup(*g, pool, 0.0, 8));
    EXPECT_FALSE(kep::allocKernelGroup(*g, pool, std::nan(""), 8));
    EXPECT_TRUE(silent());

    ASSERT_TRUE(kep::allocKernelGroup(*g, pool, 48000, 8));
    setUp();
    EXPECT_FALSE(silent());
    const int allocations = glent::test::AudioHeapFixture::allocations;
    ASSERT_TRUE(kep::allocKernelGroup(*g, pool, 44100, 4));
    EXPECT_EQ(glent::test::AudioHeapFixture::allocations, allocations);

    kep::freeKernelGroup(*g);
    EXPECT_TRUE(silent());
}

} // namespace
