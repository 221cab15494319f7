#pragma once
// The display's CLIPBOARD selection as the process's clipboard, on the connection's thread.
//
// Setting text makes a hidden window of ours the selection's owner; requests from other programs
// are answered from the event handler (UTF8_STRING, TEXT, STRING and TARGETS). Reading another
// owner's text asks for UTF8_STRING (then STRING) and waits at most kWaitNanos for the answer;
// texts above kMaxBytes and incremental transfers are refused (no text). While it waits, other
// events stay queued for the back-end.

#include "Platform/Clipboard.h"

#include <cstdint>
#include <optional>
#include <string>
#include <thread>

namespace kep::platform {

class X11Connection;

class X11Clipboard final : public ClipboardProvider {
public:
    static constexpr std::uint64_t kWaitNanos = 200'000'000;
    static constexpr std::size_t kMaxBytes = 1 << 20;

    // Makes the hidden window; installs itself as the process's clipboard provider.
    explicit X11Clipboard(X11Connection& connection);
    // Removes itself as provider and drops the window (and with it a selection we own).
    ~X11Clipboard() override;

    // ClipboardProvider
    bool isProviderThread() const noexcept override { return std::this_thread::get_id() == thread_; }
    void publish(const std::string& utf8) override;
    std::optional<std::string> fetch() override;
    void release() override;

    // Takes an X event (XEvent*); true when it was a selection event of ours.
    bool handleEvent(const void* event);
    // The server time of the latest user event, which ownership claims carry (0: CurrentTime).
    void setEventTime(unsigned long time) noexcept { eventTime_ = time; }
    unsigned long window() const noexcept { return window_; }

private:
    bool ownsSelection() const;
    std::optional<std::string> request(unsigned long target);
    std::optional<std::string> readProperty(unsigned long target);
    void answer(const void* request);

    X11Connection& connection_;
    std::thread::id thread_;
    unsigned long window_ = 0;
    unsigned long eventTime_ = 0;
    std::string text_;
};

} // namespace kep::platform
