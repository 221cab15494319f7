#pragma once
// A child of a view (tag "ui:view-color-slot") that names the colour of one image colour slot of
// its parent's colour set. It refuses a parent that is not a view.

#include "Core/CObject.h"

namespace kep {

class CView;

class CViewColorSlot : public CObject {
public:
    CViewColorSlot() = default;

    // Takes the parent view; fails when the parent is not a view.
    CError* init() override;

    CView* getView() const noexcept { return m_view; }

private:
    CView* m_view = nullptr;
};

} // namespace kep
