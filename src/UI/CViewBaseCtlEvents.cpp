/*
 * Binds the input event names to virtual handlers and supplies their default behaviour. Some
 * defaults simply succeed, others run the view commands of the same name through runOwnCommands,
 * and entering or leaving goes through runThenHover, which also changes the "hover" state.
 * Commands can destroy the view they run on, so these paths hold a CAliveMark and touch the view
 * afterwards only while it is alive. The input flags are filled by init and read through the
 * getters.
 */
#include "UI/CViewBaseCtlEvents.h"

namespace kep {

namespace {

constexpr const char* kCViewBaseCtlEventsSourcePath = "UI/CViewBaseCtlEvents";

} // namespace

void CViewBaseCtlEvents::describeClass(CObjectClassInfo& info)
{
    CViewBaseState::describeClass(info);
    // Of the five input flags only this one has a change handler here; the other four are set by
    // init alone.
    info.addAttr<&CViewBaseCtlEvents::attrIsClickThrough>("is-click-through");
    info.addEvent<&CViewBaseCtlEvents::onBlur>("blur");
    info.addEvent<&CViewBaseCtlEvents::onFocus>("focus");
    info.addEvent<&CViewBaseCtlEvents::onKeyPress>("key-press");
    info.addEvent<&CViewBaseCtlEvents::onKeyRelease>("key-release");
    info.addEvent<&CViewBaseCtlEvents::onMouseCancel>("mouse-cancel");
    info.addEvent<&CViewBaseCtlEvents::onMouseCancelR>("mouse-cancel-r");
    info.addEvent<&CViewBaseCtlEvents::onMouseEnter>("mouse-enter");
    info.addEvent<&CViewBaseCtlEvents::onMouseEnterTop>("mouse-enter-top");
    info.addEvent<&CViewBaseCtlEvents::onMouseExit>("mouse-exit");
    info.addEvent<&CViewBaseCtlEvents::onMouseExitTop>("mouse-exit-top");
    info.addEvent<&CViewBaseCtlEvents::onMouseTopExit>("mouse-top-exit");
    info.addEvent<&CViewBaseCtlEvents::onMouseMove>("mouse-move");
    info.addEvent<&CViewBaseCtlEvents::onMousePress>("mouse-press");
    info.addEvent<&CViewBaseCtlEvents::onMousePressR>("mouse-press-r");
    info.addEvent<&CViewBaseCtlEvents::onMouseRelease>("mouse-release");
    info.addEvent<&CViewBaseCtlEvents::onMouseReleaseR>("mouse-release-r");
    info.addEvent<&CViewBaseCtlEvents::onMouseWheel>("mouse-wheel");
    info.addEvent<&CViewBaseCtlEvents::onMouseXbuttonPress>("mouse-xbutton-press");
    info.addEvent<&CViewBaseCtlEvents::onMouseXbuttonRelease>("mouse-xbutton-release");
}

CError* CViewBaseCtlEvents::init()
{
    // When the base fails, no flag is read and all five keep their false defaults.
    if (CError* err = CViewBaseState::init()) {
        return makeError(err, kCViewBaseCtlEventsSourcePath, __LINE__, getFullName());
    }
    m_isClickThrough = getAttrBool("is-click-through");
    m_isFocusable = getAttrBool("is-focusable");
    m_isIntercepting = getAttrBool("is-intercepting");
    m_isInterceptingAllowChilds = getAttrBool("is-intercepting-allow-childs");
    m_isInterceptingHoverOther = getAttrBool("is-intercepting-hover-other");
    return nullptr;
}

// Only the stored flag changes; no redraw or layout is requested, and the next isClickThrough call
// sees the new value.
CError* CViewBaseCtlEvents::attrIsClickThrough(const CAttrValue& value)
{
    m_isClickThrough = value.getBool(false);
    return nullptr;
}

// The caller passes its own __LINE__, so the trace entry points at the event handler and not at
// this shared helper. A null args means the event carries no arguments.
CError* CViewBaseCtlEvents::runOwnCommands(const char* eventName, CAttrMap* args, std::int32_t line)
{
    CAliveMark mark(*this);
    if (CError* err = runCommand(CString(eventName), args)) {
        // getFullName reads the view, so once the view is gone the error is passed on without a
        // trace entry of this level.
        return mark.alive() ? makeError(err, kCViewBaseCtlEventsSourcePath, line, getFullName()) : err;
    }
    return nullptr;
}

// A missing root, an empty "window" attribute and a path that finds no object all count as
// success, so a view that is not attached to a window can call this without an error.
CError* CViewBaseCtlEvents::sendFocusLost()
{
    const CViewBasePlacement* root = getRootPlacement();
    if (root == nullptr) {
        return nullptr;
    }
    const CString& path = root->getAttrString("window");
    if (path.isEmpty()) {
        return nullptr;
    }
    CObject* window = findObject(path);
    if (window == nullptr) {
        return nullptr;
    }
    // The event runs on another object, but its handling may still destroy this view; the mark
    // decides whether the failure can be traced with the view's name.
    CAliveMark mark(*this);
    if (CError* err = window->runEvent(CString("focus-lost"))) {
        return mark.alive() ? makeError(err, kCViewBaseCtlEventsSourcePath, __LINE__, getFullName()) : err;
    }
    return nullptr;
}

// This handler and the following ones up to onMouseXbuttonRelease do not even run view commands; a
// derived class has to override them to react.
CError* CViewBaseCtlEvents::onBlur()
{
    return nullptr;
}

CError* CViewBaseCtlEvents::onFocus(CAttrMap&)
{
    return nullptr;
}

CError* CViewBaseCtlEvents::onKeyPress(CAttrMap&)
{
    return nullptr;
}

CError* CViewBaseCtlEvents::onKeyRelease(CAttrMap&)
{
    return nullptr;
}

CError* CViewBaseCtlEvents::onMouseEnterTop()
{
    return nullptr;
}

CError* CViewBaseCtlEvents::onMouseExitTop()
{
    return nullptr;
}

CError* CViewBaseCtlEvents::onMouseTopExit()
{
    return nullptr;
}

CError* CViewBaseCtlEvents::onMouseWheel(CAttrMap&)
{
    return nullptr;
}

CError* CViewBaseCtlEvents::onMouseXbuttonPress(CAttrMap&)
{
    return nullptr;
}

CError* CViewBaseCtlEvents::onMouseXbuttonRelease(CAttrMap&)
{
    return nullptr;
}

CError* CViewBaseCtlEvents::onMouseCancel()
{
    return runOwnCommands("mouse-cancel", nullptr, __LINE__);
}

CError* CViewBaseCtlEvents::onMouseCancelR()
{
    return runOwnCommands("mouse-cancel-r", nullptr, __LINE__);
}

CError* CViewBaseCtlEvents::onMouseMove(CAttrMap& args)
{
    return runOwnCommands("mouse-move", &args, __LINE__);
}

CError* CViewBaseCtlEvents::onMousePress(CAttrMap& args)
{
    return runOwnCommands("mouse-press", &args, __LINE__);
}

CError* CViewBaseCtlEvents::onMousePressR(CAttrMap& args)
{
    return runOwnCommands("mouse-press-r", &args, __LINE__);
}

CError* CViewBaseCtlEvents::onMouseRelease(CAttrMap& args)
{
    return runOwnCommands("mouse-release", &args, __LINE__);
}

CError* CViewBaseCtlEvents::onMouseReleaseR(CAttrMap& args)
{
    return runOwnCommands("mouse-release-r", &args, __LINE__);
}

CError* CViewBaseCtlEvents::onMouseEnter()
{
    return runThenHover("mouse-enter", true);
}

CError* CViewBaseCtlEvents::onMouseExit()
{
    return runThenHover("mouse-exit", false);
}

// The commands run first and so still see the old "hover" state; the state changes only after they
// succeed.
CError* CViewBaseCtlEvents::runThenHover(const char* eventName, bool enter)
{
    CAliveMark mark(*this);
    if (CError* err = runCommand(CString(eventName), nullptr)) {
        // A failed command leaves "hover" as it was.
        return mark.alive() ? makeError(err, kCViewBaseCtlEventsSourcePath, __LINE__, getFullName()) : err;
    }
    // Commands can succeed and still destroy the view. If a "mouse-exit" command does so,
    // runCommand returns null, alive() is false and the function ends here as a success, because
    // unsetState would work on a destroyed object.
    if (!mark.alive()) {
        return nullptr;
    }
    // Built once on the first call and shared by all views.
    static const CString hover("hover");
    CError* err = enter ? setState(hover, false) : unsetState(hover, false);
    if (err != nullptr) {
        // The same mark is asked again, since changing the state may also end the view's life.
        return mark.alive() ? makeError(err, kCViewBaseCtlEventsSourcePath, __LINE__, getFullName()) : err;
    }
    return nullptr;
}

} // namespace kep
