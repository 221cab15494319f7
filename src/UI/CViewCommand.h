#pragma once
// A child of a view (tag "ui:view-command"): one command that runs when its view's event named by
// "on-event" occurs. It refuses a parent that is not a view.

#include "Core/CObject.h"

namespace kep {

class CViewBaseState;

class CViewCommand : public CObject {
public:
    CViewCommand() = default;

    // Takes the parent view; fails when the parent is not a view.
    CError* init() override;

    CViewBaseState* getView() const noexcept { return m_view; }

private:
    CViewBaseState* m_view = nullptr;
};

} // namespace kep
