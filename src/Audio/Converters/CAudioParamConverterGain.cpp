/*
 * Converts between linear gain factors and decibels with the natural logarithm and one constant:
 * decibels are ln(v) * K, and a factor is exp(decibels / K). Parsing and fromDisplay go towards
 * the factor, formatValue and toDisplay towards decibels. Limits apply to the factor, never to the
 * decibels. init has to succeed before texts are made, as it loads the number of decimals they
 * use.
 */
#include "Audio/Converters/CAudioParamConverterGain.h"

#include "Audio/CAudioParamInfo.h"
#include "Core/RoundHalfAway.h"

#include <cmath>

namespace kep {

namespace {

constexpr const char* kCAudioParamConverterGainSourcePath = "Audio/Converters/CAudioParamConverterGain";
// Error reports know the two init failures under these lines.
constexpr std::int32_t kGainLineInit = 11;
constexpr std::int32_t kLineInvalidDecimals = 19;

// The count becomes the exponent handed to powerOfTen, so it needs an upper bound.
constexpr std::int32_t kMaxDecimals = 10;

} // namespace

CError* CAudioParamConverterGain::init()
{
    // The base goes first; its error is passed on as the cause of the one returned here, and
    // "decimals" is then not read.
    if (CError* err = CAudioParamConverterLog::init()) {
        return makeError(err, kCAudioParamConverterGainSourcePath, kGainLineInit, getFullName());
    }
    m_decimals = getAttrInt("decimals");
    if (m_decimals < 0 || m_decimals > kMaxDecimals) {
        return makeError(nullptr, kCAudioParamConverterGainSourcePath, kLineInvalidDecimals, getFullName(),
                         "@kepstr_CAudioParamConverterGain_init_InvalidDecimals Invalid 'decimals' attribute value "
                         "%1 specified.",
                         getAttrString("decimals"));
    }
    return nullptr;
}

double CAudioParamConverterGain::parseValue(const CAudioParamInfo& info, std::int32_t c, const CString& text,
                                            bool* ok) const
{
    bool parsed = false;
    const double decibels = parseNumber(text, parsed);
    setOk(ok, parsed);
    // 20 dB gives exp(20 / 8.6859), a factor of about 10, which is then limited.
    return parsed ? limit(info, c, std::exp(decibels / kDecibelFactor)) : minOf(info, c);
}

double CAudioParamConverterGain::parseValueUnclamped(const CAudioParamInfo&, std::int32_t, const CString& text,
                                                     bool* ok) const
{
    bool parsed = false;
    const double decibels = parseNumber(text, parsed);
    setOk(ok, parsed);
    // A failed parse feeds 0 dB into exp, which yields exactly 1.0.
    return std::exp(parsed ? decibels / kDecibelFactor : 0.0);
}

CString CAudioParamConverterGain::formatValue(const CAudioParamInfo&, std::int32_t, const CAudioParamData*,
                                              std::int32_t kind, double v) const
{
    // A factor of 0 has the decibels -inf, a negative one none (nan).
    const double g = std::log(v) * kDecibelFactor;
    CString text;
    // The test is made on g, not v, because a factor of 0 is finite while its decibels are not.
    if (nonFiniteText(g, text)) {
        return text;
    }
    if (kind == kFormatShort) {
        const double size = std::fabs(g);
        // Rounded sizes pick the band: 9.96 dB counts as 100 tenths and is written whole, and a
        // size below 0.005 dB rounds to 0 hundredths and loses its decimal too.
        if (roundToInt32(size * 10.0) < 100 && roundToInt32(size * 100.0) > 0) {
            return fixedText(g * 10.0, 1);
        }
        return intText(g);
    }
    if (kind == kFormatPrecise) {
        return fixedText(g * powerOfTen(2), 2);
    }
    return m_decimals > 0 ? fixedText(g * powerOfTen(m_decimals), m_decimals) : intText(g);
}

double CAudioParamConverterGain::toDisplay(const CAudioParamInfo& info, std::int32_t c, double x) const
{
    return std::log(fromNormalized(info, c, x)) * kDecibelFactor;
}

double CAudioParamConverterGain::fromDisplay(const CAudioParamInfo& info, std::int32_t c, double d) const
{
    // Limiting comes before the mapping: with a maximum of 1, 12 dB becomes about 3.98, is cut to
    // 1 and lands on the position of 1.
    return toNormalized(info, c, limit(info, c, std::exp(d / kDecibelFactor)));
}

} // namespace kep
