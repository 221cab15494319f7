#pragma once
// What a plug-in instance owes its host, and the telling of it: edit gestures and edited values
// made inside the plug-in (queued, in order), and for the changes the host made itself (a state it
// loaded, a program it chose) one restartComponent(kParamValuesChanged) and, when program names
// changed, one program list change. Whoever delivers does so after the host's calls have returned:
// a turn of a host's run loop that watches the notifier's wake-up descriptor (the instance
// registers it with the run loop of the host context, the editor with its frame's), or, with no
// such loop, the notifier's own thread, as plug-in frameworks on Linux run a message thread of
// their own when a host gives them no loop.
//
// It also tells which of the host's writes only repeat what the plug-in sent (echoes) and which of
// the process calls' points repeat writes that a later state or program replaced (leftovers). An
// echo is a write of the value the plug-in sent last for that parameter while the host may still
// be catching up on it (its gesture open, or at most kEchoWindowMs after it); any other write of
// the host's is its own, and a load of the host's (a state, a program) forgets what was sent.
//
// Implementation notes (threads and order):
// - The instance and the thread share the notifier by reference counting: the module's list of
//   notice threads holds it until the thread is joined, so that it never goes on its own thread;
//   the thread holds the component handler it calls (one reference while it delivers) and of the
//   instance only the work the instance gives it (setThreadWork), which terminate takes back.
//   A host that answers a restart with calls into the instance makes them on the thread, like any
//   other call of its.
// - Hosts that take a restart inside their own call on their UI thread (as plug-in frameworks
//   make it there) are told of a change their call made before it returns: announceInHostCall,
//   from the end of that call, outside any delivery.
// - The thread is joined, so that none of its code (which lives in the module) runs once the
//   host may unload the module: by terminate within its bound, else by a later startThread once it
//   has ended, or by the module's teardown (joinThreads), which also makes the threads of instances
//   the host never terminated leave.
// - The host calls the instance counts (enterHostCall, seq_cst) never wait for a
//   delivery. A deliverer marks itself busy, then, immediately before each call of the host, checks
//   that no host call runs and that the notifier is not terminated (seq_cst: a host call that
//   starts after the check runs beside the delivery and its own lock orders the two; one that ran
//   before it is seen). When a host call runs, what is owed stays owed and the last host call to
//   leave wakes the deliverer again; an owed restart is taken (exchange) before that check, so a
//   host call that owed it is still seen running when it has not returned. A deliverer that puts
//   work back checks for a running host call once more afterwards (the same seq_cst pair as the
//   leaving call's look at the work): when the call has left meanwhile, the deliverer goes round.
// - Deliveries do not overlap: a delivery that finds another at work leaves it a note to go round
//   again. No lock is held while the host is called: the bookkeeping lock covers the echo records
//   only, for a few instructions; host calls and the deliverer take it, the audio thread never.
// - The audio thread only pushes (lock-free), wakes (an event counter write or a futex wake) and
//   reads the leftover records (atomics).
// - terminate marks the notifier terminated, then waits for a delivery inside the host (the one
//   wait for a delivery) and for the thread to end, for at most kTerminateWaitMs in all: a host
//   may hold a lock around terminate that its handler, called from the thread, waits for. No call
//   of the host starts after terminate returns; when its wait gave up, the delivery inside
//   finishes the calls of the notice it is telling (the rest of an edit's gesture) and lets go of
//   the handler, and the thread leaves. The thread sleeps without a timer until woken.

#include "Audio/VST/CHostNoticeQueue.h"
#include "Platform/WakeEvent.h"
#include "Vst3/IEditController.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

#include <pthread.h>

namespace kep {

class CHostNotifier : public std::enable_shared_from_this<CHostNotifier> {
public:
    // Values of a parameter sent as edits that the process calls after a load may still bring.
    static constexpr std::size_t kSentValues = 32;
    // How long after the gesture of the value sent last the host's write of that value is an echo
    // (a host answers an edit on its next turn or flush).
    static constexpr int kEchoWindowMs = 500;
    // Values per parameter that the next process calls after a host's load may still bring.
    static constexpr std::size_t kLeftoverValues = 4;
    // The process calls after a load whose points may be leftovers.
    static constexpr std::uint32_t kLeftoverCalls = 2;
    // Two values closer than this are one (a host keeps values as floats).
    static constexpr double kSameValue = 1e-6;
    // How long terminate waits for a delivery that is inside the host.
    static constexpr int kTerminateWaitMs = 250;
    // The thread tells the host once its calls have paused this long (a run of calls gets one
    // restart), and at the latest after kSettleMaxMs.
    static constexpr int kQuietMs = 2;
    static constexpr int kSettleMaxMs = 50;

    // Main thread. slots: the host parameters' count, and one more for programId.
    CHostNotifier(std::int32_t hostParams, std::uint32_t programId, std::uint32_t programListId);
    ~CHostNotifier();
    CHostNotifier(const CHostNotifier&) = delete;
    CHostNotifier& operator=(const CHostNotifier&) = delete;

    // Main thread, once: the notifier's own thread, for a host that gives no run loop.
    void startThread();
    // Main thread: what the thread does, each time it is woken, before it delivers (the instance's
    // flagged work); never a call of the host. Taken back by terminate, which waits for it to
    // return.
    void setThreadWork(std::function<void()> work);
    // Any thread: the component handler to tell (referenced); null: none.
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
    // Any thread, the audio thread included; never blocks, never allocates.
    void wake() noexcept;
    // True while something is owed.
    bool hasWork() const noexcept;

    // ---- what is owed (any thread; push and the audio thread never wait) ----
    void push(CHostNotice::Kind kind, std::uint32_t id, double value) noexcept;
    // A load of the host's (a state, a program, a write that moved other values), before the host
    // parameters take its values: edits queued before it are not sent, and the process calls right
    // after it drop the leftovers of the writes it replaced.
    void noteHostLoad();
    // At the start of a call of the host's that loads (a state, a program), and again by
    // noteHostLoad: what the process calls may still bring of the host's writes and the edits it
    // was sent is dropped from now on, also by a process call already under way (isLateLeftover).
    void armLeftovers();
    // After the host parameters hold the values: one restart(kParamValuesChanged) is owed; with
    // listChanged also one program list change.
    void oweRestart(bool listChanged);

    // ---- the host's writes (host call threads) ----
    // slot: slotOf(id). True when value is the value this notifier sent last as an edit of slot,
    // while the host may still be catching up on it (the gesture open, or within kEchoWindowMs after
    // it), and neither a write nor a load of the host's came since: the write is an echo and must
    // change nothing.
    bool isEcho(std::int32_t slot, double value);
    // A write of the host's that is not an echo: edits of slot queued before it are not sent.
    void noteHostWrite(std::int32_t slot, double value);
    // The slot of a host id in the bookkeeping (the program parameter's after the host
    // parameters'); -1 for other ids.
    std::int32_t slotOf(std::uint32_t id) const noexcept;

    // ---- the process calls (audio thread) ----
    // Starts a process call; its points are checked against this call's leftovers.
    void beginProcessCall() noexcept
    {
        m_processCalls.fetch_add(1, std::memory_order_acq_rel);
        m_callGeneration = m_leftoverGeneration.load(std::memory_order_acquire);
    }
    // True (and forgotten) when value of slot repeats a write of the host's, or an edit the host
    // was sent, that a later load of the host's replaced: the host queued it for the processor
    // before the load.
    bool isLeftover(std::int32_t slot, double value) noexcept;
    // As the process call applies a point it took: true (and forgotten) when a load of the host's
    // began since the call took its points and the point is a leftover of it.
    bool isLateLeftover(std::int32_t slot, double value) noexcept;

    // ---- host calls ----
    void enterHostCall() noexcept { m_hostCalls.fetch_add(1, std::memory_order_seq_cst); }
    void leaveHostCall() noexcept;
    bool isHostCallRunning() const noexcept { return m_hostCalls.load(std::memory_order_seq_cst) > 0; }

    // ---- delivery ----
    // Any thread outside a host call: hands the component handler what is owed, unless a host call
    // runs or another delivery is at work (which then goes round again).
    void deliver();
    // The host's UI thread, at the end of one of its calls (still counted in) that made changes of
    // the host's: tells the owed restart and program list change now, before the call returns.
    // False, with them still owed, when terminated or when another delivery is at work.
    bool announceInHostCall();
    // Tests: runs between a deliverer's finding a host call running and its putting back what it
    // took (the host call may end there). Set before any delivery, never while one runs.
    void setPutBackHookForTests(std::function<void()> hook) { m_putBackHook = std::move(hook); }
    // Tests: runs as a host call is about to count itself out (the call still counted in). Set
    // while no host call runs.
    void setLeaveHookForTests(std::function<void()> hook) { m_leaveHook = std::move(hook); }
    // Main thread: nothing is told any more; see the implementation notes for the wait.
    void terminate();
    bool isTerminated() const noexcept { return m_terminated.load(std::memory_order_seq_cst); }

    // The module's teardown: every notifier thread leaves (those of notifiers never terminated
    // too) and is joined, within timeoutMs for all; false when one did not end in time (it is let
    // go, with its notifier).
    static bool joinThreads(int timeoutMs);

private:
    struct Slot {
        Slot();
        // Count of the host's last write of this parameter (0: none).
        std::atomic<std::uint64_t> hostWrite{0};
        // The leftovers of the last load (NaN: none) and the last process call they may come in.
        std::atomic<double> leftovers[kLeftoverValues];
        std::atomic<std::uint32_t> leftoversUntil{0};
        // Under m_bookLock: the host's last write (value and the process call count then; NaN:
        // none), and the values sent as edits since the host last set the parameter, newest at
        // sentNext - 1, with the process call count when each went.
        double hostWriteValue;
        std::uint32_t hostWriteCall = 0;
        double sent[kSentValues];
        std::uint32_t sentCall[kSentValues] = {};
        std::size_t sentCount = 0;
        std::size_t sentNext = 0;
        // Under m_bookLock: the value sent last (NaN: none since the host last set the parameter
        // or loaded), whether its gesture is still open, and when it was sent or its gesture ended.
        double lastSent;
        bool lastSentOpen = false;
        std::int64_t lastSentAtMs = 0;
        // Deliverer only: gestures delivered and not ended.
        std::int32_t openEdits = 0;
    };

    // NaN in a value record: none.
    static constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

    static void* threadEntry(void* notifier);
    void threadMain();
    // The thread's loop ends: terminated, or the module's teardown asked it to leave.
    bool mustLeaveThread() const noexcept { return isTerminated() || m_leaveThread.load(std::memory_order_acquire); }
    void leaveThread() noexcept;
    void runThreadWork();
    // Joins the thread by end, unless another joiner has it or it is the calling thread; the list
    // of threads lets go of the notifier once it is joined.
    void joinThread(std::chrono::steady_clock::time_point end);
    // True when it put work back because a host call ran.
    bool deliverOnce(Steinberg::Vst::IComponentHandler* handler);
    // What a deliverer took goes back (a host call runs), with restartToo the restart as well: the
    // test hook first.
    void putBack(std::atomic<bool>& owed, bool restartToo = false);
    void tellRestart(Steinberg::Vst::IComponentHandler* handler);
    void tellListChange(Steinberg::Vst::IComponentHandler* handler, std::uint32_t listId);
    // True when the host may be called now: no host call runs, not terminated.
    bool mayCallHost() const noexcept;
    bool isOverruled(const CHostNotice& notice, std::int32_t slot) const noexcept;
    // open: sent inside a gesture of the plug-in's that has not ended.
    void noteSent(std::int32_t slot, double value, bool open);
    // The gesture of slot's last sent value ended.
    void noteGestureEnded(std::int32_t slot);
    Steinberg::Vst::IComponentHandler* takeHandler();

    const std::int32_t m_hostParams;
    const std::uint32_t m_programId;
    const std::uint32_t m_programListId;
    const std::int32_t m_slotCount;
    std::unique_ptr<Slot[]> m_slots;

    CHostNoticeQueue m_queue;
    std::atomic<std::uint64_t> m_writeCount{0};
    std::atomic<std::uint64_t> m_hostLoad{0};
    std::atomic<bool> m_restartOwed{false};
    // The last load of the host's (m_hostLoad) that a restart has told; deliveries only.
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
    std::atomic<std::uint32_t> m_processCalls{0};
    // Counts armLeftovers; the count when the current process call began (audio thread only).
    std::atomic<std::uint64_t> m_leftoverGeneration{0};
    std::uint64_t m_callGeneration = 0;

    std::mutex m_bookLock;
    std::mutex m_handlerLock;
    Steinberg::Vst::IComponentHandler* m_handler = nullptr;

    platform::WakeEvent m_event;
    std::atomic<int> m_loopWatchers{0};
    std::atomic<bool> m_hasThread{false};
    std::atomic<std::uint32_t> m_threadSignal{0};
    std::function<void()> m_putBackHook;
    std::function<void()> m_leaveHook;
    // Set once m_hasThread is; joined by the one joiner that claimed it.
    pthread_t m_thread{};
    std::atomic<bool> m_threadClaimed{false};
    std::atomic<bool> m_leaveThread{false};
    std::mutex m_threadWorkLock;
    std::function<void()> m_threadWork; // under m_threadWorkLock
};

} // namespace kep
