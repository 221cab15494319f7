#pragma once
// A sequence of items held in fixed pages of 2048 items whose items never move: growing adds pages
// and never copies items, so records handed out earlier keep their addresses (for pools of records
// that link to each other). Pages are large pool blocks and are not initialised; items are neither
// constructed nor destroyed. Not thread-safe; indices are not tested.

#include "Core/CBuffer.h"
#include "Core/CMemPool.h"

#include <cstdint>
#include <type_traits>

namespace kep {

template <typename T>
class CPagedArray {
    static_assert(std::is_trivially_destructible_v<T>, "pages are freed without destroying items");
    static_assert(alignof(T) <= 16, "pool blocks are 16-byte aligned");

public:
    static constexpr std::int32_t kPageItems = 2048;
    static constexpr int kPageShift = 11;

    CPagedArray() noexcept = default;
    CPagedArray(const CPagedArray&) = delete;
    CPagedArray& operator=(const CPagedArray&) = delete;

    // Frees every page, last first; the page table's block goes with the table.
    ~CPagedArray() { setCount(0); }

    // Makes room for at least n items in whole pages; items already there keep their place and
    // content. Shrinking frees pages from the end.
    void setCount(std::int32_t n)
    {
        const std::int32_t wanted = static_cast<std::int32_t>((static_cast<std::int64_t>(n) + kPageItems - 1) >> kPageShift);
        while (pageCount_ > wanted) {
            --pageCount_;
            poolFree(pages_[pageCount_]);
        }
        if (pageTable_.size() < wanted) {
            pageTable_.resize(arrayGrownCapacity(pageTable_.size(), wanted));
            pages_ = pageTable_.data();
        }
        while (pageCount_ < wanted) {
            pages_[pageCount_] = static_cast<T*>(largeAlloc(static_cast<std::size_t>(kPageItems) * sizeof(T)));
            ++pageCount_;
        }
        capacity_ = pageCount_ * kPageItems;
    }

    // Number of item places: pageCount x 2048.
    std::int32_t capacity() const noexcept { return capacity_; }
    std::int32_t pageCount() const noexcept { return pageCount_; }

    T& operator[](std::int32_t i) noexcept { return pages_[i >> kPageShift][i & (kPageItems - 1)]; }
    const T& operator[](std::int32_t i) const noexcept { return pages_[i >> kPageShift][i & (kPageItems - 1)]; }

private:
    std::int32_t capacity_ = 0;
    std::int32_t pageCount_ = 0;
    T** pages_ = nullptr;
    CBuffer<T*> pageTable_;
};

} // namespace kep
