#pragma once
// CAudioParamEntry: the runtime record of one named parameter of one plug-in instance, owned by the
// instance's parameter collector, which makes it the first time the name is asked for.
//
// Three value storages: the current values (what editors, the host and presets see), the defaults
// (what a reset restores) and the process-side values (what the audio thread reads; only the
// collector's process side writes them). Every write of the system ends in applyChange, which in
// one pass, under the entry's CAudioParamLock, writes the current values (recording undo images),
// hands a copy of the change towards the audio thread, lets a registry-typed parameter's registry
// react, notifies the collector's update listeners and runs the parameter filters that read this
// parameter.
//
// Implementation notes (locks): the entry lock (recursive) is taken only through CAudioParamLock.
// An entry that a parameter filter reads or writes is guarded by the collector's filter mutex in
// place of its own mutex while it is linked: a filter run holds the written entry and then takes
// the filter's other parameters, and two threads writing two sources of one filter would otherwise
// each hold one entry and wait for the other. With one mutex for every linked entry the filter
// runs of a collector happen one at a time and there is no order among their entries to invert.
// A write holding it takes, in this order, the registry's locks and the locks of the entries it
// writes, the collector's notifier mutex, and the locks of entries written by filters; the
// collector's spin locks and the audio environment's spin lock are innermost. registryMutex guards
// the registry list and is held while setUserPresetName locks preset-name entries. Subscriptions
// are guarded by the collector's pool lock; the audio thread walks them without a lock while no
// subscriber subscribes or unsubscribes.

#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamChangeContext.h"
#include "Audio/CAudioParamStorage.h"
#include "Core/CArray.h"
#include "Core/CBuffer.h"
#include "Core/CError.h"
#include "Core/CObjArray.h"
#include "Core/CString.h"
#include "Platform/RecursiveMutex.h"

#include <atomic>
#include <cstdint>

namespace kep {

class CAudioParamChangeRecord;
class CAudioParamCollector;
class CAudioParamInfo;
class CAudioParamLock;
class CAudioParamRegistryBase;
class CAudioParamSourceListener;
class CAudioParamUndoRecorder;
struct CAudioParamSubscription;

// Pairs (parameter-name prefix, definition-path prefix) by which a parameter without description
// finds its definition in the shared tree: ("plugin", "audio") maps plugin.main.size to
// audio.main.size. The two lists are parallel.
struct CAudioParamDefNameRemap {
    CStringList namePrefixes;
    CStringList defPrefixes;
};

class CAudioParamEntry {
public:
    // An entry without collector, name or info; the collector sets both with attach.
    CAudioParamEntry() = default;
    CAudioParamEntry(const CAudioParamEntry&) = delete;
    CAudioParamEntry& operator=(const CAudioParamEntry&) = delete;
    // Subscriptions are not unlinked: every subscriber unsubscribes before the collector goes.
    ~CAudioParamEntry() = default;

    // Collector only, at creation: the owning collector and the name (the collector's map key).
    void attach(CAudioParamCollector* collector, const CString* name) noexcept;

    // Any thread. Writes change: gap fill from the default row when it starts past the group's
    // end (the listeners see one change from the old end), undo images for storable and
    // persistent parameters, the copy for the audio thread, the registry hook, the listeners and
    // the filters, all under the entry lock (nested in outer when given).
    void applyChange(const CAudioParamChange& change, CAudioParamLock* outer, CAudioParamChangeContext& context);
    // Any thread. For a formatted float parameter: group's values become the one value (source:
    // this entry when null), without undo, queued for the audio thread.
    void setValue(std::int32_t group, void* source, CAudioParamLock* outer, double value);
    // Any thread. For a string parameter (an info with string data): element of group becomes text.
    void setString(std::int32_t group, std::int32_t element, const CString& text, void* source,
                   CAudioParamLock* outer, CAudioParamChangeContext& context);
    // Any thread. For a raw parameter: element of group takes over the bytes (bytes ends empty).
    void setRaw(std::int32_t group, std::int32_t element, CBuffer<std::uint8_t>& bytes, void* source,
                CAudioParamLock* outer, CAudioParamChangeContext& context);
    // The text of a string parameter's element (the default row's element when the group or
    // element does not exist); empty for every kind of absence. Takes no lock: the caller holds the
    // entry lock or nobody else writes.
    CString getString(std::int32_t group, std::int32_t element) const;
    // Any thread. Installs a description: the current values and the defaults become copies of its
    // default values (group 0 as a re-initialisation), passed on to the process side; nothing
    // happens for the same description (name and format) again.
    void setInfo(const CAudioParamInfo* info, CAudioParamLock* outer, CAudioParamChangeContext& context);
    // With lock held on this entry: appends a filter and, when the entry has a description, lets it
    // evaluate the present state (the defaults, then every group), process side written at once.
    void addFilter(CAudioParamSourceListener* filter, CAudioParamLock& lock);
    // Detaches a filter (its first occurrence). With the entry lock held.
    void removeFilter(CAudioParamSourceListener* filter);
    // The filters that read this entry, in attach order. With the entry lock held.
    const CArray<CAudioParamSourceListener*>& getFilters() const noexcept { return m_filters; }

    // Any thread; every write has this entry as source and the caller's context. The group -1
    // means every group, 9999 the default row of the current values (element by element), the
    // element -1 the whole group.
    //
    // Restores defaults: every group (-1), one group (element -1), or one element (groups grown
    // from the default row first); the element's default comes from group 0, element 0 of the
    // defaults when fromFirstDefault. A group at or past the current group count does nothing.
    void resetToDefault(std::int32_t group, std::int32_t element, CAudioParamLock* outer,
                        CAudioParamChangeContext& context, bool fromFirstDefault);
    // What a preset that does not hold this parameter does to it: group 0 or the element takes the
    // default row, other groups are emptied, group 9999 re-initialises from the definition or
    // grows the default row by the definition's next element (any other element is logged).
    void resetElement(std::int32_t group, std::int32_t element, bool replacing, CAudioParamLock* outer,
                      CAudioParamChangeContext& context);
    // Any thread. The state blob of group (-1: all groups): the definition name, then the storage
    // data set of the current values. out loses its former content.
    void saveState(CBuffer<std::uint8_t>& out, CAudioParamLock* outer, std::int32_t group) const;
    // Any thread. Reads a state blob (its name is skipped) into the defaults (intoDefaults: nothing
    // is announced), the whole parameter (group -1) or the addressed group or element. Values are
    // clamped to the description's range and a NaN becomes the element's default. A blob that
    // fails to read changes nothing. An empty loaded value resets the element instead.
    CError* loadState(const CBuffer<std::uint8_t>& blob, CAudioParamLock* outer, bool intoDefaults,
                      CAudioParamChangeContext& context, std::int32_t group, std::int32_t element, bool replacing);
    // Any thread, with lock held on this entry. Installs the description of the first definition
    // that remap leads to; true when the entry has a description afterwards.
    bool resolveInfo(const CAudioParamDefNameRemap& remap, CAudioParamLock& lock, CAudioParamChangeContext& context);
    // Any thread. The description of the first definition that remap leads a parameter name to, or
    // null; nothing is installed.
    static const CAudioParamInfo* findInfo(const CString& name, const CAudioParamDefNameRemap& remap);
    // Any thread. Reads a state blob as loadState reads it into a storage of format, and keeps
    // nothing: null when loadState of the whole parameter in that format would succeed.
    static CError* checkState(const CBuffer<std::uint8_t>& blob, const CAudioParamFormat& format);

    // The thread of a user edit of this entry, holding editLock on it: every registry of this
    // parameter whose presets include it has its preset-name parameter's group renamed "User"
    // (within the same undo step), unless it already reads exactly "User".
    void setUserPresetName(CAudioParamLock& editLock, std::int32_t group, CAudioParamUndoRecorder* undo);
    // Not while the audio thread applies changes. Links a subscription: a matching change sets
    // *changedFlag to 1 and *groupMask to its group bits. *groupMask starts as the bits of the
    // process side's present groups the filter covers; *changedFlag is not touched. processValues
    // receives the storage the subscriber reads on the audio thread.
    CAudioParamSubscription* subscribe(std::int32_t group, std::int32_t element, std::uint8_t* changedFlag,
                                       std::uint32_t* groupMask, const CAudioParamStorage*& processValues);
    // Not while the audio thread applies changes. Unlinks a node and returns it to the pool.
    void unsubscribe(CAudioParamSubscription* node);
    // Any thread. The registries that hold this parameter (no duplicates).
    void addRegistry(CAudioParamRegistryBase* registry);
    void removeRegistry(CAudioParamRegistryBase* registry);

    // The process side. Writes change into the process-side values and raises the matching
    // subscriptions: on the audio thread, or at once on the writing thread for immediate writes.
    void applyProcessChange(const CAudioParamChange& change);
    // Audio thread: applies record, a copy of a change of this entry. A record of string or raw
    // data brings the whole process side after the change, which is swapped in without allocating
    // unless the process side already holds a later one.
    void applyProcessRecord(CAudioParamChangeRecord& record) noexcept;
    // The writing thread, where no processing runs at the same time: applyProcessChange at once;
    // for string and raw data the process side then counts as newer than every image made so far.
    void applyImmediateChange(const CAudioParamChange& change);
    // The writing thread, with the lock held on this entry, after change was written to the
    // current values: the copy of change for the audio thread.
    CAudioParamChangeRecord* makeProcessRecord(const CAudioParamChange& change);
    // Audio thread, without any lock: applyProcessChange, then the process side of every filter
    // that reads this entry (their destinations' process sides, in turn with their filters). The
    // filter list is read without a lock: filters attach and detach only while no block runs.
    void applyProcessWrite(const CAudioParamChange& change);

    CAudioParamCollector* getCollector() const noexcept { return m_collector; }
    const CString& getName() const noexcept { return *m_name; }
    const CAudioParamInfo* getInfo() const noexcept { return m_info; }
    // Current and default values; read under the entry lock.
    const CAudioParamStorage& getValues() const noexcept { return m_values; }
    const CAudioParamStorage& getDefaults() const noexcept { return m_defaults; }
    // Audio thread only (or while no processing runs).
    const CAudioParamStorage& getProcessValues() const noexcept { return m_processValues; }
    CAudioParamRegistryBase* getRegistry() const noexcept { return m_registry; }
    // Any thread (CAudioParamLock). Locks the mutex that guards the entry now, its own or, while a
    // filter links it, the collector's filter mutex, and returns it for the unlock.
    platform::RecursiveMutex& lockMutex();
    // Any thread, with no lock of this collector's entries held (a filter that attaches). Counts
    // one more filter that reads or writes the entry: from then on the filter mutex guards it.
    // Waits until a write that holds the entry's own mutex has finished.
    void linkFilter();
    // Any thread, with the filter mutex held (a filter that detaches). Counts one filter less; at
    // zero the entry's own mutex guards it again.
    void unlinkFilter() noexcept { m_filterLinks.fetch_sub(1, std::memory_order_acq_rel); }
    bool isFilterLinked() const noexcept { return m_filterLinks.load(std::memory_order_acquire) > 0; }

    // With the collector's pool lock held: the first subscription of the list.
    CAudioParamSubscription* firstSubscription() const noexcept { return m_subscriptionHead; }

private:
    // applyChange for a change that starts past the end n of its group: one change from n.
    // applyChange's steps after the write of the current values: the copy for the audio thread,
    // the registry hook (when withRegistry), the listeners and the filters.
    void announceChange(const CAudioParamChange& change, CAudioParamLock& lock, CAudioParamChangeContext& context,
                        bool withRegistry);
    // Writes change, whose values are a copy of the default row (or another row) of the current
    // values, made before the write.
    void applyRowCopy(std::int32_t group, std::int32_t offset, const double* row, std::int32_t count,
                      bool replacing, CAudioParamLock& lock, CAudioParamChangeContext& context);
    // The default row's length in elements.
    std::int32_t defaultRowLength() const noexcept;
    // loadState of the whole parameter from a loaded storage.
    void commitLoadedValues(CAudioParamStorage& loaded, CAudioParamLock& lock, CAudioParamChangeContext& context);
    // Logs an out-of-order element of group 9999 (what names the message, the element, the row length).
    void logUnexpectedElement(const char* text, std::int32_t element, std::int32_t rowLength) const;
    void applyGapFilled(const CAudioParamChange& change, std::int32_t n, CAudioParamLock& lock,
                        CAudioParamChangeContext& context);
    // Raises the subscriptions that change reaches.
    void raiseSubscriptions(const CAudioParamChange& change) noexcept;

    platform::RecursiveMutex m_mutex;
    std::atomic<std::int32_t> m_filterLinks{0}; // filters that read or write the entry
    CAudioParamCollector* m_collector = nullptr;
    const CAudioParamInfo* m_info = nullptr;
    const CString* m_name = nullptr;
    CAudioParamStorage m_values;
    CAudioParamStorage m_defaults;
    CArray<CAudioParamSourceListener*> m_filters;
    CAudioParamSubscription* m_subscriptionHead = nullptr;
    CAudioParamSubscription* m_subscriptionTail = nullptr;
    CAudioParamStorage m_processValues;
    std::uint64_t m_imageCount = 0;       // images made (under the entry lock)
    std::uint64_t m_processImageSeq = 0;  // the number of the image the process side holds
    CAudioParamRegistryBase* m_registry = nullptr;
    platform::RecursiveMutex m_registryMutex;
    CArray<CAudioParamRegistryBase*> m_registries;
};

} // namespace kep
