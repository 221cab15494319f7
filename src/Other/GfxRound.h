#pragma once
// The rounding of the graphics code: positions snapped to whole pixels and opacities in fixed
// point, rounded half away from zero by the rules of Core/RoundHalfAway.h.

#include "Core/RoundHalfAway.h"

#include <cstdint>

namespace kep {

// A position snapped to 1/128 pixel, then rounded half away from zero to a whole pixel.
inline std::int64_t snapToPixel(double x) noexcept
{
    return roundToInt64(roundHalfAwayFromZero(x * 128.0) / 128.0);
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
    return roundToInt32(scaled);
}

// o15 = round(opacity x 32768).
inline std::int32_t opacityToO15(double opacity) noexcept
{
    return scaledToO15(opacity * 32768.0);
}

} // namespace kep
