#pragma once
// CAudioParamCollector ("audio:param-collector"): the hub of the parameters of one plug-in
// instance, the child "param-collector" of the instance's "plugin" object. It owns every
// CAudioParamEntry by name and makes entries on demand; keeps the instance's preset registries,
// longest hierarchy first, and offers every parameter to them; mirrors shared parameters into
// application data stores; owns the pool of subscription nodes through which the process graph
// follows parameters; and is the update notifier through which every parameter write is announced
// (change id = the entry's address, record CAudioParamUpdate).
//
// The audio thread writes parameters without a lock (CAudioParamAudioWriter): the process side at
// once, the rest through the queue of audio writes, which the main thread completes.
//
// It also carries the write side of the parameters: the write and hold counts with the queue of
// deferred host notifications, which run once no write and no hold is open, on the thread that
// ends the last one and outside every parameter lock; and the pending change list, the copies of
// written changes that the audio thread applies to the entries' process-side values at each
// sub-block start. While processing is stopped, a write merges into the pending record of the same
// entry and group, so the list stays bounded.
//
// The attribute "env" names the instance's CAudioEnv ("^audio-env"), whose spin lock guards the
// pending list and whose processing flag selects merging.
//
// Implementation notes (locks): mutex guards the entries, the registries and the bound flag; it
// comes after a preset registry's program and apply mutexes (which call getParam) and before a
// registry's pending list and an entry's registry mutex (claimParam runs under it); the registries'
// first programs run after it is released (CAudioParamRegistry.h has the whole order). countLock (counts and the
// deferred queue), poolLock (subscription pool and lists) and the environment's lock are short spin
// locks, innermost, under which nothing is called. The remap table has no lock: the process graph
// writes it while it builds or tears down the graph, and it is read in the same phases.

#include "Audio/CAudioParamAudioWriteQueue.h"
#include "Audio/CAudioParamChangeList.h"
#include "Audio/CAudioParamEntry.h"
#include "Core/CAppDataListener.h"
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
#include <memory>
#include <mutex>

namespace kep {

class CAppData;
class CAudioEnv;
class CAudioExtParamHostBridge;
class CAudioParamRegistryBase;
struct CAudioParamSubscription;

class CAudioParamCollector : public CObject, public CUpdateNotifier {
public:
    // endWrite kinds.
    static constexpr std::int32_t kEndWrite = 0;
    static constexpr std::int32_t kEndHold = 1;
    // Subscription nodes per pool chunk.
    static constexpr std::int32_t kSubscriptionChunk = 256;

    // A redirected name's serving name and the number of processes that declared the pair.
    struct CRemap {
        CString servingName;
        std::int32_t useCount = 0;
    };

    CAudioParamCollector();
    // Deletes the shared parameters (last first), the remap table, the deferred queue without
    // running it, the subscription pool, the registry lists, the entries and the pending changes.
    ~CAudioParamCollector() override;

    // Both bases are pool classes; the collector is one pool block.
    static void* operator new(std::size_t size) { return poolAllocBytes(size); }
    static void operator delete(void* p) noexcept
    {
        if (p != nullptr) {
            poolFree(p);
        }
    }

    // Resolves "env" as a CAudioEnv (a missing or wrongly typed object fails) and clears the
    // counts.
    CError* init() override;

    // Any thread (the audio thread too). The entry of that exact name, made when new (without
    // info); once bound, a new entry is offered to the registries at once. Never null.
    CAudioParamEntry* getParam(const CString& name);
    // The entry of name after following the remap table (a chain ends at a name that maps to
    // itself, and after as many steps as the table has entries).
    CAudioParamEntry* resolveParam(const CString& name);
    // True when the remap table redirects name to another name.
    bool isRemapped(const CString& name) const;
    // The remap table: redirected name -> serving name; the process graph edits it directly.
    CMap<CString, CRemap>& remaps() noexcept { return m_remaps; }

    // Registries, while they initialise and go. A registry is offered parameters before those
    // with shorter hierarchy prefixes; equal lengths keep registration order.
    void addRegistry(CAudioParamRegistryBase* registry);
    void removeRegistry(CAudioParamRegistryBase* registry);
    // The registry of that full object name, or null.
    CAudioParamRegistryBase* findRegistry(const CString& name);
    // The registries in offering order (a copy, taken under the mutex).
    CArray<CAudioParamRegistryBase*> getRegistries();
    // Once, at the end of instance initialisation: offers every entry to the registries, then
    // runs each registry's first program. Later calls do nothing.
    void bindParams();

    // Keeps the parameter of that name in step with store's item dataName (a string; "adat" bytes
    // for raw data): a stored value is loaded now, every write of the parameter is stored, and a
    // change of the item made elsewhere is loaded on the main loop. A value makes one trip each
    // way and never echoes.
    void addSharedParam(const CString& name, CAppData* store, const CString& dataName);

    // ---- writes, holds and deferred host notifications ----

    // Any thread. Opens a hold: deferred notifications wait until it ends (endWrite(kEndHold)).
    void beginHold();
    // Any thread. Counts one more open write (CAudioParamLock calls it before taking an entry).
    void beginWrite();
    // Any thread. Ends a write or a hold; the thread that ends the last of them runs the queued
    // notifications, in order, again and again until the queue stays empty.
    void endWrite(std::int32_t kind);
    // Any thread. Queues target->onParamChanged(index, value) for the end of the last write or hold.
    void queueNotification(CAudioExtParamHostBridge* target, std::int32_t index, double value);
    // Open writes and holds (for tests and diagnostics).
    std::int32_t getWriteCount();
    std::int32_t getHoldCount();

    // ---- the process side ----

    // The writing thread. immediate: writes change into entry's process-side values at once;
    // otherwise queues a copy for the audio thread (merged into a pending record while processing
    // is stopped).
    void queueChange(CAudioParamEntry* entry, const CAudioParamChange& change, bool immediate);
    // Any thread. Moves the records of list into the pending changes (appended while processing,
    // merged otherwise); a list taken over whole is set to null, else it is left empty.
    void mergeChanges(CAudioParamChangeList*& list);
    // Audio thread, at a sub-block start: detaches the pending changes (null when none).
    CAudioParamChangeList* detachPendingChanges();
    // Audio thread: the same without waiting: null also when another thread holds the
    // environment's lock this instant (the changes wait for a later sub-block start).
    CAudioParamChangeList* tryDetachPendingChanges() noexcept;
    // Audio thread, without a lock: applies each record of a detached list to its entry's process
    // side and raises the matching subscriptions; a copy of an audio-thread write completed on the
    // main thread is skipped when its writer has written again since. The caller frees the list,
    // or on the audio thread hands it to retireChanges.
    void applyPendingChanges(CAudioParamChangeList*& list);
    // Audio thread, lock-free, frees nothing: keeps an applied list (null: nothing) for another
    // thread to free; list ends null. The lists wait until releaseAppliedChanges.
    void retireChanges(CAudioParamChangeList*& list) noexcept;
    // Any thread but the audio thread: frees the lists retired so far. Writes that queue changes
    // and the frame's completion of audio-thread writes call it.
    void releaseAppliedChanges() noexcept;

    // The parameter writes of the audio thread waiting for the main thread.
    CAudioParamAudioWriteQueue& audioWrites() noexcept { return m_audioWrites; }

    // The environment found by init (null before).
    CAudioEnv* getEnv() const noexcept { return m_env; }

    // ---- the subscription pool (entries use it under poolLock) ----

    platform::SpinLock& poolLock() noexcept { return m_poolLock; }
    // Any thread, through CAudioParamLock: the mutex that guards every entry a filter links.
    platform::RecursiveMutex& filterMutex() noexcept { return m_filterMutex; }
    // With poolLock held: a free node, or null when the pool must grow (growSubscriptionPool).
    CAudioParamSubscription* takeFreeSubscription() noexcept;
    // With poolLock held: a node goes back to the free list.
    void returnSubscription(CAudioParamSubscription* node) noexcept;
    // Without poolLock: adds a chunk of free nodes.
    void growSubscriptionPool();

private:
    class CSharedParam;

    // With mutex held: offers entry to the registries (enumerated ones first, the first taker
    // wins; else every non-enumerated one may take it).
    void offer(const CString& name, CAudioParamEntry* entry);
    // With mutex held: flattens registriesByDepth, longest prefix first.
    void rebuildRegistries();
    // The lock that guards the pending changes.
    platform::SpinLock& envLock() noexcept;

    std::uint8_t m_paramsBound = 0;
    CAudioEnv* m_env = nullptr;
    CAudioParamChangeList* m_pendingChanges = nullptr;
    // Applied lists: pushed by the audio thread, taken whole by the releasing thread (so no node is
    // ever popped alone and reused under a reader).
    platform::RetireList<CAudioParamChangeList, &CAudioParamChangeList::nextApplied> m_appliedChanges;
    platform::RecursiveMutex m_mutex;
    platform::RecursiveMutex m_filterMutex;
    CMap<CString, CAudioParamEntry> m_params;
    CMap<std::int32_t, CArray<CAudioParamRegistryBase*>> m_registriesByDepth;
    CArray<CAudioParamRegistryBase*> m_registries;
    platform::SpinLock m_poolLock;
    CArray<CAudioParamSubscription*> m_subscriptionChunks;
    CAudioParamSubscription* m_freeSubscriptions = nullptr;
    struct CNotificationQueue;
    CNotificationQueue* m_deferredCalls = nullptr;
    std::int32_t m_holdCount = 0;
    std::int32_t m_writeCount = 0;
    platform::SpinLock m_countLock;
    CMap<CString, CRemap> m_remaps;
    CArray<CSharedParam*> m_sharedParams; // owned, in creation order
    platform::SpinLock m_ownEnvLock; // stands in for the environment's lock before init found one
    CAudioParamAudioWriteQueue m_audioWrites;
};

} // namespace kep
