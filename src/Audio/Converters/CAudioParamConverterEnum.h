#pragma once
// CAudioParamConverterEnum ("audio:cvt-enum"): switches and selectors. Plain values are whole numbers
// from min to max (rounded mapping), shown and typed as state names or as plain numbers.
//
// State names come from the converter's own attribute "state-names" (searched and used first) and
// from the description's stateNames/stateShortNames. The attribute lists the states separated by
// ";", each optionally followed by "|" and its short name ("Low|Lo;High"); a short name is at most
// 7 characters (the long name's first 7 when none is given). Name i stands for R(min) + i.
//
// Attribute "is-boolean": the texts false, 0, true and 1 are accepted as 0 and 1.
//
// Typed texts are matched without surrounding blanks and case: a number is taken as the plain value
// itself ("2" gives 2), a long name gives its index after R(min), and a text whose first 7 characters
// equal a short name matches too ("automatic" and "automat" both match "Automatic"). The text a state
// without a name shows ("Reserve", short "Rsv") gives the first state past the names, when the range
// has one, so that a shown text typed back selects a state shown with it.

#include "Audio/CAudioParamConverterRound.h"

namespace kep {

class CAudioParamConverterEnum : public CAudioParamConverterRound {
public:
    // "is-boolean" and "state-names", plus CObject's event.
    static void describeClass(CObjectClassInfo& info);

    // A number gives L(number); a matching name gives L(R(min) + index); otherwise L(R(min)), ok false.
    double parseValue(const CAudioParamInfo& info, std::int32_t c, const CString& text, bool* ok) const override;
    // A number gives itself, a matching name its index; otherwise 0, ok false.
    double parseValueUnclamped(const CAudioParamInfo& info, std::int32_t c, const CString& text,
                               bool* ok) const override;
    // A text a user or host typed, as parseValue, but a matching name comes before a number: the
    // states are typed as they are shown, also when their names are numbers ("4;6;8"). Data texts
    // (ranges, defaults, stored values) hold plain numbers and go through parseValue.
    double parseTypedValue(const CAudioParamInfo& info, std::int32_t c, const CString& text, bool* ok) const;
    // Without any names the integer R(v). Otherwise the state R(v) - R(min), from the converter's
    // lists when it has that many names, else from the description's: short: the first 3 characters
    // of its short name; normal: its short name; any other kind: its long name. A state with no name
    // (below min or past the lists) shows as "Rsv" (short) or "Reserve".
    CString formatValue(const CAudioParamInfo& info, std::int32_t c, const CAudioParamData* data, std::int32_t kind,
                        double v) const override;

    // Loading only. "is-boolean": the value as a bool (false without one).
    virtual CError* attrIsBoolean(const CAttrValue& value);
    // Loading only. "state-names": replaces both name lists.
    virtual CError* attrStateNames(const CAttrValue& value);

    bool isBoolean() const noexcept { return m_isBoolean; }
    const CStringList& getStateNames() const noexcept { return m_stateNames; }
    const CStringList& getStateShortNames() const noexcept { return m_stateShortNames; }

private:
    // The state a typed text names: on a match result = base + index (0 or 1 for the boolean words)
    // and true; otherwise result is left and false. Component c's range tells whether a state past
    // the names exists.
    bool matchName(const CString& text, const CAudioParamInfo& info, std::int32_t c, std::int32_t base,
                   std::int32_t& result) const;

    bool m_isBoolean = false;
    CStringList m_stateNames;
    CStringList m_stateShortNames;
};

} // namespace kep
