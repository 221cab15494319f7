/*
 * Turns typed frequencies into hertz and hertz into text. Both parse methods ask the parameter's
 * switch names first and only then read a number through parseHertz; formatValue likewise tries
 * the switch name before any number. Its digits and the kilohertz form are chosen by kind and by
 * the size of the rounded value. The class keeps no state of its own, so calls need no order among
 * themselves.
 */
#include "Audio/Converters/CAudioParamConverterFreq.h"

#include "Audio/CAudioParamInfo.h"
#include "Core/RoundHalfAway.h"

namespace kep {

namespace {

bool isKiloSuffix(char32_t c) noexcept
{
    return c == U'k' || c == U'K';
}

} // namespace

double CAudioParamConverterFreq::parseHertz(const CString& text, bool& ok)
{
    const int length = text.length();
    if (length > 0 && isKiloSuffix(text.charAt(length - 1))) {
        // Only the part before the suffix is read as a number: "8.5k" gives 8.5, then 8500. When
        // that part is no number, ok is false and callers must not use the product.
        const double kilohertz = parseNumber(CString::initSubstring(text, 0, length - 1), ok);
        return kilohertz * 1000.0;
    }
    return parseNumber(text, ok);
}

double CAudioParamConverterFreq::parseValue(const CAudioParamInfo& info, std::int32_t c, const CString& text,
                                            bool* ok) const
{
    double switchValue = 0.0;
    // Names go first, so a switch name that ends in "k" or reads as a number still means the
    // switch value.
    if (info.findSwitchValue(text, switchValue)) {
        setOk(ok, true);
        return limit(info, c, switchValue);
    }
    bool parsed = false;
    const double n = parseHertz(text, parsed);
    setOk(ok, parsed);
    return parsed ? limit(info, c, n) : minOf(info, c);
}

double CAudioParamConverterFreq::parseValueUnclamped(const CAudioParamInfo& info, std::int32_t c,
                                                     const CString& text, bool* ok) const
{
    double switchValue = 0.0;
    if (info.findSwitchValue(text, switchValue)) {
        setOk(ok, true);
        return limit(info, c, switchValue);
    }
    bool parsed = false;
    const double n = parseHertz(text, parsed);
    setOk(ok, parsed);
    return parsed ? n : 0.0;
}

CString CAudioParamConverterFreq::valueTextOfEntry(const CString& entered) const
{
    CString text = CAudioParamConverter::valueTextOfEntry(entered);
    const std::int32_t last = text.length() - 1;
    std::int32_t start = last;
    // Walks back over the blanks before the last character. For "8.5 k", last is 4 and start stops
    // at 3, so the one blank goes and "8.5k" remains. An empty text has last = -1 and passes
    // through untouched.
    while (start > 0 && isEntryBlank(text.charAt(start - 1))) {
        --start;
    }
    if (last > 0 && start < last && isKiloSuffix(text.charAt(last))) {
        text.replace(start, last - start, CString());
    }
    return text;
}

CString CAudioParamConverterFreq::formatValue(const CAudioParamInfo& info, std::int32_t, const CAudioParamData*,
                                              std::int32_t kind, double v) const
{
    CString text;
    if (info.findSwitchName(v, text) || nonFiniteText(v, text)) {
        return text;
    }
    if (kind == kFormatPrecise) {
        // fixedText wants the value already multiplied by ten to the power of its decimals: 440.5
        // goes in as 44050 with 2.
        return fixedText(v * powerOfTen(2), 2);
    }
    // Bands are chosen on rounded tenths, not on v: 9.96 makes 100 tenths and so leaves the
    // one-decimal band instead of showing as "10.0".
    const std::int32_t tenths = roundToInt32(v * 10.0);
    const double kilohertz = v * 0.001;
    if (kind == kFormatShort) {
        if (tenths <= 99) {
            return fixedText(tenths, 1);
        }
        if (tenths <= 9999) {
            return intText(v);
        }
        text = tenths <= 99999 ? fixedText(kilohertz * powerOfTen(1), 1) : intText(kilohertz);
        text.appendText("k");
        return text;
    }
    if (tenths <= 999) {
        return fixedText(tenths, 1);
    }
    // A second rounding decides between hertz and kilohertz: 999.6 rounds to 1000 and is written
    // as "1.00k".
    const std::int32_t hertz = roundToInt32(v);
    if (hertz <= 999) {
        return intText(hertz);
    }
    // Two decimals below 10 kHz, judged by the rounded value (9999.6 shows as 10.0k, not 10.00k).
    const std::int32_t tensOfHertz = roundToInt32(v * 0.1);
    text = tensOfHertz <= 999 ? fixedText(kilohertz * powerOfTen(2), 2) : fixedText(kilohertz * powerOfTen(1), 1);
    text.appendText("k");
    return text;
}

} // namespace kep
