#include "Audio/CDSPModDelay.h"

#include "Audio/AudioHeapFixture.h"
#include "Audio/CAudioLogQueue.h"
#include "Core/LogCapture.h"
#include "support/AudioThreadWatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

using kep::CAudioBufferPool;
using kep::CDSPModDelay;

// The input signal: distinct values over any stretch shorter than 997 samples.
double input(std::int64_t t)
{
    return 1.0 + static_cast<double>(t % 997);
}

// The crossfade weight of the old read position k samples into a crossfade of fade samples.
double modDelayOldWeight(std::int64_t k, int fade)
{
    return 0.5 + 0.5 * std::cos(static_cast<double>(k) * std::numbers::pi / fade);
}

// A delay line fed with input(t) in calls of changing lengths (1, 7, 64, ... samples), the owner's
// first-block step included; out[t] is the output at time t.
struct DelayRig {
    CAudioBufferPool pool;
    CDSPModDelay line;
    std::vector<double> out;
    std::int64_t t = 0;
    int call = 0;
    bool inPlace = false;

    DelayRig(int blockSize, int fade, bool fillFromInput = false, int minSize = 0)
    {
        line.setup(&pool, blockSize, fade, fillFromInput, minSize);
    }

    void run(std::int64_t samples)
    {
        static constexpr int kSizes[] = {1, 7, 64, 512, 33, 256, 3, 100};
        while (samples > 0) {
            const int n = static_cast<int>(std::min<std::int64_t>(samples, kSizes[call++ % 8]));
            std::vector<double> in(n);
            for (int i = 0; i < n; ++i) {
                in[i] = input(t + i);
            }
            line.startBlock(in[0]);
            if (inPlace) {
                line.process(in.data(), in.data(), n);
                out.insert(out.end(), in.begin(), in.end());
            } else {
                std::vector<double> o(n, -1.0);
                line.process(in.data(), o.data(), n);
                out.insert(out.end(), o.begin(), o.end());
            }
            t += n;
            samples -= n;
        }
    }
    void setDelay(int d) { line.setTapDelay(line.outputTap(), d, 0.5); }
    double delayed(std::int64_t at, int d, double fill = 0.0) const { return at - d < 0 ? fill : input(at - d); }
};

TEST(CDSPModDelay, DelayZeroOutputsTheInputAlsoInPlace)
{
    for (bool inPlace : {false, true}) {
        DelayRig rig(64, 32);
        rig.inPlace = inPlace;
        rig.run(2000);
        for (std::int64_t t = 0; t < 2000; ++t) {
            ASSERT_EQ(rig.out[t], input(t)) << "in place " << inPlace << " at " << t;
        }
    }
}

TEST(CDSPModDelay, AFreshLineOutputsItsFillValueThenTheInput)
{
    for (bool fillFromInput : {false, true}) {
        DelayRig rig(64, 662, fillFromInput);
        rig.setDelay(100); // fresh: at once, no crossfade
        EXPECT_FALSE(rig.line.outputTap().crossfading);
        rig.inPlace = true;
        rig.run(1500);
        const double fill = fillFromInput ? input(0) : 0.0;
        for (std::int64_t t = 0; t < 1500; ++t) {
            ASSERT_EQ(rig.out[t], rig.delayed(t, 100, fill)) << "fill from input " << fillFromInput << " at " << t;
        }
    }
}

// 100 -> 300 at t0 with X = 662; a change to 200 during that crossfade waits and crossfades from 300
// when the first one ends; a change back to 300 before then cancels it.
TEST(CDSPModDelay, ADelayChangeCrossfadesAndAChangeDuringItWaits)
{
    constexpr int kFade = 662;
    constexpr std::int64_t t0 = 1000;
    for (bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "pending");
        DelayRig rig(64, kFade);
        rig.setDelay(100);
        rig.run(t0);
        rig.setDelay(300);
        rig.run(150);
        rig.setDelay(200);
        EXPECT_EQ(rig.line.outputTap().pendingDelay, 200);
        rig.run(150);
        if (cancel) {
            rig.setDelay(300);
            EXPECT_EQ(rig.line.outputTap().pendingDelay, -1);
        }
        rig.run(2 * kFade + 500);

        for (std::int64_t t = t0; t < rig.t; ++t) {
            const std::int64_t k = t - t0;
            double expected;
            if (k < kFade) {
                expected = modDelayOldWeight(k, kFade) * rig.delayed(t, 100) +
                           (1 - modDelayOldWeight(k, kFade)) * rig.delayed(t, 300);
            } else if (cancel) {
                expected = rig.delayed(t, 300);
            } else if (k < 2 * kFade) {
                const double w = modDelayOldWeight(k - kFade, kFade);
                expected = w * rig.delayed(t, 300) + (1 - w) * rig.delayed(t, 200);
            } else {
                expected = rig.delayed(t, 200);
            }
            ASSERT_NEAR(rig.out[t], expected, 1e-9) << "at " << k << " samples into the first crossfade";
        }
        EXPECT_FALSE(rig.line.outputTap().crossfading);
    }
}

// A delay change that resizes the ring: every sample kept stays at its age, so after the crossfade
// the line equals an ideal one (a compensation delay growing past its block); with a reserve for
// the range (the pre-delay at 44.1 and 48 kHz, rising past the block size and falling) the ring
// keeps the whole history and the output is the raised-cosine mix of the old and new delays
// throughout, without a step of its own.
TEST(CDSPModDelay, AResizedRingKeepsEverySamplesAge)
{
    struct ResizeCase {
        int blockSize;
        int fade;
        int from;
        int to;
        int reserved; // 0: no reserve
    };
    const ResizeCase cases[] = {
        {1024, 662, 64, 1500, 0}, {1024, 720, 64, 1500, 0}, {1024, 720, 1500, 64, 0},
        {2048, 441, 0, 8820, 8820}, {2048, 480, 0, 9600, 9600}, {2048, 480, 9600, 2400, 9600},
    };
    constexpr std::int64_t t0 = 20011;
    for (const ResizeCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to) + ", block " + std::to_string(c.blockSize));
        DelayRig rig(c.blockSize, c.fade);
        if (c.reserved > 0) {
            ASSERT_TRUE(rig.line.reserve(c.reserved));
        }
        rig.setDelay(c.from);
        rig.run(t0);
        rig.setDelay(c.to);
        rig.run(c.to + 3 * c.fade);
        for (std::int64_t t = t0; t < rig.t; ++t) {
            const std::int64_t k = t - t0;
            if (k >= c.fade) {
                ASSERT_EQ(rig.out[t], rig.delayed(t, c.to)) << k << " samples after the change";
            } else if (c.reserved > 0) {
                const double w = modDelayOldWeight(k, c.fade);
                ASSERT_NEAR(rig.out[t], w * rig.delayed(t, c.from) + (1 - w) * rig.delayed(t, c.to), 1e-9)
                    << k << " samples into the crossfade";
            }
        }
    }
}

TEST(CDSPModDelay, TheRingHoldsTheLargestDelayInUsePlusAChunk)
{
    struct Case {
        int blockSize, minSize, delay, blocks;
    };
    // A link compensation line at 44100 Hz: blocks of 1024, minimum 662.
    const Case cases[] = {
        {1024, 662, 0, 1},    {1024, 662, 768, 1}, {1024, 662, 769, 2},
        {1024, 662, 1793, 3}, {64, 0, 0, 4},       {64, 0, 1000, 20},
    };
    for (const Case& c : cases) {
        DelayRig rig(c.blockSize, 662, false, c.minSize);
        rig.setDelay(c.delay);
        EXPECT_EQ(rig.line.blockCount(), c.blocks) << c.blockSize << "/" << c.delay;
        EXPECT_EQ(rig.line.ringLength(), c.blocks * c.blockSize);
        EXPECT_EQ(rig.line.heldBlockCount(), 0) << "blocks are taken only when reached";
    }

    DelayRig rig(64, 662);
    rig.setDelay(1000);
    rig.run(64);
    EXPECT_EQ(rig.line.heldBlockCount(), 3) << "the write block and the two blocks read so far";
}

TEST(CDSPModDelay, AnUnchangedTapStaysContinuousWhileTheRingGrowsAndShrinks)
{
    DelayRig rig(64, 100);
    rig.setDelay(150);
    rig.run(333);
    rig.line.resize(5000); // mid-block: the write offset is not 0
    EXPECT_EQ(rig.line.blockCount(), 83);
    rig.run(6000);
    rig.line.updateBufferSize();
    EXPECT_EQ(rig.line.blockCount(), 7);
    EXPECT_LE(rig.line.heldBlockCount(), 7) << "the oldest blocks went back to the pool";
    rig.run(777);
    rig.line.resize(300);
    rig.run(500);
    for (std::int64_t t = 0; t < rig.t; ++t) {
        ASSERT_EQ(rig.out[t], rig.delayed(t, 150)) << t;
    }

    // Through crossfades: 150 -> 4000 grows the ring, 4000 -> 20 shrinks it after its crossfade.
    // Growing keeps every sample the ring held at its age; older positions read as the fill value.
    ASSERT_EQ(rig.line.blockCount(), 9);
    const std::int64_t t1 = rig.t;
    const std::int64_t oldest = t1 - 9 * 64;
    rig.setDelay(4000);
    rig.run(5000);
    const std::int64_t t2 = rig.t;
    rig.setDelay(20);
    rig.run(1000);
    EXPECT_EQ(rig.line.blockCount(), 1 + (20 + 255) / 64);
    const auto at4000 = [&](std::int64_t t) { return t - 4000 >= oldest ? input(t - 4000) : 0.0; };
    for (std::int64_t t = t1; t < rig.t; ++t) {
        const bool second = t >= t2;
        const std::int64_t k = t - (second ? t2 : t1);
        const double w = k < 100 ? modDelayOldWeight(k, 100) : 0.0;
        const double expected =
            second ? w * at4000(t) + (1 - w) * rig.delayed(t, 20) : w * rig.delayed(t, 150) + (1 - w) * at4000(t);
        ASSERT_NEAR(rig.out[t], expected, 1e-9) << t - t1;
    }
    EXPECT_GT(at4000(t2 - 1), 0.0) << "the test reaches the kept history";
}

TEST(CDSPModDelay, ResetDuringACrossfadeLeavesTheTapAtItsTargetAndTheRingEmpty)
{
    for (bool withPending : {false, true}) {
        DelayRig rig(64, 662);
        rig.setDelay(100);
        rig.run(1000);
        rig.setDelay(3000);
        rig.run(10);
        if (withPending) {
            rig.setDelay(200);
        }
        const int blocksBefore = rig.line.blockCount();
        rig.line.reset();
        const int target = withPending ? 200 : 3000;
        const CDSPModDelay::Tap& tap = rig.line.outputTap();
        EXPECT_EQ(tap.delay, target);
        EXPECT_EQ(tap.pendingDelay, -1);
        EXPECT_FALSE(tap.crossfading);
        EXPECT_TRUE(rig.line.isFresh());
        EXPECT_EQ(rig.line.heldBlockCount(), 0);
        EXPECT_EQ(rig.line.blockCount(), withPending ? 1 + (200 + 255) / 64 : blocksBefore);

        const std::int64_t t0 = rig.t;
        rig.run(4000);
        for (std::int64_t t = t0; t < rig.t; ++t) {
            const double expected = t - t0 < target ? 0.0 : input(t - target);
            ASSERT_EQ(rig.out[t], expected) << t - t0;
        }
    }
}

TEST(CDSPModDelay, ABlockThePoolCannotSupplyPassesTheInputThroughAndIsLoggedOnce)
{
    glent::test::LogCapture log;
    glent::test::AudioHeapFixture heap; // blocks of 1024 samples come from the system heap
    DelayRig rig(1024, 662, false, 662);
    rig.setDelay(300);
    heap.refusals = 1000;
    rig.run(1 + 7 + 64); // three calls, each refused
    heap.refusals = 0;
    for (std::int64_t t = 0; t < rig.t; ++t) {
        ASSERT_EQ(rig.out[t], input(t)) << t;
    }
    EXPECT_EQ(rig.line.heldBlockCount(), 0);
    rig.run(2000); // the next call gets its block
    for (std::int64_t t = 72; t < rig.t; ++t) {
        ASSERT_EQ(rig.out[t], t - 72 < 300 ? 0.0 : input(t - 300)) << t;
    }
    kep::CAudioLogQueue::process().drain();
    EXPECT_EQ(log.text(), "Delay line: no ring block from the pool; input passed through, samples 1024\n");
}

TEST(CDSPModDelay, TheFeedbackTapRecirculatesTheRing)
{
    CAudioBufferPool pool;
    CDSPModDelay line;
    line.setup(&pool, 64, 100, false, 0);
    line.setFeedback(true);
    line.setTapDelay(line.feedbackTap(), 10, 0.5);
    line.setTapDelay(line.outputTap(), 3, 0.5);
    std::vector<double> x(300, 0.0);
    x[0] = 1.0;
    line.startBlock(x[0]);
    line.process(x.data(), x.data(), 300);
    for (int t = 0; t < 300; ++t) {
        // y[t] = x[t - 3] with x recirculated every 10 samples at half its level.
        const double expected = t >= 3 && (t - 3) % 10 == 0 ? std::pow(0.5, (t - 3) / 10) : 0.0;
        ASSERT_EQ(x[t], expected) << t;
    }
}

TEST(CDSPModDelay, AReserveTakesGrowthWithinItOffThePoolsAndKeepsItsWholeHistory)
{
    // Block size 64 and delays up to 1000 samples: rings of up to 20 blocks, beyond the pointers held
    // inline. The reserved line keeps the history of the whole range, so every change within it is
    // the crossfade of an ideal line; the plain line runs the same calls unwatched.
    constexpr int kFade = 50;
    DelayRig plain(64, kFade);
    DelayRig reserved(64, kFade);
    ASSERT_TRUE(reserved.line.reserve(1000));
    plain.run(1010);
    reserved.run(1010);
    glent::test::AudioThreadWatch watch;
    int from = 0;
    for (const int d : {1000, 0, 700, 1000, 5, 999, 0}) {
        plain.setDelay(d);
        plain.run(1500);
        watch.restart();
        const std::int64_t t0 = reserved.t;
        reserved.setDelay(d);
        reserved.run(1500);
        EXPECT_EQ(watch.poolAllocations() + watch.bufferAllocations(), 0u) << "delay " << d;
        for (std::int64_t t = t0; t < reserved.t; ++t) {
            const std::int64_t k = t - t0;
            const double w = k < kFade ? modDelayOldWeight(k, kFade) : 0.0;
            ASSERT_NEAR(reserved.out[t], w * reserved.delayed(t, from) + (1 - w) * reserved.delayed(t, d), 1e-9)
                << from << " -> " << d << ", " << k << " samples after the change";
        }
        from = d;
    }

    // Beyond the reserve the ring grows as before.
    watch.restart();
    reserved.setDelay(3000);
    reserved.run(3500);
    EXPECT_GT(watch.poolAllocations() + watch.bufferAllocations(), 0u);
    for (std::int64_t t = reserved.t - 300; t < reserved.t; ++t) {
        ASSERT_EQ(reserved.out[t], reserved.delayed(t, 3000)) << t;
    }

    // A set-up with another block size drops the reserve: its blocks have the old size.
    ASSERT_GT(reserved.line.spareBlockCount() + reserved.line.heldBlockCount(), 0);
    reserved.line.setup(&reserved.pool, 128, 50, false, 0);
    EXPECT_EQ(reserved.line.spareBlockCount(), 0);
}

} // namespace
