#pragma once
// One inline row of an area's children: which children it holds and the four network cells that
// measure it (owned by the container's area, freed when its rows are rebuilt or it is destroyed).

#include <cstdint>

namespace kep {

struct CInlineRow {
    std::int32_t firstChild = 0;         // index in the container's children of the first shown inline child
    std::int32_t lastChild = 0;          // index of the last one
    std::int32_t lengthCell = -1;        // sum of the children's outer extents along the flow
    std::int32_t thicknessCell = -1;     // largest outer extent across the flow
    std::int32_t fixedLengthCell = -1;   // as lengthCell, without balanced and relative children
    std::int32_t fixedThicknessCell = -1; // as thicknessCell, without balanced and relative children
};

} // namespace kep
