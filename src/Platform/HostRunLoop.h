#pragma once
// The host's event loop as a window back-end sees it while an editor is open inside the host: a
// plug-in has no event loop of its own, so timers and readable descriptors are the host's to watch.
// The editor adapts the host's loop to this interface and removes whatever is still registered when
// it closes, so a back-end that fails half-way needs no clean-up of its own.

#include <cstdint>
#include <functional>

namespace kep::platform {

class HostRunLoop {
public:
    using Callback = std::function<void()>;
    // 0 is never a valid handle: it answers a refused registration.
    using Handle = std::uint64_t;

    HostRunLoop() = default;
    HostRunLoop(const HostRunLoop&) = delete;
    HostRunLoop& operator=(const HostRunLoop&) = delete;
    virtual ~HostRunLoop() = default;

    // Host's UI thread. Calls callback every periodMs milliseconds (at least 1) on the host's UI
    // thread until removed; 0 when the host refuses the timer.
    virtual Handle addTimer(std::uint64_t periodMs, Callback callback) = 0;
    // Host's UI thread. Calls callback on the host's UI thread whenever fd is readable; 0 when the
    // host refuses.
    virtual Handle addReader(int fd, Callback callback) = 0;
    // Host's UI thread. Stops a timer or reader; an unknown or removed handle is ignored.
    virtual void remove(Handle handle) = 0;
};

} // namespace kep::platform
