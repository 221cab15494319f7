#pragma once
// Batches of tasks on persistent threads. A pool is usually a local of the function that runs the
// batch, on the editor's main thread:
//
//     CWorkerThreadPool pool;
//     for (...) {
//         if (CError* err = pool.addTask(new CMyTask(...))) { ... }   // the pool owns the task
//     }
//     pool.startAll();                 // or startTask() on each of pool.getThread(i), in order
//     ... the caller's own share of the work ...
//     CError* err = pool.waitAll(true);
//     // the pool's destruction waits for the rest, logs their errors and keeps the threads
//
// The threads outlive the pool: releaseThreads (and the destructor) put them on a process-wide
// list of idle threads, and the next addTask anywhere takes the most recently released one, so a
// warm batch creates no thread. The list has an explicit lifetime: initIdleList at start-up,
// finalizeIdleList in its mirror (it joins every idle thread). Outside that lifetime released
// threads are joined and deleted instead of being kept.
//
// Implementation notes (lock order): the pool lock is a spin lock for short sections; a finishing
// thread takes the pool's signal mutex while it holds the pool lock, and waitAll never waits while
// it holds the pool lock. Each thread's own mutex and the idle-list mutex are taken alone.

#include "Core/CArray.h"
#include "Core/CError.h"
#include "Core/CPersistentThread.h"
#include "Core/CWorkerThread.h"
#include "Platform/SpinLock.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace kep {

class CWorkerThreadPool {
public:
    // No threads, flags clear.
    CWorkerThreadPool() = default;
    // releaseThreads.
    ~CWorkerThreadPool();

    CWorkerThreadPool(const CWorkerThreadPool&) = delete;
    CWorkerThreadPool& operator=(const CWorkerThreadPool&) = delete;

    // The batch's thread. Gives task (not null) to an idle persistent thread, or to a new one
    // named "worker-thread", and lists that thread; the task does not run yet. The pool takes
    // the task over in every case: when no thread can be started, it deletes the task and
    // returns the error, and nothing is listed.
    CError* addTask(CWorkerThread* task);

    // The batch's thread. startTask on every listed thread, in the order they were added.
    void startAll();

    // The batch's thread. Waits until no listed thread is busy. With returnFirstError, returns
    // the error of the first finished task (in list order) that has one, as soon as it is seen,
    // possibly while other tasks still run; the error then belongs to the caller. Without it,
    // logs and frees every task error and returns null.
    CError* waitAll(bool returnFirstError);

    // The batch's thread. Waits for every task (waitAll(false)), deletes the tasks and puts the
    // threads on the idle list (the last listed one in front); the pool is empty afterwards.
    void releaseThreads();

    // The listed threads, in the order added.
    std::int32_t getThreadCount() const noexcept { return threads_.count(); }
    CPersistentThread* getThread(std::int32_t i) const noexcept { return threads_[i]; }

    // Any thread but a worker. Joins and deletes every idle thread.
    static void freeIdleThreads();

    // Start-up and its mirror: from initIdleList on, released threads are kept; finalizeIdleList
    // joins and deletes every idle thread and keeps none afterwards. Repeated calls do nothing.
    static void initIdleList();
    static void finalizeIdleList();

private:
    friend class CPersistentThread;

    // A worker, when its task has finished: clears its busy flag and wakes a waiter.
    void finishTask(CPersistentThread* thread);

    platform::SpinLock lock_;                // guards busy flags of the threads, waiting_
    CArray<CPersistentThread*, 8> threads_;  // this batch's threads, in the order added
    std::mutex signalMutex_;                 // guards signalled_
    std::condition_variable signalCondition_;
    bool signalled_ = false;                 // a finished task woke the waiter
    bool waiting_ = false;                   // a waiter is blocked in waitAll
};

} // namespace kep
