#pragma once
// A child of a view (tag "ui:view-command"): one command that runs when its view's event named by
// "on-event" occurs. It registers with the view at init and leaves it at detach; the view reads its
// attributes by name when it runs the command (CViewBaseState::runCommand). Main thread only.

#include "Core/CObject.h"
#include "Core/CString.h"

namespace kep {

class CViewBaseState;

class CViewCommand : public CObject {
public:
    CViewCommand() = default;

    // Registers under "on-event" with the parent view; fails when the parent is not a view.
    CError* init() override;
    // Leaves the view's list of the event it registered under, then the parent.
    void detach() override;

    CViewBaseState* getView() const noexcept { return m_view; }

private:
    CViewBaseState* m_view = nullptr;
    // The event name taken at registration: a later change of "on-event" must not leave a dangling
    // entry in the view's list.
    CString m_eventName;
};

} // namespace kep
