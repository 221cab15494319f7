#pragma once

namespace kep {

// Value of a hexadecimal digit in either case, or -1. Every text parser of the framework shares it,
// so "0x", colour and id texts accept the same digits.
constexpr int hexDigitValue(char32_t c) noexcept
{
    if (c >= '0' && c <= '9') {
        return static_cast<int>(c - '0');
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<int>(c - 'a') + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<int>(c - 'A') + 10;
    }
    return -1;
}

} // namespace kep
