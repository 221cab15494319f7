/*
 * Stores one value in a slot per kind, with flag bits telling which slots can be read. Each setter
 * fills its native slot and then calls setKind, which drops the other valid bits and the literal
 * mark. convertTo fills further slots on demand from the native one. A slot whose bit is clear may
 * hold leftovers of an earlier value, so the bit has to be tested before the slot is read.
 */
#include "Core/CAttrValue.h"
#include "Core/RoundHalfAway.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace kep {

namespace {

constexpr std::uint8_t validFlagOf(CAttrValue::Kind kind) noexcept
{
    switch (kind) {
    case CAttrValue::kBool:
        return CAttrValue::kBoolValid;
    case CAttrValue::kDouble:
        return CAttrValue::kDoubleValid;
    case CAttrValue::kInt:
        return CAttrValue::kIntValid;
    case CAttrValue::kString:
        return CAttrValue::kStringValid;
    case CAttrValue::kPointer:
        return CAttrValue::kPointerValid;
    case CAttrValue::kEmpty:
        break;
    }
    // Empty has no bit, so the flag test in convertTo can't succeed for it and the kind is
    // compared instead.
    return 0;
}

} // namespace

CAttrValue::CAttrValue(const CAttrValue& other)
    : m_kind(other.m_kind), m_flags(static_cast<std::uint8_t>(other.m_flags & ~kOwnerFlags))
{
    copySlots(other);
}

void CAttrValue::assign(const CAttrValue& source)
{
    if (this == &source) {
        return;
    }
    m_kind = source.m_kind;
    // Source flags 0x28 (string, queued) assigned to a value with 0x40 (handler resolved) give
    // 0x48: the source's queued bit is dropped and this value's own bit stays.
    m_flags = static_cast<std::uint8_t>((source.m_flags & ~kOwnerFlags) | (m_flags & kOwnerFlags));
    copySlots(source);
}

void CAttrValue::copySlots(const CAttrValue& source)
{
    if ((source.m_flags & kBoolValid) != 0) {
        m_bool = source.m_bool;
    }
    if ((source.m_flags & kDoubleValid) != 0) {
        m_double = source.m_double;
    }
    if ((source.m_flags & kIntValid) != 0) {
        m_int = source.m_int;
    }
    if ((source.m_flags & kStringValid) != 0) {
        m_string.assign(source.m_string);
    }
    if ((source.m_flags & kPointerValid) != 0) {
        m_pointer = source.m_pointer;
    }
}

void CAttrValue::setBool(bool value)
{
    m_bool = value ? 1 : 0;
    setKind(kBool, kBoolValid);
}

void CAttrValue::setDouble(double value)
{
    m_double = value;
    setKind(kDouble, kDoubleValid);
}

void CAttrValue::setInt(std::int32_t value)
{
    m_int = value;
    setKind(kInt, kIntValid);
}

void CAttrValue::setString(const CString& value)
{
    m_string.assign(value);
    setKind(kString, kStringValid);
}

void CAttrValue::setPointer(void* value)
{
    m_pointer = value;
    setKind(kPointer, kPointerValid);
}

void CAttrValue::setEmpty()
{
    setKind(kEmpty, 0);
}

void CAttrValue::setFromString(const CString& text)
{
    bool ok = false;
    const std::int32_t number = text.toInt(0, &ok);
    // Text becomes a number only if the number prints back identically, so getString returns what
    // was stored: "007" would come back as "7" and is kept as a string.
    if (ok && CString::initInt(number) == text) {
        setInt(number);
    } else if (text.isEmpty()) {
        setEmpty();
    } else if (text.equals("true")) {
        setBool(true);
    } else if (text.equals("false")) {
        setBool(false);
    } else {
        setString(text);
    }
}

void CAttrValue::setFromString(const char* text)
{
    setFromString(CString(text));
}

void CAttrValue::setLiteral(const CString& text)
{
    setFromString(text);
    // The mark must come last, because the setters behind setFromString clear it.
    markLiteral();
}

bool CAttrValue::convertTo(Kind target) const
{
    const std::uint8_t flag = validFlagOf(target);
    if ((m_flags & flag) != 0) {
        return true;
    }
    if (target == kPointer || target == kEmpty) {
        return target == m_kind;
    }
    bool ok = false;
    switch (m_kind) {
    case kBool:
        ok = true;
        if (target == kDouble) {
            m_double = m_bool != 0 ? 1.0 : 0.0;
        } else if (target == kInt) {
            m_int = m_bool;
        } else {
            m_string.assignText(m_bool != 0 ? "true" : "false");
        }
        break;
    case kDouble:
        if (target == kBool) {
            // NaN fails both comparisons and so converts to false successfully, while int and
            // string report failure below.
            m_bool = (m_double >= 0.5 || m_double <= -0.5) ? 1 : 0;
            ok = true;
        } else if (std::isnan(m_double)) {
            ok = false;
        } else if (target == kInt) {
            m_int = roundToInt32(m_double);
            ok = true;
        } else {
            // 1.23456 becomes 12345.6, rounds to 12346 and is written as "1.2346".
            m_string = CString::initFixed(roundToInt64(m_double * 10000.0), 4);
            ok = true;
        }
        break;
    case kInt:
        ok = true;
        if (target == kBool) {
            m_bool = m_int != 0 ? 1 : 0;
        } else if (target == kDouble) {
            m_double = m_int;
        } else {
            m_string = CString::initInt(m_int);
        }
        break;
    case kString:
        if (target == kBool) {
            m_bool = m_string.toBool(false, &ok) ? 1 : 0;
        } else if (target == kDouble) {
            ok = false;
            m_double = parseDouble(m_string, &ok);
            if (!ok) {
                m_double = 0.0;
            }
        } else {
            m_int = m_string.toInt(0, &ok);
        }
        break;
    case kEmpty:
        ok = true;
        // setEmpty leaves old numbers in the slots, so they are zeroed here before one is flagged
        // as valid.
        m_bool = 0;
        m_double = 0.0;
        m_int = 0;
        if (target == kString) {
            m_string.assignText("");
        }
        break;
    default: // pointer: no conversion
        break;
    }
    if (ok) {
        // Only the requested slot is flagged and the kind stays. 2.6 read as an int gives 3, yet
        // its text is still made from 2.6.
        m_flags |= flag;
    }
    return ok;
}

} // namespace kep
