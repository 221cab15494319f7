#pragma once
// The threads of the worker pool. A persistent thread is created once and then kept: between
// batches it waits for its signal on the process-wide list of idle threads (CWorkerThreadPool),
// and a batch only hands it a task and wakes it.

#include "Core/CThread.h"

namespace kep {

class CWorkerThread;
class CWorkerThreadPool;

// A thread that runs one task per signal.
class CPersistentThreadBase : public CThread {
public:
    using CThread::CThread;
    // The caller of the batch. Marks the thread busy and wakes it to run its task.
    virtual void startTask() = 0;
};

class CPersistentThread : public CPersistentThreadBase {
public:
    // A thread named "worker-thread", not started, without pool or task.
    CPersistentThread();
    // Deletes the threads chained after it, stops and joins it, then deletes its task.
    ~CPersistentThread() override;

    // Runs the task once per signal until a stop is requested; the result goes into the task's
    // error, then the pool learns that the task finished.
    CError* run() override;

    // The caller of the batch, after CWorkerThreadPool::addTask gave the thread its task.
    void startTask() override;

private:
    friend class CWorkerThreadPool;

    CPersistentThread* next_ = nullptr;  // next idle thread on the free list; owned
    CWorkerThreadPool* pool_ = nullptr;  // the pool it works for; renewed by every addTask
    CWorkerThread* task_ = nullptr;      // owned
    bool busy_ = false;                  // a task was started and has not finished; pool lock
};

} // namespace kep
