/*
 * Turns the slot values into four gains and a variant, then applies them to a channel pair as sum
 * and difference arithmetic. init settles which slot supplies the width, so it has to run before
 * update. update derives the gains step by step and ends in chooseVariant; process only reads what
 * update left behind. Per block, process takes the mono path, passes the inputs on, or calls run,
 * which dispatches to one runVariant instance.
 */
#include "Audio/Processes/CModMidSideModule.h"

#include "Audio/CAudioBufferPool.h"
#include "Audio/CAudioProcessTerminalBase.h"
#include "Audio/Processes/CModMidSideDef.h"
#include "Core/RelativeTolerance.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kep {

namespace {

// The order is shared with kFallback and with the indices bound in registerParams, so a new slot
// must be placed at the same position in each.
enum MidSideSlot : std::int32_t {
    kMode,
    kMix,
    kSwap,
    kMid180,
    kMidGain,
    kMidMute,
    kMidPan,
    kSideGain,
    kSideMute,
    kSidePan,
    kSide180,
    kStereo,
};

// What update reads when a slot has no value. The width ("stereo") reads 1, an unchanged image.
constexpr double kFallback[CModMidSideModule::kSlotCount] = {0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1};

bool isUnity(double g) noexcept
{
    return nearlyEqual(g, 1.0);
}

// The gain of the panned side of a pan p: g x (1 + cos(pi |p|)) / 2.
double panned(double p, double g) noexcept
{
    // Adding pi flips the cosine's sign, so p = 0 gives g, |p| = 0.5 gives g / 2 and |p| = 1 gives
    // 0.
    return (0.5 - std::cos(std::numbers::pi * std::fabs(p) + std::numbers::pi) * 0.5) * g;
}

} // namespace

void CModMidSideModule::registerParams()
{
    for (std::int32_t i = 0; i < kSlotCount; ++i) {
        bindSlot(i, changed_[i], sources_[i]);
    }
}

void CModMidSideModule::init()
{
    // Without a terminal, or with a definition of another type, the width falls back to the "mix"
    // slot.
    const auto* def = terminal() != nullptr ? dynamic_cast<const CModMidSideDef*>(terminal()->definition()) : nullptr;
    noise_ = def != nullptr && def->isNoise();
}

void CModMidSideModule::update()
{
    double v[kSlotCount];
    for (std::int32_t i = 0; i < kSlotCount; ++i) {
        v[i] = readSlot(sources_[i], kFallback[i]);
    }
    const bool swap = v[kSwap] >= 0.5;
    // Swapping exchanges A and B before the arithmetic: encoding then negates the side signal and
    // leaves mid alone, while decoding treats the second channel as mid.
    first_ = swap ? 1 : 0;
    second_ = swap ? 0 : 1;
    // Rounded first, then held to the three modes: 1.6 becomes 2, and 7 also becomes 2.
    mode_ = static_cast<std::int32_t>(std::clamp<long>(std::lround(v[kMode]), 0, 2));

    // Maps stereo 1 to w = 0.5, the neutral point, and stereo 0 to w = 0.25, so the noise width
    // never narrows fully to mono at 0.
    const double w = noise_ ? v[kStereo] * 0.25 + 0.25 : v[kMix];
    const double c = std::cos(std::numbers::pi * w);
    const bool mid180 = v[kMid180] >= 0.5;
    double m = 0.0;
    if (std::lround(v[kMidMute]) == 0) {
        // At w = 0.5 the cosine is 0 and the factor is 1 x 1 = 1; at w = 0 it is 0.5 x 2 = 1, and
        // at w = 1 it is 0.
        m = (0.5 + w) * (c + 1.0) * v[kMidGain];
        if (mid180) {
            m = -m;
        }
    }
    // Taken before the pans and the noise correction, so a single-channel input gets neither.
    monoGain_ = m;
    double s = 0.0;
    if (std::lround(v[kSideMute]) == 0) {
        // The side factor runs from 0 at w = 0 through 1 at w = 0.5 to 2 at w = 1.
        s = v[kSideGain] * (1.0 - c);
        if (mid180) {
            s = -s;
        }
        if (v[kSide180] >= 0.5) {
            s = -s;
        }
    }
    midLeft_ = midRight_ = m;
    sideLeft_ = sideRight_ = s;
    // Encoding outputs mid and side themselves, not left and right, so pans have no meaning there
    // and the left and right gains stay equal.
    if (mode_ != 0) {
        // A positive pan lowers the left gain and a negative one the right; the other side keeps
        // the full gain.
        if (std::fabs(v[kMidPan]) >= 0.0001) {
            (v[kMidPan] >= 0.0 ? midLeft_ : midRight_) = panned(v[kMidPan], m);
        }
        if (std::fabs(v[kSidePan]) >= 0.0001) {
            (v[kSidePan] >= 0.0 ? sideLeft_ : sideRight_) = panned(v[kSidePan], s);
        }
    }
    if (noise_) {
        // 10^(0.15 - 0.3 w): louder when narrow, quieter when wide.
        const double k = std::exp(w * -0.6907755278982137 + 0.34538776394910686);
        // All four gains scale alike, so the balance and the pans are kept; at w = 0.5 the factor
        // is 1.
        midLeft_ *= k;
        midRight_ *= k;
        sideLeft_ *= k;
        sideRight_ *= k;
    }
    // Must come last, because the choice compares the finished gains.
    chooseVariant();
}

void CModMidSideModule::chooseVariant() noexcept
{
    const bool allUnity = isUnity(midLeft_) && isUnity(midRight_) && isUnity(sideLeft_) && isUnity(sideRight_);
    const bool equal = nearlyEqual(midLeft_, midRight_) && nearlyEqual(sideLeft_, sideRight_);
    switch (mode_) {
    case 0:
        // The left gains are enough here: without pans the right ones hold the same values.
        variant_ = isUnity(midLeft_) && isUnity(sideLeft_) ? Variant::EncodeUnity : Variant::Encode;
        break;
    case 1:
        variant_ = equal ? (allUnity ? Variant::DecodeUnity : Variant::DecodeEqual) : Variant::DecodeUnequal;
        break;
    default:
        variant_ = equal ? Variant::InlineEqual : Variant::InlineUnequal;
        break;
    }
    // Only inline mode can be skipped, since encoding and decoding at unity gives the inputs back;
    // the other modes change the signal even at unity.
    active_ = mode_ != 2 || !allUnity;
}

namespace {

// One variant over a block; the variant is chosen once per block, not per sample.
template <CModMidSideModule::Variant V>
void runVariant(const double* a, const double* b, double* out0, double* out1, std::int32_t n, double ml, double mr,
                double sl, double sr) noexcept
{
    using Variant = CModMidSideModule::Variant;
    for (std::int32_t i = 0; i < n; ++i) {
        const double va = a[i];
        const double vb = b[i];
        // d = (A - B) / 2 and m = B + d = (A + B) / 2: for A = 1 and B = 0.5, d = 0.25 and m =
        // 0.75.
        const double d = (vb - va) * -0.5;
        const double m = vb + d;
        if constexpr (V == Variant::EncodeUnity) {
            out0[i] = m;
            out1[i] = d;
        } else if constexpr (V == Variant::Encode) {
            out0[i] = m * ml;
            out1[i] = d * sl;
        } else if constexpr (V == Variant::DecodeUnity) {
            // No halving, as the encoder has already done it: mid 0.75 and side 0.25 give back 1
            // and 0.5.
            out0[i] = vb + va;
            out1[i] = va - vb;
        } else if constexpr (V == Variant::DecodeEqual) {
            out0[i] = vb * sl + va * ml;
            out1[i] = va * ml - vb * sl;
        } else if constexpr (V == Variant::DecodeUnequal) {
            out0[i] = sl * vb + ml * va;
            out1[i] = mr * va - sr * vb;
        } else if constexpr (V == Variant::InlineEqual) {
            out0[i] = m * ml + d * sl;
            out1[i] = m * ml - d * sl;
        } else {
            out0[i] = d * sl + m * ml;
            // The right output takes its own gains, as a pan has made at least one pair differ.
            out1[i] = m * mr - d * sr;
        }
    }
}

} // namespace

void CModMidSideModule::run(const double* a, const double* b, double* out0, double* out1,
                            std::int32_t n) const noexcept
{
    const double ml = midLeft_;
    const double mr = midRight_;
    const double sl = sideLeft_;
    const double sr = sideRight_;
    switch (variant_) {
    case Variant::EncodeUnity:
        runVariant<Variant::EncodeUnity>(a, b, out0, out1, n, ml, mr, sl, sr);
        break;
    case Variant::Encode:
        runVariant<Variant::Encode>(a, b, out0, out1, n, ml, mr, sl, sr);
        break;
    case Variant::DecodeUnity:
        runVariant<Variant::DecodeUnity>(a, b, out0, out1, n, ml, mr, sl, sr);
        break;
    case Variant::DecodeEqual:
        runVariant<Variant::DecodeEqual>(a, b, out0, out1, n, ml, mr, sl, sr);
        break;
    case Variant::DecodeUnequal:
        runVariant<Variant::DecodeUnequal>(a, b, out0, out1, n, ml, mr, sl, sr);
        break;
    case Variant::InlineEqual:
        runVariant<Variant::InlineEqual>(a, b, out0, out1, n, ml, mr, sl, sr);
        break;
    case Variant::InlineUnequal:
        runVariant<Variant::InlineUnequal>(a, b, out0, out1, n, ml, mr, sl, sr);
        break;
    }
}

void CModMidSideModule::process()
{
    const std::int32_t n = blockLength();
    const std::int32_t count = inputCount();
    if (count == 1) {
        const double* in = inputBuffer(0);
        // A missing buffer takes the same route as a gain of about 1, so no output buffer is
        // acquired.
        if (in == nullptr || isUnity(monoGain_)) {
            passInput(0, 0);
            return;
        }
        if (double* out = acquireOutput(0, 0)) {
            for (std::int32_t i = 0; i < n; ++i) {
                out[i] = in[i] * monoGain_;
            }
        }
        return;
    }
    if (count >= 2) {
        const double* a = inputBuffer(first_);
        const double* b = inputBuffer(second_);
        if (!active_ || a == nullptr || b == nullptr) {
            // The swapped indices are used here too, so swap still exchanges the channels when no
            // arithmetic runs.
            passInput(0, first_);
            passInput(1, second_);
        } else {
            double* out0 = acquireOutput(0, first_);
            double* out1 = acquireOutput(1, second_);
            // Without both buffers the stage passes this block through (acquireOutput already
            // passed the input of the output it could not serve).
            if (out0 != nullptr && out1 != nullptr) {
                run(a, b, out0, out1, n);
            } else if (out0 != nullptr) {
                // One computed output beside one untouched input would be a broken pair, so the
                // buffer obtained is given back and this channel passes as well.
                CAudioBufferPool::release(out0);
                passInput(0, first_);
            } else if (out1 != nullptr) {
                CAudioBufferPool::release(out1);
                passInput(1, second_);
            }
        }
    }
    for (std::int32_t i = 2; i < count; ++i) {
        passInput(i, i);
    }
}

} // namespace kep
