/*
 * Opens and closes X displays and routes Xlib's errors to the connection they belong to. Xlib has
 * one error handler per process, so open connections are entered in a registry guarded by a mutex,
 * and the handlers look the display up there. An error on a registered display goes to its
 * connection, which traps, filters or logs it; for other displays the handlers saved at
 * installation are called. The first connection installs our handlers and the last one to close
 * tries to put the old ones back. Atoms are cached per connection.
 */
#include "Platform/X11/X11Connection.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

namespace kep::platform {

namespace {

// The connections of this module and the error handler that was installed before ours. Xlib's
// handler is process-wide; errors of other connections go on to the previous handler.
std::mutex registryMutex;
// Holds plain pointers that own nothing: a connection enters itself when opened and leaves in its
// destructor. Read and changed only under registryMutex.
std::vector<X11Connection*> registry;
XErrorHandler previousHandler = nullptr;
XIOErrorHandler previousIoHandler = nullptr;
bool handlerInstalled = false;

X11Connection* findConnection(Display* display)
{
    for (X11Connection* connection : registry) {
        if (connection->display() == display) {
            return connection;
        }
    }
    return nullptr;
}

int xErrorHandler(Display* display, XErrorEvent* event)
{
    return X11Connection::errorTrampoline(display, event);
}

// A broken connection first reaches the process-wide handler, whose default ends the process:
// for ours it only marks the connection lost (the per-connection exit handler then returns too).
int xIoErrorHandler(Display* display)
{
    XIOErrorHandler chained = nullptr;
    bool ours = false;
    {
        // Only the lookup and the copy happen under the lock. The chained handler is foreign code
        // that may not return, so it must not run while the mutex is held.
        std::lock_guard<std::mutex> lock(registryMutex);
        ours = findConnection(display) != nullptr;
        chained = previousIoHandler;
    }
    if (ours) {
        return 0;
    }
    return chained != nullptr ? chained(display) : 0;
}

} // namespace

int X11Connection::errorTrampoline(void* displayPointer, void* eventPointer)
{
    auto* display = static_cast<Display*>(displayPointer);
    auto* event = static_cast<XErrorEvent*>(eventPointer);
    X11Connection* self = nullptr;
    XErrorHandler chained = nullptr;
    {
        std::lock_guard<std::mutex> lock(registryMutex);
        self = findConnection(display);
        chained = previousHandler;
    }
    // Runs after the lock is released: onError calls the filter and the log callback, and one that
    // opened another connection would otherwise lock the same mutex twice.
    if (self != nullptr) {
        self->onError(event);
        return 0;
    }
    // Another connection of the process: whoever handled errors before us decides.
    return chained != nullptr ? chained(display, event) : 0;
}

std::unique_ptr<X11Connection> X11Connection::open(const char* displayName, Log log, std::string* error)
{
    Display* display = XOpenDisplay(displayName);
    if (display == nullptr) {
        if (error != nullptr) {
            // For a null name XDisplayName gives the one taken from $DISPLAY, so the message shows
            // which display was tried.
            const char* name = displayName != nullptr ? displayName : XDisplayName(nullptr);
            *error = std::string("cannot open the X display \"") + (name != nullptr ? name : "") + "\"";
        }
        return nullptr;
    }
    std::unique_ptr<X11Connection> connection(new X11Connection());
    connection->display_ = display;
    connection->log_ = std::move(log);
    // Without an exit handler of its own, Xlib ends the process after an I/O error. The raw
    // pointer stays valid when the unique_ptr is moved, because the object itself does not move.
    XSetIOErrorExitHandler(
        display, [](Display* d, void* self) { onLost(d, self); }, connection.get());
    {
        std::lock_guard<std::mutex> lock(registryMutex);
        registry.push_back(connection.get());
        // Installed once only: a second installation would save our own handler as the previous
        // one, and chaining would then call itself without end.
        if (!handlerInstalled) {
            previousHandler = XSetErrorHandler(&xErrorHandler);
            previousIoHandler = XSetIOErrorHandler(&xIoErrorHandler);
            handlerInstalled = true;
        }
    }
    return connection;
}

X11Connection::~X11Connection()
{
    {
        std::lock_guard<std::mutex> lock(registryMutex);
        registry.erase(std::remove(registry.begin(), registry.end(), this), registry.end());
        if (registry.empty() && handlerInstalled) {
            // Put the previous handler back only when nobody replaced ours meanwhile; otherwise
            // ours stays and keeps chaining (with no connection of ours, everything is chained).
            XErrorHandler current = XSetErrorHandler(previousHandler);
            XIOErrorHandler currentIo = XSetIOErrorHandler(previousIoHandler);
            // Setting a handler is the only way to learn the current one, so both are swapped
            // first and then compared. If either belongs to someone else, both go back as they
            // were, and handlerInstalled stays true so that a later open does not install again.
            if (current != &xErrorHandler || currentIo != &xIoErrorHandler) {
                XSetErrorHandler(current);
                XSetIOErrorHandler(currentIo);
            } else {
                handlerInstalled = false;
                previousHandler = nullptr;
                previousIoHandler = nullptr;
            }
        }
    }
    XCloseDisplay(static_cast<Display*>(display_));
}

int X11Connection::descriptor() const noexcept
{
    return ConnectionNumber(static_cast<Display*>(display_));
}

unsigned long X11Connection::rootWindow() const noexcept
{
    return DefaultRootWindow(static_cast<Display*>(display_));
}

unsigned long X11Connection::atom(const char* name)
{
    auto it = atoms_.find(name);
    if (it != atoms_.end()) {
        return it->second;
    }
    // False makes the server create the atom if it does not exist. This waits for the server's
    // reply, which the cache spares later calls.
    const Atom value = XInternAtom(static_cast<Display*>(display_), name, False);
    atoms_.emplace(name, value);
    return value;
}

int X11Connection::trapErrors(const std::function<void()>& call)
{
    Display* display = static_cast<Display*>(display_);
    // Requests are buffered and their errors arrive later, so a sync is needed on both sides: this
    // one delivers older errors to the normal path, the one after the call brings in its own.
    // Calls must not be nested, as the inner one resets the trap.
    XSync(display, False); // earlier errors are not this call's
    trapping_ = true;
    trappedError_ = 0;
    call();
    XSync(display, False);
    trapping_ = false;
    // On a lost connection no error event can arrive, so a nonzero code keeps the caller from
    // taking the silence for success.
    return lost_ ? BadImplementation : trappedError_;
}

void X11Connection::log(const std::string& line) const
{
    if (log_) {
        log_(line);
    }
}

void X11Connection::onError(void* event)
{
    auto* error = static_cast<XErrorEvent*>(event);
    if (trapping_) {
        // The first error is kept, since later ones are often only its consequences.
        if (trappedError_ == 0) {
            trappedError_ = error->error_code;
        }
        return;
    }
    // The filter is asked only outside a trap; trapped errors have already returned above.
    if (errorFilter_ && errorFilter_(error->error_code, error->resourceid)) {
        return;
    }
    char text[160] = {};
    XGetErrorText(static_cast<Display*>(display_), error->error_code, text, sizeof text);
    char line[320];
    std::snprintf(line, sizeof line, "X error: %s (request %d.%d, resource 0x%lx)", text, error->request_code,
                  error->minor_code, error->resourceid);
    log(line);
}

void X11Connection::onLost(void* /*display*/, void* self)
{
    auto* connection = static_cast<X11Connection*>(self);
    // The loss is logged once, even if Xlib reports it again.
    if (!connection->lost_) {
        connection->lost_ = true;
        connection->log("X connection lost; the editor stops drawing");
    }
}

} // namespace kep::platform
