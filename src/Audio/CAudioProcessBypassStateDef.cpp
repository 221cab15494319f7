/*
 * Turns the attributes of a bypass condition into checked values that are ready to evaluate. init
 * reads them and hands each non-empty range text to parseRange, which splits it into bounds and
 * step and has quantise turn the bounds into whole step counts. The helpers report failure as
 * false, and init turns that into an error quoting the rejected range.
 */
#include "Audio/CAudioProcessBypassStateDef.h"

#include <cmath>
#include <limits>

namespace kep {

namespace {

constexpr const char* kCAudioProcessBypassStateDefSourcePath = "Audio/CAudioProcessBypassStateDef";

constexpr double kDefaultStep = 0.01;

// A bound in steps: the number divided by the step, rounded half away from zero. False when the
// text is not a number or the result does not fit 32 bits.
bool quantise(const CString& text, double step, std::int32_t& out)
{
    bool ok = false;
    const double number = parseDouble(text, &ok);
    if (!ok) {
        return false;
    }
    // With a step of 0.01, "0.5" becomes 50 and "-0.256" becomes -26.
    const double q = std::round(number / step);
    // The negated comparison also rejects NaN, which compares false with everything; the cast
    // below is undefined for values that do not fit.
    if (!(std::fabs(q) <= std::numeric_limits<std::int32_t>::max())) {
        return false;
    }
    out = static_cast<std::int32_t>(q);
    return true;
}

} // namespace

bool CAudioProcessBypassStateDef::parseRange(CAudioProcessRange& range, const CString& text)
{
    const int n = text.length();
    // The shortest valid text has five characters, such as "[1;2)": two brackets, one separator
    // and a single character for each bound.
    if (n < 5) {
        return false;
    }
    CAudioProcessRange r;
    const char32_t open = text.charAt(0);
    const char32_t close = text.charAt(n - 1);
    if ((open != U'[' && open != U'(') || (close != U']' && close != U')')) {
        return false;
    }
    r.lowInclusive = open == U'[';
    r.highInclusive = close == U']';
    CStringList parts;
    CString::initSubstring(text, 1, n - 2).split(parts, U';', true, true);
    if (parts.count() != 2 && parts.count() != 3) {
        return false;
    }
    // The step is settled before either bound, because both are divided by it.
    r.step = kDefaultStep;
    if (parts.count() == 3) {
        bool ok = false;
        r.step = parseDouble(CString::initTrimmed(*parts[2]), &ok);
        // A step of zero, below zero or not finite would divide the bounds into nothing.
        if (!ok || !(r.step > 0.0) || !std::isfinite(r.step)) {
            return false;
        }
    }
    const CString low = CString::initTrimmed(*parts[0]);
    if (low.equals("*")) {
        r.lowUnbounded = true;
    } else if (!quantise(low, r.step, r.low)) {
        return false;
    }
    const CString high = CString::initTrimmed(*parts[1]);
    if (high.equals("*")) {
        r.highUnbounded = true;
    } else {
        if (!quantise(high, r.step, r.high)) {
            return false;
        }
        // The order is checked in steps, so bounds less than a step apart can count as equal and
        // pass: at 0.01, 1 and 1.004 both become 100.
        if (!r.lowUnbounded && r.high < r.low) {
            return false;
        }
    }
    r.valid = true;
    range = r;
    return true;
}

CError* CAudioProcessBypassStateDef::init()
{
    if (CError* err = CObject::init()) {
        return makeError(err, kCAudioProcessBypassStateDefSourcePath, __LINE__, getFullName());
    }
    m_id = getAttrInt("id");
    m_param = getAttrString("param");
    if (m_param.isEmpty()) {
        return makeError(nullptr, kCAudioProcessBypassStateDefSourcePath, __LINE__, getFullName(),
                         "@kepstr_CAudioProcessBypassStateDef_init_InvalidParam Invalid parameter name specified.");
    }
    const CString range = getAttrString("range");
    // A range takes precedence: when one is given, "value" is not read and m_value keeps its
    // initial 0.
    if (range.isEmpty()) {
        m_value = getAttrDouble("value");
    } else if (!parseRange(m_range, range)) {
        return makeError(nullptr, kCAudioProcessBypassStateDefSourcePath, __LINE__, getFullName(),
                         "@kepstr_CAudioProcessBypassStateDef_init_InvalidRange Invalid 'range' attribute value '%1' "
                         "specified.",
                         range);
    }
    // Checked whether or not "and-param" is set, so a malformed "and-range" fails init even
    // without a second parameter.
    const CString andRange = getAttrString("and-range");
    if (andRange.isEmpty()) {
        m_andValue = getAttrDouble("and-value");
    } else if (!parseRange(m_andRange, andRange)) {
        return makeError(nullptr, kCAudioProcessBypassStateDefSourcePath, __LINE__, getFullName(),
                         "@kepstr_CAudioProcessBypassStateDef_init_InvalidAndRange Invalid 'and-range' attribute value "
                         "'%1' specified.",
                         andRange);
    }
    m_andParam = getAttrString("and-param");
    m_isInverted = getAttrBool("is-inverted");
    return nullptr;
}

} // namespace kep
