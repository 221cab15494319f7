#include "Audio/CAudioParamCollector.h"

#include "Audio/CAudioEnv.h"
#include "Audio/CAudioParamAudioWriter.h"
#include "Audio/CAudioExtParamHostBridge.h"
#include "Audio/CAudioParamConverter.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/CAudioParamRegistryBase.h"
#include "Audio/CAudioParamSubscription.h"
#include "Audio/CAudioParamUpdate.h"
#include "Core/CAppData.h"
#include "Core/CInputStream.h"
#include "Platform/MainLoop.h"

#include <memory>
#include <mutex>
#include <new>
#include <utility>

namespace kep {

namespace {

constexpr const char* kCAudioParamCollectorSourcePath = "Audio/CAudioParamCollector";
// Error reports know the collector's init failures under these lines.
constexpr std::int32_t kCollectorLineInit = 11;
constexpr std::int32_t kLineEnv = 13;

} // namespace

// ---- deferred notifications ----

struct CAudioParamCollector::CNotificationQueue {
    struct CCall {
        CAudioExtParamHostBridge* target;
        std::int32_t index;
        double value;
    };
    CArray<CCall, 2> calls;

    static void* operator new(std::size_t size) { return poolAllocBytes(size); }
    static void operator delete(void* p) noexcept
    {
        if (p != nullptr) {
            poolFree(p);
        }
    }
};

// ---- shared parameters ----

// A parameter kept in step with an item of an application data store. It listens to the
// parameter's writes (storing the value) and, through its data listener, to the item (loading the
// value). A change of the item made elsewhere is loaded on the main loop, so that one instance's
// write never takes another instance's entry lock on the writing thread.
class CAudioParamCollector::CSharedParam : public CUpdateListener {
public:
    CSharedParam(CAudioParamEntry* sharedEntry, CAppData* dataStore, const CString& dataKey)
        : entry(sharedEntry), store(dataStore), key(dataKey), m_token(std::make_shared<CToken>())
    {
        m_token->owner = this;
        dataListener.setOwner(this);
    }

    ~CSharedParam() override
    {
        dataListener.listen(nullptr, nullptr);
        listen(nullptr, nullptr);
        std::lock_guard<std::mutex> guard(m_token->mutex);
        m_token->owner = nullptr;
    }

    // A write of the parameter: stores group 0, element 0, unless this object wrote it.
    void notify(const CUpdateRecord* update) override
    {
        if (update->source == this) {
            return;
        }
        const CAudioParamStorage& values = entry->getValues();
        if (!values.isFormatted() || values.getGroupCount() < 1 || values.getElementCount(0) < 1) {
            return;
        }
        const double v = values.getValues(0)[0];
        switch (values.getFormat().dataType) {
        case kParamDataRaw:
            store->save(key, values.getData().getRaw(paramKeyFromValue(v)), this, kBlockIdData);
            break;
        case kParamDataString:
            CAppData::saveString(store, key, values.getData().getString(paramKeyFromValue(v)), this);
            break;
        default:
            if (const CAudioParamConverter* converter = converterOf(entry)) {
                CAppData::saveString(store, key, valueText(converter, v), this);
            }
            break;
        }
    }

    // Loads the stored value into the parameter, as this object's write.
    void loadFromAppData()
    {
        CAudioParamLock lock(entry, nullptr);
        const CAudioParamStorage& values = entry->getValues();
        if (!values.isFormatted()) {
            return;
        }
        CAudioParamChangeContext context;
        switch (values.getFormat().dataType) {
        case kParamDataRaw: {
            CBuffer<std::uint8_t> bytes;
            store->load(key, bytes, kBlockIdData, false);
            if (bytes.size() > 0) {
                entry->setRaw(0, 0, bytes, this, &lock, context);
            }
            break;
        }
        case kParamDataString:
            entry->setString(0, 0, CAppData::loadString(store, key, lastText), this, &lock, context);
            break;
        default:
            if (const CAudioParamConverter* converter = converterOf(entry)) {
                bool ok = false;
                const CString text = CAppData::loadString(store, key, lastText);
                const double v = converter->parseValue(*entry->getInfo(), 0, text, &ok);
                if (ok) {
                    entry->setValue(0, this, &lock, v);
                }
            }
            break;
        }
    }

    // The stored text of the parameter's float value v: the converter's precise text, which
    // parses back to the value shown.
    CString valueText(const CAudioParamConverter* converter, double v) const
    {
        return converter->formatValue(*entry->getInfo(), 0, &entry->getValues().getData(),
                                      CAudioParamConverter::kFormatPrecise, v);
    }

    static const CAudioParamConverter* converterOf(const CAudioParamEntry* e)
    {
        const CAudioParamInfo* info = e->getInfo();
        return info != nullptr && info->converters.count() > 0 ? info->converters[0] : nullptr;
    }

    // Listens to the store's item; a change made by another writer is loaded on the main loop.
    class CDataListener : public CAppDataListener<CSharedParam> {
    public:
        void notify(const CUpdateRecord* update) override
        {
            CSharedParam* owner = getOwner();
            if (owner == nullptr || update->source == owner) {
                return;
            }
            std::weak_ptr<CToken> token = owner->m_token;
            platform::MainLoop::instance().post([token] {
                if (std::shared_ptr<CToken> alive = token.lock()) {
                    std::lock_guard<std::mutex> guard(alive->mutex);
                    if (alive->owner != nullptr) {
                        alive->owner->loadFromAppData();
                    }
                }
            });
        }
    };

    CDataListener dataListener;
    CAudioParamEntry* entry;
    CAppData* store;
    CString key;
    CString lastText;

private:
    // Lets a queued load find out whether its shared parameter still exists.
    struct CToken {
        std::mutex mutex;
        CSharedParam* owner = nullptr;
    };
    std::shared_ptr<CToken> m_token;
};

// ---- the collector ----

CAudioParamCollector::CAudioParamCollector() = default;

CAudioParamCollector::~CAudioParamCollector()
{
    // Their records name entries of this collector.
    releaseAppliedChanges();
    for (std::int32_t i = m_sharedParams.count() - 1; i >= 0; --i) {
        delete m_sharedParams[i];
    }
    m_sharedParams.clear();
    m_remaps.clear();
    delete m_deferredCalls;
    m_deferredCalls = nullptr;
    for (CAudioParamSubscription* chunk : m_subscriptionChunks) {
        ::operator delete[](chunk);
    }
    m_subscriptionChunks.clear();
    m_registries.clear();
    m_registriesByDepth.clear();
    m_params.clear();
    delete m_pendingChanges;
    m_pendingChanges = nullptr;
}

CError* CAudioParamCollector::init()
{
    if (CError* err = CObject::init()) {
        return makeError(err, kCAudioParamCollectorSourcePath, kCollectorLineInit, getFullName());
    }
    if (CError* err = findObjectByAttr(m_env, "env", true)) {
        return makeError(err, kCAudioParamCollectorSourcePath, kLineEnv, getFullName());
    }
    m_paramsBound = 0;
    platform::SpinLockGuard guard(m_countLock);
    m_writeCount = 0;
    m_holdCount = 0;
    return nullptr;
}

CAudioParamEntry* CAudioParamCollector::getParam(const CString& name)
{
    std::lock_guard<platform::RecursiveMutex> guard(m_mutex);
    auto* node = m_params.findOrInsert(name);
    CAudioParamEntry* entry = &node->value;
    if (entry->getCollector() == nullptr) {
        entry->attach(this, &node->key);
        if (m_paramsBound != 0) {
            offer(node->key, entry);
        }
    }
    return entry;
}

CAudioParamEntry* CAudioParamCollector::resolveParam(const CString& name)
{
    CString current = name;
    // A chain that loops, or maps a name to itself, ends: every step of a chain without a cycle
    // is a different table entry.
    for (std::int32_t steps = m_remaps.count(); steps > 0; --steps) {
        const auto* node = m_remaps.find(current);
        if (node == nullptr || node->value.servingName == current) {
            break;
        }
        current = node->value.servingName;
    }
    return getParam(current);
}

bool CAudioParamCollector::isRemapped(const CString& name) const
{
    const auto* node = m_remaps.find(name);
    return node != nullptr && !(node->value.servingName == name);
}

void CAudioParamCollector::addRegistry(CAudioParamRegistryBase* registry)
{
    std::lock_guard<platform::RecursiveMutex> guard(m_mutex);
    m_registriesByDepth.findOrInsert(registry->getHierarchyPrefix().length())->value.add(registry);
    rebuildRegistries();
}

void CAudioParamCollector::removeRegistry(CAudioParamRegistryBase* registry)
{
    std::lock_guard<platform::RecursiveMutex> guard(m_mutex);
    auto* node = m_registriesByDepth.find(registry->getHierarchyPrefix().length());
    if (node == nullptr) {
        return;
    }
    CArray<CAudioParamRegistryBase*>& list = node->value;
    for (std::int32_t i = 0; i < list.count(); ++i) {
        if (list[i] == registry) {
            list.removeAt(i);
            break;
        }
    }
    rebuildRegistries();
}

CAudioParamRegistryBase* CAudioParamCollector::findRegistry(const CString& name)
{
    std::lock_guard<platform::RecursiveMutex> guard(m_mutex);
    for (CAudioParamRegistryBase* registry : m_registries) {
        if (registry->getRegistryName() == name) {
            return registry;
        }
    }
    return nullptr;
}

CArray<CAudioParamRegistryBase*> CAudioParamCollector::getRegistries()
{
    std::lock_guard<platform::RecursiveMutex> guard(m_mutex);
    return m_registries;
}

void CAudioParamCollector::rebuildRegistries()
{
    m_registries.clear();
    for (auto* node = m_registriesByDepth.last(); node != nullptr; node = decltype(m_registriesByDepth)::prev(node)) {
        for (CAudioParamRegistryBase* registry : node->value) {
            m_registries.add(registry);
        }
    }
}

void CAudioParamCollector::offer(const CString& name, CAudioParamEntry* entry)
{
    for (CAudioParamRegistryBase* registry : m_registries) {
        if (registry->isEnumerated() && registry->claimParam(name, entry)) {
            return;
        }
    }
    for (CAudioParamRegistryBase* registry : m_registries) {
        if (!registry->isEnumerated()) {
            registry->claimParam(name, entry);
        }
    }
}

void CAudioParamCollector::bindParams()
{
    CArray<CAudioParamRegistryBase*> registries;
    {
        std::lock_guard<platform::RecursiveMutex> guard(m_mutex);
        if (m_paramsBound != 0) {
            return;
        }
        m_paramsBound = 1;
        for (auto& node : m_params) {
            offer(node.key, &node.value);
        }
        registries = m_registries;
    }
    // Outside the mutex: a first program takes its registry's locks, which come before this one.
    for (CAudioParamRegistryBase* registry : registries) {
        registry->applyFirstProgram();
    }
}

void CAudioParamCollector::addSharedParam(const CString& name, CAppData* store, const CString& dataName)
{
    if (store == nullptr) {
        return;
    }
    CAudioParamEntry* entry = getParam(name);
    auto* shared = new CSharedParam(entry, store, dataName);
    m_sharedParams.add(shared);
    CAudioParamLock lock(entry, nullptr);
    const CAudioParamStorage& values = entry->getValues();
    if (values.isFormatted() && values.getDefaultCount() > 0) {
        const double v = values.getDefaultValues()[0];
        if (values.getFormat().dataType == kParamDataString) {
            shared->lastText = values.getData().getString(paramKeyFromValue(v));
        } else if (values.getFormat().dataType == kParamDataFloat) {
            if (const CAudioParamConverter* converter = CSharedParam::converterOf(entry)) {
                shared->lastText = shared->valueText(converter, v);
            }
        }
    }
    shared->listen(this, entry);
    shared->loadFromAppData();
    shared->dataListener.listenItem(store, dataName);
}

// ---- writes, holds and deferred notifications ----

void CAudioParamCollector::beginHold()
{
    platform::SpinLockGuard guard(m_countLock);
    ++m_holdCount;
}

void CAudioParamCollector::beginWrite()
{
    platform::SpinLockGuard guard(m_countLock);
    ++m_writeCount;
}

void CAudioParamCollector::endWrite(std::int32_t kind)
{
    for (;;) {
        m_countLock.lock();
        const std::int32_t writes = kind == kEndWrite ? m_writeCount - 1 : m_writeCount;
        const std::int32_t holds = kind == kEndHold ? m_holdCount - 1 : m_holdCount;
        if (holds > 0 || writes > 0 || m_deferredCalls == nullptr) {
            m_writeCount = writes;
            m_holdCount = holds;
            m_countLock.unlock();
            return;
        }
        // The counts still include this write or hold while the calls run: a write they cause
        // ends without running notifications and leaves its own in the queue for the next pass.
        CNotificationQueue* queue = m_deferredCalls;
        m_deferredCalls = nullptr;
        m_countLock.unlock();
        for (const CNotificationQueue::CCall& call : queue->calls) {
            call.target->onParamChanged(call.index, call.value);
        }
        delete queue;
    }
}

void CAudioParamCollector::queueNotification(CAudioExtParamHostBridge* target, std::int32_t index, double value)
{
    CNotificationQueue* spare = nullptr;
    for (;;) {
        m_countLock.lock();
        if (m_deferredCalls == nullptr && spare != nullptr) {
            m_deferredCalls = spare;
            spare = nullptr;
        }
        if (m_deferredCalls != nullptr) {
            m_deferredCalls->calls.add(CNotificationQueue::CCall{target, index, value});
            m_countLock.unlock();
            break;
        }
        m_countLock.unlock();
        spare = new CNotificationQueue();
    }
    delete spare;
}

std::int32_t CAudioParamCollector::getWriteCount()
{
    platform::SpinLockGuard guard(m_countLock);
    return m_writeCount;
}

std::int32_t CAudioParamCollector::getHoldCount()
{
    platform::SpinLockGuard guard(m_countLock);
    return m_holdCount;
}

// ---- the process side ----

platform::SpinLock& CAudioParamCollector::envLock() noexcept
{
    return m_env != nullptr ? m_env->lock : m_ownEnvLock;
}

void CAudioParamCollector::queueChange(CAudioParamEntry* entry, const CAudioParamChange& change, bool immediate)
{
    if (immediate) {
        entry->applyImmediateChange(change);
        return;
    }
    releaseAppliedChanges();
    CAudioParamChangeRecord* record = entry->makeProcessRecord(change);
    CAudioParamChangeList* spare = nullptr;
    platform::SpinLock& lock = envLock();
    for (;;) {
        lock.lock();
        if (m_pendingChanges == nullptr && spare != nullptr) {
            m_pendingChanges = spare;
            spare = nullptr;
        }
        if (m_pendingChanges != nullptr) {
            const bool processing = m_env != nullptr && m_env->processing;
            if (!processing && m_pendingChanges->tryMerge(*record)) {
                lock.unlock();
                delete record;
            } else {
                m_pendingChanges->append(record);
                lock.unlock();
            }
            break;
        }
        lock.unlock();
        spare = new CAudioParamChangeList();
    }
    delete spare;
}

void CAudioParamCollector::mergeChanges(CAudioParamChangeList*& list)
{
    releaseAppliedChanges();
    if (list == nullptr) {
        return;
    }
    platform::SpinLockGuard guard(envLock());
    if (m_pendingChanges == nullptr) {
        m_pendingChanges = list;
        list = nullptr;
        return;
    }
    if (m_env != nullptr && m_env->processing) {
        m_pendingChanges->appendList(*list);
    } else {
        m_pendingChanges->mergeList(*list);
    }
}

CAudioParamChangeList* CAudioParamCollector::detachPendingChanges()
{
    platform::SpinLockGuard guard(envLock());
    CAudioParamChangeList* list = m_pendingChanges;
    m_pendingChanges = nullptr;
    return list;
}

CAudioParamChangeList* CAudioParamCollector::tryDetachPendingChanges() noexcept
{
    platform::SpinLock& lock = envLock();
    if (!lock.tryLock()) {
        return nullptr;
    }
    CAudioParamChangeList* list = m_pendingChanges;
    m_pendingChanges = nullptr;
    lock.unlock();
    return list;
}

void CAudioParamCollector::applyPendingChanges(CAudioParamChangeList*& list)
{
    if (list == nullptr) {
        return;
    }
    for (CAudioParamChangeRecord* r = list->head(); r != nullptr; r = r->next) {
        if (!CAudioParamAudioWriter::isStale(r->change)) {
            r->entry->applyProcessRecord(*r);
        }
    }
}

void CAudioParamCollector::retireChanges(CAudioParamChangeList*& list) noexcept
{
    if (list != nullptr) {
        m_appliedChanges.push(std::exchange(list, nullptr));
    }
}

void CAudioParamCollector::releaseAppliedChanges() noexcept
{
    m_appliedChanges.releaseAll([](CAudioParamChangeList* list) { delete list; });
}

// ---- the subscription pool ----

CAudioParamSubscription* CAudioParamCollector::takeFreeSubscription() noexcept
{
    CAudioParamSubscription* node = m_freeSubscriptions;
    if (node != nullptr) {
        m_freeSubscriptions = node->next;
        node->next = nullptr;
    }
    return node;
}

void CAudioParamCollector::returnSubscription(CAudioParamSubscription* node) noexcept
{
    node->entry = nullptr;
    node->prev = nullptr;
    node->next = m_freeSubscriptions;
    m_freeSubscriptions = node;
}

void CAudioParamCollector::growSubscriptionPool()
{
    auto* chunk = static_cast<CAudioParamSubscription*>(
        ::operator new[](sizeof(CAudioParamSubscription) * kSubscriptionChunk));
    for (std::int32_t i = 0; i < kSubscriptionChunk; ++i) {
        ::new (chunk + i) CAudioParamSubscription();
    }
    platform::SpinLockGuard guard(m_poolLock);
    m_subscriptionChunks.add(chunk);
    // Pushed in ascending order: the node with the highest index is handed out first.
    for (std::int32_t i = 0; i < kSubscriptionChunk; ++i) {
        chunk[i].next = m_freeSubscriptions;
        m_freeSubscriptions = chunk + i;
    }
}

} // namespace kep
