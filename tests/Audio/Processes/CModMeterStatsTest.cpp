// The meter statistics on their own: the settled values of each kernel, the peak hold over 25 ms
// subframes, inversion, and the loudness window.

#include "Audio/Processes/CModMeterStats.h"

#include "Audio/CAudioBufferPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

using namespace kep;

// At this rate a 25 ms subframe is 1200 samples, the unit in which the hold times below are
// counted.
constexpr double kRate = 48000.0;

// Drives the statistics directly, without a node or collector: configure() sets the times,
// feedConstant() or accumulate() supplies samples, and values() reads level and peak. Some tests
// also look at the raw level field, which holds a power and not an amplitude.
class CModMeterStatsTest : public ::testing::Test {
protected:
    // The buffers go back while the pool and the statistics are both alive.
    void TearDown() override { stats.releaseBuffers(); }

    // A failed ASSERT inside this helper leaves only the helper; the calling test goes on.
    void configure(const CModMeterStats::CSettings& settings) { ASSERT_TRUE(stats.configure(kRate, settings, &pool)); }

    // n samples of a constant, in blocks of 512.
    void feedConstant(double value, std::int32_t n, double second = -1.0)
    {
        // A negative second value means that both inputs get the same constant, so a negative
        // constant cannot be given for the second input. The last block is cut to what is left, so
        // exactly n samples are fed, even when n is 1.
        const std::vector<double> a(512, value);
        const std::vector<double> b(512, second < 0.0 ? value : second);
        for (std::int32_t done = 0; done < n; done += 512) {
            stats.accumulate(a.data(), b.data(), std::min<std::int32_t>(512, n - done));
        }
    }

    std::pair<double, double> values() const
    {
        // Inversion and gains are applied on reading, so a test can change them and call this
        // again without feeding more samples.
        std::pair<double, double> v;
        stats.readValues(v.first, v.second);
        return v;
    }

    CAudioBufferPool pool;
    CModMeterStats stats;
};

TEST_F(CModMeterStatsTest, ALevelMeterFedAConstantSettlesAtThatValue)
{
    configure({.peakTime = 1.0, .rmsTime = 0.1, .release = 0.5});
    // 0.025 s * 48000 = 1200 samples, and a peak time of 1 s spans 1 / 0.025 = 40 subframes.
    EXPECT_EQ(stats.subframeLength, 1200);
    EXPECT_EQ(stats.holdCount, 40);
    feedConstant(0.5, 96000);
    const auto [level, peak] = values();
    EXPECT_NEAR(level, 0.5, 1e-6);
    EXPECT_NEAR(peak, 0.5, 1e-6);

    stats.isInverted = true;
    const auto [inverseLevel, inversePeak] = values();
    EXPECT_NEAR(inverseLevel, 2.0, 1e-5);
    EXPECT_NEAR(inversePeak, 2.0, 1e-5);

    stats.isInverted = false;
    stats.gain = 2.0;
    stats.peakGain = 0.5;
    // The level is 0.5 * 2 = 1 and the peak is 0.5 * 2 * 0.5 = 0.5.
    const auto [scaledLevel, scaledPeak] = values();
    EXPECT_NEAR(scaledLevel, 1.0, 1e-6);
    EXPECT_NEAR(scaledPeak, 0.5, 1e-6) << "the peak takes both gains";
}

TEST_F(CModMeterStatsTest, TheLevelRisesAtOnceAndFallsWithTheRelease)
{
    configure({.rmsTime = 0.0, .release = 0.5});
    feedConstant(1.0, 1);
    EXPECT_DOUBLE_EQ(stats.level, 1.0) << "instant attack";
    // The release time is where the power has fallen by 40 dB: half of it leaves about -20 dB.
    feedConstant(0.0, 12000);
    // 12000 samples are 0.25 s, half the release time. Each half leaves a tenth of the stored
    // level: 1 becomes 0.1, then 0.01.
    EXPECT_NEAR(stats.level, 0.1, 0.01);
    feedConstant(0.0, 12000);
    EXPECT_NEAR(stats.level, 0.01, 0.001);
}

TEST_F(CModMeterStatsTest, APeakIsHeldForThePeakTimeThenTheNextLargestSubframeFollows)
{
    configure({.peakTime = 1.0, .rmsTime = 0.0, .release = 0.0}); // level = x^2, no smoothing
    const std::int32_t d = stats.subframeLength;
    std::vector<double> frame(static_cast<std::size_t>(d), 0.0);
    std::vector<double> peaks;
    for (int k = 0; k < 45; ++k) {
        // Only the first sample of a subframe is set, so the peaks are 1 in subframe 0, 0.5 in
        // subframe 1 and 0 afterwards.
        frame[0] = k == 0 ? 1.0 : (k == 1 ? 0.5 : 0.0);
        stats.accumulate(frame.data(), nullptr, d);
        peaks.push_back(values().second);
    }
    EXPECT_EQ(peaks[0], 1.0);
    EXPECT_EQ(peaks[39], 1.0) << "held for 40 subframes of 25 ms";
    // After subframe 40 the window covers subframes 1 to 40, so the 1 has left it and the 0.5
    // remains. One subframe later that has left as well.
    EXPECT_EQ(peaks[40], 0.5) << "the next largest subframe in the window";
    EXPECT_EQ(peaks[41], 0.0);
    EXPECT_EQ(peaks[44], 0.0);
}

TEST_F(CModMeterStatsTest, ADifferenceMeterOfEqualInputsReadsOne)
{
    stats.isDiff = true;
    configure({.rmsTime = 3.0});
    feedConstant(0.3, 48000);
    // One second is shorter than the 3 s averaging time, yet the result is exact because both
    // averages grow alike and their ratio stays 1.
    EXPECT_DOUBLE_EQ(values().first, 1.0);
    EXPECT_DOUBLE_EQ(values().second, 1.0);
    EXPECT_EQ(stats.subLeft, stats.subframeLength) << "no subframes without bias";

    // Half the amplitude on the first input: the power ratio's square root tends to 0.5.
    configure({.rmsTime = 0.01});
    // The power ratio is 0.0625 / 0.25 = 0.25 and its root is 0.5. The run lasts a hundred times
    // the averaging time, so it has settled.
    feedConstant(0.25, 48000, 0.5);
    EXPECT_NEAR(values().first, 0.5, 1e-6);
}

TEST_F(CModMeterStatsTest, ABiasedDifferenceMeterNormalisesTheRatioAndHoldsItsMinimum)
{
    stats.isDiff = true;
    configure({.peakTime = 0.1, .rmsTime = 0.01, .biasTime = 0.5, .useBias = true});
    // Two seconds are four times the bias time, long enough for the reference to reach the steady
    // ratio. Without bias the same inputs read 0.5.
    feedConstant(0.25, 96000, 0.5);
    EXPECT_NEAR(values().first, 1.0, 1e-3) << "a steady ratio normalises to 1";
    EXPECT_LE(values().second, values().first + 1e-12) << "the held minimum";
}

TEST_F(CModMeterStatsTest, ACompressionMeterFallsAtOnceAndHoldsTheMinimum)
{
    // The flag is set before configure(), and the level already stands at 1 when that call
    // returns.
    stats.isCompression = true;
    configure({.peakTime = 1.0, .rmsTime = 0.0, .release = 0.2});
    EXPECT_EQ(stats.level, 1.0) << "starts at the initial value 1";
    feedConstant(0.5, 2400);
    // The stored level is the power, 0.5 * 0.5 = 0.25. The held minimum below is read as an
    // amplitude, so it is 0.5, and it stays because only four of the 40 held subframes have
    // passed.
    EXPECT_DOUBLE_EQ(stats.level, 0.25) << "instant fall";
    feedConstant(1.0, 2400);
    EXPECT_LT(stats.level, 1.0) << "slow rise";
    EXPECT_NEAR(values().second, 0.5, 1e-12) << "the held minimum";
}

TEST_F(CModMeterStatsTest, TheLoudnessMeterReadsAFullScaleSineAtItsRmsAndIgnoresDc)
{
    configure({.rmsTime = 0.4, .useEbu128 = true});
    EXPECT_EQ(stats.windowLength, 19200);
    std::vector<double> sine(96000);
    for (std::size_t i = 0; i < sine.size(); ++i) {
        // One period is 48 samples, so sample 12 falls on the crest and the peak can reach 1. The
        // window of 19200 samples holds 400 whole periods, which keeps the mean steady.
        sine[i] = std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(i) / kRate);
    }
    // The whole signal goes in with one call, five times the window length, so accumulate() must
    // cope with blocks longer than its window.
    stats.accumulate(sine.data(), nullptr, static_cast<std::int32_t>(sine.size()));
    EXPECT_NEAR(values().first, std::sqrt(0.5), 0.01);
    EXPECT_NEAR(values().second, 1.0, 1e-6) << "the largest |x|";

    configure({.rmsTime = 0.4, .useEbu128 = true});
    feedConstant(0.5, 96000);
    EXPECT_LT(values().first, 1e-3) << "the high-pass removes DC";
}

TEST_F(CModMeterStatsTest, AZeroLoudnessWindowStillHoldsOneSample)
{
    configure({.rmsTime = 0.0, .useEbu128 = true});
    // 0 s * 48000 gives no samples at all; the length is raised to 1 so that the reading stays
    // finite.
    EXPECT_EQ(stats.windowLength, 1);
    feedConstant(0.5, 4800);
    EXPECT_TRUE(std::isfinite(values().first));
}

} // namespace
