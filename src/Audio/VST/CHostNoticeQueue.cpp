/*
 * Passes notices between threads through a ring of cells without locks. The two positions only
 * grow, and their low bits pick the cell; the cell's stamp tells whether it is free, published or
 * on another lap. The stamp's release and acquire hand over the notice itself, so the positions
 * can move with relaxed order.
 */
#include "Audio/VST/CHostNoticeQueue.h"

namespace kep {

CHostNoticeQueue::CHostNoticeQueue() noexcept
{
    // Stamp i marks cell i as free for position i, the first lap.
    for (std::size_t i = 0; i < kCapacity; ++i) {
        m_cells[i].stamp.store(i, std::memory_order_relaxed);
    }
}

bool CHostNoticeQueue::push(const CHostNotice& notice) noexcept
{
    std::size_t pos = m_tail.value.load(std::memory_order_relaxed);
    for (;;) {
        Cell& cell = m_cells[pos & (kCapacity - 1)];
        const std::size_t stamp = cell.stamp.load(std::memory_order_acquire);
        const auto diff = static_cast<std::ptrdiff_t>(stamp) - static_cast<std::ptrdiff_t>(pos);
        if (diff == 0) {
            // On failure pos holds the current tail, and the loop tries again.
            if (m_tail.value.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                cell.notice = notice;
                cell.stamp.store(pos + 1, std::memory_order_release);
                return true;
            }
        } else if (diff < 0) {
            // The cell still belongs to the lap before: position 1024 finds stamp 1 in cell 0
            // while notice 0 is unread, and 1 - 1024 is negative.
            m_dropped.fetch_add(1, std::memory_order_relaxed);
            return false;
        } else {
            pos = m_tail.value.load(std::memory_order_relaxed);
        }
    }
}

bool CHostNoticeQueue::pop(CHostNotice& notice) noexcept
{
    std::size_t pos = m_head.value.load(std::memory_order_relaxed);
    for (;;) {
        Cell& cell = m_cells[pos & (kCapacity - 1)];
        const std::size_t stamp = cell.stamp.load(std::memory_order_acquire);
        const auto diff = static_cast<std::ptrdiff_t>(stamp) - static_cast<std::ptrdiff_t>(pos + 1);
        if (diff == 0) {
            if (m_head.value.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                notice = cell.notice;
                // Frees the cell for the next lap: after position 0 is read, cell 0 waits for
                // position 1024.
                cell.stamp.store(pos + kCapacity, std::memory_order_release);
                return true;
            }
        } else if (diff < 0) {
            // Also reached when a producer has claimed the cell but not yet published it.
            return false;
        } else {
            pos = m_head.value.load(std::memory_order_relaxed);
        }
    }
}

} // namespace kep
