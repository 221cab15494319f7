/*
 * Converts texts in both directions by way of UTF-8, the form that StringConvert and the
 * framework's string functions share.
 */
#include "Audio/VST/VST3Text.h"

#include "Core/CBuffer.h"
#include "Vst3/StringConvert.h"

#include <string>

namespace kep {

void copyToUtf16(const CString& s, Steinberg::char16* dst, std::size_t dstSize)
{
    CBuffer<char> bytes;
    encodeUtf8(bytes, s);
    // An empty buffer is replaced by an empty C string.
    Steinberg::StringConvert::toUtf16(bytes.size() > 0 ? bytes.data() : "", dst, dstSize);
}

CString fromUtf16(const Steinberg::char16* src, std::size_t maxUnits)
{
    const std::string bytes = Steinberg::StringConvert::toUtf8(src, maxUnits);
    CString text;
    decodeUtf8(text, bytes.data(), static_cast<int>(bytes.size()));
    return text;
}

} // namespace kep
