#pragma once
// CAudioVizCollector ("audio:viz-collector"): the visualisation hub of one plug-in instance, the
// child "viz-collector" of its "plugin" object. It sits between the DSP modules, which post
// visualisation records on the audio thread, and the editors, which ask for them through the
// interface base.
//
// - One viz entry per viz name (a meter uses its node's full name) with a listen count. When the
//   count leaves 0 the parameter "<viz name>-enable" is set to 1.0, when it returns to 0 to 0.0 (and
//   the entry's queued records go): the product's data ties each meter's link to that parameter,
//   so a meter runs only while an editor shows it.
// - Posted records wait per entry, at most 1024 (the oldest goes first), until an editor's request
//   writes them into the body of a "viz-data" message. Written and dropped records come back to
//   their entry for the producer to fill again. An entry gets its records (kPoolRecords meter
//   records) on the editor thread before its first listen and keeps them until the collector
//   goes, so a listened meter runs without memory from its first block.
// - Editors' listen changes wait in a list that the plug-in frame hands to applyPendingChanges on
//   the audio thread at the first sub-block of the next processing call.
// - With the attribute "export-slot-param" naming a parameter, each of the 8 groups can export its
//   records through a process-wide export slot (CAudioVizSlotManager), where editors of other
//   instances read them, and editors of this instance read other instances' slots through it.
//
// Attributes: "env" (the CAudioEnv), "param-collector", "export-slot-param", "export-opt-param1",
// "export-opt-param2" (parameter names; empty: export off). The shared definition
// "audio.param-enable-viz" is installed in every enable parameter.
//
// "viz-data" body: float64 host-call stream time; name blocks {int32 count >= 1, string viz name,
// count record envelopes}; int32 0.
//
// Implementation notes (locks): the audio environment's spin lock guards the pending listen list,
// the rebind flag and the environment's times and frame rates. entryLock and slotListenLock are
// spin locks held for short map and list work only, never while taking another lock. The records
// waiting for own editors need no lock: the audio thread takes its last published chain back with
// an atomic exchange, appends and publishes it again; an editor exchanges it for null. An editor
// that takes the hand-over in between finds nothing for that entry and gets it at its next request. The reader lock (recursive) is held across the merge of pending slot listens and the
// pulling of slot data; inside it the manager's mutex, slotListenLock and the slots' data locks
// are taken one at a time. Parameter reads go through CAudioParamLock. The audio thread writes an
// enable through the entry's audio writer (process side at once, the entry completed on the main
// thread) and hands the records of a dropped queue to a retire list; only an entry without a writer
// (a name first heard of through an export slot) is written under CAudioParamLock. The listen
// counts of the entries and of the bound slots are touched by the audio thread only.

#include "Audio/CAudioVizData.h"
#include "Audio/CAudioVizSlotManager.h"
#include "Core/CArray.h"
#include "Core/CMap.h"
#include "Core/CObject.h"
#include "Core/CUpdateListener.h"
#include "Core/CUpdateNotifier.h"
#include "Platform/RecursiveMutex.h"
#include "Platform/RetireList.h"
#include "Platform/SpinLock.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace kep {

class CAudioEnv;
class CAudioParamAudioValueWriter;
class CAudioParamCollector;
class CAudioParamDef;
class CAudioParamEntry;

class CAudioVizCollector : public CObject, public CUpdateNotifier {
public:
    static constexpr std::int32_t kGroupCount = 8;
    static constexpr std::int32_t kMaxQueuedRecords = 1024;

    // Records waiting for own editors, oldest first, chained through next.
    struct CRecordQueue {
        CAudioVizData* first = nullptr;
        CAudioVizData* last = nullptr;
        std::int32_t count = 0;
    };
    // The meter records each listened entry gets once, on the editor thread, before its first
    // listen: a full queue waiting plus a full queue an editor is writing out, so a meter always
    // finds one to fill without memory of its own.
    static constexpr std::int32_t kPoolRecords = 2 * kMaxQueuedRecords;
    // The most records an entry keeps for reuse; records beyond (posted from elsewhere than the
    // pool) go to another thread to free.
    static constexpr std::int32_t kMaxSpareRecords = kPoolRecords;

    // One viz name. Its address stays valid until the collector is destroyed.
    struct CVizEntry {
        CAudioVizCollector* owner = nullptr;
        std::int32_t listenCount = 0;     // own editors plus readers through export slots; >= 0
        std::int32_t slotListenTotal = 0; // the part that comes through export slots
        std::int32_t slotListens[kGroupCount] = {};
        const CString* name = nullptr; // the map key
        // Writes "<name>-enable" from the audio thread without its lock; made by the editor thread
        // before the entry's first listen change (null: the enable is written through the entry).
        std::atomic<CAudioParamAudioValueWriter*> enableWriter{nullptr};
        // The hand-over of the records waiting for own editors: the first of the chain the audio
        // thread published last, or null once an editor (or a stop) took it. Only the audio thread
        // stores a chain; every other thread only exchanges it for null. The storage is the
        // records' own chain, so queueing needs no memory and no lock.
        std::atomic<CAudioVizData*> handOver{nullptr};
        // Audio thread only: the chain it published last, valid while handOver still holds it or
        // while held is set (a record was taken off it to be filled, and the chain waits for that
        // record's post to be published again, so that no editor takes a queue that lost its
        // oldest record without the newest).
        CRecordQueue published;
        bool held = false;
        // Audio thread only: records of this entry ready for reuse (dropped as the oldest of a full
        // queue, or given back by an editor), chained through next.
        CAudioVizData* spare = nullptr;
        std::int32_t spareCount = 0;
        // Records an editor has written out, and the entry's pool, given to the audio thread
        // without a lock.
        platform::RetireList<CAudioVizData, &CAudioVizData::next> returned;
        // Set by the editor thread that made the entry's pool.
        std::atomic<bool> pooled{false};
    };
    struct CListenChange {
        CVizEntry* entry;
        std::int32_t delta;
    };
    // Editors' listen changes to own data, handed to the audio thread whole.
    struct CPendingListens {
        CArray<CListenChange> items;
        CPendingListens* nextRetired = nullptr; // chains the lists waiting to be freed
    };

    CAudioVizCollector();
    ~CAudioVizCollector() override;

    static void* operator new(std::size_t size) { return poolAllocBytes(size); }
    static void operator delete(void* p) noexcept
    {
        if (p != nullptr) {
            poolFree(p);
        }
    }

    // Host thread. Finds the enable definition, the environment and the parameter collector; with
    // "export-slot-param" set, takes an instance number of the slot manager, listens to the export
    // parameters and publishes the slot names.
    CError* init() override;
    // Host thread. Stops the parameter listeners and releases every claimed export slot.
    CError* deinit() override;

    // Any thread; waits for the entry lock (the audio thread's slot listens only try it). The entry
    // of name, made (zeroed) when new.
    CVizEntry& findOrAddViz(const CString& name);
    // Editor thread, no lock held (it takes the mutex of the parameter system's queue of audio
    // writes): gives entry its enable writer when it has none, so that the audio thread switches
    // the enable parameter without its lock; the parameter gets the enable definition first when
    // it has no information yet.
    void makeEnableWriter(CVizEntry& entry);
    // Editor thread, no lock held: makeEnableWriter, and the entry's pool of records when it has
    // none yet. addListen runs it too; the editor's messages run it before they take their own
    // mutex.
    void prepareListen(CVizEntry& entry);
    // Editor thread. One more (or one less) own listen to entry, from the next processing call.
    void addListen(CVizEntry& entry);
    void removeListen(CVizEntry& entry);
    // Editor thread. One more (or one less) listen to name through export slot s.
    void addSlotListen(std::int32_t s, const CString& name);
    void removeSlotListen(std::int32_t s, const CString& name);

    // Audio thread, first sub-block, with the environment's lock held (the plug-in frame): takes
    // the pending listens (null when none) and the rebind request (false without export).
    void takePendingChangesLocked(CPendingListens*& list, bool& rebind) noexcept;
    // Audio thread, first sub-block, after the lock: applies what takePendingChangesLocked gave.
    void applyPendingChanges(const CPendingListens* list, bool rebind);
    // Frees a list taken by takePendingChangesLocked; null is ignored. Not on the audio thread.
    static void freePendingListens(CPendingListens* list) noexcept;
    // Audio thread, lock-free, frees nothing: keeps an applied list (null: nothing) for another
    // thread to free; list ends null. The lists wait until releaseRetiredListens, which the
    // editor's listen changes and requests, clearPendingData and the destructor run.
    void retirePendingListens(CPendingListens*& list) noexcept;
    // Any thread but the audio thread: frees the lists retired so far (own and export-slot listen
    // changes) and the records the audio thread could not keep (of a kind the entry's producer does not fill, or beyond
    // kMaxSpareRecords).
    void releaseRetiredListens() noexcept;

    // Audio thread. Takes over record: queued for own editors, handed to the group's export slot,
    // both (a clone goes to the slot) or kept for reuse when nobody listens. When the queue is
    // full its oldest record goes to the entry's records for reuse. Own records take no lock and
    // no memory.
    void postVizData(CVizEntry& entry, CAudioVizData* record);
    // Audio thread, lock-free, takes and frees no memory: a record of entry of the given kind to
    // fill again (refCount 1, next null, slot -1, its common fields zeroed). With none spare and a
    // full queue it is the queue's oldest record (which the post would drop); else null (the entry
    // has no pool, or more than one editor holds records now) and the producer posts nothing.
    CAudioVizData* takeSpareRecord(CVizEntry& entry, std::int32_t kind) noexcept;
    // Audio thread, or while it does not run (tests): how many records wait for own editors.
    static std::int32_t queuedRecords(const CVizEntry& entry) noexcept
    {
        return entry.held || entry.handOver.load(std::memory_order_acquire) != nullptr ? entry.published.count : 0;
    }

    // Editor thread: the next changedRecordPosted wakes the main loop's sleeping timers.
    void wakeOnChange() noexcept { m_wakeOnChange.store(true, std::memory_order_seq_cst); }
    // Audio thread, after posting a record whose values differ from the producer's previous one:
    // once per wakeOnChange, a non-blocking wake-up of the editors' main loop (MainLoop::
    // wakeSleepers: an atomic exchange and, while a timer sleeps, one eventfd write); otherwise
    // a single atomic load. No lock, no memory.
    void changedRecordPosted() noexcept;
    bool isWakeOnChangeArmed() const noexcept { return m_wakeOnChange.load(std::memory_order_acquire); }

    // Editor thread. Writes the "viz-data" body and stores frameRate as the requested editor frame
    // rate. What was taken out of the collector is freed even when a write fails.
    CError* writeVizData(COutputStream& stream, double frameRate);
    // Editor thread. The "export-slot-names" body (int32 0 without export).
    CError* writeExportSlotNames(COutputStream& stream);
    // Host thread, when processing stops: drops every queued record, own and in claimed slots.
    void clearPendingData();
    // Any thread (init and the parameter listeners). Publishes this instance's slot names.
    void updateSlotNames();

    // For the interface base and tests.
    CAudioVizSlotManager* getSlotManager() const noexcept { return m_slotManager; }
    std::int32_t getInstanceNumber() const noexcept { return m_instance; }
    CAudioEnv* getEnv() const noexcept { return m_env; }
    // Audio thread (or while it does not run): the export slot of group g (-1: none), whether the
    // group holds its slot, and whether a claim waits.
    std::int32_t getExportSlot(std::int32_t g) const noexcept { return m_exportSlots[g]; }
    bool isBound(std::int32_t g) const noexcept { return m_boundSlots[g] != nullptr; }
    bool isClaimWaiting() const noexcept { return m_claimWaiting; }

private:
    class CExportSlotParamListener;
    class CNameParamListener;
    struct CSlotCount {
        std::int32_t slot;
        std::int32_t count;
    };
    using CSlotCountMap = CMap<CString, CArray<CSlotCount>>;

    void changeListen(CVizEntry& entry, std::int32_t delta);
    // Audio thread: the entry of name, made when missing; null while an editor holds the entry
    // lock.
    CVizEntry* tryFindOrAddViz(const CString& name);
    CVizEntry& findOrAddVizLocked(const CString& name); // entry lock held
    // Audio thread: applies group g's slot listen deltas (those held back first, then the slot's
    // new ones) until an editor holds the entry lock; the rest is held for the next call.
    void applySlotListens(std::int32_t g, CAudioVizSlotManager::CSlot* slot);
    // Audio thread, group g's slot about to be released: the deltas held back go into the slot's
    // counts only (its listens were never added to the entries), and their map is retired.
    void settleHeldSlotListens(std::int32_t g, CAudioVizSlotManager::CSlot* slot) noexcept;
    static void addSlotCount(CAudioVizSlotManager::CListenMap& counts, const CString& name, std::int32_t delta);
    void changeSlotListen(std::int32_t s, const CString& name, std::int32_t delta);
    void changeListenCount(CVizEntry& entry, std::int32_t delta, std::int32_t group);
    // Audio thread, without the writer: the enable write through the entry and its lock.
    void writeEnableLocked(CVizEntry& entry, double value);
    void rebindExportSlots();
    // Element 0 of each group of entry (the first default for a missing or empty group, 0 without
    // values), rounded half away from zero; NaN reads as 0.
    static void readGroupInts(CAudioParamEntry* entry, std::int32_t (&out)[kGroupCount]);
    // readGroupInts minus 1, then -1 for anything that is not a slot number.
    static void readGroupSlots(CAudioParamEntry* entry, std::int32_t (&out)[kGroupCount]);
    // The text of element 0 of group 0 of entry, read under its lock (empty without entry).
    static CString readText(CAudioParamEntry* entry, std::int32_t element);
    void mergePendingSlotListens();
    void writeSlotRecords(COutputStream& stream, CWriteSeqBuffer& scratch);
    // Audio thread: keeps record for reuse by entry (beyond kMaxSpareRecords it goes to another
    // thread to free).
    void keepSpare(CVizEntry& entry, CAudioVizData* record) noexcept;
    // Audio thread: takes the published (or held) chain back; empty when an editor took it.
    static CRecordQueue& reclaimQueue(CVizEntry& entry) noexcept;
    // Audio thread: takes the oldest record out of a queue that holds one.
    static CAudioVizData* popOldest(CRecordQueue& queue) noexcept;
    // Editor or host thread: the waiting chain, taken out whole.
    static CRecordQueue takeQueue(CVizEntry& entry) noexcept;
    // Editor or host thread: every entry, in name order.
    void listEntries(CArray<CVizEntry*>& out);
    static void deleteChain(CAudioVizData* first) noexcept;
    void deleteListeners() noexcept;

    CAudioVizSlotManager* m_slotManager = nullptr;
    std::atomic<bool> m_wakeOnChange{false};
    platform::RecursiveMutex m_readerLock;
    std::int32_t m_writerGeneration = -1;
    std::int32_t m_binderGeneration = -1;
    CAudioParamDef* m_enableDef = nullptr;
    std::int32_t m_exportSlots[kGroupCount];
    CAudioVizSlotManager::CSlot* m_boundSlots[kGroupCount] = {};
    std::int32_t m_boundCount = 0;
    bool m_rebindRequested = true; // guarded by the environment's lock
    std::int32_t m_instance = 0;
    bool m_claimWaiting = false;
    CAudioEnv* m_env = nullptr;
    CAudioParamCollector* m_paramCollector = nullptr;
    CPendingListens* m_pendingListens = nullptr; // guarded by the environment's lock
    // Editors change m_pendingListens one at a time, holding it outside the environment's lock.
    platform::RecursiveMutex m_listenChangeMutex;
    platform::RetireList<CPendingListens, &CPendingListens::nextRetired> m_retiredListens;
    platform::RetireList<CAudioVizData, &CAudioVizData::next> m_retiredRecords;
    platform::RetireList<CAudioVizSlotManager::CPendingListenMap, &CAudioVizSlotManager::CPendingListenMap::nextRetired>
        m_retiredSlotListens;
    // Per group: slot listen deltas the audio thread took but has not finished, and the next one.
    struct CHeldSlotListens {
        CAudioVizSlotManager::CPendingListenMap* deltas = nullptr;
        CAudioVizSlotManager::CListenMap::Node* next = nullptr;
    };
    CHeldSlotListens m_heldSlotListens[kGroupCount]; // audio thread only
    platform::SpinLock m_entryLock;
    CMap<CString, CVizEntry> m_entries;
    platform::SpinLock m_slotListenLock;
    CSlotCountMap* m_pendingSlotListens = nullptr;
    CSlotCountMap m_readerMap; // guarded by m_readerLock
    CExportSlotParamListener* m_exportSlotListener = nullptr;
    // export-slot parameter, group names, instance name, host track name, option 1, option 2
    CAudioParamEntry* m_params[6] = {};
    CNameParamListener* m_nameListeners[5] = {};
};

} // namespace kep
