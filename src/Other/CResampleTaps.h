#pragma once
// The taps of one resampling axis: for each destination index, its weights (a kernel entry) and
// its first sample in the padded line, which repeats the first source sample padBefore times
// before the line and the last one padAfter times after it. Used by one thread at a time.

#include "Core/CArray.h"
#include "Other/CResampleKernel.h"

#include <cstdint>

namespace kep {

class CResampleTaps {
public:
    struct Entry {
        const float* weights;
        std::int32_t first; // index of the first sample in the padded line
    };

    // Rebuilds the entries for n source and m destination samples at (step, offset) of the kernel,
    // unless the last build had the same counts, offset, step and kernel generation. False when
    // the padded line would be unreasonably long (an offset far outside the source).
    bool build(std::int32_t sourceCount, std::int32_t destCount, CResampleKernel& kernel, double step, double offset);
    // Forgets the last build, so the next build computes the entries.
    void invalidate() noexcept { m_valid = false; }

    // The weighted sums of one padded line (channels interleaved) for destination indices
    // [from, to), written with the channels interleaved to out[(index - from) x outStride + ch].
    // line holds the padded samples from lineStart on, and 3 floats of slack after its end.
    void filter(const float* line, std::int32_t lineStart, std::int32_t from, std::int32_t to, float* out,
                std::int64_t outStride) const;

    std::int32_t padBefore() const noexcept { return m_padBefore; }
    std::int32_t padAfter() const noexcept { return m_padAfter; }
    std::int32_t channels() const noexcept { return m_channels; }
    std::int32_t taps() const noexcept { return m_taps; }
    const Entry& entry(std::int32_t i) const noexcept { return m_entries[i]; }

private:
    CArray<Entry> m_entries;
    std::int32_t m_sourceCount = -1;
    std::int32_t m_destCount = -1;
    double m_offset = 0.0;
    double m_step = 0.0;
    const CResampleKernel* m_kernel = nullptr;
    std::uint32_t m_generation = 0;
    bool m_valid = false;
    std::int32_t m_padBefore = 0;
    std::int32_t m_padAfter = 0;
    std::int32_t m_taps = 0;
    std::int32_t m_channels = 0;
    std::int32_t m_entryLength = 0;
};

} // namespace kep
