#include "Core/CWorkerThreadPool.h"

namespace kep {

namespace {

constexpr const char* kCWorkerThreadPoolSourcePath = "Core/CWorkerThreadPool";

// The process-wide list of idle threads, chained through next_. The mutex is constant-initialised,
// so the list can be used and torn down in any order relative to other static state.
constinit std::mutex idleMutex;
CPersistentThread* idleHead = nullptr; // guarded by idleMutex
bool idleListActive = false;           // guarded by idleMutex; released threads are kept while set

} // namespace

CWorkerThreadPool::~CWorkerThreadPool()
{
    releaseThreads();
}

CError* CWorkerThreadPool::addTask(CWorkerThread* task)
{
    CPersistentThread* thread = nullptr;
    {
        std::lock_guard<std::mutex> guard(idleMutex);
        if (idleHead != nullptr) {
            thread = idleHead;
            idleHead = thread->next_;
            thread->next_ = nullptr;
        }
    }
    if (thread == nullptr) {
        // A new thread goes straight into its wait for a signal.
        thread = new CPersistentThread();
        if (CError* err = thread->runThread(false)) {
            delete thread;
            delete task;
            return makeError(err, kCWorkerThreadPoolSourcePath, __LINE__);
        }
    }
    // The thread waits for its signal and reads none of these until startTask.
    task->thread_ = thread;
    thread->pool_ = this;
    delete thread->task_;
    thread->task_ = task;
    threads_.add(thread);
    return nullptr;
}

void CWorkerThreadPool::startAll()
{
    for (CPersistentThread* thread : threads_) {
        thread->startTask();
    }
}

CError* CWorkerThreadPool::waitAll(bool returnFirstError)
{
    for (;;) {
        CError* taken = nullptr;
        bool anyBusy = false;
        lock_.lock();
        for (CPersistentThread* thread : threads_) {
            if (thread->busy_) {
                anyBusy = true;
            } else if (thread->task_->error_ != nullptr) {
                taken = thread->task_->error_;
                thread->task_->error_ = nullptr;
                break;
            }
        }
        if (taken != nullptr) {
            // The error is handed on outside the spin lock: logging may block.
            lock_.unlock();
            if (returnFirstError) {
                return makeError(taken, kCWorkerThreadPoolSourcePath, __LINE__);
            }
            logErrors(taken);
            freeError(taken);
            continue;
        }
        if (!anyBusy) {
            waiting_ = false;
            lock_.unlock();
            return nullptr;
        }
        waiting_ = true;
        lock_.unlock();
        // A task that finished since the unlock has already set signalled_: no wake-up is lost.
        std::unique_lock<std::mutex> guard(signalMutex_);
        signalCondition_.wait(guard, [this] { return signalled_; });
        signalled_ = false;
    }
}

void CWorkerThreadPool::finishTask(CPersistentThread* thread)
{
    // The waiter cannot return, and so cannot destroy the pool, before this lock is released.
    platform::SpinLockGuard guard(lock_);
    thread->busy_ = false;
    if (waiting_) {
        waiting_ = false;
        {
            std::lock_guard<std::mutex> signalGuard(signalMutex_);
            signalled_ = true;
        }
        signalCondition_.notify_one();
    }
}

void CWorkerThreadPool::releaseThreads()
{
    waitAll(false);
    for (CPersistentThread* thread : threads_) {
        delete thread->task_;
        thread->task_ = nullptr;
        thread->pool_ = nullptr;
    }
    CPersistentThread* unkept = nullptr;
    {
        std::lock_guard<std::mutex> guard(idleMutex);
        for (CPersistentThread* thread : threads_) {
            if (idleListActive) {
                thread->next_ = idleHead;
                idleHead = thread;
            } else {
                thread->next_ = unkept;
                unkept = thread;
            }
        }
    }
    threads_.clear();
    delete unkept;
}

void CWorkerThreadPool::freeIdleThreads()
{
    CPersistentThread* head = nullptr;
    {
        std::lock_guard<std::mutex> guard(idleMutex);
        head = idleHead;
        idleHead = nullptr;
    }
    // Joined outside the mutex, so addTask elsewhere does not wait for the joins.
    delete head;
}

void CWorkerThreadPool::initIdleList()
{
    std::lock_guard<std::mutex> guard(idleMutex);
    idleListActive = true;
}

void CWorkerThreadPool::finalizeIdleList()
{
    {
        std::lock_guard<std::mutex> guard(idleMutex);
        idleListActive = false;
    }
    freeIdleThreads();
}

} // namespace kep
