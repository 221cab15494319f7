#pragma once
// The renderer of one window of the editor ("ui:window-renderer", the child "window-renderer" of
// the window's root view): the main window inside the host's view, and every popup, helper and
// dialog window. It registers the window with the window shared data, names itself in the root
// view's "window" attribute, derives the window's scale from the editor's visual scale and the
// screen's backing scale, runs the popup life cycle (deactivation, closing when the owner moves)
// and the closing of windows, and remembers window positions between sessions.
//
// The native window: "content-ready" makes a content view through the tree's window back-end,
// inside the host's window for the main window and in an own window for popups, helpers and
// dialogs, placed against the view that opened it and kept on its screen. The back-end's events
// reach the renderer as the events of the same name. The input handlers (CWindowRendererInput.cpp)
// route pointer, wheel, key, focus and drop events to the views.
//
// A window that nobody can see (the back-end's "update-viewable": the host hid its window or one
// above it) neither renders nor lets anything wake its render loop; what changes meanwhile waits
// in the layout and the sector map, and is drawn by the whole paint the back-end asks for when the
// window can be seen again.
//
// Main thread only (the thread of the tree's event bridge), except subtractRect.

#include "Core/CArray.h"
#include "Core/CObject.h"
#include "Other/CIntRect.h"
#include "Platform/SpinLock.h"
#include "Platform/WindowEvent.h"
#include "Platform/WindowTypes.h"
#include "UI/CRectD.h"

#include <cstdint>

namespace kep {

class CAppData;
class CIntervalTimer;
class CUpdateTimer;
class CSectorMap;
struct CSector;
class CView;
class CWindowSharedData;

class CWindowRenderer : public CObject, public platform::WindowEventListener {
public:
    CWindowRenderer() = default;
    ~CWindowRenderer() override = default;

    // "is-retina-mode", "x", "y", then the 34 events.
    static void describeClass(CObjectClassInfo& info);

    // Root view, "window" attribute, first scale, registration, thread check, start position,
    // popup activation.
    CError* init() override;
    // A main window makes itself the shared data's main window.
    CError* initTemplateChilds() override;
    // Finds the timer children: "render-timer" and "update-actual-pos-timer" always,
    // "auto-click-timer" when the root view's "auto-click-timeout" is above 0, "deactivate-timer"
    // for a popup; a missing one or one of another class fails.
    CError* initChilds() override;
    // Stores the position, leaves the opener's popup map, unregisters, drops the keyboard.
    void detach() override;

    virtual CError* attrIsRetinaMode(const CAttrValue& value);
    virtual CError* attrXY(const CAttrValue& value);

    virtual CError* onActivateWindow();
    virtual CError* onAutoClickTimer();
    virtual CError* onChangeKeyFocus(CAttrMap& args);
    virtual CError* onCloseApp();
    virtual CError* onCloseWindow();
    virtual CError* onConstrainWindow();
    virtual CError* onContentReady();
    virtual CError* onDeactivateTimer();
    virtual CError* onDeactivateWindow();
    virtual CError* onDropFiles(CAttrMap& args);
    virtual CError* onFocusLost();
    virtual CError* onKeyPress(CAttrMap& args);
    virtual CError* onKeyRelease(CAttrMap& args);
    virtual CError* onMinimizeWindow();
    virtual CError* onMouseButton(CAttrMap& args);
    virtual CError* onMouseExit();
    virtual CError* onMouseMove(CAttrMap& args);
    virtual CError* onMouseWheel(CAttrMap& args);
    virtual CError* onMouseXbutton(CAttrMap& args);
    virtual CError* onMoveMouseCursor(CAttrMap& args);
    virtual CError* onPaint(CAttrMap& args);
    virtual CError* onPerformCloseWindow();
    virtual CError* onPopupChanged(CAttrMap& args);
    virtual CError* onPopupClose();
    virtual CError* onPopupPositionTimer();
    virtual CError* onRenderTimer();
    virtual CError* onResetAutoClick();
    virtual CError* onUpdateActualPosTimer();
    virtual CError* onUpdatePixelSize();
    // "is-viewable" 0 or 1: whether the content view can be seen now.
    virtual CError* onUpdateViewable(CAttrMap& args);
    virtual CError* onUpdateWindowBounds(CAttrMap& args);
    virtual CError* onUpdateWindowOrigin();
    virtual CError* onUpdateWindowScale(CAttrMap& args);
    virtual CError* onWrapAroundMouseCursor();

    // Display scale (2 in retina mode, else the screen's backing scale) and window scale (visual
    // scale x display scale) into the root area; after init also the stored position, the layout
    // and a whole redraw. Stops early when neither changed.
    CError* updateScale(bool isInit);
    // Refreshes actualX/actualY from the content view; unless quiet also x/y and the attributes
    // "actual-x", "actual-y", "x", "y".
    CError* updateActualPos(bool quiet);
    // The content view's top-left corner on the screen (points), refreshed quietly.
    CPointD getScreenOrigin();
    // A screen position (points) in view's pixels, through view's window; (0, 0) without one.
    static CPointD screenToView(CView* view, double x, double y);
    // The host's wheel over the editor (down: a negative distance): "mouse-wheel" at the stored
    // pointer position with the keys and buttons held now; errors are logged. Always true.
    bool runMouseWheel(bool down);
    // Translates Ctrl shortcuts into the framework's edit codes and sends "key-press" (press) or
    // "key-release" to the key-focus view; other Ctrl combinations, and keys without a focus view
    // or to a disabled one, are dropped.
    CError* dispatchKey(CAttrMap& args, bool press);
    // Input is ignored while a modal window blocks this one; a press on it brings the modal window
    // to the front instead.
    bool isBlocked() const;
    // Brings an own window that is shown to the front (nothing for an embedded one).
    void orderFront();
    // orderFront, and a modal window whose root takes the keyboard (a message) takes it, unless a
    // view of the window has it already: whenever a message comes to the front, its keys work.
    CError* bringToFront();
    // The window's content on the screen (points): position and root size / display scale.
    CRectD getScreenContentRect();
    // The position memory ("winpos-[owner id-]id"); store logs its problems.
    void storeWindowPosition();
    CError* restoreWindowPosition();
    // The native frame follows the root view; the platform layer of the window fills these in.
    virtual CError* updateWindowGeometry();
    virtual CError* moveWindow();
    // The native window. showWindow makes it once the root view has a size (an invalid
    // "window-alignment" is an error and leaves the window unshown); createWindow works out the
    // start position; alignToOpener moves a popup above its opener when it would come too close
    // to the bottom of the screen, and a window beside its opener's window (a sub-list) to that
    // window's left when the screen has no room on its right; computeWindowSize is the frame in
    // points (embedded: at 0, 0).
    CError* showWindow();
    CError* createWindow();
    CError* alignToOpener();
    CError* placeBesideOpener();
    CIntRect computeWindowSize() const;
    CError* createNativeWindow();
    void createOwnWindow();
    // Tears the native window down (nothing when not shown); releaseTimers also stops listening to
    // the auto-click, deactivate and render timers.
    void destroyNativeWindow(bool releaseTimers);
    // The visible frame of the window's screen and the window's content, screen points; false
    // without a content view (zero rectangles when no screen holds the window).
    bool getScreenRect(CRectD& screen, CRectD& content) const;
    // The main screen's visible frame (zero without screens).
    void getMainScreenRect(CRectD& out) const;
    // The visible frame of the first screen holding p; false (out untouched) when none does.
    bool clampToScreen(platform::Point p, CRectD& out) const;
    // Pushes the frame of the root view's size (and, for own windows, the position) to the
    // content view when it differs from the last one applied.
    void applyWindowFrame();
    const CIntRect& getAppliedFrame() const noexcept { return m_appliedFrame; }
    bool isFramePending() const noexcept { return m_isFramePending; }
    std::int32_t getPaintCount() const noexcept { return m_paintCount; }

    // The render loop. Extra drawing threads of a paint: min(ceil(cpus x 0.37), 9) - 1; threads used
    // for a cost (400 per view drawn plus its pixels): min(extra, rnd(cost / 600000)).
    static std::int32_t extraThreadCount(std::int32_t cpus) noexcept;
    static std::int32_t renderThreadCount(std::int32_t extra, std::int64_t cost) noexcept;
    // Tests: the number of extra drawing threads of every paint; -1 goes back to the cost rule.
    static void forceRenderThreads(std::int32_t threads) noexcept;
    // Layout pass, then the views' redraw requests into the sector map.
    CError* updateLayout();
    // True when a render tick has nothing to do until something changes: no layout work queued,
    // no dirty sector, no frame waiting, and nobody listens to "render" for a running animation
    // or an interval timer that must tick now (CIntervalTimer::needsRenderTicks). wakeAt is the
    // earliest next tick of the interval timers that need ticks later (UINT64_MAX: none).
    bool isRenderLoopIdle(std::uint64_t& wakeAt) const;
    // Wakes the render timer (it sleeps while the render loop is idle); nothing while the window
    // cannot be seen.
    void wakeRenderLoop();
    // False while the back-end reports that the content view cannot be seen; a new window can.
    bool isViewable() const noexcept { return m_isViewable; }
    // The sector map's dirty union aligned outward to whole points and cut to the map (px).
    CIntRect unionDirtyRects() const;
    // Asks the back-end to paint rect (px) of the content view.
    void invalidateRect(const CIntRect& rect);
    void collectDirtySectors(CSector* sector);
    // Any thread: renders one queued sector; false when the queue was empty or this took the last.
    bool renderSectorsLoop();
    void renderSector(CSector* sector);

    // platform::WindowEventListener: the content view's event runs the event of that name; its
    // error is logged.
    void windowEvent(const platform::WindowEvent& event) override;

    // The top-level renderer this window hangs below (itself when none).
    CWindowRenderer* getTopWindow();
    double getDragScale() const noexcept { return 1.0; }
    // Any thread. The parts of a that b does not cover, appended to out (left, right, top, bottom).
    static void subtractRect(const CIntRect& a, const CIntRect& b, CArray<CIntRect, 4>& out);
    // The product's UI scale (local store "ui-scale", 1 when missing or not a number).
    static double readUIScale();

    // The native content view (0: none) and whether it sits in a host view; set by the native
    // window layer.
    void setContentView(platform::ViewId view, bool embedded) noexcept
    {
        m_contentView = view;
        m_isEmbedded = embedded;
    }
    platform::ViewId getContentView() const noexcept { return m_contentView; }
    const platform::ViewId* getContentViewRef() const noexcept { return &m_contentView; }
    void setShown(bool shown) noexcept { m_isShown = shown; }
    void setHadMouseMove(bool moved) noexcept { m_hadMouseMove = moved; }
    // The pointer is over the window: set by mouse moves, cleared when it leaves (and by a click
    // that changes the hover view).
    bool isPointerInside() const noexcept { return m_isPointerInside; }
    void setPointerInside(bool inside) noexcept { m_isPointerInside = inside; }
    // Shared-clock time before which "focus-lost" is ignored (a text view that opens the virtual
    // keyboard on focus sets it, so the keyboard window's focus change does not end the edit).
    double getFocusGuardTime() const noexcept { return m_focusGuardTime; }
    void setFocusGuardTime(double seconds) noexcept { m_focusGuardTime = seconds; }
    // Shared-clock time of the next auto-click; below 1 not armed.
    double getAutoClickDeadline() const noexcept { return m_autoClickDeadline; }

    CView* getRootView() const noexcept { return m_rootView; }
    // The timer children found by initChilds (null when not looked up).
    CUpdateTimer* getRenderTimer() const noexcept { return m_renderTimer; }
    CUpdateTimer* getAutoClickTimer() const noexcept { return m_autoClickTimer; }
    CUpdateTimer* getDeactivateTimer() const noexcept { return m_deactivateTimer; }
    CIntervalTimer* getUpdateActualPosTimer() const noexcept { return m_updateActualPosTimer; }
    CSectorMap* getSectorMap() const noexcept { return m_sectorMap; }
    CWindowSharedData* getSharedData() const;
    double getDisplayScale() const noexcept;
    double getWindowScale() const noexcept;
    bool isMainWindow() const noexcept { return m_isMainWindow; }
    bool isEmbedded() const noexcept { return m_isEmbedded; }
    bool isShown() const noexcept { return m_isShown; }
    bool isPopupWindow() const noexcept { return m_isPopupWindow; }
    bool isHelperWindow() const noexcept { return m_isHelperWindow; }
    double getActualX() const noexcept { return m_actualX; }
    double getActualY() const noexcept { return m_actualY; }
    double getX() const noexcept { return m_x; }
    double getY() const noexcept { return m_y; }

private:
    // Puts the render timer to sleep until woken or wakeAt (monotonic ns), for this renderer alone
    // to wake while the window cannot be seen; the shared clock refreshes at its next read.
    void goToSleep(CWindowSharedData* shared, std::uint64_t wakeAt = UINT64_MAX);
    // The owner window of a window opened from a view of another window: the renderer of the
    // root view's parent object; null for a top window.
    CWindowRenderer* getOwnerWindow() const;
    CString positionKey() const;
    // The local store, or the global one for "is-window-position-stored-globally".
    CAppData* positionStore() const;
    CError* fail(CError* err, std::int32_t line) const;
    // Stores the position in the attributes "x" and then "y", their handlers deferred.
    CError* storePosition();
    // Renders the queued sectors with threads extra threads; sectors left after an error stay dirty.
    CError* renderQueued(std::int32_t threads);
    // "key-press" and "key-release": the modifier state, then dispatchKey unless blocked.
    CError* keyEvent(CAttrMap& args, bool press);
    // The root view's "auto-click-timeout" (0 without a root view); only a value above 0 turns the
    // auto-click on (the data's -1 and a missing value leave it off).
    double autoClickTimeout() const;
    bool hasAutoClick() const;

    platform::ViewId m_contentView = 0;
    CIntRect m_appliedFrame;       // points: the frame last pushed to the content view
    std::int32_t m_paintCount = 0; // paints since the content view was made; the frame number
    bool m_isFramePending = false; // a size change waits for the next render tick
    platform::SpinLock m_renderQueueLock; // the sector map's render queue while threads render
    double m_ownerLastX = 0.0;
    double m_ownerLastY = 0.0;
    bool m_isFirstPaintPending = true;
    bool m_hadMouseMove = false;
    bool m_isPointerInside = false;
    bool m_isHelperWindow = false;
    bool m_isEmbedded = false;
    bool m_isMainWindow = false;
    bool m_isPopupWindow = false;
    bool m_isShown = false;
    bool m_isViewable = true;
    bool m_isPositionStored = false;
    bool m_isPositionStoredGlobally = false;
    CView* m_rootView = nullptr;
    CSectorMap* m_sectorMap = nullptr;
    CUpdateTimer* m_autoClickTimer = nullptr;
    CUpdateTimer* m_deactivateTimer = nullptr;
    CUpdateTimer* m_renderTimer = nullptr;
    CIntervalTimer* m_updateActualPosTimer = nullptr;
    double m_autoClickDeadline = 0.0;
    double m_focusGuardTime = 0.0;
    double m_actualX = 0.0;
    double m_actualY = 0.0;
    double m_windowX = 0.0;
    double m_windowY = 0.0;
    double m_openerAlignedX = 0.0; // x as createWindow aligned it to the opener, before alignToOpener
    double m_x = 0.0;
    double m_y = 0.0;
};

} // namespace kep
