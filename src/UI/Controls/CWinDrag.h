#pragma once
// A frame panel by which the user moves the window it belongs to (tag "ui:window-drag"): a left
// press remembers where the window and the pointer were, every move while dragging places the
// window at its press position plus the pointer's way since the press, and the release asks the
// window to keep itself on screen. The root view of every window template is one; the main
// window's root turns dragging off ("is-window-draggable" false), and then the frame only runs
// its view commands for presses and releases.
//
// A drag also ends, as a release ends it, when the press is cancelled ("mouse-cancel": the release
// landed on another view) and when a move arrives whose "is-button-l" is 0: the release went to
// another client, and later moves must not drag the window on.
//
// Derived windows (the error message window, the preset manager) keep this behaviour: they add
// events of their own and override none of the mouse handlers here, or call these first.
//
// Main thread only (draw as the frame's).

#include "Core/CTarget.h"
#include "UI/Controls/CFrame.h"

namespace kep {

class CWinDrag : public CFrame {
public:
    CWinDrag() = default;
    // Ends the window link, then the frame part.
    ~CWinDrag() override;

    // The frame's init; then the window link ("window" on the root view, missing logged) and the
    // root view's draggable flag, read once.
    CError* init() override;

    // While dragging: the view commands, then the window's "x" (setter deferred) and "y" (at once)
    // from the press positions and the pointer now. Nothing at all while not dragging.
    CError* onMouseMove(CAttrMap& args) override;
    // The view commands; then a drag starts when the window is draggable and its renderer found.
    CError* onMousePress(CAttrMap& args) override;
    // The view commands; then, in a draggable window, the drag ends and the window is kept on
    // screen ("constrain-window").
    CError* onMouseRelease(CAttrMap& args) override;
    // The view commands; then a drag ends as on a release.
    CError* onMouseCancel() override;

    bool isDragging() const noexcept { return m_isDragging; }
    bool isWindowDraggableAtInit() const noexcept { return m_isWindowDraggable; }

private:
    // Clears the drag and runs "constrain-window" on the window when it is found.
    CError* endDrag(std::int32_t line);

    double m_pointerAtPressX = 0.0; // screen points
    double m_pointerAtPressY = 0.0;
    bool m_isWindowDraggable = false;
    bool m_isDragging = false;
    CTarget<CObject*> m_window;
    double m_windowAtPressX = 0.0; // the window's "actual-x" / "actual-y" at the press
    double m_windowAtPressY = 0.0;
};

} // namespace kep
