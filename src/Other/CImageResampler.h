#pragma once
// Separable windowed-sinc resampling of interleaved byte images (1 to 4 channels, every channel
// filtered alike, alpha included): a vertical pass into bands of float rows, then a horizontal
// pass per band row. Bands hold as many destination rows as keep the source and the band's floats
// near 5.5 MB, at least 8. Sums are in single precision; results are clamped to 0..255 and
// rounded (half to even in groups of four values, half up for the last one to three of a row).
//
// Resamplers are pooled process-wide: a free list under the scaled-copy lock (cacheLock), never
// freed until the module's teardown, so kernels, tap lists and buffers are reused. Scaled copies
// may be made before the module's start-up (by code that uses the images without the module):
// the start-up frees what was pooled by then rather than forgetting it.

#include "Core/CBuffer.h"
#include "Core/CKepMemAllocator.h"
#include "Other/CResampleKernel.h"
#include "Other/CResampleParams.h"
#include "Other/CResampleTaps.h"
#include "Platform/SpinLock.h"

#include <cstdint>

namespace kep {

class CImageResampler : public CKepMemAllocator {
public:
    CImageResampler() noexcept;
    ~CImageResampler();
    CImageResampler(const CImageResampler&) = delete;
    CImageResampler& operator=(const CImageResampler&) = delete;

    // Resamples src (srcWidth x srcHeight) into dst (dstWidth x dstHeight), channels 1 to 4;
    // params null for the defaults. Returns the destination rows written; 0 when refused (no or
    // equal buffers, negative source or non-positive destination size, lobes below 2, steps or
    // offsets that are not finite). A source of width or height 0 gives an all-zero destination.
    std::int32_t resample(const std::uint8_t* src, std::int32_t srcWidth, std::int32_t srcHeight, std::uint8_t* dst,
                          std::int32_t dstWidth, std::int32_t dstHeight, std::int32_t channels,
                          const CResampleParams* params);

    // The process-wide lock of every layer's copy list and of the free list: a spin try-lock held
    // only for list searches, pushes, pops and appends.
    static platform::SpinLock& cacheLock() noexcept;
    // Caller holds cacheLock. A resampler from the free list, or null when it is empty.
    static CImageResampler* popFree() noexcept;
    // Caller holds cacheLock. Puts a resampler back.
    static void pushFree(CImageResampler* resampler) noexcept;
    // Start-up and teardown steps of the module: each deletes every pooled resampler, so the
    // start-up leaves an empty free list without losing any resampler pooled before it.
    static void initCache();
    static void finalizeCache();
    // Resamplers in existence, pooled or in use (any thread).
    static std::int32_t liveCount() noexcept;

    // Resamplings run by every resampler of the process (refused calls not counted).
    static std::uint64_t resampleCount() noexcept;

    // Rows per band of the last resampling (for tests and benchmarks).
    std::int32_t lastBandRows() const noexcept { return m_lastBandRows; }
    const CResampleKernel& verticalKernel() const noexcept { return m_kernels[0]; }
    const CResampleKernel& horizontalKernel(bool separate) const noexcept { return m_kernels[separate ? 1 : 0]; }

private:
    CResampleKernel m_kernels[2];
    CResampleTaps m_vertical;
    CResampleTaps m_horizontal;
    CBuffer<float, 1> m_band;
    CBuffer<float, 1> m_scratch;
    CImageResampler* m_next = nullptr;
    std::int32_t m_lastBandRows = 0;
    bool m_horizontalSeparate = false;
};

} // namespace kep
