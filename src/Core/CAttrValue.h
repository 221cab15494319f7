#pragma once
// One attribute value of an object, or one argument of an event: a native value of one kind (bool,
// double, int, string, pointer or empty) plus cached conversions into the other kinds.
//
// The kind names the native value; its slot holds it and its valid flag is set (kind empty sets
// none). The other valid flags tell which conversions were made and cached. Storing a new value
// drops every cache; the queued and handler-resolved flags, which belong to the owning object's
// bookkeeping, stay. A conversion that fails caches nothing, so it is tried again on the next read.
//
// Conversions (from the native kind to the wanted one):
//
//   from \ to  bool                 double           int                    string
//   bool                            0.0 / 1.0        0 / 1                  "false" / "true"
//   double     |x| >= 0.5           .                rounded half away      x * 10000 rounded half
//                                                    from zero, saturated   away from zero, four
//                                                    to 32 bits; NaN fails  decimals; NaN fails
//   int        x != 0               exact            .                      decimal
//   string     CString::toBool      parseDouble      CString::toInt         .
//   pointer    fails                fails            fails                  fails
//   empty      false                0.0              0                      ""
//
// The literal mark (kLiteral) says that a string is plain text that must never be expanded as a
// "{...}" reference. Code that stores text from outside (application data items, preset and bank
// names, file names, clipboard and typed text) stores it with setLiteral; copies and assignments
// keep the mark; storing a new value clears it.
//
// Reading converts and caches, so the getters change the cache slots although they are const. A
// value belongs to the thread that owns its object; concurrent readers must be serialised.

#include "Core/CString.h"

#include <cstdint>

namespace kep {

class CObject;
struct CAttrHandler;

class CAttrValue {
public:
    enum Kind : std::uint8_t { kBool = 0, kDouble = 1, kInt = 2, kString = 3, kPointer = 4, kEmpty = 5 };

    static constexpr std::uint8_t kBoolValid = 0x01;
    static constexpr std::uint8_t kDoubleValid = 0x02;
    static constexpr std::uint8_t kIntValid = 0x04;
    static constexpr std::uint8_t kStringValid = 0x08;
    static constexpr std::uint8_t kPointerValid = 0x10;
    static constexpr std::uint8_t kQueued = 0x20;          // on the owner's pending-handler list
    static constexpr std::uint8_t kHandlerResolved = 0x40; // the handler field is valid
    static constexpr std::uint8_t kLiteral = 0x80;         // plain text, never expanded
    // The flags that belong to the owning object and survive storing and assigning.
    static constexpr std::uint8_t kOwnerFlags = kQueued | kHandlerResolved;

    CAttrValue() noexcept = default;
    // Copies the kind, the flags without the owner's flags, and every valid slot.
    CAttrValue(const CAttrValue& other);
    CAttrValue& operator=(const CAttrValue& other)
    {
        assign(other);
        return *this;
    }
    ~CAttrValue() = default;

    // Takes the source's kind, flags and valid slots; this value keeps its own owner's flags.
    void assign(const CAttrValue& source);

    void setBool(bool value);
    void setDouble(double value);
    void setInt(std::int32_t value);
    void setString(const CString& value);
    void setPointer(void* value);
    void setEmpty();

    // Reads text into a value: a 32-bit integer whose decimal text is exactly the text becomes an
    // int ("12", "-3"; not "007", "+5", "0x10", "-0"), exactly "true" or "false" a bool, other
    // non-empty text a string, the empty text the empty kind.
    void setFromString(const CString& text);
    void setFromString(const char* text);
    // setFromString with the literal mark.
    void setLiteral(const CString& text);
    // Marks the value as literal without changing it.
    void markLiteral() noexcept { m_flags |= kLiteral; }

    Kind kind() const noexcept { return static_cast<Kind>(m_kind); }
    std::uint8_t flags() const noexcept { return m_flags; }
    bool isLiteral() const noexcept { return (m_flags & kLiteral) != 0; }

    // Converts into the slot of kind (bool, double, int or string) unless it is valid already;
    // true when the slot is valid afterwards. Pointer and empty are valid only as native kinds.
    bool convertTo(Kind target) const;

    // The value as each kind, converted once and cached; fallback when the conversion fails.
    bool getBool(bool fallback = false) const { return convertTo(kBool) ? m_bool != 0 : fallback; }
    double getDouble(double fallback = 0.0) const { return convertTo(kDouble) ? m_double : fallback; }
    std::int32_t getInt(std::int32_t fallback = 0) const { return convertTo(kInt) ? m_int : fallback; }
    // The text, or the shared empty string when there is none. Valid until the value changes.
    const CString& getString() const { return convertTo(kString) ? m_string : emptyString; }
    // The pointer of a pointer value; null for every other kind.
    void* getPointer() const noexcept { return m_kind == kPointer ? m_pointer : nullptr; }

private:
    friend class CObject; // the pending-handler list and the handler cache

    void setKind(Kind kind, std::uint8_t validFlag) noexcept
    {
        m_kind = kind;
        m_flags = static_cast<std::uint8_t>((m_flags & kOwnerFlags) | validFlag);
    }
    void copySlots(const CAttrValue& source);

    CAttrValue* m_nextPending = nullptr;     // next value of the owner's pending list
    const CAttrHandler* m_handler = nullptr; // the owner's handler; null for none
    mutable double m_double = 0.0;
    void* m_pointer = nullptr;
    mutable std::int32_t m_int = 0;
    mutable CString m_string;
    mutable std::uint8_t m_bool = 0;
    std::uint8_t m_kind = kEmpty;
    mutable std::uint8_t m_flags = 0;
};

} // namespace kep
