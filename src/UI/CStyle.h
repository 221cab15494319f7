#pragma once
// The editor's style switches ("ui:style", at "ui.style"): three global settings (its attributes
// "ui-shadows", "ui-spotlight", "ui-textures", which the data refers to the global data object) and
// three switch colours of the palette ("FlatPanels", "LargerPanelBorder", "MeterInnerBorder", on
// while their brightness is above 0) become fourteen attribute values written on the style itself,
// which views take through references such as "{*/ui.style is-shadow-hidden}"; then every window
// is redrawn.
//
// The style is applied again on every change of one of its four switch attributes
// ("ui-flat-panels" has a handler but is never read) and on every "dynamic-palette-updated" of the
// palette, received as its own "palette-updated". Init itself applies nothing: the first of those
// triggers replaces the initial values of the data.
//
// Main thread only.

#include "Core/CObject.h"
#include "Core/CObjectClassInfo.h"
#include "Core/CTarget.h"

namespace kep {

class CDynamicColor;
class CDynamicPalette;
class CWindowSharedData;

class CStyle : public CObject {
public:
    // The four switch attributes and "palette-updated", plus CObject's.
    static void describeClass(CObjectClassInfo& info);

    CStyle() = default;
    // Ends the five links.
    ~CStyle() override;

    // Links the palette (listening to its updates), the three switch colours and the window shared
    // data. A missing palette or window shared data is logged by its link, never an error.
    CError* init() override;

    // Each runs applyStyle.
    virtual CError* attrUiFlatPanels(const CAttrValue& value);
    virtual CError* attrUiShadows(const CAttrValue& value);
    virtual CError* attrUiSpotlight(const CAttrValue& value);
    virtual CError* attrUiTextures(const CAttrValue& value);
    virtual CError* onPaletteUpdated();

    // Writes the fourteen values from the current switches (a missing FlatPanels colour counts as
    // on, the other two as off) in a fixed order, then asks every registered window's root view to
    // redraw. The first failing write ends it with its error: later values keep theirs and no
    // window is redrawn. Without window shared data the redraw is skipped with one log line.
    CError* applyStyle();

private:
    CTarget<CDynamicColor*> m_flatPanels;
    CTarget<CDynamicColor*> m_largerPanelBorder;
    CTarget<CDynamicColor*> m_meterInnerBorder;
    CTarget<CDynamicPalette*> m_palette;
    CTarget<CWindowSharedData*> m_windowSharedData;
};

} // namespace kep
