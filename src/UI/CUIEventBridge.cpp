/*
 * Carries calls from any thread to the main loop by filing a copied argument map in a shared table
 * and posting only the bridge pointer and an id. Each copy has one owner at a time: the poster,
 * then the table, then whichever of delivery, shutdown or finalisation takes it out and frees it.
 * Because the posted task owns nothing, a task that arrives late just fails its lookup and leaves
 * nothing to free.
 */
#include "UI/CUIEventBridge.h"

#include "Core/CMemPool.h"
#include "Core/CWorkerThreadPool.h"
#include "Platform/MainLoop.h"
#include "Platform/SpinLock.h"
#include "UI/CStdEventBridge.h"

#include <memory>

namespace kep {

namespace {

constexpr const char* kCUIEventBridgeSourcePath = "UI/CUIEventBridge";

// A posted call's own copy of its argument map.
struct CPostedCall {
    explicit CPostedCall(const CAttrMap& source) : args(source) {}

    // The pair must stay together: plain new and delete, and the delete inside std::unique_ptr,
    // all go through the pool.
    static void* operator new(std::size_t size) { return poolAllocBytes(size); }
    static void operator delete(void* p) noexcept { poolFree(p); }

    CAttrMap args;
};

// Waiting calls of one bridge by id; each call is owned.
using CPendingCalls = CMap<std::int32_t, CPostedCall*>;
using CBridgeRegistry = CMap<const CUIEventBridge*, CPendingCalls>;

constinit platform::SpinLock registryLock;
// Null before initRegistry and after finalizeRegistry, so each user tests it under the lock.
CBridgeRegistry* registry = nullptr; // guarded by registryLock
std::uint32_t nextCallId = 1;        // guarded by registryLock; shared by every bridge, never 0

// The map holds raw pointers, so the copies are deleted one by one before the nodes go.
void freeCalls(CPendingCalls& calls) noexcept
{
    for (auto& node : calls) {
        delete node.value;
    }
    calls.clear();
}

} // namespace

CUIEventBridge::CUIEventBridge(CStdEventBridge* handler) : m_handler(handler)
{
    platform::SpinLockGuard guard(registryLock);
    if (registry != nullptr) {
        registry->findOrInsert(this);
    }
}

CUIEventBridge::~CUIEventBridge()
{
    shutdown();
    CWorkerThreadPool::freeIdleThreads();
}

CError* CUIEventBridge::postCall(const CAttrMap& args)
{
    auto* call = new CPostedCall(args);
    CPostedCall* displaced = nullptr;
    std::int32_t id = 0;
    {
        platform::SpinLockGuard guard(registryLock);
        auto* node = registry != nullptr ? registry->find(this) : nullptr;
        if (node != nullptr) {
            // The id is just a key and may be negative: counter 2147483648 becomes -2147483648.
            id = static_cast<std::int32_t>(nextCallId);
            // Wraps past the signed range without ever giving 0.
            nextCallId = nextCallId == UINT32_MAX ? 1 : nextCallId + 1;
            auto* slot = node->value.findOrInsert(id);
            // Once the counter has wrapped, an old call may still wait under this id; it is
            // replaced here and freed after the lock. A fresh slot is expected to hold null.
            displaced = slot->value;
            slot->value = call;
            // Null now means the table owns the copy; a non-null call after the lock was never
            // filed.
            call = nullptr;
        }
    }
    delete displaced;
    if (call != nullptr) {
        // This bridge has shut down.
        delete call;
        return nullptr;
    }
    platform::MainLoop::instance().post([bridge = this, id] {
        // No caller is left to take an error on the main loop, so it is logged and freed here.
        if (CError* err = deliverPosted(bridge, id)) {
            logErrors(err);
            freeError(err);
        }
    });
    return nullptr;
}

CError* CUIEventBridge::deliverPosted(CUIEventBridge* bridge, std::int32_t id)
{
    std::unique_ptr<CPostedCall> call;
    CStdEventBridge* handler = nullptr;
    {
        platform::SpinLockGuard guard(registryLock);
        auto* node = registry != nullptr ? registry->find(bridge) : nullptr;
        auto* entry = node != nullptr ? node->value.find(id) : nullptr;
        if (entry != nullptr) {
            call.reset(entry->value);
            node->value.eraseNode(entry);
            // Read under the lock while the entry proves the bridge is still registered, since its
            // destructor must pass through shutdown and this lock first.
            handler = bridge->m_handler;
        }
    }
    if (call == nullptr) {
        return nullptr;
    }
    if (CError* err = handler->runBridgedCall(call->args)) {
        return makeError(err, kCUIEventBridgeSourcePath, __LINE__);
    }
    return nullptr;
}

void CUIEventBridge::shutdown()
{
    CPendingCalls dropped;
    {
        platform::SpinLockGuard guard(registryLock);
        auto* node = registry != nullptr ? registry->find(this) : nullptr;
        if (node != nullptr) {
            // A second shutdown, such as the destructor's after an explicit one, finds no node and
            // does nothing.
            dropped.swap(node->value);
            registry->eraseNode(node);
        }
    }
    freeCalls(dropped);
}

void CUIEventBridge::initRegistry()
{
    auto created = std::make_unique<CBridgeRegistry>();
    // Declared after created, so the lock is released before a surplus map is freed.
    platform::SpinLockGuard guard(registryLock);
    if (registry == nullptr) {
        registry = created.release();
    }
}

void CUIEventBridge::finalizeRegistry()
{
    std::unique_ptr<CBridgeRegistry> removed;
    {
        platform::SpinLockGuard guard(registryLock);
        removed.reset(registry);
        registry = nullptr;
    }
    if (removed != nullptr) {
        for (auto& node : *removed) {
            freeCalls(node.value);
        }
    }
}

} // namespace kep
