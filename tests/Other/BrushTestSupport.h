#pragma once
// Brushes for the stroke tests: the stream form with chosen fields, and brushes read from it.

#include "Core/CMemoryReader.h"
#include "Other/CBrush.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace glent::test {

// The stream form of a brush with the given fields and table bytes.
inline std::string brushStream(double offset, double diameter, std::int32_t size, std::int32_t shift,
                               std::uint32_t length, const std::string& table)
{
    std::string out(28, '\0');
    std::memcpy(&out[0], &offset, 8);
    std::memcpy(&out[8], &diameter, 8);
    std::memcpy(&out[16], &size, 4);
    std::memcpy(&out[20], &shift, 4);
    std::memcpy(&out[24], &length, 4);
    return out + table;
}

// A brush of one size x size stamp (shift 0) with the given coverage bytes, read by copy.
inline bool readOneStampBrush(kep::CBrush& brush, double offset, double diameter, std::int32_t size,
                              const std::string& table)
{
    const std::string stream = brushStream(offset, diameter, size, 0, static_cast<std::uint32_t>(table.size()), table);
    kep::CMemoryReader reader(stream.data(), static_cast<std::int32_t>(stream.size()));
    kep::CError* err = brush.read(reader);
    kep::freeError(err);
    return err == nullptr;
}

} // namespace glent::test
