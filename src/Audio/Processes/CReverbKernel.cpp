#include "Audio/Processes/CReverbKernel.h"

#include "Audio/CAudioBufferPool.h"
#include "Audio/CAudioLogQueue.h"
#include "Audio/Processes/CStructureGenerator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Where a product of three or more factors is written without grouping, it is evaluated left to
// right; a coordinate written as a multiple of the room unit (10F, 6F, 3F ...) is one factor,
// computed as that multiple times F. Both choices are part of the reproducible result.

namespace kep {

namespace {

constexpr double kTwoPow32Inv = 1.0 / 4294967296.0; // 2^-32

// Ring and line lengths as fractions of the sample rate.
constexpr double kInputRingSeconds = 0.22;
constexpr double kLineSeconds = 0.145;
constexpr double kRampStepSeconds = 0.003125; // ramp steps per second / 8: about 25 ms per ramp
constexpr std::int32_t kRampStepSamples = 8;

std::int32_t clampUnits(std::int32_t units)
{
    // Two units at least: the damping spread divides by unitCount - 1.
    return std::clamp(units, std::int32_t{2}, CReverbKernel::kMaxUnits);
}

// A rounded time or count as an index within [lo, hi]; NaN gives lo. Keeps taps and delays inside
// their rings whatever the parameters are.
std::int32_t toIndex(double rounded, std::int32_t lo, std::int32_t hi)
{
    if (!(rounded > lo)) {
        return lo;
    }
    if (rounded > hi) {
        return hi;
    }
    return static_cast<std::int32_t>(rounded);
}

// Interpolates an integer ramp: (q x delta) >> 11 + start. The product is formed in 64 bits so
// that it cannot overflow; for every product that fits in 32 bits the result is the same.
inline std::int32_t rampInt(std::int32_t q, std::int32_t delta, std::int32_t start)
{
    return static_cast<std::int32_t>((static_cast<std::int64_t>(q) * delta) >> 11) + start;
}

void startRamp(CReverbKernel& k)
{
    for (std::int32_t j = 0; j < k.unitCount; ++j) {
        CReverbUnit& u = k.units[j];
        u.erGainStart = u.erGain;
        u.erGainDelta = u.erGainTarget - u.erGain;
        for (int i = 0; i < 4; ++i) {
            u.outGainStart[i] = u.outGain[i];
            u.outGainDelta[i] = u.outGainTarget[i] - u.outGain[i];
        }
        u.tapStart = u.tap;
        u.tapDelta = u.tapTarget - u.tap;
        for (int i = 0; i < 4; ++i) {
            u.lineGainStart[i] = u.lineGain[i];
            u.lineGainDelta[i] = u.lineGainTarget[i] - u.lineGain[i];
        }
        for (int i = 0; i < 4; ++i) {
            u.delayStart[i] = u.delay[i];
            u.delayDelta[i] = u.delayTarget[i] - u.delay[i];
        }
    }
}

[[gnu::noinline]] void rampStep(CReverbKernel& k)
{
    k.rampRemaining = k.rampRemaining - 1;
    const double e = 1.0 - static_cast<double>(k.rampRemaining) / static_cast<double>(k.rampSteps);
    const auto q = static_cast<std::int32_t>(roundHalfAway(2048.0 * e));
    for (std::int32_t j = 0; j < k.unitCount; ++j) {
        CReverbUnit& u = k.units[j];
        u.erGain = u.erGainDelta * e + u.erGainStart;
        for (int i = 0; i < 4; ++i) {
            u.outGain[i] = u.outGainDelta[i] * e + u.outGainStart[i];
        }
        u.tap = rampInt(q, u.tapDelta, u.tapStart);
        for (int i = 0; i < 4; ++i) {
            u.lineGain[i] = u.lineGainDelta[i] * e + u.lineGainStart[i];
        }
        for (int i = 0; i < 4; ++i) {
            u.delay[i] = rampInt(q, u.delayDelta[i], u.delayStart[i]);
        }
    }
    if (k.rampRemaining <= 0) {
        if (k.isRampPending) {
            // A new ramp from the values reached towards the newest targets.
            k.isRampPending = false;
            k.rampRemaining = k.rampSteps;
            startRamp(k);
        } else {
            k.isRamping = false;
        }
    }
}

// When the lines of all units outgrow the core's caches, the hardware prefetcher cannot follow the
// 4 x units read streams (each moves down one sample per call): the unit then asks for its read
// positions kPrefetchAhead samples ahead. A small kernel runs faster without the extra work.
// Only a hint: the results do not depend on it.
constexpr std::int32_t kPrefetchAhead = 16;
constexpr std::int64_t kPrefetchFromBytes = std::int64_t{2} << 20; // about a core's L2

[[gnu::always_inline]] inline void prefetchAhead(const double* line, std::int32_t pos, std::int32_t length)
{
    std::int32_t ahead = pos - kPrefetchAhead;
    ahead += (ahead >> 31) & length; // wrap below 0
    __builtin_prefetch(line + ahead, 0, 3);
}

bool wantsPrefetch(const CReverbKernel& k)
{
    const std::int64_t bytes = static_cast<std::int64_t>(k.unitCount) * 4 * k.units[0].lineLength * 8;
    return bytes >= kPrefetchFromBytes;
}

// One reverb unit for one sample; returns its early-reflection contribution and adds its line
// outputs to acc. n is the kernel's current input-ring position (the sample just stored).
template <bool kPrefetch>
[[gnu::always_inline]] inline double processKernelUnit(CReverbUnit& u, std::int32_t n, double& acc,
                                                       double& prevLine1Out, double& prevLine0Out,
                                                       double& prevPrevLine0Out)
{
    // Input and early-reflection tap.
    const std::int32_t ringLength = u.inputDelayLength;
    const double x0 = u.inputDelay[n];
    std::int32_t i = n + u.tap;
    if (i >= ringLength) {
        i -= ringLength;
    }
    const double x1 = u.inputDelay[i];

    // Read positions of lines 0 to 2.
    const std::int32_t length = u.lineLength;
    const std::int32_t w = u.writeIndex;
    std::int32_t p0 = w + u.delay[0];
    if (p0 >= length) {
        p0 -= length;
    }
    std::int32_t p1 = w + u.delay[1];
    if (p1 >= length) {
        p1 -= length;
    }
    std::int32_t p2 = w + u.delay[2];
    if (p2 >= length) {
        p2 -= length;
    }

    // Oscillator and the modulated read of line 3, between 0.99 and 1.0 times its depth.
    const double s = u.lfo;
    u.lfo = u.lfoCoef * s - u.lfoPrev;
    u.lfoPrev = s;
    const double pos = (1.0 - (s + u.lfoOffset)) * static_cast<double>(u.delay[3]) + static_cast<double>(w);
    const auto m = static_cast<std::int32_t>(pos); // pos >= 0: truncation
    std::int32_t i0 = m;
    if (i0 >= length) {
        i0 -= length;
    }
    std::int32_t i1 = m + 1;
    if (i1 >= length) {
        i1 -= length;
    }
    const double frac = pos - static_cast<double>(m);

    if constexpr (kPrefetch) {
        prefetchAhead(u.line[0], p0, length);
        prefetchAhead(u.line[1], p1, length);
        prefetchAhead(u.line[2], p2, length);
        prefetchAhead(u.line[3], i0, length);
    }

    const double y0 = u.line[0][p0];
    double y1 = u.line[1][p1];
    double y2 = u.line[2][p2];
    const double t0 = u.line[3][i0];
    const double t1 = u.line[3][i1];

    // Damping: a low one-pole whose complement is low-passed by the second one-pole.
    double* st = u.dampState;
    const double* co = u.dampCoef;
    st[0] = (y0 - st[0]) * co[0] + st[0];
    const double v = (y0 - (st[0] + st[1])) * co[1] + st[1];
    st[1] = v;
    if (u.bypassDamp1 != 0) {
        st[2] = 0.0;
        st[3] = y1;
    } else {
        st[2] = (y1 - st[2]) * co[2] + st[2];
        y1 = (y1 - (st[2] + st[3])) * co[3] + st[3];
        st[3] = y1;
    }
    if (u.bypassDamp2 != 0) {
        st[4] = 0.0;
        st[5] = y2;
    } else {
        st[4] = (y2 - st[4]) * co[4] + st[4];
        y2 = (y2 - (st[4] + st[5])) * co[5] + st[5];
        st[5] = y2;
    }

    // Coupling with the other units.
    double a0;
    double a1;
    double passed;
    if (u.exchangeMode != 0) {
        a0 = u.exchange[u.exchangeRead]; // read before this unit's write
        u.exchange[u.exchangeWrite] = v;
        a1 = y1;
        prevLine1Out = y1;
        passed = a0;
    } else {
        u.exchange[u.exchangeWrite] = v;
        a1 = prevLine1Out;
        prevLine1Out = y1;
        a0 = prevPrevLine0Out;
        passed = v;
    }
    prevPrevLine0Out = prevLine0Out;
    prevLine0Out = passed;

    const double a2 = y2;
    const double a3 = (t1 - t0) * frac + t0;
    const double in = x0 + x1;

    const double m0 = ((a2 + a3) + (a1 + a0)) * u.lineGain[0];
    const double m1 = ((a2 - a3) + (a0 - a1)) * u.lineGain[1];
    const double m2 = ((a1 + a0) - (a2 + a3)) * u.lineGain[2];
    const double m3 = ((a3 - a2) + (a0 - a1)) * u.lineGain[3];

    u.line[0][w] = m0 + in;
    u.line[1][w] = m1 + in;
    u.line[2][w] = m2 + in;
    u.line[3][w] = m3 + in;
    u.writeIndex = (w != 0 ? w : length) - 1;

    acc = ((m3 * u.outGain[3] + m2 * u.outGain[2]) + (m1 * u.outGain[1] + m0 * u.outGain[0])) + acc;
    return x1 * u.erGain;
}

template <bool kPrefetch>
[[gnu::always_inline]] inline double kernelSample(CReverbKernel& k, double x)
{
    if (k.isRamping) {
        k.rampSubCounter = k.rampSubCounter + 1;
        if (k.rampSubCounter >= kRampStepSamples) {
            k.rampSubCounter = 0;
            rampStep(k);
        }
    }

    // A non-finite sample would poison every line for good: it enters as silence.
    if (!std::isfinite(x)) {
        x = 0.0;
    }

    // Input damping: x minus a low one-pole is high-passed at damp-lo, then low-passed at damp-hi.
    k.inputLowState = (x - k.inputLowState) * k.inputLowCoef + k.inputLowState;
    const double y = (x - (k.inputLowState + k.inputHighState)) * k.inputHighCoef + k.inputHighState;
    k.inputHighState = y;

    const std::int32_t n = k.inputDelayIndex;
    k.inputDelay[n] = y;

    // Sums stay in registers across the units.
    double acc = 0.0;
    double er = 0.0;
    double prevLine1Out = k.prevLine1Out;
    double prevLine0Out = k.prevLine0Out;
    double prevPrevLine0Out = k.prevPrevLine0Out;
    const std::int32_t count = k.unitCount;
    for (std::int32_t j = 0; j < count; ++j) {
        er = er + processKernelUnit<kPrefetch>(k.units[j], n, acc, prevLine1Out, prevLine0Out, prevPrevLine0Out);
    }
    k.prevLine1Out = prevLine1Out;
    k.prevLine0Out = prevLine0Out;
    k.prevPrevLine0Out = prevPrevLine0Out;

    k.inputDelayIndex = (n != 0 ? n : k.inputDelayLength) - 1;
    return er + acc;
}

} // namespace

bool kernelBufferSizes(std::int32_t unitCount, double sampleRate, std::int64_t& inputDelaySize,
                       std::int64_t& lineStoreSize)
{
    // Lengths must fit 32-bit indices and byte counts.
    constexpr double kMaxBytes = 2147483647.0;
    if (!(sampleRate > 0.0) || !std::isfinite(sampleRate)) {
        return false;
    }
    const double ring = roundHalfAway(kInputRingSeconds * sampleRate);
    const double line = roundHalfAway(kLineSeconds * sampleRate);
    const double store = 4.0 * clampUnits(unitCount) * line;
    if (ring < 1.0 || line < 1.0 || ring * 8.0 > kMaxBytes || store * 8.0 > kMaxBytes) {
        return false;
    }
    inputDelaySize = static_cast<std::int64_t>(ring);
    lineStoreSize = static_cast<std::int64_t>(store);
    return true;
}

namespace {

// Keeps buffer when it holds at least size doubles, else swaps it for a new one (null when the
// pool could not give one).
double* ensureBuffer(double* buffer, CAudioBufferPool& pool, std::int64_t size)
{
    if (buffer != nullptr && CAudioBufferPool::capacitySamples(buffer) >= size) {
        return buffer;
    }
    CAudioBufferPool::release(buffer);
    return CAudioBufferPool::acquire(&pool, static_cast<std::int32_t>(size * 8));
}

} // namespace

bool allocKernel(CReverbKernel& k, CAudioBufferPool& pool, double fs)
{
    k.hasStorage = false;
    k.unitCount = clampUnits(k.unitCount);
    std::int64_t ringSize = 0;
    std::int64_t storeSize = 0;
    if (!kernelBufferSizes(k.unitCount, fs, ringSize, storeSize)) {
        CAudioLogQueue::process().post("CReverbKernel: unusable sample rate, reverb silent", {fs});
        return false;
    }
    k.inputDelay = ensureBuffer(k.inputDelay, pool, ringSize);
    k.lineStore = ensureBuffer(k.lineStore, pool, storeSize);
    if (k.inputDelay == nullptr || k.lineStore == nullptr) {
        // Whatever was had goes back; the next allocKernel tries again.
        freeKernel(k);
        CAudioLogQueue::process().post("CReverbKernel: no memory for the reverb lines, reverb silent",
                                       {static_cast<double>(ringSize), static_cast<double>(storeSize)});
        return false;
    }

    return layoutKernel(k, fs); // the sizes were checked above: cannot fail here
}

bool layoutKernel(CReverbKernel& k, double fs)
{
    k.hasStorage = false;
    k.unitCount = clampUnits(k.unitCount);
    std::int64_t ringSize = 0;
    std::int64_t storeSize = 0;
    if (k.inputDelay == nullptr || k.lineStore == nullptr || !kernelBufferSizes(k.unitCount, fs, ringSize, storeSize)) {
        return false;
    }
    k.inputDelayLength = static_cast<std::int32_t>(ringSize);
    k.rampSteps = static_cast<std::int32_t>(roundHalfAway(kRampStepSeconds * fs)) + 1;
    k.sampleRate = fs;
    k.inputDelayIndex = 0;

    // Any ramp ends and the targets go too: they were drawn for the old lengths and could lie
    // beyond the new rings. The structure is drawn again before the kernel runs.
    k.isRamping = false;
    k.isRampPending = false;
    const auto lineLength = static_cast<std::int32_t>(roundHalfAway(kLineSeconds * fs));
    for (std::int32_t j = 0; j < k.unitCount; ++j) {
        CReverbUnit& u = k.units[j];
        u.erGain = 0.0;
        u.erGainTarget = 0.0;
        u.tap = 0;
        u.tapTarget = 0;
        for (int i = 0; i < 4; ++i) {
            u.outGain[i] = 0.0;
            u.outGainTarget[i] = 0.0;
            u.lineGain[i] = 0.0;
            u.lineGainTarget[i] = 0.0;
            u.delay[i] = 0;
            u.delayTarget[i] = 0;
        }
        u.inputDelay = k.inputDelay;
        u.inputDelayLength = k.inputDelayLength;
        u.lineLength = lineLength;
        for (int i = 0; i < 4; ++i) {
            u.line[i] = k.lineStore + static_cast<std::int64_t>(4 * j + i) * lineLength;
        }
        // The routing stays inside the units in use until the structure is drawn.
        u.exchange = k.exchange;
        u.exchangeWrite = j;
        u.exchangeRead = j;
        u.writeIndex = 0;
    }
    k.hasStorage = true;
    return true;
}

void freeKernel(CReverbKernel& k)
{
    k.hasStorage = false;
    CAudioBufferPool::release(k.lineStore);
    k.lineStore = nullptr;
    CAudioBufferPool::release(k.inputDelay);
    k.inputDelay = nullptr;
}

void setKernelDamping(CReverbKernel& k, double dampLo, double dampHi)
{
    if (!k.hasStorage) {
        return;
    }
    const double w = 6.283185307179586 / k.sampleRate;

    const double c = std::cos(dampLo * w);
    const double a = (c - 1.0) + std::sqrt((2.0 - c) * (2.0 - c) - 1.0);
    k.inputLowCoef = a;

    // Bisection for the one-pole coefficient whose power gain at dampHi is 10^-0.275, within
    // +-0.5 % in magnitude. The step count is bounded: at a frequency where no coefficient in
    // (0, 1) meets the band (0 Hz, or exactly the sample rate) the interval collapses without
    // meeting it, and an unbounded loop would hang the audio thread.
    const double s = std::sin(dampHi * w);
    const double kc = std::cos(dampHi * w);
    double low = 0.0;
    double high = 1.0;
    double g = 0.5;
    for (int step = 0; step < 200; ++step) {
        g = (low + high) * 0.5;
        const double re = (g - 1.0) * s;
        const double im = g * kc + (1.0 - kc);
        const double m = (re * re + im * im) * 0.5308844442309884 / (g * g);
        if (m >= 1.0) {
            if (m > 1.0100249999999997) {
                low = g;
                continue;
            }
            break;
        }
        if (m < 1.0) {
            if (m < 0.990025) {
                high = g;
                continue;
            }
            break;
        }
        break; // NaN
    }
    k.inputHighCoef = g;

    const std::int32_t n = k.unitCount;
    for (std::int32_t j = 0; j < n; ++j) {
        // Spread the units' damping from 1.03 (first) to 0.97 (last) times the nominal.
        const double t = 1.03 - static_cast<double>(j) * (0.06 / static_cast<double>(n - 1));
        const double tInv = 1.0 / t;
        double* co = k.units[j].dampCoef;
        co[0] = a * tInv;
        co[1] = t * g;
        co[2] = (0.98 * a) * tInv;
        co[3] = t * (2.0 * g) * 0.49;
        co[4] = tInv * (0.96 * a);
        co[5] = t * (2.0 * g) * 0.48;
    }
}

namespace {

// The structure's targets (steps 1 to 5 of the drawing), leaving gen where the routing's draws
// begin. Without gains the early-reflection, feedback and output gains are left as they are (the
// transcendental part of the drawing); the delays and taps are drawn either way.
void drawTargets(CReverbKernel& k, CStructureGenerator& gen, std::int32_t f, std::int32_t variation, double c,
                 double d, double e, bool gains)
{
    const double fs = k.sampleRate;
    const std::int32_t n = k.unitCount;
    const double K = static_cast<double>(variation) - 1.0;

    // Seeds 32-bit arithmetic with wrap-around, then sign-extends.
    const auto seed = static_cast<std::int32_t>(static_cast<std::uint32_t>(k.outChannel) +
                                                32u * static_cast<std::uint32_t>(variation) +
                                                2u * static_cast<std::uint32_t>(k.inChannel));
    gen.seed(seed);

    // Bounds of the four line times, from short (line 0) to long (line 3).
    const double u = 0.05000000000000002 * d + 0.09;
    const double H = 0.054 * d + 0.006;
    const double I = 0.036000000000000004 * d + 0.004;
    const double G = 0.03 * d + 0.08;
    const double lo[4] = {I, (H - I) * 0.3333333333333333 + I, (H - I) * 0.6666666666666666 + I, H};
    const double hi[4] = {G, (u - G) * 0.3333333333333333 + G, (u - G) * 0.6666666666666666 + G, u};

    for (std::int32_t j = 0; j < n; ++j) {
        CReverbUnit& un = k.units[j];
        for (int i = 0; i < 4; ++i) {
            const double o = static_cast<double>(gen.next32());
            un.lineTime[i] = lo[i] + o * ((hi[i] - lo[i]) * kTwoPow32Inv);
            un.delayTarget[i] = toIndex(roundHalfAway(fs * un.lineTime[i]) - 1.0, 0, un.lineLength - 1);
        }
    }

    // Room model: every unit stands for one first-order reflection on a wall of a room 10F x 6F,
    // listener at (6F, 3F), source at (2F, Gx).
    const double W = std::exp(3.7410652072845063 * c - 1.9661128563728327);
    const double F = (0.4 * d + 0.8) * W;
    const double F2 = 2.0 * F;
    const double F3 = 3.0 * F;
    const double F4 = 4.0 * F;
    const double F6 = 6.0 * F;
    const double F8 = 8.0 * F;
    const double F10 = 10.0 * F;
    const double Gx = k.inChannel == 0 ? 0.5999999999999999 * F : 5.4 * F;
    const double dx = -F4;
    const double dy = Gx - F3;
    const double Y = std::sqrt(dx * dx + dy * dy);
    const std::int32_t N = (3 * n) / 4;
    const double invN = 1.0 / static_cast<double>(N);
    const double invBack = 1.0 / static_cast<double>(n - N);
    const double jitterScale = e * e * kTwoPow32Inv;
    const double invW3fs = 1.0 / (3.0 * W * fs);
    double l = 0.0;

    for (std::int32_t j = 0; j < n; ++j) {
        CReverbUnit& un = k.units[j];
        const double jd = static_cast<double>(j);
        double o0;
        double o1;
        if (j < N) {
            // Side walls.
            double P;
            double sy;
            if (j % 2 == 0) {
                P = (jd * 0.8 * invN + 0.2) * F10;
                sy = Gx;
            } else {
                P = ((jd * 0.8 + 0.4) * invN + 0.2) * F10;
                sy = Gx - F6;
            }
            const double lx = P - F6;
            const double sx = F2 - P;
            o0 = lx * lx + F3 * F3;
            o1 = sx * sx + sy * sy;
        } else {
            // Far wall.
            double m;
            if (j % 2 == 0) {
                m = static_cast<double>(j - N) * F3 * invBack;
            } else {
                m = ((jd + (0.5 - static_cast<double>(N))) * (-0.5) * invBack + 1.0) * F6;
            }
            const double gm = Gx - m;
            const double mf = m - F3;
            o0 = gm * gm + (-F8) * (-F8);
            o1 = mf * mf + F4 * F4;
        }
        const double o = static_cast<double>(gen.next32());
        // 0.0029069767441860465 = 1/344: seconds per metre of sound.
        const double T = o * jitterScale + (std::sqrt(o1) + std::sqrt(o0) - Y) * 0.0029069767441860465;
        un.tapTarget = toIndex(roundHalfAway(T * fs), 0, k.inputDelayLength - 1);
        if (!gains) {
            continue;
        }
        const double R = std::exp((2.15 * K - 51.6) * T);
        un.erGainTarget = j < N ? R : -R;
        for (int i = 0; i < 4; ++i) {
            // 60 dB of loss in 3W seconds.
            un.lineGainTarget[i] =
                0.5 * std::exp2(-9.965784284662087 * static_cast<double>(un.delayTarget[i] + 1) * invW3fs);
        }
        if (j == 0 || R > l) {
            l = R;
        }
    }

    if (!gains) {
        return;
    }

    // Levels; 0.11512925464970228 turns decibels into a natural exponent.
    const double q1 = std::exp(((std::fabs(0.5 - c) + (1.0 - d)) * (-0.25) * K + (5.0 * d + (-4.0 * c - 9.0308999))) *
                               0.11512925464970228);
    double S = (1.0 - d - c) * 0.125 + 1.225;
    if (k.inChannel != k.outChannel) {
        S = 1.0 / S;
    }
    const double q2 =
        std::exp(((std::fabs(0.5 - d) * 0.375 + 0.5) * K + 5.0 * (0.5 - d)) * 0.11512925464970228);
    const double h = f == 0 ? 1.0 : (f == 1 ? 0.64 : 0.7);
    const double Z = S * q1 / std::sqrt(static_cast<double>(n));
    const double LG = h * (static_cast<double>(n - 16) * (-0.01) + 1.0) * Z;
    const double E = q2 * 1.6 * Z;
    const double erScale = E / l;
    const double invU = 1.0 / u;
    for (std::int32_t j = 0; j < n; ++j) {
        CReverbUnit& un = k.units[j];
        un.erGainTarget = un.erGainTarget * erScale;
        for (int i = 0; i < 4; ++i) {
            un.outGainTarget[i] = std::exp(un.lineTime[i] * (-0.6931471805599453) * invU) * LG;
        }
    }
}

// Step 7 of the drawing: the routing, from gen's next draws, at once.
void drawRouting(CReverbKernel& k, CStructureGenerator& gen, std::int32_t f)
{
    const std::int32_t n = k.unitCount;
    for (std::int32_t j = 0; j < n; ++j) {
        CReverbUnit& un = k.units[j];
        un.exchangeWrite = j;
        un.exchangeRead = j;
        un.exchange = k.exchange;
        un.exchangeMode = f;
    }
    const double pScale = static_cast<double>(n) * kTwoPow32Inv;
    for (std::int32_t j = 0; j < n; ++j) {
        const double o = static_cast<double>(gen.next32());
        const auto p = static_cast<std::int32_t>(o * pScale);
        const std::int32_t prev = f < 2 ? j : k.units[j].exchangeRead;
        k.units[j].exchangeRead = p;
        k.units[p].exchangeRead = prev;
    }
}

} // namespace

void buildKernelNetwork(CReverbKernel& k, std::int32_t f, std::int32_t variation, double c, double d, double e)
{
    if (!k.hasStorage) {
        return;
    }
    CStructureGenerator gen;
    drawTargets(k, gen, f, variation, c, d, e, true);

    // Ramp towards the new targets, or queue it behind the running one.
    if (k.isRamping) {
        k.isRampPending = true;
    } else {
        k.isRamping = true;
        k.isRampPending = false;
        k.rampRemaining = k.rampSteps;
        k.rampSubCounter = 0;
        startRamp(k);
    }

    // Routing changes at once.
    drawRouting(k, gen, f);
}

bool buildKernelNetworkPending(CReverbKernel& k, std::int32_t f, std::int32_t variation, double c, double d, double e)
{
    if (!k.hasStorage || !k.isRamping) {
        return false;
    }
    CStructureGenerator gen;
    drawTargets(k, gen, f, variation, c, d, e, false);
    k.isRampPending = true;
    drawRouting(k, gen, f);
    return true;
}

void finishKernelNetworkGains(CReverbKernel& k, std::int32_t f, std::int32_t variation, double c, double d, double e)
{
    if (!k.hasStorage) {
        return;
    }
    CStructureGenerator gen;
    drawTargets(k, gen, f, variation, c, d, e, true);
}

void resetKernel(CReverbKernel& k)
{
    if (!k.hasStorage) {
        return;
    }
    for (std::int32_t j = 0; j < k.unitCount; ++j) {
        CReverbUnit& u = k.units[j];
        for (int i = 0; i < 4; ++i) {
            std::memset(u.line[i], 0, sizeof(double) * static_cast<std::size_t>(u.lineLength));
        }
    }
    std::memset(k.inputDelay, 0, sizeof(double) * static_cast<std::size_t>(k.inputDelayLength));
    resetKernelState(k);
}

void resetKernelState(CReverbKernel& k)
{
    if (!k.hasStorage) {
        return;
    }
    const double omega = 1.5707963267948966 / k.sampleRate; // 0.25 Hz
    for (std::int32_t j = 0; j < k.unitCount; ++j) {
        CReverbUnit& u = k.units[j];
        u.erGain = u.erGainTarget;
        for (int i = 0; i < 4; ++i) {
            u.outGain[i] = u.outGainTarget[i];
            u.lineGain[i] = u.lineGainTarget[i];
            u.delay[i] = u.delayTarget[i];
        }
        u.tap = u.tapTarget;
        u.writeIndex = 0;
        for (double& st : u.dampState) {
            st = 0.0;
        }
        const double phi = static_cast<double>(j) * 6.283185307179586 / static_cast<double>(k.unitCount);
        u.lfo = std::sin(phi) * 0.005;
        u.lfoPrev = std::sin(phi - omega) * 0.005;
        u.lfoCoef = 2.0 * std::cos(omega);
        u.lfoOffset = 0.005;
    }
    for (std::int32_t j = 0; j < k.unitCount; ++j) {
        k.exchange[j] = 0.0;
    }
    k.isRamping = false;
    k.inputDelayIndex = 0;
    k.inputLowState = 0.0;
    k.inputHighState = 0.0;
    k.prevLine1Out = 0.0;
    k.prevLine0Out = 0.0;
    k.prevPrevLine0Out = 0.0;
}

double processKernelSample(CReverbKernel& k, double x)
{
    if (!k.hasStorage) {
        return 0.0;
    }
    return wantsPrefetch(k) ? kernelSample<true>(k, x) : kernelSample<false>(k, x);
}

void processKernelBlock(CReverbKernel& k, const double* in, double* out, std::int32_t n)
{
    if (!k.hasStorage) {
        for (std::int32_t i = 0; i < n; ++i) {
            out[i] = 0.0;
        }
        return;
    }
    if (wantsPrefetch(k)) {
        for (std::int32_t i = 0; i < n; ++i) {
            out[i] = kernelSample<true>(k, in[i]);
        }
    } else {
        for (std::int32_t i = 0; i < n; ++i) {
            out[i] = kernelSample<false>(k, in[i]);
        }
    }
}

} // namespace kep
