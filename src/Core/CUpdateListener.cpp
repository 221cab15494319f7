#include "Core/CUpdateListener.h"

#include <thread>

namespace kep {

CUpdateListener::~CUpdateListener()
{
    std::lock_guard<platform::RecursiveMutex> guard(m_mutex);
    leave();
}

void CUpdateListener::listen(CUpdateNotifier* notifier, const void* key)
{
    std::lock_guard<platform::RecursiveMutex> guard(m_mutex);
    leave();
    m_notifier.store(notifier, std::memory_order_relaxed);
    if (notifier == nullptr) {
        return;
    }
    std::lock_guard<std::recursive_mutex> stripeGuard(CUpdateNotifier::stripeMutex(notifier));
    if (!CUpdateNotifier::isLive(notifier)) {
        return;
    }
    m_changeId = notifier->getChangeId(key);
    std::lock_guard<platform::RecursiveMutex> notifierGuard(notifier->m_mutex);
    notifier->insertListener(this, m_changeId);
    m_registered.store(true, std::memory_order_relaxed);
}

CUpdateNotifier* CUpdateListener::getNotifier() const
{
    std::lock_guard<platform::RecursiveMutex> guard(m_mutex);
    return m_notifier.load(std::memory_order_acquire);
}

std::int64_t CUpdateListener::getChangeId() const
{
    std::lock_guard<platform::RecursiveMutex> guard(m_mutex);
    return m_changeId;
}

void CUpdateListener::leave()
{
    // The notifier is touched only while it is in the live set and its stripe's mutex is held,
    // which keeps its destructor from starting: a listener may see its notifier only after that
    // notifier's memory was freed (or even reused by a new notifier) and must not read it.
    while (m_registered.load(std::memory_order_acquire)) {
        CUpdateNotifier* notifier = m_notifier.load(std::memory_order_relaxed);
        {
            std::lock_guard<std::recursive_mutex> stripeGuard(CUpdateNotifier::stripeMutex(notifier));
            if (CUpdateNotifier::isLive(notifier)) {
                std::lock_guard<platform::RecursiveMutex> notifierGuard(notifier->m_mutex);
                notifier->eraseListener(this, m_changeId);
                m_registered.store(false, std::memory_order_relaxed);
                return;
            }
        }
        // The notifier is being destroyed and is about to detach this listener (it takes no lock
        // of the listener for that): wait for it.
        std::this_thread::yield();
    }
}

void CUpdateListener::detach() noexcept
{
    m_notifier.store(nullptr, std::memory_order_relaxed);
    m_registered.store(false, std::memory_order_release);
}

} // namespace kep
