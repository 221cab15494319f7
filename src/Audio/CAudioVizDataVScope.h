#pragma once
// CAudioVizDataVScope (kind 4): square grids of 4-byte cells, one grid per channel. Channel i
// occupies gridSizes[i]^2 consecutive cells, the channels one after another. Payload: the common
// part, int32 n, n cells, int32 c, c int32 grid sizes (32 + 4n + 4c bytes).
//
// layoutSizes and channelStarts are derived by updateLayout: the grid sizes the layout was built
// for, and per channel the index of its first cell in cells (an index, so that moving or copying
// the record never leaves it pointing into another record's storage).

#include "Audio/CAudioVizData.h"
#include "Core/CArray.h"

namespace kep {

class CAudioVizDataVScope : public CAudioVizData {
public:
    CAudioVizDataVScope() noexcept : CAudioVizData(kKindVScope) {}
    ~CAudioVizDataVScope() override = default;

    CError* write(COutputStream& stream) const override;
    // Counts must be at least 0 and fit in the bytes left; grid sizes must not be negative, and
    // their squares must fit in the cells read: such a record is refused, nothing beyond its cells
    // is ever addressed. Then updateLayout without reallocation.
    CError* read(CInputStream& stream) override;
    CAudioVizDataVScope* cloneScope() const;

    // Rebuilds layoutSizes and channelStarts from gridSizes; with reallocate the cells are replaced
    // by the total number of cells, all zero.
    void updateLayout(bool reallocate);
    // The sum of the squares of the grid sizes (the cells the layout covers).
    std::int64_t layoutCellCount() const noexcept;

    CArray<float, 16> cells;
    CArray<std::int32_t, 16> gridSizes;
    CArray<std::int32_t, 16> layoutSizes;
    CArray<std::int32_t, 8> channelStarts;
};

} // namespace kep
