#pragma once
// A growable sequence of pointers to objects that the array owns. Each object is a separate block
// from the memory pools, made by the array (or handed to it) and deleted by it. Only the pointers
// move when the array grows, so the address of an owned object stays valid until it is deleted.
//
// Items are made and deleted in the pools:
// - a class with its own pool new and delete (CCheckedObject and its descendants) is made with new
//   and deleted with delete, so a polymorphic item is deleted through its virtual destructor and
//   the block of the most derived object goes back;
// - any other class is constructed in a pool block of sizeof(T) bytes and destroyed in place.
// A polymorphic T must therefore be a pooled class. Copies (copy construction, assign, addAll) copy
// each item with T's copy constructor; a null slot stays null. Deletion walks skip null slots.
// Not thread-safe; indices are not tested.

#include "Core/CArray.h"
#include "Core/CMemPool.h"

#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

namespace kep {

// A class whose objects come from the pools through its own operator new and delete.
template <typename T>
concept CPooledClass = requires(void* p) { T::operator delete(p); };

template <typename T>
class CObjArray {
    static_assert(!std::has_virtual_destructor_v<T> || CPooledClass<T>,
                  "a polymorphic item must be deleted through its own pool delete");

public:
    CObjArray() noexcept = default;

    // A deep copy whose storage holds exactly other.count() pointers.
    CObjArray(const CObjArray& other) : items_(other.items_)
    {
        items_.clear();
        for (std::int32_t j = 0; j < other.count(); ++j) {
            items_.add(copyItem(other[j]));
        }
    }

    CObjArray& operator=(const CObjArray& other) { return assign(other); }

    ~CObjArray() { deleteItems(items_.data(), items_.count(), 0); }

    // A new object made as the array makes its items: in the pools, constructed from args.
    template <typename... Args>
    static T* makeItem(Args&&... args)
    {
        if constexpr (CPooledClass<T>) {
            return new T(std::forward<Args>(args)...);
        } else {
            void* block = poolAllocBytes(sizeof(T));
            try {
                return ::new (block) T(std::forward<Args>(args)...);
            } catch (...) {
                poolFree(block);
                throw;
            }
        }
    }

    // Deletes an object made by makeItem (or, for a pooled class, by new); null is ignored.
    static void deleteItem(T* item) noexcept
    {
        if (item == nullptr) {
            return;
        }
        if constexpr (CPooledClass<T>) {
            delete item;
        } else {
            item->~T();
            poolFree(item);
        }
    }

    // The shared deletion loop: deletes items[from - 1] down to items[to], skipping null slots.
    // It changes no count.
    static void deleteItems(T* const* items, std::int32_t from, std::int32_t to) noexcept
    {
        for (std::int32_t i = from - 1; i >= to; --i) {
            deleteItem(items[i]);
        }
    }

    std::int32_t count() const noexcept { return items_.count(); }
    std::int32_t capacity() const noexcept { return items_.capacity(); }
    bool isEmpty() const noexcept { return items_.isEmpty(); }
    // The object in slot i (null for an empty slot).
    T* operator[](std::int32_t i) const noexcept { return items_[i]; }
    T* const* data() const noexcept { return items_.data(); }
    T* const* begin() const noexcept { return items_.begin(); }
    T* const* end() const noexcept { return items_.end(); }

    // Appends a copy of item and returns it. item may be one of this array's own objects.
    T* add(const T& item) { return *items_.add(makeItem(item)); }

    // Appends a new default-constructed object and returns it.
    T* addNew() { return *items_.add(makeItem()); }

    // Inserts a new default-constructed object at index i (0 to count) and returns it; later items
    // move up one place.
    T* insertNew(std::int32_t i) { return *items_.insertAt(i, makeItem()); }

    // Inserts n new default-constructed objects at index i (0 to count) with one move of the later
    // items.
    void insertNew(std::int32_t i, std::int32_t n)
    {
        T** at = items_.insertSlots(i, n);
        for (std::int32_t j = 0; j < n; ++j) {
            at[j] = nullptr;
        }
        for (std::int32_t j = 0; j < n; ++j) {
            at[j] = makeItem();
        }
    }

    // Appends an object made by makeItem (or by new for a pooled class), or null for an empty slot;
    // the array owns it from now on.
    T* addOwned(T* item) { return *items_.add(item); }

    // Deletes the object in slot i and puts item (owned from now on, or null) in its place.
    void replaceAt(std::int32_t i, T* item) noexcept
    {
        deleteItem(items_[i]);
        items_[i] = item;
    }

    // Appends copies of all of other's objects in order; other may be this array.
    CObjArray& addAll(const CObjArray& other)
    {
        const std::int32_t n = other.count();
        if (n == 0) {
            return *this;
        }
        items_.growTo(items_.count() + n);
        for (std::int32_t j = 0; j < n; ++j) {
            items_.add(copyItem(other[j]));
        }
        return *this;
    }

    // Grows to n items with new default-constructed objects, or deletes the objects beyond n (last
    // first).
    void setCount(std::int32_t n)
    {
        if (items_.count() < n) {
            items_.growTo(n);
            while (items_.count() < n) {
                items_.add(makeItem());
            }
        } else {
            deleteItems(items_.data(), items_.count(), n);
            items_.setCount(n);
        }
    }

    // Deletes every object, last first; count 0, the storage and its capacity stay.
    void clear() noexcept
    {
        deleteItems(items_.data(), items_.count(), 0);
        items_.clear();
    }

    // Deletes object i (when not null) and closes the gap.
    void removeAt(std::int32_t i) noexcept
    {
        deleteItem(items_[i]);
        items_.removeAt(i);
    }

    // Takes object i out without deleting it (the caller owns it from now on) and closes the gap.
    T* takeAt(std::int32_t i) noexcept
    {
        T* item = items_[i];
        items_.removeAt(i);
        return item;
    }

    // Takes object i out without deleting it (the caller owns it from now on); the slot stays, null.
    T* releaseAt(std::int32_t i) noexcept
    {
        T* item = items_[i];
        items_[i] = nullptr;
        return item;
    }

    // Grows the capacity by the growth rule until it holds needed objects; nothing is made.
    void growTo(std::int32_t needed) { items_.growTo(needed); }

    // Deletes the first n objects (0 to count) and moves the rest down in one step.
    void removeFirst(std::int32_t n) noexcept
    {
        deleteItems(items_.data(), n, 0);
        items_.removeFirst(n);
    }

    // Makes the array a deep copy of other.
    CObjArray& assign(const CObjArray& other)
    {
        if (this == &other) {
            return *this;
        }
        clear();
        items_.growTo(other.count());
        for (std::int32_t j = 0; j < other.count(); ++j) {
            items_.add(copyItem(other[j]));
        }
        return *this;
    }

private:
    static T* copyItem(const T* item) { return item != nullptr ? makeItem(*item) : nullptr; }

    CArray<T*> items_;
};

} // namespace kep
