#pragma once
// The window's dynamic palette ("ui:dynamic-palette", at "ui.palette"): the colours of the editor
// by name, their hover variants, and a default colour for names it does not hold. It owns every
// colour; colour sets keep pointers into it. Raises "dynamic-palette-updated" when its colours
// change. This is the least the colour sets need: named colours, hover variants and the default.
//
// Main thread only; drawing threads read the colours.

#include "Core/CMap.h"
#include "Core/CObject.h"
#include "Core/CString.h"
#include "Other/CColor.h"

namespace kep {

class CDynamicPalette : public CObject {
public:
    // Makes the default colour: a tinted ramp of grey 69, 69, 69.
    CDynamicPalette();
    ~CDynamicPalette() override;

    // The colour of name, else the hover variant registered under name, else the default colour
    // (with the log line "Color not found: '<name>'"). Never null. position: place in a gradient
    // (0..1), unused by plain colours.
    CColor* findColor(const CString& name, double position);
    // Takes a colour under name (replacing and freeing an earlier one); the palette owns it.
    void setColor(const CString& name, CColor* color);
    // Takes the hover variant of a colour under its hover name.
    void setHoverColor(const CString& hoverName, CColor* color);
    // Tells the listeners that the colours changed ("dynamic-palette-updated").
    CError* notifyUpdated();

    CColor* getDefaultColor() const noexcept { return m_defaultColor; }

private:
    static void freeColors(CMap<CString, CColor*>& colors) noexcept;

    CMap<CString, CColor*> m_colors;      // owned
    CMap<CString, CColor*> m_hoverColors; // owned
    CColor* m_defaultColor = nullptr;     // owned
};

} // namespace kep
