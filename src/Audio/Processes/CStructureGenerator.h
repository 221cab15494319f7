#pragma once
// The three-word 64-bit generator that draws the reverb's structure (and, stepped the same way,
// denormal-guard noise). Everything is arithmetic modulo 2^64, so a seed gives the same sequence on
// every machine; the order of draws is part of the structure the reverb builds from it.

#include <bit>
#include <cstdint>

namespace kep {

class CStructureGenerator {
public:
    // Seeds with a 64-bit value; a 32-bit seed is sign-extended by the caller's conversion.
    // Any thread; the generator itself is not shared.
    void seed(std::int64_t seedValue)
    {
        const std::uint64_t v = static_cast<std::uint64_t>(seedValue);
        c_ = std::rotl(v, 32) + kC;
        b_ = v + kB;
        a_ = c_ ^ v;
        for (int i = 0; i < 4; ++i) {
            step();
        }
    }

    // Sets the three words as they are (a frame's noise generator starts from its instance number
    // this way and then discards a few steps).
    void setState(std::uint64_t a, std::uint64_t b, std::uint64_t c)
    {
        a_ = a;
        b_ = b;
        c_ = c;
    }

    // One step; returns rotl(X, 32) XOR B with B after its update (the 64-bit noise word).
    std::uint64_t step()
    {
        const std::uint64_t x = (2 * b_ + 1) * a_;
        const std::uint64_t r = std::rotl(x, 32);
        c_ = c_ + kC + r;
        b_ = b_ + kB + x;
        a_ = x ^ c_;
        return r ^ b_;
    }

    // One step; its low 32 bits as an unsigned number (the structure draws).
    std::uint32_t next32() { return static_cast<std::uint32_t>(step()); }

private:
    static constexpr std::uint64_t kB = 0x5555555555555555ULL;
    static constexpr std::uint64_t kC = 0xAAAAAAAAAAAAAAAAULL;

    std::uint64_t a_ = 0;
    std::uint64_t b_ = 0;
    std::uint64_t c_ = 0;
};

} // namespace kep
