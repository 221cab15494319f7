/*
 * Counts waiting calls and flock calls in two counters kept per thread. Each __wrap_ function adds
 * one before it hands its arguments to the __real_ function and returns that result unchanged, so
 * a call that blocks is counted already. Nothing resets the counters: a test compares two readings
 * taken on the same thread.
 */
#include "support/SystemWaitCounter.h"

#include <pthread.h>
#include <sched.h>

namespace {

// Being thread-local, the counters need no lock, which would itself come back through these
// wrappers.
thread_local std::uint64_t waits = 0;
thread_local std::uint64_t flockCalls = 0;

} // namespace

namespace glent::test {

std::uint64_t systemWaitsOnThisThread() noexcept
{
    return waits;
}

std::uint64_t flockCallsOnThisThread() noexcept
{
    return flockCalls;
}

} // namespace glent::test

// The linker sends the program's calls of each function here (--wrap) and __real_ names the
// system's own.
extern "C" {

int __real_pthread_mutex_lock(pthread_mutex_t* mutex);
int __real_pthread_rwlock_rdlock(pthread_rwlock_t* lock);
int __real_pthread_rwlock_wrlock(pthread_rwlock_t* lock);
int __real_sched_yield();
int __real_flock(int descriptor, int operation);

int __wrap_pthread_mutex_lock(pthread_mutex_t* mutex)
{
    ++waits;
    return __real_pthread_mutex_lock(mutex);
}

int __wrap_pthread_rwlock_rdlock(pthread_rwlock_t* lock)
{
    ++waits;
    return __real_pthread_rwlock_rdlock(lock);
}

int __wrap_pthread_rwlock_wrlock(pthread_rwlock_t* lock)
{
    ++waits;
    return __real_pthread_rwlock_wrlock(lock);
}

int __wrap_sched_yield()
{
    ++waits;
    return __real_sched_yield();
}

int __wrap_flock(int descriptor, int operation)
{
    ++flockCalls;
    return __real_flock(descriptor, operation);
}

} // extern "C"
