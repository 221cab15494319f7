#pragma once
// CAudioParamConverterReal ("audio:cvt-real"): plain numbers. Linear mapping, display value = plain
// value.
//
// Attribute "decimals" (read in init; 0 when missing; 0 to 10): the decimals of the full, normal and
// precise texts.

#include "Audio/CAudioParamConverter.h"

namespace kep {

class CAudioParamConverterReal : public CAudioParamConverter {
public:
    // CObject::init, then "decimals".
    CError* init() override;

    // A number n gives L(n); otherwise min, ok false.
    double parseValue(const CAudioParamInfo& info, std::int32_t c, const CString& text, bool* ok) const override;
    // A number n gives n; otherwise 0, ok false.
    double parseValueUnclamped(const CAudioParamInfo& info, std::int32_t c, const CString& text,
                               bool* ok) const override;
    // Short: one decimal below 9.95 in size, none from there on; any other kind: "decimals" decimals.
    CString formatValue(const CAudioParamInfo& info, std::int32_t c, const CAudioParamData* data, std::int32_t kind,
                        double v) const override;

    std::int32_t getDecimals() const noexcept { return m_decimals; }

private:
    std::int32_t m_decimals = 0;
};

} // namespace kep
