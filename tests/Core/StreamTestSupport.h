#pragma once
// Streams and helpers shared by the stream tests: an output that records each write, an input
// that cannot tell its size, and the text of error lists.

#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/COutputStream.h"
#include "Core/TextTestSupport.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace glent::test {

// The message line of an error list; empty for null.
inline std::string messageOf(const kep::CError* err)
{
    const std::vector<std::string> lines = errorLines(err);
    return lines.empty() ? std::string() : lines.front();
}

// Takes over an error list and returns its message line ("" for success).
inline std::string takeMessage(kep::CError* err)
{
    const kep::CErrorPtr owned(err);
    return messageOf(err);
}

inline std::string bytesOf(const void* data, std::size_t size)
{
    return std::string(static_cast<const char*>(data), size);
}

// n bytes that differ from one position to the next, varied by seed.
inline std::string pattern(std::size_t n, int seed)
{
    std::string out(n, '\0');
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = static_cast<char>(i * 31 + static_cast<std::size_t>(seed));
    }
    return out;
}

// An output that keeps every write as one entry; with failAtCall >= 0 that call (0-based) fails
// and keeps nothing.
class RecordingOutput : public kep::COutputStream {
public:
    kep::CError* write(const void* src, std::int32_t count) override
    {
        if (static_cast<int>(calls.size()) == failAtCall) {
            failAtCall = -1;
            return kep::makeError(nullptr, "test/RecordingOutput", 1, kep::emptyString, "write refused");
        }
        calls.push_back(count > 0 ? bytesOf(src, static_cast<std::size_t>(count)) : std::string());
        return nullptr;
    }

    // The sizes of the writes, in order.
    std::vector<std::size_t> sizes() const
    {
        std::vector<std::size_t> out;
        for (const std::string& c : calls) {
            out.push_back(c.size());
        }
        return out;
    }
    // Everything written, joined.
    std::string all() const
    {
        std::string out;
        for (const std::string& c : calls) {
            out += c;
        }
        return out;
    }

    std::vector<std::string> calls;
    int failAtCall = -1;
};

// An input over bytes that is not positioned (as zlib input or a host stream): it cannot tell its
// size. Records every read request.
class UnsizedInput : public kep::CInputStream {
public:
    explicit UnsizedInput(std::string bytes) : data(std::move(bytes)) {}

    kep::CError* read(void* dst, std::int32_t count) override
    {
        requests.push_back(count);
        if (count < 0 || static_cast<std::size_t>(count) > data.size() - position) {
            return kep::makeError(nullptr, "test/UnsizedInput", 1, kep::emptyString, "end of data");
        }
        std::memcpy(dst, data.data() + position, static_cast<std::size_t>(count));
        position += static_cast<std::size_t>(count);
        return nullptr;
    }

    std::string data;
    std::size_t position = 0;
    std::vector<std::int32_t> requests;
};

} // namespace glent::test
