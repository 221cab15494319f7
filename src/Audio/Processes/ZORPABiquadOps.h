#pragma once
// Ops that run one second-order IIR section (biquad, direct form II) over a block: an init op, an
// update op and five process ops, one for any numerator and four for numerators of a known shape
// (low-pass b0·(1, 2, 1), high-pass b0·(1, −2, 1), band-pass b0·(1, 0, −1), notch (b0, b1, b0)).
//
// Coefficient buffer (argument 1 of init and update): b0, b1, b2, a1, a2 of
// H(z) = (b0 + b1·z⁻¹ + b2·z⁻²) / (1 + a1·z⁻¹ + a2·z⁻²), already divided by a0.
//
// A coefficient change never jumps: update starts a crossfade of kFadeSeconds with a raised-cosine
// weight, during which the old coefficients run on a copy of the state and the output blends into a
// path whose coefficients move from the old set to the new one. A change that arrives during a
// crossfade waits (the last one wins) and starts the next crossfade when the running one ends.
//
// Arguments: init/update: 0 = state block, 1 = coefficients, constant = sample rate (init only);
// process: 0 = output, 1 = state block, 2 = input, sample count = samples to filter (output and
// input may be the same buffer). The state block is kStateBytes of a pool buffer.

#include "Audio/Processes/CZORPAOpDesc.h"
#include "Audio/Processes/CZORPAOpSet.h"

#include <cstdint>

namespace kep {

struct CZORPAOpCall;

// The layout of a section's state block. Feedback coefficients are stored negated.
struct CZORPABiquadState {
    double current[5];       // b0, b1, b2, −a1, −a2 in use
    double w[2];             // w1, w2: the direct-form-II delay elements
    double wOld[2];          // w1′, w2′: the old coefficients' path during a crossfade
    double target[5];        // what the running crossfade moves to
    double h;                // crossfade oscillator: 0.5·cos(k·π/N) at sample k
    double hPrevious;        // its previous value
    double multiplier;       // 2·cos(π/N)
    std::int32_t remaining;  // crossfade samples still to run; 0 = idle
    double pending[5];       // a change waiting for the running crossfade to end
    std::uint8_t hasPending; // set while pending holds a change
    std::int32_t fadeLength; // N, in samples
};

inline constexpr std::int32_t kZORPABiquadStateBytes = 224;
inline constexpr double kZORPABiquadFadeSeconds = 0.025;
static_assert(sizeof(CZORPABiquadState) <= kZORPABiquadStateBytes, "the state fits the op set's block");

void zorpaFltBiqInit(CZORPAOpCall& call);
void zorpaFltBiqUpdate(CZORPAOpCall& call);
void zorpaFltBiqCommon(CZORPAOpCall& call);
void zorpaFltBiqLowPass(CZORPAOpCall& call);
void zorpaFltBiqHighPass(CZORPAOpCall& call);
void zorpaFltBiqBandPass(CZORPAOpCall& call);
void zorpaFltBiqNotch(CZORPAOpCall& call);

inline constexpr CZORPAOpDesc kZORPAFltBiqInit{&zorpaFltBiqInit, 2, 1, "ZORPA_fltbiqi"};
inline constexpr CZORPAOpDesc kZORPAFltBiqUpdate{&zorpaFltBiqUpdate, 2, 1, "ZORPA_fltbiqu"};
inline constexpr CZORPAOpDesc kZORPAFltBiqCommon{&zorpaFltBiqCommon, 3, 3, "ZORPA_fltbiqcommon"};
inline constexpr CZORPAOpDesc kZORPAFltBiqLowPass{&zorpaFltBiqLowPass, 3, 3, "ZORPA_fltbiqlp"};
inline constexpr CZORPAOpDesc kZORPAFltBiqHighPass{&zorpaFltBiqHighPass, 3, 3, "ZORPA_fltbiqhp"};
inline constexpr CZORPAOpDesc kZORPAFltBiqBandPass{&zorpaFltBiqBandPass, 3, 3, "ZORPA_fltbiqbp"};
inline constexpr CZORPAOpDesc kZORPAFltBiqNotch{&zorpaFltBiqNotch, 3, 3, "ZORPA_fltbiqnotch"};

// Numerator shapes, which pick the process op: 0 any, 1 low-pass, 2 high-pass, 3 band-pass, 4 notch.
inline constexpr std::int32_t kZORPABiquadKindCount = 5;
// The op-set id of a shape (11 + kind) and the op set that runs it.
inline constexpr std::int32_t kZORPABiquadFirstOpSetId = 11;
inline constexpr CZORPAOpSet kZORPABiquadOpSets[kZORPABiquadKindCount] = {
    {&kZORPAFltBiqInit, &kZORPAFltBiqUpdate, &kZORPAFltBiqCommon, kZORPABiquadStateBytes},
    {&kZORPAFltBiqInit, &kZORPAFltBiqUpdate, &kZORPAFltBiqLowPass, kZORPABiquadStateBytes},
    {&kZORPAFltBiqInit, &kZORPAFltBiqUpdate, &kZORPAFltBiqHighPass, kZORPABiquadStateBytes},
    {&kZORPAFltBiqInit, &kZORPAFltBiqUpdate, &kZORPAFltBiqBandPass, kZORPABiquadStateBytes},
    {&kZORPAFltBiqInit, &kZORPAFltBiqUpdate, &kZORPAFltBiqNotch, kZORPABiquadStateBytes},
};

} // namespace kep
