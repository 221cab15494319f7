/*
 * Streams and copies the per-channel square grids and derives where each grid starts in the shared
 * cell array. Only cells and gridSizes are written; read and cloneScope rebuild the derived arrays
 * through updateLayout. read calls it only after checking the grid sizes against the cells. Code
 * that changes gridSizes must call updateLayout again before using channelStarts.
 */
#include "Audio/CAudioVizDataVScope.h"

#include <algorithm>

namespace kep {

namespace {
constexpr const char* kCAudioVizDataVScopeSourcePath = "Audio/CAudioVizDataVScope";
} // namespace

CError* CAudioVizDataVScope::write(COutputStream& stream) const
{
    const std::int32_t n = cells.count();
    const std::int32_t channels = gridSizes.count();
    CError* err = writeCommon(stream);
    if (err == nullptr) {
        err = stream.writeValue(n);
    }
    if (err == nullptr) {
        err = stream.write(cells.data(), n * 4);
    }
    if (err == nullptr) {
        err = stream.writeValue(channels);
    }
    if (err == nullptr) {
        err = stream.write(gridSizes.data(), channels * 4);
    }
    return err != nullptr ? makeError(err, kCAudioVizDataVScopeSourcePath, __LINE__) : nullptr;
}

CError* CAudioVizDataVScope::read(CInputStream& stream)
{
    std::int32_t n = 0;
    std::int32_t channels = 0;
    CError* err = readCommon(stream);
    if (err == nullptr) {
        err = readCount(stream, 4, n);
    }
    if (err == nullptr) {
        cells.clear();
        cells.setCount(n);
        err = stream.read(cells.data(), n * 4);
    }
    // The second count is checked only after the cells are consumed, so it is measured against
    // what then remains in the stream.
    if (err == nullptr) {
        err = readCount(stream, 4, channels);
    }
    if (err == nullptr) {
        gridSizes.clear();
        gridSizes.setCount(channels);
        err = stream.read(gridSizes.data(), channels * 4);
    }
    if (err != nullptr) {
        return makeError(err, kCAudioVizDataVScopeSourcePath, __LINE__);
    }
    // Negative sizes need their own test because squaring hides the sign: -2 would count as 4
    // cells.
    const bool negative = std::any_of(gridSizes.begin(), gridSizes.end(), [](std::int32_t g) { return g < 0; });
    // Grids of 2 and 3 need 4 + 9 = 13 cells, so 12 are refused, while 13 or more are accepted. No
    // grids at all need 0 cells and pass.
    if (negative || layoutCellCount() > cells.count()) {
        return makeError(nullptr, kCAudioVizDataVScopeSourcePath, __LINE__, emptyString,
                         "@kepstr_CAudioVizDataVScope_read_BadLayout Scope grids do not fit its %1 cells.",
                         CString::initInt(cells.count()));
    }
    updateLayout(false);
    return nullptr;
}

CAudioVizDataVScope* CAudioVizDataVScope::cloneScope() const
{
    auto* copy = new CAudioVizDataVScope();
    copy->copyCommon(*this);
    copy->cells = cells;
    copy->gridSizes = gridSizes;
    copy->updateLayout(false);
    return copy;
}

std::int64_t CAudioVizDataVScope::layoutCellCount() const noexcept
{
    std::int64_t total = 0;
    for (const std::int32_t g : gridSizes) {
        total += std::int64_t{g} * g;
    }
    return total;
}

// Walks the channels with a running offset: grid sizes 2 and 3 give starts 0 and 4 and a total of
// 13. Without reallocate the cells stay untouched, so they must already match the grids.
void CAudioVizDataVScope::updateLayout(bool reallocate)
{
    const std::int32_t channels = gridSizes.count();
    layoutSizes.setCount(channels);
    channelStarts.setCount(channels);
    std::int64_t offset = 0;
    for (std::int32_t i = 0; i < channels; ++i) {
        layoutSizes[i] = gridSizes[i];
        channelStarts[i] = static_cast<std::int32_t>(offset);
        offset += std::int64_t{gridSizes[i]} * gridSizes[i];
    }
    if (reallocate) {
        const auto total = static_cast<std::int32_t>(offset);
        cells.clear();
        cells.setCount(total);
        std::fill(cells.begin(), cells.end(), 0.0f);
    }
}

} // namespace kep
