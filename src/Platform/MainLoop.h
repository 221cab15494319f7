#pragma once
// The main loop of the headless platform layer: repeating timers, calls posted from any thread
// and calls deferred by the loop thread itself, all run by an explicit pump(). In a host the
// editor drives pump() from the host's run loop; tests drive it by hand, usually under FakeClock.
//
// Implementation notes: post() pushes onto a lock-free list and never waits; pump() takes the
// whole list at the start of its turn, so a call posted while a turn runs waits for the next one.
// Timers are shared-owned while their callback runs, so a timer may remove itself.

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
    TimerId addTimer(std::uint64_t periodNanos, Callback callback);
    // Loop thread, also from inside any callback (the timer's own included). False when unknown.
    bool removeTimer(TimerId id);
    bool hasTimer(TimerId id) const;

    // Any thread; never waits. The call runs on the loop thread on a later turn of pump(), and the
    // wake hooks are called so that a host's run loop can schedule that turn; not for a call posted
    // from inside a turn, which whoever pumps finds waiting after it (hasPostedCalls, nextWorkDue).
    void post(Callback callback);
    // Loop thread. The call runs on a later turn of pump(), after the posted calls of that turn.
    void defer(Callback callback);

    // Runs one turn on the calling thread, which becomes the loop thread: the calls posted and
    // deferred before the turn began, then the timers that are due. Returns how many calls ran.
    std::size_t pump();

    // Monotonic time in ns at which the earliest timer is due; UINT64_MAX when there is none.
    std::uint64_t nextTimerDue() const;
    // Loop thread. When the loop next has work: 0 while calls wait (posted or deferred), else
    // nextTimerDue. A loop driven from outside sleeps until then. With gather, the time is put off
    // to take in timers due soon after the first, as long as no timer waits more than half its
    // period: timers of one rate then share their wake-ups, and none runs before it is due.
    std::uint64_t nextWorkDue(bool gather = false) const;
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
    };

    std::atomic<PostNode*> posted_{nullptr};
    std::vector<Callback> deferred_;
    std::map<TimerId, std::shared_ptr<Timer>> timers_;
    TimerId nextTimerId_ = 1;
    std::atomic<std::thread::id> loopThread_;
    // Loop thread: a pump() is running.
    bool turning_ = false;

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
