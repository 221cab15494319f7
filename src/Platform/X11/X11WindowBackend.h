#pragma once
// The window back-end of an editor inside a Linux host: one X connection per editor, used on the
// host's UI thread only.
//
// Windows: an embedded content view is a child window of the host's window (with _XEMBED_INFO);
// popups are override-redirect windows that never take the keyboard; other own windows are
// undecorated, kept above, transient for their owner's window (the nearest own window in the owner
// chain that a window manager manages, else the host's top-level window), and closing them from
// the window manager (WM_DELETE_WINDOW) releases the view ("close-window"). When the host destroys
// its window before the view is destroyed, the view only counts as gone.
//
// Screens: the RandR monitors (the primary one is the main screen), each visible frame cut by the
// desktop's work area; root-window coordinates, backing scale 1.
//
// Paint: Expose events and setNeedsDisplay are united into one "paint" per loop turn, then the
// presented pixels go out in one put; the next paint of a view waits until the server completed
// its last shared-memory put.
//
// Viewability: a view can be seen while its window and every window above it are mapped. A host
// hides an editor by unmapping its own window or any window above it (a grandparent, say), so the
// back-end watches the map state of the whole chain up to the root's child (and follows the chain
// when a window of it moves elsewhere), and tells the listener "update-viewable" when that
// changes. Paints wait while the view cannot be seen; when it can again it is painted in full.
//
// Input: pointer events pass through the EventTranslator (X's event times make click series);
// key events are selected only while one of our views holds the keyboard, so they stay the
// host's otherwise. Keys are looked up with the input method when there is one (never changing
// the host's locale), Control left out so that Ctrl-C is "c".
//
// Focus: the holder's window (for a popup, the nearest own window or the embedded view that owns
// it) takes the X focus when the holder takes the keyboard and whenever that window is shown or
// brought to the front, unless the user works in another program (the focus is on its window and
// no press reached ours since): the window then asks for attention (urgency hint, and the window
// manager's "demands attention" state) and gets the focus when the user comes back. The back-end
// follows where the focus goes, on our windows and on the host's window that holds the embedded
// view (whose top level is the "host's window"):
// - to another program's window or the desktop: the holder hears "deactivate-window" (a popup list
//   closes as a menu does), and the holder's window "focus-lost" when the focus left it;
// - to the host's window, moved there by a window manager (one whose focus follows the pointer
//   does when the pointer strays from a popup list onto it): a popup list and a message keep the
//   keyboard and take the focus again; another holder gives it up as for another program. A click
//   there (any click that reaches none of our windows, heard as an XInput 2 raw press while a
//   popup holds the keyboard) deactivates the popup;
// - to one of our windows or to the host's window, moved there by someone else: that view hears
//   "activate-window" (the host's window: the embedded view), so that a message blocking it comes
//   to the front with the keyboard.
// Letting go of the keyboard gives the focus back to the window that had it when it became ours,
// or that the user came back through since: another program's, or our own managed window that
// still shows (a window manager focused the settings window, whose popup list took the keyboard);
// our embedded view is never left with it (the host's top level gets it).
//
// Run loop: the owner puts three descriptors on the host's run loop: the connection's, the main
// loop's wake-up (calls posted from any thread) and the back-end's own clock, which turns readable
// when the main loop's next timer is due and stays quiet while the loop has nothing to do. Each of
// them runs one turn: the main loop until nothing posted waits (a whole frame in one wake-up), then
// processEvents() (Xlib may have read events early, which would wait in its queue while the
// descriptor is quiet), then the clock is set again. So the editor wakes as often as its timers
// ask and no more, and input wakes it at once.
//
// Implementation notes: the state lives in a shared record; calls left on the main loop hold a
// weak reference and look their view up again by id. Listeners are called with no reference into
// the state held, so they may create and destroy views from inside an event.

#include "Platform/MainLoop.h"
#include "Platform/WindowBackend.h"

#include <functional>
#include <memory>
#include <string>

namespace kep::platform {

class X11WindowBackend final : public WindowBackend {
public:
    using Log = std::function<void(const std::string&)>;

    struct Options {
        const char* displayName = nullptr; // null: $DISPLAY
        // Present through MIT-SHM when the server allows it; the environment variable
        // GLENT_X11_NO_SHM (any value) turns it off as well.
        bool sharedMemory = true;
        Log log;
        // Called after an embedded view's size changed (device pixels), so the host can follow.
        std::function<void(Size)> contentResized;
        // Called at the end of every turn the back-end runs from the host's run loop.
        std::function<void()> afterTurn;
    };

    // Opens the connection; null (and error filled) when the display cannot be opened.
    static std::unique_ptr<X11WindowBackend> open(MainLoop& loop, Options options, std::string* error = nullptr);
    // Destroys every window still left and closes the connection.
    ~X11WindowBackend() override;

    // WindowBackend
    std::vector<Screen> screens() const override;
    std::optional<std::size_t> mainScreen() const override;
    Point pointerPosition() const override;
    std::uint32_t pressedButtons() const override;
    Modifiers modifiers() const override;
    void hideCursor() override;
    void showCursor() override;
    void warpPointer(Point position) override;
    ViewId createView(const ViewOptions& options, WindowEventListener* listener) override;
    void destroyView(ViewId view) override;
    bool isViewAlive(ViewId view) const override;
    Size viewSize(ViewId view) const override;
    void setViewSize(ViewId view, Size size) override;
    Point viewScreenTopLeft(ViewId view) const override;
    double backingScale(ViewId view) const override;
    Rect windowFrame(ViewId view) const override;
    void setWindowFrame(ViewId view, const Rect& frame) override;
    void orderFront(ViewId view) override;
    void orderOut(ViewId view) override;
    void miniaturize(ViewId view) override;
    void closeWindow(ViewId view) override;
    void setNeedsDisplay(ViewId view, const Rect& rect) override;
    PresentTarget* presentTarget(ViewId view) override;
    void makeKey(ViewId view) override;
    void releaseKey(ViewId view) override;
    ViewId keyView() const override;
    std::uint64_t showFilePanel(const FilePanelRequest& request, FilePanelCallback callback) override;
    void closeFilePanel(std::uint64_t id) override;
    UrlOpenResult openUrl(const std::string& url) override;

    // --- Run loop ---
    // The connection's descriptor: readable when the server sent something.
    int descriptor() const noexcept;
    // Readable when a call was posted to the main loop from any thread (an eventfd the loop's wake
    // hook writes); -1 when it could not be made.
    int wakeDescriptor() const noexcept;
    // Handles every event the server sent or Xlib holds, then sends what waits to the server.
    void processEvents();
    // Readable when the main loop's next work is due (a timer descriptor); -1 when the system gave
    // none, and the owner then has to turn the loop on a periodic timer that calls onClock.
    int clockDescriptor() const noexcept;
    // The host's run-loop callbacks, each a turn as above: the connection's descriptor is readable
    // (its events first); the wake descriptor is readable; the clock is readable.
    void onDisplayReadable();
    void onWakeReadable();
    void onClock();
    // The back-end's turns pump the main loop: its owner need not.
    bool turnsMainLoop() const noexcept override { return true; }
    // The server went away: nothing is drawn or read any more.
    bool isConnectionLost() const noexcept;

    // True when window exists on the display (a host's parent, say).
    bool windowExists(unsigned long window) const;
    // The X window of a view (0 for an unknown or gone view).
    unsigned long nativeWindow(ViewId view) const;
    // The view presents through MIT-SHM.
    bool usesSharedMemory(ViewId view) const;

private:
    struct State;
    explicit X11WindowBackend(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

} // namespace kep::platform
