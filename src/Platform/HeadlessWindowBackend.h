#pragma once
// The window back-end that needs no display: screens, pointer, buttons and modifier keys are
// scripted; cursor calls are counted and warps recorded; windows are records that a test can move,
// resize or make refuse a width; every view draws into an off-screen surface of its own; file
// panels give scripted answers; opened URLs are recorded, or fail as scripted. Raw input injected
// by a test passes through the same EventTranslator as a display's input.
//
// Painting: requests for a view are united until the next turn of the main loop, which paints the
// view once with the union, cut to the view's bounds; a view that is not visible (an own window not
// ordered in, or miniaturised) keeps its requests until it shows again.
//
// Implementation notes: the state lives in a shared record; calls left on the main loop hold a weak
// reference to it and look their view up again by id, so a back-end or a view destroyed meanwhile
// is simply not found. Listeners are called with no reference into the state held, so they may
// create and destroy views (their own included) from inside an event, and inside an event that the
// loop delivers (a paint, a notice) even the back-end.

#include "Platform/HeadlessPresentTarget.h"
#include "Platform/MainLoop.h"
#include "Platform/WindowBackend.h"

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kep::platform {

class HeadlessWindowBackend : public WindowBackend {
public:
    // One view's window as a record.
    struct WindowRecord {
        ParentHandle parent = 0; // the host window of an embedded view
        WindowKind kind = WindowKind::Main;
        ViewId owner = 0;
        Rect frame;               // screen points (an embedded view: its place in the host window)
        double backingScale = 1.0;
        bool visible = false;     // shown: embedded, or ordered in and not miniaturised
        bool miniaturized = false;
        bool closed = false;      // closeWindow ran
        bool released = false;    // "close-window" was sent
        bool acceptsDrops = false;
        int paintCount = 0;       // "paint" events delivered
    };

    // A back-end on loop (the process's main loop by default) with one 1920 x 1080 screen at scale 1.
    explicit HeadlessWindowBackend(MainLoop& loop = MainLoop::instance());
    ~HeadlessWindowBackend() override;

    // The process-wide back-end of editor trees that name none. Loop thread.
    static HeadlessWindowBackend& shared();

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

    // --- Scripted system state ---
    // Replaces the screens; main is the index of the main screen (ignored when out of range).
    void setScreens(std::vector<Screen> screens, std::size_t main = 0);
    // Moves the pointer without telling any view.
    void setPointerPosition(Point position);
    void setPressedButtons(std::uint32_t mask);
    void setModifiers(Modifiers modifiers);
    int hideCursorCalls() const;
    int showCursorCalls() const;
    bool isCursorHidden() const;
    // Every warp asked for, refused ones included.
    const std::vector<Point>& warps() const;
    // While set, warps are recorded but leave the pointer where it is, as a desktop that does not
    // let clients move the pointer does.
    void refuseWarps(bool refuse);

    // --- Windows ---
    // The record of a view, destroyed ones excluded.
    std::optional<WindowRecord> window(ViewId view) const;
    // Own windows that are ordered in, front-most first.
    std::vector<ViewId> windowOrder() const;
    // Where a host window lies on the screen (embedded views report positions from there); (0, 0)
    // unless set.
    void setParentOrigin(ParentHandle parent, Point topLeft);
    // The user or the window manager moves or resizes an own window. A move to a screen of another
    // backing scale changes the view's scale at once ("update-pixel-size").
    void userMoveWindow(ViewId view, Point topLeft);
    void userResizeWindow(ViewId view, Size size);
    // setWindowFrame with exactly this width keeps the window's old width.
    void refuseWidth(ViewId view, double width);
    // The view's screen changes its backing scale: "update-pixel-size" now, then a paint in full.
    void changeBackingScale(ViewId view, double scale);
    // The off-screen surface of a view; null for an unknown view.
    HeadlessPresentTarget* surface(ViewId view);

    // --- Input, through the translator; each is ignored for a view that is not alive ---
    // Presses or releases a button at the pointer position (the held buttons change with it).
    void pressButton(ViewId view, MouseButton button);
    void releaseButton(ViewId view, MouseButton button);
    // Moves the pointer to a screen position over the view.
    void movePointer(ViewId view, Point position);
    void scrollWheel(ViewId view, double deltaY);
    void pointerExits(ViewId view);
    void pointerEnters(ViewId view);
    // A key typed while view had the system's focus, with the scripted modifiers. False when the key
    // stays the host's (nobody of ours holds the keyboard).
    bool keyDown(ViewId view, NamedKey key, char32_t character = 0);
    bool keyUp(ViewId view);
    // The view's window loses the system's keyboard focus: "focus-lost".
    void focusLost(ViewId view);
    // Files dropped on the view at the pointer position; false when the view takes no drops.
    bool dropFiles(ViewId view, const std::vector<std::string>& paths);
    // The host or the system lets go of the view: "close-window" now; the view stays until destroyed.
    void releaseView(ViewId view);

    // --- Services ---
    // Answers of the next file panels (paths, a cancel or a failure), in order; a panel without a
    // scripted answer is cancelled.
    void queueFilePanelAnswer(FilePanelAnswer answer);
    const std::vector<FilePanelRequest>& filePanelRequests() const;
    // Panels shown whose answer has not reached their callback and that were not closed.
    std::size_t openFilePanelCount() const;
    // The addresses handed to the browser.
    const std::vector<std::string>& openedUrls() const;
    // From now on every address fails to open with failure (none: every one opens again).
    void setUrlOpenFailure(std::optional<HelperFailure> failure);

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace kep::platform
