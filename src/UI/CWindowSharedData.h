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
// Main thread only (the keyboard slot has its own recursive mutex).

#include "Core/CMap.h"
#include "Core/CObject.h"
#include "Core/CString.h"
#include "UI/CHIDInfo.h"

namespace kep {

class CUpdateTimer;
class CUpdateTimerGroup;
class CView;
class CWindowRenderer;

class CWindowSharedData : public CObject {
public:
    CWindowSharedData() = default;
    ~CWindowSharedData() override;

    // Starts the clock.
    CError* initChilds() override;

    // Seconds since the module was loaded, as of the last updateClock; the views' frame time.
    double getClock() const noexcept { return m_clock; }
    void setClock(double seconds) noexcept { m_clock = seconds; }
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
    const CStringList& getWindowList() const noexcept { return m_windows; }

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
    // it, else in window unless that is blocked; null on a window's inner border. hintMode: the
    // nearest view with a hint; skipClickThrough: click-through views are passed over.
    virtual CView* hitTest(CWindowRenderer* window, bool hintMode, bool skipClickThrough);
    // Refreshes the chain of views under the pointer that track top-level hover; succeeds without
    // doing anything until hover tracking exists.
    virtual CError* updateTopHover(CView* view);

    // The windows a close request of window closes, in closing order: those at or inside its root
    // view, modal ones first, each group from the latest registration to the oldest.
    CError* getCloseOrder(CWindowRenderer* window, CStringList& out);
    // Closes window and the windows inside it in the order above.
    CError* requestCloseWindow(CWindowRenderer* window);

    // Counted hiding (show false) and showing of the pointer; the system cursor is hidden exactly
    // while the count is positive. A show without a hide logs a mismatch.
    void showCursor(bool show);
    // Shows the pointer whatever the count (a window that hid it is going away).
    void showCursorForced();

    CHIDInfo& getHIDInfo() noexcept { return m_hid; }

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

    CHIDInfo m_hid;
    std::int32_t m_pressedButton = 63; // none
    CString m_mainWindowPath;
    CString m_openerPath;
    CString m_activePopupPath;
    CString m_captureWindowPath;
    double m_clock = 0.0;
    CStringList m_windows; // renderer full names, registration order
    CMap<std::int32_t, CUpdateTimerGroup*> m_timerGroups; // period in ms -> group (a child)
};

} // namespace kep
