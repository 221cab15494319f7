/*
 * Delivers events from named senders to listeners, on the sending thread or through the bridge of
 * the listener's thread context. An operation takes a counted hold on the sender's entry with
 * acquireEntry, works under the entry's mutex and ends with releaseEntry, which frees an unused
 * entry. sendEvent queues or posts one call per reachable listener, then runQueue runs the calls
 * waiting for its thread. Calls left over after an error get a copy of the arguments from
 * keepArgsOfSend, since the sender's own map may not outlive the send. A process-wide map finds
 * registries by number.
 */
#include "Core/CObjectEventRegistry.h"

#include "Core/CObject.h"
#include "Core/CObjectEventBridge.h"

#include <atomic>
#include <memory>
#include <type_traits>

namespace kep {

namespace {

// The process-wide registry map. The mutex is constant-initialised, so the map can be set up and
// torn down in any order relative to other static state.
constinit std::recursive_mutex registryMapMutex;
// Does not own the registries: freeing the map leaves them alive, and each takes its own entry out
// in its destructor.
CMap<std::int32_t, CObjectEventRegistry*>* registryMap = nullptr; // guarded by registryMapMutex
std::int32_t registryCounter = 0;                                  // guarded by registryMapMutex

// Numbers of sends, which tell a send's own queued calls apart.
std::atomic<std::uint64_t> sendSerialCounter{1};

} // namespace

// Starts with no references: keepArgsOfSend adds one for each call that uses the copy, and
// releaseArgs deletes it when the last of them has run or been dropped.
struct CObjectEventRegistry::CSharedArgs {
    explicit CSharedArgs(const CAttrMap& source) : map(source) {}

    static void* operator new(std::size_t size) { return poolAllocBytes(size); }
    static void operator delete(void* p) noexcept { poolFree(p); }

    CAttrMap map;
    std::int32_t references = 0; // calls that use map; guarded by the entry's mutex
};

// The use count is under the registry's mutex and the rest under the entry's own, so an entry can
// be found, held and freed without taking its mutex.
struct CObjectEventRegistry::CSenderEntry {
    explicit CSenderEntry(const CString& senderName) : sender(senderName) {}

    static void* operator new(std::size_t size) { return poolAllocBytes(size); }
    static void operator delete(void* p) noexcept { poolFree(p); }

    const CString sender;
    platform::RecursiveMutex mutex; // guards events, queue and runIndex
    std::int32_t useCount = 0;      // guarded by the registry's mutex
    CMap<CString, CMap<CObject*, CListenerRecord>> events;
    CArray<CCallRecord, 1> queue;   // room for one record inline
    // Records before this index are all done. Later ones may be done too, while a call of another
    // thread still waits ahead of them.
    std::int32_t runIndex = 0;      // first record not yet run
};

static_assert(std::is_trivially_copyable_v<std::thread::id>, "call records are moved with memcpy");

CObjectEventRegistry::CObjectEventRegistry()
{
    std::lock_guard<std::recursive_mutex> guard(registryMapMutex);
    m_id = ++registryCounter;
    if (registryMap != nullptr) {
        registryMap->findOrInsert(m_id)->value = this;
    }
}

CObjectEventRegistry::~CObjectEventRegistry()
{
    {
        // Leaving the map comes first: sendEventToRegistry holds this mutex for its whole send, so
        // such a send has either finished by now or no longer finds this registry.
        std::lock_guard<std::recursive_mutex> guard(registryMapMutex);
        if (registryMap != nullptr) {
            auto* node = registryMap->find(m_id);
            if (node != nullptr && node->value == this) {
                registryMap->eraseNode(node);
            }
        }
    }
    for (auto& node : m_senders) {
        CSenderEntry* entry = node.value;
        // Records that are done have already given up their shared arguments; only the waiting
        // ones still hold a reference.
        for (std::int32_t i = entry->runIndex; i < entry->queue.count(); ++i) {
            if (!entry->queue[i].done) {
                dropCall(entry->queue[i]);
            }
        }
        delete entry;
    }
    m_senders.clear();
}

// ---- the process-wide map ---------------------------------------------------------------------

void CObjectEventRegistry::initRegistryMap()
{
    // Allocated before the lock is taken; if a map already exists, this one is simply freed on
    // return.
    auto created = std::make_unique<CMap<std::int32_t, CObjectEventRegistry*>>();
    std::lock_guard<std::recursive_mutex> guard(registryMapMutex);
    if (registryMap == nullptr) {
        registryMap = created.release();
    }
}

void CObjectEventRegistry::finalizeRegistryMap()
{
    // Declared before the guard and so destroyed after it: the map is freed once the mutex is
    // unlocked.
    std::unique_ptr<CMap<std::int32_t, CObjectEventRegistry*>> removed;
    std::lock_guard<std::recursive_mutex> guard(registryMapMutex);
    removed.reset(registryMap);
    registryMap = nullptr;
}

CError* CObjectEventRegistry::sendEventToRegistry(std::int32_t registryId, const CString& sender,
                                                  const CString& event, CAttrMap& args)
{
    // The map's mutex stays held, so that the registry's tree cannot be destroyed meanwhile.
    std::lock_guard<std::recursive_mutex> guard(registryMapMutex);
    if (registryMap == nullptr) {
        return nullptr;
    }
    const auto* node = registryMap->find(registryId);
    return node != nullptr ? node->value->sendEvent(sender, event, args, true) : nullptr;
}

bool CObjectEventRegistry::isRegistered(std::int32_t registryId)
{
    std::lock_guard<std::recursive_mutex> guard(registryMapMutex);
    // The answer holds only while the mutex is held; the registry may leave the map right after
    // the return.
    return registryMap != nullptr && registryMap->find(registryId) != nullptr;
}

// ---- sender entries -----------------------------------------------------------------------------

CObjectEventRegistry::CSenderEntry* CObjectEventRegistry::acquireEntry(const CString& sender, bool create)
{
    std::lock_guard<platform::RecursiveMutex> guard(m_mutex);
    auto* node = create ? m_senders.findOrInsert(sender) : m_senders.find(sender);
    if (node == nullptr) {
        return nullptr;
    }
    // A name just inserted has no entry yet. It gets one under the same lock, so no other thread
    // meets the null.
    if (node->value == nullptr) {
        node->value = new CSenderEntry(sender);
    }
    ++node->value->useCount;
    return node->value;
}

void CObjectEventRegistry::releaseEntry(CSenderEntry* entry, std::int32_t recordChange)
{
    std::lock_guard<platform::RecursiveMutex> guard(m_mutex);
    // The -1 gives back the hold of acquireEntry. First listener: 0 to 1 on acquire, then 1 + 1 -
    // 1 = 1, and the entry stays. Removing it: 1 to 2 on acquire, then 2 - 1 - 1 = 0, and the
    // entry is freed.
    entry->useCount += recordChange - 1;
    if (entry->useCount <= 0) {
        // The name passed here is stored in the entry, so the delete must come after the erase. No
        // call is still waiting at this point: queued calls belong to listeners with a record, and
        // removing a record drops that listener's calls.
        m_senders.erase(entry->sender);
        delete entry;
    }
}

void CObjectEventRegistry::dropCall(CCallRecord& record) noexcept
{
    record.done = true;
    releaseArgs(record.shared);
    record.shared = nullptr;
    record.args = nullptr;
}

void CObjectEventRegistry::releaseArgs(CSharedArgs* shared) noexcept
{
    if (shared != nullptr && --shared->references == 0) {
        delete shared;
    }
}

void CObjectEventRegistry::emptyQueueIfIdle(CSenderEntry& entry) noexcept
{
    // Stops at the first waiting record: with done, waiting, done the index moves from 0 to 1 and
    // the queue is kept. Only when no record waits is the array cleared and reused from 0.
    while (entry.runIndex < entry.queue.count() && entry.queue[entry.runIndex].done) {
        ++entry.runIndex;
    }
    if (entry.runIndex >= entry.queue.count()) {
        entry.queue.clear();
        entry.runIndex = 0;
    }
}

std::int32_t CObjectEventRegistry::getSenderCount()
{
    std::lock_guard<platform::RecursiveMutex> guard(m_mutex);
    return m_senders.count();
}

// ---- listening ----------------------------------------------------------------------------------

void CObjectEventRegistry::addListener(CObject* listener, const CString& handlerName, const CString& sender,
                                       const CString& event, const CEventHandler* handler)
{
    CSenderEntry* entry = acquireEntry(sender, true);
    std::int32_t added = 0;
    {
        std::lock_guard<platform::RecursiveMutex> guard(entry->mutex);
        auto& listeners = entry->events.findOrInsert(event)->value;
        auto* record = listeners.find(listener);
        if (record == nullptr) {
            record = listeners.findOrInsert(listener);
            added = 1;
        }
        // Only the pointer is kept, so the handler entry must outlive this record and the calls
        // queued from it.
        record->value.handler = handler;
        record->value.handlerName = handlerName;
    }
    // The entry's mutex is released before this call, which may delete the entry and the mutex
    // with it.
    releaseEntry(entry, added);
}

void CObjectEventRegistry::removeListener(CObject* listener, const CString& sender, const CString& event)
{
    CSenderEntry* entry = acquireEntry(sender, false);
    if (entry == nullptr) {
        return;
    }
    std::int32_t removed = 0;
    {
        // Handlers from the queue run under this mutex, so a removal on another thread waits until
        // the running one has returned.
        std::lock_guard<platform::RecursiveMutex> guard(entry->mutex);
        auto* listeners = entry->events.find(event);
        auto* record = listeners != nullptr ? listeners->value.find(listener) : nullptr;
        if (record != nullptr) {
            // Matches the listener alone, so its waiting calls go whatever event or thread queued
            // them, and the queue keeps no pointer to it.
            for (std::int32_t i = entry->runIndex; i < entry->queue.count(); ++i) {
                CCallRecord& call = entry->queue[i];
                if (!call.done && call.listener == listener) {
                    dropCall(call);
                }
            }
            emptyQueueIfIdle(*entry);
            listeners->value.eraseNode(record);
            if (listeners->value.isEmpty()) {
                entry->events.eraseNode(listeners);
            }
            removed = 1;
        }
    }
    releaseEntry(entry, -removed);
}

void CObjectEventRegistry::getListeners(const CString& sender, const CString& event, CArray<CObject*>& out)
{
    CSenderEntry* entry = acquireEntry(sender, false);
    if (entry == nullptr) {
        return;
    }
    {
        std::lock_guard<platform::RecursiveMutex> guard(entry->mutex);
        if (auto* listeners = entry->events.find(event)) {
            for (auto& record : listeners->value) {
                // Plain pointers: once the mutex is released, nothing here keeps a listener from
                // being removed.
                out.add(record.key);
            }
        }
    }
    releaseEntry(entry, 0);
}

// ---- sending ------------------------------------------------------------------------------------

CError* CObjectEventRegistry::sendEvent(const CString& sender, const CString& event, CAttrMap& args,
                                        bool alwaysPost)
{
    CSenderEntry* entry = acquireEntry(sender, false);
    if (entry == nullptr) {
        return nullptr;
    }
    // Reached only when the sender has an entry; otherwise args is left unchanged.
    args.setFromString("sender", sender);
    args.setFromString("event-name", event);

    const std::thread::id self = std::this_thread::get_id();
    const std::uint64_t serial = sendSerialCounter.fetch_add(1, std::memory_order_relaxed);
    bool queued = false;
    CError* result = nullptr;
    {
        std::lock_guard<platform::RecursiveMutex> guard(entry->mutex);
        if (const auto* listeners = entry->events.find(event)) {
            for (const auto& node : listeners->value) {
                CObject* listener = node.key;
                std::thread::id thread;
                CObjectEventBridge* bridge = nullptr;
                if (listener->getThreadContext(thread, bridge) == nullptr) {
                    continue;
                }
                // Queued rather than run here, because a handler may add or remove listeners and
                // so change the map being walked.
                if (thread == self && !alwaysPost) {
                    *entry->queue.addNew() = CCallRecord{listener, node.value.handler, self, serial, &args, nullptr, false};
                    queued = true;
                } else if (bridge != nullptr) {
                    args.setFromString("listener", listener->getFullName());
                    args.setInt("listener-id", listener->getId());
                    args.setFromString("listener-proc", node.value.handlerName);
                    result = bridge->postCall(args);
                    if (result != nullptr) {
                        break;
                    }
                }
            }
        }
    }
    // After a failed post the calls already queued by this scan are not run; they wait for a later
    // send.
    if (result == nullptr) {
        // Needed even when this send queued nothing: calls that an earlier failed send of this
        // thread left in the entry run now.
        result = runQueue(*entry);
    }
    if (queued) {
        keepArgsOfSend(*entry, serial, args);
    }
    releaseEntry(entry, 0);
    return result;
}

// The guard lasts for one pass, so other threads can get the entry between two handlers. Each pass
// searches again from runIndex, because a handler may have appended, dropped or cleared records.
CError* CObjectEventRegistry::runQueue(CSenderEntry& entry)
{
    const std::thread::id self = std::this_thread::get_id();
    for (;;) {
        std::lock_guard<platform::RecursiveMutex> guard(entry.mutex);
        std::int32_t found = -1;
        for (std::int32_t i = entry.runIndex; i < entry.queue.count(); ++i) {
            const CCallRecord& call = entry.queue[i];
            if (!call.done && call.thread == self) {
                found = i;
                break;
            }
        }
        if (found < 0) {
            emptyQueueIfIdle(entry);
            return nullptr;
        }
        // Taken out of the waiting set before it runs, so that it runs at most once; the record
        // itself may move while the handler runs (nested sends append to the queue).
        const CCallRecord call = entry.queue[found];
        entry.queue[found].done = true;
        // The reference passes to the local call, which releases it after the handler returns; the
        // arguments stay valid until then.
        entry.queue[found].shared = nullptr;
        emptyQueueIfIdle(entry);

        CError* err = call.handler->call(call.listener, *call.args);
        releaseArgs(call.shared);
        if (err != nullptr) {
            return err;
        }
    }
}

// Does something only after an error: a send that succeeds has no waiting calls left. Without the
// copy, the remaining records would point to a map that the caller may change or destroy.
void CObjectEventRegistry::keepArgsOfSend(CSenderEntry& entry, std::uint64_t serial, const CAttrMap& args)
{
    std::lock_guard<platform::RecursiveMutex> guard(entry.mutex);
    CSharedArgs* copy = nullptr;
    for (std::int32_t i = entry.runIndex; i < entry.queue.count(); ++i) {
        CCallRecord& call = entry.queue[i];
        // Calls of an outer send on the same thread are skipped: their map is still in use by that
        // send, which makes its own copy if it needs one.
        if (call.done || call.sendSerial != serial || call.shared != nullptr) {
            continue;
        }
        if (copy == nullptr) {
            // Made at the first match and shared by the rest: three waiting calls give one map
            // with 3 references, and the third release deletes it.
            copy = new CSharedArgs(args);
        }
        call.args = &copy->map;
        call.shared = copy;
        ++copy->references;
    }
}

} // namespace kep
