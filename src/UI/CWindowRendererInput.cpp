// The window renderer's input handlers: the content view's mouse, wheel, key, focus and drop
// events become events of the views under the pointer or with the keyboard focus.
//
// Implementation notes: the routing state (held button, pressed view, capture view, opener, focus,
// hover) lives in the window shared data as full names, because views and whole windows may go
// away inside any handler this code runs. After running an event, a view pointer is used again only
// while an alive mark on it says the view still exists.

#include "UI/CWindowRenderer.h"

#include "Core/CConsole.h"
#include "UI/CTextView.h"
#include "UI/CView.h"
#include "UI/CViewArea.h"
#include "UI/CWindowBackendLink.h"
#include "UI/CWindowSharedData.h"
#include "UI/KeyCode.h"

#include <cmath>
#include <optional>
#include <vector>

namespace kep {

namespace {

// The shared data holds this value while no button is held, and a press is taken up only when it
// finds it there.
constexpr std::int32_t kNoButton = 63;
constexpr std::int32_t kLeftButton = 76;
constexpr std::int32_t kRightButton = 82;

// Cursor wrapping: a pointer within kWrapMargin points of a screen edge jumps by the screen's size
// less kWrapJump, so it lands the same distance inside the opposite margin.
constexpr double kWrapMargin = 70.0;
// Twice kWrapMargin. On a screen from 0 to 1000 a pointer at 950 is 20 past the margin line at
// 930; it goes to 950 - 1000 + 140 = 90, which is 20 inside the line at 70, so the next call does
// not send it back.
constexpr double kWrapJump = 140.0;
// A warp is taken as done when the pointer lands within this many points of its target on both
// axes (a display rounds the target to whole pixels).
constexpr double kWarpTolerance = 0.5;

// An empty path, a name that finds nothing and an object that is not a view all give null, so a
// stored name can be looked up without checking first whether its view still exists.
CView* viewAt(const CObject& from, const CString& path)
{
    return path.isEmpty() ? nullptr : dynamic_cast<CView*>(from.findObject(path));
}

// view is outer or lies inside it (both may be null).
bool isAtOrInside(const CObject* view, const CObject* outer)
{
    // Two nulls are no match either, so a missing opener or popup never counts as holding the
    // target.
    if (view == nullptr || outer == nullptr) {
        return false;
    }
    return view == outer || view->isDescendantOf(outer->getFullName());
}

void copyFlag(CAttrMap& to, const CAttrMap& from, const char* name)
{
    // Writes 0 or 1 whatever the source value was, and writes the 0 too, so the receiver finds the
    // attribute in the event.
    to.setInt(name, from.getBool(name) ? 1 : 0);
}

void copyModifiers(CAttrMap& to, const CAttrMap& from)
{
    copyFlag(to, from, "is-alt");
    copyFlag(to, from, "is-ctrl");
    copyFlag(to, from, "is-shift");
}

// The framework code of a key typed with Ctrl held; 0 drops the key.
std::int32_t ctrlKeyCode(std::int32_t k, bool shift)
{
    switch (k) {
    case 'A':
    case 'a':
        return 0xE014;
    case 'C':
    case 'c':
        return 0xE016;
    case 'V':
    case 'v':
        return 0xE017;
    case 'X':
    case 'x':
        return 0xE015;
    case 'Y':
    case 'y':
        return 0xE019;
    case 'Z':
    case 'z':
        // With Shift, Z gives the same code as Y does.
        return shift ? 0xE019 : 0xE018;
    // Word and line moves and deletes of text views.
    case 0xE003:
    case 0xE004:
    case 0xE007:
    case 0xE008:
    case 0xE00B:
    case 0xE00C:
        return k;
    case 0xE002:
        // The same code as for C. Because Ctrl is translated first, Shift held as well does not
        // turn this key into 0xE017 in dispatchKey().
        return 0xE016;
    default:
        // dispatchKey() stops at a zero code, so other keys typed with Ctrl reach no view.
        return 0;
    }
}

} // namespace

// ---- shared pieces --------------------------------------------------------------------------------

bool CWindowRenderer::isBlocked() const
{
    // Two marks count: the renderer's own attribute, and the one on its root view, which
    // updateModalState() of the shared data sets on windows outside the modal one.
    return getAttrBool("is-blocked") || (m_rootView != nullptr && m_rootView->getAttrBool("is-blocked"));
}

// A failed position update is logged and freed here. The caller then gets whatever m_actualX and
// m_actualY hold, since it has no way to receive the error.
CPointD CWindowRenderer::getScreenOrigin()
{
    if (CError* err = updateActualPos(true)) {
        logErrors(err);
        freeError(err);
    }
    return CPointD{m_actualX, m_actualY};
}

// Works from the view's own window, not from this one, as the target may lie in a popup. Example:
// x 300, window origin 100, scale 2 and an area starting at 50 give (300 - 100) * 2 - 50 = 350.
CPointD CWindowRenderer::screenToView(CView* view, double x, double y)
{
    CWindowRenderer* window = view != nullptr ? view->getWindowRenderer() : nullptr;
    if (window == nullptr) {
        // A null view and a view without a window give a default point rather than an error.
        return CPointD{};
    }
    const CPointD origin = window->getScreenOrigin();
    const double b = window->getDisplayScale();
    const CViewArea* area = view->getArea();
    const double vx = area != nullptr ? area->totalRect().x : 0.0;
    const double vy = area != nullptr ? area->totalRect().y : 0.0;
    return CPointD{(x - origin.x) * b - vx, (y - origin.y) * b - vy};
}

// ---- mouse buttons --------------------------------------------------------------------------------

CError* CWindowRenderer::onMouseButton(CAttrMap& args)
{
    CWindowSharedData* shared = getSharedData();
    if (shared == nullptr) {
        return nullptr;
    }
    CHIDInfo& hid = shared->getHIDInfo();
    // Must come first: hitTest() reads the pointer from this record, and the event's x and y are
    // computed from it further down.
    hid.setFromEvent(args, false);
    std::int32_t button = args.getInt("button");
    const bool down = args.getBool("is-button-down");

    // A press on a window that a message blocks does nothing but bring the message back to the
    // front, with the keyboard, where the user can answer it (a window manager may have raised
    // this window over it, and given it the focus).
    if (down && isBlocked()) {
        // If this window is itself the modal one, there is no other window to raise and the press
        // is just dropped.
        if (CWindowRenderer* modal = shared->getModalWindow(); modal != nullptr && modal != this) {
            if (CError* err = modal->bringToFront()) {
                return fail(err, __LINE__);
            }
        }
        return nullptr;
    }

    // Pairing: one button at a time; a press of the held button means its release was lost.
    if (down) {
        // Remembered at the press because the release is judged by it: the release branch renames
        // its button when this flag is set.
        shared->setRightClickSimulated(args.getBool("is-right-click-simulated"));
        if (CError* err = updateActualPos(false)) {
            return fail(err, __LINE__);
        }
        if (shared->getPressedButton() == button) {
            shared->setPressedButton(kNoButton);
        }
        // Left held and then right pressed ends here, so the left press goes on undisturbed. Left
        // pressed twice passes, because the slot was cleared just above.
        if (shared->getPressedButton() != kNoButton) {
            return nullptr;
        }
        shared->setPressedButton(button);
    } else {
        // The release may name the left button although the press was recorded as a right one.
        // Renaming it lets it match the held button below.
        if (button == kLeftButton && shared->isRightClickSimulated()) {
            button = kRightButton;
        }
        if (CError* err = updateActualPos(false)) {
            return fail(err, __LINE__);
        }
        // A release that matches no recorded press is dropped. If no button is held at all, a
        // leftover capture is ended as well, so that no view keeps the pointer.
        if (shared->getPressedButton() != button) {
            if (shared->getPressedButton() == kNoButton) {
                shared->setCaptureViewPath(CString());
            }
            return nullptr;
        }
        shared->setPressedButton(kNoButton);
    }

    CView* hit = shared->hitTest(this, false, true);
    CView* capture = viewAt(*this, shared->getCaptureViewPath());
    CView* pressed = viewAt(*this, shared->getPressedViewPath());
    // The opener is kept as a plain object, without the view cast, and is only compared with views
    // below.
    CObject* opener = shared->getOpenerPath().isEmpty() ? nullptr : findObject(shared->getOpenerPath());
    CView* popup = shared->getActivePopupRootView();

    CView* target = nullptr;
    if (capture != nullptr) {
        // A capturing view normally takes the event wherever the pointer is. If it lets its
        // children through, a child under the pointer gets it instead. With nothing under the
        // pointer the target then stays null, and a release only cancels the pressed view.
        if (!capture->isInterceptingAllowChilds()) {
            target = capture;
        } else if (hit != nullptr) {
            target = isAtOrInside(hit, capture) ? hit : capture;
        }
        // The capture lasts until the release, whichever view the release goes to. The local
        // pointer keeps its value for the rest of this call.
        if (!down) {
            shared->setCaptureViewPath(CString());
        }
    } else {
        if (down && args.getBool("is-double-click")) {
            // A view may name an object that takes a screenshot on a double click; a name that
            // finds nothing is skipped.
            if (CView* h = shared->hitTest(this, false, false)) {
                const CString& path = h->getAttrString("is-screenshot-on-double-click");
                if (CObject* shooter = path.isEmpty() ? nullptr : h->findObject(path)) {
                    if (CError* err = shooter->runEvent(CString("take-screenshot"))) {
                        return fail(err, __LINE__);
                    }
                }
            }
        }
        target = hit;
        // A click-through view hands the click to its nearest ancestor that is not click-through;
        // if there is none, the click counts as a click on nothing.
        while (target != nullptr && target->isClickThrough()) {
            target = target->getParentView();
        }
        // A press on nothing closes the open popup and ends there, since the target stays null.
        if (target == nullptr && down && popup != nullptr) {
            if (CError* err = popup->runEvent(CString("close-window"))) {
                return fail(err, __LINE__);
            }
        }
    }

    if (!down) {
        // The button came up away from the pressed view, which therefore hears a cancel event and
        // can drop its pressed look or drag.
        if (pressed != nullptr && pressed != target) {
            // Pressing the opener, dragging into its popup and releasing there is one gesture, so
            // the opener gets no cancel for it.
            const bool intoPopup = opener != nullptr && pressed == opener && isAtOrInside(target, popup);
            if (!intoPopup && !CWindowSharedData::isViewDisabled(pressed)) {
                std::optional<CViewBaseState::CAliveMark> targetMark;
                if (target != nullptr) {
                    targetMark.emplace(*target);
                }
                // Both marks are set before the event runs, because the cancel handler may destroy
                // the pressed view, the target or both. The tests below must not touch a dead one.
                CViewBaseState::CAliveMark pressedMark(*pressed);
                if (CError* err = pressed->runEvent(CString(button == kLeftButton ? "mouse-cancel" : "mouse-cancel-r"))) {
                    return fail(err, __LINE__);
                }
                if (!pressedMark.alive()) {
                    pressed = nullptr;
                }
                if (targetMark && !targetMark->alive()) {
                    target = nullptr;
                }
            }
            // Only the stored name is cleared. The local pointer still takes part in the tests
            // below, for example to recognise a drag from the opener into the popup.
            shared->setPressedViewPath(CString());
        }
        // A release on the button that opened the drop-down stays with the drop-down.
        if (popup != nullptr && opener != nullptr && target != nullptr && target == opener &&
            !opener->getAttrBool("is-drop-down-behavior-disabled")) {
            return nullptr;
        }
    }

    if (target == nullptr) {
        return nullptr;
    }
    // Without a popup, a release on a view inside the pressed one is given to the pressed one,
    // provided both roots carry the same "window" attribute.
    if (!down && popup == nullptr && pressed != nullptr && pressed != target &&
        target->isDescendantOf(pressed->getFullName()) && target->getRootView() != nullptr &&
        pressed->getRootView() != nullptr &&
        target->getRootView()->getAttrString("window") == pressed->getRootView()->getAttrString("window")) {
        target = pressed;
    }
    // Needs an opener as well: a popup that was set without one is not closed by this test.
    if (down && popup != nullptr && opener != nullptr && !isAtOrInside(target, popup)) {
        // A press outside an open popup closes it and still reaches its target.
        CViewBaseState::CAliveMark mark(*target);
        if (CError* err = popup->runEvent(CString("close-window"))) {
            return fail(err, __LINE__);
        }
        if (!mark.alive()) {
            return nullptr;
        }
    }
    const bool dragIntoPopup = !down && popup != nullptr && opener != nullptr && pressed != nullptr &&
                               isAtOrInside(pressed, opener) && isAtOrInside(target, popup);
    // Three cases go on: a press, a release on the pressed view, and a drag from the opener into
    // the popup. Pressing A and releasing on an unrelated B stops here, so B hears nothing.
    if (!(target == pressed || down || dragIntoPopup)) {
        return nullptr;
    }

    // The target's window can differ from the one that received the event, so its own blocked
    // state is tested as well.
    CWindowRenderer* window = target->getWindowRenderer();
    if (window == nullptr || window->isBlocked()) {
        return nullptr;
    }
    // Kept by name because the handlers run below may close the window.
    const CString windowName = window->getFullName();
    CAttrMap out;
    const CPointD p = screenToView(target, hid.x, hid.y);
    out.setDouble("x", p.x);
    out.setDouble("y", p.y);
    copyModifiers(out, args);

    const char* name = nullptr;
    if (down) {
        // Recorded before the focus change and the event, so handlers run by them already find the
        // pressed view. A disabled view is recorded too; the test for that comes later.
        shared->setPressedViewPath(target->getFullName());
        // A right press on a text view leaves the keyboard focus and the capture window as they
        // are. A left press, and a right press on other views, change both.
        if (button == kLeftButton || (button == kRightButton && dynamic_cast<CTextView*>(target) == nullptr)) {
            // A helper window does not move the keyboard focus but still becomes the capture
            // window.
            if (!m_isHelperWindow) {
                // A press on a view that takes no keys leaves the keyboard with a window root that
                // takes it (a message window), whose keys then still reach it.
                CView* root = window->getRootView();
                CView* focus = !target->isFocusable() && root != nullptr && root->isFocusable() ? root : target;
                CViewBaseState::CAliveMark mark(*target);
                // When neither the target nor the root takes keys, the target is passed on, and
                // setKeyFocusView() then clears the focus.
                if (CError* err = shared->setKeyFocusView(focus, false)) {
                    return fail(err, __LINE__);
                }
                // The "blur" and "focus" handlers just run may have destroyed the target.
                if (!mark.alive()) {
                    return nullptr;
                }
            }
            shared->setCaptureWindow(this);
        }
        // From now on moves and the release go to this view, also outside its area, until the
        // release clears the name.
        if (target->isIntercepting()) {
            shared->setCaptureViewPath(target->getFullName());
        }
        copyFlag(out, args, "is-double-click");
        name = button == kLeftButton ? "mouse-press" : "mouse-press-r";
    } else {
        name = button == kLeftButton ? "mouse-release" : "mouse-release-r";
    }
    // An extra button takes the same path as the others up to here, pairing, focus and capture
    // included. Only the event name chosen above is replaced.
    if (const std::int32_t xb = args.getInt("xbutton"); xb > 0) {
        out.setInt("xbutton", xb);
        for (const char* flag : {"is-xbutton1", "is-xbutton2"}) {
            // Copied as it stands and only when present, unlike the flags written by copyFlag().
            if (const CAttrValue* v = args.get(flag)) {
                out.at(flag) = *v;
            }
        }
        name = args.getBool("is-button-down") ? "mouse-xbutton-press" : "mouse-xbutton-release";
    }

    // Tested this late on purpose of order: pairing, focus and capture are already settled, so
    // only the event itself is withheld from a disabled view.
    if (CWindowSharedData::isViewDisabled(target)) {
        return nullptr;
    }
    {
        CViewBaseState::CAliveMark mark(*target);
        if (CError* err = target->runEvent(CString(name), out)) {
            return fail(err, __LINE__);
        }
        if (!mark.alive()) {
            return nullptr;
        }
        if (CError* err = target->updateLayout()) {
            return fail(err, __LINE__);
        }
        // Tested a second time, as the layout update may also end the view's life.
        if (!mark.alive()) {
            return nullptr;
        }
    }

    // The click may have changed what lies under the pointer.
    CView* under = shared->hitTest(this, false, false);
    // Compared with the target, which is still alive here. If it is still under the pointer, the
    // hover needs no change.
    if (under != target) {
        if (CError* err = shared->updateTopHover(under)) {
            return fail(err, __LINE__);
        }
    }
    CView* hint = shared->hitTest(this, true, false);
    if (hint != target) {
        if (CError* err = shared->setHoverView(hint, nullptr)) {
            return fail(err, __LINE__);
        }
        // The window may have gone with the click's handlers; look it up again.
        if (auto* w = dynamic_cast<CWindowRenderer*>(findObject(windowName))) {
            // With the flag cleared, onMouseExit() does nothing for this window until the next
            // move over it sets the flag again.
            w->m_isPointerInside = false;
        }
    }
    return nullptr;
}

// Extra buttons need no path of their own: the "xbutton" value in args makes onMouseButton()
// choose the matching event names.
CError* CWindowRenderer::onMouseXbutton(CAttrMap& args)
{
    if (CError* err = onMouseButton(args)) {
        return fail(err, __LINE__);
    }
    return nullptr;
}

// ---- pointer moves and the wheel ------------------------------------------------------------------

CError* CWindowRenderer::onMouseMove(CAttrMap& args)
{
    m_hadMouseMove = true;
    CWindowSharedData* shared = getSharedData();
    if (shared == nullptr) {
        return nullptr;
    }
    CHIDInfo& hid = shared->getHIDInfo();
    hid.setFromEvent(args, false);
    if (CError* err = updateActualPos(false)) {
        return fail(err, __LINE__);
    }

    CView* capture = viewAt(*this, shared->getCaptureViewPath());
    // Two tests of the same point: this one finds the view for events and hover, the next one the
    // view whose hint is shown.
    CView* all = shared->hitTest(this, false, false);
    CView* hint = shared->hitTest(this, true, false);
    CView* top = nullptr;
    CView* target = nullptr;
    if (capture != nullptr) {
        // The capturing view allows others to notice the pointer, so the view under it is
        // remembered and gets a copy of the move after the target.
        if (capture->isInterceptingHoverOther() && all != nullptr) {
            top = all;
            while (top != nullptr && top->isDecorative()) {
                top = top->getParentView();
            }
        }
        bool toCapture = true;
        if (capture->isInterceptingAllowChilds()) {
            if (all == nullptr) {
                // onMouseExit() returns early while a capturing view exists, so in this branch the
                // move is dropped and the hover stays as it is.
                return onMouseExit();
            }
            // A view inside the capturing one gets its own moves; over anything else the capturing
            // view gets them.
            toCapture = !isAtOrInside(all, capture);
            target = toCapture ? capture : all;
        } else {
            target = capture;
        }
        if (toCapture && hid.isCursorHidden != 0) {
            // A drag hid the cursor: the hint stays the dragged view's.
            hint = capture;
        }
    } else {
        if (all == nullptr) {
            // Here no view captures, so this really ends the hover of the window.
            return onMouseExit();
        }
        target = all;
    }
    // Decorative views take no moves; their nearest ancestor that is not decorative does.
    while (target != nullptr && target->isDecorative()) {
        target = target->getParentView();
    }
    if (target == nullptr) {
        return nullptr;
    }
    CWindowRenderer* window = target->getWindowRenderer();
    if (window != nullptr && window->isBlocked()) {
        return nullptr;
    }
    // The views found now, by name: the handlers run below may destroy views.
    const bool hadCapture = capture != nullptr;
    const CString topName = top != nullptr ? top->getFullName() : CString();
    const CString hintName = hint != nullptr ? hint->getFullName() : CString();
    const CString windowName = window != nullptr ? window->getFullName() : CString();
    // Set before the hover handlers and the event run, and asked after each step that could
    // destroy the target.
    CViewBaseState::CAliveMark targetMark(*target);

    CWindowRenderer* popup = shared->getActivePopup();
    if (popup != nullptr && popup != window) {
        CObject* opener = shared->getOpenerPath().isEmpty() ? nullptr : findObject(shared->getOpenerPath());
        // Without its opener, no view counts as the opener.
        if (!isAtOrInside(target, opener)) {
            // With a popup open, a move over another window updates hover and hint before the
            // event, except over the opener. Under a capture this is the one place that changes
            // the top hover, as the update near the end is skipped.
            if (CError* err = shared->updateTopHover(top != nullptr ? top : target)) {
                return fail(err, __LINE__);
            }
            if (CError* err = shared->setHoverView(viewAt(*this, hintName), nullptr)) {
                return fail(err, __LINE__);
            }
            if (!targetMark.alive()) {
                return nullptr;
            }
        }
    }
    // Looked up again, because the hover handlers above may have closed the window. A target
    // without a window ends here too.
    window = windowName.isEmpty() ? nullptr : dynamic_cast<CWindowRenderer*>(findObject(windowName));
    if (window == nullptr) {
        return nullptr;
    }
    window->m_isPointerInside = true;

    // A disabled target gets no event, but the hover and hint updates after this block still run
    // for it.
    if (!CWindowSharedData::isViewDisabled(target)) {
        CAttrMap out;
        const CPointD p = screenToView(target, hid.x, hid.y);
        out.setDouble("x", p.x);
        out.setDouble("y", p.y);
        out.setInt("button", shared->getPressedButton());
        copyFlag(out, args, "is-button-l");
        copyFlag(out, args, "is-button-r");
        copyModifiers(out, args);
        if (const std::int32_t d = args.getInt("delta"); d != 0) {
            // Only the direction is passed on: a delta of 7 becomes 1 and a delta of -3 becomes
            // -1.
            out.setInt("delta", d < 0 ? -1 : 1);
            if (CError* err = target->runEvent(CString("mouse-wheel"), out)) {
                return fail(err, __LINE__);
            }
        } else {
            if (CError* err = target->runEvent(CString("mouse-move"), out)) {
                return fail(err, __LINE__);
            }
            CView* topNow = viewAt(*this, topName);
            // A dead target is never compared by address, since a new view could have been made at
            // the same place. The view under the pointer gets the event only if it has not just
            // had it as the target.
            if (topNow != nullptr && (!targetMark.alive() || topNow != target)) {
                if (CError* err = topNow->runEvent(CString("mouse-move"), out)) {
                    return fail(err, __LINE__);
                }
            }
        }
    }
    // While a view captures the pointer, the hover stays where it was when the drag began, as far
    // as this step goes.
    if (!hadCapture && targetMark.alive()) {
        CView* topNow = viewAt(*this, topName);
        if (CError* err = shared->updateTopHover(topNow != nullptr ? topNow : target)) {
            return fail(err, __LINE__);
        }
    }
    // The name is looked up once more. If the view has gone, null is passed and the hint is
    // cleared.
    if (CError* err = shared->setHoverView(viewAt(*this, hintName), nullptr)) {
        return fail(err, __LINE__);
    }
    return nullptr;
}

// The wheel is a move with a "delta" other than 0, so capture, popup and hover rules are the same.
// With a delta of 0 it runs an ordinary move.
CError* CWindowRenderer::onMouseWheel(CAttrMap& args)
{
    if (CError* err = onMouseMove(args)) {
        return fail(err, __LINE__);
    }
    return nullptr;
}

CError* CWindowRenderer::onMouseExit()
{
    // The flag makes repeated exits harmless: after the first one there is nothing left to do
    // until a move sets it again.
    if (!m_isPointerInside || isBlocked()) {
        return nullptr;
    }
    CWindowSharedData* shared = getSharedData();
    if (shared == nullptr) {
        m_isPointerInside = false;
        return nullptr;
    }
    // A capturing view keeps the pointer until its release.
    if (viewAt(*this, shared->getCaptureViewPath()) != nullptr) {
        return nullptr;
    }
    // Cleared before the handlers run, so an exit that arrives from inside one of them returns at
    // once.
    m_isPointerInside = false;
    if (CError* err = shared->updateTopHover(nullptr)) {
        return fail(err, __LINE__);
    }
    // With a null view, this window is named so that the hint is removed from its own status
    // object.
    if (CError* err = shared->setHoverView(nullptr, this)) {
        return fail(err, __LINE__);
    }
    return nullptr;
}

// Makes a one-step wheel event from the refreshed pointer record and runs it by name on this
// window. The result is true in each case, also without shared data or after an error, which is
// logged here.
bool CWindowRenderer::runMouseWheel(bool down)
{
    CWindowSharedData* shared = getSharedData();
    if (shared == nullptr) {
        return true;
    }
    CHIDInfo& hid = shared->getHIDInfo();
    hid.update(CWindowBackendLink::backendOf(*this), false, false);
    CAttrMap args;
    args.setInt("delta", down ? -1 : 1);
    args.setDouble("x", hid.x);
    args.setDouble("y", hid.y);
    args.setInt("is-button-l", hid.isButtonL);
    args.setInt("is-button-r", hid.isButtonR);
    args.setInt("is-alt", hid.isAlt);
    args.setInt("is-ctrl", hid.isCtrl);
    args.setInt("is-shift", hid.isShift);
    if (CError* err = runEvent(CString("mouse-wheel"), args)) {
        logErrors(err);
        freeError(err);
    }
    return true;
}

// ---- keys and focus -------------------------------------------------------------------------------

CError* CWindowRenderer::onKeyPress(CAttrMap& args)
{
    return keyEvent(args, true);
}

CError* CWindowRenderer::onKeyRelease(CAttrMap& args)
{
    return keyEvent(args, false);
}

CError* CWindowRenderer::keyEvent(CAttrMap& args, bool press)
{
    if (CWindowSharedData* shared = getSharedData()) {
        // The modifiers are recorded before the blocked test, so the shared record stays right
        // while a message blocks this window.
        shared->getHIDInfo().setModifiersFromEvent(args);
    }
    if (isBlocked()) {
        return nullptr;
    }
    return dispatchKey(args, press);
}

CError* CWindowRenderer::dispatchKey(CAttrMap& args, bool press)
{
    const bool alt = args.getBool("is-alt");
    const bool ctrl = args.getBool("is-ctrl");
    const bool shift = args.getBool("is-shift");
    std::int32_t k = args.getInt("keycode");
    if (ctrl) {
        // Ctrl is translated before Shift, and the order decides the result: Ctrl+Shift+C is
        // 0xE016 after this step and the Shift step leaves it alone.
        k = ctrlKeyCode(k, shift);
    }
    if (k == 0 || k == 0xE00F || k == 0xE010) {
        return nullptr;
    }
    if (shift) {
        if (k == 0xE002) {
            k = 0xE017;
        } else if (k == 0xE018) {
            // Reached by a key that arrives as 0xE018 with Shift but without Ctrl; Ctrl+Shift+Z
            // has already become 0xE019.
            k = 0xE019;
        }
    }
    CWindowSharedData* shared = getSharedData();
    // The focus belongs to the shared data, not to this window, so the key may go to a view of
    // another window.
    CView* view = shared != nullptr ? shared->getKeyFocusView() : nullptr;
    if (view == nullptr && press && k == kKeyEscape) {
        // Escape closes an open popup (and the sub-lists beside it) that no view took it from.
        if (CWindowRenderer* popup = shared != nullptr ? shared->getActivePopup() : nullptr) {
            if (CError* err = popup->runEvent(CString("close-window"))) {
                return fail(err, __LINE__);
            }
        }
        return nullptr;
    }
    // A disabled focus view swallows the key; it is not passed on to a parent.
    if (view == nullptr || CWindowSharedData::isViewDisabled(view)) {
        return nullptr;
    }
    CAttrMap out;
    out.setInt("is-alt", alt ? 1 : 0);
    out.setInt("is-ctrl", ctrl ? 1 : 0);
    out.setInt("is-shift", shift ? 1 : 0);
    // The translated code goes out together with the modifier flags as they were typed.
    out.setInt("keycode", k);
    if (CError* err = view->runEvent(CString(press ? "key-press" : "key-release"), out)) {
        return fail(err, __LINE__);
    }
    return nullptr;
}

CError* CWindowRenderer::onChangeKeyFocus(CAttrMap& args)
{
    CWindowSharedData* shared = getSharedData();
    if (shared == nullptr) {
        return nullptr;
    }
    CView* view = viewAt(*this, args.getString("key-focus-view"));
    // An empty or unknown name gives a null view, which takes the focus away from the present one.
    if (CError* err = shared->setKeyFocusView(view, args.getBool("is-tab"))) {
        return fail(err, __LINE__);
    }
    return nullptr;
}

CError* CWindowRenderer::onFocusLost()
{
    CWindowSharedData* shared = getSharedData();
    // The loss is ignored until the clock has passed the guard time; an equal time is still
    // guarded.
    if (shared == nullptr || !(shared->getClock() > m_focusGuardTime)) {
        return nullptr;
    }
    if (CError* err = shared->setKeyFocusView(nullptr, false)) {
        return fail(err, __LINE__);
    }
    return nullptr;
}

// ---- auto-click -----------------------------------------------------------------------------------

double CWindowRenderer::autoClickTimeout() const
{
    // Without a root view the timeout is 0, which means that auto-click is off.
    return m_rootView != nullptr ? m_rootView->getAttrDouble("auto-click-timeout") : 0.0;
}

bool CWindowRenderer::hasAutoClick() const
{
    return autoClickTimeout() > 0.0;
}

CError* CWindowRenderer::onResetAutoClick()
{
    CWindowSharedData* shared = getSharedData();
    const double now = shared != nullptr ? shared->getClock() : 0.0;
    // With the clock at 20 and a timeout of 3, the next auto-click is due at 23.
    m_autoClickDeadline = now + autoClickTimeout();
    return nullptr;
}

CError* CWindowRenderer::onAutoClickTimer()
{
    CWindowSharedData* shared = getSharedData();
    if (shared == nullptr) {
        return nullptr;
    }
    const double next = m_autoClickDeadline;
    const double now = shared->getClock();
    const double delay = autoClickTimeout();
    if (!(delay > 0.0)) {
        return nullptr; // no auto-click in this window (the tick came by name, or the timeout changed)
    }
    // A deadline below 1 counts as not set, so the first tick only sets it. With a delay of 2.5, a
    // first tick at 12 sets 14.5; a tick at 14.6 then clicks and sets 17.1.
    if (next < 1.0) {
        m_autoClickDeadline = now + delay;
        return nullptr;
    }
    if (now < next) {
        return nullptr;
    }
    // Moved on before anything is looked up or run, so a failing handler or a pointer over nothing
    // waits a full delay again instead of trying at each tick.
    m_autoClickDeadline = now + delay;
    CView* v = shared->hitTest(this, false, false);
    while (v != nullptr && v->isClickThrough()) {
        v = v->getParentView();
    }
    // The hit test may return a view of an open popup, which belongs to another window, so the
    // window is compared as well.
    if (v == nullptr || dynamic_cast<CTextView*>(v) == nullptr || CWindowSharedData::isViewDisabled(v) ||
        v->getWindowRenderer() != this || isBlocked()) {
        return nullptr;
    }
    const CHIDInfo& hid = shared->getHIDInfo();
    const CPointD p = screenToView(v, hid.x, hid.y);
    CAttrMap args;
    args.setDouble("x", p.x);
    args.setDouble("y", p.y);
    if (CError* err = v->runEvent(CString("auto-click"), args)) {
        return fail(err, __LINE__);
    }
    return nullptr;
}

// ---- dropped files --------------------------------------------------------------------------------

CError* CWindowRenderer::onDropFiles(CAttrMap& args)
{
    CWindowSharedData* shared = getSharedData();
    if (shared == nullptr) {
        return nullptr;
    }
    shared->getHIDInfo().setFromEvent(args, true);
    if (CError* err = updateActualPos(false)) {
        return fail(err, __LINE__);
    }
    // The drop goes to the view under the pointer or to its nearest ancestor that accepts files.
    // With none, it is ignored without an error.
    CView* v = shared->hitTest(this, false, false);
    while (v != nullptr && !v->getAttrBool("is-drop-files-enabled")) {
        v = v->getParentView();
    }
    if (v == nullptr) {
        return nullptr;
    }
    // The arguments are passed on whole, without the conversion into view coordinates that mouse
    // events get.
    if (CError* err = v->runEvent(CString("drop-files"), args)) {
        return fail(err, __LINE__);
    }
    return nullptr;
}

// ---- cursor warps ---------------------------------------------------------------------------------

CError* CWindowRenderer::onMoveMouseCursor(CAttrMap& args)
{
    double x = args.getDouble("x");
    double y = args.getDouble("y");
    platform::WindowBackend& backend = CWindowBackendLink::backendOf(*this);
    backend.warpPointer(platform::Point{x, y});
    // Some desktops refuse warps; measuring the next move from a target the pointer never reached
    // would turn it into a jump, so the record follows the pointer wherever it really is.
    const platform::Point real = backend.pointerPosition();
    // One axis outside the tolerance is enough to take both from the real position. For a target
    // of 100, a pointer at 100.4 keeps 100, while one at 103 records 103.
    if (std::fabs(real.x - x) > kWarpTolerance || std::fabs(real.y - y) > kWarpTolerance) {
        x = real.x;
        y = real.y;
    }
    if (CWindowSharedData* shared = getSharedData()) {
        CHIDInfo& hid = shared->getHIDInfo();
        hid.x = x;
        hid.y = y;
        // The reference point moves along with the position, so the difference between them starts
        // again from zero.
        hid.refX = x;
        hid.refY = y;
        // Active drags re-base on the new position, so the jump is not read as movement.
        for (std::int32_t i = 0; i < hid.receivers.count(); ++i) {
            hid.receivers[i]->handleHIDInfoUpdate();
        }
    }
    return nullptr;
}

CError* CWindowRenderer::onWrapAroundMouseCursor()
{
    CWindowSharedData* shared = getSharedData();
    if (shared == nullptr) {
        return nullptr;
    }
    const double px = shared->getHIDInfo().x;
    const double py = shared->getHIDInfo().y;
    const std::vector<platform::Screen> screens = CWindowBackendLink::backendOf(*this).screens();
    const auto found = platform::screenContaining(screens, platform::Point{px, py});
    // A pointer that lies on no screen is left where it is.
    if (!found) {
        return nullptr;
    }
    const platform::Rect r = screens[*found].visibleFrame;
    double nx = px;
    if (px > r.x + r.width - kWrapMargin) {
        // The condition px > r.x + width - 70 makes the result greater than r.x + 70, so the
        // left-margin test below does not undo the jump.
        nx = px - r.width + kWrapJump;
    }
    if (nx < r.x + kWrapMargin) {
        // From the left margin to the right side: on a screen from 0 to 1000, 30 becomes 30 + 1000
        // - 140 = 890.
        nx = nx + r.width - kWrapJump;
    }
    double ny = py;
    const bool nearBottom = py > r.y + r.height - kWrapMargin;
    const bool nearTop = py < r.y + kWrapMargin;
    if (nearBottom) {
        const double wrapped = py - r.height + kWrapJump;
        // On a screen from 0 to 800, 780 becomes 780 - 800 + 140 = 120, which is past the top
        // margin at 70 and is taken.
        ny = wrapped >= r.y + kWrapMargin ? wrapped : py;
    } else if (nearTop) {
        // The way back: on the same screen 20 becomes 20 + 800 - 140 = 680.
        ny = py + r.height - kWrapJump;
    }
    if (nx == px && !nearBottom && !nearTop) {
        return nullptr;
    }
    CAttrMap out;
    out.setDouble("x", nx);
    out.setDouble("y", ny);
    out.setInt("is-skip-update", 1);
    out.setInt("is-wrap-around", 1);
    // Run as an event by name. onMoveMouseCursor() itself reads only x and y from these
    // attributes.
    if (CError* err = runEvent(CString("move-mouse-cursor"), out)) {
        return fail(err, __LINE__);
    }
    return nullptr;
}

} // namespace kep
