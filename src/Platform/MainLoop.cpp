#include "Platform/MainLoop.h"

#include "Platform/Clock.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace kep::platform {

MainLoop::MainLoop() : loopThread_(std::this_thread::get_id()) {}

MainLoop::~MainLoop()
{
    for (auto& slot : wakeHooks_) {
        delete slot.exchange(nullptr);
    }
    PostNode* node = posted_.exchange(nullptr, std::memory_order_acquire);
    while (node != nullptr) {
        PostNode* next = node->next;
        delete node;
        node = next;
    }
}

MainLoop& MainLoop::instance()
{
    static MainLoop loop;
    return loop;
}

MainLoop::TimerId MainLoop::addTimer(std::uint64_t periodNanos, Callback callback)
{
    const std::uint64_t period = std::max<std::uint64_t>(periodNanos, 1);
    const TimerId id = nextTimerId_++;
    timers_.emplace(id, std::make_shared<Timer>(Timer{period, monotonicNanos() + period, std::move(callback)}));
    wakeOutsideTurn();
    return id;
}

bool MainLoop::removeTimer(TimerId id)
{
    auto it = timers_.find(id);
    if (it == timers_.end()) {
        return false;
    }
    if (it->second->paused) {
        countOut(*it->second);
    }
    timers_.erase(it);
    return true;
}

bool MainLoop::hasTimer(TimerId id) const
{
    return timers_.count(id) != 0;
}

bool MainLoop::pauseTimer(TimerId id, std::uint64_t resumeAt, bool ownerOnly)
{
    auto it = timers_.find(id);
    if (it == timers_.end()) {
        return false;
    }
    Timer& timer = *it->second;
    timer.resumeAt = resumeAt;
    if (timer.paused && timer.ownerOnly == ownerOnly) {
        return true;
    }
    if (timer.paused) {
        // Only which count it is in changes.
        wakeablePaused_.fetch_add(ownerOnly ? -1 : 1, std::memory_order_seq_cst);
    } else {
        timer.paused = true;
        pausedTimers_.fetch_add(1, std::memory_order_seq_cst);
        if (!ownerOnly) {
            wakeablePaused_.fetch_add(1, std::memory_order_seq_cst);
        }
    }
    timer.ownerOnly = ownerOnly;
    return true;
}

bool MainLoop::resumeTimer(TimerId id)
{
    auto it = timers_.find(id);
    if (it == timers_.end()) {
        return false;
    }
    if (it->second->paused) {
        resume(*it->second, monotonicNanos());
        wakeOutsideTurn();
    }
    return true;
}

bool MainLoop::isTimerPaused(TimerId id) const
{
    auto it = timers_.find(id);
    return it != timers_.end() && it->second->paused;
}

void MainLoop::wakeSleepers() noexcept
{
    // The request is stored before the paused count is read, and a pause counts itself in before
    // the loop reads the request (nextWorkDue): one of the two sees the other.
    if (sleepersToWake_.exchange(true, std::memory_order_seq_cst)) {
        return;
    }
    if (wakeablePaused_.load(std::memory_order_seq_cst) > 0 &&
        !(isLoopThread() && turning_.load(std::memory_order_relaxed))) {
        wake();
    }
}

void MainLoop::countOut(const Timer& timer) noexcept
{
    pausedTimers_.fetch_sub(1, std::memory_order_acq_rel);
    if (!timer.ownerOnly) {
        wakeablePaused_.fetch_sub(1, std::memory_order_acq_rel);
    }
}

void MainLoop::resume(Timer& timer, std::uint64_t now) noexcept
{
    countOut(timer);
    timer.paused = false;
    timer.ownerOnly = false;
    // The next time on the timer's old grid: it falls into step again with the timers it shared
    // its wake-ups with, and runs within one period of being woken.
    if (timer.due < now) {
        timer.due += (now - timer.due + timer.period - 1) / timer.period * timer.period;
    }
}

void MainLoop::resumePaused(std::uint64_t now, bool all)
{
    for (auto& entry : timers_) {
        Timer& timer = *entry.second;
        if (timer.paused && ((all && !timer.ownerOnly) || timer.resumeAt <= now)) {
            resume(timer, now);
        }
    }
}

void MainLoop::wakeOutsideTurn() noexcept
{
    if (!turning_.load(std::memory_order_relaxed)) {
        wake();
    }
}

void MainLoop::post(Callback callback)
{
    auto* node = new PostNode{nullptr, std::move(callback)};
    node->next = posted_.load(std::memory_order_relaxed);
    while (!posted_.compare_exchange_weak(node->next, node, std::memory_order_release,
                                          std::memory_order_relaxed)) {
    }
    // A call posted by a turn itself needs no wake-up: whoever pumps sees it waiting after the turn.
    if (!(isLoopThread() && turning_.load(std::memory_order_relaxed))) {
        wake();
    }
}

void MainLoop::wake() noexcept
{
    // Counted in before any hook is read: removeWakeHook unpublishes, flips the phase and waits
    // for the count of the phase before the flip. A post counted in after that wait began reads
    // the slot after it was cleared.
    std::atomic<int>& inFlight = wakesInFlight_[wakePhase_.load(std::memory_order_seq_cst) & 1u];
    inFlight.fetch_add(1, std::memory_order_seq_cst);
    for (auto& slot : wakeHooks_) {
        if (WakeHook* hook = slot.load(std::memory_order_seq_cst)) {
            hook->function(hook->context);
        }
    }
    inFlight.fetch_sub(1, std::memory_order_release);
}

bool MainLoop::addWakeHook(WakeFunction function, void* context)
{
    if (function == nullptr) {
        return false;
    }
    for (auto& slot : wakeHooks_) {
        if (slot.load(std::memory_order_relaxed) == nullptr) {
            slot.store(new WakeHook{function, context}, std::memory_order_seq_cst);
            return true;
        }
    }
    return false;
}

void MainLoop::removeWakeHook(WakeFunction function, void* context)
{
    for (auto& slot : wakeHooks_) {
        WakeHook* hook = slot.load(std::memory_order_relaxed);
        if (hook != nullptr && hook->function == function && hook->context == context) {
            slot.store(nullptr, std::memory_order_seq_cst);
            // Both phases: posts that read the phase before this flip may still count in on the
            // old one, and posts of an earlier flip on the other.
            for (int round = 0; round < 2; ++round) {
                const unsigned old = wakePhase_.fetch_add(1, std::memory_order_seq_cst) & 1u;
                while (wakesInFlight_[old].load(std::memory_order_seq_cst) != 0) {
                    std::this_thread::yield();
                }
            }
            delete hook;
            return;
        }
    }
}

void MainLoop::defer(Callback callback)
{
    deferred_.push_back(std::move(callback));
    wakeOutsideTurn();
}

std::size_t MainLoop::pump()
{
    loopThread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    std::size_t ran = 0;
    const bool outer = !turning_.load(std::memory_order_relaxed);
    turning_.store(true, std::memory_order_relaxed);
    struct TurnEnd {
        std::atomic<bool>& turning;
        bool outer;
        ~TurnEnd()
        {
            if (outer) {
                turning.store(false, std::memory_order_relaxed);
            }
        }
    } turnEnd{turning_, outer};

    // A request to wake the sleepers waits for a turn that finds one it wakes: a consumer about to
    // fall asleep must not lose it.
    if (pausedTimers_.load(std::memory_order_seq_cst) > 0) {
        const bool wakeAll = wakeablePaused_.load(std::memory_order_seq_cst) > 0 &&
                             sleepersToWake_.exchange(false, std::memory_order_seq_cst);
        resumePaused(monotonicNanos(), wakeAll);
    }

    // Only calls that were waiting when the turn began run in it.
    std::vector<Callback> deferred;
    deferred.swap(deferred_);

    // Posted calls: the list is newest first; reverse it to run them in the order they were posted.
    PostNode* node = posted_.exchange(nullptr, std::memory_order_acquire);
    PostNode* ordered = nullptr;
    while (node != nullptr) {
        PostNode* next = node->next;
        node->next = ordered;
        ordered = node;
        node = next;
    }
    while (ordered != nullptr) {
        std::unique_ptr<PostNode> current(ordered);
        ordered = ordered->next;
        if (current->callback) {
            current->callback();
            ++ran;
        }
    }

    for (Callback& call : deferred) {
        if (call) {
            call();
            ++ran;
        }
    }

    // Due timers, earliest first. A callback may add or remove timers, so each one is looked up again.
    const std::uint64_t now = monotonicNanos();
    std::vector<std::pair<std::uint64_t, TimerId>> due;
    for (const auto& [id, timer] : timers_) {
        if (!timer->paused && timer->due <= now) {
            due.emplace_back(timer->due, id);
        }
    }
    std::sort(due.begin(), due.end());
    for (const auto& entry : due) {
        auto it = timers_.find(entry.second);
        if (it == timers_.end() || it->second->paused) {
            continue;
        }
        std::shared_ptr<Timer> timer = it->second;
        const std::uint64_t missed = (now - timer->due) / timer->period;
        timer->due += (missed + 1) * timer->period;
        if (timer->callback) {
            timer->callback();
            ++ran;
        }
    }
    return ran;
}

std::uint64_t MainLoop::nextTimerDue() const
{
    std::uint64_t earliest = std::numeric_limits<std::uint64_t>::max();
    for (const auto& entry : timers_) {
        earliest = std::min(earliest, entry.second->paused ? entry.second->resumeAt : entry.second->due);
    }
    return earliest;
}

std::uint64_t MainLoop::nextWorkDue(bool gather) const
{
    if (hasWorkNow()) {
        return 0;
    }
    std::uint64_t resume = std::numeric_limits<std::uint64_t>::max();
    for (const auto& entry : timers_) {
        if (entry.second->paused) {
            resume = std::min(resume, entry.second->resumeAt);
        }
    }
    if (!gather) {
        return std::min(resume, nextTimerDue());
    }
    std::uint64_t deadline = std::numeric_limits<std::uint64_t>::max();
    for (const auto& entry : timers_) {
        const Timer& timer = *entry.second;
        if (!timer.paused) {
            deadline = std::min(deadline, timer.due + timer.period / 2);
        }
    }
    if (deadline == std::numeric_limits<std::uint64_t>::max()) {
        return resume;
    }
    std::uint64_t wake = 0;
    for (const auto& entry : timers_) {
        if (!entry.second->paused && entry.second->due <= deadline) {
            wake = std::max(wake, entry.second->due);
        }
    }
    return std::min(resume, wake);
}

bool MainLoop::hasWorkNow() const noexcept
{
    return !deferred_.empty() || hasPostedCalls() ||
           (wakeablePaused_.load(std::memory_order_seq_cst) > 0 && sleepersToWake_.load(std::memory_order_seq_cst)) ||
           nextTimerDue() <= monotonicNanos();
}

bool MainLoop::hasPostedCalls() const noexcept
{
    return posted_.load(std::memory_order_acquire) != nullptr;
}

bool MainLoop::isLoopThread() const noexcept
{
    return loopThread_.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

} // namespace kep::platform
