/*
 * Runs a derived class's run() on a POSIX thread and lets its owner wake, stop and join it. The
 * owner's side starts the thread and later stops it, while the thread's side enters through
 * threadEntry and sleeps in waitSignal. The two sides meet in a signal flag guarded by a mutex and
 * in an atomic stop flag, which is set before the signal that announces it. Separately, a map from
 * handle to name, guarded by a spin lock, serves lookups from any thread.
 */
#include "Core/CThread.h"

#include "Core/CMap.h"
#include "Core/CSystem.h"
#include "Platform/SpinLock.h"

#include <sched.h>

#include <memory>
#include <utility>

namespace kep {

namespace {

constexpr const char* kCThreadSourcePath = "Core/CThread";

using ThreadNameMap = CMap<pthread_t, CString>;

// The registry: its lock is constant-initialised, so registry calls are safe before start-up and
// after its mirror; the map exists only between initNameRegistry and finalizeNameRegistry.
constinit platform::SpinLock nameLock;
ThreadNameMap* nameMap = nullptr; // guarded by nameLock

} // namespace

CThread::~CThread()
{
    stopThread();
}

CError* CThread::runThread(bool realtime)
{
    // Only stopThread clears running_, so a thread whose run() has already returned still counts
    // as running and must be stopped before it can be started again.
    if (running_) {
        return makeError(nullptr, kCThreadSourcePath, __LINE__, emptyString,
                         "@kepstr_CThread_runThread_AlreadyRunning Thread is already running.");
    }
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        return makeError(nullptr, kCThreadSourcePath, __LINE__, emptyString,
                         "@kepstr_CThread_runThread_createThreadAttrsError Error creating thread attributes.");
    }
    // stopThread joins the thread, which a detached one would not allow.
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_JOINABLE);
    if (realtime) {
        sched_param param{};
        param.sched_priority = sched_get_priority_max(SCHED_RR);
        // Without explicit scheduling the new thread would inherit its creator's policy, and the
        // policy and priority set below would be ignored.
        pthread_attr_setinheritsched(&attributes, PTHREAD_EXPLICIT_SCHED);
        pthread_attr_setschedpolicy(&attributes, SCHED_RR);
        pthread_attr_setschedparam(&attributes, &param);
        pthread_attr_setscope(&attributes, PTHREAD_SCOPE_SYSTEM);
    }
    // The flags are set before the thread exists, so it never sees those of an earlier run.
    running_ = true;
    stopRequested_.store(false, std::memory_order_release);
    const int created = pthread_create(&handle_, &attributes, &CThread::threadEntry, this);
    // The attributes are only read by pthread_create.
    pthread_attr_destroy(&attributes);
    if (created != 0) {
        // Taken back because there is no thread to join; otherwise stopThread would join a handle
        // that was never created.
        running_ = false;
        return makeError(nullptr, kCThreadSourcePath, __LINE__, emptyString,
                         "@kepstr_CThread_runThread_createThreadError Error creating thread.");
    }
    return nullptr;
}

void CThread::stopThread()
{
    if (!running_) {
        return;
    }
    // The request must be stored before the signal. In the other order the thread could wake, see
    // no stop, and wait again with no further signal coming, so the join would never end.
    stopRequested_.store(true, std::memory_order_release);
    sendSignal();
    // Blocks for as long as run() takes to return. A body that does not call waitSignal has to
    // check isStopRequested itself.
    pthread_join(handle_, nullptr);
    running_ = false;
}

void CThread::sendSignal()
{
    {
        // Setting the flag under the mutex keeps it from falling between the waiter's test of the
        // flag and its going to sleep, where the notification would be lost.
        std::lock_guard<std::mutex> guard(mutex_);
        signalled_ = true;
    }
    condition_.notify_one();
}

bool CThread::waitSignal()
{
    std::unique_lock<std::mutex> guard(mutex_);
    // The predicate absorbs spurious wake-ups and returns at once if the signal came before the
    // wait. Two signals sent before one wait count as one.
    condition_.wait(guard, [this] { return signalled_; });
    signalled_ = false;
    return !stopRequested_.load(std::memory_order_acquire);
}

void* CThread::threadEntry(void* thread)
{
    CThread* self = static_cast<CThread*>(thread);
    const pthread_t handle = pthread_self();
    if (!self->name_.isEmpty()) {
        registerThreadName(handle, self->name_);
    }
    if (CError* err = self->run()) {
        reportFatalError(err);
    }
    if (!self->name_.isEmpty()) {
        unregisterThreadName(handle);
    }
    return nullptr;
}

void CThread::registerThreadName(pthread_t thread, const CString& name)
{
    platform::SpinLockGuard guard(nameLock);
    if (nameMap != nullptr) {
        // A handle already in the map gets its name overwritten.
        nameMap->findOrInsert(thread)->value = name;
    }
}

void CThread::unregisterThreadName(pthread_t thread)
{
    // The entry's string is freed outside the lock.
    CString removed;
    // Declared after the string, so it is destroyed first and the lock is released before the
    // string is freed.
    platform::SpinLockGuard guard(nameLock);
    if (nameMap != nullptr) {
        if (ThreadNameMap::Node* node = nameMap->find(thread)) {
            removed = std::move(node->value);
            nameMap->eraseNode(node);
        }
    }
}

CString CThread::getThreadName(pthread_t thread)
{
    platform::SpinLockGuard guard(nameLock);
    if (nameMap != nullptr) {
        if (const ThreadNameMap::Node* node = nameMap->find(thread)) {
            // The returned copy is made before the guard is destroyed, so the entry cannot be
            // erased while it is being copied.
            return node->value;
        }
    }
    return CString();
}

void CThread::initNameRegistry()
{
    // Allocated before taking the lock to keep the spinning section short. If a map already
    // exists, this one is freed after the lock is released.
    auto created = std::make_unique<ThreadNameMap>();
    platform::SpinLockGuard guard(nameLock);
    if (nameMap == nullptr) {
        nameMap = created.release();
    }
}

void CThread::finalizeNameRegistry()
{
    std::unique_ptr<ThreadNameMap> removed;
    {
        platform::SpinLockGuard guard(nameLock);
        // The map is only detached under the lock; it is freed at the end of the function, after
        // the inner scope has released the lock.
        removed.reset(nameMap);
        nameMap = nullptr;
    }
}

} // namespace kep
