// Outside bytes through the string's boundary conversions and parsers: decoding any bytes must
// neither crash nor read past them, and what it yields must survive an encode/decode round trip.

#include "Core/CString.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kep;
    if (size > (1u << 20)) {
        return 0;
    }
    CString text;
    decodeUtf8(text, reinterpret_cast<const char*>(data), static_cast<int>(size));

    CBuffer<char> bytes;
    encodeUtf8(bytes, text);
    CString back;
    decodeUtf8(back, bytes.data(), bytes.size());
    if (back.length() != text.length() || CString::compare(back, text) != 0) {
        std::abort();
    }

    bool ok = false;
    (void)text.toInt(0, &ok);
    (void)text.toBool(false, &ok);
    (void)parseDouble(text, &ok);
    CStringList list;
    text.split(list, ';', false, false);
    int total = list.count() - 1; // separators between the parts
    for (const CString* part : list) {
        total += part->length();
    }
    if (!text.isEmpty() && total != text.length()) {
        std::abort();
    }
    CString replaced(text);
    replaced.replaceAll("a", "aa");
    return 0;
}
