#pragma once
// The audio thread's way into the log. Code on the audio thread never logs (the log takes a mutex
// and writes a file): it posts a small fixed-size record (a text and up to four numbers) here, and
// the main loop drains the records into the log, in the order they were posted, on a timer. The
// timer sleeps while nothing waits (the loop wakes for no drain while nothing is logged), and the
// first post after it fell asleep wakes it.
//
// Implementation notes: a bounded multi-producer queue over a fixed array of cells (each cell's
// stamp says whether it is free or published for the current lap), so posting neither allocates
// nor waits: a producer claims a position with one compare-and-swap, fills the cell and publishes
// its stamp. When every cell is taken the record is dropped and counted. One drainer at a time
// (guarded by a mutex on the main thread) reads published cells in position order and stops at
// the first cell whose producer has not published yet; that record comes with the next drain. The
// queue is constant-initialised (the stamps are stored relative to each cell's index, so all of
// them start at zero), needs no set-up, and is usable from any static initialiser.
//
// Waking the drain: before it sleeps, the drainer publishes the loop to wake and then looks once
// more for a published record; a producer publishes its record and then looks for that loop, a
// full fence between the two on both sides, so at least one of them sees the other. A producer that
// finds the loop takes it (one exchange, so one wake-up a burst) and calls its wakeSleepers, which
// neither allocates nor waits; otherwise a post costs the fence and one load more.

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <mutex>

namespace kep {

namespace platform {
class MainLoop;
}

class CAudioLogQueue {
public:
    static constexpr int kCapacity = 256;                           // records waiting at most
    static constexpr int kTextBytes = 96;                           // a record's text, NUL included
    static constexpr int kMaxNumbers = 4;                           // numbers per record
    static constexpr std::uint64_t kDrainPeriodNanos = 100'000'000; // the process queue's timer

    constexpr CAudioLogQueue() noexcept = default;
    CAudioLogQueue(const CAudioLogQueue&) = delete;
    CAudioLogQueue& operator=(const CAudioLogQueue&) = delete;

    // Any thread, the audio thread included; never allocates, never waits. Copies text (cut to
    // kTextBytes - 1 bytes; null counts as empty) and the first kMaxNumbers numbers. False when the
    // queue was full: the record is dropped and counted.
    bool post(const char* text, std::initializer_list<double> numbers = {}) noexcept;
    bool post(const char* text, const double* numbers, int count) noexcept;

    // Main thread. Writes every published record to the log in posting order, one line each (the
    // text, then each number after a space), then "Audio log: <n> records dropped" when records were
    // dropped since the last drain. Returns the number of records written.
    int drain();

    // Records dropped since the last drain.
    std::uint64_t droppedCount() const noexcept { return dropped_.load(std::memory_order_relaxed); }

    // The drainer's thread, after a drain. Asks the next post to wake loop's sleeping timers
    // (MainLoop::wakeSleepers) and returns true, so that the drainer may pause its timer; false, and
    // nothing asked, when a record was published meanwhile (it waits for the next drain).
    bool sleepUntilPosted(platform::MainLoop& loop);
    // The drainer's thread: forgets a loop that sleepUntilPosted left for the next post.
    void cancelSleep() noexcept { sleeper_.store(nullptr, std::memory_order_seq_cst); }

    // The process's queue, which every instance's audio code posts to.
    static CAudioLogQueue& process() noexcept;
    // Module steps: the main loop's drain timer for the process's queue, which sleeps after a drain
    // that left nothing (sleepUntilPosted) until a post wakes it; the tear-down removes it and
    // drains what is left.
    static void startDrainTimer();
    static void stopDrainTimer();
    // Main thread: how often the drain timer ran, and whether it sleeps now.
    static std::uint64_t drainTimerRuns() noexcept;
    static bool isDrainTimerAsleep();

private:
    struct Record {
        char text[kTextBytes] = {};
        double numbers[kMaxNumbers] = {};
        std::int32_t numberCount = 0;
    };
    struct Cell {
        // Sequence of the cell minus its index: equal to the position for a free cell, to
        // position + 1 once its record is published.
        std::atomic<std::uint64_t> stamp{0};
        Record record;
    };
    static_assert((kCapacity & (kCapacity - 1)) == 0, "positions wrap by mask");

    // Under drainMutex_: the cell at head_ holds a published record.
    bool headPublished() const noexcept;

    Cell cells_[kCapacity];
    std::atomic<std::uint64_t> tail_{0}; // next position to claim
    std::atomic<std::uint64_t> dropped_{0};
    std::atomic<platform::MainLoop*> sleeper_{nullptr}; // the loop the next post wakes
    std::uint64_t head_ = 0; // next position to drain (under drainMutex_)
    std::mutex drainMutex_;
};

} // namespace kep
