/*
 * Converts text between UTF-8 and UTF-16 one code point at a time and copies it into fixed-size
 * buffers. Malformed input does not fail: it is replaced by U+FFFD and conversion goes on. The
 * buffer form of toUtf16 converts into a temporary string and leaves truncation and termination to
 * copy.
 */
#include "Vst3/StringConvert.h"

namespace Steinberg {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at src[i], advancing i; malformed input gives U+FFFD and one byte.
char32_t decodeUtf8(const std::string& src, std::size_t& i)
{
    // Unsigned, because a plain char may be negative for bytes from 0x80 up and would then pass
    // the ASCII test.
    const auto lead = static_cast<unsigned char>(src[i]);
    int extra = 0;
    char32_t cp = 0;
    if (lead < 0x80) {
        ++i;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        cp = lead & 0x07;
    } else {
        ++i;
        return kReplacement;
    }
    // The sequence would run past the end of the text. Only its lead byte is consumed, and the
    // remaining bytes are decoded on their own.
    if (i + extra >= src.size()) {
        ++i;
        return kReplacement;
    }
    for (int k = 1; k <= extra; ++k) {
        const auto c = static_cast<unsigned char>(src[i + k]);
        if ((c & 0xC0) != 0x80) {
            // Resuming right after the lead byte keeps a valid character that follows: C3 41 gives
            // U+FFFD and then "A".
            ++i;
            return kReplacement;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    // Smallest code point that needs each sequence length, indexed by the number of extra bytes.
    // It rejects overlong forms: C0 80 decodes to 0, below 0x80.
    static constexpr char32_t minimum[] = {0, 0x80, 0x800, 0x10000};
    // Advances past the whole sequence before the range check, so a well-formed sequence with a
    // forbidden value yields one U+FFFD.
    i += extra + 1;
    if (cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return kReplacement;
    }
    return cp;
}

// Expects a valid code point; toUtf8 replaces stray surrogates before calling. U+20AC, for
// instance, becomes E2 82 AC.
void appendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace

std::u16string StringConvert::toUtf16(const std::string& src)
{
    std::u16string out;
    for (std::size_t i = 0; i < src.size();) {
        const char32_t cp = decodeUtf8(src, i);
        if (cp >= 0x10000) {
            // Splits the 20 bits above 0x10000 into two halves of ten. U+1F600 leaves 0xF600,
            // giving D83D and DE00.
            out += static_cast<char16>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16>(cp);
        }
    }
    return out;
}

void StringConvert::toUtf16(const char8* src, char16* dst, std::size_t dstSize)
{
    const std::u16string text = toUtf16(std::string(src ? src : ""));
    copy(text.c_str(), dst, dstSize);
}

std::string StringConvert::toUtf8(const char16* src, std::size_t maxUnits)
{
    std::string out;
    if (src == nullptr) {
        return out;
    }
    const std::size_t n = length(src, maxUnits);
    for (std::size_t i = 0; i < n; ++i) {
        char32_t cp = src[i];
        // The bound on i + 1 means a pair cut by maxUnits counts as unpaired and becomes U+FFFD.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && src[i + 1] >= 0xDC00 && src[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (src[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = kReplacement;
        }
        appendUtf8(out, cp);
    }
    return out;
}

void StringConvert::copy(const char16* src, char16* dst, std::size_t dstSize)
{
    if (dst == nullptr || dstSize == 0) {
        return;
    }
    // One unit is held back for the terminator, and a null source yields an empty text.
    std::size_t n = src ? length(src, dstSize - 1) : 0;
    // Never cut a surrogate pair in half.
    if (n > 0 && n == dstSize - 1 && src[n - 1] >= 0xD800 && src[n - 1] <= 0xDBFF) {
        // With dstSize 3 and "A" followed by a surrogate pair, n drops from 2 to 1 and only "A" is
        // copied.
        --n;
    }
    for (std::size_t i = 0; i < n; ++i) {
        dst[i] = src[i];
    }
    dst[n] = 0;
}

void StringConvert::copyField(const char8* src, char8* dst, std::size_t size)
{
    if (dst == nullptr || size == 0) {
        return;
    }
    std::size_t i = 0;
    for (; src != nullptr && i + 1 < size && src[i] != 0; ++i) {
        dst[i] = src[i];
    }
    // A cut inside a UTF-8 sequence drops that character's leading bytes, so the field stays valid.
    if (src != nullptr && src[i] != 0 && (static_cast<unsigned char>(src[i]) & 0xC0) == 0x80) {
        // Walks back over the continuation bytes already copied, then over their lead byte. For 61
        // E2 82 AC and size 4, i goes from 3 to 1, leaving just 61.
        while (i > 0 && (static_cast<unsigned char>(src[i - 1]) & 0xC0) == 0x80) {
            --i;
        }
        if (i > 0 && (static_cast<unsigned char>(src[i - 1]) & 0xC0) == 0xC0) {
            --i;
        }
    }
    // Also clears the bytes of a dropped character that the first loop had copied, and terminates
    // the field.
    for (; i < size; ++i) {
        dst[i] = 0;
    }
}

std::size_t StringConvert::length(const char16* src, std::size_t maxUnits)
{
    std::size_t n = 0;
    // The limit is tested before the unit is read, so a full buffer without a terminator is not
    // overrun.
    while (src != nullptr && n < maxUnits && src[n] != 0) {
        ++n;
    }
    return n;
}

} // namespace Steinberg
