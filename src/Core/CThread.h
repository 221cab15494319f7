#pragma once
// The framework's own threads: a named, joinable POSIX thread with a built-in signal (a flag, a
// mutex and a condition) and an optional round-robin real-time priority, plus the process-wide
// registry of thread names.
//
// Implementation notes:
// - A derived class whose run() touches its own members calls stopThread() first thing in its
//   destructor. ~CThread stops and joins too, but by then the derived part is already destroyed
//   while the thread may still be inside run().
// - The thread registers its name itself, before run() starts, and unregisters it after run()
//   returns, while its handle is still its own: its body always finds its name, and a handle that
//   the system hands to a later thread never carries a stale entry.
// - The name registry is process-wide state with an explicit lifetime (initNameRegistry and
//   finalizeNameRegistry, called by the module's start-up and its mirror). Outside that lifetime
//   names are not kept: registration does nothing and every lookup gives the empty string.

#include "Core/CCheckedObject.h"
#include "Core/CError.h"
#include "Core/CString.h"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace kep {

class CThread : public CCheckedObject {
public:
    CThread() = default;
    // name may be empty.
    explicit CThread(const CString& name) : name_(name) {}
    // Stops and joins the thread (stopThread).
    ~CThread() override;

    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // The thread's body. An error it returns is reported as fatal (reportFatalError), which takes
    // it over.
    virtual CError* run() = 0;

    // Owner's thread. Starts the thread; with realtime it runs round-robin at the highest
    // real-time priority, which the system may refuse ("Error creating thread."). Fails while the
    // thread runs. On failure the object is left as before the call.
    CError* runThread(bool realtime);

    // Owner's thread. Requests a stop, gives the signal and joins the thread; does nothing when it
    // is not running. The thread may be started again afterwards.
    void stopThread();

    // Any thread. Gives the thread its signal; a signal not yet taken is not given twice.
    void sendSignal();

    // The thread itself. Blocks until a signal is given and takes it; false once a stop was
    // requested (the body should return then), true otherwise.
    bool waitSignal();

    // Owner's thread. True from a successful runThread until stopThread.
    bool isRunning() const noexcept { return running_; }
    // Any thread. True once stopThread has asked the thread to end.
    bool isStopRequested() const noexcept { return stopRequested_.load(std::memory_order_acquire); }
    const CString& getName() const noexcept { return name_; }
    // The running thread's handle (meaningless while not running).
    pthread_t getHandle() const noexcept { return handle_; }

    // The entry function given to pthread_create; thread is the CThread.
    static void* threadEntry(void* thread);

    // The name registry: handle to name. Any thread; each operation is a short spin-locked section.
    // Registering an empty name stores an empty name.
    static void registerThreadName(pthread_t thread, const CString& name);
    static void unregisterThreadName(pthread_t thread);
    // A copy of the registered name, or the empty string for an unknown handle.
    static CString getThreadName(pthread_t thread);

    // Start-up and its mirror (no thread of the framework running): create the empty registry,
    // and free it. Repeated calls do nothing.
    static void initNameRegistry();
    static void finalizeNameRegistry();

private:
    pthread_t handle_{};                  // valid while running_
    std::mutex mutex_;                    // guards signalled_
    std::condition_variable condition_;   // notified together with signalled_
    bool signalled_ = false;              // a signal has been given and not yet taken
    bool running_ = false;                // started and not yet stopped; owner's thread only
    std::atomic<bool> stopRequested_{false}; // set by stopThread before it wakes and joins
    CString name_;                        // may be empty
};

} // namespace kep
