// The kernel group's span path over 8 x 64-bit AVX-512F vectors: two units of the four kernels per
// vector (lane l + 4 is kernel l of the second unit). What belongs to no unit, and the sample-by-
// sample fallback, run on the AVX2 lanes. This unit alone is built with -mavx512f (and without
// -mfma; the layer adds -ffp-contract=off); it is entered only when the CPU has AVX-512F.

// g++ 12 reports the undefined vectors inside its own AVX-512 intrinsics (the sources of their
// merge masks) as (maybe) uninitialised wherever they are inlined; nothing here reads one.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

#include "Audio/Processes/CReverbKernelGroup.h"
#include "Audio/Processes/ReverbKernelAvx2Lanes.h"

#include <immintrin.h>

#include <cstdint>

namespace kep {

namespace {

struct Avx512Lanes {
    static constexpr std::int32_t kUnits = 2;
    using Quad = Avx2Lanes;
    using D = __m512d;
    using I = __m256i;
    static constexpr __mmask8 kAll = 0xFF;
    static constexpr bool kRowsInRegisters = true;

    static D set1(double a) { return _mm512_set1_pd(a); }
    static D add(D a, D b) { return _mm512_add_pd(a, b); }
    static D sub(D a, D b) { return _mm512_sub_pd(a, b); }
    static D mul(D a, D b) { return _mm512_mul_pd(a, b); }

    // Lanes 0-3 from the first unit's four kernels, 4-7 from the second's.
    static D loadU(const double* p, const double* q)
    {
        // Lanes 4-7 of a masked load at q - 4 are q[0] to q[3]; masked-off lanes touch no memory.
        return _mm512_mask_loadu_pd(_mm512_maskz_loadu_pd(0x0F, p), 0xF0, q - 4);
    }
    static void storeU(double* p, double* q, D a)
    {
        _mm512_mask_storeu_pd(p, 0x0F, a);
        _mm512_mask_storeu_pd(q - 4, 0xF0, a);
    }
    static I loadiU(const std::int32_t* p, const std::int32_t* q)
    {
        return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)), 1);
    }
    static void storeLanes(double* p, D a) { _mm512_store_pd(p, a); }
    // Both units' lanes where they lie side by side (the span buffers), aligned.
    static D loadPair(const double* p) { return _mm512_load_pd(p); }
    static void storePair(double* p, D a) { _mm512_store_pd(p, a); }
    static D loadLanes(const double* p) { return _mm512_load_pd(p); }
    // out[e][k] = in[k][e].
    [[gnu::always_inline]] static void transpose(const D in[8], D out[8])
    {
        D t[8];
        for (int k = 0; k < 8; k += 2) {
            t[k] = _mm512_unpacklo_pd(in[k], in[k + 1]);
            t[k + 1] = _mm512_unpackhi_pd(in[k], in[k + 1]);
        }
        // u[0]: elements 0 and 4 of rows 0-3; u[1]: 2 and 6; u[2]: 1 and 5; u[3]: 3 and 7 (u[4]
        // to u[7] the same of rows 4-7).
        D u[8];
        for (int k = 0; k < 8; k += 4) {
            u[k] = _mm512_shuffle_f64x2(t[k], t[k + 2], 0x88);
            u[k + 1] = _mm512_shuffle_f64x2(t[k], t[k + 2], 0xDD);
            u[k + 2] = _mm512_shuffle_f64x2(t[k + 1], t[k + 3], 0x88);
            u[k + 3] = _mm512_shuffle_f64x2(t[k + 1], t[k + 3], 0xDD);
        }
        out[0] = _mm512_shuffle_f64x2(u[0], u[4], 0x88);
        out[4] = _mm512_shuffle_f64x2(u[0], u[4], 0xDD);
        out[2] = _mm512_shuffle_f64x2(u[1], u[5], 0x88);
        out[6] = _mm512_shuffle_f64x2(u[1], u[5], 0xDD);
        out[1] = _mm512_shuffle_f64x2(u[2], u[6], 0x88);
        out[5] = _mm512_shuffle_f64x2(u[2], u[6], 0xDD);
        out[3] = _mm512_shuffle_f64x2(u[3], u[7], 0x88);
        out[7] = _mm512_shuffle_f64x2(u[3], u[7], 0xDD);
    }

    // rows[r][l] to target[l] - first - r for r below count: eight rows as one 8 x 8 transpose.
    [[gnu::always_inline]] static void writeRows(double* const* target, std::int32_t first, std::int32_t count, const double (*rows)[8])
    {
        if (count != 8) {
            for (int l = 0; l < 8; ++l) {
                double* const p = target[l] - first;
                for (std::int32_t r = 0; r < count; ++r) {
                    p[-r] = rows[r][l];
                }
            }
            return;
        }
        // Row 7 first: each lane's eight samples, lowest position first.
        D r[8];
        for (int k = 0; k < 8; ++k) {
            r[k] = _mm512_load_pd(rows[7 - k]);
        }
        D c[8];
        transpose(r, c);
        const std::int32_t at = first + 7;
        for (int l = 0; l < 8; ++l) {
            _mm512_storeu_pd(target[l] - at, c[l]);
        }
    }

    // rows[r][l] to target[l] - first - r for r = 0 to 3: each lane's four samples with one store.
    [[gnu::always_inline]] static void writeFourRows(double* const* target, std::int32_t first, const D rows[4])
    {
        // Pairs of rows, the later first: t0 holds rows 1 and 0 of lanes 0, 2, 4, 6, t1 of lanes
        // 1, 3, 5, 7; t2 and t3 rows 3 and 2.
        const D t0 = _mm512_unpacklo_pd(rows[1], rows[0]);
        const D t1 = _mm512_unpackhi_pd(rows[1], rows[0]);
        const D t2 = _mm512_unpacklo_pd(rows[3], rows[2]);
        const D t3 = _mm512_unpackhi_pd(rows[3], rows[2]);
        // Each lane's rows 3 to 0 (its samples lowest position first), two lanes per vector.
        const __m512i even = _mm512_setr_epi64(0, 1, 8, 9, 4, 5, 12, 13);
        const __m512i odd = _mm512_setr_epi64(2, 3, 10, 11, 6, 7, 14, 15);
        const D lanes04 = _mm512_permutex2var_pd(t2, even, t0);
        const D lanes26 = _mm512_permutex2var_pd(t2, odd, t0);
        const D lanes15 = _mm512_permutex2var_pd(t3, even, t1);
        const D lanes37 = _mm512_permutex2var_pd(t3, odd, t1);
        const std::int32_t at = first + 3;
        _mm256_storeu_pd(target[0] - at, _mm512_castpd512_pd256(lanes04));
        _mm256_storeu_pd(target[4] - at, _mm512_extractf64x4_pd(lanes04, 1));
        _mm256_storeu_pd(target[2] - at, _mm512_castpd512_pd256(lanes26));
        _mm256_storeu_pd(target[6] - at, _mm512_extractf64x4_pd(lanes26, 1));
        _mm256_storeu_pd(target[1] - at, _mm512_castpd512_pd256(lanes15));
        _mm256_storeu_pd(target[5] - at, _mm512_extractf64x4_pd(lanes15, 1));
        _mm256_storeu_pd(target[3] - at, _mm512_castpd512_pd256(lanes37));
        _mm256_storeu_pd(target[7] - at, _mm512_extractf64x4_pd(lanes37, 1));
    }

    // rows[r][l] = base[from[l] - i + 7 - r] for r = 0 to 7: each lane's eight samples with one
    // load, then one 8 x 8 transpose.
    [[gnu::always_inline]] static void readRows(const double* base, const std::int32_t* from, std::int32_t i, D rows[8])
    {
        D v[8];
        for (int l = 0; l < 8; ++l) {
            v[l] = _mm512_loadu_pd(base + (from[l] - i));
        }
        D c[8];
        transpose(v, c);
        for (int e = 0; e < 8; ++e) {
            rows[7 - e] = c[e];
        }
    }

    // Whether m[r] = m[0] - r for r = 1 to count - 1.
    static bool descendsByOne(const I m[8], std::int32_t count)
    {
        I differs = _mm256_setzero_si256();
        for (std::int32_t r = 1; r < count; ++r) {
            differs = _mm256_or_si256(differs, _mm256_xor_si256(_mm256_add_epi32(m[r], _mm256_set1_epi32(r)), m[0]));
        }
        return _mm256_testz_si256(differs, differs) != 0;
    }
    static bool allEqual(I a, I b) { return _mm256_movemask_epi8(_mm256_cmpeq_epi32(a, b)) == -1; }

    // Chain mode's line 1 as the two units hear it: the first that of the unit before, at p; the
    // second the first unit's own (y1's lanes 0-3).
    static D chainLine1(const double* p, D y1)
    {
        return _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_loadu_pd(p)), _mm512_castpd512_pd256(y1), 1);
    }
    // The four kernels' values of no unit, in both halves.
    static D broadcastQ(const double* p) { return _mm512_maskz_broadcast_f64x4(kAll, _mm256_loadu_pd(p)); }
    // to = from + the first unit's (c, e), then + the second unit's: the units' order of the sums
    // (the line outputs' in to[0..3], the early reflections' in to[4..7]).
    static void accumulateSums(double* to, const double* from, D c, D e)
    {
        D sums = _mm512_add_pd(_mm512_load_pd(from), _mm512_insertf64x4(c, _mm512_castpd512_pd256(e), 1));
        sums = _mm512_add_pd(sums, _mm512_shuffle_f64x2(c, e, 0xEE));
        _mm512_store_pd(to, sums);
    }

    static I loadi(const std::int32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static void storei(std::int32_t* p, I a) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), a); }
    static I addi(I a, std::int32_t b) { return _mm256_add_epi32(a, _mm256_set1_epi32(b)); }
    static I addv(I a, I b) { return _mm256_add_epi32(a, b); }
    // a - length where a >= length.
    static I wrap(I a, std::int32_t length)
    {
        const I over = _mm256_cmpgt_epi32(a, _mm256_set1_epi32(length - 1));
        return _mm256_sub_epi32(a, _mm256_and_si256(over, _mm256_set1_epi32(length)));
    }
    static D toDouble(I a) { return _mm512_maskz_cvtepi32_pd(kAll, a); }
    static I truncate(D a) { return _mm512_maskz_cvttpd_epi32(kAll, a); }
    static D gather(const double* base, I index)
    {
        return _mm512_mask_i32gather_pd(_mm512_setzero_pd(), kAll, index, base, 8);
    }
    // p[offset[l]] = a[l]; the offsets are distinct.
    static void scatter(double* p, const std::int32_t* offset, D a)
    {
        _mm512_i32scatter_pd(p, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(offset)), a, 8);
    }
};

} // namespace

void processKernelGroupSpanAvx512(CReverbKernelGroup& group, const double* const in[4], double* const out[4],
                                  std::int32_t n)
{
    runKernelGroupSpans<Avx512Lanes>(group, in, out, n);
}

} // namespace kep
