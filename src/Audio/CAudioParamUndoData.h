#pragma once
// CAudioParamUndoData: one undo step, the values that each parameter group written for one user
// action (a gesture, a reset, a preset activation, a rename) had before the action and has after
// it. Its creator passes it as the undo recorder of every write made for the action and then
// submits it to the history (CAudioParamUndo), which files it, merges it into the step before, or
// drops it when it recorded nothing.
//
// No lock of its own: a step is recorded into under the lock of the parameter being written (and,
// for steps of the parameter interface, under the history's mutex); once filed, the history's
// mutex guards it.

#include "Audio/CAudioParamSnapshot.h"
#include "Audio/CAudioParamUndoRecorder.h"
#include "Core/CArray.h"
#include "Core/CMap.h"
#include "Core/CMemPool.h"
#include "Core/CString.h"

#include <cstddef>
#include <cstdint>

namespace kep {

class CAudioParamCollector;
class CAudioParamStorage;

class CAudioParamUndoData : public CAudioParamUndoRecorder {
public:
    using SnapshotMap = CMap<CString, CAudioParamSnapshot>;

    // The creator's thread. An open, empty step; mergeId -1 for a creator that never merges.
    CAudioParamUndoData(const CString& stepName, bool isMergeable, std::int32_t stepMergeId)
        : name(stepName), mergeable(isMergeable), mergeId(stepMergeId)
    {
    }
    // A deep copy: name, merge settings, snapshots with records, values, items and touched maps.
    CAudioParamUndoData(const CAudioParamUndoData& other) = default;
    CAudioParamUndoData& operator=(const CAudioParamUndoData&) = delete;
    ~CAudioParamUndoData() override = default;

    static void* operator new(std::size_t size) { return poolAllocBytes(size); }
    static void operator delete(void* p) noexcept
    {
        if (p != nullptr) {
            poolFree(p);
        }
    }

    // The writing thread, under the parameter's lock. The first state of group recorded within
    // the step is its "before"; later calls for the same group do nothing. absent records 0
    // elements.
    void recordBefore(const CString& paramName, std::int32_t group, const CAudioParamStorage& storage,
                      bool absent) override;
    // The writing thread, under the parameter's lock. Replaces the group's "after" by the storage's
    // present state; nothing happens without a recordBefore of the group or when the storage's
    // format is no longer the recorded one.
    void recordAfter(const CString& paramName, std::int32_t group, const CAudioParamStorage& storage,
                     bool absent) override;

    // Under the history's mutex. True when later covers exactly the parameters and groups of
    // earlier with the same formats and after counts; then earlier's after values become later's
    // (earlier's before values stay). Nothing changes otherwise.
    static bool tryMerge(CAudioParamUndoData& earlier, const CAudioParamUndoData& later);
    // Under the history's mutex, with no parameter lock held. Writes every recorded group back to
    // its before (undo) or after (redo) elements through collector, the whole step as one batch
    // for the audio side. Records into no step.
    static void undo(CAudioParamUndoData& step, CAudioParamCollector& collector);
    static void redo(CAudioParamUndoData& step, CAudioParamCollector& collector);
    // The touched-element maps of the snapshots, in name order (list is cleared first).
    static void listTouchedElements(CAudioParamUndoData& step, CArray<CAudioParamSnapshot::TouchedMap*>& list);

    // True when some snapshot holds a group record.
    bool hasRecords() const noexcept;

    CString name;               // the text shown in the history
    bool mergeable = false;
    std::int32_t mergeId = -1;
    SnapshotMap snapshots;      // by the parameter's full name

private:
    static void apply(CAudioParamUndoData& step, CAudioParamCollector& collector, bool after);
};

} // namespace kep
