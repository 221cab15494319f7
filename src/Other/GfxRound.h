#pragma once
// The rounding of the graphics code: a double becomes an integer by rounding half away from zero.

#include <cmath>
#include <cstdint>

namespace kep {

// floor(x + 0.5) for x >= 0, -floor(0.5 - x) below. NaN and values beyond the 64-bit range are
// the caller's to keep out.
inline std::int64_t roundHalfAway(double x) noexcept
{
    return x >= 0.0 ? static_cast<std::int64_t>(std::floor(x + 0.5)) : -static_cast<std::int64_t>(std::floor(0.5 - x));
}

// A position snapped to 1/128 pixel, then rounded half away from zero to a whole pixel.
inline std::int64_t snapToPixel(double x) noexcept
{
    return roundHalfAway(static_cast<double>(roundHalfAway(x * 128.0)) / 128.0);
}

// round(scaled) for a fixed-point opacity already multiplied by 32768; NaN and negative values
// give 0 and values far above 32768 saturate, so they meet the limits instead of overflowing.
inline std::int32_t scaledToO15(double scaled) noexcept
{
    if (!(scaled > 0.0)) {
        return 0;
    }
    if (scaled >= 1073741824.0) {
        return 1073741824;
    }
    return static_cast<std::int32_t>(roundHalfAway(scaled));
}

// o15 = round(opacity x 32768).
inline std::int32_t opacityToO15(double opacity) noexcept
{
    return scaledToO15(opacity * 32768.0);
}

} // namespace kep
