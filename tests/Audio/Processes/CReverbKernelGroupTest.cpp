// The kernel group against four reverb kernels built and run on their own: every lane must give
// its kernel's output bit for bit, on every path (sample by sample and in spans), in blocks of any
// size and across structure changes (ramps, a pending ramp, new damping, a rebuild with another unit
// count) in mid-render; the span paths also with spans forced short, with structures whose delays
// allow only short spans, and where they are too short for spans at all.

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
enum class Path { Auto, Scalar, Avx2, SpanScalar, SpanAvx2, SpanAvx512 };

KernelGroupPath groupTestPath(Path path)
{
    switch (path) {
    case Path::Avx2:
        return KernelGroupPath::Avx2;
    case Path::SpanScalar:
        return KernelGroupPath::SpanScalar;
    case Path::SpanAvx2:
        return KernelGroupPath::SpanAvx2;
    case Path::SpanAvx512:
        return KernelGroupPath::SpanAvx512;
    default:
        return KernelGroupPath::Scalar;
    }
}

std::string groupTestPathName(Path path)
{
    return path == Path::Auto ? "Auto" : kep::kernelGroupPathName(groupTestPath(path));
}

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
    std::int32_t reserve = 0; // units the group's buffers are sized for at least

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
            ASSERT_TRUE(kep::allocKernelGroup(*group, groupPool, fs, c.units, reserve));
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
        kep::processKernelGroupBlockOn(groupTestPath(path), g, in, out, n);
    }
}

// What a render checks beyond the identity: the span cap it runs under, and the span limit the
// starting structure must give (so that the render covers the case it is meant to; the later
// structures of the script may give other limits).
struct GroupRenderOptions {
    bool inPlace = false;
    std::int32_t spanCap = CReverbKernelGroup::kMaxSpan;
    std::int32_t spanLimitBelow = CReverbKernelGroup::kMaxSpan + 1;
    std::int32_t spanLimitFrom = 1;
};

// Renders through the group and the four kernels, in blocks of blockSize cut at every change,
// and returns the first difference as a message (empty when every lane is identical).
std::string renderAndCompare(const Structure& st, std::int32_t blockSize, Path path, const GroupRenderOptions& opt = {})
{
    const bool inPlace = opt.inPlace;
    const auto n = static_cast<std::size_t>(0.3 * st.fs);
    Rig rig;
    rig.group->spanCap = opt.spanCap;
    rig.bypass1 = st.bypass1;
    rig.bypass2 = st.bypass2;

    Change start{Change::Rebuild};
    start.units = st.units;
    start.fbMode = st.fbMode;
    start.variation = st.variation;
    start.roomSize = st.roomSize;
    start.ambience = st.ambience;
    start.jitter = st.jitter;
    start.dampHi = std::min(start.dampHi, 0.4 * st.fs); // below the Nyquist frequency at low rates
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
            const std::int32_t limit = rig.group->spanLimit;
            if (next == 1 && (limit < opt.spanLimitFrom || limit >= opt.spanLimitBelow)) {
                return "the starting structure's span limit is " + std::to_string(limit);
            }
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
    return path == Path::Auto || kep::kernelGroupPathAvailable(groupTestPath(path));
}

constexpr Path kGroupTestPaths[] = {Path::Auto, Path::Scalar, Path::Avx2, Path::SpanScalar, Path::SpanAvx2, Path::SpanAvx512};

class KernelGroupIdentity : public ::testing::TestWithParam<std::tuple<int, std::int32_t, Path>> {};

TEST_P(KernelGroupIdentity, EveryLaneMatchesItsKernel)
{
    const auto [structure, blockSize, path] = GetParam();
    if (!pathAvailable(path)) {
        GTEST_SKIP() << "path not available on this CPU";
    }
    EXPECT_EQ(renderAndCompare(kStructures[structure], blockSize, path), "");
}

INSTANTIATE_TEST_SUITE_P(
    Renders, KernelGroupIdentity,
    ::testing::Combine(::testing::Range(0, static_cast<int>(std::size(kStructures))), ::testing::Values(1, 7, 64, 512),
                       ::testing::ValuesIn(kGroupTestPaths)),
    [](const ::testing::TestParamInfo<KernelGroupIdentity::ParamType>& info) {
        return std::string(kStructures[std::get<0>(info.param)].name) + "_block" +
               std::to_string(std::get<1>(info.param)) + "_" + groupTestPathName(std::get<2>(info.param));
    });

// Outputs written over the inputs they came from change nothing.
TEST(KernelGroup, InPlaceBuffers)
{
    for (const Path path : kGroupTestPaths) {
        if (pathAvailable(path)) {
            GroupRenderOptions opt;
            opt.inPlace = true;
            EXPECT_EQ(renderAndCompare(kStructures[1], 64, path, opt), "") << groupTestPathName(path);
        }
    }
}

// The span paths where spans are short: forced short by the cap (down to a single sample, and below
// the length where the structure would run sample by sample), given short by a structure whose
// shortest delay leaves room for short spans only, and a structure whose delays are too short for
// spans, which runs sample by sample (low rates make the delays short); an odd unit count, which
// vectors over unit pairs leave to the sample-by-sample path; and more units than the span buffers
// hold at full length.
TEST(KernelGroup, ShortSpansAndTheSampleBySampleFallback)
{
    constexpr std::int32_t kMin = CReverbKernelGroup::kMinSpan;
    constexpr std::int32_t kMax = CReverbKernelGroup::kMaxSpan;
    struct Case {
        const char* name;
        Structure structure;
        std::int32_t blockSize;
        GroupRenderOptions options;
    };
    const Case cases[] = {
        {"cap 1", kStructures[1], 64, {false, 1}},
        {"cap 8 with ramps", kStructures[2], 61, {false, kMin}},
        {"cap 13 exchange", kStructures[3], 512, {false, 13}},
        {"cap 5 chain", kStructures[0], 7, {false, 5}},
        {"structure limit below the cap", {"units10_exchange_4k", 10, 1, 4000, 0, 1, 2, 0.0, 0.0, 0.0}, 512,
         {false, kMax, kMax, kMin}},
        {"too short for spans", {"units16_chain_1k", 16, 0, 1000, 0, 0, 1, 0.0, 0.0, 0.0}, 64, {false, kMax, kMin, 1}},
        {"odd unit count", {"units5_exchange_48k", 5, 2, 48000, 0, 1, 7, 0.5, 0.5, 0.0}, 64, {}},
        // Units beyond the span buffers' full spans run shorter spans.
        {"40 units", {"units40_exchange_48k", 40, 1, 48000, 0, 1, 6, 0.7, 0.5, 0.0}, 512, {false, kMax, 64, kMin}},
        {"64 units", {"units64_chain_48k", 64, 0, 48000, 1, 1, 8, 0.4, 0.6, 0.02}, 100, {false, kMax, 32, kMin}},
    };
    for (const Path path : {Path::SpanScalar, Path::SpanAvx2, Path::SpanAvx512}) {
        if (!pathAvailable(path)) {
            continue;
        }
        for (const Case& c : cases) {
            EXPECT_EQ(renderAndCompare(c.structure, c.blockSize, path, c.options), "") << c.name << ", " << groupTestPathName(path);
        }
    }
}

// Rebuilds in quick succession, as complexity automation gives them: the group's buffers are kept
// (sized for 16 units), so each reset finds lines written only part of the way round (laid out for
// another unit count and lane spacing), lines written all the way round, lines not written since
// the last reset, and a rate change that moves every line; the lanes still match their kernels,
// which clear whole lines. A rebuild over the same shape keeps the buffers and their record of
// writes: only its reset clears them, also after the lines and rings were written all the way
// round.
TEST(KernelGroup, QuickRebuildsOverKeptBuffers)
{
    struct Step {
        double fs;
        std::int32_t units;
        std::int32_t samples; // run after the rebuild
    };
    const Step steps[] = {{48000, 16, 960},  {48000, 4, 960},   {48000, 10, 0},    {48000, 16, 7100},
                          {48000, 16, 10600}, {48000, 16, 960},  {48000, 16, 3000},  {48000, 6, 1500},
                          {48000, 6, 37},     {44100, 12, 2000}, {44100, 16, 960}};
    for (const Path path : {Path::Auto, Path::Scalar}) {
        Rig rig;
        rig.reserve = 16;
        std::vector<double> in[kGroupLanes];
        std::vector<double> outRef(64);
        for (int l = 0; l < kGroupLanes; ++l) {
            in[l] = laneInput(l, 64);
        }
        double energy = 0.0;
        for (std::size_t s = 0; s < std::size(steps); ++s) {
            Change c{Change::Rebuild};
            c.units = steps[s].units;
            c.fbMode = static_cast<std::int32_t>(s % 3);
            c.variation = static_cast<std::int32_t>(s) + 1;
            rig.apply(c, steps[s].fs);
            for (std::int32_t done = 0; done < steps[s].samples;) {
                const std::int32_t n = std::min(steps[s].samples - done, 61);
                double* groupOut[kGroupLanes];
                const double* groupIn[kGroupLanes];
                std::vector<double> lanes[kGroupLanes];
                for (int l = 0; l < kGroupLanes; ++l) {
                    lanes[l].assign(static_cast<std::size_t>(n), 0.0);
                    groupIn[l] = in[l].data();
                    groupOut[l] = lanes[l].data();
                }
                runGroup(path, *rig.group, groupIn, groupOut, n);
                for (int l = 0; l < kGroupLanes; ++l) {
                    kep::processKernelBlock(*rig.kernels[l], in[l].data(), outRef.data(), n);
                    for (std::int32_t i = 0; i < n; ++i) {
                        ASSERT_EQ(std::bit_cast<std::uint64_t>(lanes[l][static_cast<std::size_t>(i)]),
                                  std::bit_cast<std::uint64_t>(outRef[static_cast<std::size_t>(i)]))
                            << groupTestPathName(path) << ", step " << s << ", lane " << l << ", sample " << done + i;
                        energy += outRef[static_cast<std::size_t>(i)] * outRef[static_cast<std::size_t>(i)];
                    }
                }
                done += n;
            }
        }
        EXPECT_GT(energy, 1e-3) << groupTestPathName(path);
    }
}

// A structure drawn while a ramp runs waits for that ramp's end; a reset before then takes it at
// once, gains included, as the kernels do.
TEST(KernelGroup, AResetDuringARampTakesThePendingStructure)
{
    Rig rig;
    Change start{Change::Rebuild};
    start.units = 8;
    rig.apply(start, 48000);
    Change moved = start;
    moved.kind = Change::Structure;
    moved.roomSize = 0.9;
    Change movedAgain = moved;
    movedAgain.variation = 4;
    movedAgain.ambience = 0.1;
    std::vector<double> in[kGroupLanes];
    std::vector<double> lanes[kGroupLanes];
    std::vector<double> outRef(256);
    const double* groupIn[kGroupLanes];
    double* groupOut[kGroupLanes];
    for (int l = 0; l < kGroupLanes; ++l) {
        in[l] = laneInput(l, 256);
        lanes[l].assign(256, 0.0);
        groupIn[l] = in[l].data();
        groupOut[l] = lanes[l].data();
    }
    double energy = 0.0;
    const auto run = [&](const char* when) {
        runGroup(Path::Auto, *rig.group, groupIn, groupOut, 256);
        for (int l = 0; l < kGroupLanes; ++l) {
            kep::processKernelBlock(*rig.kernels[l], in[l].data(), outRef.data(), 256);
            for (std::size_t i = 0; i < 256; ++i) {
                ASSERT_EQ(std::bit_cast<std::uint64_t>(lanes[l][i]), std::bit_cast<std::uint64_t>(outRef[i]))
                    << when << ", lane " << l << ", sample " << i;
                energy += outRef[i] * outRef[i];
            }
        }
    };
    run("first block");
    rig.apply(moved, 48000); // a ramp starts
    run("ramping");
    rig.apply(movedAgain, 48000); // waits for the ramp's end
    ASSERT_TRUE(rig.group->isRamping && rig.group->isRampPending);
    kep::resetKernelGroup(*rig.group);
    for (auto& k : rig.kernels) {
        kep::resetKernel(*k);
    }
    run("after the reset");
    run("after the reset, later");
    EXPECT_GT(energy, 1e-3);
}

// The automatic choice is the span path over the widest vectors the CPU has.
TEST(KernelGroup, PathFollowsTheCpu)
{
    __builtin_cpu_init();
    const bool avx2 = __builtin_cpu_supports("avx2") != 0;
    const bool avx512 = __builtin_cpu_supports("avx512f") != 0;
    EXPECT_EQ(kep::kernelGroupPath(), avx512 ? KernelGroupPath::SpanAvx512
                                      : avx2 ? KernelGroupPath::SpanAvx2
                                             : KernelGroupPath::SpanScalar);
    EXPECT_EQ(kep::kernelGroupPathAvailable(KernelGroupPath::SpanAvx512), avx512);
    EXPECT_TRUE(kep::kernelGroupPathAvailable(KernelGroupPath::Scalar));
    EXPECT_TRUE(kep::kernelGroupPathAvailable(KernelGroupPath::SpanScalar));
    EXPECT_EQ(kep::kernelGroupPathAvailable(KernelGroupPath::Avx2), avx2);
    EXPECT_EQ(kep::kernelGroupPathAvailable(KernelGroupPath::SpanAvx2), avx2);
}

// A refused buffer or an unusable rate leaves a silent group that every call tolerates; the next
// allocation that succeeds brings the sound back. Buffers large enough, but not more than four times
// too large, are kept.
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
    // A buffer more than four times too large is swapped (here the ring, which took the larger
    // buffer the refused attempt left in the pool); one large enough is kept.
    ASSERT_TRUE(kep::allocKernelGroup(*g, pool, 44100, 4));
    const int allocations = glent::test::AudioHeapFixture::allocations;
    ASSERT_TRUE(kep::allocKernelGroup(*g, pool, 44100, 8));
    ASSERT_TRUE(kep::allocKernelGroup(*g, pool, 44100, 3));
    EXPECT_EQ(glent::test::AudioHeapFixture::allocations, allocations);

    kep::freeKernelGroup(*g);
    EXPECT_TRUE(silent());
}

} // namespace
