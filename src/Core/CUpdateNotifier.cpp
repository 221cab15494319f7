#include "Core/CUpdateNotifier.h"

#include "Core/CUpdateListener.h"

#include <memory>

namespace kep {

namespace {

using LiveSet = CMap<const CUpdateNotifier*, std::int32_t>;

// One lock stripe, in a cache line of its own. The mutexes are constant-initialised and never
// destroyed, so a notifier or listener that outlives the live sets still finds its stripe's mutex.
struct alignas(64) CLockStripe {
    std::recursive_mutex mutex;
    LiveSet* live = nullptr; // guarded by mutex; exists between initLockStripes and finalizeLockStripes
};

constinit CLockStripe lockStripes[CUpdateNotifier::kStripeCount];

CLockStripe& stripeOf(const CUpdateNotifier* notifier) noexcept
{
    return lockStripes[CUpdateNotifier::getStripeIndex(notifier)];
}

// The calls of notify the thread is inside of, innermost first. A listener destroyed inside one
// of its calls clears the listener of that call.
struct CNotifyCall {
    CUpdateListener* listener;
    CNotifyCall* outer;
};

thread_local CNotifyCall* innermostCall = nullptr;

} // namespace

std::uint32_t CUpdateNotifier::getStripeIndex(const void* address) noexcept
{
    using U128 = unsigned __int128;
    const std::uint64_t x = reinterpret_cast<std::uintptr_t>(address) ^ 0x01D2EE0AE40A48DCull;
    const U128 first = static_cast<U128>(x) * 0x4EF2E8526FEA8BC8ull;
    const std::uint64_t c = static_cast<std::uint64_t>(first >> 64) + 0x4EF2E8526FEA8BC9ull;
    const std::uint64_t y = static_cast<std::uint64_t>(first) ^ c;
    const U128 second = static_cast<U128>(y) * c;
    const std::uint64_t mixed = static_cast<std::uint64_t>(second) ^ (c + static_cast<std::uint64_t>(second >> 64));
    return static_cast<std::uint32_t>(mixed & (kStripeCount - 1));
}

void CUpdateNotifier::initLockStripes()
{
    for (CLockStripe& stripe : lockStripes) {
        auto created = std::make_unique<LiveSet>();
        std::lock_guard<std::recursive_mutex> guard(stripe.mutex);
        if (stripe.live == nullptr) {
            stripe.live = created.release();
        }
    }
}

void CUpdateNotifier::finalizeLockStripes()
{
    for (CLockStripe& stripe : lockStripes) {
        std::unique_ptr<LiveSet> removed;
        std::lock_guard<std::recursive_mutex> guard(stripe.mutex);
        // A set that still holds notifiers stays: their listeners still need to find them live.
        if (stripe.live != nullptr && stripe.live->isEmpty()) {
            removed.reset(stripe.live);
            stripe.live = nullptr;
        }
    }
}

std::recursive_mutex& CUpdateNotifier::stripeMutex(const CUpdateNotifier* notifier) noexcept
{
    return stripeOf(notifier).mutex;
}

bool CUpdateNotifier::isLive(const CUpdateNotifier* notifier)
{
    const LiveSet* live = stripeOf(notifier).live;
    return live != nullptr && live->find(notifier) != nullptr;
}

CUpdateNotifier::CUpdateNotifier()
{
    CLockStripe& stripe = stripeOf(this);
    std::lock_guard<std::recursive_mutex> guard(stripe.mutex);
    if (stripe.live != nullptr) {
        stripe.live->findOrInsert(this);
    }
}

CUpdateNotifier::~CUpdateNotifier()
{
    {
        // From here on no listener registers with this notifier or takes its mutex to leave it.
        CLockStripe& stripe = stripeOf(this);
        std::lock_guard<std::recursive_mutex> guard(stripe.mutex);
        if (stripe.live != nullptr) {
            stripe.live->erase(this);
        }
    }
    std::lock_guard<platform::RecursiveMutex> guard(m_mutex);
    for (const auto& set : m_listeners) {
        for (const auto& node : set.value) {
            node.key->detach();
        }
    }
    m_listeners.clear();
}

std::int64_t CUpdateNotifier::getChangeId(const void* key)
{
    return static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(key));
}

void CUpdateNotifier::insertListener(CUpdateListener* listener, std::int64_t changeId)
{
    m_listeners.findOrInsert(changeId)->value.findOrInsert(listener);
}

void CUpdateNotifier::eraseListener(CUpdateListener* listener, std::int64_t changeId)
{
    auto* set = m_listeners.find(changeId);
    if (set == nullptr) {
        return;
    }
    set->value.erase(listener);
    if (set->value.isEmpty()) {
        m_listeners.eraseNode(set);
    }
}

CUpdateListener* CUpdateNotifier::takeNextListener(std::int64_t changeId, CUpdateListener* previous)
{
    std::lock_guard<platform::RecursiveMutex> guard(m_mutex);
    const auto* set = m_listeners.find(changeId);
    if (set == nullptr) {
        return nullptr;
    }
    const auto* node = previous == nullptr ? set->value.first() : set->value.firstAfter(previous);
    if (node == nullptr) {
        return nullptr;
    }
    // Counted while the listener is still in the set: one that leaves after this waits for the call.
    node->key->m_calls.fetch_add(1, std::memory_order_relaxed);
    return node->key;
}

int CUpdateNotifier::callsOnThisThread(const CUpdateListener* listener) noexcept
{
    int count = 0;
    for (const CNotifyCall* call = innermostCall; call != nullptr; call = call->outer) {
        count += call->listener == listener ? 1 : 0;
    }
    return count;
}

void CUpdateNotifier::forgetCallsOnThisThread(const CUpdateListener* listener) noexcept
{
    for (CNotifyCall* call = innermostCall; call != nullptr; call = call->outer) {
        if (call->listener == listener) {
            call->listener = nullptr;
        }
    }
}

void CUpdateNotifier::notifyListeners(const CUpdateRecord* update)
{
    const std::int64_t changeId = update != nullptr ? update->changeId : 0;
    std::lock_guard<platform::RecursiveMutex> calling(m_callMutex);
    // The set may change during each call: the next listener is looked up by the address of the
    // one called before (only the address is kept: it may be gone when notify returns).
    CUpdateListener* previous = nullptr;
    while (CUpdateListener* listener = takeNextListener(changeId, previous)) {
        previous = listener;
        CNotifyCall call{listener, innermostCall};
        innermostCall = &call;
        struct CEndCall {
            CNotifyCall& call;
            ~CEndCall()
            {
                innermostCall = call.outer;
                // The last access to the listener (unless it was destroyed in the call), which may
                // be destroyed from here on.
                if (call.listener != nullptr) {
                    call.listener->m_calls.fetch_sub(1, std::memory_order_release);
                }
            }
        } endCall{call};
        listener->notify(update);
    }
}

} // namespace kep
