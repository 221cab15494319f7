#pragma once
// Pixel arithmetic shared by the bitmap operations and the layer compositors: the rounded blend
// d + floor(((s - d) x f + 16384) / 32768) on 16 bytes at a time, and 4-byte fills.

#include "Other/CLinearBitmap.h"

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kep::pixelblend {

// The rounded blend of 4 pixels on 16-bit lanes, pixel i at its own factor: each (s - d, 1) pair
// meets (f, 16384) in one multiply-add, which gives (s - d) x f + 16384 exactly; the arithmetic
// shift floors it. Factors stay below 32768.
inline __m128i blend4Pixels(__m128i d, __m128i s, __m128i w0, __m128i w1, __m128i w2, __m128i w3)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi16(1);
    const __m128i dLo = _mm_unpacklo_epi8(d, zero);
    const __m128i dHi = _mm_unpackhi_epi8(d, zero);
    const __m128i diffLo = _mm_sub_epi16(_mm_unpacklo_epi8(s, zero), dLo);
    const __m128i diffHi = _mm_sub_epi16(_mm_unpackhi_epi8(s, zero), dHi);
    const __m128i p0 = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(diffLo, one), w0), 15);
    const __m128i p1 = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(diffLo, one), w1), 15);
    const __m128i p2 = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(diffHi, one), w2), 15);
    const __m128i p3 = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(diffHi, one), w3), 15);
    const __m128i lo = _mm_add_epi16(dLo, _mm_packs_epi32(p0, p1));
    const __m128i hi = _mm_add_epi16(dHi, _mm_packs_epi32(p2, p3));
    return _mm_packus_epi16(lo, hi);
}

// The same with one factor for all 16 bytes (weights from blendWeights).
inline __m128i blend16(__m128i d, __m128i s, __m128i weights)
{
    return blend4Pixels(d, s, weights, weights, weights, weights);
}

inline __m128i blendWeights(std::int32_t o15)
{
    return _mm_set1_epi32(static_cast<std::int32_t>((16384u << 16) | static_cast<std::uint32_t>(o15)));
}

// Blends count bytes of src over dst at o15 (below 32768).
inline void blendBytes(std::uint8_t* dst, const std::uint8_t* src, std::size_t count, std::int32_t o15)
{
    const __m128i weights = blendWeights(o15);
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), blend16(d, s, weights));
    }
    for (; i < count; ++i) {
        dst[i] = blendByteRounded(dst[i], src[i], o15);
    }
}

// Blends one 4-byte value over count pixels at o15.
inline void blendValue(std::uint8_t* dst, const std::uint8_t value[4], std::int32_t count, std::int32_t o15)
{
    std::uint32_t v = 0;
    std::memcpy(&v, value, 4);
    const __m128i s = _mm_set1_epi32(static_cast<std::int32_t>(v));
    const __m128i weights = blendWeights(o15);
    std::int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i * 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i * 4), blend16(d, s, weights));
    }
    for (; i < count; ++i) {
        for (int c = 0; c < 4; ++c) {
            dst[i * 4 + c] = blendByteRounded(dst[i * 4 + c], value[c], o15);
        }
    }
}

// Stores one 4-byte value into count pixels, 16 bytes at a time.
inline void fillValue(std::uint8_t* dst, const std::uint8_t value[4], std::int32_t count)
{
    std::uint32_t v = 0;
    std::memcpy(&v, value, 4);
    const __m128i s = _mm_set1_epi32(static_cast<std::int32_t>(v));
    std::int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i * 4), s);
    }
    for (; i < count; ++i) {
        std::memcpy(dst + i * 4, &v, 4);
    }
}


} // namespace kep::pixelblend
