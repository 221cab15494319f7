/*
 * Converts between text, plain values and a normalized position, with a squared curve that gives
 * low values more of the travel. Both parsers share parseNumber and differ in whether the result
 * is limited to the component's range.
 */
#include "Audio/Converters/CAudioParamConverterBW.h"

#include "Audio/CAudioParamInfo.h"

#include <cmath>

namespace kep {

namespace {

constexpr double kUnparsedBandwidth = 0.001;

} // namespace

double CAudioParamConverterBW::parseValue(const CAudioParamInfo& info, std::int32_t c, const CString& text,
                                          bool* ok) const
{
    bool parsed = false;
    const double n = parseNumber(text, parsed);
    setOk(ok, parsed);
    // A number outside the range is limited and still reports ok.
    return parsed ? limit(info, c, n) : minOf(info, c);
}

double CAudioParamConverterBW::parseValueUnclamped(const CAudioParamInfo&, std::int32_t, const CString& text,
                                                   bool* ok) const
{
    bool parsed = false;
    const double n = parseNumber(text, parsed);
    setOk(ok, parsed);
    return parsed ? n : kUnparsedBandwidth;
}

CString CAudioParamConverterBW::formatValue(const CAudioParamInfo&, std::int32_t, const CAudioParamData*,
                                            std::int32_t kind, double v) const
{
    CString text;
    if (nonFiniteText(v, text)) {
        return text;
    }
    return kind == kFormatPrecise ? fixedText(v * powerOfTen(3), 3) : fixedText(v * powerOfTen(2), 2);
}

double CAudioParamConverterBW::fromNormalized(const CAudioParamInfo& info, std::int32_t c, double x) const
{
    const double min = minOf(info, c);
    // With min 0 and max 4, x = 0.5 gives 1: half the travel covers a quarter of the range.
    return min + (maxOf(info, c) - min) * x * x;
}

double CAudioParamConverterBW::toNormalized(const CAudioParamInfo& info, std::int32_t c, double v) const
{
    const double min = minOf(info, c);
    // Inverts fromNormalized and needs max to differ from min. The fabs keeps a v just below min
    // from turning the root into NaN.
    return std::sqrt(std::fabs((v - min) / (maxOf(info, c) - min)));
}

} // namespace kep
