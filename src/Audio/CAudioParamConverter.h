#pragma once
// CAudioParamConverter: translates one component of a parameter value between its four forms: the
// normalised value (0 to 1: host automation, knob positions), the plain value (what the parameter
// storage holds, between the component's minimum and maximum), the display value (the unit the user
// reads; the plain value for most kinds) and the text (shown and typed).
//
// Converters are objects of the shared tree, made by tag ("audio:cvt-gain", ...) and shared by every
// parameter that names them. A converter keeps only its own configuration: every call passes the
// parameter's description and the component index c, and the converter takes the component's range
// (minValues[c], maxValues[c], in either order), the state names and the switch value from it.
//
// Shared rules of every kind:
// - R(y): nearest integer, halves away from zero (R(2.5) = 3, R(-2.5) = -3), by the rules of
//   Core/RoundHalfAway.h.
// - L(y): y limited to the range between the smaller and the larger of min and max; NaN passes.
// - Number text: optional sign, digits, optionally "." or "," and at least one digit, optionally an
//   exponent; ".5" is accepted, "5." and any blank, unit or other character are not.
// - F(n, d): fixed text of R(n) with d decimals ("0.05", "-2.5", "0.00"; a zero has no sign);
//   I(n): integer text of R(n).
// - A value that is NaN or infinite is formatted as "nan", "inf" or "-inf" and is never converted
//   to an integer; integers beyond the int64 (texts) or int32 (comparisons) range saturate.
// - The parse operations never fail: a text that is no number sets ok (when given) to false and
//   gives the kind's fallback.
//
// Threads: after init a converter is never modified; any thread may call the conversions (they
// allocate only result texts from the pool and take no lock). The caller keeps the description
// valid during the call.

#include "Core/CObject.h"

#include <cstdint>

namespace kep {

class CAudioParamData;
class CAudioParamInfo;

class CAudioParamConverter : public CObject {
public:
    // Format kinds: length and precision of a text. A kind a converter does not tell apart is
    // formatted like full.
    static constexpr std::int32_t kFormatFull = 0;
    static constexpr std::int32_t kFormatShort = 1;
    static constexpr std::int32_t kFormatNormal = 2;
    static constexpr std::int32_t kFormatPrecise = 3;

    // Runs CObject::initChilds, then reads "label" and "is-discrete".
    CError* initChilds() override;

    // Any thread. The plain value a text stands for, always inside the range; ok (may be null) tells
    // whether the text was understood.
    virtual double parseValue(const CAudioParamInfo& info, std::int32_t c, const CString& text,
                              bool* ok) const = 0;
    // Any thread. The same without the range limit (ranges and other texts of the data).
    virtual double parseValueUnclamped(const CAudioParamInfo& info, std::int32_t c, const CString& text,
                                       bool* ok) const = 0;
    // Any thread. The text of plain value v in a format kind; data (may be null) holds the items of
    // string-valued parameters.
    virtual CString formatValue(const CAudioParamInfo& info, std::int32_t c, const CAudioParamData* data,
                                std::int32_t kind, double v) const = 0;
    // Any thread. Linear here: min + x * (max - min).
    virtual double fromNormalized(const CAudioParamInfo& info, std::int32_t c, double x) const;
    // Any thread. Linear here: (v - min) / (max - min); not limited to 0..1.
    virtual double toNormalized(const CAudioParamInfo& info, std::int32_t c, double v) const;
    // Any thread. The display value of normalised x; here fromNormalized.
    virtual double toDisplay(const CAudioParamInfo& info, std::int32_t c, double x) const;
    // Any thread. The normalised value of display value d, after its plain value is limited to the
    // range; here toNormalized(L(d)).
    virtual double fromDisplay(const CAudioParamInfo& info, std::int32_t c, double d) const;
    // Any thread. The value text within a text a user entered for a value (typed or pasted into a
    // value field): without the blanks around it and without the unit label after it (in any case,
    // blanks between allowed), so "75 %" and "75%" give "75". Nothing else is dropped or joined: a
    // text that is no value stays one, and the parse refuses it whole.
    virtual CString valueTextOfEntry(const CString& entered) const;

    // Unit text shown beside values and given to the host ("dB", "Hz", ...; may be empty).
    const CString& getLabel() const noexcept { return m_label; }
    // Plain values are whole steps (read by the UI gestures, not by the converter).
    bool isDiscrete() const noexcept { return m_isDiscrete; }

protected:
    CAudioParamConverter() = default;

    // Range of component c.
    static double minOf(const CAudioParamInfo& info, std::int32_t c) noexcept;
    static double maxOf(const CAudioParamInfo& info, std::int32_t c) noexcept;
    // L(y).
    static double limit(const CAudioParamInfo& info, std::int32_t c, double y) noexcept;
    // 10^d for d from 0 to 11, exact.
    static double powerOfTen(std::int32_t d) noexcept;
    // F(scaled, decimals): the fixed text of R(scaled) with decimals (1 to 10) digits after the point.
    static CString fixedText(double scaled, std::int32_t decimals);
    // I(y): the integer text of R(y).
    static CString intText(double y);
    // The text of a non-finite value in out and true; false for a finite one.
    static bool nonFiniteText(double v, CString& out);
    // The number a text stands for; ok false (result 0) when it is no number text.
    static double parseNumber(const CString& text, bool& ok) noexcept;
    // A blank around an entered value or between it and its unit: space, tab, line ends, and the
    // no-break and thin spaces that number formats put before a unit.
    static bool isEntryBlank(char32_t c) noexcept;
    // Writes ok when the caller passed one.
    static void setOk(bool* ok, bool value) noexcept
    {
        if (ok != nullptr) {
            *ok = value;
        }
    }

private:
    CString m_label;
    bool m_isDiscrete = false;
};

} // namespace kep
