#pragma once
// The notices a plug-in instance owes its host (edit gestures, edited values, program list
// changes), queued by whichever thread makes the change (the audio thread included) and delivered
// on the host's main thread, since hosts take component handler calls there only.
//
// Implementation notes: a bounded queue over a fixed array of cells, each with a sequence stamp
// that says whether it is free or published for the current lap. A producer claims a position with
// one compare-and-swap, fills the cell and publishes its stamp; a consumer claims a published cell
// the same way. Neither allocates nor waits. When every cell is taken a notice is dropped and
// counted, so that the deliverer can bring the host back in step.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace kep {

struct CHostNotice {
    enum class Kind : std::int32_t { BeginEdit, PerformEdit, EndEdit, ProgramListChanged };
    Kind kind = Kind::PerformEdit;
    // The host parameter id, or the program list id.
    std::uint32_t id = 0;
    // The normalised value of PerformEdit.
    double value = 0.0;
    // The instance's count of host writes when the notice was queued.
    std::uint64_t stamp = 0;
};

class CHostNoticeQueue {
public:
    static constexpr std::size_t kCapacity = 1024; // notices waiting at most (a power of two)

    CHostNoticeQueue() noexcept;
    CHostNoticeQueue(const CHostNoticeQueue&) = delete;
    CHostNoticeQueue& operator=(const CHostNoticeQueue&) = delete;

    // Any thread; never allocates, never waits. False when the queue is full: the notice is dropped
    // and counted.
    bool push(const CHostNotice& notice) noexcept;
    // Any thread; never waits. False when no published notice waits.
    bool pop(CHostNotice& notice) noexcept;
    // Any thread: true when no notice waits or is being queued.
    bool empty() const noexcept
    {
        return m_head.value.load(std::memory_order_acquire) == m_tail.value.load(std::memory_order_acquire);
    }
    // The notices dropped since the last call, and the count back to 0.
    std::uint64_t takeDropped() noexcept { return m_dropped.exchange(0, std::memory_order_acq_rel); }

private:
    struct Cell {
        std::atomic<std::size_t> stamp;
        CHostNotice notice;
    };
    static_assert((kCapacity & (kCapacity - 1)) == 0);

    // Keeps the two positions on cache lines of their own by padding, not by alignment: the queue
    // lives in pool blocks, which are 16-byte aligned.
    struct Position {
        char before[64];
        std::atomic<std::size_t> value{0};
    };

    std::array<Cell, kCapacity> m_cells;
    Position m_head; // next position to read
    Position m_tail; // next position to write
    std::atomic<std::uint64_t> m_dropped{0};
};

} // namespace kep
