#pragma once
// CAudioParamChangeList: an owned, singly linked list of change records, in write order. The
// collector's pending list collects the copies for the audio thread; writers that batch (undo,
// registries) fill lists of their own and hand them over whole.
//
// No lock: the owner guards a list (the pending list by the audio environment's lock).

#include "Audio/CAudioParamChangeRecord.h"
#include "Core/CMemPool.h"

#include <cstddef>

namespace kep {

class CAudioParamChangeList {
public:
    CAudioParamChangeList() noexcept = default;
    CAudioParamChangeList(const CAudioParamChangeList&) = delete;
    CAudioParamChangeList& operator=(const CAudioParamChangeList&) = delete;
    // Frees every record.
    ~CAudioParamChangeList() { clear(); }

    static void* operator new(std::size_t size) { return poolAllocBytes(size); }
    static void operator delete(void* p) noexcept
    {
        if (p != nullptr) {
            poolFree(p);
        }
    }

    // The link of the collector's applied lists, which wait there to be freed off the audio thread.
    CAudioParamChangeList* nextApplied = nullptr;

    bool isEmpty() const noexcept { return m_head == nullptr; }
    CAudioParamChangeRecord* head() const noexcept { return m_head; }

    // Appends a record, which the list then owns.
    void append(CAudioParamChangeRecord* record) noexcept;
    // Frees every record (with its values and items).
    void clear() noexcept;
    // Merges change into the last record of the same entry and group that follows the entry's last
    // group-9999 record; a group-9999 change is never merged. True when merged.
    bool tryMerge(CAudioParamEntry* entry, const CAudioParamChange& change);
    // The same for a record (still the caller's), whose process-side image goes with the merge.
    bool tryMerge(CAudioParamChangeRecord& record);
    // Takes the records of other in order, merging each into this list as tryMerge would and
    // appending the others; other ends empty.
    void mergeList(CAudioParamChangeList& other);
    // Appends the records of other in order; other ends empty.
    void appendList(CAudioParamChangeList& other) noexcept;

private:
    // The merge candidate of a change of group of entry: the last record of that entry and group
    // since the entry's last re-initialisation, or null.
    CAudioParamChangeRecord* findCandidate(const CAudioParamEntry* entry, std::int32_t group) const noexcept;

    CAudioParamChangeRecord* m_head = nullptr;
    CAudioParamChangeRecord* m_tail = nullptr;
};

} // namespace kep
