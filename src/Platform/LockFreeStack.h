#pragma once
// A lock-free LIFO of memory blocks. The link to the next block is kept in the block's first
// 8 bytes, so a block must be at least 8 bytes long and 8-byte aligned, and its first 8 bytes
// belong to the stack while it is pushed.
//
// ABA safety: the head is a {top, tag} pair changed with one 16-byte compare-and-swap; every
// change bumps the tag, so a pop that read a stale top fails even when the same block is back on top.
// A pop may read the link of a block that another thread has just popped and is writing to; the
// value read is then discarded because the tag no longer matches. Blocks must therefore stay
// mapped memory (they are never returned to the system while the stack may be in use).

#include <cstdint>

namespace kep::platform {

class LockFreeStack {
public:
    LockFreeStack() = default;
    LockFreeStack(const LockFreeStack&) = delete;
    LockFreeStack& operator=(const LockFreeStack&) = delete;

    // Any thread.
    void push(void* block) noexcept;
    // Any thread. Returns null when the stack is empty.
    void* pop() noexcept;
    // A snapshot; another thread may change it at once.
    bool empty() const noexcept;

private:
    struct alignas(16) Head {
        void* top;
        std::uint64_t tag;
    };
    Head loadHead() const noexcept;
    bool compareExchange(Head& expected, Head desired) noexcept;

    Head head_{nullptr, 0};
};

} // namespace kep::platform
