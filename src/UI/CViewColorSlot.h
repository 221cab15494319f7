#pragma once
// A child of a view (tag "ui:view-color-slot") that names the colour of one image colour slot of
// its parent's colour set ("slot-index", "color", "is-color-abs-path"). It refuses a parent
// that is not a view and a negative index. The name stays in the set after the slot is gone.

#include "Core/CObject.h"

namespace kep {

class CView;

class CViewColorSlot : public CObject {
public:
    CViewColorSlot() = default;

    // Names the slot in the parent view's colour set.
    CError* init() override;

    CView* getView() const noexcept { return m_view; }

private:
    CView* m_view = nullptr;
};

} // namespace kep
