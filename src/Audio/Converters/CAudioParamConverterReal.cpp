/*
 * Reads and writes numbers with no unit, suffix or scaling, so the typed, shown and plain values
 * are the same. Text that is no number falls back to the minimum, or to 0 in the unclamped form.
 * init reads the number of decimals that formatValue uses for every kind except short, so it has
 * to succeed first.
 */
#include "Audio/Converters/CAudioParamConverterReal.h"

#include "Audio/CAudioParamInfo.h"
#include "Core/RoundHalfAway.h"

#include <cmath>

namespace kep {

namespace {

constexpr const char* kCAudioParamConverterRealSourcePath = "Audio/Converters/CAudioParamConverterReal";
// Error reports know the two init failures under these lines.
constexpr std::int32_t kRealLineInit = 11;
constexpr std::int32_t kRealLineInvalidDecimals = 19;

// Bounds the exponent that formatValue hands to powerOfTen.
constexpr std::int32_t kRealMaxDecimals = 10;

} // namespace

CError* CAudioParamConverterReal::init()
{
    if (CError* err = CObject::init()) {
        return makeError(err, kCAudioParamConverterRealSourcePath, kRealLineInit, getFullName());
    }
    m_decimals = getAttrInt("decimals");
    if (m_decimals < 0 || m_decimals > kRealMaxDecimals) {
        // The message carries the attribute's own text rather than the converted number, so the
        // report shows what was written in the description.
        return makeError(nullptr, kCAudioParamConverterRealSourcePath, kRealLineInvalidDecimals, getFullName(),
                         "@kepstr_CAudioParamConverterReal_init_InvalidDecimals Invalid decimals %1 specified.",
                         getAttrString("decimals"));
    }
    return nullptr;
}

double CAudioParamConverterReal::parseValue(const CAudioParamInfo& info, std::int32_t c, const CString& text,
                                            bool* ok) const
{
    bool parsed = false;
    const double n = parseNumber(text, parsed);
    setOk(ok, parsed);
    // n counts only after a successful parse; the minimum is returned as it is.
    return parsed ? limit(info, c, n) : minOf(info, c);
}

double CAudioParamConverterReal::parseValueUnclamped(const CAudioParamInfo&, std::int32_t, const CString& text,
                                                     bool* ok) const
{
    bool parsed = false;
    const double n = parseNumber(text, parsed);
    setOk(ok, parsed);
    return parsed ? n : 0.0;
}

CString CAudioParamConverterReal::formatValue(const CAudioParamInfo&, std::int32_t, const CAudioParamData*,
                                              std::int32_t kind, double v) const
{
    CString text;
    if (nonFiniteText(v, text)) {
        return text;
    }
    if (kind == kFormatShort) {
        // The size decides, so -250 is written without a decimal like 250. Rounding comes first:
        // 9.96 makes 100 tenths and is written whole, while 9.94 makes 99 and keeps one decimal.
        return roundToInt32(std::fabs(v) * 10.0) < 100 ? fixedText(v * 10.0, 1) : intText(v);
    }
    // With 3 decimals, 1.25 is passed as 1250 and written "1.250".
    return m_decimals > 0 ? fixedText(v * powerOfTen(m_decimals), m_decimals) : intText(v);
}

} // namespace kep
