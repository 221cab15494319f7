/*
 * Queues visualisation records from an owning instance to the editors that listen, and keeps the
 * names shown for the slots. An owner claims a slot and posts records to the tail of a per-name
 * list; editors read each list from the tail back, and an item leaves when its readers are
 * complete, when it expires or when its name or slot is cleared. Listen changes travel the other
 * way, as deltas that the owner collects. Removal follows one pattern: detach under the data lock,
 * drop the references under that lock, then delete records and items after it is released.
 */
#include "Audio/CAudioVizSlotManager.h"

#include "Core/CObjArray.h"
#include "Core/COutputStream.h"

#include <mutex>
#include <new>
#include <utility>

namespace kep {

namespace {

constexpr const char* kCAudioVizSlotManagerSourcePath = "Audio/CAudioVizSlotManager";

using CItem = CAudioVizSlotManager::CItem;

// The creation mutex outlives every start and stop of the module; the manager pointer is set up
// and torn down by the module's steps.
platform::RecursiveMutex& creationMutex()
{
    static platform::RecursiveMutex mutex;
    return mutex;
}

// Read and written under creationMutex() only. The lock protects the pointer, not the use a caller
// makes of the manager afterwards.
CAudioVizSlotManager* g_manager = nullptr;

// Items, maps and name records are pool blocks: the audio thread makes items and data maps.
template <typename T, typename... Args> T* slotPoolMake(Args&&... args)
{
    return CObjArray<T>::makeItem(std::forward<Args>(args)...);
}

// The slot destructor passes maps that may never have been made, so null has to stay acceptable
// here.
template <typename T> void slotPoolDestroy(T* object) noexcept
{
    CObjArray<T>::deleteItem(object);
}

// Frees a chain of items (linked by next) whose records were already released.
void destroyItems(CItem* chain) noexcept
{
    while (chain != nullptr) {
        // Read before the destroy, because the link lives inside the block that is being freed.
        CItem* next = chain->next;
        slotPoolDestroy(chain);
        chain = next;
    }
}

// With the slot's data lock held: drops the reference each item of chain holds; the records whose
// count ran out are chained (through their next) onto dead, to be deleted after the lock.
void dropItemRefs(CItem* chain, CAudioVizData*& dead) noexcept
{
    for (CItem* item = chain; item != nullptr; item = item->next) {
        // A record that a reader still holds survives this drop; the releaseRecord call that ends
        // its count deletes it.
        if (item->record != nullptr && item->record->dropRef()) {
            item->record->next = dead;
            dead = item->record;
        }
        // Clearing the pointer keeps a second pass over the same chain from dropping the reference
        // twice.
        item->record = nullptr;
    }
}

// Follows the links that dropItemRefs built. The records must be off every item by then, since
// nothing here looks at a count.
void deleteRecords(CAudioVizData* dead) noexcept
{
    while (dead != nullptr) {
        CAudioVizData* next = dead->next;
        delete dead;
        dead = next;
    }
}

// With the slot's data lock held: every item of data chained into one list (the map freed).
CItem* chainAll(CAudioVizSlotManager::CDataMap* data) noexcept
{
    // freeSlotData also calls this without the lock, which works because its map has already been
    // taken out of the slot.
    CItem* chain = nullptr;
    if (data == nullptr) {
        return nullptr;
    }
    for (auto& node : *data) {
        CItem* item = node.value.first;
        while (item != nullptr) {
            CItem* next = item->next;
            // Pushing at the front reverses the order, so a list A, B becomes B, A. Only next is
            // valid in the result; prev keeps its old value.
            item->next = chain;
            chain = item;
            item = next;
        }
        node.value.first = node.value.last = nullptr;
    }
    slotPoolDestroy(data);
    return chain;
}

// A missing neighbour means the item is at that end, so the list's own pointer moves instead.
// Taking B out of A, B, C links A with C; taking out a sole item leaves first and last null.
void unlink(CAudioVizSlotManager::CItemList& list, CItem* item) noexcept
{
    (item->prev != nullptr ? item->prev->next : list.first) = item->next;
    (item->next != nullptr ? item->next->prev : list.last) = item->prev;
    // Both links are lost here, so a caller that is walking the list must fetch the neighbour
    // first.
    item->next = item->prev = nullptr;
}

} // namespace

// Takes no locks, so no thread may still be using the slot. The references go before the items,
// because dropItemRefs reads each record through its item.
CAudioVizSlotManager::CSlot::~CSlot()
{
    CAudioVizData* dead = nullptr;
    CItem* chain = chainAll(data);
    data = nullptr;
    dropItemRefs(chain, dead);
    deleteRecords(dead);
    destroyItems(chain);
    for (CNameRecord* record : names) {
        slotPoolDestroy(record);
    }
    names.clear();
    slotPoolDestroy(pendingListens);
    slotPoolDestroy(listenCounts);
}

CAudioVizSlotManager::~CAudioVizSlotManager() = default;

// Frees nothing: a manager that still exists must go through finalizeStatics first, or its pointer
// is lost.
void CAudioVizSlotManager::initStatics()
{
    std::lock_guard<platform::RecursiveMutex> guard(creationMutex());
    g_manager = nullptr;
}

// Pointers handed out by acquire or current dangle after this, so the instances must have stopped
// using them.
void CAudioVizSlotManager::finalizeStatics()
{
    std::lock_guard<platform::RecursiveMutex> guard(creationMutex());
    delete g_manager;
    g_manager = nullptr;
}

CAudioVizSlotManager* CAudioVizSlotManager::acquire(std::int32_t& instance)
{
    std::lock_guard<platform::RecursiveMutex> guard(creationMutex());
    if (g_manager == nullptr) {
        g_manager = new CAudioVizSlotManager();
    }
    // Incremented before use from 0, so the first caller gets 1 and the numbers stay clear of -1,
    // the owner value of a free slot. A new manager starts again at 1.
    instance = ++g_manager->m_instanceCounter;
    return g_manager;
}

CAudioVizSlotManager* CAudioVizSlotManager::current() noexcept
{
    std::lock_guard<platform::RecursiveMutex> guard(creationMutex());
    return g_manager;
}

CAudioVizSlotManager::CSlot* CAudioVizSlotManager::getSlot(std::int32_t s) noexcept
{
    return s >= 0 && s < kSlotCount ? &m_slots[s] : nullptr;
}

CAudioVizSlotManager::CSlot* CAudioVizSlotManager::claimSlot(std::int32_t s, std::int32_t instance)
{
    CSlot* slot = getSlot(s);
    if (slot == nullptr) {
        return nullptr;
    }
    std::lock_guard<platform::RecursiveMutex> guard(slot->dataLock);
    // Any owner blocks the claim, also instance itself: claiming twice without a release gives
    // null the second time.
    if (slot->owner != -1) {
        return nullptr;
    }
    slot->owner = instance;
    return slot;
}

void CAudioVizSlotManager::releaseSlot(std::int32_t s, std::int32_t instance)
{
    CSlot* slot = getSlot(s);
    if (slot == nullptr) {
        return;
    }
    CDataMap* data = nullptr;
    {
        std::lock_guard<platform::RecursiveMutex> guard(slot->dataLock);
        if (slot->owner != instance) {
            return;
        }
        // The owner and the data map go in one locked step. If the map were detached later, a new
        // owner could claim the slot in between and lose its first posts.
        slot->owner = -1;
        data = slot->data;
        slot->data = nullptr;
    }
    // Runs after the lock is left and before m_mutex is taken, so the slot lock and the manager
    // mutex are not held together. Listen deltas and counts stay in the slot.
    freeSlotData(slot, data);
    std::lock_guard<platform::RecursiveMutex> guard(m_mutex);
    const std::int32_t at = findNameRecord(*slot, instance);
    if (at >= 0) {
        // The array holds plain pointers, so the record is fetched before its entry is removed and
        // is then freed separately.
        CNameRecord* record = slot->names[at];
        slot->names.removeAt(at);
        slotPoolDestroy(record);
    }
    // Waiting claims retry when the generation changes, so a slot that becomes free always changes
    // it, also when the displayed name stays (the waiting instance may be the one that names it).
    ++m_namesGeneration;
}

// The owner is not checked here, so the caller must hold the claim on the slot.
bool CAudioVizSlotManager::tryPostData(CSlot* slot, const CString& name, CAudioVizData* record,
                                       std::int32_t expectedReaders, double time)
{
    if (!slot->dataLock.try_lock()) {
        return false;
    }
    // Releasing or clearing a slot leaves no map, so the first post afterwards makes a new one.
    if (slot->data == nullptr) {
        slot->data = slotPoolMake<CDataMap>();
    }
    CItemList& list = slot->data->findOrInsert(name)->value;
    CItem* item = slotPoolMake<CItem>();
    item->postTime = time;
    item->record = record;
    item->expectedReaders = expectedReaders;
    // Appending at the tail keeps each list in posting order. expireData relies on it to stop at
    // the first young item, and takeUnread to stop at the first item already taken.
    item->prev = list.last;
    (list.last != nullptr ? list.last->next : list.first) = item;
    list.last = item;
    slot->dataLock.unlock();
    return true;
}

bool CAudioVizSlotManager::expireData(CSlot* slot, double now)
{
    if (!slot->dataLock.try_lock()) {
        return false;
    }
    // With now at 10.0 the limit is 9.25: an item posted at 9.2 goes, one posted at exactly 9.25
    // stays.
    const double limit = now - kExpirySeconds;
    CItem* chain = nullptr;
    CAudioVizData* dead = nullptr;
    if (slot->data != nullptr) {
        for (auto& node : *slot->data) {
            CItemList& list = node.value;
            while (list.first != nullptr && list.first->postTime < limit) {
                CItem* item = list.first;
                unlink(list, item);
                // unlink has cleared next, so the link is free to carry the chain of removed
                // items.
                item->next = chain;
                chain = item;
            }
        }
    }
    dropItemRefs(chain, dead);
    slot->dataLock.unlock();
    // Deleting after the unlock keeps the time short in which an editor would find the lock taken.
    deleteRecords(dead);
    destroyItems(chain);
    return true;
}

void CAudioVizSlotManager::takeUnread(CSlot* slot, const CString& name, std::int32_t reader,
                                      CArray<CAudioVizData*>& out)
{
    CItem* done = nullptr;
    CAudioVizData* dead = nullptr;
    {
        std::lock_guard<platform::RecursiveMutex> guard(slot->dataLock);
        auto* node = slot->data != nullptr ? slot->data->find(name) : nullptr;
        if (node == nullptr) {
            return;
        }
        CItemList& list = node->value;
        CItem* item = list.last;
        while (item != nullptr) {
            // Saved now because unlink below clears prev.
            CItem* older = item->prev;
            bool taken = false;
            for (const std::int32_t r : item->readers) {
                taken = taken || r == reader;
            }
            if (taken) {
                break; // every older item was taken by this reader before
            }
            // Counted for the caller before the item can give up its own reference. With a count
            // of 1 it goes to 2 here and back to 1 if the item leaves, so the record in out stays
            // alive.
            ++item->record->refCount;
            out.add(item->record);
            // With 2 expected readers the first is noted (0 + 1 < 2) and the second removes the
            // item (1 + 1 is not below 2). With 0 or 1 expected, the first take removes it.
            if (item->readers.count() + 1 < item->expectedReaders) {
                item->readers.add(reader);
            } else {
                unlink(list, item);
                item->next = done;
                done = item;
            }
            item = older;
        }
        dropItemRefs(done, dead);
    }
    deleteRecords(dead);
    destroyItems(done);
}

// The slot must be the one the record was taken from, because that slot's data lock guards the
// count.
void CAudioVizSlotManager::releaseRecord(CSlot* slot, CAudioVizData* record)
{
    bool last = false;
    {
        std::lock_guard<platform::RecursiveMutex> guard(slot->dataLock);
        last = record->dropRef();
    }
    if (last) {
        delete record;
    }
}

void CAudioVizSlotManager::dropName(CSlot* slot, const CString& name)
{
    if (!slot->dataLock.try_lock()) {
        return; // left to expiry
    }
    CItem* chain = nullptr;
    CAudioVizData* dead = nullptr;
    if (auto* node = slot->data != nullptr ? slot->data->find(name) : nullptr) {
        // The list is already linked through next, so its head serves as the chain. It is read
        // before eraseNode destroys the node that holds it.
        chain = node->value.first;
        slot->data->eraseNode(node);
    }
    dropItemRefs(chain, dead);
    slot->dataLock.unlock();
    deleteRecords(dead);
    destroyItems(chain);
}

// Unlike releaseSlot this keeps the owner, so posting can go on into a new map.
void CAudioVizSlotManager::clearSlotData(CSlot* slot)
{
    CDataMap* data = nullptr;
    {
        std::lock_guard<platform::RecursiveMutex> guard(slot->dataLock);
        data = slot->data;
        slot->data = nullptr;
    }
    freeSlotData(slot, data);
}

void CAudioVizSlotManager::freeSlotData(CSlot* slot, CDataMap* data)
{
    if (data == nullptr) {
        return;
    }
    CItem* chain = chainAll(data);
    CAudioVizData* dead = nullptr;
    {
        // The map is private by now but its records are not: an editor may be releasing one it
        // took earlier, so the counts still need the lock.
        std::lock_guard<platform::RecursiveMutex> guard(slot->dataLock);
        dropItemRefs(chain, dead);
    }
    deleteRecords(dead);
    destroyItems(chain);
}

void CAudioVizSlotManager::addListen(std::int32_t s, const CString& name)
{
    changeListen(s, name, 1);
}

void CAudioVizSlotManager::removeListen(std::int32_t s, const CString& name)
{
    changeListen(s, name, -1);
}

void CAudioVizSlotManager::changeListen(std::int32_t s, const CString& name, std::int32_t delta)
{
    CSlot* slot = getSlot(s);
    if (slot == nullptr) {
        return;
    }
    std::lock_guard<platform::RecursiveMutex> guard(slot->listenLock);
    if (slot->pendingListens == nullptr) {
        slot->pendingListens = slotPoolMake<CPendingListenMap>();
    }
    auto* node = slot->pendingListens->findOrInsert(name);
    // Relies on a newly inserted value starting at 0. An add and a remove before the owner
    // collects cancel out; if the owner took the add first, the remove is left as -1 in a new map.
    node->value += delta;
    if (node->value == 0) {
        slot->pendingListens->eraseNode(node);
    }
}

CAudioVizSlotManager::CPendingListenMap* CAudioVizSlotManager::takePendingListens(CSlot* slot)
{
    // The audio thread does not wait for an editor's listen change: busy means next time.
    if (!slot->listenLock.try_lock()) {
        return nullptr;
    }
    // Ownership passes to the caller. Null means busy or nothing pending, and a map whose deltas
    // all cancelled out comes back empty rather than null.
    CPendingListenMap* taken = slot->pendingListens;
    slot->pendingListens = nullptr;
    slot->listenLock.unlock();
    return taken;
}

void CAudioVizSlotManager::freeListenMap(CPendingListenMap* map) noexcept
{
    slotPoolDestroy(map);
}

CAudioVizSlotManager::CListenMap& CAudioVizSlotManager::listenCountsOf(CSlot* slot)
{
    if (slot->listenCounts == nullptr) {
        slot->listenCounts = slotPoolMake<CListenMap>();
    }
    return *slot->listenCounts;
}

std::int32_t CAudioVizSlotManager::findNameRecord(const CSlot& slot, std::int32_t instance) noexcept
{
    for (std::int32_t i = 0; i < slot.names.count(); ++i) {
        if (slot.names[i]->instance == instance) {
            return i;
        }
    }
    return -1;
}

// First removes the records that texts no longer names, then updates or adds the rest. Existing
// records are edited in place, so a rename keeps its position and with it the displayed name.
void CAudioVizSlotManager::setInstanceSlotNames(const CMap<std::int32_t, CString>& texts, std::int32_t instance)
{
    std::lock_guard<platform::RecursiveMutex> guard(m_mutex);
    bool changed = false;
    for (CSlot& slot : m_slots) {
        if (slot.names.isEmpty() || texts.find(slotIndex(&slot)) != nullptr) {
            continue;
        }
        const std::int32_t at = findNameRecord(slot, instance);
        if (at < 0) {
            continue;
        }
        CNameRecord* record = slot.names[at];
        slot.names.removeAt(at);
        slotPoolDestroy(record);
        // Only index 0 is displayed. If instances 1 and 2 name a slot in that order, removing 1
        // brings up the text of 2 and counts as a change; removing 2 does not.
        changed = changed || at == 0 || slot.names.isEmpty();
    }
    for (const auto& node : texts) {
        CSlot* slot = getSlot(node.key);
        if (slot == nullptr) {
            continue;
        }
        const std::int32_t at = findNameRecord(*slot, instance);
        if (at >= 0) {
            CNameRecord* record = slot->names[at];
            if (!(record->text == node.value)) {
                record->text = node.value;
                changed = changed || at == 0;
            }
        } else {
            // Tested before the add: a new record is displayed only if the slot had none.
            changed = changed || slot->names.isEmpty();
            auto* record = slotPoolMake<CNameRecord>(CNameRecord{instance, node.value});
            slot->names.add(record);
        }
    }
    if (changed) {
        // One step per call, however many slots changed; a call that alters no displayed name
        // leaves the generation alone.
        ++m_namesGeneration;
    }
}

CError* CAudioVizSlotManager::writeSlotNames(COutputStream& stream)
{
    std::lock_guard<platform::RecursiveMutex> guard(m_mutex);
    // Counted in a pass of its own because the number precedes the entries. The mutex is held over
    // both passes, so the count matches what follows.
    std::int32_t named = 0;
    for (const CSlot& slot : m_slots) {
        named += slot.names.isEmpty() ? 0 : 1;
    }
    if (CError* err = stream.writeValue(named)) {
        return makeError(err, kCAudioVizSlotManagerSourcePath, __LINE__);
    }
    for (std::int32_t s = 0; s < kSlotCount; ++s) {
        if (m_slots[s].names.isEmpty()) {
            continue;
        }
        CError* err = stream.writeValue(s);
        if (err == nullptr) {
            // A failed write returns at once, with the count and earlier entries already in the
            // stream.
            err = stream.writeString(m_slots[s].names[0]->text);
        }
        if (err != nullptr) {
            return makeError(err, kCAudioVizSlotManagerSourcePath, __LINE__);
        }
    }
    return nullptr;
}

std::int32_t CAudioVizSlotManager::getNamesGeneration()
{
    std::lock_guard<platform::RecursiveMutex> guard(m_mutex);
    return m_namesGeneration;
}

} // namespace kep
