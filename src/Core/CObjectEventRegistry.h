#pragma once
// The event registry of one object tree: made together with the tree's root and owned by it (the
// root's destructor frees it); every object of the tree points to it. The shared tree has none.
//
// It hands out the tree's object ids: a counter that starts at 0, taken under a short spin lock so
// that any thread may attach objects. The root takes id 0 and every object attached later the next
// one; ids are never reused within a tree, so an id tells a live object from a later one that took
// over its full name.
//
// It keeps who listens to what: per sender full name an entry with, per event, the listeners in the
// order of their addresses (each with its handler), and a queue of calls waiting to run. A send
// scans the listeners of its event: a listener whose thread context is the sending thread gets a
// call record in the queue, any other gets the call posted through its context's bridge. Then the
// sending thread runs the waiting records that it queued, one by one, each under the entry's mutex.
// A handler that sends from the same sender on the same thread appends to the same queue, and the
// inner send runs every waiting record of its thread (the outer send's included) before it returns,
// so deliveries from one sender on one thread keep their order across nested sends. Each record
// runs with the arguments of the send that queued it.
//
// Every registry has a number (getId, from 1) in the process-wide registry map, by which code
// outside the tree sends events into it (sendEventToRegistry). The map lives from initRegistryMap
// to finalizeRegistryMap (start-up and its mirror); registries made outside that time get a number
// but are not entered.
//
// Implementation notes (lock order): the registry-map mutex, then a registry's mutex, then a sender
// entry's mutex, all recursive. The registry mutex is held only briefly and never while an entry
// mutex is taken; an entry's mutex is held while its listeners are scanned (so postCall runs under
// it) and while each queued handler runs, and such a handler may send further events, which takes
// the registry mutex and other entries' mutexes. A sender entry lives while its use count (listener
// records plus operations in progress on it) is above 0.

#include "Core/CArray.h"
#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "Core/CMap.h"
#include "Core/CMemPool.h"
#include "Core/CObjectClassInfo.h"
#include "Core/CString.h"
#include "Platform/RecursiveMutex.h"
#include "Platform/SpinLock.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

namespace kep {

class CObject;

class CObjectEventRegistry {
public:
    // Takes the next number of the process-wide map and enters the registry there.
    CObjectEventRegistry();
    // Leaves the map, then frees every sender entry. No send, listen or unlisten may be running.
    ~CObjectEventRegistry();
    CObjectEventRegistry(const CObjectEventRegistry&) = delete;
    CObjectEventRegistry& operator=(const CObjectEventRegistry&) = delete;

    static void* operator new(std::size_t size) { return poolAllocBytes(size); }
    static void operator delete(void* p) noexcept
    {
        if (p != nullptr) {
            poolFree(p);
        }
    }

    // The registry's number in the process-wide map (1 for the first registry). Any thread.
    std::int32_t getId() const noexcept { return m_id; }

    // The next object id of the tree. Any thread.
    std::int32_t takeObjectId() noexcept
    {
        platform::SpinLockGuard guard(m_idLock);
        return m_objectIdCounter++;
    }

    // Any thread. Records that listener runs handler (named handlerName, of its own class) for
    // event of the object whose full name is sender; an existing record is overwritten.
    void addListener(CObject* listener, const CString& handlerName, const CString& sender, const CString& event,
                     const CEventHandler* handler);
    // Any thread. Drops the record; calls of that listener still waiting in the sender's queue are
    // dropped too.
    void removeListener(CObject* listener, const CString& sender, const CString& event);
    // Any thread. Appends the listeners of event from sender (in address order) to out.
    void getListeners(const CString& sender, const CString& event, CArray<CObject*>& out);
    // Any thread. Sends event from sender (a full name): "sender" and "event-name" are set in args;
    // listeners of the calling thread's context run before the return (unless alwaysPost), others
    // get the call posted. Null when nobody listens. The first error of a post or a handler ends
    // the send and is returned; calls not yet run stay queued for the next send on this thread.
    CError* sendEvent(const CString& sender, const CString& event, CAttrMap& args, bool alwaysPost);

    // Any thread. The number of sender entries (senders with listeners or an operation running).
    std::int32_t getSenderCount();

    // ---- the process-wide registry map ----

    // Start-up (after the memory pools): creates the empty map. Repeated calls do nothing.
    static void initRegistryMap();
    // Unload: frees the map (registries still alive stay valid but can no longer be found).
    static void finalizeRegistryMap();
    // Any thread. Under the map's mutex, posts event from sender into the registry numbered
    // registryId (sendEvent with alwaysPost), so that each listener runs on its own context thread.
    // Null when there is no such registry.
    static CError* sendEventToRegistry(std::int32_t registryId, const CString& sender, const CString& event,
                                       CAttrMap& args);
    // Any thread. True while the registry numbered registryId (and so its tree) lives in the map.
    static bool isRegistered(std::int32_t registryId);

private:
    struct CListenerRecord {
        const CEventHandler* handler = nullptr; // entry of the listener's class descriptor
        CString handlerName;                    // the event run on the listener when posted
    };
    // An argument map copied for the calls of a send that outlive it; shared by those calls.
    struct CSharedArgs;
    // A call waiting in a sender's queue. Plain data: the queue moves records with memcpy.
    struct CCallRecord {
        CObject* listener;
        const CEventHandler* handler;
        std::thread::id thread;  // the thread that queued it, the only one that runs it
        std::uint64_t sendSerial; // the send that queued it
        CAttrMap* args;          // the send's own map while it runs, afterwards shared->map
        CSharedArgs* shared;     // owned reference, or null while args is the send's own map
        bool done;               // run or dropped
    };
    struct CSenderEntry;

    CSenderEntry* acquireEntry(const CString& sender, bool create);
    // Ends an operation on entry and applies recordChange (listener records added or removed) to
    // its use count; frees the entry at 0.
    void releaseEntry(CSenderEntry* entry, std::int32_t recordChange);
    static void releaseArgs(CSharedArgs* shared) noexcept;
    static void dropCall(CCallRecord& record) noexcept;
    static void emptyQueueIfIdle(CSenderEntry& entry) noexcept;
    CError* runQueue(CSenderEntry& entry);
    static void keepArgsOfSend(CSenderEntry& entry, std::uint64_t serial, const CAttrMap& args);

    std::int32_t m_id = 0;
    platform::SpinLock m_idLock;          // guards the counter
    std::int32_t m_objectIdCounter = 0;   // next object id
    platform::RecursiveMutex m_mutex;     // guards m_senders and the entries' use counts
    CMap<CString, CSenderEntry*> m_senders;
};

} // namespace kep
