#pragma once
// CKnobGroupValues: the values of a knob's element in the audio groups a gesture covers, in the
// parameter's display unit (dB, ms ...), so that a gesture can move every group, or a linked knob,
// by the same display-unit change. A plain copyable record.

#include "Core/CArray.h"

#include <cstdint>

namespace kep {

struct CKnobGroupValues {
    // The distinct groups, passed as the linked groups of an undo step; empty when only the
    // current group was collected.
    CArray<std::int32_t> groups;
    // One entry per collected group: its group and its display value.
    CArray<std::int32_t> entryGroups;
    CArray<double> values;

    void clear()
    {
        groups.clear();
        entryGroups.clear();
        values.clear();
    }
    std::int32_t count() const noexcept { return entryGroups.count(); }
    // The entry of group g, or -1.
    std::int32_t find(std::int32_t g) const noexcept
    {
        for (std::int32_t i = 0; i < entryGroups.count(); ++i) {
            if (entryGroups[i] == g) {
                return i;
            }
        }
        return -1;
    }
};

} // namespace kep
