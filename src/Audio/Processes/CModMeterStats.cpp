/*
 * Reduces a stream of samples to a level and a held peak. configure chooses one of four kernels,
 * derives the smoothing coefficients and sizes the buffers; accumulate runs the samples through
 * that kernel, and readValues turns the state into display values without altering it. The kernels
 * collect the extreme of a short subframe in sub, and endSubframe stores it in a ring that yields
 * the maximum or minimum over the hold time. isDiff and isCompression must be set before
 * configure, since they decide the kernel and the starting values, while the gains and isInverted
 * matter only at reading.
 */
#include "Audio/Processes/CModMeterStats.h"

#include "Audio/CAudioBufferPool.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kep {

namespace {

// Subframes, ring entries and window samples are bounded so that a buffer's byte count stays far
// inside 32 bits whatever time a parameter holds.
constexpr std::int32_t kMaxSamples = 1 << 24;

// round(value), half away from zero, within 1 .. kMaxSamples (NaN gives 1).
std::int32_t countOf(double value) noexcept
{
    if (!(value >= 1.0)) {
        return 1;
    }
    // Limiting before rounding keeps the cast in range even for an infinite value.
    return static_cast<std::int32_t>(std::round(std::min(value, static_cast<double>(kMaxSamples))));
}

// A pool buffer of at least n doubles in buffer, reusing the one it holds when large enough.
bool ensureStatsBuffer(double*& buffer, std::int32_t n, CAudioBufferPool* pool) noexcept
{
    if (buffer != nullptr && CAudioBufferPool::capacitySamples(buffer) >= n) {
        return true;
    }
    CAudioBufferPool::release(buffer);
    // With n limited by countOf, the size is at most 2^24 * 8 = 134217728 bytes.
    buffer = pool != nullptr ? CAudioBufferPool::acquire(pool, n * 8) : nullptr;
    return buffer != nullptr;
}

// One direct-form-II biquad step; c = b0, b1, b2, -a1, -a2.
inline double biquad(const double (&c)[5], double (&state)[2], double x) noexcept
{
    const double w = x + c[3] * state[0] + c[4] * state[1];
    const double y = c[0] * w + c[1] * state[0] + c[2] * state[1];
    state[1] = state[0];
    state[0] = w;
    return y;
}

} // namespace

CModMeterStats::~CModMeterStats()
{
    releaseBuffers();
}

void CModMeterStats::releaseBuffers() noexcept
{
    CAudioBufferPool::release(ring);
    CAudioBufferPool::release(window);
    ring = nullptr;
    window = nullptr;
    ready = false;
}

double CModMeterStats::timeCoefficient(double fs, double seconds) noexcept
{
    const double c = std::cos(2.0 * std::numbers::pi / (fs * 1.362 * seconds));
    return c - 1.0 + std::sqrt((2.0 - c) * (2.0 - c) - 1.0);
}

bool CModMeterStats::configure(double fs, const CSettings& settings, CAudioBufferPool* pool)
{
    // Cleared first, so that a refused buffer leaves accumulate doing nothing instead of running
    // on half-set state.
    ready = false;
    // Subframes last about 25 ms: at 48000 Hz that is 1200 samples, and a peak time of 1 s then
    // needs 48000 / 1200 = 40 ring entries.
    subframeLength = countOf(0.025 * fs);
    holdCount = countOf(settings.peakTime * fs / subframeLength);
    rmsTime = settings.useTime2 ? settings.rmsTime2 : settings.rmsTime;
    releaseTime = settings.useTime2 ? settings.release2 : settings.release;
    biasTime = settings.biasTime;
    useBias = settings.useBias;
    useEbu128 = settings.useEbu128;
    if (useEbu128) {
        // The window holds at least one sample, whatever rms-time says.
        windowLength = countOf(rmsTime * fs);
        if (!ensureStatsBuffer(window, windowLength, pool)) {
            return false;
        }
    }
    if (!ensureStatsBuffer(ring, holdCount, pool)) {
        return false;
    }

    // Times below 0.1 ms (and a bias time of 0, which would give NaN) smooth nothing.
    kRms = rmsTime < 0.0001 ? 1.0 : timeCoefficient(fs, rmsTime);
    kRel = releaseTime < 0.0001 ? 1.0 : timeCoefficient(fs, releaseTime);
    kBias = biasTime > 0.0 ? timeCoefficient(fs, biasTime) : 1.0;
    // The order sets the precedence: a difference meter ignores the other two modes, and
    // compression goes before loudness.
    if (isDiff) {
        kernel = &kernelDiff;
    } else if (isCompression) {
        kernel = &kernelCompression;
    } else if (useEbu128) {
        kernel = &kernelLoudness;
    } else {
        kernel = &kernelLevel;
    }
    // The neutral value of each mode: a ratio of 1 for the kernels that track a minimum, silence
    // for those that track a maximum.
    initial = isDiff || isCompression ? 1.0 : 0.0;
    if (useEbu128) {
        setupLoudnessFilter(fs);
    }

    p1 = p2 = level = bias = held = sub = initial;
    std::fill(ring, ring + holdCount, initial);
    extreme = initial;
    life = holdCount;
    writeIndex = lastIndex = holdCount - 1;
    subLeft = subframeLength;
    if (useEbu128) {
        hpState[0] = hpState[1] = shelfState[0] = shelfState[1] = 0.0;
        windowIndex = 0;
        // The window's old contents are not cleared; fillCountdown keeps the kernel from
        // subtracting them until each entry has been written once.
        fillCountdown = blockCountdown = windowLength;
        blockSum = 0.0;
    }
    ready = true;
    return true;
}

// Both sections are stored divided by a0 and with the feedback terms negated, the form that biquad
// adds up directly.
void CModMeterStats::setupLoudnessFilter(double fs) noexcept
{
    // High shelf of A^2 (about +4 dB) near 1.5 kHz.
    {
        const double w = 9429.912441572329 / fs;
        const double a = 1.2588999027632095;
        const double sw = std::sin(w);
        const double cs = std::cos(w);
        const double alpha = sw * std::sinh(6168.293148788002 / (fs * sw));
        const double s = 2.0 * std::sqrt(a) * alpha;
        const double a0 = (a + 1.0) - (a - 1.0) * cs + s;
        shelf[0] = a * ((a + 1.0) + (a - 1.0) * cs + s) / a0;
        shelf[1] = -2.0 * a * ((a - 1.0) + (a + 1.0) * cs) / a0;
        shelf[2] = a * ((a + 1.0) + (a - 1.0) * cs - s) / a0;
        shelf[3] = -(2.0 * ((a - 1.0) - (a + 1.0) * cs)) / a0;
        shelf[4] = -((a + 1.0) - (a - 1.0) * cs - s) / a0;
    }
    // Second-order high-pass near 38 Hz.
    {
        const double w = 239.61223106957323 / fs;
        const double sw = std::sin(w);
        const double cs = std::cos(w);
        const double alpha = sw * std::sinh(211.07623108366076 / (fs * sw));
        const double a0 = 1.0 + alpha;
        // The three numerator terms sum to zero, so a constant offset in the input adds nothing to
        // the loudness once the filter has settled.
        hp[0] = (1.0 + cs) / 2.0 / a0;
        hp[1] = -(1.0 + cs) / a0;
        hp[2] = hp[0];
        hp[3] = 2.0 * cs / a0;
        hp[4] = -(1.0 - alpha) / a0;
    }
}

void CModMeterStats::accumulate(const double* in1, const double* in2, std::int32_t n) noexcept
{
    // ready also guards the kernel pointer, which configure sets.
    if (ready && n > 0) {
        kernel(*this, in1, in2 != nullptr ? in2 : in1, n);
    }
}

// Closes a subframe and updates the sliding extreme, mostly without a scan. life counts the
// subframes for which the extreme stays in the ring: with 40 entries a new one starts at 39, and
// the fortieth subframe after it overwrites its entry and forces the scan. An equal value also
// renews the life, which puts the scan off.
template <bool Maximum> void CModMeterStats::endSubframe(double restart) noexcept
{
    ring[writeIndex] = sub;
    writeIndex = writeIndex == 0 ? lastIndex : writeIndex - 1;
    if (Maximum ? sub >= extreme : sub <= extreme) {
        extreme = sub;
        life = lastIndex;
    } else if (life != 0) {
        --life;
    } else {
        // The extreme left the window: scan from the oldest entry (the next to be overwritten, at
        // the write index) to the newest, downwards; the newest wins ties. The entry found at step j
        // is overwritten after j more subframes.
        std::int32_t index = writeIndex;
        extreme = ring[index];
        life = 0;
        for (std::int32_t j = 1; j <= lastIndex; ++j) {
            index = index == 0 ? lastIndex : index - 1;
            const double v = ring[index];
            if (Maximum ? v >= extreme : v <= extreme) {
                extreme = v;
                life = j;
            }
        }
    }
    held = extreme;
    // The level and ratio kernels restart from the current level, the loudness kernel from 0,
    // because its sub holds an amplitude and its level a sum of squares.
    sub = restart;
    subLeft = subframeLength;
}

void CModMeterStats::kernelLevel(CModMeterStats& s, const double* in1, const double*, std::int32_t n)
{
    for (std::int32_t i = 0; i < n; ++i) {
        const double x2 = in1[i] * in1[i];
        s.sub = std::max(s.sub, x2);
        s.p1 += (x2 - s.p1) * s.kRms;
        // Release slows the fall only; a rise of the mean square is taken over at once. With kRel
        // at 1 the level follows p1 in both directions.
        if (s.p1 <= s.level) {
            s.level += (s.p1 - s.level) * s.kRel;
        } else {
            s.level = s.p1;
        }
        // Keeps the peak from dropping below the level. Both are squares here, and readValues
        // takes the roots.
        s.sub = std::max(s.sub, s.level);
        if (--s.subLeft == 0) {
            s.endSubframe<true>(s.level);
        }
    }
}

// Mirror image of kernelLevel for gain reduction: the minimum is held, a fall is taken over at
// once and the return upwards is slowed by kRel.
void CModMeterStats::kernelCompression(CModMeterStats& s, const double* in1, const double*, std::int32_t n)
{
    for (std::int32_t i = 0; i < n; ++i) {
        const double x2 = in1[i] * in1[i];
        double p = x2;
        if (s.useBias) {
            // Each sample is measured against the mean of the earlier ones, so the bias takes it
            // in afterwards.
            p /= s.bias;
            s.bias += (x2 - s.bias) * s.kBias;
        }
        s.sub = std::min(s.sub, p);
        s.p1 += (p - s.p1) * s.kRms;
        if (s.p1 >= s.level) {
            s.level += (s.p1 - s.level) * s.kRel;
        } else {
            s.level = s.p1;
        }
        s.sub = std::min(s.sub, s.level);
        if (--s.subLeft == 0) {
            s.endSubframe<false>(s.level);
        }
    }
}

void CModMeterStats::kernelDiff(CModMeterStats& s, const double* in1, const double* in2, std::int32_t n)
{
    for (std::int32_t i = 0; i < n; ++i) {
        s.p1 += (in1[i] * in1[i] - s.p1) * s.kRms;
        s.p2 += (in2[i] * in2[i] - s.p2) * s.kRms;
        // Without bias the two smoothed powers are enough: readValues forms their ratio itself,
        // and the ring stays unused.
        if (!s.useBias) {
            continue;
        }
        // The guard on both sides makes two silent inputs give a ratio of 1 instead of 0 / 0.
        // Dividing by the slow mean then shows departures from the usual ratio: one that stays at
        // 4 draws the bias towards 4 and the level towards 1.
        const double r = (s.p1 + kRatioGuard) / (s.p2 + kRatioGuard);
        s.bias += (r - s.bias) * s.kBias;
        s.level = r / s.bias;
        s.sub = std::min(s.sub, s.level);
        if (--s.subLeft == 0) {
            s.endSubframe<false>(s.level);
        }
    }
}

void CModMeterStats::kernelLoudness(CModMeterStats& s, const double* in1, const double*, std::int32_t n)
{
    for (std::int32_t i = 0; i < n; ++i) {
        const double x = in1[i];
        // The peak comes from the unfiltered sample, while the level below uses the filtered one.
        if (std::fabs(x) > s.sub) {
            s.sub = std::fabs(x);
        }
        const double y = biquad(s.shelf, s.shelfState, biquad(s.hp, s.hpState, x));
        const double e = y * y;
        s.p1 += e;
        // Once the window is full, the entry about to be overwritten is the one from windowLength
        // samples ago, so it leaves the sum just as the new one enters.
        if (s.fillCountdown > 0) {
            --s.fillCountdown;
        } else {
            s.p1 -= s.window[s.windowIndex];
        }
        s.window[s.windowIndex] = e;
        s.blockSum += e;
        if (--s.blockCountdown == 0) {
            // The exact sum of the last L samples replaces the running one against drift.
            s.p1 = s.blockSum;
            s.blockSum = 0.0;
            s.blockCountdown = s.windowLength;
        }
        s.level = s.p1;
        s.windowIndex = s.windowIndex == 0 ? s.windowLength - 1 : s.windowIndex - 1;
        if (--s.subLeft == 0) {
            s.endSubframe<true>(0.0);
        }
    }
}

void CModMeterStats::readValues(double& levelOut, double& peakOut) const noexcept
{
    if (isDiff && !useBias) {
        levelOut = std::sqrt((p1 + kRatioGuard) / (p2 + kRatioGuard)) * gain;
        peakOut = levelOut * peakGain;
    } else if (isDiff || isCompression) {
        levelOut = std::sqrt(std::fabs(level)) * gain;
        // Including sub lets a new extreme show before its subframe has ended; held alone would
        // lag by up to one subframe.
        peakOut = std::sqrt(std::min(sub, held)) * gain * peakGain;
    } else if (useEbu128) {
        // The sum is divided by the full window even while it is filling, so the level climbs from
        // 0 after a restart. The absolute value absorbs a running sum that rounding has pushed
        // just below zero.
        levelOut = gain * kLoudnessScale * std::sqrt(std::fabs(level / windowLength));
        peakOut = std::max(sub, held) * gain * peakGain;
    } else {
        levelOut = std::sqrt(std::fabs(level)) * gain;
        peakOut = std::sqrt(std::max(sub, held)) * gain * peakGain;
    }
    // Inverted after the gains, so these divide the shown value: a level of 0.5 after gain shows
    // as 2.
    if (isInverted) {
        levelOut = 1.0 / levelOut;
        peakOut = 1.0 / peakOut;
    }
}

} // namespace kep
