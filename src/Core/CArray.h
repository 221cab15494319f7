#pragma once
// A growable sequence of plain items (numbers, pointers, small records) over a CBuffer. Items are
// neither constructed nor destroyed by the array: pointer items (the child list of an object, for
// instance) are owned elsewhere. The address of an item changes whenever the storage grows.
// Not thread-safe; indices are not tested.

#include "Core/CBuffer.h"

#include <cstdint>
#include <cstring>

namespace kep {

template <typename T, int N = kBufferInlineItems<T>>
class CArray {
public:
    CArray() noexcept = default;

    // A copy holds exactly other's items, with capacity other.count().
    CArray(const CArray& other)
    {
        if (other.count_ > 0) {
            storage_.resize(other.count_);
            std::memcpy(static_cast<void*>(storage_.data()), other.data(), bytesOf(other.count_));
            count_ = other.count_;
        }
    }

    CArray& operator=(const CArray& other)
    {
        if (this != &other) {
            count_ = 0;
            growTo(other.count_);
            if (other.count_ > 0) {
                std::memcpy(static_cast<void*>(storage_.data()), other.data(), bytesOf(other.count_));
            }
            count_ = other.count_;
        }
        return *this;
    }

    // Number of valid items.
    std::int32_t count() const noexcept { return count_; }
    // Number of items the storage holds.
    std::int32_t capacity() const noexcept { return storage_.size(); }
    bool isEmpty() const noexcept { return count_ == 0; }
    // True while the items live inside the array object.
    bool isInline() const noexcept { return storage_.isInline(); }

    T* data() noexcept { return storage_.data(); }
    const T* data() const noexcept { return storage_.data(); }
    T& operator[](std::int32_t i) noexcept { return storage_[i]; }
    const T& operator[](std::int32_t i) const noexcept { return storage_[i]; }
    T* begin() noexcept { return storage_.data(); }
    T* end() noexcept { return storage_.data() + count_; }
    const T* begin() const noexcept { return storage_.data(); }
    const T* end() const noexcept { return storage_.data() + count_; }

    // Appends a copy of item and returns its slot. The item may lie in this array's own storage:
    // it is copied before the storage can move.
    T* add(const T& item)
    {
        const T copy = item;
        T* slot = addNew();
        *slot = copy;
        return slot;
    }

    // Appends one slot without initialising it and returns it.
    T* addNew()
    {
        if (count_ == storage_.size()) {
            storage_.resize(arrayNextCapacity(storage_.size()));
        }
        return &storage_[count_++];
    }

    // Inserts a copy of item at index i (0 to count); later items move up one place.
    T* insertAt(std::int32_t i, const T& item)
    {
        const T copy = item;
        addNew();
        T* at = storage_.data() + i;
        std::memmove(static_cast<void*>(at + 1), at, bytesOf(count_ - 1 - i));
        *at = copy;
        return at;
    }

    // Inserts n slots at index i (0 to count) without initialising them, with one move of the later
    // items, and returns the first.
    T* insertSlots(std::int32_t i, std::int32_t n)
    {
        const std::int32_t later = count_ - i;
        setCount(count_ + n);
        T* at = storage_.data() + i;
        std::memmove(static_cast<void*>(at + n), at, bytesOf(later));
        return at;
    }

    // Removes item i; later items move down one place. Nothing is freed.
    void removeAt(std::int32_t i)
    {
        T* at = storage_.data() + i;
        std::memmove(static_cast<void*>(at), at + 1, bytesOf(count_ - 1 - i));
        --count_;
    }

    // Removes the first n items (0 to count) with one move of the rest. Nothing is freed.
    void removeFirst(std::int32_t n)
    {
        std::memmove(static_cast<void*>(storage_.data()), storage_.data() + n, bytesOf(count_ - n));
        count_ -= n;
    }

    // Sets the count to n, growing the storage by the growth rule when needed; new items are not
    // initialised.
    void setCount(std::int32_t n)
    {
        growTo(n);
        count_ = n;
    }

    // Count 0; the storage and its capacity stay.
    void clear() noexcept { count_ = 0; }

    // Grows the capacity by the growth rule until it holds needed items.
    void growTo(std::int32_t needed)
    {
        if (storage_.size() < needed) {
            storage_.resize(arrayGrownCapacity(storage_.size(), needed));
        }
    }

private:
    static std::size_t bytesOf(std::int32_t items) noexcept
    {
        return static_cast<std::size_t>(items) * sizeof(T);
    }

    CBuffer<T, N> storage_;
    std::int32_t count_ = 0;
};

} // namespace kep
