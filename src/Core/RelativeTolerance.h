#pragma once
// When two doubles count as equal, one rule for the whole code: |a - b| <= (|a| + |b|) x
// kRelativeTolerance. Setters and change events compare with it and do nothing for equal values.
// A value that is not finite equals only itself (NaN equals NaN, and an infinity only the same
// infinity), so a change to or from NaN is always seen and NaN written over NaN is no change.
// Inline and without allocation, so the audio path may use it.

#include <cmath>

namespace kep {

// The relative tolerance of equal doubles (just above the double's machine epsilon).
inline constexpr double kRelativeTolerance = 2.2204461e-16;

// a and b are equal within the relative tolerance (see above for values that are not finite).
inline bool nearlyEqual(double a, double b) noexcept
{
    if (!std::isfinite(a) || !std::isfinite(b)) {
        return a == b || (std::isnan(a) && std::isnan(b));
    }
    return std::fabs(a - b) <= (std::fabs(a) + std::fabs(b)) * kRelativeTolerance;
}

} // namespace kep
