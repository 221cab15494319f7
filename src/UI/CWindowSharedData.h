#pragma once
// The window services shared by every window of one editor tree, at "ui.window-shared-data" (tag
// "ui:window-shared-data"): the list of open windows, the main window, the active popup with its
// opener, the modal state that blocks the other windows, the hit test all input uses, close
// requests, the counted cursor hiding, the pointer record and the frame clock that views read.
//
// Windows and views are kept as full names and looked up when used, so a window that went away
// is simply not found.
//
// Also the process-wide keyboard-window slot: the one renderer whose content view holds the
// keyboard.
//
// The layer draws of a frame: views take prepared-draw records from the pool and queue them with
// their layers; prepareImages makes the missing scaled copies (once per layer and scale for the
// whole editor, on extra worker threads when the work is large) and sets every queued draw up.
//
// Main thread only (the keyboard slot has its own recursive mutex; runPrepareJob runs on the
// prepare threads under the prepare lock).

#include "Core/CArray.h"
#include "Core/CMap.h"
#include "Core/CObject.h"
#include "Core/CPagedArray.h"
#include "Core/CString.h"
#include "Core/CTarget.h"
#include "Core/CWorkerThread.h"
#include "Other/CLayerDraw.h"
#include "Platform/SpinLock.h"
#include "UI/CHIDInfo.h"

namespace kep {

class CColor;
class CImageLayerData;
class CUpdateTimer;
class CUpdateTimerGroup;
class CView;
class CWindowCloser;
class CWindowOpener;
class CWindowRenderer;

class CWindowSharedData : public CObject {
public:
    CWindowSharedData() = default;
    ~CWindowSharedData() override;

    // Links the window closer and opener (".window-closer", ".window-opener"; a missing one is
    // logged at use) and starts the clock.
    CError* initChilds() override;

    // Seconds since the module was loaded, as of the last updateClock; the views' frame time. A
    // clock left stale by a render loop that went to sleep is refreshed by its first read: input
    // or a host's call that starts an animation then starts it at the right time.
    double getClock() const noexcept
    {
        if (m_clockStale) {
            m_clockStale = false;
            m_clock = currentClock();
        }
        return m_clock;
    }
    void setClock(double seconds) noexcept
    {
        m_clock = seconds;
        m_clockStale = false;
    }
    // The render loop went to sleep: the next read of the clock refreshes it.
    void markClockStale() noexcept { m_clockStale = true; }
    // Refreshes the clock and returns it.
    double updateClock();

    // Window list (registration order) and the modal state recomputed with it.
    CError* registerWindow(CWindowRenderer* window);
    // Leaves the list; a main window also clears the main-window name. The plug-in never ends the
    // host's application here, whatever kind the main window is.
    CError* unregisterWindow(CWindowRenderer* window);
    // Every window's root view gets "is-blocked": 0 without a modal window; with one, 0 only for
    // the last modal window and the windows inside its root view.
    CError* updateModalState();
    // The modal window that blocks the others: the last registered window with a modal root view;
    // null when there is none.
    CWindowRenderer* getModalWindow() const;
    const CStringList& getWindowList() const noexcept { return m_windows; }
    // True while some window of the tree can be seen (CWindowRenderer::isViewable), or none is
    // registered.
    bool isAnyWindowViewable() const noexcept { return m_isAnyWindowViewable; }
    // Recomputes it after a window's viewability or the window list changed; when it changed,
    // sends "viewable-changed" with "is-viewable" (0 or 1), which the meter data follows.
    CError* updateViewable();

    void setMainWindow(CWindowRenderer* window);
    CWindowRenderer* getMainWindow() const;
    // Either may be null.
    void setActivePopup(CObject* opener, CWindowRenderer* popup);
    CWindowRenderer* getActivePopup() const;
    CView* getActivePopupRootView() const;
    const CString& getOpenerPath() const noexcept { return m_openerPath; }
    void setCaptureWindow(CWindowRenderer* window);
    const CString& getCaptureWindowPath() const noexcept { return m_captureWindowPath; }

    // The view under the pointer (the record's x, y): in the active popup when the pointer is over
    // it, else in window unless that is blocked; null on a window's inner border, except on its
    // left or right border beside a list of selectable paragraphs at the content's edge, which
    // finds that list. hintMode: the nearest view with a hint; skipClickThrough: click-through
    // views are passed over.
    virtual CView* hitTest(CWindowRenderer* window, bool hintMode, bool skipClickThrough);

    // Keyboard focus: "blur" to the view losing it (while its window is still registered and it is
    // enabled), "focus" with "is-tab" to view when it is focusable and enabled; the keyboard goes to
    // the focused view's window. null clears the focus. A failing "blur" skips "focus".
    CError* setKeyFocusView(CView* view, bool isTab);
    // The view with a hint under the pointer (null: none) and the window the pointer is over (null:
    // view's window, else the last one); the window's status line shows the hint.
    CError* setHoverView(CView* view, CWindowRenderer* window);
    // Puts the hover view's hint (its own or the nearest ancestor's) into the "title" of the hover
    // window's status object (the root view's "window-status-path"); a missing status object is an
    // error.
    CError* setHintView();
    // The chain of views under the pointer, from view out to its window's root view: "mouse-exit" to
    // views that left it, "mouse-enter" to enabled views that joined, "mouse-top-exit" to every view
    // of the chain but the top, "mouse-exit-top" / "mouse-enter-top" when the top changed. A request
    // made by one of these events' handlers is served once, with its last view, at the end; the
    // tracking goes on after a failing handler.
    virtual CError* updateTopHover(CView* view);
    // The view with the keyboard focus; null when none (or it went away).
    CView* getKeyFocusView() const;
    const CString& getKeyFocusViewPath() const noexcept { return m_keyFocusViewPath; }
    const CString& getKeyFocusWindowPath() const noexcept { return m_keyFocusWindowPath; }
    const CString& getHoverViewPath() const noexcept { return m_hoverViewPath; }
    const CString& getHoverWindowPath() const noexcept { return m_hoverWindowPath; }
    // Full names, top view first.
    const CStringList& getHoverChain() const noexcept { return m_hoverChain; }
    // view or a view of its parent-view chain has its own disabled flag (false for null).
    static bool isViewDisabled(const CView* view);

    // Button pairing of the input handlers: the button held (76, 82, 2 ...; 63 none), whether its
    // press came as a simulated right click, the view that got the press and the intercepting view
    // that holds the pointer until the release (full names; empty for none).
    std::int32_t getPressedButton() const noexcept { return m_pressedButton; }
    void setPressedButton(std::int32_t button) noexcept { m_pressedButton = button; }
    bool isRightClickSimulated() const noexcept { return m_isRightClickSimulated; }
    void setRightClickSimulated(bool simulated) noexcept { m_isRightClickSimulated = simulated; }
    const CString& getPressedViewPath() const noexcept { return m_pressedViewPath; }
    void setPressedViewPath(const CString& path) { m_pressedViewPath = path; }
    const CString& getCaptureViewPath() const noexcept { return m_captureViewPath; }
    void setCaptureViewPath(const CString& path) { m_captureViewPath = path; }

    // The windows a close request of window closes, in closing order: those at or inside its root
    // view, modal ones first, each group from the latest registration to the oldest.
    CError* getCloseOrder(CWindowRenderer* window, CStringList& out);
    // Asks the window closer to close window once the root views of window and of the windows
    // inside it (in the order above) agreed. No closer: an error.
    CError* requestCloseWindow(CWindowRenderer* window);
    // Hands an open request to the window opener (CWindowOpener::queueOpen). No opener: an error.
    CError* openWindow(const CString& ownerPath, const CString& templateTag, const CString& childName,
                       const CAttrMap& attributes, const CString& waitPath, bool doShowError);

    // Counted hiding (show false) and showing of the pointer; the system cursor is hidden exactly
    // while the count is positive. A show without a hide logs a mismatch.
    void showCursor(bool show);
    // Shows the pointer whatever the count (a window that hid it is going away).
    void showCursorForced();

    CHIDInfo& getHIDInfo() noexcept { return m_hid; }
    // The popup counter raised by one: the number of the next popup window's name.
    std::int32_t nextPopupNumber() noexcept { return ++m_popupCounter; }

    // Update timers: one group ("group-timer", from the run-time template "ui:update-timer-group")
    // per period in ms, made with its first timer. registerTimer adds the timer to the group of its
    // interval; a missing template is an error and leaves the timer in no group.
    CError* registerTimer(CUpdateTimer* timer);
    // Removes the timer from the group of its interval; an emptied group is destroyed, or released
    // after its tick when the removal happens inside that tick.
    void unregisterTimer(CUpdateTimer* timer);
    // The group of period ms, or null.
    CUpdateTimerGroup* getTimerGroup(std::int32_t ms) const;
    std::int32_t getTimerGroupCount() const noexcept { return m_timerGroups.count(); }

    // The layers waiting for their copy at one scale, and the copies made at that scale.
    struct CScaleGroup {
        double scale = 1.0;
        CMap<const CImageLayerData*, CImageLayerData*> cache;            // layer -> its copy at scale
        CMap<const CImageLayerData*, CArray<CLayerDraw*, 4>> pending; // layer -> draws to set up
        std::int64_t workA = 0; // output pixels of the waiting draws
        std::int64_t workB = 0; // max(input, output) pixels x bytes per pixel of the waiting draws
    };

    // A prepare thread: serves one scale group until nothing waits in it.
    class CPrepareThread : public CWorkerThread {
    public:
        CPrepareThread(CWindowSharedData* owner, CScaleGroup* group) noexcept : m_owner(owner), m_group(group) {}
        CError* run() override;

    private:
        CWindowSharedData* m_owner;
        CScaleGroup* m_group;
    };

    // Takes a prepared-draw record from the pool (grown by a page of 2048 when empty) and puts it at
    // the head of the frame's list; it stays valid until the prepareImages of the next frame.
    CLayerDraw* takeLayerDraw();
    // Sets draw up from layer's copy at scale: at once for an encoded layer or a copy made before;
    // otherwise colour, flag and opacity wait in the draw for prepareImages. Colour and
    // plainOpacity are handed to CLayerDraw::setup unchanged.
    void queueLayerDraw(CLayerDraw* draw, CImageLayerData* layer, const CColor* color, bool plainOpacity,
                        double opacity, double scale);
    // Makes the copies of every waiting layer and sets their draws up, with up to maxThreads extra
    // worker threads when the estimated work calls for them; then the frame's records go back to
    // the pool. Returns when every draw is set up.
    void prepareImages(std::int32_t maxThreads);
    // Makes the copy of one waiting layer of group and sets up its draws; false when it took the
    // last one (or none waited). Any thread, during prepareImages.
    bool runPrepareJob(CScaleGroup* group);
    // Extra threads the group that used most in the last prepareImages asked for (diagnostics).
    std::int32_t getLastPrepareThreadCount() const noexcept { return m_lastPrepareThreads; }
    std::int32_t getScaleGroupCount() const noexcept { return m_scaleGroups.count(); }
    // Records in the pool, taken or free.
    std::int32_t getLayerDrawCapacity() const noexcept { return m_layerDraws.capacity(); }

    // Also forgets a timer group destroyed by other means.
    void removeChild(CObject* child) override;

    // The keyboard window (process-wide). Any thread, under the slot's mutex. Grabbing releases the
    // previous holder's view and makes window's content view the key view; releasing clears the
    // slot only when window holds it.
    static void grabKeyboard(CWindowRenderer* window);
    static void releaseKeyboard(CWindowRenderer* window);
    static CWindowRenderer* getKeyboardWindow();

private:
    CWindowRenderer* rendererAt(const CString& path) const;
    CView* viewAt(const CString& path) const;
    // The events of one top-hover change (the busy flag is the caller's).
    CError* runTopHover(CView* view);

    CHIDInfo m_hid;
    std::int32_t m_pressedButton = 63; // none
    bool m_isRightClickSimulated = false;
    CString m_pressedViewPath;
    CString m_captureViewPath;
    CString m_keyFocusViewPath;
    CString m_keyFocusWindowPath;
    CString m_hoverViewPath;
    CString m_hoverWindowPath;
    CStringList m_hoverChain;
    bool m_isTopHoverBusy = false;
    bool m_isTopHoverPending = false;
    CString m_pendingTopHoverPath;
    CString m_mainWindowPath;
    CString m_openerPath;
    CString m_activePopupPath;
    CString m_captureWindowPath;
    mutable double m_clock = 0.0;
    mutable bool m_clockStale = false;
    // Seconds since the module was loaded, now.
    static double currentClock() noexcept;
    std::int32_t m_popupCounter = 0;
    CStringList m_windows; // renderer full names, registration order
    bool m_isAnyWindowViewable = true;
    CMap<std::int32_t, CUpdateTimerGroup*> m_timerGroups; // period in ms -> group (a child)

    platform::SpinLock m_prepareLock;            // the pending and cache maps while prepare threads run
    CArray<CScaleGroup*> m_scaleGroups;          // owned, creation order
    CPagedArray<CLayerDraw> m_layerDraws;        // every record of the pool
    CLayerDraw* m_freeDraws = nullptr;           // records views may take
    CLayerDraw* m_usedHead = nullptr;            // records taken since the last prepareImages
    CLayerDraw* m_usedTail = nullptr;
    std::int32_t m_lastPrepareThreads = 0;
    CTarget<CWindowCloser*> m_closer;
    CTarget<CWindowOpener*> m_opener;
};

} // namespace kep
