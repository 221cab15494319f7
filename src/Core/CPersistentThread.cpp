#include "Core/CPersistentThread.h"

#include "Core/CWorkerThread.h"
#include "Core/CWorkerThreadPool.h"

namespace kep {

CPersistentThread::CPersistentThread() : CPersistentThreadBase(CString("worker-thread")) {}

CPersistentThread::~CPersistentThread()
{
    // The rest of the chain goes first, one thread after another rather than by recursion.
    CPersistentThread* rest = next_;
    next_ = nullptr;
    while (rest != nullptr) {
        CPersistentThread* following = rest->next_;
        rest->next_ = nullptr;
        delete rest;
        rest = following;
    }
    // Joined before the task goes: the thread never sees a deleted task or a half-destroyed self.
    stopThread();
    delete task_;
}

CError* CPersistentThread::run()
{
    while (waitSignal()) {
        task_->error_ = task_->run();
        pool_->finishTask(this);
    }
    return nullptr;
}

void CPersistentThread::startTask()
{
    {
        platform::SpinLockGuard guard(pool_->lock_);
        busy_ = true;
    }
    sendSignal();
}

} // namespace kep
