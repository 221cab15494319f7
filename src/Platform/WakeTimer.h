#pragma once
// A wake-up for a host's run loop that the editor sets itself: a timer descriptor that turns
// readable once the time it was armed for has passed. The host watches the descriptor for the
// editor's whole life, so the editor can change when it next wakes, or not wake at all, without
// calling the host: the plug-in registers with the host's loop only where hosts expect it (the
// view's attached, the instance's initialize) and unregisters in removed and terminate, never in
// its other calls, which a host makes with its locks held and sometimes from another thread.
//
// Threads: the owner's (the host's UI thread).

#include <cstdint>

namespace kep::platform {

class WakeTimer {
public:
    // A disarmed timer; descriptor() is -1 when the system gave none.
    WakeTimer();
    ~WakeTimer();
    WakeTimer(const WakeTimer&) = delete;
    WakeTimer& operator=(const WakeTimer&) = delete;

    int descriptor() const noexcept { return fd_; }
    // Readable delayNanos from now (0: at once). Replaces an earlier arming and takes back a
    // wake-up that already came, so a callback that arms again needs not read the descriptor.
    void armIn(std::uint64_t delayNanos) noexcept;
    // Never readable until armed again; a wake-up that already came is taken back.
    void disarm() noexcept;

private:
    int fd_ = -1;
};

} // namespace kep::platform
