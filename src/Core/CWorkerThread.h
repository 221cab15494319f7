#pragma once
// A task of the worker pool (CWorkerThreadPool): users derive their tasks from it and implement
// run(). The pool owns a task from addTask on and deletes it when it releases its threads.

#include "Core/CCheckedObject.h"
#include "Core/CError.h"

namespace kep {

class CPersistentThread;

class CWorkerThread : public CCheckedObject {
public:
    CWorkerThread() = default;
    CWorkerThread(const CWorkerThread&) = delete;
    CWorkerThread& operator=(const CWorkerThread&) = delete;
    // Frees an error of the last run that nobody took.
    ~CWorkerThread() override { freeError(error_); }

    // The task's work; runs on a persistent thread of the pool. Returns an error list or null.
    virtual CError* run() = 0;

    // The persistent thread that runs the task (not owned); null before addTask.
    CPersistentThread* getThread() const noexcept { return thread_; }

private:
    friend class CPersistentThread;
    friend class CWorkerThreadPool;

    CError* error_ = nullptr;              // result of the last run, owned; written by the runner
    CPersistentThread* thread_ = nullptr;  // not owned
};

} // namespace kep
