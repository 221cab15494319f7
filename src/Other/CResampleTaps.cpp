/*
 * Maps each destination index to a run of source samples and a kernel entry, then computes the
 * weighted sums. build must succeed before filter runs, and the caller pads its line by the
 * amounts build derives. The entries point into the kernel's own storage and filter does not check
 * them, so the kernel must outlive them and keep its generation until filtering is done.
 */
#include "Other/CResampleTaps.h"

#include <xmmintrin.h>

#include <cmath>

namespace kep {

namespace {

// Padding beyond this many samples means an offset far outside the source: refused.
constexpr double kMaxPadding = 1 << 24;

} // namespace

bool CResampleTaps::build(std::int32_t n, std::int32_t m, CResampleKernel& kernel, double step, double offset)
{
    if (m_valid && n == m_sourceCount && m == m_destCount && offset == m_offset && step == m_step &&
        &kernel == m_kernel && kernel.generation() == m_generation) {
        return true;
    }
    // A refused build leaves this false, so the next call cannot take the early return.
    m_valid = false;
    const std::int32_t r = kernel.radius();
    const double last = offset + (m - 1) * step;
    // The first tap lies at floor(offset) - r + 1. With r = 3 and offset -0.25 that is -3, so 3
    // samples are padded in front and the first index becomes 0.
    const double before = r - 1 - std::floor(offset);
    const double after = std::floor(last) + r + 1 - n;
    // The comparisons are negated so that a NaN position is refused too.
    if (!(before < kMaxPadding) || !(after < kMaxPadding) || !(std::floor(offset) > -kMaxPadding) ||
        !(std::floor(last) < kMaxPadding + n)) {
        return false;
    }
    m_padBefore = before > 0 ? static_cast<std::int32_t>(before) : 0;
    m_padAfter = after > 0 ? static_cast<std::int32_t>(after) : 0;
    m_entries.setCount(m);
    for (std::int32_t j = 0; j < m; ++j) {
        const double u = j == m - 1 ? last : offset + j * step;
        const double whole = std::floor(u);
        m_entries[j].first = static_cast<std::int32_t>(whole) - r + 1 + m_padBefore;
        m_entries[j].weights = kernel.getPhase(u - whole);
    }
    m_sourceCount = n;
    m_destCount = m;
    m_offset = offset;
    m_step = step;
    m_kernel = &kernel;
    m_generation = kernel.generation();
    m_taps = kernel.taps();
    m_channels = kernel.channels();
    m_entryLength = kernel.entryLength();
    m_valid = true;
    return true;
}

void CResampleTaps::filter(const float* line, std::int32_t lineStart, std::int32_t from, std::int32_t to, float* out,
                           std::int64_t outStride) const
{
    const std::int32_t c = m_channels;
    const std::int32_t length = m_taps * c;
    for (std::int32_t j = from; j < to; ++j, out += outStride) {
        const Entry& e = m_entries[j];
        const float* s = line + static_cast<std::int64_t>(e.first - lineStart) * c;
        const float* w = e.weights;
        // Three channels do not line up with four-float steps, so they are summed one by one.
        if (c == 3) {
            float sum[3] = {0.0f, 0.0f, 0.0f};
            for (std::int32_t i = 0; i < length; i += 3) {
                sum[0] += w[i] * s[i];
                sum[1] += w[i + 1] * s[i + 1];
                sum[2] += w[i + 2] * s[i + 2];
            }
            out[0] = sum[0];
            out[1] = sum[1];
            out[2] = sum[2];
            continue;
        }
        // Four floats a step; the entry's zero padding meets up to 3 floats of line slack.
        __m128 acc = _mm_setzero_ps();
        for (std::int32_t i = 0; i < m_entryLength; i += 4) {
            // The aligned load relies on entry lengths being multiples of four floats; the samples
            // may start anywhere.
            acc = _mm_add_ps(acc, _mm_mul_ps(_mm_load_ps(w + i), _mm_loadu_ps(s + i)));
        }
        alignas(16) float lanes[4];
        _mm_store_ps(lanes, acc);
        if (c == 4) {
            out[0] = lanes[0];
            out[1] = lanes[1];
            out[2] = lanes[2];
            out[3] = lanes[3];
        } else if (c == 2) {
            // With two channels the lanes hold two samples side by side, so alternate lanes belong
            // together.
            out[0] = lanes[0] + lanes[2];
            out[1] = lanes[1] + lanes[3];
        } else {
            out[0] = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
        }
    }
}

} // namespace kep
