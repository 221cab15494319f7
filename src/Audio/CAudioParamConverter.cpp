/*
 * Supplies the linear default mapping between normalised, plain and display values, and the text
 * helpers shared by concrete converters. The display pair goes through the virtual normalised
 * pair, so a converter that overrides only that pair gets a matching display conversion.
 * Configuration is read in initChilds, while the range comes from the description passed with each
 * call. For typed input, valueTextOfEntry strips blanks and the unit, neither of which a number
 * text may contain.
 */
#include "Audio/CAudioParamConverter.h"

#include "Audio/CAudioParamInfo.h"
#include "Core/RoundHalfAway.h"

#include <cmath>
#include <limits>
#include <utility>

namespace kep {

namespace {

constexpr const char* kCAudioParamConverterSourcePath = "Audio/CAudioParamConverter";
// Error reports know the converter's init failure under this line.
constexpr std::int32_t kLineInitChilds = 11;

constexpr double kPowersOfTen[] = {1.0, 10.0, 100.0, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11};

} // namespace

CError* CAudioParamConverter::initChilds()
{
    if (CError* err = CObject::initChilds()) {
        return makeError(err, kCAudioParamConverterSourcePath, kLineInitChilds, getFullName());
    }
    m_label = getAttrString("label");
    m_isDiscrete = getAttrBool("is-discrete");
    return nullptr;
}

double CAudioParamConverter::fromNormalized(const CAudioParamInfo& info, std::int32_t c, double x) const
{
    const double min = minOf(info, c);
    return min + x * (maxOf(info, c) - min);
}

double CAudioParamConverter::toNormalized(const CAudioParamInfo& info, std::int32_t c, double v) const
{
    const double min = minOf(info, c);
    // min and max must differ, as their difference is the divisor. A reversed range works because
    // the signs cancel: min 10, max 0 and v 7.5 give -2.5 / -10 = 0.25.
    return (v - min) / (maxOf(info, c) - min);
}

double CAudioParamConverter::toDisplay(const CAudioParamInfo& info, std::int32_t c, double x) const
{
    return fromNormalized(info, c, x);
}

double CAudioParamConverter::fromDisplay(const CAudioParamInfo& info, std::int32_t c, double d) const
{
    return toNormalized(info, c, limit(info, c, d));
}

double CAudioParamConverter::minOf(const CAudioParamInfo& info, std::int32_t c) noexcept
{
    return info.minValues[c];
}

double CAudioParamConverter::maxOf(const CAudioParamInfo& info, std::int32_t c) noexcept
{
    return info.maxValues[c];
}

double CAudioParamConverter::limit(const CAudioParamInfo& info, std::int32_t c, double y) noexcept
{
    double lo = minOf(info, c);
    double hi = maxOf(info, c);
    if (hi < lo) {
        std::swap(lo, hi);
    }
    // Both comparisons are false for NaN, so it falls through unchanged.
    if (y < lo) {
        return lo;
    }
    if (y > hi) {
        return hi;
    }
    return y;
}

double CAudioParamConverter::powerOfTen(std::int32_t d) noexcept
{
    return kPowersOfTen[d];
}

CString CAudioParamConverter::fixedText(double scaled, std::int32_t decimals)
{
    // The caller has already multiplied by the power of ten: 0.05 with two decimals arrives as 5.
    return CString::initFixed(roundToInt64(scaled), decimals);
}

CString CAudioParamConverter::intText(double y)
{
    return CString::initInt64(roundToInt64(y));
}

bool CAudioParamConverter::nonFiniteText(double v, CString& out)
{
    if (std::isfinite(v)) {
        return false;
    }
    // NaN is tested first because it also fails v > 0.0 and would otherwise read as "-inf".
    out = std::isnan(v) ? "nan" : (v > 0.0 ? "inf" : "-inf");
    return true;
}

bool CAudioParamConverter::isEntryBlank(char32_t c) noexcept
{
    return c == U' ' || c == U'\t' || c == U'\r' || c == U'\n' || c == U'\u00A0' || c == U'\u2009' || c == U'\u202F';
}

CString CAudioParamConverter::valueTextOfEntry(const CString& entered) const
{
    std::int32_t begin = 0;
    std::int32_t end = entered.length();
    while (begin < end && isEntryBlank(entered.charAt(begin))) {
        ++begin;
    }
    while (end > begin && isEntryBlank(entered.charAt(end - 1))) {
        --end;
    }
    const std::int32_t unit = m_label.length();
    // The strict comparison keeps at least one character before the unit, so an entry of just "%"
    // stays as it is. With label "%", the entry "75 %" starts with end 4; the match moves it to 3
    // and the blank loop to 2, giving "75".
    if (unit > 0 && end - begin > unit) {
        auto folded = [](char32_t c) { return c >= U'A' && c <= U'Z' ? c + (U'a' - U'A') : c; };
        bool isUnit = true;
        for (std::int32_t i = 0; i < unit && isUnit; ++i) {
            isUnit = folded(entered.charAt(end - unit + i)) == folded(m_label.charAt(i));
        }
        if (isUnit) {
            end -= unit;
            while (end > begin && isEntryBlank(entered.charAt(end - 1))) {
                --end;
            }
        }
    }
    return CString::initSubstring(entered, begin, end - begin);
}

double CAudioParamConverter::parseNumber(const CString& text, bool& ok) noexcept
{
    ok = false;
    const double n = parseDouble(text, &ok);
    return ok ? n : 0.0;
}

} // namespace kep
