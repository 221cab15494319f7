#pragma once
// The kernel group's lanes over 4 x 64-bit AVX2 vectors: one value of each of the four kernels
// (see ReverbKernelLanes.h). For units built with -mavx2 (or a superset) and without FMA; the
// layer adds -ffp-contract=off.

#include "Audio/Processes/ReverbKernelLanes.h"
#include "Audio/Processes/ReverbKernelSpans.h"

#include <immintrin.h>

#include <cstdint>

namespace kep {
namespace {

struct Avx2Lanes : OneUnitLanes<Avx2Lanes> {
    using D = __m256d;
    using I = __m128i;

    static D load(const double* p) { return _mm256_load_pd(p); }
    static void store(double* p, D a) { _mm256_store_pd(p, a); }
    static D set1(double a) { return _mm256_set1_pd(a); }
    static D set(double a, double b, double c, double d) { return _mm256_setr_pd(a, b, c, d); }
    static D add(D a, D b) { return _mm256_add_pd(a, b); }
    static D sub(D a, D b) { return _mm256_sub_pd(a, b); }
    static D mul(D a, D b) { return _mm256_mul_pd(a, b); }

    // b where the lane's mask is set, else a.
    static D blend(D a, D b, const std::int64_t* mask)
    {
        return _mm256_blendv_pd(a, b, _mm256_load_pd(reinterpret_cast<const double*>(mask)));
    }

    // x where finite, else 0 (x - x is 0 exactly when x is finite).
    static D finiteOrZero(D x)
    {
        const D finite = _mm256_cmp_pd(_mm256_sub_pd(x, x), _mm256_setzero_pd(), _CMP_EQ_OQ);
        return _mm256_and_pd(x, finite);
    }

    static I loadi(const std::int32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static void storei(std::int32_t* p, I a) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), a); }
    static I addi(I a, std::int32_t b) { return _mm_add_epi32(a, _mm_set1_epi32(b)); }
    static I addv(I a, I b) { return _mm_add_epi32(a, b); }

    // a - length where a >= length.
    static I wrap(I a, std::int32_t length)
    {
        const I over = _mm_cmpgt_epi32(a, _mm_set1_epi32(length - 1));
        return _mm_sub_epi32(a, _mm_and_si128(over, _mm_set1_epi32(length)));
    }

    static D toDouble(I a) { return _mm256_cvtepi32_pd(a); }
    static I truncate(D a) { return _mm256_cvttpd_epi32(a); }
    // The masked form with a zeroed source: the plain intrinsic starts from an undefined vector,
    // which g++ 12 reports as uninitialised.
    static D gather(const double* base, I index)
    {
        const D all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
        return _mm256_mask_i32gather_pd(_mm256_setzero_pd(), base, index, all, 8);
    }

    // Index of slot[lane] in the lane-interleaved exchange slots.
    static I slotIndex(I slot) { return _mm_add_epi32(_mm_slli_epi32(slot, 2), _mm_setr_epi32(0, 1, 2, 3)); }

    // p[offset[l]] = a[l].
    static void scatter(double* p, const std::int32_t* offset, D a)
    {
        const __m128d lo = _mm256_castpd256_pd128(a);
        const __m128d hi = _mm256_extractf128_pd(a, 1);
        _mm_storel_pd(p + offset[0], lo);
        _mm_storeh_pd(p + offset[1], lo);
        _mm_storel_pd(p + offset[2], hi);
        _mm_storeh_pd(p + offset[3], hi);
    }

    // slots[slot[l]][l] = a[l].
    static void scatterSlots(double* slots, I slot, D a)
    {
        alignas(16) std::int32_t index[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(index), slotIndex(slot));
        scatter(slots, index, a);
    }

    static void scatterOut(double* const out[4], std::int32_t i, D a)
    {
        const __m128d lo = _mm256_castpd256_pd128(a);
        const __m128d hi = _mm256_extractf128_pd(a, 1);
        _mm_storel_pd(out[0] + i, lo);
        _mm_storeh_pd(out[1] + i, lo);
        _mm_storel_pd(out[2] + i, hi);
        _mm_storeh_pd(out[3] + i, hi);
    }

    // out[e][k] = in[k][e].
    [[gnu::always_inline]] static void transpose(const D in[4], D out[4])
    {
        const D t0 = _mm256_unpacklo_pd(in[0], in[1]);
        const D t1 = _mm256_unpackhi_pd(in[0], in[1]);
        const D t2 = _mm256_unpacklo_pd(in[2], in[3]);
        const D t3 = _mm256_unpackhi_pd(in[2], in[3]);
        out[0] = _mm256_permute2f128_pd(t0, t2, 0x20);
        out[1] = _mm256_permute2f128_pd(t1, t3, 0x20);
        out[2] = _mm256_permute2f128_pd(t0, t2, 0x31);
        out[3] = _mm256_permute2f128_pd(t1, t3, 0x31);
    }

    // rows[r][l] to target[l] - first - r for r below count: eight rows as two 4 x 4 transposes.
    [[gnu::always_inline]] static void writeRows(double* const* target, std::int32_t first, std::int32_t count, const double (*rows)[8])
    {
        if (count != 8) {
            OneUnitLanes::writeRows(target, first, count, rows);
            return;
        }
        for (int half = 0; half < 2; ++half) {
            // Rows 7 - 4 half down: each lane's four samples, lowest position first.
            const D r[4] = {load(rows[7 - 4 * half]), load(rows[6 - 4 * half]), load(rows[5 - 4 * half]),
                            load(rows[4 - 4 * half])};
            D c[4];
            transpose(r, c);
            const std::int32_t at = first + 7 - 4 * half;
            for (int l = 0; l < 4; ++l) {
                _mm256_storeu_pd(target[l] - at, c[l]);
            }
        }
    }

    // rows[r][l] = base[from[l] - i + 7 - r] for r = 0 to 7: each lane's eight samples with two
    // loads, then two 4 x 4 transposes.
    [[gnu::always_inline]] static void readRows(const double* base, const std::int32_t* from, std::int32_t i, D rows[8])
    {
        for (int half = 0; half < 2; ++half) {
            D v[4];
            for (int l = 0; l < 4; ++l) {
                v[l] = _mm256_loadu_pd(base + (from[l] - i) + 4 * half);
            }
            D c[4];
            transpose(v, c);
            for (int e = 0; e < 4; ++e) {
                rows[7 - 4 * half - e] = c[e];
            }
        }
    }

    // Whether m[r] = m[0] - r for r = 1 to count - 1.
    static bool descendsByOne(const I m[8], std::int32_t count)
    {
        I differs = _mm_setzero_si128();
        for (std::int32_t r = 1; r < count; ++r) {
            differs = _mm_or_si128(differs, _mm_xor_si128(_mm_add_epi32(m[r], _mm_set1_epi32(r)), m[0]));
        }
        return _mm_testz_si128(differs, differs) != 0;
    }
    static bool allEqual(I a, I b) { return _mm_movemask_epi8(_mm_cmpeq_epi32(a, b)) == 0xFFFF; }

    static void prefetchAhead(const double* line, I pos, I laneOffset, std::int32_t length)
    {
        I ahead = _mm_sub_epi32(pos, _mm_set1_epi32(kLanesPrefetchAhead));
        ahead = _mm_add_epi32(ahead, _mm_and_si128(_mm_srai_epi32(ahead, 31), _mm_set1_epi32(length)));
        ahead = _mm_add_epi32(ahead, laneOffset);
        alignas(16) std::int32_t index[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(index), ahead);
        for (int l = 0; l < 4; ++l) {
            __builtin_prefetch(line + index[l], 0, 3);
        }
    }

    // The write position is common to the lanes.
    static void prefetchWrite(const double* line, std::int32_t pos, const std::int32_t* laneOffset,
                              std::int32_t length)
    {
        std::int32_t ahead = pos - kLanesPrefetchAhead;
        ahead += (ahead >> 31) & length;
        for (int l = 0; l < 4; ++l) {
            __builtin_prefetch(line + ahead + laneOffset[l], 1, 3);
        }
    }
};

} // namespace
} // namespace kep
