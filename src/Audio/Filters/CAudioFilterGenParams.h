#pragma once
// The named values a filter generator designs from: a map from parameter name ("freq", "gain",
// "bw") to position, and the current value of each position. Both belong to the caller.

#include "Core/CMap.h"
#include "Core/CString.h"

#include <cstdint>

namespace kep {

struct CAudioFilterGenParams {
    const CMap<CString, std::int32_t>* positions = nullptr;
    const double* values = nullptr;
    std::int32_t valueCount = 0;

    // The value of name into value; false (value untouched) when the name is not in the map or its
    // position lies outside the values.
    bool lookup(const char* name, double& value) const
    {
        if (positions == nullptr || values == nullptr) {
            return false;
        }
        const auto* node = positions->find(name);
        if (node == nullptr || node->value < 0 || node->value >= valueCount) {
            return false;
        }
        value = values[node->value];
        return true;
    }
};

} // namespace kep
