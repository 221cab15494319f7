#pragma once
// Denormal-guard noise: silence is never written as exact zeros, because zeros fed into a
// recursive filter or the reverb's feedback decay into denormal numbers, which are slow on the
// processor. The noise lies far below anything audible: every sample is in
// [-2^-42, 2^-42 - 2^-57].

#include "Audio/Processes/CStructureGenerator.h"

#include <cstdint>

namespace kep {

// Any thread (the generator is the caller's). Fills n samples of out with noise: each generator
// step gives four samples from its 16-bit fields, lowest first, as field x 2^-57 - 2^-42; the
// fields of a last partial step beyond n are dropped. The generator advances by ceil(n / 4) steps.
void fillDenormalNoise(CStructureGenerator& generator, double* out, std::int32_t n) noexcept;

// The same noise added to n input samples: out[i] = (field x 2^-57 + in[i]) - 2^-42 in double
// precision, fields drawn as fillDenormalNoise draws them. out may be in (64-bit input).
void addDenormalNoise(CStructureGenerator& generator, const float* in, double* out, std::int32_t n) noexcept;
void addDenormalNoise(CStructureGenerator& generator, const double* in, double* out, std::int32_t n) noexcept;

} // namespace kep
