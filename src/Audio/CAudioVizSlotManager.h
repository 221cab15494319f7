#pragma once
// CAudioVizSlotManager: the process-wide table of 48 export slots through which plug-in instances
// loaded in one host process share visualisation data. An instance that exports one of its groups
// to slot s owns the slot while it has it claimed and posts that group's records into it; editors
// of any instance listen to a viz name of slot s and read those records through their own
// instance's collector. Each slot also carries display names, one record per instance that names
// it; the first record's text is the slot's displayed name, and every change of a displayed name
// increments the names generation.
//
// The manager is made by the first visualisation collector that initialises with export on
// (acquire) and lives until the module's teardown step (finalizeStatics) destroys it.
//
// Implementation notes (locks): the manager mutex guards the name records and the generation; each
// slot's data lock guards its owner, its queued items and the reference counts of their records;
// its listen lock guards the pending listen deltas. The manager mutex and the slot locks are never
// held together; the creation mutex only while making the manager and handing out an instance
// number. A slot's listen counts have no lock: only the owning instance's audio thread touches them.
// The owner's audio thread posts and expires with try-locks (tryPostData, expireData), so it never
// waits for an editor that is taking records from the same slot.

#include "Audio/CAudioVizData.h"
#include "Core/CArray.h"
#include "Core/CMap.h"
#include "Core/CString.h"
#include "Platform/RecursiveMutex.h"

#include <cstdint>

namespace kep {

class COutputStream;

class CAudioVizSlotManager {
public:
    static constexpr std::int32_t kSlotCount = 48;
    // Unread records go this long after they were posted, in seconds of the owner's stream time.
    static constexpr double kExpirySeconds = 0.75;

    // One queued record of a slot.
    struct CItem {
        double postTime = 0.0;            // the owner's sub-block stream time at the post
        CAudioVizData* record = nullptr;  // one reference
        CArray<std::int32_t> readers;     // instance numbers that have taken the record
        std::int32_t expectedReaders = 0; // listens through the slot when it was posted
        CItem* next = nullptr;
        CItem* prev = nullptr;
    };
    struct CItemList {
        CItem* first = nullptr;
        CItem* last = nullptr;
    };
    using CDataMap = CMap<CString, CItemList>;
    using CListenMap = CMap<CString, std::int32_t>;
    // Listen deltas on their way to the owner's audio thread, which hands them on to be freed
    // elsewhere (chained through nextRetired).
    struct CPendingListenMap : CListenMap {
        CPendingListenMap* nextRetired = nullptr;
    };

    struct CNameRecord {
        std::int32_t instance = 0;
        CString text;
    };

    class CSlot {
    public:
        CSlot() = default;
        ~CSlot();
        CSlot(const CSlot&) = delete;
        CSlot& operator=(const CSlot&) = delete;

        platform::RecursiveMutex dataLock;
        platform::RecursiveMutex listenLock;
        CPendingListenMap* pendingListens = nullptr; // guarded by listenLock
        CListenMap* listenCounts = nullptr;   // owner's audio thread only
        std::int32_t owner = -1;              // guarded by dataLock
        CArray<CNameRecord*> names;           // owned; guarded by the manager mutex
        CDataMap* data = nullptr;             // guarded by dataLock
    };

    CAudioVizSlotManager() = default;
    ~CAudioVizSlotManager();
    CAudioVizSlotManager(const CAudioVizSlotManager&) = delete;
    CAudioVizSlotManager& operator=(const CAudioVizSlotManager&) = delete;

    static void* operator new(std::size_t size) { return poolAllocBytes(size); }
    static void operator delete(void* p) noexcept
    {
        if (p != nullptr) {
            poolFree(p);
        }
    }

    // ---- process-wide ----

    // Start-up step: no manager yet. Re-runnable after finalizeStatics.
    static void initStatics();
    // Teardown step: destroys the manager when one was made.
    static void finalizeStatics();
    // Host thread (collector init). The manager, made on first use, and a new instance number
    // (1, 2, 3 ...; never reused while the manager lives), both under the creation mutex.
    static CAudioVizSlotManager* acquire(std::int32_t& instance);
    // The manager, or null before the first acquire.
    static CAudioVizSlotManager* current() noexcept;

    // ---- slots ----

    // The slot s (0 to 47), or null for any other number.
    CSlot* getSlot(std::int32_t s) noexcept;
    // The number of slot (0 to 47).
    std::int32_t slotIndex(const CSlot* slot) const noexcept { return static_cast<std::int32_t>(slot - m_slots); }

    // Owner's audio thread. Claims slot s for instance: the slot, or null when another instance
    // owns it (never waits for a claim to end).
    CSlot* claimSlot(std::int32_t s, std::int32_t instance);
    // Owner's audio thread or host thread. Frees slot s when instance owns it (its data freed at
    // once, instance's first name record removed, the names generation incremented, which lets
    // waiting claims retry); does nothing at all otherwise.
    void releaseSlot(std::int32_t s, std::int32_t instance);
    // Owner's audio thread. Appends record (taking over one reference) to name's list with the
    // number of expected readers and the post time. False when an editor holds the data lock right
    // now: nothing is queued and the caller keeps its reference.
    bool tryPostData(CSlot* slot, const CString& name, CAudioVizData* record, std::int32_t expectedReaders,
                     double time);
    // Owner's audio thread. Drops every item posted before now - 0.75 s. Skipped (false) when an
    // editor holds the data lock; the next call catches up.
    bool expireData(CSlot* slot, double now);
    // Reader's editor thread. Appends to out, each with one reference added, the records of name
    // that reader has not taken yet, newest first; an item every expected reader has taken leaves
    // the slot. The caller releases each record with releaseRecord.
    void takeUnread(CSlot* slot, const CString& name, std::int32_t reader, CArray<CAudioVizData*>& out);
    // Releases a record taken from slot, under its data lock; it is deleted after the lock is left
    // when its count ran out.
    void releaseRecord(CSlot* slot, CAudioVizData* record);
    // Owner's audio thread. Takes name's queued items out of the slot and frees them.
    void dropName(CSlot* slot, const CString& name);
    // Takes the slot's whole data out (under its data lock) and frees it.
    void clearSlotData(CSlot* slot);

    // Editor thread of any instance. One more (or one less) listen to name through slot s, pending
    // until the owner takes the deltas (a sum of 0 removes the name).
    void addListen(std::int32_t s, const CString& name);
    void removeListen(std::int32_t s, const CString& name);
    // Owner's audio thread: the pending deltas of the slot (null when none), taken out whole.
    CPendingListenMap* takePendingListens(CSlot* slot);

    // Any thread (the parameter listeners). Replaces instance's name records by texts (slot ->
    // text); slots missing from texts lose instance's record.
    void setInstanceSlotNames(const CMap<std::int32_t, CString>& texts, std::int32_t instance);
    // Writes int32 n, then n x (int32 slot, string displayed name) for the named slots in order.
    CError* writeSlotNames(COutputStream& stream);
    // Under the manager mutex.
    std::int32_t getNamesGeneration();

    // Frees a data map taken out of slot: each record released under the slot's data lock.
    void freeSlotData(CSlot* slot, CDataMap* data);
    // Frees a listen map that takePendingListens handed out (not on the audio thread).
    static void freeListenMap(CPendingListenMap* map) noexcept;
    // Makes the listen counts of slot when it has none (owner's audio thread).
    static CListenMap& listenCountsOf(CSlot* slot);

private:
    // With the manager mutex held: index of instance's first record in slot, or -1.
    static std::int32_t findNameRecord(const CSlot& slot, std::int32_t instance) noexcept;
    void changeListen(std::int32_t s, const CString& name, std::int32_t delta);

    platform::RecursiveMutex m_mutex;
    std::int32_t m_namesGeneration = 0;
    CSlot m_slots[kSlotCount];
    std::int32_t m_instanceCounter = 0;
};

} // namespace kep
