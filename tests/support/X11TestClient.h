#pragma once
// The test's own connection to the X server, playing the host and the user: XTest input at screen
// positions, and reading CLIPBOARD as another program does, with a mapped top-level window that
// embedded views live in (fixtures inherit the helpers); and another program that owns CLIPBOARD.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace glent::test {

// A second program on the display that owns CLIPBOARD and answers requests from its own thread.
class ClipboardOwner {
public:
    enum class Mode { Answer, Incremental, Silent };

    ClipboardOwner(std::string text, Mode mode) : text_(std::move(text)), mode_(mode)
    {
        display_ = XOpenDisplay(nullptr);
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(display_, XInternAtom(display_, "CLIPBOARD", False), window_, CurrentTime);
        XSync(display_, False);
        thread_ = std::thread([this] { serve(); });
    }
    ~ClipboardOwner()
    {
        stop_ = true;
        thread_.join();
        XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
    }

private:
    void serve()
    {
        while (!stop_) {
            if (XPending(display_) == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            XEvent event{};
            XNextEvent(display_, &event);
            if (event.type != SelectionRequest || mode_ == Mode::Silent) {
                continue;
            }
            const XSelectionRequestEvent& request = event.xselectionrequest;
            XSelectionEvent reply{};
            reply.type = SelectionNotify;
            reply.requestor = request.requestor;
            reply.selection = request.selection;
            reply.target = request.target;
            reply.property = request.property;
            reply.time = request.time;
            if (mode_ == Mode::Incremental) {
                const long size = long(text_.size());
                const Atom incr = XInternAtom(display_, "INCR", False);
                XChangeProperty(display_, request.requestor, request.property, incr, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(&size), 1);
            } else {
                XChangeProperty(display_, request.requestor, request.property, request.target, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(text_.data()), int(text_.size()));
            }
            XSendEvent(display_, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
            XFlush(display_);
        }
    }

    std::string text_;
    Mode mode_;
    Display* display_ = nullptr;
    Window window_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class X11TestClient {
public:
    // Turns the code under test until done() holds (true) or its deadline passed (false).
    using PumpUntil = std::function<bool(const std::function<bool()>& done)>;

    // Opens the connection and maps the host's top-level window at (x, y), w x h, which gets key
    // presses and structure events; false when the server cannot be reached.
    bool openHost(int x, int y, unsigned int w, unsigned int h)
    {
        host = XOpenDisplay(nullptr);
        if (host == nullptr) {
            return false;
        }
        root = DefaultRootWindow(host);
        hostWindow = XCreateSimpleWindow(host, root, x, y, w, h, 0, 0, 0x203040);
        XSelectInput(host, hostWindow, KeyPressMask | StructureNotifyMask);
        XMapWindow(host, hostWindow);
        XSync(host, False);
        return true;
    }
    // Parks the pointer at the screen's corner for the next test, and closes (a test that destroyed
    // the host's window sets hostWindow to 0).
    void closeHost()
    {
        if (host != nullptr) {
            XTestFakeMotionEvent(host, -1, 0, 0, 0);
            if (hostWindow != 0) {
                XDestroyWindow(host, hostWindow);
            }
            XCloseDisplay(host);
            host = nullptr;
        }
    }

    // XTest input from the host connection, at screen positions. A press of a button or a key
    // first runs beforePress, when set: a fixture lets the program under test come to rest there,
    // as a user's hand pauses before a click, a drag or a key.
    void moveTo(int x, int y)
    {
        XTestFakeMotionEvent(host, -1, x, y, 0);
        XFlush(host);
    }
    void button(unsigned int number, bool press)
    {
        if (press && beforePress) {
            beforePress();
        }
        XTestFakeButtonEvent(host, number, press ? True : False, 0);
        XFlush(host);
    }
    void click(unsigned int number = 1)
    {
        button(number, true);
        button(number, false);
    }
    void key(unsigned long keysym, bool press)
    {
        if (press && beforePress) {
            beforePress();
        }
        XTestFakeKeyEvent(host, XKeysymToKeycode(host, keysym), press ? True : False, 0);
        XFlush(host);
    }
    void tap(unsigned long keysym)
    {
        key(keysym, true);
        key(keysym, false);
    }

    // The window that has the keyboard focus now, as the server has it (PointerRoot, None or a window).
    Window inputFocus() const
    {
        XSync(host, False);
        Window window = None;
        int revert = 0;
        XGetInputFocus(host, &window, &revert);
        return window;
    }

    // A top-level window of another program at (x, y), mapped; it hears the events of eventMask.
    Window mapAnotherProgram(int x, int y, long eventMask = NoEventMask)
    {
        const Window window = XCreateSimpleWindow(host, root, x, y, 80, 60, 0, 0, 0);
        XSelectInput(host, window, eventMask);
        XMapWindow(host, window);
        XSync(host, False);
        return window;
    }

    // Whether window asks for attention (its urgency hint).
    bool asksForAttention(Window window) const
    {
        XWMHints* hints = XGetWMHints(host, window);
        const bool urgent = hints != nullptr && (hints->flags & XUrgencyHint) != 0;
        if (hints != nullptr) {
            XFree(hints);
        }
        return urgent;
    }

    // Whether window takes key presses (a client selected them on it), as the server has it now.
    bool takesKeys(Window window) const
    {
        XWindowAttributes attributes{};
        return XGetWindowAttributes(host, window, &attributes) != 0 && (attributes.all_event_masks & KeyPressMask) != 0;
    }

    // CLIPBOARD as UTF8_STRING, asked for by requestor (a window of the host connection) while
    // pump turns the owner; nothing when no UTF-8 answer came.
    std::optional<std::string> clipboardOfOtherClient(Window requestor, const PumpUntil& pump)
    {
        const Atom clipboard = XInternAtom(host, "CLIPBOARD", False);
        const Atom utf8 = XInternAtom(host, "UTF8_STRING", False);
        const Atom property = XInternAtom(host, "TEST_PASTE", False);
        XConvertSelection(host, clipboard, utf8, property, requestor, CurrentTime);
        XFlush(host);
        XEvent notify{};
        if (!pump([&] { return XCheckTypedWindowEvent(host, requestor, SelectionNotify, &notify) != 0; }) ||
            notify.xselection.property != property) {
            return std::nullopt;
        }
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(host, requestor, property, 0, 1024, True, AnyPropertyType, &type, &format, &items, &after,
                           &data);
        std::optional<std::string> text;
        if (data != nullptr && type == utf8) {
            text = std::string(reinterpret_cast<char*>(data), items);
        }
        if (data != nullptr) {
            XFree(data);
        }
        return text;
    }

    Display* host = nullptr;
    Window root = 0;
    Window hostWindow = 0;
    std::function<void()> beforePress;
};

} // namespace glent::test
