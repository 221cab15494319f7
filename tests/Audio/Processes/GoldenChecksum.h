#pragma once
// FNV-1a over the bit patterns of rendered samples, for golden renders stored as one number.

#include <cstdint>
#include <cstring>
#include <vector>

namespace glent::test {

inline std::uint64_t goldenChecksum(const std::vector<double>& v, std::uint64_t h = 14695981039346656037ULL)
{
    for (double x : v) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &x, sizeof bits);
        for (int i = 0; i < 8; ++i) {
            h ^= (bits >> (8 * i)) & 0xFF;
            h *= 1099511628211ULL;
        }
    }
    return h;
}

} // namespace glent::test
