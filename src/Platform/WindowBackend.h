#pragma once
// The window system as the editor sees it: screens, the pointer and keyboard state, the cursor,
// content views (inside the host's window or in borderless windows of our own), their drawing,
// the keyboard holder, file panels and URL opening. One back-end serves every window of one editor
// tree; the headless one keeps it all in memory, a display back-end talks to its display.
//
// Coordinates: screen positions and window frames are points from the top-left corner of the main
// screen, y downwards; a view's content is drawn in device pixels (points x backing scale).
//
// Threads: every member is called on the loop thread of the back-end's main loop, and every event
// reaches its listener there. Work a back-end leaves on the loop (paints, notices, panel answers)
// holds only weak references: when the view or the back-end is gone by then, nothing happens.

#include "Platform/PresentTarget.h"
#include "Platform/WindowEvent.h"
#include "Platform/WindowTypes.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kep::platform {

// Where a new content view goes and how it looks.
struct ViewOptions {
    // Non-zero: the view is embedded in this host window at its top-left corner and `kind`, `owner`
    // and the frame's position are ignored. Zero: the view gets a borderless window of its own.
    ParentHandle parent = 0;
    WindowKind kind = WindowKind::Main;
    // The view whose window owns the new window (popups and dialogs stay above it); 0 for none.
    ViewId owner = 0;
    // Own windows: the window's frame on the screen; embedded views: only the size counts. Points.
    Rect frame;
    // The view accepts files dropped on it.
    bool acceptsDrops = false;
};

// One file panel. Names travel as UTF-8 and keep every character.
struct FilePanelRequest {
    enum class Mode { Open, Save, ChooseFolder };
    Mode mode = Mode::Open;
    bool multiSelect = false;
    std::string startFolder;     // empty: the panel's own choice
    std::string proposedName;    // save panels
    // Allowed extensions (without the dot) with their descriptions, in the order given.
    std::vector<std::pair<std::string, std::string>> filters;
    // The view whose window opened the panel, which the panel stays above; 0 for none.
    ViewId owner = 0;
    // What the panel does, as its window's title ("Save bank"); empty: a title after the mode.
    std::string title;
    bool operator==(const FilePanelRequest&) const = default;
};

// Why a helper program could not do its work (show a file panel, hand a web address to the
// browser): it is not installed, or it could not start or ended with an error.
struct HelperFailure {
    enum class Reason { ProgramMissing, ProgramFailed };
    Reason reason = Reason::ProgramMissing;
    std::string program; // the helper program, as looked up on PATH
    std::string package; // the Debian package that installs it
    std::string detail;  // ProgramFailed: the system's reason or the program's exit status, in English
    bool operator==(const HelperFailure&) const = default;
};
using FilePanelFailure = HelperFailure;

// How a web address was handed to the browser: opened when the opener started with it; a
// failure when the opener is missing or could not start (a refused address has neither).
struct UrlOpenResult {
    bool opened = false;
    std::optional<HelperFailure> failure;
    bool operator==(const UrlOpenResult&) const = default;
};

// How a file panel ended: the chosen absolute paths; neither paths nor failure when the user
// cancelled; a failure when no panel could be shown.
struct FilePanelAnswer {
    FilePanelAnswer() = default;
    FilePanelAnswer(std::nullopt_t) {}
    FilePanelAnswer(std::vector<std::string> chosen) : paths(std::move(chosen)) {}
    FilePanelAnswer(FilePanelFailure why) : failure(std::move(why)) {}

    std::optional<std::vector<std::string>> paths;
    std::optional<FilePanelFailure> failure;
    bool operator==(const FilePanelAnswer&) const = default;
};

class WindowBackend {
public:
    using FilePanelAnswer = platform::FilePanelAnswer;
    using FilePanelCallback = std::function<void(const FilePanelAnswer&)>;

    WindowBackend() = default;
    WindowBackend(const WindowBackend&) = delete;
    WindowBackend& operator=(const WindowBackend&) = delete;
    virtual ~WindowBackend() = default;

    // --- Screens ---
    // Every screen, in an order that stays the same while the screens do.
    virtual std::vector<Screen> screens() const = 0;
    // The index of the main screen in screens(); none when there is no screen.
    virtual std::optional<std::size_t> mainScreen() const = 0;

    // --- Pointer, keyboard state, cursor ---
    // The global pointer position, screen points.
    virtual Point pointerPosition() const = 0;
    // The mouse buttons held now (buttons::k... bits).
    virtual std::uint32_t pressedButtons() const = 0;
    virtual Modifiers modifiers() const = 0;
    // Hides or shows the cursor over our windows. Not counted: the caller pairs the calls.
    virtual void hideCursor() = 0;
    virtual void showCursor() = 0;
    // Moves the pointer to a screen position; the move never reaches a view as "mouse-move". The
    // system may refuse it: pointerPosition() afterwards tells where the pointer really is.
    virtual void warpPointer(Point position) = 0;

    // --- Content views ---
    // A new content view reporting to listener (not owned; it must outlive the view). A new view
    // needs display in full as soon as it is visible: an embedded view at once, an own window once
    // ordered to the front. Returns 0 when the view cannot be made.
    virtual ViewId createView(const ViewOptions& options, WindowEventListener* listener) = 0;
    // Destroys a view and its own window. The listener hears nothing more, not even "close-window".
    // The keyboard stays with a destroyed holder until releaseKey or makeKey: keys then go nowhere.
    virtual void destroyView(ViewId view) = 0;
    // False once destroyView ran, and also after the view was released from outside ("close-window").
    virtual bool isViewAlive(ViewId view) const = 0;

    // The view's size in points; zero for an unknown view.
    virtual Size viewSize(ViewId view) const = 0;
    // Resizes the view (an own window's content with it); it then needs display in full.
    virtual void setViewSize(ViewId view, Size size) = 0;
    // The screen position of the view's top-left corner.
    virtual Point viewScreenTopLeft(ViewId view) const = 0;
    // Device pixels per point of the view; changes arrive as "update-pixel-size".
    virtual double backingScale(ViewId view) const = 0;

    // The own window's frame (for an embedded view its place and size on the screen), points.
    virtual Rect windowFrame(ViewId view) const = 0;
    // Moves and resizes an own window; the system may refuse a size, so read windowFrame back.
    // Embedded views take only the size.
    virtual void setWindowFrame(ViewId view, const Rect& frame) = 0;
    virtual void orderFront(ViewId view) = 0;
    virtual void orderOut(ViewId view) = 0;
    virtual void miniaturize(ViewId view) = 0;
    // Closes an own window as the user would: the view is released and its listener hears
    // "close-window" on a later turn (unless it destroys the view before).
    virtual void closeWindow(ViewId view) = 0;

    // Asks for a "paint" of rect (points from the view's top left). Requests made before the next
    // turn of the loop are united into one paint.
    virtual void setNeedsDisplay(ViewId view, const Rect& rect) = 0;
    // The pixels of the view, device pixels; drawn into while "paint" runs. Null for an unknown view.
    virtual PresentTarget* presentTarget(ViewId view) = 0;

    // --- Keyboard ---
    // Keys typed into any of our views go to this view from now on. When the system's focus then
    // goes to a window that is not ours, the view hears "deactivate-window" (a display back-end);
    // a view whose window the user comes to hears "activate-window". The system's focus is not
    // taken from another program that the user works in.
    virtual void makeKey(ViewId view) = 0;
    // Gives the keyboard back when view holds it: to the window that had the system's focus before
    // it became ours (one of our own windows too), else to the host.
    virtual void releaseKey(ViewId view) = 0;
    // The view holding the keyboard; 0 for none.
    virtual ViewId keyView() const = 0;

    // --- Services ---
    // Shows a file panel; the answer reaches the callback on a later turn of the loop (never inside
    // this call). Returns the request's id.
    virtual std::uint64_t showFilePanel(const FilePanelRequest& request, FilePanelCallback callback) = 0;
    // Closes the panel of id as if it had never been answered: its callback never runs. Nothing for
    // a panel that has answered already or an unknown id.
    virtual void closeFilePanel(std::uint64_t id) = 0;
    // Opens a web address in the user's browser; the result tells whether it was handed over.
    virtual UrlOpenResult openUrl(const std::string& url) = 0;

    // True when the back-end pumps the platform's main loop from the host's run loop itself, when
    // and as often as the loop's timers ask; otherwise its owner pumps it on a timer of its own.
    virtual bool turnsMainLoop() const noexcept { return false; }
};

} // namespace kep::platform
