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

void CUpdateNotifier::notifyListeners(const CUpdateRecord* update)
{
    const std::int64_t changeId = update != nullptr ? update->changeId : 0;
    std::lock_guard<platform::RecursiveMutex> guard(m_mutex);
    const auto* set = m_listeners.find(changeId);
    auto* node = set != nullptr ? set->value.first() : nullptr;
    while (node != nullptr) {
        // Only the address is kept: the listener may be gone when notify returns.
        CUpdateListener* called = node->key;
        called->notify(update);
        // The set may have changed (or gone) meanwhile: look the next listener up by key.
        set = m_listeners.find(changeId);
        node = set != nullptr ? set->value.firstAfter(called) : nullptr;
    }
}

} // namespace kep
