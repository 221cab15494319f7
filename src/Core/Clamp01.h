#pragma once
// Holding a value to the unit interval, one rule for the whole code: below 0 gives 0, above 1
// gives 1, NaN gives 0 (the sign of a zero is kept). Inline and without allocation, so the audio
// path may use it.

namespace kep {

// x held to 0..1; NaN gives 0.
inline double clamp01(double x) noexcept
{
    return !(x >= 0.0) ? 0.0 : (x > 1.0 ? 1.0 : x);
}

} // namespace kep
