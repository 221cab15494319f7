#pragma once
// A wake-up that any thread can give to whoever watches a descriptor (a host's run loop): an event
// counter that turns readable when signalled and quiet once drained. The watcher is registered
// once; giving a wake-up needs no call of the host's, so a thread inside a host's call, or the
// audio thread, can give one.
//
// Threads: signal on any thread (it never blocks and never allocates); drain on the watcher's.

namespace kep::platform {

class WakeEvent {
public:
    // descriptor() is -1 when the system gave none; signal and drain then do nothing.
    WakeEvent();
    ~WakeEvent();
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

    int descriptor() const noexcept { return fd_; }
    // Readable from now until drained. A counter that is full already has a wake-up pending.
    void signal() noexcept;
    // Takes back the wake-ups given so far.
    void drain() noexcept;

private:
    int fd_ = -1;
};

} // namespace kep::platform
