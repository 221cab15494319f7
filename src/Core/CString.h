#pragma once
// The framework's one text type. A string stores code points, not bytes: 8 bits per character
// while every character is below 256, 32 bits per character from the moment a wider one enters.
// Texts whose characters and terminator fit into 27 bytes (26 8-bit or 5 32-bit characters) live
// inside the record; longer ones in a pool block, which the string keeps until it is destroyed.
//
// A C text (NUL-terminated bytes, as in literals) is taken byte by byte as 8-bit characters; UTF-8
// is used only at the boundaries to the outside (encodeUtf8, decodeUtf8).
//
// Implementation notes: the growth margins of setLength are part of the contract (about a quarter
// of the old capacity), while copies and the first move from the inline buffer to a pool block are
// exact. Comparison, search and equality go by the length, so a zero character inside a string
// counts like any other and the key order of string-keyed maps stays consistent. A string has no
// lock: it belongs to one owner, who guards shared strings.

#include "Core/CBuffer.h"
#include "Core/CMap.h"
#include "Core/CMemPool.h"
#include "Core/CObjArray.h"

#include <cstdint>

namespace kep {

class CString;
// The string list: an owning array of strings.
using CStringList = CObjArray<CString>;

class CString {
public:
    // Bytes of the inline buffer.
    static constexpr int kInlineBytes = 27;

    // An empty 8-bit string in its inline buffer. Usable for constant initialisation.
    constexpr CString() noexcept : m_data(m_inline), m_inline{} {}
    // The text's bytes as 8-bit characters (initText).
    CString(const char* text);
    // Same characters and width; a heap block of exactly the bytes needed (initCopy).
    CString(const CString& other);
    // Takes over the other's heap block, or copies its inline characters; the other becomes empty.
    CString(CString&& other) noexcept;
    ~CString()
    {
        if (m_data != m_inline) {
            poolFree(m_data);
        }
    }

    CString& operator=(const CString& other)
    {
        assign(other);
        return *this;
    }
    CString& operator=(CString&& other) noexcept;
    CString& operator=(const char* text)
    {
        assignText(text);
        return *this;
    }

    // Construction. Each makes a new string; lengths and positions count characters.
    static CString initText(const char* text) { return CString(text); }
    // A 32-bit string from NUL-terminated 32-bit characters.
    static CString initWideText(const char32_t* text);
    static CString initCopy(const CString& other) { return CString(other); }
    // A copy narrowed to the low 8 bits of every character.
    static CString initNarrowCopy(const CString& other);
    // count characters from pos in the source's width; count -1 or past the end takes the rest;
    // nothing left gives an empty 8-bit string. pos must lie in 0 to the length.
    static CString initSubstring(const CString& source, int pos, int count);
    static CString initConcat(const CString& a, const char* text);
    static CString concat(const CString& a, const CString& b);
    // Without leading and trailing space, tab, line feed and carriage return.
    static CString initTrimmed(const CString& source);
    // A to Z become a to z; every other character, in either width, stays.
    static CString initLowerCase(const CString& source);
    // The part after the first ":", or the whole string when there is none.
    static CString initAfterColon(const CString& source);
    // The digits of value in radix 2 to 36 (capital letters above 9), zero-padded to minDigits
    // (at most 129) counting the minus sign of a negative value.
    static CString initInt(std::int32_t value, int minDigits = 0, int radix = 10);
    static CString initInt64(std::int64_t value, int minDigits = 0, int radix = 10);
    // The decimal text of value / 10^decimals (1 to 20) with exactly that many digits after ".".
    static CString initFixed(std::int64_t value, int decimals);

    // Length in characters, without the terminator.
    int length() const noexcept { return m_length; }
    bool isEmpty() const noexcept { return m_length == 0; }
    // True for 32-bit characters.
    bool isWide() const noexcept { return m_wide != 0; }
    // True while the characters live in the inline buffer.
    bool isInline() const noexcept { return m_data == m_inline; }
    // Size in bytes of the heap block; meaningless while isInline().
    int capacity() const noexcept { return m_capacity; }
    // The character at index (0 to length - 1) as a code point.
    char32_t charAt(int index) const noexcept
    {
        return m_wide ? reinterpret_cast<const char32_t*>(m_data)[index] : m_data[index];
    }
    // The characters of an 8-bit string, NUL-terminated.
    const char* data8() const noexcept { return reinterpret_cast<const char*>(m_data); }
    char* data8() noexcept { return reinterpret_cast<char*>(m_data); }
    // The characters of a 32-bit string, terminated by a zero character.
    const char32_t* data32() const noexcept { return reinterpret_cast<const char32_t*>(m_data); }
    char32_t* data32() noexcept { return reinterpret_cast<char32_t*>(m_data); }

    // Makes room for length characters in the current width and writes a terminator after them.
    // With keep the existing characters survive a reallocation; without, the caller rewrites them.
    void setLength(int length, bool keep)
    {
        const int need = m_wide ? 4 * length + 4 : length + 1;
        if (m_data == m_inline ? need > kInlineBytes : m_capacity < need) {
            grow(need, keep);
        }
        m_length = length;
        if (m_wide) {
            reinterpret_cast<char32_t*>(m_data)[length] = 0;
        } else {
            m_data[length] = 0;
        }
    }
    // Converts to 32-bit characters in place: characters 0 to n - 1 (callers pass the length)
    // and a terminator at n. Nothing happens to a string that is already 32-bit.
    void makeWide(int n);
    // Keeps the low 8 bits of every character, in place; the buffer stays.
    void makeNarrow() noexcept;
    // Takes over the other's characters and width.
    void assign(const CString& other);
    // Narrows, then takes the text's bytes.
    void assignText(const char* text);
    // Appends; an 8-bit string is widened first when the other is 32-bit.
    void append(const CString& other);
    // Appends the text's bytes as 8-bit characters (widened when the string is 32-bit).
    void appendText(const char* text);
    // Appends one character; a code above 255 widens an 8-bit string.
    void appendChar(char32_t code)
    {
        if (code > 255 && !m_wide) {
            makeWide(m_length);
        }
        setLength(m_length + 1, true);
        if (m_wide) {
            reinterpret_cast<char32_t*>(m_data)[m_length - 1] = code;
        } else {
            m_data[m_length - 1] = static_cast<unsigned char>(code);
        }
    }
    // Replaces characters start to start + count - 1 by with; a start at or beyond the end
    // appends. start must not be negative.
    void replace(int start, int count, const CString& with);
    // The same with a C text.
    void insertText(int start, int count, const char* with);
    // Replaces every occurrence of what by with, searching on after each inserted text, so the
    // inserted text is never searched again. An empty what changes nothing.
    void replaceAll(const char* what, const char* with);

    // Negative, zero or positive (only the sign has meaning) by character codes across widths; a
    // string that is a proper prefix of the other is smaller. The key order of string-keyed maps.
    static int compare(const CString& a, const CString& b) noexcept;
    // The same order against a C text's bytes taken as 0 to 255 (lookups of maps by C text).
    static int compare(const CString& a, const char* text) noexcept;
    // True when the characters equal the text's bytes taken as 0 to 255.
    bool equals(const char* text) const noexcept;
    bool differs(const char* text) const noexcept { return !equals(text); }
    // True when the string begins with prefix (any widths; an empty prefix begins every string).
    bool startsWith(const CString& prefix) const noexcept;
    // Position of the first occurrence of pattern at or after start, or -1 (also for an empty
    // pattern and for a start at or beyond the end).
    int find(const CString& pattern, int start = 0) const noexcept;
    // Position of the last occurrence of pattern that starts at or before pos (-1: from the end),
    // or -1.
    int findLast(const CString& pattern, int pos = -1) const noexcept;
    // The parts around the first ":"; without one, before is empty and after the whole string.
    // Neither may be this string.
    void splitAtColon(CString& before, CString& after) const;
    // Appends the parts between separators to list (an 8-bit string has no separator above 255).
    // The text after the last separator is a part; an empty text gives no part.
    void split(CStringList& list, char32_t separator, bool skipEmpty, bool clearFirst) const;

    // Signed 32-bit value: an optional "-", then decimal digits, or hexadecimal digits after
    // "0x", "0X", "#" or "$". The whole text must match. A decimal value outside the signed 32-bit
    // range fails; a hexadecimal one fails only beyond 32 bits ("0xFFFFFFFF" is -1). On failure
    // ok (when given) is cleared and fallback returned.
    std::int32_t toInt(std::int32_t fallback, bool* ok = nullptr) const noexcept;
    // "0" and "false" give false, "1" and "true" give true; any other text is a decimal number
    // that gives true from a magnitude of 0.5 on. Else ok is cleared and fallback returned.
    bool toBool(bool fallback, bool* ok = nullptr) const noexcept;

    friend bool operator==(const CString& a, const CString& b) noexcept
    {
        return a.m_length == b.m_length && compare(a, b) == 0;
    }
    friend bool operator==(const CString& a, const char* text) noexcept { return a.equals(text); }

private:
    friend CString concatString(const char* text, const CString& b);
    // a followed by b, in a block of exactly the bytes needed.
    static CString joined(const void* a, int na, bool aWide, const void* b, int nb, bool bWide);
    // Moves the characters to a block of at least need bytes (setLength's slow path).
    void grow(int need, bool keep);
    // Sets the width and the characters of a string that holds nothing yet.
    void setChars(const void* chars, int count, bool wide);
    // Appends count characters of the given width.
    void appendChars(const void* chars, int count, bool wide);
    // True when text points into this string's buffer, which the C-text operations change or
    // free while they still read the text.
    bool holds(const char* text) const noexcept;

    unsigned char* m_data;       // the inline buffer or a pool block
    std::int32_t m_capacity = 0; // bytes of the pool block
    std::int32_t m_length = 0;   // characters before the terminator
    alignas(4) unsigned char m_inline[kInlineBytes];
    std::uint8_t m_wide = 0; // 0: 8-bit characters; 1: 32-bit characters
};

static_assert(sizeof(CString) == 48);

// The text followed by b.
CString concatString(const char* text, const CString& b);

// A decimal number: optional sign, digits, optionally "." or "," and at least one digit, optionally
// an exponent. ok (when given) is set only when the whole NUL-terminated text has this form; on
// failure the result has no meaning and callers use a default of their own.
double parseDouble(const char* text, bool* ok = nullptr) noexcept;
double parseDouble(const char32_t* text, bool* ok = nullptr) noexcept;
// The same over a string's characters (up to its first zero character).
double parseDouble(const CString& text, bool* ok = nullptr) noexcept;

// Appends a new string made from the text's bytes (as initText) and returns it.
inline CString* addText(CStringList& list, const char* text)
{
    return list.addOwned(CStringList::makeItem(text));
}

// String keys are ordered by CString::compare; maps keyed by strings can also be searched with a
// C text, whose bytes count as characters 0 to 255 (a new key is made from the text's bytes).
template <> struct CMapKeyOrder<CString> {
    static int compare(const CString& nodeKey, const CString& key) noexcept { return CString::compare(nodeKey, key); }
    static int compare(const CString& nodeKey, const char* key) noexcept { return CString::compare(nodeKey, key); }
};

// The entries of the build-property text "key=value;key=value": parts split at ";" (empty parts
// skipped), each at "=" into key and value (empty when missing; pieces after the second dropped);
// a later key overwrites an earlier one; blanks stay. A null text gives an empty map.
void parsePropertyString(CMap<CString, CString>& map, const char* text);

// The NUL-terminated UTF-8 bytes of s up to its first zero character; out's size becomes the number
// of bytes including the terminator. Surrogates and code points above U+10FFFF are left out.
void encodeUtf8(CBuffer<char>& out, const CString& s);
// Replaces the content of s by the UTF-8 bytes decoded. Stray bytes, overlong forms, encoded
// surrogates and codes above U+10FFFF are skipped; a zero code point or a sequence cut short by the
// end ends the text.
void decodeUtf8(CString& s, const char* bytes, int count);

// The process-wide constant empty string; constant-initialised, so valid before any dynamic
// initialiser runs.
extern const CString emptyString;

} // namespace kep
