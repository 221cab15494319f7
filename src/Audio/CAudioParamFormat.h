#pragma once
// The layout of a parameter's values, carried by its storages, its info and every change written
// to it. A storage takes a change only when the change's format equals its own in all four fields.

#include <cstdint>

namespace kep {

// Data types of a parameter's elements. For string and raw data an element holds, as an exact
// integer in a double, the key of an item of the storage's CAudioParamData; the item type ids of
// those items are the same numbers.
inline constexpr std::int32_t kParamDataFloat = 0;  // element size doubles that are the values
inline constexpr std::int32_t kParamDataString = 1; // one key of a CAudioParamDataItemString
inline constexpr std::int32_t kParamDataRaw = 2;    // one key of a CAudioParamDataItemRaw

struct CAudioParamFormat {
    std::int32_t elementSize = 0;            // doubles per element; at least 1, always 1 for string and raw data
    std::int32_t dataType = kParamDataFloat; // kParamDataFloat, kParamDataString or kParamDataRaw
    bool isSingleGroup = false;              // the parameter has one group only
    bool isSingleElement = false;            // the parameter has one element only

    // True for string and raw data, whose elements hold item keys.
    bool isKeyed() const noexcept { return dataType == kParamDataString || dataType == kParamDataRaw; }
    // Doubles that one element occupies in a value array: the element size, or 1 key.
    std::int32_t valuesPerElement() const noexcept { return isKeyed() ? 1 : elementSize; }
    // A format whose values a storage can hold: a known data type, element size at least 1, and 1
    // for keyed data.
    bool isValid() const noexcept
    {
        return (dataType == kParamDataFloat && elementSize >= 1) || (isKeyed() && elementSize == 1);
    }

    friend bool operator==(const CAudioParamFormat&, const CAudioParamFormat&) = default;
};

} // namespace kep
