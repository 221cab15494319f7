#pragma once
// The windowed-sinc (Lanczos) weights of one resampling axis, tabulated for 1001 phases and
// computed lazily. For lobes a and step s: d = 1/s when s > 1 (shrinking widens the kernel), else
// 1; support h = a/d source pixels, radius R = ceil(h), taps T = 2R. An entry holds T weights,
// each repeated once per channel, padded with zeros to a multiple of four floats, so that weighted
// sums run four floats at a time over interleaved channels. Used by one thread at a time.

#include "Core/CArray.h"
#include "Core/CBuffer.h"

#include <cstdint>

namespace kep {

class CResampleKernel {
public:
    static constexpr std::int32_t kPhaseCount = 1001;
    static constexpr std::int32_t kEntriesPerBlock = 256;

    CResampleKernel();
    CResampleKernel(const CResampleKernel&) = delete;
    CResampleKernel& operator=(const CResampleKernel&) = delete;

    // Sets the kernel up for (lobes, step, channels); returns whether anything changed. A change
    // empties the phase table.
    bool setup(double lobes, double step, std::int32_t channels);
    // The weights for a sample position's fraction (0 to 1): phase index trunc(fraction x 1000 +
    // 0.5); computed on first use.
    const float* getPhase(double fraction);
    // Fills entry (entryLength() floats) with the normalised weights of phase p (weight k for the
    // sample at distance k - R + p from the position).
    void computeWeights(double p, float* entry) const;

    std::int32_t radius() const noexcept { return m_radius; }
    std::int32_t taps() const noexcept { return m_taps; }
    std::int32_t channels() const noexcept { return m_channels; }
    std::int32_t entryLength() const noexcept { return m_entryLength; }
    double step() const noexcept { return m_step; }
    double support() const noexcept { return m_support; }
    double widthFactor() const noexcept { return m_d; }
    // Raised by every setup that changes something: tap lists built for an older value are stale.
    std::uint32_t generation() const noexcept { return m_generation; }
    // Entries computed since the last change.
    std::int32_t computedEntries() const noexcept { return m_usedEntries; }

    // The phase index of a fraction.
    static std::int32_t phaseIndex(double fraction) noexcept;

private:
    double m_lobes = 0.0;
    double m_step = 0.0;
    std::int32_t m_channels = 0;
    double m_d = 1.0;
    double m_w1 = 0.0;
    double m_w2 = 0.0;
    double m_support = 0.0;
    std::int32_t m_radius = 0;
    std::int32_t m_taps = 0;
    std::int32_t m_entryLength = 0;
    std::uint32_t m_generation = 0;
    std::int32_t m_usedEntries = 0;
    float* m_table[kPhaseCount];
    // Up to four blocks of kEntriesPerBlock entries (pool blocks are 16-byte aligned).
    CBuffer<float, 1> m_blocks[(kPhaseCount + kEntriesPerBlock - 1) / kEntriesPerBlock];
};

} // namespace kep
