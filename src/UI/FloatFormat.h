#pragma once

namespace kep {

// Whether a printf format taken from data is safe to apply to one double: exactly one e, f or g
// conversion (either case) with flags, width and precision only, besides any "%%". "*", length
// modifiers, other conversions and a trailing '%' make it unsafe.
inline bool isSingleFloatFormat(const char* format) noexcept
{
    int conversions = 0;
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%') {
            continue;
        }
        ++p;
        if (*p == '%') {
            continue;
        }
        while (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0') {
            ++p;
        }
        while (*p >= '0' && *p <= '9') {
            ++p;
        }
        if (*p == '.') {
            ++p;
            while (*p >= '0' && *p <= '9') {
                ++p;
            }
        }
        if (*p != 'e' && *p != 'f' && *p != 'g' && *p != 'E' && *p != 'F' && *p != 'G') {
            return false;
        }
        ++conversions;
    }
    return conversions == 1;
}

} // namespace kep
