/*
 * Relates plain times to display units by one factor: input is multiplied by m_scale, output
 * divided by it. Positions follow one of three curves chosen by the flags: logarithmic first, then
 * linear, otherwise quadratic. fromNormalized and toNormalized must test the flags in the same
 * order to stay inverses. init must succeed before any conversion, because m_scale starts at 0 and
 * is used as a divisor.
 */
#include "Audio/Converters/CAudioParamConverterTime.h"

#include "Audio/CAudioParamInfo.h"
#include "Core/RoundHalfAway.h"

#include <cmath>

namespace kep {

namespace {

constexpr const char* kCAudioParamConverterTimeSourcePath = "Audio/Converters/CAudioParamConverterTime";
// Error reports know the two init failures under these lines.
constexpr std::int32_t kTimeLineInit = 11;
constexpr std::int32_t kLineInvalidScale = 21;

} // namespace

CError* CAudioParamConverterTime::init()
{
    if (CError* err = CObject::init()) {
        return makeError(err, kCAudioParamConverterTimeSourcePath, kTimeLineInit, getFullName());
    }
    m_isLog = getAttrBool("is-log");
    m_scale = getAttrDouble("scale");
    m_isExact = getAttrBool("is-exact");
    m_isPrecise = getAttrBool("is-precise");
    // Written as a negation so that NaN is refused along with 0 and negative scales.
    if (!(m_scale > 0.0)) {
        return makeError(nullptr, kCAudioParamConverterTimeSourcePath, kLineInvalidScale, getFullName(),
                         "@kepstr_CAudioParamConverterTime_init_InvalidScale Invalid scale %1 specified.",
                         fixedText(m_scale * powerOfTen(4), 4));
    }
    return nullptr;
}

double CAudioParamConverterTime::parseValue(const CAudioParamInfo& info, std::int32_t c, const CString& text,
                                            bool* ok) const
{
    bool parsed = false;
    const double n = parseNumber(text, parsed);
    setOk(ok, parsed);
    // The fallback passes through display units like a typed value.
    return limit(info, c, (parsed ? n : minOf(info, c) / m_scale) * m_scale);
}

double CAudioParamConverterTime::parseValueUnclamped(const CAudioParamInfo&, std::int32_t, const CString& text,
                                                     bool* ok) const
{
    bool parsed = false;
    const double n = parseNumber(text, parsed);
    setOk(ok, parsed);
    // With a scale of 0.001, "250" gives 0.25, whatever the parameter's range.
    return parsed ? n * m_scale : 0.0;
}

CString CAudioParamConverterTime::formatValue(const CAudioParamInfo&, std::int32_t, const CAudioParamData*,
                                              std::int32_t kind, double v) const
{
    const double display = v / m_scale;
    CString text;
    if (nonFiniteText(display, text)) {
        return text;
    }
    // The bands use the rounded size, so 9.6 counts as 10: the full text is "9.6" with one
    // decimal, while 9.4 stays in the two-decimal band as "9.40".
    const std::int32_t whole = roundToInt32(std::fabs(display));
    if (kind == kFormatShort) {
        // A size that rounds to no tenths is written "0" rather than "0.0": 0.04 gives 0.4 tenths,
        // which rounds to 0.
        if (roundToInt32(std::fabs(display) * 10.0) <= 0) {
            return intText(display);
        }
        if (whole <= 9) {
            return fixedText(display * 10.0, 1);
        }
        if (whole <= 999) {
            return intText(display);
        }
        // Thousands of display units.
        const double thousands = v * 0.001 / m_scale;
        // A plain 1.5 at scale 0.001 is 1500 units, so thousands is 1.5 and goes in as 15 with one
        // decimal. From 10000 units on the decimal is dropped.
        text = whole < 10000 ? fixedText(thousands * 10.0, 1) : intText(thousands);
        text.appendText("*");
        return text;
    }
    const std::int32_t extra = m_isPrecise ? 1 : 0;
    // Exact texts skip the size bands and keep two decimals, or three when precise, however large
    // the value.
    if (m_isExact || whole <= 9) {
        return fixedText(display * powerOfTen(extra + 2), extra + 2);
    }
    if (whole <= 99) {
        return fixedText(display * powerOfTen(extra + 1), extra + 1);
    }
    return m_isPrecise ? fixedText(display * 10.0, 1) : intText(display);
}

double CAudioParamConverterTime::fromNormalized(const CAudioParamInfo& info, std::int32_t c, double x) const
{
    const double min = minOf(info, c);
    const double max = maxOf(info, c);
    if (m_isLog) {
        // This is min * (max / min)^x, so both limits must be above 0. For 0.001 to 10, x = 0.5
        // gives 0.1.
        return std::exp(std::log(max / min) * x + std::log(min));
    }
    if (m_isExact) {
        return min + (max - min) * x;
    }
    // Squaring x gives small times more of the travel: for 0 to 4, x = 0.5 gives 1, not 2.
    return min + (max - min) * x * x;
}

double CAudioParamConverterTime::toNormalized(const CAudioParamInfo& info, std::int32_t c, double v) const
{
    const double min = minOf(info, c);
    const double max = maxOf(info, c);
    if (m_isLog) {
        // Inverse of the logarithmic curve; v must be above 0 as well, and max must differ from
        // min.
        return std::log(v / min) / std::log(max / min);
    }
    const double r = (v - min) / (max - min);
    // The root undoes the square: r = 0.25 gives 0.5. fabs keeps a v below min from turning the
    // root into NaN.
    return m_isExact ? r : std::sqrt(std::fabs(r));
}

double CAudioParamConverterTime::toDisplay(const CAudioParamInfo& info, std::int32_t c, double x) const
{
    return fromNormalized(info, c, x) / m_scale;
}

double CAudioParamConverterTime::fromDisplay(const CAudioParamInfo& info, std::int32_t c, double d) const
{
    // Limited in plain units first, so a negative entry becomes min before it can reach the
    // logarithm or the root.
    return toNormalized(info, c, limit(info, c, d * m_scale));
}

} // namespace kep
