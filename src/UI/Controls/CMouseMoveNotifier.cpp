/*
 * Funnels fifteen mouse handlers into one method, notify, which runs events on up to two other
 * views. A handler only picks an Event value and passes on its arguments, or null when it has
 * none. That value indexes both the table of received names and m_eventNames, so the table's order
 * must match the enum in the header. init fills the names and both destinations that notify reads,
 * so it has to run before the first mouse event.
 */
#include "UI/Controls/CMouseMoveNotifier.h"

#include "Core/CError.h"

namespace kep {

namespace {

constexpr const char* kCMouseMoveNotifierSourcePath = "UI/Controls/CMouseMoveNotifier";

// The events received, indexed by CMouseMoveNotifier::Event; the configured name of each is read
// from the attribute of the same name with "-event" appended.
constexpr const char* kEventNames[CMouseMoveNotifier::kEventCount] = {
    "mouse-cancel", "mouse-cancel-r", "mouse-enter",   "mouse-enter-top",  "mouse-exit",
    "mouse-exit-top", "mouse-top-exit", "mouse-move",  "mouse-press",      "mouse-press-r",
    "mouse-release", "mouse-release-r", "mouse-wheel", "mouse-xbutton-press", "mouse-xbutton-release",
};

} // namespace

CMouseMoveNotifier::~CMouseMoveNotifier()
{
    m_targetView.reset();
}

CError* CMouseMoveNotifier::init()
{
    if (CError* err = CView::init()) {
        return makeError(err, kCMouseMoveNotifierSourcePath, __LINE__, getFullName());
    }
    // The parent is looked up here only, so a later change of the attribute has no effect on
    // notify.
    m_notifiedParent = getAttrBool("is-send-to-parent") ? getParentView() : nullptr;
    for (std::int32_t i = 0; i < kEventCount; ++i) {
        // "mouse-press" becomes the attribute "mouse-press-event", whose value is the event run on
        // the target.
        CString attr(kEventNames[i]);
        attr.appendText("-event");
        m_eventNames[i] = getAttrString(attr);
    }
    m_targetView.init(this, emptyString, emptyString, nullptr, CString("target-view"));
    return nullptr;
}

CError* CMouseMoveNotifier::notify(Event event, CAttrMap* args)
{
    const CString received(kEventNames[event]);
    // The events run below may destroy this notifier. The mark tells afterwards whether its
    // members may still be touched.
    CAliveMark mark(*this);
    if (m_notifiedParent != nullptr) {
        CError* err = args != nullptr ? m_notifiedParent->runEvent(received, *args) : m_notifiedParent->runEvent(received);
        if (err != nullptr) {
            // getFullName needs a living object, so once the notifier is gone the error is passed
            // up without this level's trace.
            return mark.alive() ? makeError(err, kCMouseMoveNotifierSourcePath, __LINE__, getFullName()) : err;
        }
        // The parent's run succeeded but ended this object, so m_eventNames and m_targetView can
        // no longer be read. That counts as success.
        if (!mark.alive()) {
            return nullptr;
        }
    }
    const CString& name = m_eventNames[event];
    if (name.isEmpty()) {
        return nullptr;
    }
    CView* target = m_targetView.resolve();
    if (target == nullptr || target == this) {
        return nullptr;
    }
    CError* err = args != nullptr ? target->runEvent(name, *args) : target->runEvent(name);
    if (err != nullptr) {
        return mark.alive() ? makeError(err, kCMouseMoveNotifierSourcePath, __LINE__, getFullName()) : err;
    }
    return nullptr;
}

CError* CMouseMoveNotifier::onMouseCancel()
{
    return notify(kCancel, nullptr);
}

CError* CMouseMoveNotifier::onMouseCancelR()
{
    return notify(kCancelR, nullptr);
}

CError* CMouseMoveNotifier::onMouseEnter()
{
    return notify(kEnter, nullptr);
}

CError* CMouseMoveNotifier::onMouseEnterTop()
{
    return notify(kEnterTop, nullptr);
}

CError* CMouseMoveNotifier::onMouseExit()
{
    return notify(kExit, nullptr);
}

CError* CMouseMoveNotifier::onMouseExitTop()
{
    return notify(kExitTop, nullptr);
}

CError* CMouseMoveNotifier::onMouseTopExit()
{
    return notify(kTopExit, nullptr);
}

CError* CMouseMoveNotifier::onMouseMove(CAttrMap& args)
{
    return notify(kMove, &args);
}

CError* CMouseMoveNotifier::onMousePress(CAttrMap& args)
{
    return notify(kPress, &args);
}

CError* CMouseMoveNotifier::onMousePressR(CAttrMap& args)
{
    return notify(kPressR, &args);
}

CError* CMouseMoveNotifier::onMouseRelease(CAttrMap& args)
{
    return notify(kRelease, &args);
}

CError* CMouseMoveNotifier::onMouseReleaseR(CAttrMap& args)
{
    return notify(kReleaseR, &args);
}

CError* CMouseMoveNotifier::onMouseWheel(CAttrMap& args)
{
    return notify(kWheel, &args);
}

CError* CMouseMoveNotifier::onMouseXbuttonPress(CAttrMap& args)
{
    return notify(kXbuttonPress, &args);
}

CError* CMouseMoveNotifier::onMouseXbuttonRelease(CAttrMap& args)
{
    return notify(kXbuttonRelease, &args);
}

} // namespace kep
