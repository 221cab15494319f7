/*
 * Builds normalised windowed-sinc weights for one resampling axis and caches one entry per phase.
 * setup derives the kernel's shape and must run before getPhase, which rounds a fraction to a
 * table index and calls computeWeights the first time that index is asked for. Later setups reuse
 * the entry blocks, so a pointer from getPhase keeps its weights only until setup next returns
 * true; the generation count lets holders notice that.
 */
#include "Other/CResampleKernel.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace kep {

namespace {

// How close a phase must be to 0 or 1 for the centre position to take the limit value.
constexpr double kCentreTolerance = 2.3e-13;

} // namespace

CResampleKernel::CResampleKernel()
{
    std::memset(m_table, 0, sizeof(m_table));
}

std::int32_t CResampleKernel::phaseIndex(double fraction) noexcept
{
    const double scaled = fraction * 1000.0 + 0.5;
    // The negated test also sends NaN to index 0, and the cap at 1000 keeps the cast and the table
    // access in range. A fraction of 0.25 gives 250.5 and so index 250.
    if (!(scaled > 0.0)) {
        return 0;
    }
    return scaled >= 1000.0 ? 1000 : static_cast<std::int32_t>(scaled);
}

bool CResampleKernel::setup(double lobes, double step, std::int32_t channels)
{
    if (lobes == m_lobes && step == m_step && channels == m_channels && m_taps > 0) {
        return false;
    }
    m_lobes = lobes;
    m_step = step;
    m_channels = channels;
    m_d = step > 1.0 ? 1.0 / step : 1.0;
    m_w1 = std::numbers::pi * m_d;
    m_w2 = std::numbers::pi * m_d / lobes;
    m_support = lobes / m_d;
    m_radius = static_cast<std::int32_t>(std::ceil(m_support));
    m_taps = 2 * m_radius;
    // Rounded up to whole groups of four floats: 3 lobes at step 1 with 3 channels give 6 taps, 18
    // floats and a length of 20.
    m_entryLength = (m_taps * channels + 3) / 4 * 4;
    std::memset(m_table, 0, sizeof(m_table));
    m_usedEntries = 0;
    ++m_generation;
    return true;
}

const float* CResampleKernel::getPhase(double fraction)
{
    const std::int32_t index = phaseIndex(fraction);
    if (m_table[index] != nullptr) {
        return m_table[index];
    }
    // Each index takes at most one slot between changes, so 1001 phases fit the four blocks of
    // 256.
    const std::int32_t blockIndex = m_usedEntries / kEntriesPerBlock;
    CBuffer<float, 1>& block = m_blocks[blockIndex];
    const std::int32_t blockFloats = kEntriesPerBlock * m_entryLength;
    if (block.size() < blockFloats) {
        block.alloc(blockFloats < 2 ? 2 : blockFloats);
    }
    float* entry = block.data() + static_cast<std::int64_t>(m_usedEntries % kEntriesPerBlock) * m_entryLength;
    ++m_usedEntries;
    computeWeights(1.0 - index / 1000.0, entry);
    m_table[index] = entry;
    return entry;
}

void CResampleKernel::computeWeights(double p, float* entry) const
{
    const std::int32_t r = m_radius;
    const std::int32_t t = m_taps;
    // The sines of the first tap and of the one before it; the recurrence
    // sin(theta + w) = 2 cos(w) sin(theta) - sin(theta - w) gives the rest.
    const double delta0 = -r + p;
    double s1 = std::sin(m_w1 * delta0);
    double s1Before = std::sin(m_w1 * (delta0 - 1.0));
    double s2 = std::sin(m_w2 * delta0);
    double s2Before = std::sin(m_w2 * (delta0 - 1.0));
    const double c1 = 2.0 * std::cos(m_w1);
    const double c2 = 2.0 * std::cos(m_w2);
    std::int32_t centre = -1;
    // At zero distance the weight formula would be 0 / 0, so that tap takes the limit w1 * w2.
    if (std::fabs(p - 1.0) < kCentreTolerance) {
        centre = r - 1;
    } else if (std::fabs(p) < kCentreTolerance) {
        centre = r;
    }
    double sum = 0.0;
    for (std::int32_t k = 0; k < t; ++k) {
        const double delta = k - r + p;
        float w;
        if (k == centre) {
            w = static_cast<float>(m_w1 * m_w2);
        } else if ((k == 0 && delta < -m_support) || (k == t - 1 && delta > m_support)) {
            // The radius exceeds the support by less than one pixel, so only the outermost taps
            // can fall outside it.
            w = 0.0f;
        } else {
            w = static_cast<float>(s1 * s2 / (delta * delta));
        }
        entry[k] = w;
        sum += w;
        const double n1 = c1 * s1 - s1Before;
        s1Before = s1;
        s1 = n1;
        const double n2 = c2 * s2 - s2Before;
        s2Before = s2;
        s2 = n2;
    }
    // Weights that sum to 1 keep a constant signal at its own level.
    const double inverse = 1.0 / sum;
    for (std::int32_t k = 0; k < t; ++k) {
        entry[k] = static_cast<float>(entry[k] * inverse);
    }
    // Repeat each weight once per channel, from the last so nothing is overwritten before use.
    const std::int32_t c = m_channels;
    for (std::int32_t k = t - 1; k >= 0; --k) {
        const float w = entry[k];
        for (std::int32_t ch = c - 1; ch >= 0; --ch) {
            entry[k * c + ch] = w;
        }
    }
    for (std::int32_t i = t * c; i < m_entryLength; ++i) {
        entry[i] = 0.0f;
    }
}

} // namespace kep
