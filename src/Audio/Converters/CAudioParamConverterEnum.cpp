/*
 * Translates between whole-number states and their names, taken from the converter's own lists and
 * the parameter description's. Loading fills the own lists through attrStateNames. The parsers
 * share matchName and differ in whether numbers or names come first, in the base added to an index
 * and in limiting. formatValue goes the other way, from a value's distance above the rounded
 * minimum to a name. Long and short lists are read by the same index, so their entries must stay
 * in step.
 */
#include "Audio/Converters/CAudioParamConverterEnum.h"

#include "Audio/CAudioParamInfo.h"
#include "Core/RoundHalfAway.h"

#include <algorithm>

namespace kep {

namespace {

// Error reports know the failures of the two setters under these lines of this unit.
constexpr std::int32_t kLineAttrIsBoolean = 37;
constexpr std::int32_t kLineAttrStateNames = 45;

// Stored short names and typed text are both cut to this length, which is what lets a longer typed
// word equal a shortened name.
constexpr int kShortNameLength = 7;
constexpr int kShortFormatLength = 3;

// The texts of a state without a name: short, and every other kind.
constexpr const char* kReserveShort = "Rsv";
constexpr const char* kReserve = "Reserve";

// The first count characters (all of a shorter text).
CString leading(const CString& text, int count)
{
    return CString::initSubstring(text, 0, count);
}

// The index of the first name whose lower-case form equals text, or -1.
std::int32_t findLowerCase(const CStringList& names, const CString& text)
{
    for (std::int32_t i = 0; i < names.count(); ++i) {
        if (CString::initLowerCase(*names[i]) == text) {
            return i;
        }
    }
    return -1;
}

} // namespace

void CAudioParamConverterEnum::describeClass(CObjectClassInfo& info)
{
    CObject::describeClass(info);
    info.addAttr<&CAudioParamConverterEnum::attrIsBoolean>("is-boolean", __FILE__, kLineAttrIsBoolean);
    info.addAttr<&CAudioParamConverterEnum::attrStateNames>("state-names", __FILE__, kLineAttrStateNames);
}

CError* CAudioParamConverterEnum::attrIsBoolean(const CAttrValue& value)
{
    m_isBoolean = value.getBool(false);
    return nullptr;
}

// For "Low|Lo;High" the first split gives "Low|Lo" and "High"; the loop then leaves the long names
// "Low" and "High" and the short names "Lo" and "High". Each pass adds exactly one short name,
// which keeps both lists aligned. Parts after the second are ignored.
CError* CAudioParamConverterEnum::attrStateNames(const CAttrValue& value)
{
    value.getString().split(m_stateNames, U';', true, true);
    m_stateShortNames.clear();
    CStringList parts;
    for (std::int32_t i = 0; i < m_stateNames.count(); ++i) {
        CString& name = *m_stateNames[i];
        name.split(parts, U'|', true, true);
        if (parts.count() >= 2) {
            name = *parts[0];
            m_stateShortNames.add(leading(*parts[1], kShortNameLength));
        } else {
            m_stateShortNames.add(leading(name, kShortNameLength));
        }
    }
    return nullptr;
}

// Tries the boolean words first, then long names, short names and finally the reserve text, with
// the converter's own list before the description's at each name stage. The first hit wins, so a
// full long name beats another state's short name.
bool CAudioParamConverterEnum::matchName(const CString& text, const CAudioParamInfo& info, std::int32_t c,
                                         std::int32_t base, std::int32_t& result) const
{
    const CString typed = CString::initLowerCase(CString::initTrimmed(text));
    if (m_isBoolean) {
        if (typed == "false" || typed == "0") {
            // The boolean words give the plain value itself, so base is not added.
            result = 0;
            return true;
        }
        if (typed == "true" || typed == "1") {
            result = 1;
            return true;
        }
    }
    std::int32_t index = findLowerCase(m_stateNames, typed);
    if (index < 0) {
        index = findLowerCase(info.stateNames, typed);
    }
    if (index < 0) {
        // "automatic" is cut to "automat" here and so finds a short name stored as "Automat".
        const CString typedShort = leading(typed, kShortNameLength);
        index = findLowerCase(m_stateShortNames, typedShort);
        if (index < 0) {
            index = findLowerCase(info.stateShortNames, typedShort);
        }
    }
    if (index < 0 && (typed == "reserve" || typed == "rsv")) {
        // The text every state past the names shows: the first of them, when the range has one.
        const std::int32_t named = std::max(m_stateNames.count(), info.stateNames.count());
        // With three names, a range of 0 to 5 has 6 states, so index becomes 3; a range of 0 to 2
        // has 3 states and the text stays unmatched. The 64-bit difference keeps extreme bounds
        // from overflowing.
        const std::int64_t states = std::int64_t{roundToInt32(maxOf(info, c))} - roundToInt32(minOf(info, c)) + 1;
        // Without names, states are shown as numbers, so the reserve text stands for none of them.
        if (named > 0 && named < states) {
            index = named;
        }
    }
    if (index < 0) {
        return false;
    }
    result = base + index;
    return true;
}

double CAudioParamConverterEnum::parseValue(const CAudioParamInfo& info, std::int32_t c, const CString& text,
                                            bool* ok) const
{
    const std::int32_t base = roundToInt32(minOf(info, c));
    bool parsed = true;
    // Numbers come first and are plain values, not indexes. With minimum 1 and names "Low;High",
    // both "2" and "High" give 2.
    std::int32_t v = text.toInt(base, &parsed);
    if (!parsed) {
        parsed = matchName(text, info, c, base, v);
    }
    setOk(ok, parsed);
    return limit(info, c, v);
}

// With names "4;6;8" and minimum 0, "6" selects state 1 here, while parseValue would read it as
// the number 6. Text that matches no name, such as "5", still goes through parseValue.
double CAudioParamConverterEnum::parseTypedValue(const CAudioParamInfo& info, std::int32_t c, const CString& text,
                                                 bool* ok) const
{
    std::int32_t v = 0;
    if (matchName(text, info, c, roundToInt32(minOf(info, c)), v)) {
        setOk(ok, true);
        return limit(info, c, v);
    }
    return parseValue(info, c, text, ok);
}

double CAudioParamConverterEnum::parseValueUnclamped(const CAudioParamInfo& info, std::int32_t c, const CString& text,
                                                     bool* ok) const
{
    bool parsed = true;
    std::int32_t v = text.toInt(0, &parsed);
    if (!parsed) {
        // A base of 0 yields the bare index, without the range's minimum. The range still decides
        // whether "reserve" matches.
        parsed = matchName(text, info, c, 0, v);
    }
    setOk(ok, parsed);
    return v;
}

CString CAudioParamConverterEnum::formatValue(const CAudioParamInfo& info, std::int32_t c, const CAudioParamData*,
                                              std::int32_t kind, double v) const
{
    CString text;
    if (nonFiniteText(v, text)) {
        return text;
    }
    const std::int32_t ownCount = m_stateNames.count();
    const std::int32_t infoCount = info.stateNames.count();
    if (ownCount == 0 && infoCount == 0) {
        return CString::initInt(roundToInt32(v));
    }
    // In 64 bits: the difference of two saturated values may exceed 32 bits.
    const std::int64_t index = std::int64_t{roundToInt32(v)} - roundToInt32(minOf(info, c));
    const CStringList* longNames = nullptr;
    const CStringList* shortNames = nullptr;
    // The list is chosen per state: with two own names and four in the description, state 1 uses
    // the own lists and state 3 the description's.
    if (index >= 0 && index < ownCount) {
        longNames = &m_stateNames;
        shortNames = &m_stateShortNames;
    } else if (index >= 0 && index < infoCount) {
        longNames = &info.stateNames;
        shortNames = &info.stateShortNames;
    }
    const bool shortKind = kind == kFormatShort;
    // Short and normal texts come from the short names, every other kind from the long names.
    const CStringList* names = shortKind || kind == kFormatNormal ? shortNames : longNames;
    // The lists were chosen by the count of long names, so a description with fewer short names
    // needs this second bounds check. The null test must come first, as a state outside both lists
    // leaves names unset.
    if (names == nullptr || index >= names->count()) {
        return shortKind ? kReserveShort : kReserve;
    }
    const CString& name = *(*names)[static_cast<std::int32_t>(index)];
    return shortKind ? leading(name, kShortFormatLength) : name;
}

} // namespace kep
