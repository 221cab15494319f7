#pragma once
// CAudioParamConverterTime ("audio:cvt-time"): times. The plain value is the display value times
// "scale" (scale 0.001: plain seconds shown in milliseconds). Texts carry no unit; short texts from
// 1000 display units on are written in thousands with a "*" suffix (1500 ms shows as "1.5*").
//
// Attributes, read in init in this order: "is-log" (logarithmic mapping), "scale" (must be above 0),
// "is-exact" (linear mapping, and always the most decimals), "is-precise" (one more decimal).
// Without "is-log" and "is-exact" the mapping is quadratic (min + (max - min) * x^2).

#include "Audio/CAudioParamConverter.h"

namespace kep {

class CAudioParamConverterTime : public CAudioParamConverter {
public:
    // CObject::init, then the four attributes.
    CError* init() override;

    // A number of display units n gives L(n * scale); otherwise min, ok false.
    double parseValue(const CAudioParamInfo& info, std::int32_t c, const CString& text, bool* ok) const override;
    // A number of display units n gives n * scale; otherwise 0, ok false.
    double parseValueUnclamped(const CAudioParamInfo& info, std::int32_t c, const CString& text,
                               bool* ok) const override;
    // Short: "0", "5.3", "150", "1.5*", "12*"; any other kind: "5.30", "15.3", "150" (precise
    // "5.300", "150.0"; exact "150.00").
    CString formatValue(const CAudioParamInfo& info, std::int32_t c, const CAudioParamData* data, std::int32_t kind,
                        double v) const override;
    double fromNormalized(const CAudioParamInfo& info, std::int32_t c, double x) const override;
    double toNormalized(const CAudioParamInfo& info, std::int32_t c, double v) const override;
    // Display units of the plain value of x.
    double toDisplay(const CAudioParamInfo& info, std::int32_t c, double x) const override;
    // Normalised value of d display units, limited to the range.
    double fromDisplay(const CAudioParamInfo& info, std::int32_t c, double d) const override;

    bool isLog() const noexcept { return m_isLog; }
    double getScale() const noexcept { return m_scale; }
    bool isExact() const noexcept { return m_isExact; }
    bool isPrecise() const noexcept { return m_isPrecise; }

private:
    bool m_isLog = false;
    double m_scale = 0.0;
    bool m_isExact = false;
    bool m_isPrecise = false;
};

} // namespace kep
