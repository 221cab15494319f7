#pragma once
// Objects that an audio thread is done with, kept for another thread to free: the audio thread
// pushes without a lock and frees nothing; any other thread takes the whole list at once and frees
// it. The list links its objects through their member Next (T* Next), newest first.

#include <atomic>

namespace kep::platform {

template <class T, T* T::*Next>
class RetireList {
public:
    RetireList() = default;
    RetireList(const RetireList&) = delete;
    RetireList& operator=(const RetireList&) = delete;

    // Any thread, lock-free. item must not be null.
    void push(T* item) noexcept
    {
        T* head = head_.load(std::memory_order_relaxed);
        do {
            item->*Next = head;
        } while (!head_.compare_exchange_weak(head, item, std::memory_order_release, std::memory_order_relaxed));
    }

    // Any thread: takes every object pushed so far and hands each to release (newest first).
    template <class F>
    void releaseAll(F&& release) noexcept
    {
        if (head_.load(std::memory_order_relaxed) == nullptr) {
            return;
        }
        T* item = head_.exchange(nullptr, std::memory_order_acquire);
        while (item != nullptr) {
            T* next = item->*Next;
            release(item);
            item = next;
        }
    }

private:
    std::atomic<T*> head_{nullptr};
};

} // namespace kep::platform
