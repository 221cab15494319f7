#include "Core/CUpdateListener.h"

#include <thread>

namespace kep {

CUpdateListener::~CUpdateListener()
{
    // A listener destroyed from its own notify waits only for the calls on other threads.
    const int own = CUpdateNotifier::callsOnThisThread(this);
    for (;;) {
        {
            std::lock_guard<platform::RecursiveMutex> guard(m_mutex);
            leave();
            if (m_calls.load(std::memory_order_acquire) <= own) {
                CUpdateNotifier::forgetCallsOnThisThread(this);
                return;
            }
        }
        waitForCalls(own);
    }
}

void CUpdateListener::listen(CUpdateNotifier* notifier, const void* key)
{
    // From its own notify a listener does not wait for its calls on other threads: two threads
    // leaving from inside notify at once would wait for each other.
    const bool insideOwnNotify = CUpdateNotifier::callsOnThisThread(this) > 0;
    for (;;) {
        {
            std::lock_guard<platform::RecursiveMutex> guard(m_mutex);
            leave();
            if (insideOwnNotify || m_calls.load(std::memory_order_acquire) == 0) {
                attach(notifier, key);
                return;
            }
        }
        // Calls that began before this listener left: their notify may take m_mutex.
        waitForCalls(0);
    }
}

void CUpdateListener::attach(CUpdateNotifier* notifier, const void* key)
{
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

void CUpdateListener::waitForCalls(int own) const noexcept
{
    while (m_calls.load(std::memory_order_acquire) > own) {
        std::this_thread::yield();
    }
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
