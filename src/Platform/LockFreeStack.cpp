#include "Platform/LockFreeStack.h"

namespace kep::platform {

namespace {

#if defined(GLENT_THREAD_SANITIZER)
// A pop may read the link of a block that another thread has just popped and is now writing its
// own data into: the value is stale and thrown away, since the head's tag has changed and the
// compare-and-swap fails, and the block stays mapped. The thread sanitizer would report that read
// against the new owner's writes, with an unrelated stack of whatever code owns the block (often
// without the reading stack, which makes a suppression entry useless), so this one read is kept
// out of its view. The compare-and-swap that decides stays instrumented.
__attribute__((no_sanitize_thread, noinline)) void* loadLink(void* block) noexcept
{
    return *static_cast<void* volatile*>(block);
}
#else
void* loadLink(void* block) noexcept
{
    return __atomic_load_n(static_cast<void**>(block), __ATOMIC_RELAXED);
}
#endif

void storeLink(void* block, void* next) noexcept
{
    __atomic_store_n(static_cast<void**>(block), next, __ATOMIC_RELAXED);
}

} // namespace

LockFreeStack::Head LockFreeStack::loadHead() const noexcept
{
    // Tag first: a top read after a tag that is already stale only makes the compare-and-swap fail.
    Head h;
    h.tag = __atomic_load_n(&head_.tag, __ATOMIC_ACQUIRE);
    h.top = __atomic_load_n(&head_.top, __ATOMIC_ACQUIRE);
    return h;
}

bool LockFreeStack::compareExchange(Head& expected, Head desired) noexcept
{
#if defined(GLENT_THREAD_SANITIZER)
    // The thread sanitizer understands the builtin (it cannot see inside the instruction below).
    unsigned __int128 exp, des;
    __builtin_memcpy(&exp, &expected, sizeof exp);
    __builtin_memcpy(&des, &desired, sizeof des);
    bool ok = __atomic_compare_exchange_n(reinterpret_cast<unsigned __int128*>(&head_), &exp, des,
                                          false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
    __builtin_memcpy(&expected, &exp, sizeof exp);
    return ok;
#else
    bool ok;
    __asm__ __volatile__("lock cmpxchg16b %1"
                         : "=@ccz"(ok), "+m"(head_), "+a"(expected.top), "+d"(expected.tag)
                         : "b"(desired.top), "c"(desired.tag)
                         : "memory");
    return ok;
#endif
}

void LockFreeStack::push(void* block) noexcept
{
    Head old = loadHead();
    for (;;) {
        storeLink(block, old.top);
        if (compareExchange(old, Head{block, old.tag + 1})) {
            return;
        }
    }
}

void* LockFreeStack::pop() noexcept
{
    Head old = loadHead();
    while (old.top != nullptr) {
        void* next = loadLink(old.top);
        if (compareExchange(old, Head{next, old.tag + 1})) {
            return old.top;
        }
    }
    return nullptr;
}

bool LockFreeStack::empty() const noexcept
{
    return __atomic_load_n(&head_.top, __ATOMIC_ACQUIRE) == nullptr;
}

} // namespace kep::platform
