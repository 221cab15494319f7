/*
 * Derives a set of drawing attributes from three boolean switches and three palette colours, and
 * stores them on the object itself for others to refer to. init sets up the links, and a palette
 * update or a change of a switch attribute then leads to applyStyle, the one place where values
 * are computed. It takes the switches afresh at each run, so the handlers pass nothing on and any
 * trigger gives the same result. The writes come before the windows are invalidated, so a redraw
 * meets the new values.
 */
#include "UI/CStyle.h"

#include "Core/CError.h"
#include "UI/CDynamicColor.h"
#include "UI/CDynamicPalette.h"
#include "UI/CView.h"
#include "UI/CWindowSharedData.h"

namespace kep {

namespace {

constexpr const char* kCStyleSourcePath = "UI/CStyle";

} // namespace

CStyle::~CStyle()
{
    m_flatPanels.reset();
    m_largerPanelBorder.reset();
    m_meterInnerBorder.reset();
    m_palette.reset();
    m_windowSharedData.reset();
}

void CStyle::describeClass(CObjectClassInfo& info)
{
    CObject::describeClass(info);
    info.addAttr<&CStyle::attrUiFlatPanels>("ui-flat-panels");
    info.addAttr<&CStyle::attrUiShadows>("ui-shadows");
    info.addAttr<&CStyle::attrUiSpotlight>("ui-spotlight");
    info.addAttr<&CStyle::attrUiTextures>("ui-textures");
    info.addEvent<&CStyle::onPaletteUpdated>("palette-updated");
}

CError* CStyle::init()
{
    if (CError* err = CObject::init()) {
        return makeError(err, kCStyleSourcePath, __LINE__, getFullName());
    }
    // Every recomputation and colour edit of the palette (the switch colours among them) re-applies.
    m_palette.init(this, CString("ui.palette"));
    // A missing palette is worth a log line; the colour links leave this off because applyStyle
    // has a fallback for each of them.
    m_palette.setLogMissing(true);
    m_palette.listen(CString("dynamic-palette-updated"), CString("palette-updated"));
    m_palette.resolve();
    m_flatPanels.init(this, CString("ui.palette.FlatPanels"));
    m_largerPanelBorder.init(this, CString("ui.palette.LargerPanelBorder"));
    m_meterInnerBorder.init(this, CString("ui.palette.MeterInnerBorder"));
    // applyStyle writes the one line about a missing window shared data itself.
    m_windowSharedData.init(this, CString("ui.window-shared-data"));
    return nullptr;
}

// Neither the value nor the attribute is used: applyStyle takes the flat panels switch from the
// palette colour, so this handler is just one more trigger.
CError* CStyle::attrUiFlatPanels(const CAttrValue&)
{
    if (CError* err = applyStyle()) {
        return makeError(err, kCStyleSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

// The argument is ignored because applyStyle reads the switch back with getAttrBool.
CError* CStyle::attrUiShadows(const CAttrValue&)
{
    if (CError* err = applyStyle()) {
        return makeError(err, kCStyleSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CStyle::attrUiSpotlight(const CAttrValue&)
{
    if (CError* err = applyStyle()) {
        return makeError(err, kCStyleSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CStyle::attrUiTextures(const CAttrValue&)
{
    if (CError* err = applyStyle()) {
        return makeError(err, kCStyleSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CStyle::onPaletteUpdated()
{
    if (CError* err = applyStyle()) {
        return makeError(err, kCStyleSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CStyle::applyStyle()
{
    const CDynamicColor* flatColor = m_flatPanels.resolve();
    const CDynamicColor* largerColor = m_largerPanelBorder.resolve();
    const CDynamicColor* meterColor = m_meterInnerBorder.resolve();
    const bool flatPanels = flatColor == nullptr || flatColor->isBrightnessPositive();
    const bool largerBorder = largerColor != nullptr && largerColor->isBrightnessPositive();
    const bool meterInnerBorder = meterColor != nullptr && meterColor->isBrightnessPositive();
    const bool shadows = getAttrBool("ui-shadows");
    const bool spotlight = getAttrBool("ui-spotlight");
    const bool textures = getAttrBool("ui-textures");

    struct TextValue {
        const char* name;
        const char* value;
    };
    // Kept as text because "B4" and "B5.5" are not plain numbers. A LargerPanelBorder brightness
    // of 0.2 counts as on and selects the first value of the three title frame rows.
    const TextValue borders[] = {
        {"title-frame-spread", largerBorder ? "0.25" : "1"},
        {"title-frame-caption-border", largerBorder ? "B4" : "B5.5"},
        {"title-frame-spread-overlays", largerBorder ? "-1.75" : "-1"},
        {"meter-inner-border", meterInnerBorder ? "1" : "0"},
        {"meter-inner-border-spread", meterInnerBorder ? "3" : "2"},
        {"meter-inner-border-spread2", meterInnerBorder ? "5" : "4"},
    };
    for (const TextValue& v : borders) {
        if (CError* err = setAttribute(CString(v.name), CString(v.value), true)) {
            return makeError(err, kCStyleSourcePath, __LINE__, getFullName());
        }
    }

    struct IntValue {
        const char* name;
        std::int32_t value;
    };
    // These attributes say "hidden", so the switches are turned over: shadows on writes 0.
    const IntValue hidden[] = {
        {"is-global-light-hidden", spotlight ? 0 : 1},
        {"is-shadow-hidden", shadows ? 0 : 1},
    };
    for (const IntValue& v : hidden) {
        if (CError* err = setAttrInt(CString(v.name), v.value, true)) {
            return makeError(err, kCStyleSourcePath, __LINE__, getFullName());
        }
    }

    struct DoubleValue {
        const char* name;
        double value;
    };
    // Textures on gives 0.75 on flat panels and 1.0 otherwise; textures off gives 0.0 on flat
    // panels, but still 0.33 on the others.
    const double textureOpacity = textures ? (flatPanels ? 0.75 : 1.0) : (flatPanels ? 0.0 : 0.33);
    // Flat panels decide the gradient opacity first; the spotlight switch matters just for the
    // others.
    const DoubleValue opacities[] = {
        {"overlay-gradient-opacity", flatPanels ? 0.0 : (spotlight ? 0.66 : 1.0)},
        {"scroller-shadow-opacity", shadows ? 0.33 : 0.0},
        {"overlay-texture-opacity", textureOpacity},
        {"overlay-texture-opacity-bg", textures ? 1.0 : 0.0},
    };
    for (const DoubleValue& v : opacities) {
        if (CError* err = setAttrDouble(CString(v.name), v.value, true)) {
            return makeError(err, kCStyleSourcePath, __LINE__, getFullName());
        }
    }

    // Names of palette colours that the panel views look up.
    const TextValue panels[] = {
        {"panel-color", textures || flatPanels ? "Panel" : "RealisticPanel"},
        {"panel-gradient-color", textures ? "PanelGradient" : "RealisticPanelGradient"},
    };
    // The two names do not switch together: flat panels without textures give "Panel" with
    // "RealisticPanelGradient".
    for (const TextValue& v : panels) {
        if (CError* err = setAttribute(CString(v.name), CString(v.value), true)) {
            return makeError(err, kCStyleSourcePath, __LINE__, getFullName());
        }
    }

    CWindowSharedData* shared = m_windowSharedData.resolve();
    // The attribute values are already in place here, so a missing link costs the redraw and is no
    // error.
    if (shared == nullptr) {
        printWithFullName("Window shared data not found: ui.window-shared-data; windows not redrawn");
        return nullptr;
    }
    const CStringList& windows = shared->getWindowList();
    for (std::int32_t i = 0; i < windows.count(); ++i) {
        // The list names renderer objects, and the view to redraw is the renderer's parent. A name
        // that leads nowhere, or a parent that is no CView, is passed over.
        const CObject* renderer = findObject(*windows[i]);
        if (auto* view = renderer != nullptr ? dynamic_cast<CView*>(renderer->getParent()) : nullptr) {
            view->invalidate();
        }
    }
    return nullptr;
}

} // namespace kep
