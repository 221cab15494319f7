#pragma once
// Framework strings and error lists as standard strings, for comparing in tests.

#include "Core/CError.h"
#include "Core/CString.h"

#include <string>
#include <vector>

namespace glent::test {

// Each character's code.
inline std::u32string codes(const kep::CString& s)
{
    std::u32string out;
    for (int i = 0; i < s.length(); ++i) {
        out.push_back(s.charAt(i));
    }
    return out;
}

// The bytes of an 8-bit text as codes 0 to 255.
inline std::u32string codes(const char* text)
{
    std::u32string out;
    for (; *text != 0; ++text) {
        out.push_back(static_cast<unsigned char>(*text));
    }
    return out;
}

// Each character's low byte: exact for texts whose characters are all below 256.
inline std::string lowBytes(const kep::CString& s)
{
    std::string out;
    for (int i = 0; i < s.length(); ++i) {
        out.push_back(static_cast<char>(s.charAt(i)));
    }
    return out;
}

// The lines of an error list as lowBytes texts; none for null.
inline std::vector<std::string> errorLines(const kep::CError* err)
{
    std::vector<std::string> lines;
    if (err != nullptr) {
        for (const kep::CString* line : err->lines) {
            lines.push_back(lowBytes(*line));
        }
    }
    return lines;
}

} // namespace glent::test
