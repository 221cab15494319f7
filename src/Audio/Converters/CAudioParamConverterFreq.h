#pragma once
// CAudioParamConverterFreq ("audio:cvt-freq"): frequencies in hertz. Logarithmic mapping, display
// value = plain value. Texts carry no unit; from 1000 Hz on they are written in kilohertz with a "k"
// suffix ("1.00k", short "8.0k"), and "2k" or "2K" is typed for 2000 (a value field also takes
// "2 kHz"). The description's first switch value, when it has one, shows and parses as its switch
// name.

#include "Audio/CAudioParamConverterLog.h"

namespace kep {

class CAudioParamConverterFreq : public CAudioParamConverterLog {
public:
    // The switch name gives L(switch value); a number with "k" or "K" appended gives L(n * 1000), a
    // plain number L(n); anything else min, ok false.
    double parseValue(const CAudioParamInfo& info, std::int32_t c, const CString& text, bool* ok) const override;
    // As parseValue without L (the switch value is still limited); anything else gives 0.
    double parseValueUnclamped(const CAudioParamInfo& info, std::int32_t c, const CString& text,
                               bool* ok) const override;
    // Short: "5.5", "20", "8.0k", "21k"; precise: two decimals, never in kilohertz; any other kind:
    // "20.0", "100", "1.00k", "21.0k".
    CString formatValue(const CAudioParamInfo& info, std::int32_t c, const CAudioParamData* data, std::int32_t kind,
                        double v) const override;
    // As the base, and a "k" that blanks part from its number joins it: "8.5 kHz" gives "8.5k".
    CString valueTextOfEntry(const CString& entered) const override;

private:
    // The number a text stands for, in hertz; ok false when it is none.
    static double parseHertz(const CString& text, bool& ok);
};

} // namespace kep
