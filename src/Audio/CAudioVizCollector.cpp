/*
 * Carries visualization records from the audio thread to the editors and switches each record
 * source on or off by whether anyone listens. Each name has an entry with listen counts, a queue
 * of records and a stock of used ones. Editors queue listen changes, applyPendingChanges turns
 * them into counts and writes of the "-enable" parameter, postVizData queues records, and
 * writeVizData streams them and gives them back for reuse. Groups may also be bound to export
 * slots, which the slot manager shares between instances. The audio side tries locks or swaps
 * pointers for records, and leaves objects it is done with on retired lists that the editor calls
 * free.
 */
#include "Audio/CAudioVizCollector.h"

#include "Audio/CAudioEnv.h"
#include "Audio/CAudioParamAudioValueWriter.h"
#include "Audio/CAudioParamAudioWriteQueue.h"
#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamChangeContext.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamDef.h"
#include "Audio/CAudioParamEntry.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/CAudioVizDataMeter.h"
#include "Core/CObjArray.h"
#include "Core/CWriteSeqBuffer.h"
#include "Platform/MainLoop.h"

#include <cmath>
#include <mutex>
#include <utility>

namespace kep {

namespace {

constexpr const char* kCAudioVizCollectorSourcePath = "Audio/CAudioVizCollector";

// Lists, maps and queues are pool blocks: the audio thread makes some of them.
template <typename T, typename... Args> T* poolMake(Args&&... args)
{
    return CObjArray<T>::makeItem(std::forward<Args>(args)...);
}

template <typename T> void poolDestroy(T* object) noexcept
{
    CObjArray<T>::deleteItem(object);
}

// A backquote separates the fields of a slot name; texts that go into one carry apostrophes.
CString withoutBackquotes(const CString& text)
{
    CString out = text;
    for (int i = 0; i < out.length(); ++i) {
        if (out.charAt(i) == U'`') {
            // The replacement is one character long too, so i and the length stay right. "Kick`A"
            // becomes "Kick'A".
            out.replace(i, 1, CString("'"));
        }
    }
    return out;
}

} // namespace

// Watches the export-slot parameter: a change asks for a rebind at the next processing call and
// publishes the slot names again.
class CAudioVizCollector::CExportSlotParamListener : public CUpdateListener {
public:
    explicit CExportSlotParamListener(CAudioVizCollector* owner) : m_owner(owner) {}
    ~CExportSlotParamListener() override { listen(nullptr, nullptr); }
    void notify(const CUpdateRecord*) override
    {
        {
            // The flag is read and cleared together with the pending list, so it is set under the
            // same lock. The inner block ends the lock before updateSlotNames, which takes
            // parameter locks and calls the slot manager.
            platform::SpinLockGuard guard(m_owner->m_env->lock);
            m_owner->m_rebindRequested = true;
        }
        m_owner->updateSlotNames();
    }

private:
    // Not owned. The collector deletes its listeners first in its destructor, so this pointer
    // stays valid for as long as notify can come.
    CAudioVizCollector* m_owner;
};

// Watches one parameter that goes into the slot names.
class CAudioVizCollector::CNameParamListener : public CUpdateListener {
public:
    explicit CNameParamListener(CAudioVizCollector* owner) : m_owner(owner) {}
    ~CNameParamListener() override { listen(nullptr, nullptr); }
    void notify(const CUpdateRecord*) override { m_owner->updateSlotNames(); }

private:
    CAudioVizCollector* m_owner;
};

CAudioVizCollector::CAudioVizCollector()
{
    // -1 stands for no slot, since 0 is a valid slot index; readGroupSlots gives the same value.
    for (std::int32_t& s : m_exportSlots) {
        s = -1;
    }
}

CAudioVizCollector::~CAudioVizCollector()
{
    // The listeners go first, so that no notification can call updateSlotNames while the members
    // below are being freed.
    deleteListeners();
    poolDestroy(m_pendingSlotListens);
    freePendingListens(m_pendingListens);
    for (CHeldSlotListens& held : m_heldSlotListens) {
        if (held.deltas != nullptr) {
            // Maps the audio side was still working through join the retired ones, and the next
            // call frees them all together.
            m_retiredSlotListens.push(std::exchange(held.deltas, nullptr));
        }
    }
    releaseRetiredListens();
    for (auto& node : m_entries) {
        CVizEntry& entry = node.value;
        delete entry.enableWriter.exchange(nullptr);
        // The queued records hang from one place at a time: from published while held is set,
        // otherwise from handOver. published may still name records an editor has taken out, so it
        // must not be followed when held is clear.
        deleteChain(entry.held ? entry.published.first : entry.handOver.exchange(nullptr));
        deleteChain(std::exchange(entry.spare, nullptr));
        entry.returned.releaseAll([](CAudioVizData* record) { delete record; });
    }
}

void CAudioVizCollector::deleteListeners() noexcept
{
    for (std::int32_t i = 4; i >= 0; --i) {
        delete m_nameListeners[i];
        m_nameListeners[i] = nullptr;
    }
    delete m_exportSlotListener;
    m_exportSlotListener = nullptr;
}

CError* CAudioVizCollector::init()
{
    if (CError* err = CObject::init()) {
        return makeError(err, kCAudioVizCollectorSourcePath, __LINE__, getFullName());
    }
    CObject* shared = getSharedRoot();
    if (shared == nullptr) {
        return makeError(nullptr, kCAudioVizCollectorSourcePath, __LINE__, getFullName(),
                         "@kepstr_CAudioVizCollector_init_NoSharedTree The shared object tree is missing.");
    }
    if (CError* err = shared->findObjectChecked(m_enableDef, "audio.param-enable-viz")) {
        return makeError(err, kCAudioVizCollectorSourcePath, __LINE__, getFullName());
    }
    if (CError* err = findObjectByAttr(m_env, "env", true)) {
        return makeError(err, kCAudioVizCollectorSourcePath, __LINE__, getFullName());
    }
    if (CError* err = findObjectByAttr(m_paramCollector, "param-collector", true)) {
        return makeError(err, kCAudioVizCollectorSourcePath, __LINE__, getFullName());
    }
    const CString& exportParam = getAttrString("export-slot-param");
    // Without an export-slot parameter the slot manager stays null, and that null is what the
    // slot-related methods test before doing anything. No listeners are made either.
    if (exportParam.isEmpty()) {
        m_slotManager = nullptr;
        return nullptr;
    }
    m_slotManager = CAudioVizSlotManager::acquire(m_instance);
    // Neither generation has been read yet. With -1, the first number that differs from it counts
    // as a change for the reader and the binder alike.
    m_writerGeneration = -1;
    m_binderGeneration = -1;

    // Running init again thus replaces the listeners instead of adding a second set.
    deleteListeners();
    m_params[0] = m_paramCollector->getParam(exportParam);
    m_exportSlotListener = new CExportSlotParamListener(this);
    m_exportSlotListener->listen(m_paramCollector, m_params[0]);
    // The order fixes the places in m_params, where 0 is the export-slot parameter: 1 group names,
    // 2 instance name, 3 host track name, 4 and 5 the two options. updateSlotNames reads them by
    // these numbers.
    const CString names[5] = {
        CString("plugin.modMain.io-params.group-names"),
        CString("plugin.modMain.instance-name"),
        CString("plugin.modMain.host-track-name"),
        getAttrString("export-opt-param1"),
        getAttrString("export-opt-param2"),
    };
    for (int i = 0; i < 5; ++i) {
        // An option that names no parameter reads as 0 and needs no listener.
        if (names[i].isEmpty()) {
            continue;
        }
        m_params[i + 1] = m_paramCollector->getParam(names[i]);
        m_nameListeners[i] = new CNameParamListener(this);
        m_nameListeners[i]->listen(m_paramCollector, m_params[i + 1]);
    }
    // The listeners report changes, so the names as they stand now have to be published once by
    // hand.
    updateSlotNames();
    return nullptr;
}

CError* CAudioVizCollector::deinit()
{
    // Listeners are detached here but not deleted; the destructor or another init does that.
    if (m_exportSlotListener != nullptr) {
        m_exportSlotListener->listen(nullptr, nullptr);
    }
    for (CNameParamListener* listener : m_nameListeners) {
        if (listener != nullptr) {
            listener->listen(nullptr, nullptr);
        }
    }
    if (m_slotManager != nullptr && m_boundCount > 0) {
        for (std::int32_t g = 0; g < kGroupCount; ++g) {
            if (m_boundSlots[g] != nullptr) {
                // Deltas already taken from the slot would be lost with this instance. They are
                // folded into the slot's own counts before the release, so whoever claims the slot
                // next finds them there.
                settleHeldSlotListens(g, m_boundSlots[g]);
                m_slotManager->releaseSlot(m_exportSlots[g], m_instance);
            }
        }
    }
    return CObject::deinit();
}

CAudioVizCollector::CVizEntry& CAudioVizCollector::findOrAddViz(const CString& name)
{
    // The lock covers the lookup, not the use of the entry. Callers keep the reference afterwards,
    // and pending listen changes store it, so entries must stay at their address while the
    // collector lives.
    platform::SpinLockGuard guard(m_entryLock);
    return findOrAddVizLocked(name);
}

CAudioVizCollector::CVizEntry* CAudioVizCollector::tryFindOrAddViz(const CString& name)
{
    // Null means that the lock was busy, not that the name is unknown. The caller has to keep its
    // work and come back later, as applySlotListens does.
    if (!m_entryLock.tryLock()) {
        return nullptr;
    }
    CVizEntry& entry = findOrAddVizLocked(name);
    m_entryLock.unlock();
    return &entry;
}

CAudioVizCollector::CVizEntry& CAudioVizCollector::findOrAddVizLocked(const CString& name)
{
    auto* node = m_entries.findOrInsert(name);
    // A missing owner marks a node that was just inserted. name points at the node's own key, so
    // the two live equally long.
    if (node->value.owner == nullptr) {
        node->value.owner = this;
        node->value.name = &node->key;
    }
    return node->value;
}

void CAudioVizCollector::addListen(CVizEntry& entry)
{
    // The writer and the record pool must exist before the count can rise, because the audio
    // thread may act on the change as soon as it is in the list.
    prepareListen(entry);
    changeListen(entry, 1);
}

void CAudioVizCollector::removeListen(CVizEntry& entry)
{
    changeListen(entry, -1);
}

void CAudioVizCollector::changeListen(CVizEntry& entry, std::int32_t delta)
{
    releaseRetiredListens();
    // The audio thread tries the environment's lock at every block start, so the list never grows
    // under it: the list is taken out, changed and put back. Only editors put a list there, one at
    // a time, so the place is still empty when it goes back; a block start in between takes the
    // change up at the next one.
    std::lock_guard<platform::RecursiveMutex> editors(m_listenChangeMutex);
    CPendingListens* list = nullptr;
    {
        platform::SpinLockGuard guard(m_env->lock);
        list = std::exchange(m_pendingListens, nullptr);
    }
    if (list == nullptr) {
        list = poolMake<CPendingListens>();
    }
    bool found = false;
    // Changes to one entry add up in one item. A +1 and a -1 between two block starts leave a
    // delta of 0, which changeListenCount passes over without an enable write.
    for (CListenChange& change : list->items) {
        if (change.entry == &entry) {
            change.delta += delta;
            found = true;
            break;
        }
    }
    if (!found) {
        list->items.add(CListenChange{&entry, delta});
    }
    platform::SpinLockGuard guard(m_env->lock);
    m_pendingListens = list;
}

void CAudioVizCollector::addSlotListen(std::int32_t s, const CString& name)
{
    changeSlotListen(s, name, 1);
}

void CAudioVizCollector::removeSlotListen(std::int32_t s, const CString& name)
{
    changeSlotListen(s, name, -1);
}

void CAudioVizCollector::changeSlotListen(std::int32_t s, const CString& name, std::int32_t delta)
{
    // A slot listen is noted twice: with the slot manager, from where the instance bound to the
    // slot takes it, and in m_pendingSlotListens, which tells this collector's own writer what to
    // read. The two are independent, so the slot may belong to another instance.
    if (m_slotManager != nullptr) {
        if (delta > 0) {
            m_slotManager->addListen(s, name);
        } else {
            m_slotManager->removeListen(s, name);
        }
    }
    // Made before the spin lock is taken, so that building the map does not lengthen the hold. If
    // a map is already waiting, this one is given up at the end.
    CSlotCountMap* spare = poolMake<CSlotCountMap>();
    {
        platform::SpinLockGuard guard(m_slotListenLock);
        if (m_pendingSlotListens == nullptr) {
            m_pendingSlotListens = std::exchange(spare, nullptr);
        }
        CArray<CSlotCount>& slots = m_pendingSlotListens->findOrInsert(name)->value;
        bool found = false;
        for (CSlotCount& item : slots) {
            if (item.slot == s) {
                item.count += delta;
                found = true;
                break;
            }
        }
        if (!found) {
            slots.add(CSlotCount{s, delta});
        }
    }
    poolDestroy(spare);
}

void CAudioVizCollector::takePendingChangesLocked(CPendingListens*& list, bool& rebind) noexcept
{
    // The caller must hold the environment's lock, under which changeListen swaps the same
    // pointer. The two results are the arguments applyPendingChanges needs once the lock is
    // released, and the list passes to the caller.
    list = std::exchange(m_pendingListens, nullptr);
    rebind = m_slotManager != nullptr && m_rebindRequested;
    if (m_slotManager != nullptr) {
        m_rebindRequested = false;
    }
}

void CAudioVizCollector::freePendingListens(CPendingListens* list) noexcept
{
    poolDestroy(list);
}

void CAudioVizCollector::retirePendingListens(CPendingListens*& list) noexcept
{
    if (list != nullptr) {
        // The list is pushed instead of freed, so the freeing falls to the next
        // releaseRetiredListens. The caller's pointer becomes null, so the list cannot be retired
        // twice.
        m_retiredListens.push(std::exchange(list, nullptr));
    }
}

void CAudioVizCollector::releaseRetiredListens() noexcept
{
    // Frees what the audio side has put aside: listen lists, slot listen maps and records.
    // changeListen, writeVizData and clearPendingData call it, so retired objects wait for one of
    // them or for the destructor.
    m_retiredListens.releaseAll([](CPendingListens* list) { freePendingListens(list); });
    m_retiredSlotListens.releaseAll(
        [](CAudioVizSlotManager::CPendingListenMap* map) { CAudioVizSlotManager::freeListenMap(map); });
    m_retiredRecords.releaseAll([](CAudioVizData* record) { delete record; });
}

void CAudioVizCollector::makeEnableWriter(CVizEntry& entry)
{
    // A writer that exists is kept for the entry's life. The acquire load pairs with the exchange
    // below, so a writer that is seen is also fully built.
    if (entry.enableWriter.load(std::memory_order_acquire) != nullptr || m_paramCollector == nullptr) {
        return;
    }
    // An entry named "meter" is switched by the parameter "meter-enable". If that has no format
    // yet, it gets the one of the shared enable definition.
    CAudioParamEntry* param = m_paramCollector->getParam(CString::initConcat(*entry.name, "-enable"));
    {
        CAudioParamLock lock(param, nullptr);
        if (param->getInfo() == nullptr && m_enableDef != nullptr) {
            CAudioParamChangeContext context;
            param->setInfo(&m_enableDef->getInfo(), &lock, context);
        }
        const CAudioParamInfo* info = param->getInfo();
        // The writer writes one float; other enable formats keep the write through the entry.
        if (info == nullptr || info->format.dataType != kParamDataFloat || info->format.elementSize != 1) {
            // The entry stays without a writer, and changeListenCount then goes through
            // writeEnableLocked.
            return;
        }
    }
    // Added to the queue with no parameter lock held, before the audio thread can see it.
    auto* writer = new CAudioParamAudioValueWriter(param, static_cast<CObject*>(this));
    m_paramCollector->audioWrites().addWriter(writer);
    CAudioParamAudioValueWriter* none = nullptr;
    // Two editors may get here for the same entry. The first to install its writer wins, and the
    // other deletes its own.
    if (!entry.enableWriter.compare_exchange_strong(none, writer, std::memory_order_acq_rel)) {
        delete writer;
    }
}

void CAudioVizCollector::prepareListen(CVizEntry& entry)
{
    makeEnableWriter(entry);
    // The exchange lets one caller fill the pool, even when several editors add their first listen
    // together.
    if (entry.pooled.exchange(true, std::memory_order_acq_rel)) {
        return;
    }
    // Made here, not by the meter on the audio thread; the entry keeps them while the collector
    // lives, so a later first listen finds them too.
    for (std::int32_t i = 0; i < kPoolRecords; ++i) {
        entry.returned.push(new CAudioVizDataMeter());
    }
}

void CAudioVizCollector::applyPendingChanges(const CPendingListens* list, bool rebind)
{
    if (m_slotManager != nullptr) {
        // While a slot could not be claimed, a new names generation is taken as a sign that slots
        // may have changed hands, and the binding is tried again. Without a waiting claim the
        // generation is not looked at.
        if (m_claimWaiting) {
            const std::int32_t generation = m_slotManager->getNamesGeneration();
            rebind = rebind || generation != m_binderGeneration;
            m_binderGeneration = generation;
        }
        // Rebinding comes before the slot listens below, so that these are applied to the slots
        // bound now.
        if (rebind) {
            rebindExportSlots();
        }
    }
    if (m_boundCount > 0) {
        // Expiry waits for a call at which the environment's lock is free at once.
        double now = 0.0;
        const bool timed = m_env->lock.tryLock();
        if (timed) {
            now = m_env->subBlockTime;
            m_env->lock.unlock();
        }
        for (std::int32_t g = 0; g < kGroupCount; ++g) {
            CAudioVizSlotManager::CSlot* slot = m_boundSlots[g];
            if (slot == nullptr) {
                continue;
            }
            if (timed) {
                m_slotManager->expireData(slot, now);
            }
            // Done whether or not the time was available: listen changes do not depend on the
            // clock.
            applySlotListens(g, slot);
        }
    }
    if (list != nullptr) {
        for (const CListenChange& change : list->items) {
            // Group -1 marks listeners of this instance's own: they raise listenCount but none of
            // the slot totals, which is how postVizData tells the two kinds apart.
            changeListenCount(*change.entry, change.delta, -1);
        }
    }
}

void CAudioVizCollector::applySlotListens(std::int32_t g, CAudioVizSlotManager::CSlot* slot)
{
    CHeldSlotListens& held = m_heldSlotListens[g];
    // A map taken earlier is finished before another is fetched, so changes are applied in the
    // order they came.
    if (held.deltas == nullptr) {
        held.deltas = m_slotManager->takePendingListens(slot);
        if (held.deltas == nullptr) {
            return;
        }
        held.next = held.deltas->first();
    }
    CAudioVizSlotManager::CListenMap& counts = CAudioVizSlotManager::listenCountsOf(slot);
    for (; held.next != nullptr; held.next = CAudioVizSlotManager::CListenMap::next(held.next)) {
        CVizEntry* entry = tryFindOrAddViz(held.next->key);
        if (entry == nullptr) {
            // held.next still points at the delta not yet applied. With deltas for A and B and the
            // lock busy at B, A is done now and the next call resumes at B, so none is applied
            // twice.
            return;
        }
        // The slot's count and the entry's count move in the same step. rebindExportSlots relies
        // on this when it subtracts the slot's counts from the entries.
        addSlotCount(counts, held.next->key, held.next->value);
        changeListenCount(*entry, held.next->value, g);
        // The total covers all groups, so the name is dropped from the slot once no group of this
        // instance has a slot listener for it.
        if (entry->slotListenTotal == 0) {
            m_slotManager->dropName(slot, held.next->key);
        }
    }
    m_retiredSlotListens.push(std::exchange(held.deltas, nullptr));
}

void CAudioVizCollector::settleHeldSlotListens(std::int32_t g, CAudioVizSlotManager::CSlot* slot) noexcept
{
    CHeldSlotListens& held = m_heldSlotListens[g];
    if (held.deltas == nullptr) {
        return;
    }
    CAudioVizSlotManager::CListenMap& counts = CAudioVizSlotManager::listenCountsOf(slot);
    // The rest of the deltas goes into the slot's counts but not into the entries, because this
    // instance is giving the slot up and its entries never received them.
    for (; held.next != nullptr; held.next = CAudioVizSlotManager::CListenMap::next(held.next)) {
        addSlotCount(counts, held.next->key, held.next->value);
    }
    m_retiredSlotListens.push(std::exchange(held.deltas, nullptr));
}

void CAudioVizCollector::addSlotCount(CAudioVizSlotManager::CListenMap& counts, const CString& name,
                                      std::int32_t delta)
{
    auto* count = counts.findOrInsert(name);
    count->value += delta;
    // Nodes that reach 0 are removed, so the map holds just the names with a count left and does
    // not collect old ones.
    if (count->value == 0) {
        counts.eraseNode(count);
    }
}

void CAudioVizCollector::rebindExportSlots()
{
    std::int32_t slots[kGroupCount];
    readGroupSlots(m_params[0], slots);
    m_claimWaiting = false;
    for (std::int32_t g = 0; g < kGroupCount; ++g) {
        const bool bound = m_boundSlots[g] != nullptr;
        // A group is left alone when it keeps its bound slot or still has none. A group that wants
        // the same slot but failed to get it falls through, and so tries the claim again.
        if ((slots[g] == m_exportSlots[g] && bound) || (slots[g] == -1 && m_exportSlots[g] == -1)) {
            continue;
        }
        if (bound) {
            --m_boundCount;
            // The slot's listeners are taken off the entries before the held deltas are settled.
            // In the other order, deltas that never reached an entry would be subtracted from it
            // as well.
            if (CAudioVizSlotManager::CListenMap* counts = m_boundSlots[g]->listenCounts) {
                for (const auto& node : *counts) {
                    changeListenCount(findOrAddViz(node.key), -node.value, g);
                }
            }
            settleHeldSlotListens(g, m_boundSlots[g]);
            m_slotManager->releaseSlot(m_exportSlots[g], m_instance);
            m_boundSlots[g] = nullptr;
        }
        // The wanted slot is stored even if the claim below fails; the null in m_boundSlots is
        // what tells a waiting group from a bound one.
        m_exportSlots[g] = slots[g];
        if (slots[g] == -1) {
            continue;
        }
        CAudioVizSlotManager::CSlot* slot = m_slotManager->claimSlot(slots[g], m_instance);
        if (slot == nullptr) {
            m_claimWaiting = true;
            continue;
        }
        m_boundSlots[g] = slot;
        ++m_boundCount;
        // The slot may already have listeners from before this claim. Their counts are added to
        // the entries, which can switch the sources on at once.
        if (CAudioVizSlotManager::CListenMap* counts = slot->listenCounts) {
            for (const auto& node : *counts) {
                changeListenCount(findOrAddViz(node.key), node.value, g);
            }
        }
    }
}

void CAudioVizCollector::changeListenCount(CVizEntry& entry, std::int32_t delta, std::int32_t group)
{
    bool set = false;
    double value = 0.0;
    // The parameter is written just at the edges: a count of 0 with delta 2 writes 1, a count of 3
    // with delta -3 writes 0, and 2 with delta -1 writes nothing. The test needs the old count, so
    // it stands before the addition.
    if (delta > 0 && entry.listenCount == 0) {
        set = true;
        value = 1.0;
    } else if (delta != 0 && entry.listenCount == -delta) {
        set = true;
        value = 0.0;
    }
    entry.listenCount += delta;
    if (group >= 0 && group < kGroupCount) {
        // Slot listeners are included in listenCount and counted here once more, in total and by
        // group. The difference between listenCount and slotListenTotal is therefore this
        // instance's own listeners.
        entry.slotListenTotal += delta;
        entry.slotListens[group] += delta;
    }
    if (entry.listenCount < 0) {
        entry.listenCount = 0;
    }
    if (!set) {
        return;
    }
    if (entry.listenCount == 0) {
        // The queued records go unread; the entry keeps them for its next listen.
        CRecordQueue& dropped = reclaimQueue(entry);
        for (CAudioVizData* r = dropped.first; r != nullptr;) {
            // next is read first, because keepSpare relinks the record or hands it to the retired
            // ones.
            CAudioVizData* next = r->next;
            keepSpare(entry, r);
            r = next;
        }
        dropped = CRecordQueue{};
    }
    // The writer, when there is one, spares this call the parameter lock that writeEnableLocked
    // takes.
    if (CAudioParamAudioValueWriter* writer = entry.enableWriter.load(std::memory_order_acquire)) {
        writer->write(value);
    } else {
        writeEnableLocked(entry, value);
    }
}

void CAudioVizCollector::writeEnableLocked(CVizEntry& entry, double value)
{
    // The values are read and changed under one hold of the parameter's lock, so no other write
    // can fall between copying the further components and putting them back.
    CAudioParamEntry* param = m_paramCollector->getParam(CString::initConcat(*entry.name, "-enable"));
    CAudioParamLock lock(param, nullptr);
    if (param->getInfo() == nullptr) {
        CAudioParamChangeContext context;
        param->setInfo(&m_enableDef->getInfo(), &lock, context);
    }
    const CAudioParamInfo* info = param->getInfo();
    if (info == nullptr || info->format.dataType != kParamDataFloat) {
        return;
    }
    CAudioParamChange change;
    change.group = 0;
    change.elementOffset = 0;
    change.elementCount = 1;
    change.source = static_cast<CObject*>(this);
    change.format = info->format;
    // An enable parameter of a wider format keeps its further components as they are.
    double values[16] = {};
    const std::int32_t width = info->format.elementSize;
    // A format wider than the local buffer is left unwritten.
    if (width > 16) {
        return;
    }
    const CAudioParamStorage& current = param->getValues();
    if (current.getGroupCount() > 0 && current.getElementCount(0) > 0) {
        for (std::int32_t i = 0; i < width; ++i) {
            values[i] = current.getValues(0)[i];
        }
    }
    // Just the first component carries the switch: a stored (0, 0.5, 2) becomes (1, 0.5, 2). If
    // the parameter has no element yet, the others are 0.
    values[0] = value;
    change.values = values;
    change.data = &current.getData();
    CAudioParamChangeContext context;
    param->applyChange(change, &lock, context);
}

// Takes over the record in every case: it ends in a slot, in the entry's queue, among the spares
// or on the retired list. The caller must not touch it afterwards.
void CAudioVizCollector::postVizData(CVizEntry& entry, CAudioVizData* record)
{
    if (record == nullptr) {
        return;
    }
    const std::int32_t g = record->group;
    const bool ownListeners = entry.listenCount > entry.slotListenTotal;
    if (g >= 0 && g < kGroupCount && entry.slotListens[g] >= 1 && m_boundSlots[g] != nullptr) {
        // With both kinds of listeners the slot gets a copy, because a record has one next pointer
        // and one slot field. With slot listeners alone the record itself goes to the slot.
        CAudioVizData* forSlot = ownListeners ? CAudioVizData::clone(*record) : record;
        if (forSlot != nullptr) {
            forSlot->slot = m_exportSlots[g];
            forSlot->time = 0.0;
            // The audio thread never waits for an editor reading the slot: a busy slot misses this record.
            if (!m_slotManager->tryPostData(m_boundSlots[g], *entry.name, forSlot, entry.slotListens[g],
                                            m_env->subBlockTime)) {
                keepSpare(entry, forSlot);
            }
        }
        if (!ownListeners) {
            return;
        }
    } else if (!ownListeners) {
        // Nobody listens to this record's group, so it is ready to be filled again.
        keepSpare(entry, record);
        return;
    }
    CRecordQueue& queue = reclaimQueue(entry);
    CAudioVizData* dropped = nullptr;
    // A full queue loses its oldest record, so a reader that comes late finds the latest
    // kMaxQueuedRecords.
    if (queue.count >= kMaxQueuedRecords) {
        dropped = popOldest(queue);
    }
    record->slot = -1;
    record->next = nullptr;
    (queue.last != nullptr ? queue.last->next : queue.first) = record;
    queue.last = record;
    ++queue.count;
    // Hands the whole chain back to the editors. The links were written before this release store,
    // so a reader that takes the pointer sees them complete. Until the store, takeQueue finds
    // nothing for this entry.
    entry.handOver.store(queue.first, std::memory_order_release);
    if (dropped != nullptr) {
        keepSpare(entry, dropped);
    }
}

CAudioVizCollector::CRecordQueue& CAudioVizCollector::reclaimQueue(CVizEntry& entry) noexcept
{
    // published is the audio side's own note of first, last and count, while handOver carries the
    // first record alone. If handOver is already null, an editor has taken the chain and the note
    // is out of date, so it is emptied. With held set the chain never went back, and the note is
    // still right.
    CRecordQueue& queue = entry.published;
    if (entry.held) {
        entry.held = false;
    } else if (entry.handOver.exchange(nullptr, std::memory_order_acq_rel) == nullptr) {
        queue = CRecordQueue{};
    }
    return queue;
}

CAudioVizData* CAudioVizCollector::popOldest(CRecordQueue& queue) noexcept
{
    // The queue must not be empty. last is cleared with the final record, so that the next append
    // sets first again.
    CAudioVizData* oldest = queue.first;
    queue.first = oldest->next;
    if (queue.first == nullptr) {
        queue.last = nullptr;
    }
    --queue.count;
    return oldest;
}

CAudioVizCollector::CRecordQueue CAudioVizCollector::takeQueue(CVizEntry& entry) noexcept
{
    CRecordQueue queue;
    // The exchange makes the caller sole owner of the chain. Just the first pointer is passed
    // across, so last and count are found again by walking. The records should end up in returned,
    // where the audio side picks them up.
    queue.first = entry.handOver.exchange(nullptr, std::memory_order_acq_rel);
    for (CAudioVizData* r = queue.first; r != nullptr; r = r->next) {
        queue.last = r;
        ++queue.count;
    }
    return queue;
}

void CAudioVizCollector::keepSpare(CVizEntry& entry, CAudioVizData* record) noexcept
{
    // The stock has a limit. Records above it are retired and deleted in an editor's call.
    if (entry.spareCount >= kMaxSpareRecords) {
        m_retiredRecords.push(record);
        return;
    }
    record->next = entry.spare;
    entry.spare = record;
    ++entry.spareCount;
}

CAudioVizData* CAudioVizCollector::takeSpareRecord(CVizEntry& entry, std::int32_t kind) noexcept
{
    if (entry.spare == nullptr) {
        // Records the editors are done with are fetched when the stock has run out, not on every
        // call.
        entry.returned.releaseAll([this, &entry](CAudioVizData* record) { keepSpare(entry, record); });
    }
    CAudioVizData* record = nullptr;
    while (record == nullptr && entry.spare != nullptr) {
        record = entry.spare;
        entry.spare = record->next;
        --entry.spareCount;
        // A record of another kind cannot be filled as this one, so it is retired and the search
        // goes on until a match turns up or the stock is empty.
        if (record->kind != kind) {
            m_retiredRecords.push(record);
            record = nullptr;
        }
    }
    if (record == nullptr) {
        // With the pool's size, none spare means the editors hold the rest and the queue is full:
        // its oldest record, which the post would drop, is filled again.
        CRecordQueue& queue = reclaimQueue(entry);
        if (queue.count >= kMaxQueuedRecords && queue.first->kind == kind) {
            record = popOldest(queue);
            // The chain is not handed back yet: it stays in published until the next reclaimQueue,
            // normally that of the post. A second call before the post finds the queue one short
            // of full and gives it back through the other branch.
            entry.held = true;
        } else {
            entry.handOver.store(queue.first, std::memory_order_release);
        }
    }
    if (record != nullptr) {
        record->next = nullptr;
        // A reused record still carries the values of its last trip, so the shared fields are set
        // back here.
        record->refCount = 1;
        record->slot = -1;
        record->channel = 0;
        record->group = 0;
        record->element = 0;
        record->time = 0.0;
        return record;
    }
    // Null when the stock holds no record of this kind and the queue is not full or starts with
    // another kind.
    return nullptr;
}

void CAudioVizCollector::changedRecordPosted() noexcept
{
    // The plain load keeps the usual case cheap. The exchange then lets one of several posts wake
    // the loop each time the flag has been armed.
    if (m_wakeOnChange.load(std::memory_order_relaxed) && m_wakeOnChange.exchange(false, std::memory_order_seq_cst)) {
        platform::MainLoop::instance().wakeSleepers();
    }
}

CError* CAudioVizCollector::writeVizData(COutputStream& stream, double frameRate)
{
    double hostTime = 0.0;
    {
        // The frame rate is left in the environment under the same lock that guards the time being
        // read.
        platform::SpinLockGuard guard(m_env->lock);
        hostTime = m_env->hostCallTime;
        m_env->requestedVizFrameRate = frameRate;
    }
    releaseRetiredListens();
    struct CTaken {
        CVizEntry* entry;
        CRecordQueue queue;
    };
    CArray<CVizEntry*> entries;
    listEntries(entries);
    CArray<CTaken> taken;
    for (CVizEntry* entry : entries) {
        const CRecordQueue queue = takeQueue(*entry);
        // Just entries with records are kept, so each count written below is above 0. That lets
        // the 0 written at the end mark the end of the list.
        if (queue.count > 0) {
            taken.add(CTaken{entry, queue});
        }
    }
    CWriteSeqBuffer scratch;
    CError* err = stream.writeValue(hostTime);
    for (const CTaken& t : taken) {
        if (err != nullptr) {
            break;
        }
        err = stream.writeValue(t.queue.count);
        if (err == nullptr) {
            err = stream.writeString(*t.entry->name);
        }
        for (const CAudioVizData* r = t.queue.first; err == nullptr && r != nullptr; r = r->next) {
            err = CAudioVizData::writeEnvelope(stream, *r, scratch);
        }
    }
    // Written or not, the records go back to their entries for the audio thread to fill again.
    for (const CTaken& t : taken) {
        for (CAudioVizData* r = t.queue.first; r != nullptr;) {
            // As soon as the record is pushed, the audio thread may take and relink it, so next
            // has to be read before.
            CAudioVizData* next = r->next;
            t.entry->returned.push(r);
            r = next;
        }
    }
    if (err != nullptr) {
        return makeError(err, kCAudioVizCollectorSourcePath, __LINE__, getFullName());
    }
    bool generationChanged = false;
    if (m_slotManager != nullptr) {
        // Guards the reader map and the writer generation, which the merge and the slot records
        // below work on.
        std::lock_guard<platform::RecursiveMutex> guard(m_readerLock);
        const std::int32_t generation = m_slotManager->getNamesGeneration();
        generationChanged = generation != m_writerGeneration;
        m_writerGeneration = generation;
        mergePendingSlotListens();
        writeSlotRecords(stream, scratch);
    }
    const std::int32_t terminator = 0;
    if (CError* e = stream.writeValue(terminator)) {
        return makeError(e, kCAudioVizCollectorSourcePath, __LINE__, getFullName());
    }
    // Listeners are told after the stream is complete and the reader lock is released, so what
    // they do in response does not run under it.
    if (generationChanged) {
        CUpdateRecord update;
        update.source = static_cast<CObject*>(this);
        notifyListeners(&update);
    }
    return nullptr;
}

void CAudioVizCollector::mergePendingSlotListens()
{
    CSlotCountMap* pending = nullptr;
    {
        platform::SpinLockGuard guard(m_slotListenLock);
        // Taken out whole, so the spin lock is held for one swap while the merging runs without
        // it. The reader lock must be held by the caller, since m_readerMap changes here.
        pending = std::exchange(m_pendingSlotListens, nullptr);
    }
    if (pending == nullptr) {
        return;
    }
    for (const auto& node : *pending) {
        for (const CSlotCount& change : node.value) {
            if (change.count == 0) {
                continue;
            }
            auto* readers = m_readerMap.find(node.key);
            CArray<CSlotCount>* slots = readers != nullptr ? &readers->value : nullptr;
            std::int32_t at = -1;
            for (std::int32_t i = 0; slots != nullptr && i < slots->count(); ++i) {
                at = (*slots)[i].slot == change.slot ? i : at;
            }
            if (at >= 0) {
                (*slots)[at].count += change.count;
                // A slot leaves the list when its readers are gone: slot 3 with count 2 and a
                // change of -2 is removed. A negative change for a slot not in the list is
                // ignored.
                if ((*slots)[at].count <= 0) {
                    slots->removeAt(at);
                }
            } else if (change.count > 0) {
                m_readerMap.findOrInsert(node.key)->value.add(CSlotCount{change.slot, change.count});
            }
            // Names without slots are erased, so writeSlotRecords visits just names that someone
            // reads.
            if (auto* now = m_readerMap.find(node.key); now != nullptr && now->value.isEmpty()) {
                m_readerMap.eraseNode(now);
            }
        }
    }
    poolDestroy(pending);
}

void CAudioVizCollector::writeSlotRecords(COutputStream& stream, CWriteSeqBuffer& scratch)
{
    struct CTaken {
        CAudioVizSlotManager::CSlot* slot;
        CAudioVizData* record;
    };
    CArray<CTaken> taken;
    CArray<CAudioVizData*> records;
    for (const auto& node : m_readerMap) {
        taken.clear();
        for (const CSlotCount& item : node.value) {
            CAudioVizSlotManager::CSlot* slot = m_slotManager->getSlot(item.slot);
            if (slot == nullptr) {
                continue;
            }
            records.clear();
            // m_instance identifies the reader. The records are still shared with the slot, so
            // each one taken must go back through releaseRecord below.
            m_slotManager->takeUnread(slot, node.key, m_instance, records);
            for (CAudioVizData* record : records) {
                taken.add(CTaken{slot, record});
            }
        }
        // Slot records count as read once taken; a failed write only ends this name's records.
        CError* err = nullptr;
        const std::int32_t one = 1;
        for (const CTaken& t : taken) {
            // Each slot record is written as a block of its own with count 1, name and envelope,
            // the layout the entry queues use. A reader needs no second case for it.
            err = stream.writeValue(one);
            if (err == nullptr) {
                err = stream.writeString(node.key);
            }
            if (err == nullptr) {
                err = CAudioVizData::writeEnvelope(stream, *t.record, scratch);
            }
            if (err != nullptr) {
                break;
            }
        }
        freeError(err);
        for (const CTaken& t : taken) {
            m_slotManager->releaseRecord(t.slot, t.record);
        }
    }
}

CError* CAudioVizCollector::writeExportSlotNames(COutputStream& stream)
{
    CError* err = nullptr;
    if (m_slotManager != nullptr) {
        err = m_slotManager->writeSlotNames(stream);
    } else {
        // Without a slot manager there are no names to tell; the zero still gives the stream a
        // value in this place.
        const std::int32_t none = 0;
        err = stream.writeValue(none);
    }
    return err != nullptr ? makeError(err, kCAudioVizCollectorSourcePath, __LINE__, getFullName()) : nullptr;
}

void CAudioVizCollector::clearPendingData()
{
    releaseRetiredListens();
    CArray<CVizEntry*> entries;
    listEntries(entries);
    for (CVizEntry* entry : entries) {
        // Kept by the entry for reuse.
        for (CAudioVizData* r = takeQueue(*entry).first; r != nullptr;) {
            CAudioVizData* next = r->next;
            entry->returned.push(r);
            r = next;
        }
    }
    if (m_slotManager != nullptr && m_boundCount > 0) {
        for (CAudioVizSlotManager::CSlot* slot : m_boundSlots) {
            if (slot != nullptr) {
                m_slotManager->clearSlotData(slot);
            }
        }
    }
}

void CAudioVizCollector::readGroupInts(CAudioParamEntry* entry, std::int32_t (&out)[kGroupCount])
{
    for (std::int32_t& v : out) {
        v = 0;
    }
    if (entry == nullptr) {
        return;
    }
    CAudioParamLock lock(entry, nullptr);
    const CAudioParamStorage& values = entry->getValues();
    if (!values.isFormatted() || values.getFormat().dataType != kParamDataFloat) {
        return;
    }
    for (std::int32_t g = 0; g < kGroupCount; ++g) {
        double value = 0.0;
        // A group with an element of its own gives its first value, one without takes the
        // parameter's default, and 0 is left when there is neither. A null or non-float parameter
        // reads 0 for all groups.
        if (g < values.getGroupCount() && values.getElementCount(g) > 0) {
            value = values.getValues(g)[0];
        } else if (values.getDefaultCount() > 0) {
            value = values.getDefaultValues()[0];
        }
        if (!std::isfinite(value)) {
            value = 0.0;
        }
        // Half away from zero, within what an int32 holds.
        value = std::round(std::fmax(-1.0e9, std::fmin(1.0e9, value)));
        out[g] = static_cast<std::int32_t>(value);
    }
}

void CAudioVizCollector::readGroupSlots(CAudioParamEntry* entry, std::int32_t (&out)[kGroupCount])
{
    readGroupInts(entry, out);
    for (std::int32_t& v : out) {
        // The parameter counts slots from 1 and uses 0 for none: 0 becomes -1, 1 becomes 0, 48
        // becomes 47, and 49 is out of range and becomes -1.
        v -= 1;
        // Values beyond the 48 slots name none rather than a slot that does not exist.
        if (v < 0 || v >= CAudioVizSlotManager::kSlotCount) {
            v = -1;
        }
    }
}

CString CAudioVizCollector::readText(CAudioParamEntry* entry, std::int32_t element)
{
    if (entry == nullptr) {
        return CString();
    }
    // The text is fetched under the entry's lock and returned by value.
    CAudioParamLock lock(entry, nullptr);
    return entry->getString(0, element);
}

void CAudioVizCollector::updateSlotNames()
{
    if (m_slotManager == nullptr) {
        return;
    }
    std::int32_t slots[kGroupCount];
    std::int32_t option1[kGroupCount];
    std::int32_t option2[kGroupCount];
    readGroupSlots(m_params[0], slots);
    readGroupInts(m_params[4], option1);
    readGroupInts(m_params[5], option2);
    CString display = readText(m_params[2], 0);
    // The instance's own name comes first; the host's track name is used when that is empty.
    if (display.isEmpty()) {
        display = readText(m_params[3], 0);
    }
    display = withoutBackquotes(display);
    CMap<std::int32_t, CString> texts;
    for (std::int32_t g = 0; g < kGroupCount; ++g) {
        if (slots[g] == -1) {
            continue;
        }
        // Group 0 on slot index 4, with the display name "Lead", the group name "MONO" and both
        // options 0, gives "5: Lead (MONO)`opt1=0`opt2=0".
        CString text = CString::initInt(slots[g] + 1);
        text.appendText(": ");
        text.append(display);
        text.appendText(" (");
        text.append(withoutBackquotes(readText(m_params[1], g)));
        text.appendText(")`opt1=");
        text.append(CString::initInt(option1[g]));
        text.appendText("`opt2=");
        text.append(CString::initInt(option2[g]));
        // Keyed by slot: if two groups name the same slot, the text of the later group stays.
        texts.findOrInsert(slots[g])->value = text;
    }
    // The map is passed on even when it is empty, so that an instance whose groups have all left
    // their slots reports this too.
    m_slotManager->setInstanceSlotNames(texts, m_instance);
}

void CAudioVizCollector::listEntries(CArray<CVizEntry*>& out)
{
    // The list grows outside the entry lock, which the audio thread tries for slot listens.
    for (;;) {
        out.clear();
        std::int32_t n = 0;
        {
            platform::SpinLockGuard guard(m_entryLock);
            n = m_entries.count();
        }
        out.growTo(n);
        platform::SpinLockGuard guard(m_entryLock);
        // The map may have grown between the two locks. If 8 entries were counted and 9 are found
        // with room for 8, the loop goes round again; otherwise the adds fit the room already made
        // and need no allocation under the lock.
        if (m_entries.count() <= out.capacity()) {
            for (auto& node : m_entries) {
                out.add(&node.value);
            }
            return;
        }
    }
}

void CAudioVizCollector::deleteChain(CAudioVizData* first) noexcept
{
    while (first != nullptr) {
        // The exchange moves first on to the next record before the old one is deleted, so no
        // freed record is read.
        delete std::exchange(first, first->next);
    }
}

} // namespace kep
