#include "Audio/VST/CHostNotifier.h"

#include "Core/CStaticRecord.h"
#include "Vst3/IUnits.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <ctime>
#include <new>
#include <vector>

namespace kep {

using namespace Steinberg;
using namespace Steinberg::Vst;

static_assert(std::atomic<double>::is_always_lock_free, "the audio thread reads the leftovers without waiting");

namespace {

using NoticeClock = std::chrono::steady_clock;

// The notifiers whose threads have not been joined yet, each kept until its thread is. A record
// without static destructor: the module's teardown (joinThreads) runs after the static destructors
// of this unit.
struct NoticeThreadList {
    std::mutex lock;
    std::vector<std::shared_ptr<CHostNotifier>> notifiers;
};
constinit CStaticRecord<NoticeThreadList> noticeThreadsRecord;
NoticeThreadList& noticeThreads = noticeThreadsRecord.value;

// Joins thread if it ends by end; false when it has not. Waits in slices of the system clock's
// time, which pthread_timedjoin_np takes, measured against the monotonic end.
bool joinBefore(pthread_t thread, NoticeClock::time_point end)
{
    constexpr auto kSlice = std::chrono::milliseconds(10);
    for (;;) {
        const auto left =
            std::clamp<NoticeClock::duration>(end - NoticeClock::now(), NoticeClock::duration::zero(), kSlice);
        timespec at{};
        clock_gettime(CLOCK_REALTIME, &at);
        const long long nanos = at.tv_nsec + std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        at.tv_sec += static_cast<time_t>(nanos / 1'000'000'000);
        at.tv_nsec = static_cast<long>(nanos % 1'000'000'000);
        const int result = pthread_timedjoin_np(thread, nullptr, &at);
        if (result == 0) {
            return true;
        }
        if (result != ETIMEDOUT || NoticeClock::now() >= end) {
            return false;
        }
    }
}

bool sameValue(double a, double b) noexcept
{
    return std::fabs(a - b) <= CHostNotifier::kSameValue;
}

std::int64_t nowMs() noexcept
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(NoticeClock::now().time_since_epoch()).count();
}

} // namespace

CHostNotifier::Slot::Slot() : hostWriteValue(kNone), lastSent(kNone)
{
    for (auto& value : leftovers) {
        value.store(kNone, std::memory_order_relaxed);
    }
    for (double& value : sent) {
        value = kNone;
    }
}

CHostNotifier::CHostNotifier(std::int32_t hostParams, std::uint32_t programId, std::uint32_t programListId)
    : m_hostParams(hostParams > 0 ? hostParams : 0), m_programId(programId), m_programListId(programListId),
      m_slotCount(m_hostParams + 1), m_slots(new Slot[static_cast<std::size_t>(m_slotCount)])
{
}

CHostNotifier::~CHostNotifier()
{
    if (m_handler != nullptr) {
        m_handler->release();
    }
}

void CHostNotifier::startThread()
{
    if (m_hasThread.load(std::memory_order_acquire)) {
        return;
    }
    std::lock_guard<std::mutex> lock(noticeThreads.lock);
    auto& notifiers = noticeThreads.notifiers;
    // Threads that a terminate could not join in time and that have ended since.
    for (auto it = notifiers.begin(); it != notifiers.end();) {
        CHostNotifier& other = **it;
        if (other.isTerminated() && !other.m_threadClaimed.exchange(true, std::memory_order_acq_rel)) {
            if (pthread_tryjoin_np(other.m_thread, nullptr) == 0) {
                it = notifiers.erase(it);
                continue;
            }
            other.m_threadClaimed.store(false, std::memory_order_release);
        }
        ++it;
    }
    // No thread (no room for its entry, or none from the system): the host's own calls and loops
    // are all that deliver then.
    try {
        notifiers.reserve(notifiers.size() + 1);
    } catch (const std::bad_alloc&) {
        return;
    }
    if (pthread_create(&m_thread, nullptr, &CHostNotifier::threadEntry, this) != 0) {
        return;
    }
    notifiers.push_back(shared_from_this());
    m_hasThread.store(true, std::memory_order_release);
}

void* CHostNotifier::threadEntry(void* notifier)
{
    static_cast<CHostNotifier*>(notifier)->threadMain();
    return nullptr;
}

void CHostNotifier::setThreadWork(std::function<void()> work)
{
    std::lock_guard<std::mutex> lock(m_threadWorkLock);
    m_threadWork = std::move(work);
}

void CHostNotifier::runThreadWork()
{
    std::lock_guard<std::mutex> lock(m_threadWorkLock);
    if (m_threadWork && !mustLeaveThread()) {
        m_threadWork();
    }
}

void CHostNotifier::leaveThread() noexcept
{
    m_leaveThread.store(true, std::memory_order_release);
    m_threadSignal.store(1, std::memory_order_release);
    m_threadSignal.notify_one();
}

void CHostNotifier::joinThread(NoticeClock::time_point end)
{
    if (!m_hasThread.load(std::memory_order_acquire) || pthread_equal(m_thread, pthread_self()) ||
        m_threadClaimed.exchange(true, std::memory_order_acq_rel)) {
        return;
    }
    if (!joinBefore(m_thread, end)) {
        // Still inside the host: a later startThread or the module's teardown joins it.
        m_threadClaimed.store(false, std::memory_order_release);
        return;
    }
    std::shared_ptr<CHostNotifier> self;
    {
        std::lock_guard<std::mutex> lock(noticeThreads.lock);
        auto& notifiers = noticeThreads.notifiers;
        const auto it =
            std::find_if(notifiers.begin(), notifiers.end(), [this](const auto& n) { return n.get() == this; });
        if (it != notifiers.end()) {
            self = std::move(*it);
            notifiers.erase(it);
        }
    }
}

bool CHostNotifier::joinThreads(int timeoutMs)
{
    const auto end = NoticeClock::now() + std::chrono::milliseconds(timeoutMs);
    std::vector<std::shared_ptr<CHostNotifier>> notifiers;
    {
        std::lock_guard<std::mutex> lock(noticeThreads.lock);
        notifiers.swap(noticeThreads.notifiers);
    }
    // The threads of instances the host never terminated leave too: nothing is told any more.
    for (const auto& notifier : notifiers) {
        notifier->leaveThread();
    }
    bool all = true;
    for (auto& notifier : notifiers) {
        const bool claimed = notifier->m_threadClaimed.exchange(true, std::memory_order_acq_rel);
        if (!claimed && joinBefore(notifier->m_thread, end)) {
            continue;
        }
        // Still inside the host when the module goes: the thread is let go, and the notifier it
        // still uses is kept.
        if (!claimed) {
            pthread_detach(notifier->m_thread);
        }
        static_cast<void>(new (std::nothrow) std::shared_ptr<CHostNotifier>(std::move(notifier)));
        all = false;
    }
    return all;
}

void CHostNotifier::threadMain()
{
    // The signal is cleared by exchanges, so that a request to leave whose signal one of them
    // cleared is seen by the check after it; checked before each wait as well, for one that came
    // just before the work.
    while (!mustLeaveThread()) {
        m_threadSignal.wait(0, std::memory_order_acquire);
        if (mustLeaveThread()) {
            break;
        }
        // A host's calls come in runs (a program, the values it reads back, a state): one
        // announcement for the run, once the host has paused.
        const auto start = NoticeClock::now();
        do {
            m_threadSignal.exchange(0, std::memory_order_acq_rel);
            std::this_thread::sleep_for(std::chrono::milliseconds(kQuietMs));
        } while (!mustLeaveThread() && (m_threadSignal.load(std::memory_order_acquire) != 0 || isHostCallRunning()) &&
                 NoticeClock::now() - start < std::chrono::milliseconds(kSettleMaxMs));
        if (mustLeaveThread()) {
            break;
        }
        // Work owed after this point wakes the thread again.
        m_threadSignal.exchange(0, std::memory_order_acq_rel);
        runThreadWork();
        deliver();
    }
}

void CHostNotifier::setHandler(IComponentHandler* handler)
{
    if (handler != nullptr) {
        handler->addRef();
    }
    IComponentHandler* old = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_handlerLock);
        old = m_handler;
        m_handler = handler;
    }
    if (old != nullptr) {
        old->release();
    }
}

IComponentHandler* CHostNotifier::takeHandler()
{
    std::lock_guard<std::mutex> lock(m_handlerLock);
    if (m_handler != nullptr) {
        m_handler->addRef();
    }
    return m_handler;
}

// ---- wake-ups ----

void CHostNotifier::watchedByLoop(bool watching)
{
    m_loopWatchers.fetch_add(watching ? 1 : -1, std::memory_order_acq_rel);
    // A wake-up the loop that stops watching did not take goes to whoever delivers now.
    if (!watching && hasWork()) {
        wake();
    }
}

void CHostNotifier::wake() noexcept
{
    if (m_loopWatchers.load(std::memory_order_acquire) > 0) {
        m_event.signal();
        return;
    }
    if (m_hasThread.load(std::memory_order_acquire)) {
        m_threadSignal.store(1, std::memory_order_release);
        m_threadSignal.notify_one();
    }
}

bool CHostNotifier::hasWork() const noexcept
{
    return m_restartOwed.load(std::memory_order_seq_cst) || m_listChangeOwed.load(std::memory_order_seq_cst) ||
           m_hasHeld.load(std::memory_order_seq_cst) || !m_queue.empty();
}

// ---- what is owed ----

void CHostNotifier::push(CHostNotice::Kind kind, std::uint32_t id, double value) noexcept
{
    m_queue.push({kind, id, value, m_writeCount.load(std::memory_order_acquire)});
    wake();
}

void CHostNotifier::noteHostLoad()
{
    // Edits queued before now carry values the load replaced.
    m_hostLoad.store(m_writeCount.fetch_add(1, std::memory_order_acq_rel) + 1, std::memory_order_release);
    armLeftovers();
    for (std::int32_t i = 0; i < m_slotCount; ++i) {
        // The host reads every value again: a later write of the value sent last is its own.
        std::lock_guard<std::mutex> lock(m_bookLock);
        m_slots[static_cast<std::size_t>(i)].lastSent = kNone;
    }
}

void CHostNotifier::armLeftovers()
{
    const std::uint32_t calls = m_processCalls.load(std::memory_order_acquire);
    for (std::int32_t i = 0; i < m_slotCount; ++i) {
        Slot& slot = m_slots[static_cast<std::size_t>(i)];
        // What the host queued for the processor and no process call has taken yet: its last write
        // and the edits it was sent, newest first.
        double leftovers[kLeftoverValues];
        std::size_t count = 0;
        {
            std::lock_guard<std::mutex> lock(m_bookLock);
            if (!std::isnan(slot.hostWriteValue) && calls - slot.hostWriteCall < kLeftoverCalls) {
                leftovers[count++] = slot.hostWriteValue;
            }
            for (std::size_t k = 0; k < slot.sentCount && count < kLeftoverValues; ++k) {
                const std::size_t at = (slot.sentNext + kSentValues - 1 - k) % kSentValues;
                if (calls - slot.sentCall[at] < kLeftoverCalls) {
                    leftovers[count++] = slot.sent[at];
                }
            }
        }
        for (std::size_t k = 0; k < kLeftoverValues; ++k) {
            slot.leftovers[k].store(k < count ? leftovers[k] : kNone, std::memory_order_relaxed);
        }
        slot.leftoversUntil.store(calls + kLeftoverCalls, std::memory_order_release);
    }
    // A process call under way that took its points before now checks them again as it applies
    // them.
    m_leftoverGeneration.fetch_add(1, std::memory_order_acq_rel);
}

void CHostNotifier::oweRestart(bool listChanged)
{
    if (listChanged) {
        m_listChangeOwed.store(true, std::memory_order_seq_cst);
    }
    m_restartOwed.store(true, std::memory_order_seq_cst);
    wake();
}

// ---- the host's writes ----

std::int32_t CHostNotifier::slotOf(std::uint32_t id) const noexcept
{
    if (id < static_cast<std::uint32_t>(m_hostParams)) {
        return static_cast<std::int32_t>(id);
    }
    return id == m_programId ? m_hostParams : -1;
}

bool CHostNotifier::isEcho(std::int32_t slot, double value)
{
    if (slot < 0 || slot >= m_slotCount) {
        return false;
    }
    const Slot& s = m_slots[static_cast<std::size_t>(slot)];
    std::lock_guard<std::mutex> lock(m_bookLock);
    if (std::isnan(s.lastSent) || !sameValue(s.lastSent, value)) {
        return false;
    }
    return s.lastSentOpen || nowMs() - s.lastSentAtMs <= kEchoWindowMs;
}

void CHostNotifier::noteHostWrite(std::int32_t slot, double value)
{
    if (slot < 0 || slot >= m_slotCount) {
        return;
    }
    Slot& s = m_slots[static_cast<std::size_t>(slot)];
    s.hostWrite.store(m_writeCount.fetch_add(1, std::memory_order_acq_rel) + 1, std::memory_order_release);
    std::lock_guard<std::mutex> lock(m_bookLock);
    s.hostWriteValue = value;
    s.hostWriteCall = m_processCalls.load(std::memory_order_acquire);
    // From now on the host knows the value: what it writes later is its own again.
    s.sentCount = 0;
    s.sentNext = 0;
    s.lastSent = kNone;
}

void CHostNotifier::noteSent(std::int32_t slot, double value, bool open)
{
    if (slot < 0 || slot >= m_slotCount) {
        return;
    }
    Slot& s = m_slots[static_cast<std::size_t>(slot)];
    std::lock_guard<std::mutex> lock(m_bookLock);
    s.lastSent = value;
    s.lastSentOpen = open;
    s.lastSentAtMs = nowMs();
    s.sent[s.sentNext] = value;
    s.sentCall[s.sentNext] = m_processCalls.load(std::memory_order_acquire);
    s.sentNext = (s.sentNext + 1) % kSentValues;
    if (s.sentCount < kSentValues) {
        ++s.sentCount;
    }
}

void CHostNotifier::noteGestureEnded(std::int32_t slot)
{
    if (slot < 0 || slot >= m_slotCount) {
        return;
    }
    Slot& s = m_slots[static_cast<std::size_t>(slot)];
    std::lock_guard<std::mutex> lock(m_bookLock);
    if (s.lastSentOpen) {
        s.lastSentOpen = false;
        s.lastSentAtMs = nowMs();
    }
}

// ---- the process calls ----

bool CHostNotifier::isLateLeftover(std::int32_t slot, double value) noexcept
{
    return m_leftoverGeneration.load(std::memory_order_acquire) != m_callGeneration && isLeftover(slot, value);
}

bool CHostNotifier::isLeftover(std::int32_t slot, double value) noexcept
{
    if (slot < 0 || slot >= m_slotCount) {
        return false;
    }
    Slot& s = m_slots[static_cast<std::size_t>(slot)];
    const std::uint32_t call = m_processCalls.load(std::memory_order_acquire);
    if (static_cast<std::int32_t>(call - s.leftoversUntil.load(std::memory_order_acquire)) > 0) {
        return false;
    }
    for (auto& leftover : s.leftovers) {
        double v = leftover.load(std::memory_order_relaxed);
        // Each leftover comes once.
        if (!std::isnan(v) && sameValue(v, value) && leftover.compare_exchange_strong(v, kNone)) {
            return true;
        }
    }
    return false;
}

// ---- host calls ----

void CHostNotifier::leaveHostCall() noexcept
{
    if (m_leaveHook) {
        m_leaveHook();
    }
    if (m_hostCalls.fetch_sub(1, std::memory_order_seq_cst) == 1 && hasWork()) {
        wake();
    }
}

bool CHostNotifier::mayCallHost() const noexcept
{
    return !isTerminated() && !isHostCallRunning();
}

// ---- delivery ----

bool CHostNotifier::isOverruled(const CHostNotice& notice, std::int32_t slot) const noexcept
{
    if (notice.stamp < m_hostLoad.load(std::memory_order_acquire)) {
        return true;
    }
    return slot >= 0 && notice.stamp < m_slots[static_cast<std::size_t>(slot)].hostWrite.load(std::memory_order_acquire);
}

void CHostNotifier::deliver()
{
    m_again.store(true, std::memory_order_seq_cst);
    while (m_again.load(std::memory_order_seq_cst)) {
        // Another delivery at work sees the note and goes round again.
        if (m_busy.exchange(true, std::memory_order_seq_cst)) {
            return;
        }
        m_again.store(false, std::memory_order_seq_cst);
        m_deliverer.store(std::this_thread::get_id(), std::memory_order_release);
        IComponentHandler* handler = takeHandler();
        const bool putBack = deliverOnce(handler);
        if (handler != nullptr) {
            handler->release();
        }
        m_deliverer.store(std::thread::id(), std::memory_order_release);
        m_busy.store(false, std::memory_order_seq_cst);
        // The host call that made it put work back may have left before the work was back, and
        // then its leaving saw nothing owed and woke nobody: seen here (seq_cst on both sides).
        if (putBack && !isTerminated() && !isHostCallRunning()) {
            m_again.store(true, std::memory_order_seq_cst);
        }
    }
}

bool CHostNotifier::announceInHostCall()
{
    if (isTerminated() ||
        !(m_restartOwed.load(std::memory_order_seq_cst) || m_listChangeOwed.load(std::memory_order_seq_cst))) {
        return false;
    }
    // Deliveries never overlap: one at work (on another thread, or this one further out, inside a
    // call of the host's that led here) tells it when it goes round.
    if (m_busy.exchange(true, std::memory_order_seq_cst)) {
        m_again.store(true, std::memory_order_seq_cst);
        return false;
    }
    m_deliverer.store(std::this_thread::get_id(), std::memory_order_release);
    IComponentHandler* handler = takeHandler();
    const bool restart = m_restartOwed.exchange(false, std::memory_order_seq_cst);
    const bool listChange = m_listChangeOwed.exchange(false, std::memory_order_seq_cst);
    if (handler != nullptr) {
        if (restart) {
            tellRestart(handler);
        }
        if (listChange) {
            tellListChange(handler, m_programListId);
        }
        handler->release();
    }
    m_deliverer.store(std::thread::id(), std::memory_order_release);
    m_busy.store(false, std::memory_order_seq_cst);
    return true;
}

void CHostNotifier::putBack(std::atomic<bool>& owed, bool restartToo)
{
    if (m_putBackHook) {
        m_putBackHook();
    }
    if (restartToo) {
        m_restartOwed.store(true, std::memory_order_seq_cst);
    }
    owed.store(true, std::memory_order_seq_cst);
}

bool CHostNotifier::deliverOnce(IComponentHandler* handler)
{
    bool restart = false;
    bool listChangeSent = false;
    for (;;) {
        CHostNotice notice;
        if (m_hasHeld.load(std::memory_order_acquire)) {
            notice = m_held;
        } else if (!m_queue.pop(notice)) {
            break;
        }
        const std::int32_t slot = slotOf(notice.id);
        Slot* s = slot >= 0 ? &m_slots[static_cast<std::size_t>(slot)] : nullptr;
        bool tell = handler != nullptr;
        if (notice.kind == CHostNotice::Kind::PerformEdit && isOverruled(notice, slot)) {
            // The host replaced this value since; when it replaced all of them, it reads them again
            // (unless it was told of that load already).
            const std::uint64_t load = m_hostLoad.load(std::memory_order_acquire);
            restart = restart || (notice.stamp < load && m_loadTold.load(std::memory_order_acquire) < load);
            tell = false;
        } else if (notice.kind == CHostNotice::Kind::ProgramListChanged && listChangeSent) {
            tell = false; // once per delivery is enough: the host reads the whole list again
        }
        if (tell && !mayCallHost()) {
            m_held = notice;
            putBack(m_hasHeld, restart);
            return true;
        }
        m_hasHeld.store(false, std::memory_order_seq_cst);
        if (!tell) {
            continue;
        }
        switch (notice.kind) {
        case CHostNotice::Kind::BeginEdit:
            if (s != nullptr) {
                ++s->openEdits;
            }
            handler->beginEdit(notice.id);
            break;
        case CHostNotice::Kind::PerformEdit:
            // Known before the host hears it: a host that writes it back from inside is echoing.
            noteSent(slot, notice.value, s != nullptr && s->openEdits > 0);
            // A host takes a value as an edit only inside a gesture: a change without one (a preset
            // loaded in the editor, another thread's write) gets a gesture of its own.
            if (s != nullptr && s->openEdits > 0) {
                handler->performEdit(notice.id, notice.value);
            } else {
                handler->beginEdit(notice.id);
                handler->performEdit(notice.id, notice.value);
                handler->endEdit(notice.id);
            }
            break;
        case CHostNotice::Kind::EndEdit:
            if (s != nullptr && s->openEdits > 0 && --s->openEdits == 0) {
                noteGestureEnded(slot);
            }
            handler->endEdit(notice.id);
            break;
        case CHostNotice::Kind::ProgramListChanged:
            listChangeSent = true;
            tellListChange(handler, notice.id);
            break;
        }
    }
    // Notices were lost to a full queue: the host reads every value again (each host parameter
    // holds its latest value already).
    if (m_queue.takeDropped() > 0 && m_notificationsOn.load(std::memory_order_acquire)) {
        restart = true;
    }
    if (restart) {
        m_restartOwed.store(true, std::memory_order_seq_cst);
    }
    // Taken before the check: a host call that owed it and has not returned is still seen running.
    if (m_restartOwed.exchange(false, std::memory_order_seq_cst)) {
        if (!mayCallHost()) {
            putBack(m_restartOwed);
            return true;
        }
        if (handler != nullptr) {
            tellRestart(handler);
        }
    }
    if (m_listChangeOwed.exchange(false, std::memory_order_seq_cst) && !listChangeSent) {
        if (!mayCallHost()) {
            putBack(m_listChangeOwed);
            return true;
        }
        if (handler != nullptr) {
            tellListChange(handler, m_programListId);
        }
    }
    return false;
}

void CHostNotifier::tellRestart(IComponentHandler* handler)
{
    // The loads up to here are told: a deliverer that finds a restart owed for one of them drops it.
    const std::uint64_t load = m_hostLoad.load(std::memory_order_acquire);
    handler->restartComponent(kParamValuesChanged);
    m_loadTold.store(load, std::memory_order_release);
}

void CHostNotifier::tellListChange(IComponentHandler* handler, std::uint32_t listId)
{
    if (auto units = IPtr<IUnitHandler>::query(handler)) {
        units->notifyProgramListChange(static_cast<ProgramListID>(listId), kAllProgramInvalid);
    }
}

void CHostNotifier::terminate()
{
    const auto end = NoticeClock::now() + std::chrono::milliseconds(kTerminateWaitMs);
    m_terminated.store(true, std::memory_order_seq_cst);
    if (m_hasThread.load(std::memory_order_acquire)) {
        m_threadSignal.store(1, std::memory_order_release);
        m_threadSignal.notify_one();
    }
    // The instance's work may be running on the thread; it never waits for the host.
    setThreadWork(nullptr);
    // A delivery that passed its check before the mark may be inside the host; a host that holds a
    // lock around this call which its handler waits for would wait for ever: the wait is bounded.
    if (m_deliverer.load(std::memory_order_acquire) != std::this_thread::get_id()) {
        while (m_busy.load(std::memory_order_seq_cst) && NoticeClock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    setHandler(nullptr);
    // Within the same bound: none of the thread's code runs once the host may unload the module.
    joinThread(end);
}

} // namespace kep
