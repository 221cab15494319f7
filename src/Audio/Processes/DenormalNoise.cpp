/*
 * Turns 16-bit fields of generator words into tiny signed offsets, written alone or added to a
 * signal; both paths take one word per four samples, so equal lengths leave the generator in the
 * same state.
 */
#include "Audio/Processes/DenormalNoise.h"

namespace kep {

namespace {

constexpr double kFieldScale = 0x1p-57;
// Centres the scaled field on zero: field 0 gives -2^-42, field 65535 gives 2^-42 - 2^-57.
constexpr double kOffset = 0x1p-42;

inline double sampleOf(std::uint64_t word, int field) noexcept
{
    return static_cast<double>((word >> (16 * field)) & 0xffffU) * kFieldScale - kOffset;
}

inline double fieldOf(std::uint64_t word, int field) noexcept
{
    return static_cast<double>((word >> (16 * field)) & 0xffffU) * kFieldScale;
}

template <typename Sample>
void addNoise(CStructureGenerator& generator, const Sample* in, double* out, std::int32_t n) noexcept
{
    std::uint64_t word = 0;
    for (std::int32_t i = 0; i < n; ++i) {
        const int field = i & 3;
        if (field == 0) {
            word = generator.step();
        }
        // The offset comes off last; regrouping the sum could change its rounding.
        out[i] = (fieldOf(word, field) + static_cast<double>(in[i])) - kOffset;
    }
}

} // namespace

void addDenormalNoise(CStructureGenerator& generator, const float* in, double* out, std::int32_t n) noexcept
{
    addNoise(generator, in, out, n);
}

void addDenormalNoise(CStructureGenerator& generator, const double* in, double* out, std::int32_t n) noexcept
{
    addNoise(generator, in, out, n);
}

void fillDenormalNoise(CStructureGenerator& generator, double* out, std::int32_t n) noexcept
{
    std::int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const std::uint64_t word = generator.step();
        out[i] = sampleOf(word, 0);
        out[i + 1] = sampleOf(word, 1);
        out[i + 2] = sampleOf(word, 2);
        out[i + 3] = sampleOf(word, 3);
    }
    // For n = 6, one more word fills samples 4 and 5 from fields 0 and 1; a multiple of four draws
    // none.
    if (i < n) {
        const std::uint64_t word = generator.step();
        for (int field = 0; i < n; ++i, ++field) {
            out[i] = sampleOf(word, field);
        }
    }
}

} // namespace kep
