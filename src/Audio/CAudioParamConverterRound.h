#pragma once
// CAudioParamConverterRound: the rounded mapping, for kinds whose plain values are whole steps:
// normalised x gives R(min + (max - min) * x); the way back is linear. Abstract.

#include "Audio/CAudioParamConverter.h"

namespace kep {

class CAudioParamConverterRound : public CAudioParamConverter {
public:
    double fromNormalized(const CAudioParamInfo& info, std::int32_t c, double x) const override;
    double toNormalized(const CAudioParamInfo& info, std::int32_t c, double v) const override;

protected:
    CAudioParamConverterRound() = default;
};

} // namespace kep
