/*
 * Scales plain fractions by 100 on the way to text or display and by 0.01 on the way back. Switch
 * names are tried before numbers in both directions. Limits are applied to the plain fraction
 * after scaling, and the normalised mapping is the inherited one.
 */
#include "Audio/Converters/CAudioParamConverterPercent.h"

#include "Audio/CAudioParamInfo.h"

namespace kep {

namespace {

constexpr double kPercent = 100.0;
// The inverse of kPercent; the two must change together, or a written value would read back as a
// different one.
constexpr double kFraction = 0.01;

} // namespace

double CAudioParamConverterPercent::parseValue(const CAudioParamInfo& info, std::int32_t c, const CString& text,
                                               bool* ok) const
{
    double switchValue = 0.0;
    // Tried before the number, so a switch name made of digits is not taken for a percentage.
    if (info.findSwitchValue(text, switchValue)) {
        setOk(ok, true);
        return limit(info, c, switchValue);
    }
    bool parsed = false;
    const double n = parseNumber(text, parsed);
    setOk(ok, parsed);
    // The fallback passes through display units like a typed value.
    return limit(info, c, parsed ? n * kFraction : minOf(info, c) * kPercent * kFraction);
}

double CAudioParamConverterPercent::parseValueUnclamped(const CAudioParamInfo& info, std::int32_t c,
                                                        const CString& text, bool* ok) const
{
    double switchValue = 0.0;
    if (info.findSwitchValue(text, switchValue)) {
        setOk(ok, true);
        return limit(info, c, switchValue);
    }
    bool parsed = false;
    const double n = parseNumber(text, parsed);
    setOk(ok, parsed);
    // No limit here: "150" gives 1.5 even where the maximum is 1.
    return parsed ? n * kFraction : 0.0;
}

CString CAudioParamConverterPercent::formatValue(const CAudioParamInfo& info, std::int32_t, const CAudioParamData*,
                                                 std::int32_t kind, double v) const
{
    CString text;
    // Whichever call returns true has filled text, and the switch name wins over the number.
    if (info.findSwitchName(v, text) || nonFiniteText(v, text)) {
        return text;
    }
    const double percent = v * kPercent;
    // For 0.755 the percentage is 75.5, passed to fixedText as 755 with one decimal.
    return kind == kFormatShort ? intText(percent) : fixedText(percent * powerOfTen(1), 1);
}

double CAudioParamConverterPercent::toDisplay(const CAudioParamInfo& info, std::int32_t c, double x) const
{
    return fromNormalized(info, c, x) * kPercent;
}

double CAudioParamConverterPercent::fromDisplay(const CAudioParamInfo& info, std::int32_t c, double d) const
{
    // d is brought back to a fraction before limiting, since the range is held in plain units.
    return toNormalized(info, c, limit(info, c, d * kFraction));
}

} // namespace kep
