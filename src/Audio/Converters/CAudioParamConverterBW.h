#pragma once
// CAudioParamConverterBW ("audio:cvt-bw"): bandwidths (octaves in the product). Quadratic mapping
// (min + (max - min) * x^2), display value = plain value, texts with two decimals (three when
// precise).

#include "Audio/CAudioParamConverter.h"

namespace kep {

class CAudioParamConverterBW : public CAudioParamConverter {
public:
    // A number n gives L(n); otherwise min, ok false.
    double parseValue(const CAudioParamInfo& info, std::int32_t c, const CString& text, bool* ok) const override;
    // A number n gives n; otherwise 0.001 (a usable bandwidth), ok false.
    double parseValueUnclamped(const CAudioParamInfo& info, std::int32_t c, const CString& text,
                               bool* ok) const override;
    CString formatValue(const CAudioParamInfo& info, std::int32_t c, const CAudioParamData* data, std::int32_t kind,
                        double v) const override;
    double fromNormalized(const CAudioParamInfo& info, std::int32_t c, double x) const override;
    double toNormalized(const CAudioParamInfo& info, std::int32_t c, double v) const override;
};

} // namespace kep
