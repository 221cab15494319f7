#pragma once
// The second link of the view chain: a view's named states and view commands. The state record
// and the bodies of the state operations arrive with the state machinery; until then the handlers
// are bound and succeed without doing anything.

#include "UI/CViewBasePlacement.h"

namespace kep {

class CViewStateSet;

class CViewBaseState : public CViewBasePlacement {
public:
    CViewBaseState() = default;
    ~CViewBaseState() override;

    // The placement names, then "set-state", "timer" and "unset-state".
    static void describeClass(CObjectClassInfo& info);

    // Time base of state morphs in seconds; 0 here.
    virtual double getTime();
    // Handlers of "set-state" (argument "state"), "timer" and "unset-state".
    virtual CError* onSetState(CAttrMap& args);
    virtual CError* onTimer();
    virtual CError* onUnsetState(CAttrMap& args);

    // Runs the view commands registered under an event name (none registered yet).
    CError* runCommand(const CString& eventName, CAttrMap* args);

    CViewStateSet* getStates() const noexcept { return m_states; }

private:
    CViewStateSet* m_states = nullptr; // owned; made on first use
};

} // namespace kep
