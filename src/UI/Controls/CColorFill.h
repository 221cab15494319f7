#pragma once
// A view painted all over in one colour that its owner sets (tag "ui:color-fill"): the owner
// rebuilds the colour in place through getColor and then invalidates the view. A colour never
// built paints white; a disabled view (itself or through a parent) paints its "Disabled" colour.
//
// Main thread, except draw, which render workers run for several sectors at once.

#include "Other/CColor.h"
#include "UI/CView.h"

namespace kep {

class CColorFill : public CView {
public:
    // The colour starts at opacity 1 without a ramp.
    CColorFill() = default;
    ~CColorFill() override = default;

    // Fills the view's visible area with entry 255 of the colour at the draw opacity.
    void draw(CSector* sector) override;

    // The colour the view paints; a change shows once the owner invalidates the view. Main thread.
    CColor& getColor() noexcept { return m_color; }

private:
    CColor m_color;
};

} // namespace kep
