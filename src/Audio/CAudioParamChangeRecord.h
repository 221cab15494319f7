#pragma once
// CAudioParamChangeRecord: a copy of one parameter change for the audio thread, owning its values
// (8 doubles in place) and, for string and raw data, its items. Records of one write or one
// sub-block form a CAudioParamChangeList.
//
// A change of string or raw data also carries the image of the whole process side after it, made
// by the writing thread: applying such a change would clone items, so the audio thread swaps the
// image in instead and allocates nothing (the storage it gives up leaves with the record). Images
// are numbered per entry in write order; the audio thread skips one older than the image it holds,
// so a merge that moves a later image to an earlier record cannot be undone by the records after it.

#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamData.h"
#include "Audio/CAudioParamStorage.h"
#include "Core/CBuffer.h"
#include "Core/CMemPool.h"

#include <cstddef>
#include <cstdint>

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
    // merge of a later record of the same entry; its process-side image, when it has one, becomes
    // this record's.
    bool merge(CAudioParamChangeRecord& later);

    // Writing thread: the process side after this change is a copy of values, image number seq of
    // the entry.
    void keepProcessImage(const CAudioParamStorage& values, std::uint64_t seq);
    bool hasProcessImage() const noexcept { return m_imageSeq != 0; }
    std::uint64_t processImageSeq() const noexcept { return m_imageSeq; }
    // Audio thread: swaps the image with process, which then holds the state after this change.
    void swapProcessImage(CAudioParamStorage& process) noexcept { process.swap(m_image); }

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
    CAudioParamStorage m_image;
    std::uint64_t m_imageSeq = 0; // 0: no image
};

} // namespace kep
