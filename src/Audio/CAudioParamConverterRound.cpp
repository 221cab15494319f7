/*
 * Maps a normalised position linearly onto a component's range and rounds the result to a whole
 * number.
 */
#include "Audio/CAudioParamConverterRound.h"

#include "Audio/CAudioParamInfo.h"
#include "Core/RoundHalfAway.h"

namespace kep {

double CAudioParamConverterRound::fromNormalized(const CAudioParamInfo& info, std::int32_t c, double x) const
{
    const double min = minOf(info, c);
    // With min 0 and max 4, x = 0.625 gives 2.5 and so 3.
    return roundHalfAwayFromZero(min + (maxOf(info, c) - min) * x);
}

double CAudioParamConverterRound::toNormalized(const CAudioParamInfo& info, std::int32_t c, double v) const
{
    return CAudioParamConverter::toNormalized(info, c, v);
}

} // namespace kep
