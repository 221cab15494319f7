#include "Audio/VST/CHostNoticeThread.h"

#include "Audio/VST/CHostNotifier.h"
#include "Core/CStaticRecord.h"

#include <exception>
#include <new>
#include <thread>
#include <utility>
#include <vector>

namespace kep {

namespace {

// The notice threads not joined yet, each with its notifier, kept until the thread is joined or
// has ended. A record without static destructor: the module's teardown (joinAll) runs after the
// static destructors of this unit.
struct NoticeThreadList {
    struct Entry {
        std::shared_ptr<CHostNotifier> owner;
        CHostNoticeThread* thread;
    };
    std::mutex lock;
    std::vector<Entry> entries;
};
constinit CStaticRecord<NoticeThreadList> noticeThreadsRecord;
NoticeThreadList& noticeThreads = noticeThreadsRecord.value;

} // namespace

bool CHostNoticeThread::start(std::shared_ptr<CHostNotifier> owner)
{
    if (isStarted()) {
        return true;
    }
    std::vector<NoticeThreadList::Entry> ended;
    std::lock_guard<std::mutex> lock(noticeThreads.lock);
    auto& entries = noticeThreads.entries;
    // Threads let go by an earlier stop, or that stopped themselves, and have ended since: joined
    // (at once: they have done their last), their notifiers let go of after the lock.
    for (auto it = entries.begin(); it != entries.end();) {
        CHostNoticeThread& other = *it->thread;
        if (other.m_ended.load(std::memory_order_acquire) && other.m_thread.joinUntil(Clock::time_point::max())) {
            ended.push_back(std::move(*it));
            it = entries.erase(it);
        } else {
            ++it;
        }
    }
    try {
        entries.reserve(entries.size() + 1);
        m_thread = platform::ModuleThread([this] { run(); });
    } catch (const std::exception&) {
        return false;
    }
    entries.push_back({std::move(owner), this});
    m_started.store(true, std::memory_order_release);
    return true;
}

void CHostNoticeThread::wake() noexcept
{
    if (isStarted()) {
        m_signal.store(1, std::memory_order_release);
        m_signal.notify_one();
    }
}

void CHostNoticeThread::setWork(std::function<void()> work)
{
    std::lock_guard<std::mutex> lock(m_workLock);
    m_work = std::move(work);
}

void CHostNoticeThread::runWork()
{
    std::lock_guard<std::mutex> lock(m_workLock);
    if (m_work && !mustLeave()) {
        m_work();
    }
}

bool CHostNoticeThread::mustLeave() const noexcept
{
    return m_leave.load(std::memory_order_acquire) || m_notifier.isTerminated();
}

void CHostNoticeThread::leave()
{
    m_leave.store(true, std::memory_order_release);
    m_signal.store(1, std::memory_order_release);
    m_signal.notify_one();
    // The instance's work may be running on the thread; it never waits for the host.
    setWork(nullptr);
}

void CHostNoticeThread::join(Clock::time_point end)
{
    if (!isStarted()) {
        return;
    }
    // Stopped on the thread itself (a host's handler that ended the instance from inside a
    // delivery): it returns into the module after the host's handler, whenever the host lets it.
    if (m_thread.isCurrent()) {
        m_thread.letGo();
        return;
    }
    if (m_thread.joinUntil(end)) {
        forget();
        return;
    }
    // Still inside the host: it ends when the host lets it, into code that stays.
    m_thread.letGo();
}

void CHostNoticeThread::forget()
{
    std::shared_ptr<CHostNotifier> owner;
    std::lock_guard<std::mutex> lock(noticeThreads.lock);
    auto& entries = noticeThreads.entries;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->thread == this) {
            owner = std::move(it->owner);
            entries.erase(it);
            break;
        }
    }
}

bool CHostNoticeThread::joinAll(int timeoutMs)
{
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::vector<NoticeThreadList::Entry> entries;
    {
        std::lock_guard<std::mutex> lock(noticeThreads.lock);
        entries.swap(noticeThreads.entries);
    }
    // The threads of instances the host never terminated leave too: nothing is told any more.
    for (const auto& entry : entries) {
        CHostNoticeThread& thread = *entry.thread;
        thread.m_leave.store(true, std::memory_order_release);
        thread.m_signal.store(1, std::memory_order_release);
        thread.m_signal.notify_one();
    }
    bool all = true;
    for (auto& entry : entries) {
        platform::ModuleThread& thread = entry.thread->m_thread;
        const bool letGo = !thread.joinable();
        if (letGo ? entry.thread->m_ended.load(std::memory_order_acquire) : thread.joinUntil(end)) {
            continue;
        }
        // Still inside the host as the module goes: let go, and the notifier it still uses kept.
        thread.letGoAtUnload();
        static_cast<void>(new (std::nothrow) std::shared_ptr<CHostNotifier>(std::move(entry.owner)));
        all = false;
    }
    return all;
}

void CHostNoticeThread::run()
{
    // Checked before each wait as well, for a request to leave that came just before the work.
    while (!mustLeave()) {
        m_signal.wait(0, std::memory_order_acquire);
        if (mustLeave()) {
            break;
        }
        // A host's calls come in runs (a program, the values it reads back, a state): one
        // announcement for the run, once the host has paused.
        const auto start = Clock::now();
        do {
            m_signal.exchange(0, std::memory_order_acq_rel);
            std::this_thread::sleep_for(std::chrono::milliseconds(kQuietMs));
        } while (!mustLeave() && (m_signal.load(std::memory_order_acquire) != 0 || m_notifier.isHostCallRunning()) &&
                 Clock::now() - start < std::chrono::milliseconds(kSettleMaxMs));
        if (mustLeave()) {
            break;
        }
        // Work owed after this point wakes the thread again.
        m_signal.exchange(0, std::memory_order_acq_rel);
        runWork();
        m_notifier.deliver();
    }
    m_ended.store(true, std::memory_order_release);
}

} // namespace kep
