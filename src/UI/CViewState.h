#pragma once
// A child of a view (tag "ui:view-state") that declares one named state of its view. It refuses a
// parent that is not a view.

#include "Core/CObject.h"
#include "Core/CString.h"

namespace kep {

class CViewBaseState;

class CViewState : public CObject {
public:
    CViewState() = default;

    // Takes the parent view once the children exist; fails when the parent is not a view.
    CError* initChilds() override;

    CViewBaseState* getView() const noexcept { return m_view; }
    const CString& getStateName() const noexcept { return m_stateName; }

private:
    CString m_stateName;
    CViewBaseState* m_view = nullptr;
};

} // namespace kep
