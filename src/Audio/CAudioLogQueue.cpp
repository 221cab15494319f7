#include "Audio/CAudioLogQueue.h"

#include "Core/CConsole.h"
#include "Platform/MainLoop.h"

#include <cmath>
#include <cstdio>

namespace kep {

namespace {

constinit CAudioLogQueue processQueue;
platform::MainLoop::TimerId drainTimer = 0;
std::atomic<std::uint64_t> drainTimerRunCount{0};

constexpr std::uint64_t kMask = CAudioLogQueue::kCapacity - 1;

// Appends one number to line at used (whole numbers without a fraction); returns the new length.
int appendNumber(char* line, int used, int size, double value)
{
    const int room = size - used;
    if (room <= 1) {
        return used;
    }
    const bool whole = std::isfinite(value) && std::fabs(value) < 1e15 && value == std::trunc(value);
    const int n =
        whole ? std::snprintf(line + used, room, " %.0f", value) : std::snprintf(line + used, room, " %.9g", value);
    return n < 0 ? used : (n >= room ? size - 1 : used + n);
}

} // namespace

bool CAudioLogQueue::post(const char* text, std::initializer_list<double> numbers) noexcept
{
    return post(text, numbers.begin(), static_cast<int>(numbers.size()));
}

bool CAudioLogQueue::post(const char* text, const double* numbers, int count) noexcept
{
    std::uint64_t pos = tail_.load(std::memory_order_relaxed);
    Cell* cell;
    for (;;) {
        cell = &cells_[pos & kMask];
        const std::uint64_t seq = cell->stamp.load(std::memory_order_acquire) + (pos & kMask);
        const auto diff = static_cast<std::int64_t>(seq - pos);
        if (diff == 0) {
            if (tail_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                break;
            }
        } else if (diff < 0) {
            dropped_.fetch_add(1, std::memory_order_relaxed);
            return false;
        } else {
            pos = tail_.load(std::memory_order_relaxed);
        }
    }

    Record& record = cell->record;
    int i = 0;
    if (text != nullptr) {
        for (; i < kTextBytes - 1 && text[i] != '\0'; ++i) {
            record.text[i] = text[i];
        }
    }
    record.text[i] = '\0';
    count = count < 0 ? 0 : (count > kMaxNumbers ? kMaxNumbers : count);
    for (int k = 0; k < count; ++k) {
        record.numbers[k] = numbers[k];
    }
    record.numberCount = count;
    cell->stamp.store(pos + 1 - (pos & kMask), std::memory_order_release);
    // Pairs with the fence in sleepUntilPosted: the drainer sees this record or this post sees it
    // asleep.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (sleeper_.load(std::memory_order_relaxed) != nullptr) {
        if (platform::MainLoop* loop = sleeper_.exchange(nullptr, std::memory_order_acq_rel)) {
            loop->wakeSleepers();
        }
    }
    return true;
}

bool CAudioLogQueue::headPublished() const noexcept
{
    const Cell& cell = cells_[head_ & kMask];
    return cell.stamp.load(std::memory_order_acquire) + (head_ & kMask) == head_ + 1;
}

bool CAudioLogQueue::sleepUntilPosted(platform::MainLoop& loop)
{
    const std::lock_guard<std::mutex> guard(drainMutex_);
    sleeper_.store(&loop, std::memory_order_seq_cst);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (headPublished()) {
        sleeper_.store(nullptr, std::memory_order_seq_cst);
        return false;
    }
    return true;
}

int CAudioLogQueue::drain()
{
    const std::lock_guard<std::mutex> guard(drainMutex_);
    int written = 0;
    char line[kTextBytes + kMaxNumbers * 32];
    // Stops at an empty cell, or one whose producer has not published yet.
    while (headPublished()) {
        Cell& cell = cells_[head_ & kMask];
        int used = std::snprintf(line, sizeof line, "%s", cell.record.text);
        for (int k = 0; k < cell.record.numberCount; ++k) {
            used = appendNumber(line, used, static_cast<int>(sizeof line), cell.record.numbers[k]);
        }
        cell.stamp.store(head_ + kCapacity - (head_ & kMask), std::memory_order_release);
        ++head_;
        consolePrint(line, true);
        ++written;
    }
    if (const std::uint64_t dropped = dropped_.exchange(0, std::memory_order_relaxed); dropped > 0) {
        std::snprintf(line, sizeof line, "Audio log: %llu records dropped", static_cast<unsigned long long>(dropped));
        consolePrint(line, true);
    }
    return written;
}

CAudioLogQueue& CAudioLogQueue::process() noexcept
{
    return processQueue;
}

void CAudioLogQueue::startDrainTimer()
{
    if (drainTimer == 0) {
        drainTimer = platform::MainLoop::instance().addTimer(kDrainPeriodNanos, [] {
            processQueue.drain();
            drainTimerRunCount.fetch_add(1, std::memory_order_relaxed);
            // Paused for wakeSleepers to resume: the next post wakes it, and so may work that
            // appears elsewhere, after which it finds nothing and sleeps again.
            platform::MainLoop& loop = platform::MainLoop::instance();
            if (processQueue.sleepUntilPosted(loop)) {
                loop.pauseTimer(drainTimer);
            }
        });
    }
}

void CAudioLogQueue::stopDrainTimer()
{
    if (drainTimer != 0) {
        platform::MainLoop::instance().removeTimer(drainTimer);
        drainTimer = 0;
    }
    processQueue.cancelSleep();
    processQueue.drain();
}

std::uint64_t CAudioLogQueue::drainTimerRuns() noexcept
{
    return drainTimerRunCount.load(std::memory_order_relaxed);
}

bool CAudioLogQueue::isDrainTimerAsleep()
{
    return drainTimer != 0 && platform::MainLoop::instance().isTimerPaused(drainTimer);
}

} // namespace kep
