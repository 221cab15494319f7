#pragma once
// Shared by the DRUF fuzz targets. A decoder target's input is the output size (2 bytes,
// little-endian) followed by the stream; the decoder runs on exactly sized heap copies, so a
// sanitizer sees any access outside them, and its result is checked against the documented codes.
// A violated check traps.

#include "Core/DRUF.h"

#include <cstdint>
#include <cstring>
#include <memory>

namespace glent::fuzz {

inline void check(bool condition)
{
    if (!condition) {
        __builtin_trap();
    }
}

struct DecodeRun {
    int result = 0;
    int dstLen = 0;
    int written = -1; // left at -1 by decoders that do not report it
};

// decode(src, dst, srcLen, dstLen, int* written) -> result. False when the input is too short.
template <typename Decode> bool runDecoder(const std::uint8_t* data, std::size_t size, Decode decode, DecodeRun& run)
{
    if (size < 2) {
        return false;
    }
    run.dstLen = data[0] | (data[1] << 8);
    const std::size_t srcLen = size - 2;
    const auto src = std::make_unique<std::uint8_t[]>(srcLen);
    std::memcpy(src.get(), data + 2, srcLen);
    const auto dst = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(run.dstLen));
    run.result = decode(src.get(), dst.get(), static_cast<int>(srcLen), run.dstLen, &run.written);
    check(run.result == run.dstLen || (run.result <= kep::kDRUFTruncated && run.result >= kep::kDRUFLengthMismatch));
    return true;
}

} // namespace glent::fuzz
