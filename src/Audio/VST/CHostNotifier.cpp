#include "Audio/VST/CHostNotifier.h"

#include "Vst3/IUnits.h"

#include <chrono>

namespace kep {

using namespace Steinberg;
using namespace Steinberg::Vst;

using NoticeClock = std::chrono::steady_clock;

CHostNotifier::CHostNotifier(std::int32_t hostParams, std::uint32_t programId, std::uint32_t programListId)
    : m_programListId(programListId), m_book(hostParams, programId)
{
}

CHostNotifier::~CHostNotifier()
{
    if (m_handler != nullptr) {
        m_handler->release();
    }
}

void CHostNotifier::setHandler(IComponentHandler* handler)
{
    IComponentHandler* old = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_handlerLock);
        // A handler given beside terminate on another thread, after terminate let go of the one
        // it held, is not kept: nothing of the host's stays referenced once terminate returns.
        if (handler != nullptr && isTerminated()) {
            return;
        }
        if (handler != nullptr) {
            handler->addRef();
        }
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
    if (isTerminated()) {
        return;
    }
    if (m_loopWatchers.load(std::memory_order_acquire) > 0) {
        m_event.signal();
        return;
    }
    m_thread.wake();
}

bool CHostNotifier::hasWork() const noexcept
{
    return m_restartOwed.load(std::memory_order_seq_cst) || m_listChangeOwed.load(std::memory_order_seq_cst) ||
           m_hasHeld.load(std::memory_order_seq_cst) || !m_queue.empty();
}

// ---- what is owed ----

void CHostNotifier::push(CHostNotice::Kind kind, std::uint32_t id, double value) noexcept
{
    m_queue.push({kind, id, value, m_book.stamp()});
    wake();
}

void CHostNotifier::oweRestart(bool listChanged)
{
    if (listChanged) {
        m_listChangeOwed.store(true, std::memory_order_seq_cst);
    }
    m_restartOwed.store(true, std::memory_order_seq_cst);
    // The call that owes it is counted in: announced inside it, it is owed no more, and else the
    // call's leaving wakes for it. A wake-up now would leave the host's loop one for nothing.
    if (!isHostCallRunning()) {
        wake();
    }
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

void CHostNotifier::endDelivery() noexcept
{
    m_deliverer.store(std::thread::id(), std::memory_order_release);
    m_busy.store(false, std::memory_order_seq_cst);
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
        endDelivery();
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
    // Deliveries never overlap. One at work on this thread, further out (the host made this call
    // from inside it), tells it when it goes round; one on another thread is waited for, within a
    // bound: the host's handler it is in may wait for this call's thread.
    if (m_busy.exchange(true, std::memory_order_seq_cst) &&
        (m_deliverer.load(std::memory_order_acquire) == std::this_thread::get_id() || !awaitDelivery())) {
        m_again.store(true, std::memory_order_seq_cst);
        return false;
    }
    m_deliverer.store(std::this_thread::get_id(), std::memory_order_release);
    if (isTerminated()) {
        endDelivery();
        return false;
    }
    IComponentHandler* handler = takeHandler();
    const bool restart = m_restartOwed.exchange(false, std::memory_order_seq_cst);
    const bool listChange = m_listChangeOwed.exchange(false, std::memory_order_seq_cst);
    if (handler != nullptr) {
        if (restart) {
            tellRestart(handler);
        }
        // The host may have terminated the instance from inside the restart (on another thread
        // its handler waited for): nothing more is told then.
        if (listChange && !isTerminated()) {
            tellListChange(handler, m_programListId);
        }
        handler->release();
    }
    endDelivery();
    return true;
}

bool CHostNotifier::awaitDelivery()
{
    if (m_announceWaitHook) {
        m_announceWaitHook();
    }
    const auto end = NoticeClock::now() + std::chrono::milliseconds(kAnnounceWaitMs);
    while (m_busy.exchange(true, std::memory_order_seq_cst)) {
        if (NoticeClock::now() >= end || isTerminated()) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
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
        const std::int32_t slot = m_book.slotOf(notice.id);
        bool tell = handler != nullptr;
        if (notice.kind == CHostNotice::Kind::PerformEdit && m_book.isOverruled(notice.stamp, slot)) {
            // The host replaced this value since; when it replaced all of them, it reads them again
            // (unless it was told of that load already).
            const std::uint64_t load = m_book.lastLoad();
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
            m_book.noteBeginEdit(slot);
            handler->beginEdit(notice.id);
            break;
        case CHostNotice::Kind::PerformEdit:
            // Known before the host hears it: a host that writes it back from inside is echoing.
            m_book.noteSent(slot, notice.value);
            // A host takes a value as an edit only inside a gesture: a change without one (a preset
            // loaded in the editor, another thread's write) gets a gesture of its own.
            if (m_book.isInGesture(slot)) {
                handler->performEdit(notice.id, notice.value);
            } else {
                handler->beginEdit(notice.id);
                handler->performEdit(notice.id, notice.value);
                handler->endEdit(notice.id);
            }
            break;
        case CHostNotice::Kind::EndEdit:
            m_book.noteEndEdit(slot);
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
    const std::uint64_t load = m_book.lastLoad();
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
    // Nothing wakes the descriptor from now on: the instance unregisters it next, and a host that
    // found it readable in the same turn would call the plug-in after that.
    m_event.drain();
    m_thread.leave();
    // A delivery that passed its check before the mark may be inside the host; a host that holds a
    // lock around this call which its handler waits for would wait for ever: the wait is bounded.
    if (m_deliverer.load(std::memory_order_acquire) != std::this_thread::get_id()) {
        while (m_busy.load(std::memory_order_seq_cst) && NoticeClock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    setHandler(nullptr);
    // Within the same bound: none of the thread's code runs once the host may unload the module,
    // unless the thread is let go with the module kept.
    m_thread.join(end);
}

} // namespace kep
