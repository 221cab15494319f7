#pragma once
// Text conversions between the 8-bit (UTF-8) texts of the module and the UTF-16 texts of the
// interfaces (String128 and friends).

#include "Vst3/VstTypes.h"

#include <cstddef>
#include <string>

namespace Steinberg {

class StringConvert {
public:
    // UTF-8 to UTF-16 into dst of dstSize units, cut so that the terminator fits; invalid bytes
    // become U+FFFD. dstSize 0 writes nothing.
    static void toUtf16(const char8* src, char16* dst, std::size_t dstSize);
    static std::u16string toUtf16(const std::string& src);
    // UTF-16 (at most maxUnits units, up to the first 0) to UTF-8; unpaired surrogates become U+FFFD.
    static std::string toUtf8(const char16* src, std::size_t maxUnits = 0x7FFFFFFF);
    // Copies a UTF-16 text into dst of dstSize units, cut so that the terminator fits.
    static void copy(const char16* src, char16* dst, std::size_t dstSize);
    // Copies UTF-8 text into a fixed field of size bytes: cut to size - 1 at a character boundary,
    // the rest filled with 0.
    static void copyField(const char8* src, char8* dst, std::size_t size);
    // Units before the first 0, at most maxUnits.
    static std::size_t length(const char16* src, std::size_t maxUnits = 0x7FFFFFFF);
};

} // namespace Steinberg
