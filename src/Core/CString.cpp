/*
 * Implements a string that holds its characters as bytes or as 32-bit units, in an inline buffer
 * or a pool block, and converts it to and from numbers and UTF-8. New text goes through setChars
 * and added text through appendChars; both work out byte sizes from m_wide, so the width has to be
 * settled before the length. Queries go through withChars, which picks the character type once and
 * hands a typed pointer to a template. The characters are followed by a 0, on which the number
 * parser relies to find the end.
 */
#include "Core/CString.h"

#include "Core/CharDigits.h"

#include <cmath>
#include <cstring>

namespace kep {

// Constant initialisation: valid before any dynamic initialiser of any unit runs.
constinit const CString emptyString;

namespace {

using Char8 = unsigned char;

// Calls f with the string's characters as a typed pointer (0 to 255 for 8-bit text).
template <typename F> decltype(auto) withChars(const CString& s, F&& f)
{
    if (s.isWide()) {
        return f(s.data32());
    }
    // Read as unsigned, because a plain char may be signed: byte 0xE9 would then become a negative
    // number and no longer match a wide 0xE9.
    return f(reinterpret_cast<const Char8*>(s.data8()));
}

template <typename A, typename B> int compareChars(const A* a, int na, const B* b, int nb) noexcept
{
    const int n = na < nb ? na : nb;
    for (int i = 0; i < n; ++i) {
        if (a[i] != b[i]) {
            return static_cast<std::uint32_t>(a[i]) < static_cast<std::uint32_t>(b[i]) ? -1 : 1;
        }
    }
    // With equal characters up to the shorter length, the shorter text sorts first: "ab" comes
    // before "abc".
    return na < nb ? -1 : na > nb ? 1 : 0;
}

template <typename A, typename B> bool sameChars(const A* a, const B* b, int n) noexcept
{
    for (int i = 0; i < n; ++i) {
        if (a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

// First position from start to length - n at which pattern occurs, or -1.
template <typename A, typename B> int findChars(const A* s, int length, const B* pattern, int n, int start) noexcept
{
    // n must be at least 1, since pattern[0] is read; the callers turn empty patterns away. A
    // pattern longer than the text never enters the loop.
    for (int p = start; p + n <= length; ++p) {
        if (s[p] == pattern[0] && sameChars(s + p, pattern, n)) {
            return p;
        }
    }
    return -1;
}

int findBytes(const Char8* s, int length, const Char8* pattern, int n, int start) noexcept
{
    // start must not exceed length, or the remaining size would wrap to a huge unsigned number.
    // The result counts from the beginning of s, not from start.
    const void* hit = memmem(s + start, static_cast<std::size_t>(length - start), pattern, static_cast<std::size_t>(n));
    return hit == nullptr ? -1 : static_cast<int>(static_cast<const Char8*>(hit) - s);
}

template <typename C> void lowerAsciiInPlace(C* c, int n) noexcept
{
    for (int i = 0; i < n; ++i) {
        if (c[i] >= 'A' && c[i] <= 'Z') {
            c[i] = static_cast<C>(c[i] + ('a' - 'A'));
        }
    }
}

int textLength(const char* text) noexcept
{
    return static_cast<int>(std::strlen(text));
}

bool isBlank(char32_t c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

template <typename C> bool isDecimalDigit(C c) noexcept
{
    return c >= '0' && c <= '9';
}

template <typename C> bool parseInt(const C* s, int n, std::int32_t& out) noexcept
{
    int i = 0;
    // Takes forms such as "-12", "0x1F", "#1F" and "$1F". A leading '+', blanks or an empty text
    // fail, and out is written on success alone.
    const bool negative = n > 0 && s[0] == '-';
    if (negative) {
        ++i;
    }
    if (i == n) {
        return false;
    }
    bool hex = false;
    if (s[i] == '0') {
        if (i + 1 == n) {
            out = 0;
            return true;
        }
        hex = s[i + 1] == 'x' || s[i + 1] == 'X';
        i += hex ? 2 : 1; // "012" reads the decimal digits after the "0"
    } else if (s[i] == '#' || s[i] == '$') {
        hex = true;
        ++i;
    }
    // Catches a prefix with nothing after it, such as "0x" or "-#".
    if (i == n) {
        return false;
    }
    // Decimal texts must name a signed 32-bit value; hexadecimal ones may use all 32 bits, as data
    // writes masks and colours (0xFFFFFFFF is -1).
    const std::uint64_t limit = hex ? 0xFFFF'FFFFu : negative ? 0x8000'0000u : 0x7FFF'FFFFu;
    const std::uint64_t base = hex ? 16 : 10;
    std::uint64_t value = 0;
    for (; i < n; ++i) {
        const int digit = hex                    ? hexDigitValue(static_cast<char32_t>(s[i]))
                          : isDecimalDigit(s[i]) ? static_cast<int>(s[i] - '0')
                                                 : -1;
        if (digit < 0) {
            return false;
        }
        // value is at most limit on entry, so even times 16 it stays far below 64 bits; testing
        // after each digit keeps a long text from wrapping round to a small number.
        value = value * base + static_cast<std::uint64_t>(digit);
        if (value > limit) {
            return false;
        }
    }
    auto bits = static_cast<std::uint32_t>(value);
    if (negative) {
        // Negated as unsigned, so that "-2147483648" works: 0x80000000 negates to itself, which is
        // the bit pattern of the smallest value. As a signed negation it would overflow.
        bits = 0u - bits;
    }
    out = static_cast<std::int32_t>(bits);
    return true;
}

template <typename C> double parseDoubleChars(const C* p, bool* ok) noexcept
{
    // Every failure returns 0.0 and clears *ok when the caller passed one, so without ok a failure
    // looks like a parsed zero.
    auto fail = [ok]() {
        if (ok != nullptr) {
            *ok = false;
        }
        return 0.0;
    };
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    double whole = 0.0;
    int wholeDigits = 0;
    // Digits are counted as well as summed, so that "0" can be told from a text with no digits.
    for (; isDecimalDigit(*p); ++p, ++wholeDigits) {
        whole = 10.0 * whole + static_cast<double>(*p - '0');
    }
    double fraction = 0.0;
    int fractionDigits = 0;
    // Point and comma both work as the decimal mark, whatever the host's locale.
    if (*p == '.' || *p == ',') {
        ++p;
        for (; isDecimalDigit(*p); ++p, ++fractionDigits) {
            // The fraction is collected as a whole number and scaled later: "2.75" gives whole 2,
            // fraction 75 and two digits, so 2 + 75 / 100.
            fraction = 10.0 * fraction + static_cast<double>(*p - '0');
        }
        // A mark needs a digit after it: "5." fails, while ".5" passes.
        if (fractionDigits == 0) {
            return fail();
        }
    }
    if (wholeDigits == 0 && fractionDigits == 0) {
        return fail();
    }
    bool hasExponent = false;
    bool exponentNegative = false;
    std::int32_t exponent = 0;
    if (*p == 'e' || *p == 'E') {
        hasExponent = true;
        ++p;
        if (*p == '+' || *p == '-') {
            exponentNegative = *p == '-';
            ++p;
        }
        if (!isDecimalDigit(*p)) {
            return fail();
        }
        for (; isDecimalDigit(*p); ++p) {
            // Far beyond the range of a double; stopping here keeps the sum from overflowing.
            if (exponent < 100'000) {
                exponent = 10 * exponent + static_cast<std::int32_t>(*p - '0');
            }
        }
    }
    // The whole text has to be used up, so "3 dB" and "3 " fail.
    if (*p != 0) {
        return fail();
    }
    // Dividing by the power of ten (exact up to 1e22) rounds the fraction once: multiplying by the
    // inexact 1e-n read "0.49" as 0.49000000000000005, which moved values on a rounding boundary.
    double result = whole + fraction / std::pow(10.0, fractionDigits);
    // A zero mantissa stays zero whatever the exponent (0 times an infinite power is no number).
    if (hasExponent && result != 0.0) {
        // A large exponent is not a failure: "1e400" comes out as infinity with ok set.
        result *= std::pow(10.0, exponentNegative ? -exponent : exponent);
    }
    if (ok != nullptr) {
        *ok = true;
    }
    return negative ? -result : result;
}

// Digits of a magnitude in radix 2 to 36, written backwards from end; returns the first digit.
char* writeDigits(char* end, std::uint64_t magnitude, unsigned radix) noexcept
{
    char* p = end;
    // The body runs at least once, so 0 gives "0". The lowest digit comes first, hence the
    // backward writing: 26 in radix 16 puts down 'A', then '1', and reads "1A".
    do {
        const auto digit = static_cast<unsigned>(magnitude % radix);
        *--p = static_cast<char>(digit < 10 ? '0' + digit : 'A' + digit - 10);
        magnitude /= radix;
    } while (magnitude != 0);
    return p;
}

std::uint64_t magnitudeOf(std::int64_t value) noexcept
{
    // Negated as unsigned, because the smallest 64-bit value has no positive signed counterpart.
    return value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
}

} // namespace

// ---- construction -------------------------------------------------------------------------------

CString::CString(const char* text) : CString()
{
    // The delegated default constructor has already set up an empty string, which setChars needs
    // before it changes the length. text must not be null, as its length is measured.
    setChars(text, textLength(text), false);
}

CString::CString(const CString& other) : CString()
{
    setChars(other.m_data, other.m_length, other.m_wide != 0);
}

CString::CString(CString&& other) noexcept
    : m_data(m_inline), m_capacity(other.m_capacity), m_length(other.m_length), m_wide(other.m_wide)
{
    if (other.m_data != other.m_inline) {
        m_data = other.m_data;
    } else {
        // Inline text has to be copied, since a pointer to it would lead into the other object. A
        // pool block just changes hands.
        std::memcpy(m_inline, other.m_inline, kInlineBytes);
    }
    // The source becomes an empty string on its own inline buffer, so its destructor does not free
    // the block that moved.
    other.m_data = other.m_inline;
    other.m_length = 0;
    other.m_wide = 0;
    other.m_inline[0] = 0;
}

CString& CString::operator=(CString&& other) noexcept
{
    // Moving a string onto itself would otherwise free its block and then take it over again.
    if (this == &other) {
        return *this;
    }
    if (other.m_data == other.m_inline) {
        // No block to take over: copying the few inline characters keeps this string's own block.
        assign(other);
        return *this;
    }
    // The old block has to go before its pointer is overwritten, or it would be lost.
    if (m_data != m_inline) {
        poolFree(m_data);
    }
    m_data = other.m_data;
    m_capacity = other.m_capacity;
    m_length = other.m_length;
    m_wide = other.m_wide;
    other.m_data = other.m_inline;
    other.m_length = 0;
    other.m_wide = 0;
    other.m_inline[0] = 0;
    return *this;
}

CString CString::initWideText(const char32_t* text)
{
    int n = 0;
    while (text[n] != 0) {
        ++n;
    }
    CString s;
    s.setChars(text, n, true);
    return s;
}

CString CString::initNarrowCopy(const CString& other)
{
    CString s(other);
    s.makeNarrow();
    return s;
}

CString CString::initSubstring(const CString& source, int pos, int count)
{
    // -1 means up to the end, and a count that runs past the end is cut: position 4 and count 5 of
    // "kernel" give "el". A position at or past the end leaves a count of 0 or less, which gives
    // an empty string.
    if (count == -1 || pos + count > source.m_length) {
        count = source.m_length - pos;
    }
    CString s;
    if (count > 0) {
        const int width = source.m_wide ? 4 : 1;
        s.setChars(source.m_data + static_cast<std::ptrdiff_t>(pos) * width, count, source.m_wide != 0);
    }
    return s;
}

CString CString::joined(const void* a, int na, bool aWide, const void* b, int nb, bool bWide)
{
    CString s;
    s.m_wide = aWide || bWide ? 1 : 0;
    // Makes room for both parts at once; setting m_length back to 0 directly keeps that room while
    // appendChars starts from the front. The width is fixed first because the room is counted in
    // bytes.
    s.setLength(na + nb, false);
    s.m_length = 0;
    s.appendChars(a, na, aWide);
    s.appendChars(b, nb, bWide);
    return s;
}

CString CString::initConcat(const CString& a, const char* text)
{
    return joined(a.m_data, a.m_length, a.m_wide != 0, text, textLength(text), false);
}

CString CString::concat(const CString& a, const CString& b)
{
    return joined(a.m_data, a.m_length, a.m_wide != 0, b.m_data, b.m_length, b.m_wide != 0);
}

CString concatString(const char* text, const CString& b)
{
    return CString::joined(text, textLength(text), false, b.m_data, b.m_length, b.m_wide != 0);
}

CString CString::initTrimmed(const CString& source)
{
    return withChars(source, [&source](const auto* c) {
        int first = 0;
        int end = source.m_length;
        // In a text of blanks alone, first reaches end, the second loop does nothing and the
        // result is empty.
        while (first < end && isBlank(c[first])) {
            ++first;
        }
        while (end > first && isBlank(c[end - 1])) {
            --end;
        }
        return initSubstring(source, first, end - first);
    });
}

CString CString::initLowerCase(const CString& source)
{
    CString s(source);
    // Only A to Z: the C library's mapping depends on the host's locale and is undefined above 255.
    if (s.m_wide) {
        lowerAsciiInPlace(s.data32(), s.m_length);
    } else {
        lowerAsciiInPlace(s.m_data, s.m_length);
    }
    return s;
}

CString CString::initAfterColon(const CString& source)
{
    // The first colon decides: "a:b:c" gives "b:c", and a text without a colon comes back whole.
    const int colon = withChars(source, [&source](const auto* c) {
        for (int i = 0; i < source.m_length; ++i) {
            if (c[i] == ':') {
                return i;
            }
        }
        return -1;
    });
    return colon < 0 ? CString(source) : initSubstring(source, colon + 1, -1);
}

CString CString::initInt(std::int32_t value, int minDigits, int radix)
{
    return initInt64(value, minDigits, radix);
}

CString CString::initInt64(std::int64_t value, int minDigits, int radix)
{
    char buffer[160];
    char* const end = buffer + sizeof buffer;
    char* p = writeDigits(end, magnitudeOf(value), static_cast<unsigned>(radix));
    // The cap keeps the padding inside the buffer, which also holds the longest number, 64 binary
    // digits, and a sign. radix must be from 2 to 36.
    int width = minDigits > 129 ? 129 : minDigits;
    if (value < 0) {
        // With -5 and a minimum of 3, the width becomes 2, the digits are padded to "05" and the
        // result is "-05".
        --width; // the minus sign counts towards the minimum
    }
    while (end - p < width) {
        *--p = '0';
    }
    if (value < 0) {
        *--p = '-';
    }
    CString s;
    s.setChars(p, static_cast<int>(end - p), false);
    return s;
}

CString CString::initFixed(std::int64_t value, int decimals)
{
    char buffer[48];
    char* const end = buffer + sizeof buffer;
    char* digits = writeDigits(end, magnitudeOf(value), 10);
    // Pads until one digit stands before the point: 5 with two decimals becomes "005" and ends as
    // "0.05". The buffer holds the digits, point and sign for up to 45 decimals.
    while (end - digits < decimals + 1) {
        *--digits = '0';
    }
    // Shift the whole digits one place left to open the point before the last `decimals` digits.
    char* const point = end - decimals - 1;
    // The ranges overlap, hence memmove. For 1234 with two decimals it moves "12" one place left,
    // which frees the place for the point in "12.34".
    std::memmove(digits - 1, digits, static_cast<std::size_t>(point + 1 - digits));
    --digits;
    *point = '.';
    if (value < 0) {
        *--digits = '-';
    }
    CString s;
    s.setChars(digits, static_cast<int>(end - digits), false);
    return s;
}

// ---- changing -----------------------------------------------------------------------------------

void CString::grow(int need, bool keep)
{
    if (m_data != m_inline) {
        // Sizes are in bytes. The reserve grows with the block, so repeated appends seldom
        // reallocate: a narrow block of 100 that needs 101 becomes 101 + 25 + 8 = 134. The wide
        // form adds multiples of 4.
        const int grown = m_wide ? need + 4 * (m_capacity / 16) + 32 : need + m_capacity / 4 + 8;
        if (keep) {
            m_data = static_cast<unsigned char*>(poolRealloc(m_data, static_cast<std::size_t>(grown)));
        } else {
            // Without keep the old text is not wanted, so freeing before allocating saves the copy
            // that a reallocation may make.
            poolFree(m_data);
            m_data = static_cast<unsigned char*>(poolAllocBytes(static_cast<std::size_t>(grown)));
        }
        m_capacity = grown;
        return;
    }
    // The first move off the inline buffer is exact.
    auto* block = static_cast<unsigned char*>(poolAllocBytes(static_cast<std::size_t>(need)));
    // Copies the terminating 0 too. m_length must still be the old length at this point, or the
    // copy would read past the inline text.
    if (keep) {
        std::memcpy(block, m_inline, static_cast<std::size_t>(m_length + 1) * (m_wide ? 4 : 1));
    }
    m_data = block;
    m_capacity = need;
}

void CString::setChars(const void* chars, int count, bool wide)
{
    // The flag is switched without converting, since the old text is dropped. chars must not point
    // into this string, because setLength may free the block before the copy.
    m_wide = wide ? 1 : 0;
    setLength(count, false);
    std::memcpy(m_data, chars, static_cast<std::size_t>(count) * (wide ? 4 : 1));
}

void CString::appendChars(const void* chars, int count, bool wide)
{
    const int old = m_length;
    // May move the block, so chars must not lie in this string; append and appendText deal with
    // that case first.
    setLength(old + count, true);
    if (m_wide) {
        char32_t* out = data32() + old;
        if (wide) {
            std::memcpy(out, chars, static_cast<std::size_t>(count) * 4);
        } else {
            // Narrow input is widened one character at a time into a wide string.
            const auto* in = static_cast<const Char8*>(chars);
            for (int i = 0; i < count; ++i) {
                out[i] = in[i];
            }
        }
    } else {
        // Copies count bytes, so wide input needs a string that was made wide beforehand, as
        // append and joined do.
        std::memcpy(m_data + old, chars, static_cast<std::size_t>(count));
    }
}

void CString::makeWide(int n)
{
    if (m_wide) {
        return;
    }
    // Sized by m_length although n characters are converted, so n must not exceed m_length.
    // decodeUtf8 passes a smaller n and keeps room for the characters still to come.
    const int need = 4 * m_length + 4;
    const unsigned char* from = m_data;
    if (m_data != m_inline) {
        if (m_capacity < need) {
            m_data = static_cast<unsigned char*>(poolRealloc(m_data, static_cast<std::size_t>(need)));
            m_capacity = need;
            // The reallocation may have moved the text, so the source pointer is taken again. In
            // the inline case below it rightly keeps pointing at the inline buffer.
            from = m_data;
        }
    } else if (need > kInlineBytes) {
        m_data = static_cast<unsigned char*>(poolAllocBytes(static_cast<std::size_t>(need)));
        m_capacity = need;
    }
    // From the back, so that the conversion works in place.
    char32_t* to = data32();
    to[n] = 0;
    // Character i fills bytes 4i to 4i + 3, while those not yet read lie below i. Going forwards,
    // the first character would overwrite the next three.
    for (int i = n - 1; i >= 0; --i) {
        to[i] = from[i];
    }
    m_wide = 1;
}

void CString::makeNarrow() noexcept
{
    if (!m_wide) {
        return;
    }
    const char32_t* from = data32();
    for (int i = 0; i <= m_length; ++i) {
        // Keeps the low 8 bits, so 0x20AC turns into 0xAC. Forward order works in place here, as
        // byte i is never beyond the unit being read; the last round carries the terminating 0
        // over.
        m_data[i] = static_cast<unsigned char>(from[i]);
    }
    m_wide = 0;
}

void CString::assign(const CString& other)
{
    if (this == &other) {
        return;
    }
    if (other.m_wide != m_wide) {
        // Emptied first, so the call below switches the width without converting text that is
        // about to be replaced.
        setLength(0, false);
        if (other.m_wide) {
            makeWide(0);
        } else {
            makeNarrow();
        }
    }
    setLength(other.m_length, false);
    std::memcpy(m_data, other.m_data, static_cast<std::size_t>(other.m_length) * (m_wide ? 4 : 1));
}

void CString::assignText(const char* text)
{
    if (m_wide) {
        setLength(0, false);
        makeNarrow();
    }
    const int n = textLength(text);
    // The old text is not kept, so text must not point into this string.
    setLength(n, false);
    std::memcpy(m_data, text, static_cast<std::size_t>(n));
}

void CString::append(const CString& other)
{
    // Widened before anything is added, since appendChars does not change the width itself.
    if (other.m_wide && !m_wide) {
        makeWide(m_length);
    }
    if (&other == this) {
        const int n = m_length;
        // The block may move here, so the source is read from m_data afterwards. The copy goes
        // behind the first n characters, and the two halves do not overlap.
        setLength(2 * n, true);
        std::memcpy(m_data + static_cast<std::ptrdiff_t>(n) * (m_wide ? 4 : 1), m_data,
                    static_cast<std::size_t>(n) * (m_wide ? 4 : 1));
        return;
    }
    appendChars(other.m_data, other.m_length, other.m_wide != 0);
}

bool CString::holds(const char* text) const noexcept
{
    // Compared as integers, because ordering pointers to unrelated objects has no defined result.
    // The range is the whole buffer, not just the text; m_capacity describes a pool block, so
    // inline text uses kInlineBytes.
    const auto at = reinterpret_cast<std::uintptr_t>(text);
    const auto begin = reinterpret_cast<std::uintptr_t>(m_data);
    const auto bytes = static_cast<std::uintptr_t>(m_data == m_inline ? kInlineBytes : m_capacity);
    return at >= begin && at - begin < bytes;
}

void CString::appendText(const char* text)
{
    // Growing could free the block that text points into, so such a text is copied first.
    if (holds(text)) {
        const CString copy(text);
        appendChars(copy.m_data, copy.m_length, false);
        return;
    }
    appendChars(text, textLength(text), false);
}

void CString::replace(int start, int count, const CString& with)
{
    if (&with == this) {
        const CString copy(with);
        replace(start, count, copy);
        return;
    }
    // The tail is copied before the cut, which would drop it. Replacing 3 characters at 2 in
    // "abcdef" by "X" keeps "f", cuts to "ab" and gives "abXf". A range past the end has an empty
    // tail, and a start past the end just appends.
    const CString tail = initSubstring(*this, start + count < m_length ? start + count : m_length, -1);
    if (start < m_length) {
        setLength(start, true);
    }
    append(with);
    append(tail);
}

void CString::insertText(int start, int count, const char* with)
{
    if (holds(with)) {
        const CString copy(with);
        insertText(start, count, copy.data8());
        return;
    }
    // Works as replace does; a count of 0 makes it a plain insertion.
    const CString tail = initSubstring(*this, start + count < m_length ? start + count : m_length, -1);
    if (start < m_length) {
        setLength(start, true);
    }
    appendText(with);
    append(tail);
}

void CString::replaceAll(const char* what, const char* with)
{
    // Every insertion below may move or overwrite the buffer, so both texts have to live outside
    // it for the whole loop.
    if (holds(what) || holds(with)) {
        const CString whatCopy(what);
        const CString withCopy(with);
        replaceAll(whatCopy.data8(), withCopy.data8());
        return;
    }
    const int whatLength = textLength(what);
    // An empty pattern has no first character to look for and would match everywhere.
    if (whatLength == 0) {
        return;
    }
    const int withLength = textLength(with);
    const auto* pattern = reinterpret_cast<const Char8*>(what);
    int from = 0;
    while (from < m_length) {
        const int at = m_wide ? findChars(data32(), m_length, pattern, whatLength, from)
                              : findBytes(m_data, m_length, pattern, whatLength, from);
        if (at < 0) {
            return;
        }
        insertText(at, whatLength, with);
        // Goes on behind the inserted text, so replacing "a" by "aa" comes to an end instead of
        // finding its own output.
        from = at + withLength;
    }
}

// ---- queries ------------------------------------------------------------------------------------

int CString::compare(const CString& a, const CString& b) noexcept
{
    if (!a.m_wide && !b.m_wide) {
        const int n = a.m_length < b.m_length ? a.m_length : b.m_length;
        // memcmp compares bytes as unsigned, which gives the same order as compareChars. Just the
        // sign of the result has a meaning, not its size.
        const int r = std::memcmp(a.m_data, b.m_data, static_cast<std::size_t>(n));
        if (r != 0) {
            return r;
        }
        return a.m_length < b.m_length ? -1 : a.m_length > b.m_length ? 1 : 0;
    }
    return withChars(a, [&](const auto* ca) {
        return withChars(b, [&](const auto* cb) { return compareChars(ca, a.m_length, cb, b.m_length); });
    });
}

int CString::compare(const CString& a, const char* text) noexcept
{
    const auto* t = reinterpret_cast<const Char8*>(text);
    return withChars(a, [&a, t](const auto* c) {
        for (int i = 0; i < a.m_length; ++i) {
            // Looks for the end of the text along the way, so no separate length count is needed
            // and nothing past its 0 is read.
            if (t[i] == 0) {
                return 1; // the text ends first
            }
            if (c[i] != t[i]) {
                return static_cast<std::uint32_t>(c[i]) < t[i] ? -1 : 1;
            }
        }
        return t[a.m_length] == 0 ? 0 : -1;
    });
}

bool CString::equals(const char* text) const noexcept
{
    return compare(*this, text) == 0;
}

bool CString::startsWith(const CString& prefix) const noexcept
{
    // Keeps the comparison inside this string. An empty prefix passes and matches any string.
    if (prefix.m_length > m_length) {
        return false;
    }
    return withChars(*this, [&prefix](const auto* c) {
        return withChars(prefix, [&](const auto* p) { return sameChars(c, p, prefix.m_length); });
    });
}

int CString::find(const CString& pattern, int start) const noexcept
{
    // An empty pattern is not found anywhere, not even in an empty string. The check on start also
    // meets the condition of findBytes; start must not be negative.
    if (pattern.m_length == 0 || start >= m_length) {
        return -1;
    }
    if (!m_wide && !pattern.m_wide) {
        return findBytes(m_data, m_length, pattern.m_data, pattern.m_length, start);
    }
    return withChars(*this, [&](const auto* c) {
        return withChars(pattern, [&](const auto* p) { return findChars(c, m_length, p, pattern.m_length, start); });
    });
}

int CString::findLast(const CString& pattern, int pos) const noexcept
{
    const int n = pattern.m_length;
    if (n == 0) {
        return -1;
    }
    // pos is the last place where a match may begin; -1 or a place too near the end means the last
    // one that fits. In "a.b.c", "." is found at 3, or at 1 when pos is 2. A pattern longer than
    // the text makes pos negative and skips the loop.
    if (pos == -1 || pos + n > m_length) {
        pos = m_length - n;
    }
    return withChars(*this, [&](const auto* c) {
        return withChars(pattern, [&](const auto* p) {
            for (int at = pos; at >= 0; --at) {
                if (sameChars(c + at, p, n)) {
                    return at;
                }
            }
            return -1;
        });
    });
}

void CString::splitAtColon(CString& before, CString& after) const
{
    const int colon = withChars(*this, [this](const auto* c) {
        for (int i = 0; i < m_length; ++i) {
            if (c[i] == ':') {
                return i;
            }
        }
        return -1;
    });
    // Without a colon the whole text counts as the part after it. before is written while this
    // string is still needed, so it must be a different string.
    if (colon < 0) {
        before.setLength(0, false);
        after.assign(*this);
        return;
    }
    before = initSubstring(*this, 0, colon);
    after = initSubstring(*this, colon + 1, -1);
}

void CString::split(CStringList& list, char32_t separator, bool skipEmpty, bool clearFirst) const
{
    if (clearFirst) {
        list.clear();
    }
    const int width = m_wide ? 4 : 1;
    // A part from addNew stays as it is when count is 0, which is how empty parts get into the
    // list.
    auto addPart = [&](int from, int count) {
        CString* part = list.addNew();
        if (count > 0) {
            part->setChars(m_data + static_cast<std::ptrdiff_t>(from) * width, count, m_wide != 0);
        }
    };
    withChars(*this, [&](const auto* c) {
        int begin = 0;
        for (int p = 0; p < m_length; ++p) {
            if (c[p] != separator) {
                continue;
            }
            if (p > begin || !skipEmpty) {
                addPart(begin, p - begin);
            }
            begin = p + 1;
        }
        // The rest after the last separator. With empty parts kept, "a;" gives "a" and an empty
        // part, while an empty text gives no part at all.
        if (begin < m_length) {
            addPart(begin, m_length - begin);
        } else if (begin > 0 && !skipEmpty) {
            addPart(begin, 0); // the text ended with a separator
        }
    });
}

std::int32_t CString::toInt(std::int32_t fallback, bool* ok) const noexcept
{
    std::int32_t value = 0;
    // The parser works within m_length and leaves value alone on failure; the fallback is chosen
    // afterwards, with ok telling the two cases apart.
    const bool parsed = withChars(*this, [&](const auto* c) { return parseInt(c, m_length, value); });
    if (ok != nullptr) {
        *ok = parsed;
    }
    return parsed ? value : fallback;
}

bool CString::toBool(bool fallback, bool* ok) const noexcept
{
    bool result = false;
    if ((m_length == 1 && charAt(0) == '0') || equals("false")) {
        result = false;
    } else if ((m_length == 1 && charAt(0) == '1') || equals("true")) {
        result = true;
    } else {
        bool parsed = false;
        // Other texts count as numbers, with 0.5 as the boundary on either side of zero: "0.4" is
        // false, "0.5" and "-1" are true. A text such as "yes" is no number and gives the
        // fallback.
        const double number = parseDouble(*this, &parsed);
        if (!parsed) {
            if (ok != nullptr) {
                *ok = false;
            }
            return fallback;
        }
        result = std::fabs(number) >= 0.5;
    }
    if (ok != nullptr) {
        *ok = true;
    }
    return result;
}

double parseDouble(const char* text, bool* ok) noexcept
{
    return parseDoubleChars(reinterpret_cast<const Char8*>(text), ok);
}

double parseDouble(const char32_t* text, bool* ok) noexcept
{
    return parseDoubleChars(text, ok);
}

double parseDouble(const CString& text, bool* ok) noexcept
{
    return text.isWide() ? parseDouble(text.data32(), ok) : parseDouble(text.data8(), ok);
}

// ---- UTF-8 --------------------------------------------------------------------------------------

void parsePropertyString(CMap<CString, CString>& map, const char* text)
{
    map.clear();
    if (text == nullptr) {
        return;
    }
    CStringList entries;
    CString(text).split(entries, ';', true, false);
    CStringList pieces;
    for (const CString* entry : entries) {
        entry->split(pieces, '=', false, true);
        if (pieces.count() == 0) {
            continue;
        }
        // "a=1;b;c=x=y" stores "1" for a, an empty value for b and "x" for c, as pieces after the
        // second are ignored. When a name comes twice, the later value stays.
        map.findOrInsert(*pieces[0])->value.assign(pieces.count() > 1 ? *pieces[1] : emptyString);
    }
}

void encodeUtf8(CBuffer<char>& out, const CString& s)
{
    // One byte per character is enough for plain ASCII; room enlarges the buffer when longer codes
    // turn up.
    out.alloc(s.length());
    std::int32_t used = 0;
    auto room = [&out, &used](std::int32_t bytes) {
        if (used + bytes > out.size()) {
            out.resize(arrayGrownCapacity(out.size(), used + bytes));
        }
    };
    withChars(s, [&](const auto* c) {
        // A 0 inside the string ends the output early, since the result is itself 0-terminated.
        for (int i = 0; i < s.length() && c[i] != 0; ++i) {
            const auto code = static_cast<std::uint32_t>(c[i]);
            if (code < 0x80) {
                room(1);
                out[used++] = static_cast<char>(code);
            } else if (code < 0x800) {
                // Two bytes carry 5 and 6 bits: 0xE9 becomes C3 A9.
                room(2);
                out[used++] = static_cast<char>(0xC0 | (code >> 6));
                out[used++] = static_cast<char>(0x80 | (code & 0x3F));
            } else if (code < 0xD800 || (code >= 0xE000 && code <= 0xFFFF)) {
                // Three bytes carry 4, 6 and 6 bits: 0x20AC becomes E2 82 AC. The range test above
                // leaves out the surrogates 0xD800 to 0xDFFF.
                room(3);
                out[used++] = static_cast<char>(0xE0 | (code >> 12));
                out[used++] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                out[used++] = static_cast<char>(0x80 | (code & 0x3F));
            } else if (code >= 0x10000 && code <= 0x10FFFF) {
                room(4);
                out[used++] = static_cast<char>(0xF0 | (code >> 18));
                out[used++] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
                out[used++] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                out[used++] = static_cast<char>(0x80 | (code & 0x3F));
            }
            // Surrogates and code points beyond U+10FFFF cannot be carried: left out.
        }
    });
    room(1);
    out[used++] = 0;
    // Cuts the spare room, so the buffer's size is the number of encoded bytes plus one for the 0.
    out.resize(used);
}

void decodeUtf8(CString& s, const char* bytes, int count)
{
    // Decoding starts in 8-bit form. Emptying first means that makeNarrow has no text to convert.
    if (s.isWide()) {
        s.setLength(0, false);
        s.makeNarrow();
    }
    if (count < 0) {
        count = 0;
    }
    // A code point takes at least one byte, so this room is never exceeded.
    s.setLength(count, false);
    // The room was made without keeping the old text, so bytes must not point into s.
    const auto* in = reinterpret_cast<const Char8*>(bytes);
    // The smallest code point that needs 2, 3 or 4 bytes; anything below is an overlong form.
    static constexpr char32_t kSmallest[4] = {0, 0x80, 0x800, 0x10000};
    int decoded = 0;
    int i = 0;
    while (i < count) {
        const Char8 lead = in[i];
        char32_t code;
        int more;
        if (lead < 0x80) {
            code = lead;
            more = 0;
        } else if (lead < 0xC0 || lead >= 0xF8) {
            ++i; // not a lead byte
            continue;
        } else if (lead < 0xE0) {
            code = lead & 0x1Fu;
            more = 1;
        } else if (lead < 0xF0) {
            code = lead & 0x0Fu;
            more = 2;
        } else {
            code = lead & 0x07u;
            more = 3;
        }
        // Tested before the following bytes are read, which keeps the reads within count; the
        // characters decoded so far are kept.
        if (count - i - 1 < more) {
            break; // cut short by the end of the input
        }
        for (int k = 1; k <= more; ++k) {
            // Each further byte adds its low 6 bits: C3 A9 starts with 3 and gives 3 * 64 + 0x29 =
            // 0xE9.
            code = (code << 6) | (in[i + k] & 0x3Fu);
        }
        i += 1 + more;
        // C0 80 shows the overlong case: it decodes to 0 with one further byte, below the 0x80
        // that form must reach, so it is skipped and does not end the text as a plain 0 does.
        if (code < kSmallest[more] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
            continue; // overlong forms, surrogates and codes beyond Unicode carry no character
        }
        if (code == 0) {
            break;
        }
        // The text stays 8-bit until the first code above 255. Then the characters so far are
        // widened once, and the rest are stored as 32-bit units.
        if (code > 255 && !s.isWide()) {
            s.makeWide(decoded);
        }
        if (s.isWide()) {
            s.data32()[decoded] = code;
        } else {
            s.data8()[decoded] = static_cast<char>(code);
        }
        ++decoded;
    }
    // Cuts the length from the room reserved to the characters stored, and keeps them.
    s.setLength(decoded, true);
}

} // namespace kep
