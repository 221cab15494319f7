// The reverb kernel: sizes, the structure generator, damping, ramps, the sample path's corner cases,
// and golden impulse responses cross-checked sample by sample against the plain model in
// ReverbKernelReference.h.
//
// Goldens: set GLENT_UPDATE_GOLDENS=1 to print the current checksums and samples instead of
// comparing them (then paste them into kGoldens deliberately).

#include "Audio/Processes/CReverbKernel.h"
#include "Audio/Processes/GoldenChecksum.h"

#include "Audio/AudioHeapFixture.h"
#include "Audio/CAudioBufferPool.h"
#include "Audio/Processes/CStructureGenerator.h"
#include "Audio/Processes/ReverbKernelReference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using kep::CReverbKernel;
using kep::CReverbUnit;

// A kernel with its own buffer pool.
struct TestKernel {
    kep::CAudioBufferPool pool;
    std::unique_ptr<CReverbKernel> k = std::make_unique<CReverbKernel>();

    TestKernel(int inChannel, int outChannel, int units, double fs)
    {
        k->inChannel = inChannel;
        k->outChannel = outChannel;
        k->unitCount = units;
        EXPECT_TRUE(kep::allocKernel(*k, pool, fs));
    }
    ~TestKernel() { kep::freeKernel(*k); }
    TestKernel(const TestKernel&) = delete;
    TestKernel& operator=(const TestKernel&) = delete;

    CReverbKernel& operator*() { return *k; }
    CReverbKernel* operator->() { return k.get(); }
};

// How the reverb node sets the damping-mode flags.
void setDampMode(CReverbKernel& k, int r)
{
    const int flag1 = (r == 1 || r == 2) ? 0 : 1;
    const int flag2 = r == 2 ? 0 : 1;
    for (int j = 0; j < k.unitCount; ++j) {
        k.units[j].bypassDamp1 = flag1;
        k.units[j].bypassDamp2 = flag2;
    }
}

TEST(CReverbKernelTest, GeneratorWithSeed32GivesTheStatedOutputs)
{
    kep::CStructureGenerator gen;
    gen.seed(32);
    const std::uint32_t expected[] = {1295092646u, 2069616238u, 706935771u, 449974179u};
    for (std::uint32_t e : expected) {
        EXPECT_EQ(gen.next32(), e);
    }
    glent::test::ref::Rng ref(32);
    for (std::uint32_t e : expected) {
        EXPECT_EQ(ref.draw(), e);
    }
}

TEST(CReverbKernelTest, SizesAtCommonRates)
{
    struct Case {
        double fs;
        int ring, line, steps;
    };
    for (const Case& c : {Case{44100, 9702, 6395, 139}, Case{48000, 10560, 6960, 151}}) {
        TestKernel k(0, 0, 16, c.fs);
        EXPECT_EQ(k->inputDelayLength, c.ring) << c.fs;
        EXPECT_EQ(k->rampSteps, c.steps) << c.fs;
        for (int j = 0; j < 16; ++j) {
            EXPECT_EQ(k->units[j].lineLength, c.line) << c.fs;
            EXPECT_EQ(k->units[j].line[2], k->lineStore + (4 * j + 2) * c.line);
        }
        EXPECT_GE(kep::CAudioBufferPool::capacitySamples(k->lineStore), 4 * 16 * c.line);
        EXPECT_GE(kep::CAudioBufferPool::capacitySamples(k->inputDelay), c.ring);
    }
}

TEST(CReverbKernelTest, UnitCountIsKeptWithinTheUnitArray)
{
    std::int64_t ring = 0;
    std::int64_t store = 0;
    ASSERT_TRUE(kep::kernelBufferSizes(500, 48000, ring, store));
    EXPECT_EQ(store, 4 * 64 * 6960);
    TestKernel big(0, 0, 500, 48000);
    EXPECT_EQ(big->unitCount, 64);
    TestKernel small(0, 0, -3, 48000);
    EXPECT_EQ(small->unitCount, 2);

    EXPECT_FALSE(kep::kernelBufferSizes(16, 0.0, ring, store));
    EXPECT_FALSE(kep::kernelBufferSizes(16, std::numeric_limits<double>::quiet_NaN(), ring, store));
    EXPECT_FALSE(kep::kernelBufferSizes(16, 1e12, ring, store));
}

// Buffers are reused while they are large enough and replaced when the rate or the unit count
// grows beyond them.
TEST(CReverbKernelTest, AllocKeepsBuffersThatAreLargeEnough)
{
    TestKernel k(0, 0, 16, 48000);
    const double* ring = k->inputDelay;
    const double* store = k->lineStore;
    k->unitCount = 8;
    ASSERT_TRUE(kep::allocKernel(*k, k.pool, 44100));
    EXPECT_EQ(k->inputDelay, ring);
    EXPECT_EQ(k->lineStore, store);
    EXPECT_EQ(k->units[7].lineLength, 6395);

    k->unitCount = 16;
    ASSERT_TRUE(kep::allocKernel(*k, k.pool, 96000));
    EXPECT_EQ(k->inputDelayLength, 21120);
    EXPECT_GE(kep::CAudioBufferPool::capacitySamples(k->lineStore), 4 * 16 * 13920);
    EXPECT_GE(kep::CAudioBufferPool::capacitySamples(k->inputDelay), 21120);
}

// A refused buffer leaves a silent, inert kernel that every call tolerates; the next allocKernel
// tries again.
TEST(CReverbKernelTest, RefusedBufferLeavesTheKernelSilentUntilARetry)
{
    glent::test::AudioHeapFixture heap;
    TestKernel k(0, 0, 8, 48000);
    k->unitCount = 16;
    glent::test::AudioHeapFixture::refusals = 1;
    EXPECT_FALSE(kep::allocKernel(*k, k.pool, 96000));
    EXPECT_FALSE(k->hasStorage);
    EXPECT_EQ(k->inputDelay, nullptr);
    EXPECT_EQ(k->lineStore, nullptr);
    kep::setKernelDamping(*k, 90, 8000);
    kep::buildKernelNetwork(*k, 0, 1, 0.5, 0.5, 0.0);
    kep::resetKernel(*k);
    EXPECT_EQ(kep::processKernelSample(*k, 1.0), 0.0);
    double out[4] = {1, 1, 1, 1};
    const double in[4] = {1, 2, 3, 4};
    kep::processKernelBlock(*k, in, out, 4);
    EXPECT_EQ(out[3], 0.0);

    EXPECT_TRUE(kep::allocKernel(*k, k.pool, 96000));
    EXPECT_TRUE(k->hasStorage);
    EXPECT_FALSE(kep::allocKernel(*k, k.pool, -1.0));
    EXPECT_FALSE(k->hasStorage);
}

// The first draws of seed 32 set the line times of unit 0 of the kernel from input 0 to output 0;
// the other paths are seeded 33, 34 and 35, so they differ.
TEST(CReverbKernelTest, StructureFollowsTheSeedOfItsPath)
{
    const double d = 0.5;
    const double u = 0.05000000000000002 * d + 0.09;
    const double H = 0.054 * d + 0.006;
    const double I = 0.036000000000000004 * d + 0.004;
    const double G = 0.03 * d + 0.08;
    const double lo[4] = {I, (H - I) * 0.3333333333333333 + I, (H - I) * 0.6666666666666666 + I, H};
    const double hi[4] = {G, (u - G) * 0.3333333333333333 + G, (u - G) * 0.6666666666666666 + G, u};
    const double draws[4] = {1295092646.0, 2069616238.0, 706935771.0, 449974179.0};

    TestKernel ll(0, 0, 4, 48000);
    kep::buildKernelNetwork(*ll, 0, 1, 0.5, d, 0.0);
    for (int k = 0; k < 4; ++k) {
        const double t = lo[k] + draws[k] * ((hi[k] - lo[k]) * (1.0 / 4294967296.0));
        EXPECT_EQ(ll->units[0].lineTime[k], t) << k;
        EXPECT_EQ(ll->units[0].delayTarget[k], static_cast<int>(std::floor(48000 * t + 0.5)) - 1) << k;
    }
    TestKernel lr(0, 1, 4, 48000);
    kep::buildKernelNetwork(*lr, 0, 1, 0.5, d, 0.0);
    EXPECT_NE(lr->units[0].lineTime[0], ll->units[0].lineTime[0]);
}

// Units below N = 3n/4 stand for side-wall reflections (positive early gain), the rest for the far
// wall (negative); the largest early gain is E.
TEST(CReverbKernelTest, SideAndFarWallReflections)
{
    struct Case {
        int units, sideWalls;
    };
    for (const Case& c : {Case{4, 3}, Case{16, 12}, Case{10, 7}}) {
        TestKernel k(1, 0, c.units, 44100);
        kep::buildKernelNetwork(*k, 0, 1, 0.5, 0.5, 0.0);
        int positive = 0;
        for (int j = 0; j < c.units; ++j) {
            positive += k->units[j].erGainTarget > 0 ? 1 : 0;
            EXPECT_EQ(k->units[j].erGainTarget > 0, j < c.sideWalls) << c.units << " unit " << j;
            EXPECT_GE(k->units[j].tapTarget, 0);
        }
        EXPECT_EQ(positive, c.sideWalls);
    }
}

// fb-mode 2 and 3 draw the same structure and run the same; 1 is another structure.
TEST(CReverbKernelTest, FeedbackModesTwoAndThreeAreOneStructure)
{
    TestKernel two(1, 0, 10, 44100);
    TestKernel three(1, 0, 10, 44100);
    TestKernel one(1, 0, 10, 44100);
    for (auto [kernel, mode] : {std::pair{&two, 2}, std::pair{&three, 3}, std::pair{&one, 1}}) {
        kep::setKernelDamping(**kernel, 90, 8000);
        kep::buildKernelNetwork(**kernel, mode, 4, 0.6, 0.3, 0.01);
        kep::resetKernel(**kernel);
    }
    bool oneDiffers = false;
    for (int i = 0; i < 5000; ++i) {
        const double x = i < 100 ? 1.0 : 0.0;
        const double y = kep::processKernelSample(*two, x);
        ASSERT_EQ(y, kep::processKernelSample(*three, x)) << i;
        oneDiffers = oneDiffers || y != kep::processKernelSample(*one, x);
    }
    EXPECT_TRUE(oneDiffers);
}

// Over the product's parameter ranges every tap stays inside the 0.22 s ring (the largest is about
// 0.2156 s); out-of-range values are clamped instead of reading outside the rings.
TEST(CReverbKernelTest, TapsAndDelaysStayInsideTheirRings)
{
    double largestTap = 0;
    for (double c : {0.0, 0.5, 1.0}) {
        for (double d : {0.0, 1.0}) {
            TestKernel k(1, 1, 16, 48000);
            kep::buildKernelNetwork(*k, 0, 9, c, d, 0.1);
            for (int j = 0; j < 16; ++j) {
                largestTap = std::max(largestTap, k->units[j].tapTarget / 48000.0);
            }
        }
    }
    EXPECT_GT(largestTap, 0.2);
    EXPECT_LT(largestTap, 0.2157);

    TestKernel k(0, 0, 8, 48000);
    kep::setKernelDamping(*k, 100, 8000);
    kep::buildKernelNetwork(*k, 3, 4, 1.0, 8.0, 5.0); // ambience 800 %, jitter 5 s
    for (int j = 0; j < 8; ++j) {
        EXPECT_LT(k->units[j].tapTarget, k->inputDelayLength);
        for (int i = 0; i < 4; ++i) {
            EXPECT_LT(k->units[j].delayTarget[i], k->units[j].lineLength);
        }
    }
    kep::resetKernel(*k);
    double sum = 0;
    for (int i = 0; i < 20000; ++i) {
        sum += std::fabs(kep::processKernelSample(*k, i == 0 ? 1.0 : 0.0));
    }
    EXPECT_TRUE(std::isfinite(sum));
}

// Magnitude of the input's high one-pole at hiHz.
double onePoleMagnitude(double g, double hz, double fs)
{
    const double w = 6.283185307179586 * hz / fs;
    const double re = 1 - (1 - g) * std::cos(w);
    const double im = (1 - g) * std::sin(w);
    return g / std::sqrt(re * re + im * im);
}

TEST(CReverbKernelTest, DampingBisectionMeetsItsTolerance)
{
    const double target = std::pow(10.0, -0.1375);
    for (double fs : {44100.0, 48000.0, 96000.0}) {
        for (double hi : {2000.0, 5000.0, 8000.0, 12000.0, 21000.0}) {
            TestKernel k(0, 0, 6, fs);
            kep::setKernelDamping(*k, 90, hi);
            const double g = k->inputHighCoef;
            ASSERT_GT(g, 0.0);
            ASSERT_LT(g, 1.0);
            const double ratio = onePoleMagnitude(g, hi, fs) / target;
            EXPECT_GE(ratio, 0.995) << fs << " " << hi;
            EXPECT_LE(ratio, 1.005) << fs << " " << hi;
            // The low one-pole's -3 dB point sits at damp-lo; the units spread around both.
            EXPECT_NEAR(k->units[0].dampCoef[1], 1.03 * g, 1e-15);
            EXPECT_NEAR(k->units[5].dampCoef[1], 0.97 * g, 1e-15);
            EXPECT_NEAR(k->units[0].dampCoef[0] * 1.03, k->inputLowCoef, 1e-15);
        }
    }
    // At 0 Hz no coefficient meets the band: the search gives up instead of looping for ever.
    TestKernel k(0, 0, 4, 48000);
    kep::setKernelDamping(*k, 0, 0);
    EXPECT_TRUE(std::isfinite(k->inputHighCoef));
}

// Draw a structure, take it, then ramp to another one and watch one unit's delays.
TEST(CReverbKernelTest, RampStepsEveryEightSamplesAndEndsOnTarget)
{
    TestKernel k(0, 0, 4, 48000);
    kep::setKernelDamping(*k, 90, 8000);
    kep::buildKernelNetwork(*k, 0, 1, 0.2, 0.3, 0.0);
    kep::resetKernel(*k);
    const CReverbUnit before = k->units[2];

    kep::buildKernelNetwork(*k, 0, 1, 0.9, 0.9, 0.0);
    const CReverbUnit& u = k->units[2];
    ASSERT_TRUE(k->isRamping);
    ASSERT_NE(u.delayTarget[0], before.delay[0]);
    const int steps = k->rampSteps;
    for (int i = 1; i <= 7; ++i) {
        kep::processKernelSample(*k, 0.0);
    }
    EXPECT_EQ(u.delay[0], before.delay[0]);
    EXPECT_EQ(u.lineGain[1], before.lineGain[1]);

    kep::processKernelSample(*k, 0.0); // sample 8: first step
    const double e = 1.0 - static_cast<double>(steps - 1) / steps;
    const int q = static_cast<int>(std::floor(2048 * e + 0.5));
    const int delta = u.delayTarget[0] - before.delay[0];
    EXPECT_EQ(u.delay[0], ((q * delta) >> 11) + before.delay[0]);
    EXPECT_EQ(u.lineGain[1], (u.lineGainTarget[1] - before.lineGain[1]) * e + before.lineGain[1]);

    for (int i = 9; i < 8 * steps; ++i) {
        kep::processKernelSample(*k, 0.0);
    }
    EXPECT_TRUE(k->isRamping);
    EXPECT_NE(u.tap, u.tapTarget);
    kep::processKernelSample(*k, 0.0); // sample 8 x steps: last step
    EXPECT_FALSE(k->isRamping);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(u.delay[i], u.delayTarget[i]);
        EXPECT_DOUBLE_EQ(u.outGain[i], u.outGainTarget[i]);
    }
    // The integers land exactly on their targets, the doubles within rounding of them.
    EXPECT_EQ(u.tap, u.tapTarget);
    EXPECT_DOUBLE_EQ(u.erGain, u.erGainTarget);
}

TEST(CReverbKernelTest, SecondChangeWithinARampBecomesOnePendingRamp)
{
    TestKernel k(1, 0, 6, 44100);
    kep::setKernelDamping(*k, 90, 8000);
    kep::buildKernelNetwork(*k, 0, 1, 0.5, 0.5, 0.0);
    kep::resetKernel(*k);
    const int steps = k->rampSteps;

    kep::buildKernelNetwork(*k, 0, 1, 0.8, 0.5, 0.0); // first targets
    for (int i = 0; i < 100; ++i) {
        kep::processKernelSample(*k, 0.0);
    }
    const int firstTarget = k->units[3].delayTarget[1];
    kep::buildKernelNetwork(*k, 0, 1, 0.1, 0.5, 0.0); // second targets, while ramping
    kep::buildKernelNetwork(*k, 0, 1, 0.05, 0.6, 0.0); // and a third: still one pending ramp
    EXPECT_TRUE(k->isRampPending);
    for (int i = 100; i < 8 * steps; ++i) {
        kep::processKernelSample(*k, 0.0);
    }
    // The first ramp has ended on its targets and the pending one starts from there.
    EXPECT_TRUE(k->isRamping);
    EXPECT_FALSE(k->isRampPending);
    EXPECT_EQ(k->units[3].delay[1], firstTarget);
    EXPECT_EQ(k->units[3].delayStart[1], firstTarget);
    for (int i = 0; i < 8 * steps; ++i) {
        kep::processKernelSample(*k, 0.0);
    }
    EXPECT_FALSE(k->isRamping);
    EXPECT_EQ(k->units[3].delay[1], k->units[3].delayTarget[1]);
    EXPECT_NE(k->units[3].delay[1], firstTarget);
}

// A hand-set kernel whose filters pass everything and whose unit 0 feeds back line 3 only: with tap
// 0 the unit takes the current sample twice (in = 2 x0), and with a line-3 depth of 0 the modulated
// read returns what was written one full line length earlier.
TEST(CReverbKernelTest, TapZeroAndLineThreeDepthZero)
{
    TestKernel k(0, 0, 2, 8000);
    const int N = k->units[0].lineLength;
    for (int j = 0; j < 2; ++j) {
        CReverbUnit& u = k->units[j];
        u.tapTarget = 0;
        u.erGainTarget = j == 0 ? 0.25 : 0.0;
        for (int i = 0; i < 4; ++i) {
            u.delayTarget[i] = i < 3 ? 1 : 0;
            u.lineGainTarget[i] = (j == 0 && i == 3) ? 1.0 : 0.0;
            u.outGainTarget[i] = (j == 0 && i == 3) ? 1.0 : 0.0;
        }
        const double pass[6] = {0, 1, 0, 1, 0, 1};
        std::memcpy(u.dampCoef, pass, sizeof pass);
        u.exchangeMode = 1;
    }
    kep::resetKernel(*k);
    k->inputLowCoef = 0;
    k->inputHighCoef = 1;

    std::vector<double> out(N + 1);
    for (int i = 0; i <= N; ++i) {
        out[i] = kep::processKernelSample(*k, i == 0 ? 1.0 : 0.0);
    }
    EXPECT_EQ(out[0], 0.25); // the tap: x1 x erGain, nothing from the empty lines yet
    EXPECT_EQ(out[N], 2.0);  // line 3 gives back in = x0 + x1 = 2, written N samples earlier
}

TEST(CReverbKernelTest, UndampedLinesKeepTheirLatestRawValue)
{
    TestKernel k(0, 0, 4, 44100);
    kep::setKernelDamping(*k, 90, 8000);
    kep::buildKernelNetwork(*k, 1, 2, 0.3, 0.6, 0.0);
    setDampMode(*k, 0); // "1X": lines 1 and 2 undamped
    kep::resetKernel(*k);
    for (int i = 0; i < 6000; ++i) {
        kep::processKernelSample(*k, std::sin(i * 0.01));
    }
    for (int j = 0; j < 4; ++j) {
        const CReverbUnit& u = k->units[j];
        EXPECT_EQ(u.dampState[2], 0.0);
        EXPECT_EQ(u.dampState[4], 0.0);
        EXPECT_NE(u.dampState[3], 0.0);
        // The raw value just read: the position read last sample, one place past the write index.
        int p = u.writeIndex + 1 + u.delay[1];
        p = p >= u.lineLength ? p - u.lineLength : p;
        EXPECT_EQ(u.dampState[3], u.line[1][p]);
    }
}

TEST(CReverbKernelTest, NonFiniteInputEntersAsSilence)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    TestKernel a(0, 0, 8, 44100);
    TestKernel b(0, 0, 8, 44100);
    for (TestKernel* t : {&a, &b}) {
        kep::setKernelDamping(**t, 90, 8000);
        kep::buildKernelNetwork(**t, 0, 1, 0.5, 0.5, 0.0);
        kep::resetKernel(**t);
    }
    for (int i = 0; i < 10000; ++i) {
        const double clean = (i % 97 == 0) ? 0.0 : std::sin(i * 0.37);
        double dirty = clean;
        if (i % 97 == 0) {
            dirty = (i / 97) % 3 == 0 ? nan : ((i / 97) % 3 == 1 ? inf : -inf);
        }
        const double ya = kep::processKernelSample(*a, dirty);
        const double yb = kep::processKernelSample(*b, clean);
        ASSERT_EQ(ya, yb) << i;
    }
}

TEST(CReverbKernelTest, SilenceInGivesSilenceOutOnceDecayed)
{
    TestKernel k(0, 1, 16, 48000);
    kep::setKernelDamping(*k, 90, 8000);
    kep::buildKernelNetwork(*k, 0, 1, 0.0, 0.0, 0.0); // smallest room: shortest decay
    kep::resetKernel(*k);
    double early = 0;
    for (int i = 0; i < 4800; ++i) {
        early = std::max(early, std::fabs(kep::processKernelSample(*k, i < 64 ? 1.0 : 0.0)));
    }
    // 60 dB per 3W seconds (0.42 s in this room): the third second is more than 100 dB down.
    double late = 0;
    for (int i = 0; i < 48000 * 3; ++i) {
        const double y = std::fabs(kep::processKernelSample(*k, 0.0));
        late = i >= 48000 * 2 ? std::max(late, y) : 0.0;
    }
    EXPECT_GT(early, 1e-3);
    EXPECT_LT(late, 1e-5 * early);
}

// ----- Golden impulse responses, cross-checked against the plain model -----

struct Rebuild {
    int atSample;
    double roomSize;
    double ambience;
};

struct GoldenCase {
    const char* name;
    double fs;
    int inChannel, outChannel, units, fbMode, variation;
    double roomSize, ambience, jitter, dampLo, dampHi;
    int dampMode;
    std::vector<Rebuild> rebuilds; // structure changes during the run (ramps, a pending ramp)
};

struct Golden {
    const char* name;
    std::uint64_t checksum;
    double at1000, at4000, at12000, at19999;
};

// FNV-1a over the samples' bit patterns.
std::uint64_t checksum(const std::vector<double>& v)
{
    return glent::test::goldenChecksum(v);
}

constexpr int kGoldenLength = 20000;

// The input: an impulse, then a short burst of a sine, then silence.
double goldenInput(int i)
{
    if (i == 0) {
        return 1.0;
    }
    if (i >= 3000 && i < 3400) {
        return 0.5 * std::sin(i * 0.05);
    }
    return 0.0;
}

std::vector<double> renderKernel(const GoldenCase& c)
{
    TestKernel k(c.inChannel, c.outChannel, c.units, c.fs);
    kep::setKernelDamping(*k, c.dampLo, c.dampHi);
    kep::buildKernelNetwork(*k, c.fbMode, c.variation, c.roomSize, c.ambience, c.jitter);
    setDampMode(*k, c.dampMode);
    kep::resetKernel(*k);
    std::vector<double> in(kGoldenLength);
    for (int i = 0; i < kGoldenLength; ++i) {
        in[i] = goldenInput(i);
    }
    std::vector<double> out(kGoldenLength);
    int pos = 0;
    for (const Rebuild& r : c.rebuilds) {
        // Half per sample, half per block: both entry points must agree.
        for (; pos < r.atSample; ++pos) {
            out[pos] = kep::processKernelSample(*k, in[pos]);
        }
        kep::buildKernelNetwork(*k, c.fbMode, c.variation, r.roomSize, r.ambience, c.jitter);
    }
    kep::processKernelBlock(*k, in.data() + pos, out.data() + pos, kGoldenLength - pos);
    return out;
}

std::vector<double> renderReference(const GoldenCase& c)
{
    glent::test::ref::Kernel k(c.inChannel, c.outChannel, c.units, c.fs);
    k.damping(c.dampLo, c.dampHi);
    k.build(c.fbMode, c.variation, c.roomSize, c.ambience, c.jitter);
    k.setLineDampingOff(!(c.dampMode == 1 || c.dampMode == 2), c.dampMode != 2);
    k.reset();
    std::vector<double> out(kGoldenLength);
    std::size_t next = 0;
    for (int i = 0; i < kGoldenLength; ++i) {
        if (next < c.rebuilds.size() && c.rebuilds[next].atSample == i) {
            k.build(c.fbMode, c.variation, c.rebuilds[next].roomSize, c.rebuilds[next].ambience, c.jitter);
            ++next;
        }
        out[i] = k.sample(goldenInput(i));
    }
    return out;
}

const GoldenCase kCases[] = {
    {"chain4_44k", 44100, 0, 0, 4, 0, 1, 0.5, 0.5, 0.0, 90, 8000, 1, {}},
    {"exchange16_48k", 48000, 1, 0, 16, 1, 3, 1.0, 0.0, 0.0, 20, 21000, 2, {}},
    {"passed8_48k_jitter", 48000, 0, 1, 8, 2, 9, 0.0, 1.0, 0.1, 500, 2000, 0, {}},
    {"chain12_96k_odd", 96000, 1, 1, 12, 0, 5, 0.73, 0.21, 0.03, 150, 12000, 1, {}},
    {"exchange6_44k_ramps", 44100, 1, 1, 6, 3, 2, 0.3, 0.4, 0.02, 90, 8000, 2,
     {{2000, 0.9, 0.8}, {2500, 0.6, 0.1}, {2600, 0.1, 0.5}, {9000, 0.5, 0.5}}},
};

const Golden kGoldens[] = {
    {"chain4_44k", 0xcb0361a2af11373fULL, 0.0014719761015062666, 0.041355046383722747, 0.12702152197828709, 0.059689362619751246},
    {"exchange16_48k", 0x5372ec1b2319fb9dULL, -0.00025091281745396536, -0.022758450777009106, 0.057363406873790705, -0.03423241508687265},
    {"passed8_48k_jitter", 0x59e4aaa935d03f9dULL, 1.6853663383829522e-13, -0.042137531172714501, -0.0013332518588038602, 2.3375829882431847e-05},
    {"chain12_96k_odd", 0x5816cd2942894c58ULL, -0.00064817391345639553, -0.089091377783385939, -0.0070682545901443504, -0.063941721126806766},
    {"exchange6_44k_ramps", 0x44560d3ff3dc26e6ULL, 6.6211926512614799e-06, 0.099057760571795411, 0.01288948158409255, -0.0041748037631977337},
};

class CReverbKernelGoldenTest : public ::testing::TestWithParam<int> {};

TEST_P(CReverbKernelGoldenTest, MatchesReferenceModelAndGolden)
{
    const GoldenCase& c = kCases[GetParam()];
    const Golden& g = kGoldens[GetParam()];
    ASSERT_STREQ(c.name, g.name);
    const std::vector<double> out = renderKernel(c);
    const std::vector<double> ref = renderReference(c);
    for (int i = 0; i < kGoldenLength; ++i) {
        ASSERT_EQ(out[i], ref[i]) << c.name << ": first difference at sample " << i;
    }
    // The response is not trivial: it rings on well after the input ends.
    double tail = 0;
    for (int i = 15000; i < kGoldenLength; ++i) {
        tail = std::max(tail, std::fabs(out[i]));
    }
    EXPECT_GT(tail, 1e-6) << c.name;

    const std::uint64_t sum = checksum(out);
    if (std::getenv("GLENT_UPDATE_GOLDENS") != nullptr) {
        std::printf("    {\"%s\", 0x%016llxULL, %.17g, %.17g, %.17g, %.17g},\n", c.name,
                    static_cast<unsigned long long>(sum), out[1000], out[4000], out[12000], out[19999]);
        return;
    }
    EXPECT_EQ(out[1000], g.at1000) << c.name;
    EXPECT_EQ(out[4000], g.at4000) << c.name;
    EXPECT_EQ(out[12000], g.at12000) << c.name;
    EXPECT_EQ(out[19999], g.at19999) << c.name;
    EXPECT_EQ(sum, g.checksum) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Structures, CReverbKernelGoldenTest,
                         ::testing::Range(0, static_cast<int>(std::size(kCases))),
                         [](const ::testing::TestParamInfo<int>& info) { return std::string(kCases[info.param].name); });

} // namespace
