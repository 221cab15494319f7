#pragma once
// CAudioParamChangeRecord: a copy of one parameter change for the audio thread, owning its values
// (8 doubles in place) and, for string and raw data, its items. Records of one write or one
// sub-block form a CAudioParamChangeList.

#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamData.h"
#include "Core/CBuffer.h"
#include "Core/CMemPool.h"

#include <cstddef>

namespace kep {

class CAudioParamEntry;

class CAudioParamChangeRecord {
public:
    // A copy of change for entry: the scalar fields and the source, count x element size values,
    // or for keyed data a clone of each named item under a new key of the record's own data.
    CAudioParamChangeRecord(CAudioParamEntry* entry, const CAudioParamChange& change);
    CAudioParamChangeRecord(const CAudioParamChangeRecord&) = delete;
    CAudioParamChangeRecord& operator=(const CAudioParamChangeRecord&) = delete;
    ~CAudioParamChangeRecord() = default;

    static void* operator new(std::size_t size) { return poolAllocBytes(size); }
    static void operator delete(void* p) noexcept
    {
        if (p != nullptr) {
            poolFree(p);
        }
    }

    // Merges the later change n into this record when applying the result equals applying this
    // record and then n; false (nothing changed) when the formats differ or the ranges leave a gap.
    bool merge(const CAudioParamChange& n);

    CAudioParamEntry* entry = nullptr;
    CAudioParamChange change;    // values and data point into this record
    CAudioParamChangeRecord* next = nullptr;

private:
    // Takes count elements of values (keys of source for keyed data) as the record's range from
    // offset, dropping the items of the old range.
    void setRange(std::int32_t offset, const double* values, std::int32_t count, const CAudioParamData* source);
    // Points the change at the record's own values and data.
    void relink() noexcept;

    CBuffer<double, 8> m_values;
    CAudioParamData m_data;
};

} // namespace kep
