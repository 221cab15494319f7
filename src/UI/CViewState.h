#pragma once
// A child of a view (tag "ui:view-state") that declares one named state of its view: "state-name",
// the view attributes it sets ("state-attrs", with their values as attributes of the same names)
// and its "duration" and "morph-duration". It registers with the view once its children exist and
// leaves it at detach; the view reads its attributes whenever it applies its states. Main thread.

#include "Core/CObject.h"
#include "Core/CString.h"

namespace kep {

class CViewBaseState;

class CViewState : public CObject {
public:
    CViewState() = default;

    // Registers under "state-name" with the parent view; fails when the parent is not a view, the
    // name is empty or the state's attribute list is empty or names a reserved attribute.
    CError* initChilds() override;
    // Unregisters the name taken at registration, then leaves the parent.
    void detach() override;

    CViewBaseState* getView() const noexcept { return m_view; }
    const CString& getStateName() const noexcept { return m_stateName; }

private:
    CString m_stateName;
    CViewBaseState* m_view = nullptr;
};

} // namespace kep
