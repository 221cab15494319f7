#include "Audio/Processes/ZORPABiquadOps.h"

#include "Audio/Processes/CZORPAOpCall.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <numbers>

namespace kep {

namespace {

// The state block is a pool buffer of doubles: it is copied in and out rather than aliased.
CZORPABiquadState loadState(const double* block) noexcept
{
    CZORPABiquadState s;
    std::memcpy(&s, block, sizeof s);
    return s;
}

void storeState(double* block, const CZORPABiquadState& s) noexcept
{
    std::memcpy(block, &s, sizeof s);
}

// b0, b1, b2, a1, a2 into the stored layout b0, b1, b2, −a1, −a2.
void storeCoefficients(double* to, const double* coefficients) noexcept
{
    to[0] = coefficients[0];
    to[1] = coefficients[1];
    to[2] = coefficients[2];
    to[3] = -coefficients[3];
    to[4] = -coefficients[4];
}

// Starts a crossfade from the current set to the target set: the old set goes on running on a copy
// of the state, the weight of the new path rises along half a cosine period over N samples.
void startFade(CZORPABiquadState& s) noexcept
{
    const double theta = std::numbers::pi / s.fadeLength;
    s.h = 0.5;
    s.hPrevious = 0.5 * std::sin(std::numbers::pi / 2.0 - theta);
    s.multiplier = 2.0 * std::cos(theta);
    s.remaining = s.fadeLength;
    s.wOld[0] = s.w[0];
    s.wOld[1] = s.w[1];
}

// Step 2 of the difference equation for each numerator shape; c is a stored set, w the new delay
// element, w1 and w2 the previous ones.
struct Common {
    static double output(const double* c, double w, double w1, double w2) noexcept
    {
        return c[0] * w + c[1] * w1 + c[2] * w2;
    }
};
struct LowPass {
    static double output(const double* c, double w, double w1, double w2) noexcept
    {
        return c[0] * (w + 2.0 * w1 + w2);
    }
};
struct HighPass {
    static double output(const double* c, double w, double w1, double w2) noexcept
    {
        return c[0] * (w - 2.0 * w1 + w2);
    }
};
struct BandPass {
    static double output(const double* c, double w, double /*w1*/, double w2) noexcept { return c[0] * (w - w2); }
};
struct Notch {
    static double output(const double* c, double w, double w1, double w2) noexcept
    {
        return c[0] * (w + w2) + c[1] * w1;
    }
};

// Samples i to n - 1 with the coefficients c and the delay elements wState (w1, w2), no crossfade.
template <typename Shape>
void runSettled(const double* c, double* wState, const double* in, double* out, std::int32_t i, std::int32_t n) noexcept
{
    const double k[5] = {c[0], c[1], c[2], c[3], c[4]};
    double w1 = wState[0];
    double w2 = wState[1];
    for (; i < n; ++i) {
        const double w = in[i] + k[3] * w1 + k[4] * w2;
        out[i] = Shape::output(k, w, w1, w2);
        w2 = w1;
        w1 = w;
    }
    wState[0] = w1;
    wState[1] = w2;
}

template <typename Shape> void processBlock(CZORPAOpCall& call) noexcept
{
    const std::int32_t n = call.sampleCount;
    if (n <= 0) {
        return;
    }
    double* out = call.arguments[0];
    const double* in = call.arguments[2];
    // Outside a crossfade a block reads only the coefficients in use and the delay elements and
    // writes back only the latter: short blocks would otherwise spend more on copying the whole
    // state in and out than on filtering.
    auto* block = reinterpret_cast<unsigned char*>(call.arguments[1]);
    std::int32_t remaining = 0;
    std::memcpy(&remaining, block + offsetof(CZORPABiquadState, remaining), sizeof remaining);
    if (remaining <= 0) {
        double c[5];
        double w[2];
        std::memcpy(c, block + offsetof(CZORPABiquadState, current), sizeof c);
        std::memcpy(w, block + offsetof(CZORPABiquadState, w), sizeof w);
        runSettled<Shape>(c, w, in, out, 0, n);
        std::memcpy(block + offsetof(CZORPABiquadState, w), w, sizeof w);
        return;
    }
    CZORPABiquadState s = loadState(call.arguments[1]);

    std::int32_t i = 0;
    while (i < n && s.remaining > 0) {
        const double x = in[i];
        const double a = 0.5 + s.h;
        const double b = 0.5 - s.h;

        const double wOld = x + s.current[3] * s.wOld[0] + s.current[4] * s.wOld[1];
        const double yOld = Shape::output(s.current, wOld, s.wOld[0], s.wOld[1]);
        s.wOld[1] = s.wOld[0];
        s.wOld[0] = wOld;

        double mix[5];
        for (int k = 0; k < 5; ++k) {
            mix[k] = a * s.current[k] + b * s.target[k];
        }
        const double w = x + mix[3] * s.w[0] + mix[4] * s.w[1];
        const double yMix = Shape::output(mix, w, s.w[0], s.w[1]);
        s.w[1] = s.w[0];
        s.w[0] = w;

        out[i++] = a * yOld + b * yMix;

        const double hNext = s.multiplier * s.h - s.hPrevious;
        s.hPrevious = s.h;
        s.h = hNext;
        if (--s.remaining == 0) {
            std::memcpy(s.current, s.target, sizeof s.current);
            if (s.hasPending != 0) {
                std::memcpy(s.target, s.pending, sizeof s.target);
                s.hasPending = 0;
                startFade(s);
            }
        }
    }

    if (i < n) {
        runSettled<Shape>(s.current, s.w, in, out, i, n);
    }
    storeState(call.arguments[1], s);
}

// N = the fade time in samples, rounded half away from zero. At least one sample, so that a
// change is never lost, also for a sample rate the owner should not have passed.
std::int32_t fadeLength(double sampleRate) noexcept
{
    const double samples = kZORPABiquadFadeSeconds * sampleRate;
    if (!(samples >= 1.0)) {
        return 1;
    }
    if (samples >= 2147483647.0) {
        return 2147483647;
    }
    return static_cast<std::int32_t>(std::floor(samples + 0.5));
}

} // namespace

void zorpaFltBiqInit(CZORPAOpCall& call)
{
    CZORPABiquadState s;
    std::memset(&s, 0, sizeof s);
    storeCoefficients(s.current, call.arguments[1]);
    s.fadeLength = fadeLength(call.constant);
    storeState(call.arguments[0], s);
}

void zorpaFltBiqUpdate(CZORPAOpCall& call)
{
    CZORPABiquadState s = loadState(call.arguments[0]);
    if (s.remaining > 0) {
        storeCoefficients(s.pending, call.arguments[1]);
        s.hasPending = 1;
    } else {
        storeCoefficients(s.target, call.arguments[1]);
        startFade(s);
    }
    storeState(call.arguments[0], s);
}

void zorpaFltBiqCommon(CZORPAOpCall& call)
{
    processBlock<Common>(call);
}

void zorpaFltBiqLowPass(CZORPAOpCall& call)
{
    processBlock<LowPass>(call);
}

void zorpaFltBiqHighPass(CZORPAOpCall& call)
{
    processBlock<HighPass>(call);
}

void zorpaFltBiqBandPass(CZORPAOpCall& call)
{
    processBlock<BandPass>(call);
}

void zorpaFltBiqNotch(CZORPAOpCall& call)
{
    processBlock<Notch>(call);
}

} // namespace kep
