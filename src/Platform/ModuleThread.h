#pragma once
// A thread that runs the module's code, as std::thread does, with what a plug-in's threads need at
// a host's unload: a join bounded in time, for a thread that may be inside a call of the host's
// (a handler that blocks, or that waits for a lock the host holds while it waits for the plug-in),
// and letting a thread go that is not waited for any longer. A thread let go is detached, and the
// module that holds its code stays mapped for the rest of the process (the system unloads it at
// exit only): a host that unloads the module while such a thread is still inside its handler gets
// the thread back into code that is still there, not into unmapped memory.
//
// Threads: join, joinUntil and letGo may come from several threads at once; one of them joins or
// lets go, the others find the thread taken. A ModuleThread is moved only before another thread
// uses it.

#include <chrono>
#include <functional>
#include <memory>

namespace kep::platform {

class ModuleThread {
public:
    using Clock = std::chrono::steady_clock;

    // No thread.
    ModuleThread() noexcept;
    // Runs body on a new thread. std::system_error when the system gives no thread, as std::thread.
    explicit ModuleThread(std::function<void()> body);
    // A thread neither joined nor let go is let go.
    ~ModuleThread();
    ModuleThread(ModuleThread&& other) noexcept;
    // A thread this one still has is let go first.
    ModuleThread& operator=(ModuleThread&& other) noexcept;
    ModuleThread(const ModuleThread&) = delete;
    ModuleThread& operator=(const ModuleThread&) = delete;

    // True from the start until the thread is joined or let go.
    bool joinable() const noexcept;
    // True on the thread itself, until it is joined or let go.
    bool isCurrent() const noexcept;
    // Waits for the thread to end, without bound; nothing on the thread itself.
    void join() { joinUntil(Clock::time_point::max()); }
    // Waits for the thread to end until end. True once joined, and when there is none; false when
    // it has not ended by then (it is still joinable), and at once on the thread itself or while
    // another caller joins it.
    bool joinUntil(Clock::time_point end);
    // The thread is not waited for any more: detached, with the module kept mapped for the rest of
    // the process (the thread itself may let itself go). Nothing when there is none, or while another
    // caller joins it.
    void letGo() noexcept;
    // letGo in the module's own teardown, where the module can no longer be kept: only detached.
    void letGoAtUnload() noexcept;

    // True once a thread was let go and the module that holds this code is kept mapped.
    static bool isModuleKept() noexcept;

private:
    struct State;
    // Claims the thread for a join or a let-go: false when none, or another caller has it.
    bool claim() const noexcept;
    void release(bool done) noexcept;
    void detach(bool keepModule) noexcept;

    std::unique_ptr<State> state_;
};

} // namespace kep::platform
