#pragma once
// Host side: the Linux run loop a host offers its plug-ins (on the host context and the editor's
// frame). Timers and descriptor handlers are kept with one reference each and run by runOnce on
// the host's main thread; a handler may unregister itself, or others, while it runs.

#include "Vst3/FObject.h"
#include "Vst3/IPlugView.h"

#include <chrono>
#include <cstddef>
#include <map>
#include <vector>

namespace Steinberg::Vst {

class HostRunLoop : public FObject, public Linux::IRunLoop {
public:
    HostRunLoop() = default;
    ~HostRunLoop() override;

    // kInvalidArgument for a null handler or a negative descriptor; a handler registered again
    // gets the new descriptor.
    tresult registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd) override;
    tresult unregisterEventHandler(Linux::IEventHandler* handler) override;
    // kInvalidArgument for a null handler or a period of 0; a handler registered again gets the new
    // period. The first call comes one period after registration.
    tresult registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) override;
    tresult unregisterTimer(Linux::ITimerHandler* handler) override;

    // Main thread. Calls the handlers whose descriptor is readable and the timers that are due
    // (each at most once); returns how many calls it made.
    std::size_t runOnce();
    // Main thread. runOnce until at least milliseconds have passed, sleeping between turns.
    void runFor(int milliseconds);
    // Main thread. Turns until milliseconds have passed as a host's own loop does: each turn is one
    // poll() over every descriptor, asleep until one is readable or the next timer is due (never in
    // fixed steps), then the readable handlers and the due timers. Returns how many calls it made.
    std::size_t runBlocking(int milliseconds);
    std::size_t timerCount() const { return timers_.size(); }
    std::size_t eventHandlerCount() const { return handlers_.size(); }
    // The descriptors of the registered handlers, in the order they were registered.
    std::vector<Linux::FileDescriptor> descriptors() const;
    // Calls made so far: of the handlers, per descriptor, and of the timers.
    const std::map<Linux::FileDescriptor, std::size_t>& descriptorCalls() const { return descriptorCalls_; }
    std::size_t timerCalls() const { return timerCalls_; }

    tresult queryInterface(const TUID iid, void** obj) override;
    uint32 addRef() override { return FObject::addRef(); }
    uint32 release() override { return FObject::release(); }

private:
    using Clock = std::chrono::steady_clock;
    struct Timer {
        Linux::ITimerHandler* handler;
        Clock::duration period;
        Clock::time_point due;
    };
    struct Handler {
        Linux::IEventHandler* handler;
        Linux::FileDescriptor fd;
    };

    // Calls handler with fd when it is still registered; false when it is not.
    bool callHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd);
    // Calls the timers that are due, each once; returns how many.
    std::size_t runDueTimers();

    std::vector<Timer> timers_;
    std::vector<Handler> handlers_;
    std::map<Linux::FileDescriptor, std::size_t> descriptorCalls_;
    std::size_t timerCalls_ = 0;
};

} // namespace Steinberg::Vst
