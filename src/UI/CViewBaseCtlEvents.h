#pragma once
// The third link of the view chain: pointer and keyboard events with their default handling, and
// the five input flags that the window's routing and the hit test consult.

#include "UI/CViewBaseState.h"

namespace kep {

class CViewBaseCtlEvents : public CViewBaseState {
public:
    CViewBaseCtlEvents() = default;

    // The state names, then "is-click-through" and the 19 input events.
    static void describeClass(CObjectClassInfo& info);

    // Reads the five input flags.
    CError* init() override;

    virtual CError* attrIsClickThrough(const CAttrValue& value);

    // Do nothing.
    virtual CError* onBlur();
    virtual CError* onFocus(CAttrMap& args);
    virtual CError* onKeyPress(CAttrMap& args);
    virtual CError* onKeyRelease(CAttrMap& args);
    virtual CError* onMouseEnterTop();
    virtual CError* onMouseExitTop();
    virtual CError* onMouseTopExit();
    virtual CError* onMouseWheel(CAttrMap& args);
    virtual CError* onMouseXbuttonPress(CAttrMap& args);
    virtual CError* onMouseXbuttonRelease(CAttrMap& args);
    // Run the view commands of the event's own name (the last five with its arguments).
    virtual CError* onMouseCancel();
    virtual CError* onMouseCancelR();
    virtual CError* onMouseMove(CAttrMap& args);
    virtual CError* onMousePress(CAttrMap& args);
    virtual CError* onMousePressR(CAttrMap& args);
    virtual CError* onMouseRelease(CAttrMap& args);
    virtual CError* onMouseReleaseR(CAttrMap& args);
    // The commands of "mouse-enter" / "mouse-exit"; then the state "hover" is set / unset.
    virtual CError* onMouseEnter();
    virtual CError* onMouseExit();

    // Runs "focus-lost" on the window renderer named by the root view's "window"; nothing when it
    // names nothing.
    CError* sendFocusLost();

    bool isClickThrough() const noexcept { return m_isClickThrough; }
    bool isFocusable() const noexcept { return m_isFocusable; }
    bool isIntercepting() const noexcept { return m_isIntercepting; }
    bool isInterceptingAllowChilds() const noexcept { return m_isInterceptingAllowChilds; }
    bool isInterceptingHoverOther() const noexcept { return m_isInterceptingHoverOther; }

private:
    CError* runOwnCommands(const char* eventName, CAttrMap* args, std::int32_t line);
    CError* runThenHover(const char* eventName, bool enter);

    bool m_isClickThrough = false;
    bool m_isFocusable = false;
    bool m_isIntercepting = false;
    bool m_isInterceptingAllowChilds = false;
    bool m_isInterceptingHoverOther = false;
};

} // namespace kep
