#pragma once
// Rounding to whole numbers, one rule for the whole code: half away from zero, floor(x + 0.5) for
// x >= 0 and -floor(0.5 - x) below. The conversions to integer types either report a value that
// does not fit (tryRoundToInt32, tryRoundToInt64: NaN, infinities and values beyond the type's
// range), or saturate (roundToInt32, roundToInt64: NaN gives 0, values beyond the range the nearer
// end). Inline and without allocation, so the audio path may use them.

#include <cmath>
#include <cstdint>
#include <limits>

namespace kep {

// x rounded half away from zero, as a double; NaN and infinities stay as they are.
inline double roundHalfAwayFromZero(double x) noexcept
{
    return x >= 0.0 ? std::floor(x + 0.5) : -std::floor(0.5 - x);
}

// True, with out = x rounded half away from zero, when that lies within Int's range; false (out
// untouched) for NaN, infinities and values beyond it.
template <typename Int> inline bool tryRoundTo(double x, Int& out) noexcept
{
    // Both ends as doubles are exact: the lowest is a power of two, and so is the highest plus one.
    constexpr double lo = static_cast<double>(std::numeric_limits<Int>::min());
    const double r = roundHalfAwayFromZero(x);
    if (!(r >= lo && r < -lo)) {
        return false;
    }
    out = static_cast<Int>(r);
    return true;
}

inline bool tryRoundToInt32(double x, std::int32_t& out) noexcept
{
    return tryRoundTo(x, out);
}

inline bool tryRoundToInt64(double x, std::int64_t& out) noexcept
{
    return tryRoundTo(x, out);
}

// x rounded half away from zero and held to Int's range; NaN gives 0.
template <typename Int> inline Int roundHeldTo(double x) noexcept
{
    if (std::isnan(x)) {
        return 0;
    }
    Int out = x < 0.0 ? std::numeric_limits<Int>::min() : std::numeric_limits<Int>::max();
    tryRoundTo(x, out);
    return out;
}

inline std::int32_t roundToInt32(double x) noexcept
{
    return roundHeldTo<std::int32_t>(x);
}

inline std::int64_t roundToInt64(double x) noexcept
{
    return roundHeldTo<std::int64_t>(x);
}

} // namespace kep
