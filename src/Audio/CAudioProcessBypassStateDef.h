#pragma once
// CAudioProcessBypassStateDef ("audio:process-bypass-state"): a named condition on one or two
// parameters of a plain process definition. While it holds, the container takes out every child
// whose "bypass-state-id" names it and drops every link that lists it. "param" (resolved against
// the container's path) is compared with "value" (within 0.1) or, when "range" is given, tested
// against the range; "and-param" adds a second condition ("and-value", "and-range");
// "is-inverted" negates the whole condition.
//
// A range is written "[low;high;step)": "[" or "(" makes the low bound inclusive or exclusive, "]"
// or ")" the high bound; a bound "*" is open; the step defaults to 0.01, and bounds are kept as
// numbers of steps.
//
// Threads: initialised on the loading thread, then only read, from any thread.

#include "Audio/CAudioProcessRange.h"
#include "Core/CObject.h"
#include "Core/CString.h"

#include <cstdint>

namespace kep {

class CAudioProcessBypassStateDef : public CObject {
public:
    // Loading thread. Reads and checks the attributes: an empty "param" or a range text that does
    // not parse fails.
    CError* init() override;

    // Any thread. Parses text into range; false, with range unchanged, when the text is not a
    // valid range. A step that is not a positive number, or a bound too far from zero to count in
    // steps, is not valid either.
    static bool parseRange(CAudioProcessRange& range, const CString& text);

    std::int32_t id() const noexcept { return m_id; }
    const CString& param() const noexcept { return m_param; }
    double value() const noexcept { return m_value; }
    const CAudioProcessRange& range() const noexcept { return m_range; }
    const CString& andParam() const noexcept { return m_andParam; }
    double andValue() const noexcept { return m_andValue; }
    const CAudioProcessRange& andRange() const noexcept { return m_andRange; }
    bool isInverted() const noexcept { return m_isInverted; }

private:
    std::int32_t m_id = 0;
    CString m_param;
    double m_value = 0.0;
    CAudioProcessRange m_range;
    CString m_andParam;
    double m_andValue = 0.0;
    CAudioProcessRange m_andRange;
    bool m_isInverted = false;
};

} // namespace kep
