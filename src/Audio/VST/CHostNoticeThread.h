#pragma once
// The notices' own thread, for a host that gives no run loop (as plug-in frameworks on Linux run a
// message thread of their own when a host gives them none): it sleeps without a timer until
// woken, waits until the host's calls pause (a run of calls gets one announcement), runs the
// instance's work and delivers what its notifier owes.
//
// Implementation notes:
// - The thread runs the module's code and calls the host. The module's list of notice threads
//   keeps each thread's notifier until the thread is joined or has ended, so that the notifier
//   never goes on its own thread. stop joins the thread within its bound; a thread still inside
//   the host then (a handler that blocks, or waits for a lock the host holds around terminate) is
//   let go (platform::ModuleThread: the module stays mapped), ends once the host lets it, and its
//   notifier leaves the list with the next start of a thread or the module's teardown. A stop on
//   the thread itself (the host's handler ended the instance there) lets it go at once.
// - The module's teardown (joinAll) makes every thread leave, also those of instances the host
//   never terminated, and joins them within one bound.
// - The wake-up is a futex word cleared by exchanges, so that a request to leave whose signal one
//   of them cleared is seen by the check after it.

#include "Platform/ModuleThread.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace kep {

class CHostNotifier;

class CHostNoticeThread {
public:
    using Clock = std::chrono::steady_clock;

    // The thread delivers once the host's calls have paused this long (a run of calls gets one
    // restart), and at the latest after kSettleMaxMs.
    static constexpr int kQuietMs = 2;
    static constexpr int kSettleMaxMs = 50;

    // The thread of notifier, not started.
    explicit CHostNoticeThread(CHostNotifier& notifier) noexcept : m_notifier(notifier) {}
    CHostNoticeThread(const CHostNoticeThread&) = delete;
    CHostNoticeThread& operator=(const CHostNoticeThread&) = delete;

    // Main thread, once: starts the thread; the module's list keeps owner (the notifier) until the
    // thread is joined or has ended. False when there is no thread (no room for its entry, or none
    // from the system).
    bool start(std::shared_ptr<CHostNotifier> owner);
    // True once started.
    bool isStarted() const noexcept { return m_started.load(std::memory_order_acquire); }
    // Any thread, the audio thread included: wakes the thread (never blocks, never allocates).
    void wake() noexcept;
    // Main thread: what the thread does, each time it is woken, before it delivers (never a call of
    // the host's); null: nothing. Waits for a run of the work that began before.
    void setWork(std::function<void()> work);

    // Main thread: the thread leaves at its next look, and does no more work (waits for a run of
    // the work that began before).
    void leave();
    // Main thread, after leave: joins the thread by end; one still running then is let go. On the
    // thread itself, it is let go at once.
    void join(Clock::time_point end);

    // The module's teardown: every thread leaves (those of notifiers never stopped too) and is
    // joined, within timeoutMs for all; false when one did not end in time (it is let go, with its
    // notifier).
    static bool joinAll(int timeoutMs);

private:
    void run();
    bool mustLeave() const noexcept;
    void runWork();
    // Takes the notifier of this thread out of the module's list.
    void forget();

    CHostNotifier& m_notifier;
    platform::ModuleThread m_thread;
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_leave{false};
    // Set as the last thing the thread does with anything of its notifier.
    std::atomic<bool> m_ended{false};
    std::atomic<std::uint32_t> m_signal{0};
    std::mutex m_workLock;
    std::function<void()> m_work; // under m_workLock
};

} // namespace kep
