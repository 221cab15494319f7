/*
 * Resizes 8-bit images of 1 to 4 channels by filtering first down the columns and then along the
 * rows, in floats. resample settles step and offset of each axis, prepares kernels and tap tables,
 * and works through the output in bands: the vertical pass fills a band, its edge pixels are
 * repeated into the margins, and each row is filtered and converted to bytes. Tables and buffers
 * stay in the object for the next call, so an instance serves one thread at a time. Idle instances
 * wait in a free list guarded by cacheLock.
 */
#include "Other/CImageResampler.h"

#include <emmintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace kep {

namespace {

// Source and band floats a band aims at.
constexpr double kBandBudget = 5.5e6;
constexpr std::int32_t kMinBandRows = 8;
// Slack after every float line: filters read up to 3 floats past a line's end.
constexpr std::int32_t kLineSlack = 16;

// Guards gFreeList and, through cacheLock, the scaled copies kept by the layers. The two counters
// are atomic and need no lock.
platform::SpinLock gCacheLock;
std::atomic<std::uint64_t> gResampleCount{0};
std::atomic<std::int32_t> gLiveCount{0};
CImageResampler* gFreeList = nullptr;

// Makes buffer hold at least count floats (zero-filled when it grows, so slack reads stay finite).
void growFloats(CBuffer<float, 1>& buffer, std::int64_t count)
{
    // Growing discards the old contents, and a buffer that is large enough is left alone, so
    // values from an earlier call may still be in it.
    if (buffer.size() < count) {
        buffer.alloc(static_cast<std::int32_t>(count));
        std::memset(buffer.data(), 0, static_cast<std::size_t>(count) * sizeof(float));
    }
}

// The row's values clamped to 0..255 and rounded: whole groups of four half to even, the last one
// to three half up.
void convertRow(const float* values, std::int32_t count, std::uint8_t* out)
{
    const __m128 zero = _mm_setzero_ps();
    const __m128 top = _mm_set1_ps(255.0f);
    std::int32_t i = 0;
    // The position in the row decides the rounding: 2.5 becomes 2 inside a group of four but 3
    // among the values left over.
    for (; i + 4 <= count; i += 4) {
        const __m128 v = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(values + i), zero), top);
        // The default rounding mode (nearest, ties to even).
        const __m128i n = _mm_cvtps_epi32(v);
        alignas(16) std::int32_t lanes[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), n);
        for (int k = 0; k < 4; ++k) {
            out[i + k] = static_cast<std::uint8_t>(lanes[k]);
        }
    }
    for (; i < count; ++i) {
        const float v = std::min(std::max(values[i], 0.0f), 255.0f);
        out[i] = static_cast<std::uint8_t>(static_cast<std::int32_t>(v + 0.5f));
    }
}

// Step and offset of one axis as the taps use them.
bool resolveAxis(double step, double offset, std::int32_t sourceSize, std::int32_t destSize, double& outStep,
                 double& outOffset)
{
    // A negative step is used by its size, with the offset unchanged. Zero fits the source to the
    // destination: 100 pixels to 50 gives step 2 and, for offset 0, 0 - 0.5 + 1 = 0.5. A NaN step
    // fails both comparisons and is refused by the finite test.
    if (step < 0.0) {
        outStep = -step;
        outOffset = offset;
    } else {
        outStep = step == 0.0 ? static_cast<double>(sourceSize) / destSize : step;
        outOffset = offset - 0.5 + outStep / 2.0;
    }
    return std::isfinite(outStep) && outStep > 0.0 && std::isfinite(outOffset);
}

} // namespace

platform::SpinLock& CImageResampler::cacheLock() noexcept
{
    return gCacheLock;
}

std::uint64_t CImageResampler::resampleCount() noexcept
{
    return gResampleCount.load(std::memory_order_relaxed);
}

// popFree and pushFree take no lock themselves, so the caller must hold cacheLock. finalizeCache
// depends on this, as it calls popFree with the lock already held.
CImageResampler* CImageResampler::popFree() noexcept
{
    CImageResampler* resampler = gFreeList;
    if (resampler != nullptr) {
        gFreeList = resampler->m_next;
        resampler->m_next = nullptr;
    }
    return resampler;
}

// The list is linked through the objects, so an instance must not be pushed while it is already on
// the list, nor used by the caller afterwards.
void CImageResampler::pushFree(CImageResampler* resampler) noexcept
{
    resampler->m_next = gFreeList;
    gFreeList = resampler;
}

void CImageResampler::initCache()
{
    // The list is constant-initialised empty; anything on it now was pooled by a use before the
    // start-up and is freed, not dropped.
    finalizeCache();
}

void CImageResampler::finalizeCache()
{
    platform::SpinLockGuard guard(gCacheLock);
    // An instance that is in use is not on the list and is not deleted here.
    while (CImageResampler* resampler = popFree()) {
        delete resampler;
    }
}

CImageResampler::CImageResampler() noexcept
{
    gLiveCount.fetch_add(1, std::memory_order_relaxed);
}

CImageResampler::~CImageResampler()
{
    gLiveCount.fetch_sub(1, std::memory_order_relaxed);
}

std::int32_t CImageResampler::liveCount() noexcept
{
    return gLiveCount.load(std::memory_order_relaxed);
}

std::int32_t CImageResampler::resample(const std::uint8_t* src, std::int32_t srcWidth, std::int32_t srcHeight,
                                       std::uint8_t* dst, std::int32_t dstWidth, std::int32_t dstHeight,
                                       std::int32_t channels, const CResampleParams* params)
{
    const CResampleParams& p = params != nullptr ? *params : CResampleParams::defaults();
    // One buffer for both images is refused because later bands still read source rows after
    // earlier output rows have been written. The negated lobes test also catches NaN.
    if (src == nullptr || dst == nullptr || src == dst || srcWidth < 0 || srcHeight < 0 || dstWidth < 1 ||
        dstHeight < 1 || !(p.lobes >= 2.0) || !std::isfinite(p.lobes) || channels < 1 || channels > 4) {
        return 0;
    }
    gResampleCount.fetch_add(1, std::memory_order_relaxed);
    const std::int64_t srcStride = p.srcStride > 0 ? p.srcStride : static_cast<std::int64_t>(srcWidth) * channels;
    const std::int64_t dstStride = p.dstStride > 0 ? p.dstStride : static_cast<std::int64_t>(dstWidth) * channels;
    const std::size_t dstRowBytes = static_cast<std::size_t>(dstWidth) * static_cast<std::size_t>(channels);
    // There is no edge pixel to repeat, so the output is zeroed and counts as done. Bytes between
    // the end of a row and the next stride are left alone.
    if (srcWidth == 0 || srcHeight == 0) {
        for (std::int32_t row = 0; row < dstHeight; ++row) {
            std::memset(dst + row * dstStride, 0, dstRowBytes);
        }
        return dstHeight;
    }
    double xStep = 0.0, xOffset = 0.0, yStep = 0.0, yOffset = 0.0;
    if (!resolveAxis(p.xStep, p.xOffset, srcWidth, dstWidth, xStep, xOffset) ||
        !resolveAxis(p.yStep, p.yOffset, srcHeight, dstHeight, yStep, yOffset)) {
        return 0;
    }

    CResampleKernel& vKernel = m_kernels[0];
    // A true result means that tap tables built from the old kernel are stale. With equal steps
    // the horizontal axis uses this kernel too, so both tables are dropped.
    if (vKernel.setup(p.lobes, yStep, channels)) {
        m_vertical.invalidate();
        m_horizontal.invalidate();
    }
    m_horizontalSeparate = xStep != yStep;
    CResampleKernel& hKernel = m_horizontalSeparate ? m_kernels[1] : vKernel;
    if (m_horizontalSeparate && hKernel.setup(p.lobes, xStep, channels)) {
        m_horizontal.invalidate();
    }
    if (!m_vertical.build(srcHeight, dstHeight, vKernel, yStep, yOffset) ||
        !m_horizontal.build(srcWidth, dstWidth, hKernel, xStep, xOffset)) {
        return 0;
    }

    const std::int64_t c = channels;
    const std::int64_t paddedWidth = m_horizontal.padBefore() + static_cast<std::int64_t>(srcWidth) + m_horizontal.padAfter();
    const std::int64_t wp = paddedWidth * c;
    const std::int64_t paddedHeight = m_vertical.padBefore() + static_cast<std::int64_t>(srcHeight) + m_vertical.padAfter();
    // The band formula takes the stride as the caller gave it.
    const double bandDenominator = static_cast<double>(p.srcStride) * srcHeight + 1.0 + 4.0 * dstHeight * static_cast<double>(wp);
    const double fitting = std::trunc(dstHeight * kBandBudget / bandDenominator);
    const std::int32_t bandRows = static_cast<std::int32_t>(
        std::min<double>(dstHeight, std::max<double>(kMinBandRows, std::isfinite(fitting) ? fitting : kMinBandRows)));
    m_lastBandRows = bandRows;
    growFloats(m_band, bandRows * wp + kLineSlack);
    // scratch serves in turn as a gathered source column and as a filtered output row, so it is
    // sized for the longer of the two.
    growFloats(m_scratch, std::max(paddedHeight * c, static_cast<std::int64_t>(dstWidth) * c) + kLineSlack);
    float* band = m_band.data();
    float* scratch = m_scratch.data();
    const std::int32_t vTaps = vKernel.taps();
    const std::int64_t padBeforeX = m_horizontal.padBefore();
    const std::int64_t padAfterX = m_horizontal.padAfter();

    for (std::int32_t b0 = 0; b0 < dstHeight; b0 += bandRows) {
        const std::int32_t b1 = std::min(dstHeight, b0 + bandRows);
        // Padded rows the band needs.
        const std::int32_t lo = m_vertical.entry(b0).first;
        const std::int32_t hi = m_vertical.entry(b1 - 1).first + vTaps - 1;
        // a. Vertical pass, one source column at a time.
        for (std::int32_t column = 0; column < srcWidth; ++column) {
            float* line = scratch;
            for (std::int32_t r = lo; r <= hi; ++r) {
                // Padded rows outside the image repeat the nearest source row: with 2 rows of
                // padding in front, padded rows 0, 1 and 2 all read source row 0.
                const std::int64_t sourceRow = std::clamp<std::int64_t>(r - m_vertical.padBefore(), 0, srcHeight - 1);
                const std::uint8_t* s = src + sourceRow * srcStride + static_cast<std::int64_t>(column) * c;
                for (std::int64_t ch = 0; ch < c; ++ch) {
                    *line++ = s[ch];
                }
            }
            // lo tells the filter which padded row scratch starts with. The results go down one
            // band column, wp floats apart, and the first padBeforeX pixels of each band row stay
            // free for the left margin.
            m_vertical.filter(scratch, lo, b0, b1, band + (padBeforeX + column) * c, wp);
        }
        for (std::int32_t row = b0; row < b1; ++row) {
            float* bandRow = band + static_cast<std::int64_t>(row - b0) * wp;
            // b. Margins repeat the row's first and last pixels.
            for (std::int64_t i = 0; i < padBeforeX; ++i) {
                std::memcpy(bandRow + i * c, bandRow + padBeforeX * c, static_cast<std::size_t>(c) * sizeof(float));
            }
            const float* lastPixel = bandRow + (padBeforeX + srcWidth - 1) * c;
            for (std::int64_t i = 0; i < padAfterX; ++i) {
                std::memcpy(bandRow + (padBeforeX + srcWidth + i) * c, lastPixel, static_cast<std::size_t>(c) * sizeof(float));
            }
            // c. Horizontal pass into the scratch line; d. conversion to bytes.
            m_horizontal.filter(bandRow, 0, 0, dstWidth, scratch, c);
            // Overwriting scratch with the output row is possible because all columns of the band
            // were filtered before this loop began.
            convertRow(scratch, static_cast<std::int32_t>(dstRowBytes), dst + row * dstStride);
        }
    }
    return dstHeight;
}

} // namespace kep
