#pragma once
// A recursive mutex for objects that live in the memory pools. Unlike std::recursive_mutex, which
// never destroys its system mutex, it destroys it with the object, so a pool block that is reused
// for another object starts with a new mutex (the thread sanitizer would otherwise take the two for
// one and report lock orders that never existed). Usable with std::lock_guard and std::unique_lock.

#include "Platform/RealtimeCounters.h"

#include <pthread.h>

namespace kep::platform {

class RecursiveMutex {
public:
    RecursiveMutex() noexcept
    {
        pthread_mutexattr_t attributes;
        pthread_mutexattr_init(&attributes);
        pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
        pthread_mutex_init(&mutex_, &attributes);
        pthread_mutexattr_destroy(&attributes);
    }
    ~RecursiveMutex() { pthread_mutex_destroy(&mutex_); }
    RecursiveMutex(const RecursiveMutex&) = delete;
    RecursiveMutex& operator=(const RecursiveMutex&) = delete;

    // Counts as a lock wait of the calling thread whether or not another thread holds it now: any
    // lock of a mutex that another thread may hold can wait, so a path that takes one is found by
    // a test on a single thread too. try_lock never waits and counts nothing.
    void lock() noexcept
    {
        RealtimeCounters::noteLockWait();
        pthread_mutex_lock(&mutex_);
    }
    bool try_lock() noexcept { return pthread_mutex_trylock(&mutex_) == 0; }
    void unlock() noexcept { pthread_mutex_unlock(&mutex_); }

private:
    pthread_mutex_t mutex_;
};

} // namespace kep::platform
