#pragma once
// One connection to an X server, used on one thread (the host's UI thread). X errors of this
// connection are logged, not fatal: the process-wide error handlers are chained, so connections
// that are not ours (the host's own) still reach the handlers that were there before. A lost
// connection is marked lost and logged; it never ends the process.
//
// No Xlib type appears here: the display travels as an opaque pointer that the back-end's units
// cast back.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace kep::platform {

class X11Connection {
public:
    using Log = std::function<void(const std::string&)>;

    // Opens the display of that name (null: $DISPLAY). Null with error filled when it fails.
    static std::unique_ptr<X11Connection> open(const char* displayName, Log log, std::string* error);
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    // The Xlib display (Display*).
    void* display() const noexcept { return display_; }
    // The connection's descriptor, readable when the server sent something.
    int descriptor() const noexcept;
    unsigned long rootWindow() const noexcept;
    // True once the server went away; every later call to the display does nothing.
    bool isLost() const noexcept { return lost_; }

    // The atom of that name, interned once.
    unsigned long atom(const char* name);

    // Runs call and waits until the server has handled it; returns the error code it raised (0 for
    // none). The error is not logged.
    int trapErrors(const std::function<void()>& call);

    // One line to the log.
    void log(const std::string& line) const;

    // Errors this filter accepts (error code, resource id) are expected and not logged.
    using ErrorFilter = std::function<bool(int code, unsigned long resource)>;
    void setErrorFilter(ErrorFilter filter) { errorFilter_ = std::move(filter); }

    // Xlib's process-wide error handler ends here (display, event): errors of our connections are
    // logged or trapped, the others go to the handler installed before ours.
    static int errorTrampoline(void* display, void* event);

private:
    X11Connection() = default;
    void onError(void* event);
    static void onLost(void* display, void* self);

    void* display_ = nullptr;
    Log log_;
    ErrorFilter errorFilter_;
    bool lost_ = false;
    bool trapping_ = false;
    int trappedError_ = 0;
    std::map<std::string, unsigned long> atoms_;
};

} // namespace kep::platform
