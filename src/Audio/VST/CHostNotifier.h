#pragma once
// What a plug-in instance owes its host, and the telling of it: edit gestures and edited values
// made inside the plug-in (queued, in order), and for the changes the host made itself (a state it
// loaded, a program it chose) one restartComponent(kParamValuesChanged) and, when program names
// changed, one program list change. Whoever delivers does so after the host's calls have returned:
// a turn of a host's run loop that watches the notifier's wake-up descriptor (the instance
// registers it with the run loop of the host context, the editor with its frame's), or, with no
// such loop, the notifier's own thread (CHostNoticeThread). What the host knows of the values sent
// (echoes, leftovers, overruled edits) is the notifier's book (CHostEditBook).
//
// Implementation notes (threads and order):
// - The instance and the notice thread share the notifier by reference counting (the module's
//   list of notice threads holds it while its thread runs); the thread holds the component handler
//   it calls (one reference while it delivers) and of the instance only the work the instance gives
//   it (setThreadWork), which terminate takes back. A host that answers a restart with calls into
//   the instance makes them on the thread, like any other call of its.
// - Hosts that take a restart inside their own call on their UI thread (as plug-in frameworks
//   make it there) are told of a change their call made before it returns: announceInHostCall,
//   from the end of that call. Another delivery at work then is waited for, at most
//   kAnnounceWaitMs (a host's handler called from the notice thread may wait for the host, whose
//   UI thread is in this call), and never when it is this thread's own, further out: it goes round
//   and tells the change then.
// - The wake-up descriptor turns readable only for work still owed once a host's call has
//   returned: a restart a call owes wakes nobody while the call runs (announced in it, it is
//   owed no more), the last host call to leave wakes for what is still owed, and terminate leaves
//   the descriptor unreadable before the instance unregisters it. A host that copies the callbacks
//   of every readable descriptor before it runs them would otherwise call the plug-in for
//   nothing, even after the instance went in the same turn.
// - The host calls the instance counts (enterHostCall, seq_cst) never wait for a delivery beyond
//   the bounded wait above. A deliverer marks itself busy, then, immediately before each call of
//   the host, checks that no host call runs and that the notifier is not terminated (seq_cst: a
//   host call that starts after the check runs beside the delivery and its own lock orders the
//   two; one that ran before it is seen). When a host call runs, what is owed stays owed and the
//   last host call to leave wakes the deliverer again; an owed restart is taken (exchange) before
//   that check, so a host call that owed it is still seen running when it has not returned. A
//   deliverer that puts work back checks for a running host call once more afterwards (the same
//   seq_cst pair as the leaving call's look at the work): when the call has left meanwhile, the
//   deliverer goes round.
// - Deliveries do not overlap: a delivery that finds another at work leaves it a note to go round
//   again. No lock is held while the host is called.
// - The audio thread only pushes (lock-free), wakes (an event counter write or a futex wake) and
//   asks the book for leftovers (atomics).
// - terminate marks the notifier terminated, then waits for a delivery inside the host (the one
//   wait for a delivery) and for the thread to end, for at most kTerminateWaitMs in all: a host
//   may hold a lock around terminate that its handler, called from the thread, waits for, or
//   hand terminate from inside an announcement to another thread and wait for it. No call of the
//   host starts after terminate returns; when its wait gave up, the delivery inside finishes the
//   calls of the notice it is telling (the rest of an edit's gesture; an announcement tells no
//   program list change after its restart) and lets go of the handler, and the thread, let go,
//   leaves into code that stays (CHostNoticeThread).

#include "Audio/VST/CHostEditBook.h"
#include "Audio/VST/CHostNoticeQueue.h"
#include "Audio/VST/CHostNoticeThread.h"
#include "Platform/WakeEvent.h"
#include "Vst3/IEditController.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace kep {

class CHostNotifier : public std::enable_shared_from_this<CHostNotifier> {
public:
    // How long terminate waits for a delivery that is inside the host.
    static constexpr int kTerminateWaitMs = 250;
    // How long a host call's announcement waits for another delivery at work.
    static constexpr int kAnnounceWaitMs = 100;

    // Main thread. The book's records: the host parameters' count, and one more for programId.
    CHostNotifier(std::int32_t hostParams, std::uint32_t programId, std::uint32_t programListId);
    ~CHostNotifier();
    CHostNotifier(const CHostNotifier&) = delete;
    CHostNotifier& operator=(const CHostNotifier&) = delete;

    // What the host knows of the values sent, and of its own writes and loads.
    CHostEditBook& book() noexcept { return m_book; }

    // Main thread, once: the notifier's own thread, for a host that gives no run loop; false when
    // the system gives none (the host's own calls and loops are all that deliver then).
    bool startThread() { return m_thread.start(shared_from_this()); }
    // Main thread: what the thread does, each time it is woken, before it delivers (the instance's
    // flagged work); never a call of the host. Taken back by terminate, which waits for it to
    // return.
    void setThreadWork(std::function<void()> work) { m_thread.setWork(std::move(work)); }
    // Any thread: the component handler to tell (referenced); null: none. Once terminated, only
    // null is taken.
    void setHandler(Steinberg::Vst::IComponentHandler* handler);
    // Main thread: whether notices are wanted at all (the frame's host notifications).
    void setNotificationsOn(bool on) noexcept { m_notificationsOn.store(on, std::memory_order_release); }

    // ---- wake-ups ----
    // The descriptor a host's run loop watches (-1 when the system gave none).
    int wakeDescriptor() const noexcept { return m_event.descriptor(); }
    // The watcher's thread: takes back the wake-ups.
    void drainWake() noexcept { m_event.drain(); }
    // Main thread: a run loop starts or stops watching the descriptor. While one watches, wake-ups
    // go to it; else to the thread (what is owed when the last stops goes there).
    void watchedByLoop(bool watching);
    // Any thread, the audio thread included; never blocks, never allocates. Nothing once
    // terminated.
    void wake() noexcept;
    // True while something is owed.
    bool hasWork() const noexcept;

    // ---- what is owed (any thread; push and the audio thread never wait) ----
    void push(CHostNotice::Kind kind, std::uint32_t id, double value) noexcept;
    // After the host parameters hold the values of a change a host call made (the call still
    // counted in): one restart(kParamValuesChanged) is owed; with listChanged also one program
    // list change. The call's announcement tells them, or its leaving wakes whoever delivers.
    void oweRestart(bool listChanged);

    // ---- host calls ----
    void enterHostCall() noexcept { m_hostCalls.fetch_add(1, std::memory_order_seq_cst); }
    // The last host call to leave wakes whoever delivers when something is owed.
    void leaveHostCall() noexcept;
    bool isHostCallRunning() const noexcept { return m_hostCalls.load(std::memory_order_seq_cst) > 0; }

    // ---- delivery ----
    // Any thread outside a host call: hands the component handler what is owed, unless a host call
    // runs or another delivery is at work (which then goes round again).
    void deliver();
    // The host's UI thread, at the end of one of its calls (still counted in) that made changes of
    // the host's: tells the owed restart and program list change now, before the call returns.
    // Another delivery at work is waited for, at most kAnnounceWaitMs, and not at all when it is
    // this thread's (a call the host made from inside it). False, with them still owed (that
    // delivery goes round and tells them), when terminated or when the other did not end in time.
    bool announceInHostCall();
    // Main thread: nothing is told any more; see the implementation notes for the wait.
    void terminate();
    bool isTerminated() const noexcept { return m_terminated.load(std::memory_order_seq_cst); }

    // Tests: runs between a deliverer's finding a host call running and its putting back what it
    // took (the host call may end there). Set before any delivery, never while one runs.
    void setPutBackHookForTests(std::function<void()> hook) { m_putBackHook = std::move(hook); }
    // Tests: runs as a host call is about to count itself out (the call still counted in). Set
    // while no host call runs.
    void setLeaveHookForTests(std::function<void()> hook) { m_leaveHook = std::move(hook); }
    // Tests: runs on a host call's thread when its announcement finds another delivery at work and
    // is about to wait for it. Set while no host call runs.
    void setAnnounceWaitHookForTests(std::function<void()> hook) { m_announceWaitHook = std::move(hook); }

private:
    // True when it put work back because a host call ran.
    bool deliverOnce(Steinberg::Vst::IComponentHandler* handler);
    // An announcement that found another delivery at work: waits until it has ended and marks the
    // delivery busy again for this thread; false when it did not end within kAnnounceWaitMs, or the
    // notifier was terminated meanwhile.
    bool awaitDelivery();
    void endDelivery() noexcept;
    // What a deliverer took goes back (a host call runs), with restartToo the restart as well: the
    // test hook first.
    void putBack(std::atomic<bool>& owed, bool restartToo = false);
    void tellRestart(Steinberg::Vst::IComponentHandler* handler);
    void tellListChange(Steinberg::Vst::IComponentHandler* handler, std::uint32_t listId);
    // True when the host may be called now: no host call runs, not terminated.
    bool mayCallHost() const noexcept;
    Steinberg::Vst::IComponentHandler* takeHandler();

    const std::uint32_t m_programListId;
    CHostEditBook m_book;
    CHostNoticeQueue m_queue;
    std::atomic<bool> m_restartOwed{false};
    // The last load of the host's (CHostEditBook::lastLoad) that a restart has told; deliveries only.
    std::atomic<std::uint64_t> m_loadTold{0};
    std::atomic<bool> m_listChangeOwed{false};
    std::atomic<bool> m_notificationsOn{false};
    // A notice popped while a host call ran: first in the next delivery.
    CHostNotice m_held;
    std::atomic<bool> m_hasHeld{false};

    std::atomic<int> m_hostCalls{0};
    std::atomic<bool> m_terminated{false};
    std::atomic<bool> m_busy{false};
    std::atomic<bool> m_again{false};
    std::atomic<std::thread::id> m_deliverer{};

    std::mutex m_handlerLock;
    Steinberg::Vst::IComponentHandler* m_handler = nullptr;

    platform::WakeEvent m_event;
    std::atomic<int> m_loopWatchers{0};
    CHostNoticeThread m_thread{*this};
    std::function<void()> m_putBackHook;
    std::function<void()> m_leaveHook;
    std::function<void()> m_announceWaitHook;
};

} // namespace kep
