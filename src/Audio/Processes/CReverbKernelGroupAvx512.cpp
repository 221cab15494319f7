// The kernel group's span path over 8 x 64-bit AVX-512F vectors: two units of the four kernels per
// vector (lane l + 4 is kernel l of the second unit). What belongs to no unit, and the sample-by-
// sample fallback, run on the AVX2 lanes. This unit alone is built with -mavx512f (and without
// -mfma; the layer adds -ffp-contract=off); it is entered only when the CPU has AVX-512F.

// g++ 12 reports the undefined vectors inside its own AVX-512 intrinsics (the sources of their
// merge masks) as maybe uninitialised wherever they are inlined; nothing here reads one.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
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
    // The four kernels' values of no unit, in both halves.
    static D broadcastQ(const double* p) { return _mm512_maskz_broadcast_f64x4(kAll, _mm256_loadu_pd(p)); }
    static __m256d upperHalf(D a) { return _mm512_castpd512_pd256(_mm512_shuffle_f64x2(a, a, 0xEE)); }
    // acc + first unit, then + second unit: the units' order of the sum.
    static void accumulate(__m256d& acc, D c)
    {
        acc = _mm256_add_pd(acc, _mm512_castpd512_pd256(c));
        acc = _mm256_add_pd(acc, upperHalf(c));
    }

    static I loadi(const std::int32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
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
