#pragma once
// CAudioParamLock: the write lock of one parameter entry, living on the caller's stack. An
// outermost lock takes the mutex that guards the entry (its own recursive mutex, or the
// collector's filter mutex while a parameter filter links the entry) and counts one open write on the collector;
// releasing it ends that write, which may run the collector's deferred notifications (after the
// mutex is released). A lock nested in an outer lock on the same entry, which the calling thread
// already holds, takes and counts nothing.
//
// The write count rises before the mutex is taken and drops only after it is released, so a
// thread waiting for an entry already counts as writing.

namespace kep {

namespace platform {
class RecursiveMutex;
}

class CAudioParamEntry;

class CAudioParamLock {
public:
    // Not locked.
    CAudioParamLock() noexcept = default;
    // Locks entry, nested in outer when outer is not null.
    CAudioParamLock(CAudioParamEntry* entry, CAudioParamLock* outer) { lock(entry, outer); }
    // Releases a lock still held.
    ~CAudioParamLock() { unlock(); }
    CAudioParamLock(const CAudioParamLock&) = delete;
    CAudioParamLock& operator=(const CAudioParamLock&) = delete;

    // Any thread. Locks entry; with outer (held by this thread on the same entry) the lock is
    // nested in outer's outermost lock and owns nothing. The lock must not be held.
    void lock(CAudioParamEntry* entry, CAudioParamLock* outer);
    // Releases the lock: an outermost lock unlocks the mutex and ends its write; a nested one does
    // nothing. A lock not held is left alone.
    void unlock();

    CAudioParamEntry* getEntry() const noexcept { return m_entry; }
    // The outermost lock this one is nested in, or null for an outermost lock.
    CAudioParamLock* getOuter() const noexcept { return m_outer; }

private:
    CAudioParamEntry* m_entry = nullptr;
    CAudioParamLock* m_outer = nullptr;
    platform::RecursiveMutex* m_mutex = nullptr; // what an outermost lock holds
};

} // namespace kep
