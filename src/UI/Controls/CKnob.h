#pragma once
// The rotary control (tag "ui:knob") bound to one element of its "ui-param" child: a stack of
// images of its image set chosen by the value, a hover glow that fades over 0.15 s, optional value
// labels around it while the pointer is over it or its readout, and min/max captions fed by a
// two-item value list. Gestures go to its ".ui-param-controller" child.
//
// Settings read once by init: "center-x", "center-y" (fractions of the width and height),
// "inner-radius", "outer-radius" (fractions of the width), "zone-start", "zone-end",
// "color-swatch" (path), "color-index", "is-use-knob-pointer-color", "is-knob-labels",
// "is-link-inversed", "knob-path-label-min", "knob-path-label-max", "knob-path-label-values";
// read when the labels are created: "knob-labels-tag", "knob-label-count", "bridge",
// "group-selector". Fixed links: "ui.global-settings" ("show-knob-labels") and the controller.
//
// Colour slots: 0 the view's colour, 1 "Indicator", 2 the pointer colour (a palette name from the
// swatch, or a ramp built from it), 3 "/RulerLabelText", 4 "/KnobHoverGlow". Image layers take
// the colour of the colour slot they name.
//
// Layout kinds, by the ranges of the image set: 4 when it has "KnobTeeth" ("KnobStatic",
// "KnobTeeth", "KnobPointer", "KnobStaticColor", "KnobLight"), else 2 when it has "BG"
// ("Hairlines", "HairlineZero", the body, "ColorHover", "Base", "LED", "Color", "Indicator"),
// else 1 (frames of the current range).
//
// Main thread, except draw, which render workers run for several sectors at once; it only reads
// the draw list that prepareDraw left.

#include "Core/CArray.h"
#include "Core/CTarget.h"
#include "Other/CColor.h"
#include "Other/CImageSet.h"
#include "UI/CUIParamUpdateHandler.h"
#include "UI/CView.h"

#include <cstdint>

namespace kep {

class CColorSwatch;
class CGlobalSettings;
class CKnobLabels;
class CLayerDraw;
class CUIParam;
class CUIParamController;
class CValueList;

class CKnob : public CView, public CUIParamUpdateHandler {
public:
    using CView::operator new;
    using CView::operator delete;

    // Fade time of the hover glow, seconds.
    static constexpr double kGlowFadeTime = 0.15;

    // The twelve image ranges; in layout kind 1 rangeBase holds the current range.
    enum Range : std::int32_t {
        rangeBase = 0,
        rangeIndicator,
        rangeLED,
        rangeColor,
        rangeColorHover,
        rangeHairlines,
        rangeHairlineZero,
        rangeKnobPointer,
        rangeKnobLight,
        rangeKnobTeeth,
        rangeKnobStatic,
        rangeKnobStaticColor,
        rangeCount
    };

    // One prepared layer of the draw list, drawn at (x, y) window px; image and layer say where it
    // came from.
    struct DrawEntry {
        std::int32_t x = 0;
        std::int32_t y = 0;
        CLayerDraw* layer = nullptr; // the window's pool; valid until the next preparation
        std::int32_t image = 0;
        std::int32_t layerIndex = 0;
    };

    CKnob() = default;
    // Ends the links; the labels child and the other children go with the object tree.
    ~CKnob() override;

    // The view's names, then "element" and the events "adjust-value", "knob-label-values-change",
    // "readout-enter", "readout-exit", "window-render".
    static void describeClass(CObjectClassInfo& info);

    // The view's init, the links, the settings, the min/max texts and the colour slots.
    CError* init() override;
    // The view's initChilds, the controller (which must exist), the disabled state.
    CError* initChilds() override;

    // Enabled: nothing but resolving the linked knobs; disabled: the hover ends.
    CError* onMouseEnter() override;
    // The hover ends, then (enabled) the linked knobs are resolved.
    CError* onMouseExit() override;
    // Updates the hover ("x", "y", "is-from-level-meter").
    CError* onMouseMove(CAttrMap& args) override;
    // Gestures come with the gesture model; until then presses, releases and the wheel do nothing.
    CError* onMousePress(CAttrMap& args) override;
    CError* onMousePressR(CAttrMap& args) override;
    CError* onMouseRelease(CAttrMap& args) override;
    CError* onMouseReleaseR(CAttrMap& args) override;
    CError* onMouseWheel(CAttrMap& args) override;

    // The view's handling, then the image origin, the geometry, the zero line, the layout kind and
    // the ranges.
    CError* handleViewAreaUpdate(const CRectD& total, const CRectD& clip) override;
    // The pointer colour when its palette colour changed, then the draw list; true.
    bool prepareDraw() override;
    // Composites the draw list into the sector. Render workers.
    void draw(CSector* sector) override;

    // The "ui-param" child becomes the knob's UI parameter.
    void onUIParamRegistered(CUIParam* param) override;
    // The knob's UI parameter gained or lost its source: the disabled state follows.
    void onUIParamActivated(CUIParam* param) override;
    void onUIParamDeactivated(CUIParam* param) override;
    // A change that covers the element stores its normalised value (current group) and redraws
    // unless it is within the relative tolerance of the stored one.
    CError* onUIParamChanged(CUIParam* param, std::int32_t first, std::int32_t count) override;
    // "element": a new element updates the disabled state and the value.
    virtual CError* attrElement(const CAttrValue& value);
    // "adjust-value": comes with the gesture model; nothing yet.
    virtual CError* onAdjustValue(CAttrMap& args);
    // The value list's "values-changed": two texts become the min and max captions' titles.
    virtual CError* onKnobLabelValuesChange();
    // The readout's pointer enters or leaves: the glow fades out and the labels stay.
    virtual CError* onReadoutEnter();
    virtual CError* onReadoutExit();
    // The window's "render" while the glow fades: the next glow step.
    virtual CError* onWindowRender();

    // Disabled for an element < 0 or an inactive UI parameter; otherwise enabled.
    CError* updateDisabledState();
    // One step of the glow toward its target (hovered and not over the readout).
    void updateHoverGlow();
    // Listens to the window's "render" while the glow animates, and only then.
    void updateRenderListening();
    // Creates, shows or releases the labels child as the hover says.
    CError* updateKnobLabels();
    // Linked knobs come with the gesture model; nothing yet.
    void resolveLinkedKnobs();

    // The knob and every ancestor view have their own disabled flag clear.
    bool isEnabled() const noexcept;

    double getValue() const noexcept { return m_value; }
    std::int32_t getElement() const noexcept { return m_element; }
    std::int32_t getLayoutKind() const noexcept { return m_layoutKind; }
    CImageRange getRange(Range r) const noexcept { return m_ranges[r]; }
    std::int32_t getImageX() const noexcept { return m_imageX; }
    std::int32_t getImageY() const noexcept { return m_imageY; }
    // (0, 0): no zero line.
    std::int32_t getZeroLineX() const noexcept { return m_zeroLineX; }
    std::int32_t getZeroLineY() const noexcept { return m_zeroLineY; }
    double getCenterX() const noexcept { return m_centerX; }
    double getCenterY() const noexcept { return m_centerY; }
    double getZoneStart() const noexcept { return m_zoneStart; }
    double getZoneEnd() const noexcept { return m_zoneEnd; }
    bool isLinkInversed() const noexcept { return m_isLinkInversed; }
    double getInnerRadius() const noexcept { return m_innerRadius; }
    double getOuterRadius() const noexcept { return m_outerRadius; }
    const CArray<DrawEntry, 16>& getDrawList() const noexcept { return m_drawList; }
    double getGlow() const noexcept { return m_glow; }
    bool isHovered() const noexcept { return m_isHovered; }
    bool isReadoutHovered() const noexcept { return m_isReadoutHovered; }
    bool isGlowAnimating() const noexcept { return m_isGlowAnimating; }
    bool isListeningToRender() const noexcept { return m_isListeningToRender; }
    bool areLabelsShown() const noexcept { return m_isLabelsShown; }
    CKnobLabels* getLabels() const noexcept { return m_labels; }
    const CColor& getPointerColor() const noexcept { return m_pointerColor; }
    CUIParam* getUIParam() const noexcept { return m_uiParam; }
    CUIParamController* getController() const noexcept { return m_controller; }

private:
    // Appends layer layerIndex of image at (x, y) in its colour slot's colour; nothing for a
    // missing image or layer.
    void addEntry(std::int32_t image, std::int32_t layerIndex, std::int32_t x, std::int32_t y, bool plainOpacity,
                  double opacity);
    // Rebuilds the pointer colour when the swatch colour's palette colour changed.
    void updatePointerColor();
    // The palette name of the swatch colour of the knob's colour index; empty without one.
    const CString& swatchColorName();
    CError* setHovered(bool hovered);

    double m_centerFractionX = 0.0;
    double m_centerFractionY = 0.0;
    CTarget<CColorSwatch*> m_colorSwatch;
    std::int32_t m_colorIndex = 0;
    double m_value = -1.0; // normalised; -1 until the UI parameter reports
    std::int32_t m_imageX = 0; // window px
    std::int32_t m_imageY = 0;
    std::int32_t m_zeroLineX = 0;
    std::int32_t m_zeroLineY = 0;
    double m_centerX = 0.0; // px from the knob's top left
    double m_centerY = 0.0;
    double m_innerRadius = 0.0; // px
    double m_outerRadius = 0.0;
    CImageRange m_ranges[rangeCount];
    CArray<DrawEntry, 16> m_drawList;
    std::int32_t m_layoutKind = 1;
    std::int32_t m_element = 0;
    CTarget<CGlobalSettings*> m_globalSettings;
    double m_glow = 0.0;
    double m_glowStart = -1.0; // frame clock, s; < 0: not started
    bool m_glowTarget = false;
    double m_innerRadiusFraction = 0.0;
    double m_outerRadiusFraction = 0.0;
    bool m_isHovered = false;
    bool m_isGlowAnimating = false;
    bool m_isKnobLabels = false;
    bool m_isLabelsShown = false;
    bool m_isLinkInversed = false;
    bool m_isReadoutHovered = false;
    bool m_isUseKnobPointerColor = false;
    bool m_isListeningToRender = false;
    CTarget<CView*> m_labelMin;
    CTarget<CView*> m_labelMax;
    CTarget<CValueList*> m_labelValues;
    CKnobLabels* m_labels = nullptr; // a child; the object tree owns it
    CColor m_pointerColor;
    std::int32_t m_pointerColorVersion = -1; // changeCount of the palette colour it was built from
    CUIParam* m_uiParam = nullptr;           // the "ui-param" child, not owned
    CUIParamController* m_controller = nullptr;
    double m_zoneStart = 0.0;
    double m_zoneEnd = 0.0;
    CString m_renderSource; // the window listened to for "render"
};

} // namespace kep
