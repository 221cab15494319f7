#include "Audio/CAudioParamChangeRecord.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace kep {

CAudioParamChangeRecord::CAudioParamChangeRecord(CAudioParamEntry* owner, const CAudioParamChange& source)
    : entry(owner), change(source)
{
    setRange(source.elementOffset, source.values, source.elementCount, source.data);
}

void CAudioParamChangeRecord::relink() noexcept
{
    change.values = change.elementCount > 0 && m_values.size() > 0 ? m_values.data() : nullptr;
    change.data = &m_data;
}

void CAudioParamChangeRecord::setRange(std::int32_t offset, const double* values, std::int32_t count,
                                       const CAudioParamData* source)
{
    const std::int32_t width = change.format.valuesPerElement();
    const std::int32_t n = (count > 0 && width > 0 && values != nullptr) ? count * width : 0;
    m_data.clear();
    m_values.alloc(n);
    if (change.format.isKeyed()) {
        for (std::int32_t i = 0; i < n; ++i) {
            m_values[i] = m_data.copyItemOrEmpty(paramKeyFromValue(values[i]), source, change.format.dataType);
        }
    } else if (n > 0) {
        std::memcpy(m_values.data(), values, static_cast<std::size_t>(n) * sizeof(double));
    }
    change.elementOffset = offset;
    change.elementCount = count;
    relink();
}

void CAudioParamChangeRecord::keepProcessImage(const CAudioParamStorage& values, std::uint64_t seq)
{
    m_image.assign(values);
    m_imageSeq = seq;
}

bool CAudioParamChangeRecord::merge(CAudioParamChangeRecord& later)
{
    if (!merge(later.change)) {
        return false;
    }
    if (later.m_imageSeq > m_imageSeq) {
        m_image.swap(later.m_image);
        std::swap(m_imageSeq, later.m_imageSeq);
    }
    return true;
}

bool CAudioParamChangeRecord::merge(const CAudioParamChange& n)
{
    // Copies of different writes of the audio thread are dropped or applied on their own.
    if (n.audioWriter != change.audioWriter || n.audioWriteSeq != change.audioWriteSeq) {
        return false;
    }
    if (!(n.format == change.format) || n.group != change.group || n.group == kParamGroupReinit) {
        return false;
    }
    const std::int64_t rStart = change.elementOffset;
    const std::int64_t rEnd = rStart + change.elementCount;
    const std::int64_t nStart = n.elementOffset;
    const std::int64_t nEnd = nStart + n.elementCount;
    if (rStart < 0 || rEnd < rStart || nStart < 0 || nEnd < nStart || (nEnd > nStart && n.values == nullptr)) {
        return false;
    }

    // The merged range: R's elements [rStart, headEnd), then all of N, then R's [tailStart, rEnd).
    std::int64_t headEnd = rStart;
    std::int64_t tailStart = rEnd;
    std::int64_t offset = nStart;
    bool replacing = change.isReplacing;
    if (nStart > rStart) {
        if (nStart > rEnd) {
            return false; // a gap between the two
        }
        offset = rStart;
        headEnd = nStart;
        tailStart = n.isReplacing ? rEnd : std::max(nEnd, nStart);
        replacing = change.isReplacing || n.isReplacing;
    } else if (n.isReplacing) {
        replacing = true;
    } else if (nEnd < rStart) {
        return false;
    } else if (nEnd < rEnd) {
        tailStart = nEnd;
    }
    if (tailStart < nEnd) {
        tailStart = nEnd;
    }

    const std::int32_t width = change.format.valuesPerElement();
    const bool keyed = change.format.isKeyed();
    const std::int64_t headCount = headEnd - rStart;
    const std::int64_t tailCount = rEnd > tailStart ? rEnd - tailStart : 0;
    const std::int64_t total = headCount + (nEnd - nStart) + tailCount;
    CBuffer<double, 8> merged;
    merged.alloc(static_cast<std::int32_t>(total * width));
    double* out = merged.data();
    const double* own = m_values.data();
    if (headCount > 0) {
        std::memcpy(out, own, static_cast<std::size_t>(headCount * width) * sizeof(double));
        out += headCount * width;
    }
    for (std::int64_t i = 0; i < (nEnd - nStart) * width; ++i) {
        *out++ = keyed ? m_data.copyItemOrEmpty(paramKeyFromValue(n.values[i]), n.data, change.format.dataType)
                       : n.values[i];
    }
    if (tailCount > 0) {
        std::memcpy(out, own + (tailStart - rStart) * width, static_cast<std::size_t>(tailCount * width) * sizeof(double));
    }
    if (keyed) {
        // Items of R's elements that the merge drops.
        for (std::int64_t e = headEnd; e < std::min(tailStart, rEnd); ++e) {
            m_data.removeItem(paramKeyFromValue(own[e - rStart]));
        }
    }
    m_values = std::move(merged);
    change.elementOffset = static_cast<std::int32_t>(offset);
    change.elementCount = static_cast<std::int32_t>(total);
    change.isReplacing = replacing;
    change.source = n.source;
    relink();
    return true;
}

} // namespace kep
