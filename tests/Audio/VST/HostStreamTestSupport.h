#pragma once
// A host state stream that misbehaves on request: it hands out at most a given number of bytes per
// read, takes at most a given number of bytes in all, or fails every call.

#include "Core/CBuffer.h"
#include "Vst3/hosting/MemoryStream.h"

#include <algorithm>
#include <string>

namespace glent::test {

// n bytes of a pattern that deflate does not shrink much, so that a block spans several writes.
inline kep::CBuffer<std::uint8_t> patternedBytes(std::int32_t n)
{
    kep::CBuffer<std::uint8_t> bytes;
    bytes.alloc(n);
    for (std::int32_t i = 0; i < n; ++i) {
        bytes.data()[i] = static_cast<std::uint8_t>((i * 7919) >> 4);
    }
    return bytes;
}

class MisbehavingStream : public Steinberg::MemoryStream {
public:
    using MemoryStream::MemoryStream;

    Steinberg::tresult read(void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesRead) override
    {
        ++reads;
        if (fail) {
            if (numBytesRead != nullptr) {
                *numBytesRead = 0;
            }
            return Steinberg::kResultFalse;
        }
        const Steinberg::tresult result = MemoryStream::read(buffer, std::min(numBytes, maxRead), numBytesRead);
        if (overReport && numBytesRead != nullptr) {
            *numBytesRead = numBytes + 1;
        }
        return result;
    }

    Steinberg::tresult write(void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesWritten) override
    {
        if (fail) {
            if (numBytesWritten != nullptr) {
                *numBytesWritten = 0;
            }
            return Steinberg::kResultFalse;
        }
        const auto room = static_cast<Steinberg::int32>(std::max<Steinberg::int64>(0, capacity - position()));
        return MemoryStream::write(buffer, std::min(numBytes, room), numBytesWritten);
    }

    Steinberg::int32 maxRead = 1 << 30;  // bytes per read at most
    Steinberg::int64 capacity = 1 << 30; // bytes taken in all at most
    bool fail = false;                   // every read and write answers kResultFalse
    bool overReport = false;             // reads claim one byte more than asked
    int reads = 0;
};

} // namespace glent::test
