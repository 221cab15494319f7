#pragma once
// Raw storage for a number of items with room for a few of them inside the object itself, so that
// small buffers need no allocation. It is the storage of every array and is also used alone (byte
// buffers, file contents).
//
// The buffer knows its capacity (size) but no count and never constructs or destroys items: it
// copies them as bytes, so T must be trivially copyable. Larger storage comes from the memory
// pools (a large block above 4080 bytes). Not thread-safe; indices are not tested.

#include "Core/CMemPool.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace kep {

// Inline room of a buffer of T: as many whole items as fit into 64 bytes, at least one.
template <typename T>
inline constexpr int kBufferInlineItems = sizeof(T) >= 64 ? 1 : static_cast<int>(64 / sizeof(T));

// One step of the growth rule of every array: c + 10c/16 + 1 (1, 2, 4, 7, 12, 20, 33, ...).
constexpr std::int32_t arrayNextCapacity(std::int32_t capacity) noexcept
{
    return capacity + (10 * capacity) / 16 + 1;
}

// The capacity reached by applying the growth rule to capacity until it holds needed items.
constexpr std::int32_t arrayGrownCapacity(std::int32_t capacity, std::int32_t needed) noexcept
{
    while (capacity < needed) {
        capacity = arrayNextCapacity(capacity);
    }
    return capacity;
}

template <typename T, int N = kBufferInlineItems<T>>
class CBuffer {
    static_assert(std::is_trivially_copyable_v<T>, "buffer items are moved as bytes");
    static_assert(alignof(T) <= 16, "pool blocks are 16-byte aligned");
    static_assert(N >= 1);

public:
    static constexpr int kInlineItems = N;

    CBuffer() noexcept = default;

    // Holds exactly other's size: inline when it fits, else in a new pool block.
    CBuffer(const CBuffer& other) { copyFrom(other); }

    // Takes over other's pool block, or copies its inline items; other is left with size 0 and
    // no storage.
    CBuffer(CBuffer&& other) noexcept { takeFrom(other); }

    CBuffer& operator=(const CBuffer& other)
    {
        if (this != &other) {
            copyFrom(other);
        }
        return *this;
    }

    CBuffer& operator=(CBuffer&& other) noexcept
    {
        if (this != &other) {
            freeBlock();
            size_ = 0;
            data_ = nullptr;
            takeFrom(other);
        }
        return *this;
    }

    ~CBuffer() { freeBlock(); }

    // Makes the capacity exactly n items, keeping the first min(old, n) items. A pool block never
    // moves back into the inline room, however small n is.
    void resize(std::int32_t n)
    {
        const std::size_t bytes = static_cast<std::size_t>(n) * sizeof(T);
        if (data_ == nullptr) {
            data_ = n <= N ? inlineRoom() : static_cast<T*>(poolAllocBytes(bytes));
        } else if (isInline()) {
            if (n > N) {
                T* block = static_cast<T*>(poolAllocBytes(bytes));
                std::memcpy(static_cast<void*>(block), inlineRoom(), static_cast<std::size_t>(size_) * sizeof(T));
                data_ = block;
            }
        } else {
            data_ = static_cast<T*>(poolRealloc(data_, bytes));
        }
        size_ = n;
    }

    // Makes the capacity exactly n items, dropping the content: inline when n fits, else a new
    // pool block (any old block is given back first).
    void alloc(std::int32_t n)
    {
        freeBlock();
        data_ = n <= N ? inlineRoom() : static_cast<T*>(poolAllocBytes(static_cast<std::size_t>(n) * sizeof(T)));
        size_ = n;
    }

    // Capacity in items.
    std::int32_t size() const noexcept { return size_; }
    // The items: null before the first resize or alloc, else the inline room or a pool block.
    T* data() noexcept { return data_; }
    const T* data() const noexcept { return data_; }
    T& operator[](std::int32_t i) noexcept { return data_[i]; }
    const T& operator[](std::int32_t i) const noexcept { return data_[i]; }
    // True while the items live inside the object.
    bool isInline() const noexcept { return data_ == inlineRoom(); }

private:
    T* inlineRoom() noexcept { return reinterpret_cast<T*>(room_); }
    const T* inlineRoom() const noexcept { return reinterpret_cast<const T*>(room_); }

    bool ownsBlock() const noexcept { return data_ != nullptr && !isInline(); }

    void freeBlock() noexcept
    {
        if (ownsBlock()) {
            poolFree(data_);
        }
    }

    void copyFrom(const CBuffer& other)
    {
        if (other.data_ == nullptr) {
            freeBlock();
            data_ = nullptr;
            size_ = 0;
            return;
        }
        alloc(other.size_);
        std::memcpy(static_cast<void*>(data_), other.data_, static_cast<std::size_t>(size_) * sizeof(T));
    }

    void takeFrom(CBuffer& other) noexcept
    {
        if (other.ownsBlock()) {
            data_ = other.data_;
        } else if (other.data_ != nullptr) {
            // An inline size never exceeds the room; the bound is spelled out for the compiler.
            // g++ cannot see that this branch is dead for a buffer whose storage is a pool block,
            // and warns that the (then unused) room of that buffer is uninitialised.
            const std::int32_t items = other.size_ < N ? other.size_ : N;
            data_ = inlineRoom();
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
            std::memcpy(static_cast<void*>(data_), other.data_, static_cast<std::size_t>(items) * sizeof(T));
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
        }
        size_ = other.size_;
        other.size_ = 0;
        other.data_ = nullptr;
    }

    std::int32_t size_ = 0;
    T* data_ = nullptr;
    alignas(T) unsigned char room_[N * sizeof(T)];
};

} // namespace kep
