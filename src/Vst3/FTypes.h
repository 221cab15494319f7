#pragma once
// Basic types, result codes and interface identifiers of the VST3 interfaces, laid out as hosts
// on Linux x86_64 expect them.
//
// Implementation notes: Linux is not COM-compatible. A result code is a small int32 (not an
// HRESULT), and an interface id declared as four 32-bit words is stored as those words written
// big-endian, one after the other. The structs of these headers use the compiler's natural
// alignment, which is what the interfaces use on 64-bit platforms.

#include <cstdint>
#include <cstring>

namespace Steinberg {

using int8 = char;
using uint8 = std::uint8_t;
using int16 = std::int16_t;
using uint16 = std::uint16_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;
using int64 = std::int64_t;
using uint64 = std::uint64_t;
using TSize = int64;
using tresult = int32;
using TBool = uint8;
using char8 = char;
using char16 = char16_t;
using tchar = char16;
using FIDString = const char8*;
using UCoord = int32;

constexpr int32 kMaxInt32 = 0x7FFFFFFF;
constexpr uint32 kMaxInt32u = 0xFFFFFFFFu;

// Result codes on Linux. Compare against these names only: Windows uses other values.
enum : tresult {
    kNoInterface = -1,
    kResultOk = 0,
    kResultTrue = kResultOk,
    kResultFalse = 1,
    kInvalidArgument = 2,
    kNotImplemented = 3,
    kInternalError = 4,
    kNotInitialized = 5,
    kOutOfMemory = 6,
};

// An interface or class id: 16 bytes.
using TUID = int8[16];

// An id declared as four 32-bit words; the bytes are the words written big-endian in order.
// 16-byte aligned, since hosts compare the ids they are handed with wide loads.
class alignas(16) FUID {
public:
    constexpr FUID() = default;
    constexpr FUID(uint32 l1, uint32 l2, uint32 l3, uint32 l4)
    {
        const uint32 words[4] = {l1, l2, l3, l4};
        for (int w = 0; w < 4; ++w) {
            for (int b = 0; b < 4; ++b) {
                data_[w * 4 + b] = static_cast<int8>((words[w] >> (24 - 8 * b)) & 0xFF);
            }
        }
    }

    static FUID fromTUID(const TUID tuid)
    {
        FUID id;
        std::memcpy(id.data_, tuid, sizeof(TUID));
        return id;
    }
    void toTUID(TUID out) const { std::memcpy(out, data_, sizeof(TUID)); }

    // The raw bytes, as queryInterface and createInstance take them.
    constexpr operator const int8*() const { return data_; }
    constexpr const int8* data() const { return data_; }

    // Word n (0..3) as declared.
    constexpr uint32 word(int n) const
    {
        uint32 value = 0;
        for (int b = 0; b < 4; ++b) {
            value = (value << 8) | static_cast<uint8>(data_[n * 4 + b]);
        }
        return value;
    }

    // The 32 upper-case hex digits hosts show ("18C3536697764F1A9C5B83857A871389"); out holds 33 chars.
    void toString(char8* out) const
    {
        static constexpr char digits[] = "0123456789ABCDEF";
        for (int i = 0; i < 16; ++i) {
            const auto byte = static_cast<uint8>(data_[i]);
            out[2 * i] = digits[byte >> 4];
            out[2 * i + 1] = digits[byte & 0x0F];
        }
        out[32] = 0;
    }

    // Parses 32 hex digits (either case); false when the text is not exactly that.
    bool fromString(const char8* text)
    {
        if (text == nullptr || std::strlen(text) != 32) {
            return false;
        }
        int8 bytes[16];
        for (int i = 0; i < 32; ++i) {
            const char c = text[i];
            int nibble = -1;
            if (c >= '0' && c <= '9') nibble = c - '0';
            else if (c >= 'a' && c <= 'f') nibble = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') nibble = c - 'A' + 10;
            if (nibble < 0) {
                return false;
            }
            if (i % 2 == 0) bytes[i / 2] = static_cast<int8>(nibble << 4);
            else bytes[i / 2] = static_cast<int8>(static_cast<uint8>(bytes[i / 2]) | nibble);
        }
        std::memcpy(data_, bytes, sizeof(bytes));
        return true;
    }

    friend bool operator==(const FUID& a, const FUID& b) { return std::memcmp(a.data_, b.data_, 16) == 0; }

private:
    int8 data_[16] = {};
};

// True when two ids hold the same 16 bytes. Either may be null (then false).
inline bool iidEqual(const void* a, const void* b)
{
    return a != nullptr && b != nullptr && std::memcmp(a, b, sizeof(TUID)) == 0;
}

} // namespace Steinberg
