/*
 * Places the window afresh on every move from coordinates stored at the press instead of adding up
 * small steps, so a skipped move or a rounded position leaves no drift. The handlers depend on
 * init, which sets up the window link and the draggable flag they test. Wherever a handler runs
 * the frame's commands, it does so before its own part and then asks a CAliveMark whether this
 * view still exists. Release, cancel and a move without the button all finish in endDrag.
 */
#include "UI/Controls/CWinDrag.h"

#include "Core/CError.h"
#include "UI/CHIDInfo.h"

namespace kep {

namespace {

constexpr const char* kCWinDragSourcePath = "UI/Controls/CWinDrag";

} // namespace

CWinDrag::~CWinDrag()
{
    m_window.reset();
}

CError* CWinDrag::init()
{
    if (CError* err = CFrame::init()) {
        return makeError(err, kCWinDragSourcePath, __LINE__, getFullName());
    }
    CView* root = getRootView();
    // Without a root view the link starts from this object, and the draggable flag below stays
    // false, so no drag can start.
    CObject* owner = root != nullptr ? static_cast<CObject*>(root) : this;
    m_window.init(owner, emptyString, emptyString, nullptr, CString("window"));
    m_window.setLogMissing(true);
    m_isWindowDraggable = root != nullptr && root->isWindowDraggable();
    return nullptr;
}

CError* CWinDrag::onMousePress(CAttrMap& args)
{
    CAliveMark mark(*this);
    if (CError* err = CFrame::onMousePress(args)) {
        // The frame's commands may destroy this view. getFullName would then read a dead object,
        // so the error goes up unwrapped.
        return mark.alive() ? makeError(err, kCWinDragSourcePath, __LINE__, getFullName()) : err;
    }
    if (!mark.alive() || !m_isWindowDraggable) {
        return nullptr;
    }
    CObject* window = m_window.resolve();
    if (window == nullptr) {
        return nullptr;
    }
    const CHIDInfo* hid = getHIDInfo();
    if (hid == nullptr) {
        return nullptr;
    }
    // Set only after both the window and the pointer reading were found, so moves never work from
    // positions that this press failed to store.
    m_isDragging = true;
    m_windowAtPressX = window->getAttrDouble("actual-x");
    m_windowAtPressY = window->getAttrDouble("actual-y");
    m_pointerAtPressX = hid->x;
    m_pointerAtPressY = hid->y;
    return nullptr;
}

CError* CWinDrag::onMouseMove(CAttrMap& args)
{
    if (!m_isDragging || !m_isWindowDraggable) {
        return nullptr;
    }
    if (const CAttrValue* held = args.get("is-button-l"); held != nullptr && !held->getBool(false)) {
        // The release never reached us: the drag is over, this move moves nothing.
        return endDrag(__LINE__);
    }
    CAliveMark mark(*this);
    if (CError* err = CFrame::onMouseMove(args)) {
        return mark.alive() ? makeError(err, kCWinDragSourcePath, __LINE__, getFullName()) : err;
    }
    if (!mark.alive()) {
        return nullptr;
    }
    CObject* window = m_window.resolve();
    const CHIDInfo* hid = getHIDInfo();
    if (window == nullptr || hid == nullptr) {
        return nullptr;
    }
    // Both values come from one pointer reading; the deferred "x" joins "y"'s move.
    const double x = m_windowAtPressX + (hid->x - m_pointerAtPressX);
    // With the window at 300 and the pointer at 120 at the press, a pointer now at 95 gives 300 +
    // (95 - 120) = 275.
    const double y = m_windowAtPressY + (hid->y - m_pointerAtPressY);
    if (CError* err = window->setAttrDouble(CString("x"), x, false)) {
        return makeError(err, kCWinDragSourcePath, __LINE__, getFullName());
    }
    if (CError* err = window->setAttrDouble(CString("y"), y, true)) {
        return makeError(err, kCWinDragSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CWinDrag::onMouseRelease(CAttrMap& args)
{
    CAliveMark mark(*this);
    if (CError* err = CFrame::onMouseRelease(args)) {
        return mark.alive() ? makeError(err, kCWinDragSourcePath, __LINE__, getFullName()) : err;
    }
    if (!mark.alive() || !m_isWindowDraggable) {
        return nullptr;
    }
    return endDrag(__LINE__);
}

CError* CWinDrag::onMouseCancel()
{
    CAliveMark mark(*this);
    if (CError* err = CFrame::onMouseCancel()) {
        return mark.alive() ? makeError(err, kCWinDragSourcePath, __LINE__, getFullName()) : err;
    }
    // The release tests only the draggable flag, but a cancel without a running drag leaves the
    // window alone.
    if (!mark.alive() || !m_isDragging) {
        return nullptr;
    }
    return endDrag(__LINE__);
}

// The caller passes its own line, so an error names the handler that ended the drag.
CError* CWinDrag::endDrag(std::int32_t line)
{
    // Cleared first, so the drag is over even when the window is gone or its event fails.
    m_isDragging = false;
    CObject* window = m_window.resolve();
    if (window == nullptr) {
        return nullptr;
    }
    if (CError* err = window->runEvent(CString("constrain-window"))) {
        return makeError(err, kCWinDragSourcePath, line, getFullName());
    }
    return nullptr;
}

} // namespace kep
