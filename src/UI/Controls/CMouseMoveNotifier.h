#pragma once
// An invisible view that turns the mouse events it receives into events of other views (tag
// "ui:mouse-move-notifier"). For each of the fifteen mouse events it first runs the event of the
// same name on its parent view (with "is-send-to-parent"), then the event named by the attribute
// "<event>-event" on the view that "target-view" finds, with the received arguments unchanged.
// A parent's failure stops the event there; a missing target or an empty name skips the second
// step. It runs no view commands and keeps no hover state of its own.
//
// Configuration is read once by init; "target-view" is looked up on every event. A target path
// that finds the notifier itself is skipped: running the event on it again would never end.
//
// Main thread only.

#include "Core/CTarget.h"
#include "UI/CView.h"

#include <cstdint>

namespace kep {

class CMouseMoveNotifier : public CView {
public:
    // The mouse events in the view's slot order.
    enum Event : std::int32_t {
        kCancel,
        kCancelR,
        kEnter,
        kEnterTop,
        kExit,
        kExitTop,
        kTopExit,
        kMove,
        kPress,
        kPressR,
        kRelease,
        kReleaseR,
        kWheel,
        kXbuttonPress,
        kXbuttonRelease,
        kEventCount
    };

    CMouseMoveNotifier() = default;
    // Ends the target link and the names, then the view part.
    ~CMouseMoveNotifier() override;

    // The view's init; then the parent (with "is-send-to-parent"), the fifteen names and the
    // target link ("target-view", a missing target not logged).
    CError* init() override;

    CError* onMouseCancel() override;
    CError* onMouseCancelR() override;
    CError* onMouseEnter() override;
    CError* onMouseEnterTop() override;
    CError* onMouseExit() override;
    CError* onMouseExitTop() override;
    CError* onMouseTopExit() override;
    CError* onMouseMove(CAttrMap& args) override;
    CError* onMousePress(CAttrMap& args) override;
    CError* onMousePressR(CAttrMap& args) override;
    CError* onMouseRelease(CAttrMap& args) override;
    CError* onMouseReleaseR(CAttrMap& args) override;
    CError* onMouseWheel(CAttrMap& args) override;
    CError* onMouseXbuttonPress(CAttrMap& args) override;
    CError* onMouseXbuttonRelease(CAttrMap& args) override;

    // The event name configured for event (empty: not forwarded to the target).
    const CString& getEventName(Event event) const noexcept { return m_eventNames[event]; }
    CView* getNotifiedParent() const noexcept { return m_notifiedParent; }

private:
    // The two steps for event; args null for the events that carry none.
    CError* notify(Event event, CAttrMap* args);

    CString m_eventNames[kEventCount];
    CView* m_notifiedParent = nullptr; // not owned; null unless "is-send-to-parent"
    CTarget<CView*> m_targetView;
};

} // namespace kep
