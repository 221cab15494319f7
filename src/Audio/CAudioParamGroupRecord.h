#pragma once
// One group of one parameter within an undo step: the group's elements as they were before the
// step's first write of it and as they are after its last one. For string and raw data each value
// is the key of an item of the record's own data items, copied when the value was recorded, so the
// record survives later changes of the parameter.
//
// No lock: a step is filled under the lock of the parameter being written and read under the
// history's mutex.

#include "Audio/CAudioParamData.h"
#include "Audio/CAudioParamFormat.h"
#include "Core/CBuffer.h"

#include <cstdint>

namespace kep {

struct CAudioParamGroupRecord {
    CAudioParamGroupRecord() noexcept = default;
    // A deep copy: values, and items cloned under the same keys.
    CAudioParamGroupRecord(const CAudioParamGroupRecord& other)
        : group(other.group), format(other.format), beforeCount(other.beforeCount), afterCount(other.afterCount),
          beforeValues(other.beforeValues), afterValues(other.afterValues)
    {
        data.assign(other.data);
    }
    CAudioParamGroupRecord& operator=(const CAudioParamGroupRecord&) = delete;

    std::int32_t group = 0;
    CAudioParamFormat format;     // the storage's format when the group was first recorded
    std::int32_t beforeCount = 0; // elements
    std::int32_t afterCount = 0;  // elements
    CBuffer<double, 8> beforeValues; // beforeCount x values per element
    CBuffer<double, 8> afterValues;  // afterCount x values per element
    CAudioParamData data;            // the items that keyed values of both sides name
};

} // namespace kep
