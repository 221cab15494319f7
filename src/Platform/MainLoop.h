#pragma once
// The main loop of the headless platform layer: repeating timers, calls posted from any thread
// and calls deferred by the loop thread itself, all run by an explicit pump(). In a host the
// editor drives pump() from the host's run loop; tests drive it by hand, usually under FakeClock.
//
// Implementation notes: post() pushes onto a lock-free list and never waits; pump() takes the
// whole list at the start of its turn, so a call posted while a turn runs waits for the next one.
// Timers are shared-owned while their callback runs, so a timer may remove itself.
//
// Sleeping timers: a timer whose owner has nothing to do is paused (no wake-up is spent on it)
// and resumed by the owner when work appears. Work that appears on another thread (the audio
// thread, say) cannot reach the timer; it calls wakeSleepers, which takes one atomic exchange and,
// at most once per sleep, the wake hooks: every paused timer then runs on the next turn, and each
// owner pauses its timer again when it still has nothing to do. A timer paused for its owner alone
// (the frames of a window nobody can see) is left out: only its owner or its resume time resumes
// it, whatever work appears elsewhere.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace kep::platform {

class MainLoop {
public:
    using Callback = std::function<void()>;
    using TimerId = std::uint64_t; // 0 is never a valid id

    MainLoop();
    // Drops pending calls and timers without running them.
    ~MainLoop();
    MainLoop(const MainLoop&) = delete;
    MainLoop& operator=(const MainLoop&) = delete;

    // The process's main loop.
    static MainLoop& instance();

    // Loop thread. Installs a repeating timer that first fires one period after now, then every
    // period (missed periods are skipped, not run in a burst). A period of 0 is taken as 1 ns.
    // Outside a turn it wakes the loop (the wake hooks), so that whoever drives it sets its clock.
    TimerId addTimer(std::uint64_t periodNanos, Callback callback);
    // Loop thread, also from inside any callback (the timer's own included). False when unknown.
    bool removeTimer(TimerId id);
    bool hasTimer(TimerId id) const;
    // Loop thread. A paused timer neither runs nor counts for nextTimerDue until it is resumed, or
    // until resumeAt (monotonic ns; UINT64_MAX: no such time) has come; a resumed timer is next due
    // at the first time of its old grid (its last time plus whole periods) from now, so it runs
    // within one period and in step with the timers it shared wake-ups with. With ownerOnly,
    // wakeSleepers leaves it paused. False when the id is unknown. Both may be called from inside
    // any callback; a resume outside a turn wakes the loop (the wake hooks), so that whoever drives
    // it sets its clock again. Pausing a paused timer changes its resume time and ownerOnly.
    bool pauseTimer(TimerId id, std::uint64_t resumeAt = UINT64_MAX, bool ownerOnly = false);
    bool resumeTimer(TimerId id);
    bool isTimerPaused(TimerId id) const;
    // Any thread (the audio thread included); never waits, never allocates: every paused timer but
    // those paused for their owner alone is resumed (as by resumeTimer) at the start of the next
    // turn that finds one paused. The request is kept until that turn; only its first call wakes
    // the loop (the wake hooks), and only while such a timer is paused and the caller is not
    // inside a turn on the loop thread: a loop thread that pauses a timer after the request sees
    // it in nextWorkDue. So a thread that publishes work and then calls this never loses the
    // wake-up to a consumer falling asleep meanwhile.
    void wakeSleepers() noexcept;
    // Any thread: a wakeSleepers request waits for a turn.
    bool hasSleepersToWake() const noexcept { return sleepersToWake_.load(std::memory_order_acquire); }
    // Any thread: the number of paused timers.
    std::int32_t pausedTimerCount() const noexcept { return pausedTimers_.load(std::memory_order_acquire); }

    // Any thread; never waits. The call runs on the loop thread on a later turn of pump(), and the
    // wake hooks are called so that a host's run loop can schedule that turn; not for a call posted
    // from inside a turn, which whoever pumps finds waiting after it (hasPostedCalls, nextWorkDue).
    void post(Callback callback);
    // Loop thread. The call runs on a later turn of pump(), after the posted calls of that turn;
    // deferred outside a turn, it wakes the loop (the wake hooks).
    void defer(Callback callback);

    // Runs one turn on the calling thread, which becomes the loop thread: the calls posted and
    // deferred before the turn began, then the timers that are due. Returns how many calls ran.
    std::size_t pump();

    // Monotonic time in ns at which the earliest running timer is due; UINT64_MAX when there is
    // none.
    std::uint64_t nextTimerDue() const;
    // Loop thread. When the loop next has work: 0 while calls wait (posted or deferred) or sleepers
    // are to be woken, else
    // nextTimerDue. A loop driven from outside sleeps until then. With gather, the time is put off
    // to take in timers due soon after the first, as long as no timer waits more than half its
    // period: timers of one rate then share their wake-ups, and none runs before it is due.
    std::uint64_t nextWorkDue(bool gather = false) const;
    // Loop thread: true when a turn now would run something (calls posted or deferred, sleepers
    // to wake, a timer due or resumed).
    bool hasWorkNow() const noexcept;
    // Any thread: true when a posted call is waiting.
    bool hasPostedCalls() const noexcept;
    // True on the loop thread (the constructing thread until the first pump).
    bool isLoopThread() const noexcept;

    // A call made by post() after the call is queued, on the posting thread: it must never block
    // (writing an eventfd, say). Several editors can share one loop, so it has a few slots.
    using WakeFunction = void (*)(void* context) noexcept;
    static constexpr std::size_t kWakeHookSlots = 8;
    // Loop thread. False when every slot is taken.
    bool addWakeHook(WakeFunction function, void* context);
    // Loop thread. Returns once no post() is inside the hook any more, so its context may go then.
    void removeWakeHook(WakeFunction function, void* context);

private:
    struct PostNode {
        PostNode* next;
        Callback callback;
    };
    struct Timer {
        std::uint64_t period;
        std::uint64_t due;
        Callback callback;
        bool paused = false;
        bool ownerOnly = false;              // while paused: wakeSleepers leaves it paused
        std::uint64_t resumeAt = UINT64_MAX; // while paused
    };
    // Loop thread: resumes every paused timer whose resume time has come, and with all every one
    // that wakeSleepers resumes.
    void resumePaused(std::uint64_t now, bool all);
    // Loop thread: un-pauses a paused timer; its next time is the first time of its grid (its last
    // time plus whole periods) at or after now.
    void resume(Timer& timer, std::uint64_t now) noexcept;
    // Loop thread: counts a paused timer out (of both counts, or of the first alone).
    void countOut(const Timer& timer) noexcept;
    // Loop thread: wakes the loop when called outside a turn (work added from a host's call).
    void wakeOutsideTurn() noexcept;

    std::atomic<PostNode*> posted_{nullptr};
    std::vector<Callback> deferred_;
    std::map<TimerId, std::shared_ptr<Timer>> timers_;
    TimerId nextTimerId_ = 1;
    std::atomic<std::thread::id> loopThread_;
    // Written by the loop thread: a pump() is running. Atomic because a thread that constructed the
    // loop counts as its loop thread until the first pump, and may read it meanwhile; a post it
    // then leaves unwoken during a turn is seen after that turn all the same.
    std::atomic<bool> turning_{false};
    // Set by wakeSleepers until the next turn resumes the paused timers.
    std::atomic<bool> sleepersToWake_{false};
    std::atomic<std::int32_t> pausedTimers_{0};
    std::atomic<std::int32_t> wakeablePaused_{0}; // paused, and not for their owner alone

    struct WakeHook {
        WakeFunction function;
        void* context;
    };
    void wake() noexcept;
    // A hook is published by pointer; posts count themselves in while they may call one, on the
    // counter of the phase they saw. A removal flips the phase and waits only for the old counter,
    // which new posts never touch, so posting threads cannot keep it waiting for ever.
    std::atomic<WakeHook*> wakeHooks_[kWakeHookSlots] = {};
    std::atomic<unsigned> wakePhase_{0};
    std::atomic<int> wakesInFlight_[2] = {};
};

} // namespace kep::platform
