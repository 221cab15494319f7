#pragma once
// CAudioParamConverterPercent ("audio:cvt-percent"): fractions shown as percent (plain 1 = 100 %).
// Linear mapping; the display value is plain * 100. The description's first switch value, when it
// has one, shows and parses as its switch name ("C" for the centre of a pan).

#include "Audio/CAudioParamConverter.h"

namespace kep {

class CAudioParamConverterPercent : public CAudioParamConverter {
public:
    // The switch name gives L(switch value); a number of percent n gives L(n * 0.01); otherwise min,
    // ok false.
    double parseValue(const CAudioParamInfo& info, std::int32_t c, const CString& text, bool* ok) const override;
    // As parseValue without L (the switch value is still limited); anything else gives 0.
    double parseValueUnclamped(const CAudioParamInfo& info, std::int32_t c, const CString& text,
                               bool* ok) const override;
    // Short: whole percent ("75"); any other kind: one decimal ("75.0").
    CString formatValue(const CAudioParamInfo& info, std::int32_t c, const CAudioParamData* data, std::int32_t kind,
                        double v) const override;
    // Percent of the plain value of x.
    double toDisplay(const CAudioParamInfo& info, std::int32_t c, double x) const override;
    // Normalised value of d percent, limited to the range.
    double fromDisplay(const CAudioParamInfo& info, std::int32_t c, double d) const override;
};

} // namespace kep
