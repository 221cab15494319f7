#include "Core/CUpdateListener.h"

#include <thread>

namespace kep {

CUpdateListener::~CUpdateListener()
{
    std::unique_lock<std::recursive_mutex> lock(m_mutex);
    leave(lock);
}

void CUpdateListener::listen(CUpdateNotifier* notifier, const void* key)
{
    std::unique_lock<std::recursive_mutex> lock(m_mutex);
    leave(lock);
    m_notifier = notifier;
    if (notifier == nullptr) {
        return;
    }
    std::lock_guard<std::recursive_mutex> stripeGuard(CUpdateNotifier::stripeMutex(notifier));
    if (!CUpdateNotifier::isLive(notifier)) {
        return;
    }
    m_changeId = notifier->getChangeId(key);
    std::lock_guard<std::recursive_mutex> notifierGuard(notifier->m_mutex);
    notifier->insertListener(this, m_changeId);
    m_registered = true;
}

CUpdateNotifier* CUpdateListener::getNotifier() const
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    return m_notifier;
}

std::int64_t CUpdateListener::getChangeId() const
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    return m_changeId;
}

void CUpdateListener::leave(std::unique_lock<std::recursive_mutex>& lock)
{
    // While this listener is registered, its notifier's destructor has not yet detached it, so the
    // notifier's memory is still valid.
    while (m_registered) {
        CUpdateNotifier* notifier = m_notifier;
        {
            std::lock_guard<std::recursive_mutex> stripeGuard(CUpdateNotifier::stripeMutex(notifier));
            if (!notifier->m_dying) {
                std::lock_guard<std::recursive_mutex> notifierGuard(notifier->m_mutex);
                notifier->eraseListener(this, m_changeId);
                m_registered = false;
                return;
            }
        }
        // The notifier is being destroyed and will take this listener's mutex to detach it: let
        // it, and look again.
        lock.unlock();
        std::this_thread::yield();
        lock.lock();
    }
}

void CUpdateListener::detachFrom(const CUpdateNotifier* notifier) noexcept
{
    if (m_notifier == notifier) {
        m_notifier = nullptr;
        m_registered = false;
    }
}

} // namespace kep
