#pragma once
// CAudioParamConverterGain ("audio:cvt-gain"): gains. The plain value is a linear amplitude factor
// (1 = 0 dB), the display value and the texts are decibels (ln(v) * K with K close to 20 / ln 10).
// Logarithmic mapping between normalised and plain values. A factor of 0 shows as "-inf".
//
// Attribute "decimals" (read in init; 0 when missing; 0 to 10): the decimals of the full and normal
// texts.

#include "Audio/CAudioParamConverterLog.h"

namespace kep {

class CAudioParamConverterGain : public CAudioParamConverterLog {
public:
    // Decibels per neper, with exactly these digits.
    static constexpr double kDecibelFactor = 8.685889638065037;

    // The mapping's attributes, then "decimals".
    CError* init() override;

    // A number of decibels n gives L(exp(n / K)); otherwise min, ok false.
    double parseValue(const CAudioParamInfo& info, std::int32_t c, const CString& text, bool* ok) const override;
    // A number of decibels n gives exp(n / K); otherwise 1.0 (0 dB), ok false.
    double parseValueUnclamped(const CAudioParamInfo& info, std::int32_t c, const CString& text,
                               bool* ok) const override;
    // Short: one decimal from 0.005 dB up to below 9.95 dB in size, none otherwise; precise: two
    // decimals; any other kind: "decimals" decimals.
    CString formatValue(const CAudioParamInfo& info, std::int32_t c, const CAudioParamData* data, std::int32_t kind,
                        double v) const override;
    // Decibels of the plain value of x.
    double toDisplay(const CAudioParamInfo& info, std::int32_t c, double x) const override;
    // Normalised value of the factor of d decibels, limited to the range.
    double fromDisplay(const CAudioParamInfo& info, std::int32_t c, double d) const override;

    std::int32_t getDecimals() const noexcept { return m_decimals; }

private:
    std::int32_t m_decimals = 0;
};

} // namespace kep
