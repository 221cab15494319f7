#pragma once
// The framework's abstract byte output, the writing side of the encodings in Core/CInputStream.h:
// numbers as raw little-endian bytes, strings as a signed 32-bit byte count and UTF-8 without a
// terminator, byte buffers as a signed 32-bit count and the bytes.
//
// Every operation returns an error list (null on success, Core/CError.h). A stream object is used
// by one thread at a time and takes no lock.

#include "Core/CBuffer.h"
#include "Core/CError.h"
#include "Core/CString.h"

#include <bit>
#include <cstdint>
#include <type_traits>

namespace kep {

// The UTF-8 bytes of one code point: 1 to 4 bytes, or 0 for a surrogate (U+D800 to U+DFFF) or a
// code point above U+10FFFF, which have no encoding.
inline int encodeUtf8Char(char32_t code, std::uint8_t out[4]) noexcept
{
    if (code < 0x80) {
        out[0] = static_cast<std::uint8_t>(code);
        return 1;
    }
    if (code < 0x800) {
        out[0] = static_cast<std::uint8_t>(0xC0 | (code >> 6));
        out[1] = static_cast<std::uint8_t>(0x80 | (code & 0x3F));
        return 2;
    }
    if (code < 0xD800 || (code >= 0xE000 && code <= 0xFFFF)) {
        out[0] = static_cast<std::uint8_t>(0xE0 | (code >> 12));
        out[1] = static_cast<std::uint8_t>(0x80 | ((code >> 6) & 0x3F));
        out[2] = static_cast<std::uint8_t>(0x80 | (code & 0x3F));
        return 3;
    }
    if (code >= 0x10000 && code <= 0x10FFFF) {
        out[0] = static_cast<std::uint8_t>(0xF0 | (code >> 18));
        out[1] = static_cast<std::uint8_t>(0x80 | ((code >> 12) & 0x3F));
        out[2] = static_cast<std::uint8_t>(0x80 | ((code >> 6) & 0x3F));
        out[3] = static_cast<std::uint8_t>(0x80 | (code & 0x3F));
        return 4;
    }
    return 0;
}

// Encodes a text up to its first 0 character as UTF-8 into a sink, which decides when its room is
// passed on: sink.beforeChar(bytes) runs before each character with the number of bytes it
// encodes to (0 for one that has none) and may pass its bytes on (an error ends the text);
// sink.put(bytes, n) stores bytes; sink.terminate() adds the 0 byte. Char is char (8-bit
// characters 0 to 255) or char32_t.
template <typename Char, typename Sink>
CError* encodeUtf8Text(const Char* text, bool withTerminator, Sink& sink)
{
    for (; *text != 0; ++text) {
        std::uint8_t bytes[4];
        char32_t code;
        if constexpr (sizeof(Char) == 1) {
            code = static_cast<unsigned char>(*text);
        } else {
            code = *text;
        }
        const int n = encodeUtf8Char(code, bytes);
        if (CError* err = sink.beforeChar(n)) {
            return err;
        }
        sink.put(bytes, n);
    }
    return withTerminator ? sink.terminate() : nullptr;
}

class COutputStream {
public:
    COutputStream() = default;
    COutputStream(const COutputStream&) = delete;
    COutputStream& operator=(const COutputStream&) = delete;
    virtual ~COutputStream() = default;

    // Writes count bytes; a count below 1 writes nothing and succeeds.
    virtual CError* write(const void* src, std::int32_t count) = 0;
    // Writes the 8-bit characters (0 to 255) up to the first 0 as UTF-8, with withTerminator a 0
    // byte after them. Default: through a 512-byte staging area, so write runs once per 512 bytes.
    virtual CError* writeText(const char* text, bool withTerminator);
    // The same for 32-bit code points; surrogates and code points above U+10FFFF give no bytes.
    virtual CError* writeTextWide(const char32_t* text, bool withTerminator);

    // One encoded string: the UTF-8 byte count, then the bytes of the characters before the
    // string's first 0 character.
    CError* writeString(const CString& string);
    // One encoded byte buffer: its size, then its bytes.
    CError* writeBuffer(const CBuffer<std::uint8_t>& buffer);

    // One compressed data block of data with the given id (the kBlockId constants of
    // Core/CInputStream.h), in the layout that CInputStream::readCompressedData reads: a zlib
    // stream at deflate level 5, reaching this stream in writes of 32768 bytes and a shorter last.
    CError* writeCompressedData(const CBuffer<std::uint8_t>& data, std::uint32_t id);
    // One DRUF block (CInputStream::readCompressedDataDRUF). Empty data gives packed length 0 and
    // no payload. Data the encoder cannot take (no memory for its table) is an error and nothing
    // is written.
    CError* writeCompressedDataDRUF(const CBuffer<std::uint8_t>& data, std::uint32_t id);

    // The raw little-endian bytes of a number or enumeration, as a variable of its type holds them.
    template <typename T>
    CError* writeValue(const T& value)
    {
        static_assert(std::is_arithmetic_v<T> || std::is_enum_v<T>, "numbers travel as their raw bytes");
        static_assert(std::endian::native == std::endian::little, "stream formats are little-endian");
        return write(&value, static_cast<std::int32_t>(sizeof(T)));
    }
};

} // namespace kep
