#pragma once
// Byte-exact stream fixtures for the parameter and preset tests: a builder of expected bytes in
// the little-endian stream encodings, and save/load helpers over memory.

#include "Core/CError.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"
#include "Core/StreamTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace glent::test {

// Expected stream bytes, appended field by field.
class Bytes {
public:
    Bytes& i32(std::int32_t v) { return raw(&v, 4); }
    Bytes& f64(double v) { return raw(&v, 8); }
    // An encoded string: int32 byte count and the bytes.
    Bytes& str(const std::string& s)
    {
        i32(static_cast<std::int32_t>(s.size()));
        text += s;
        return *this;
    }
    Bytes& add(const std::string& bytes)
    {
        text += bytes;
        return *this;
    }
    Bytes& raw(const void* p, std::size_t n)
    {
        text.append(static_cast<const char*>(p), n);
        return *this;
    }

    std::string text;
};

// What an object's save(stream, args...) writes; the test fails on an error.
template <typename T, typename... Args> std::string savedBytes(const T& object, Args... args)
{
    kep::CWriteSeqBuffer out;
    kep::CErrorPtr err(object.save(out, args...));
    EXPECT_EQ(err, nullptr) << messageOf(err.get());
    std::string bytes(static_cast<std::size_t>(out.getSize()), '\0');
    out.copyTo(bytes.data());
    return bytes;
}

// One compressed data block of payload with the id, as preset and bank files hold it.
inline std::string compressedBlock(const std::string& payload, std::uint32_t id)
{
    kep::CBuffer<std::uint8_t> data;
    data.alloc(static_cast<std::int32_t>(payload.size()));
    std::memcpy(data.data(), payload.data(), payload.size());
    kep::CWriteSeqBuffer out;
    kep::CErrorPtr err(out.writeCompressedData(data, id));
    EXPECT_EQ(err, nullptr) << messageOf(err.get());
    std::string bytes(static_cast<std::size_t>(out.getSize()), '\0');
    out.copyTo(bytes.data());
    return bytes;
}

// Runs object.load over the bytes and returns the message line ("" for success).
template <typename T> std::string loadMessage(T& object, const std::string& bytes)
{
    kep::CMemoryReader in(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    return takeMessage(object.load(in));
}

} // namespace glent::test
