#pragma once
// The rotary control (tag "ui:knob") bound to one element of its "ui-param" child: a stack of
// images of its image set chosen by the value, a hover glow that fades over 0.15 s, optional value
// labels around it while the pointer is over it or its readout, and min/max captions fed by a
// two-item value list. Gestures go to its ".ui-param-controller" child.
//
// Gestures: a press inside the inner radius (or forwarded by a level meter) starts a relative drag;
// one inside the outer radius a relative drag, or with the global "radial-knob-mode" an absolute
// one whose value follows the pointer's angle (zone-start: value 0, zone-end: value 1, the sector
// between them snapping to the nearer end); a double click resets instead. Alt moves every active
// audio group by the same display-unit change and shows the "multichange-display" meanwhile (not
// for a single-group parameter). The knobs named by "linked-knob" (paths from the parent, each
// completed with ".knob-base") follow a right-button drag always and a left one while ctrl is held,
// by the same display-unit change, opposite with "is-link-inversed" in a right drag unless ctrl
// was down at the press; ctrl also makes them follow double-click resets and wheel notches.
// "adjust-value" ("delta", display units, decimal comma accepted) lowers the shown groups by delta.
// Each gesture is one undo step. A gesture ends at the release of its button, and also at a
// "mouse-cancel", at a move that reports its button no longer held (a grab taken elsewhere ate the
// release) and at a new press, so the cursor, the host's edit and the displays never stay behind.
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
#include "Core/CObjArray.h"
#include "Core/CTarget.h"
#include "Other/CColor.h"
#include "Other/CImageSet.h"
#include "UI/CUIParamUpdateHandler.h"
#include "UI/CView.h"
#include "UI/Controls/CKnobGroupValues.h"

#include <cstdint>

namespace kep {

class CColorSwatch;
class CGlobalSettings;
class CKnobLabels;
class CLayerDraw;
class CMultiChangeDisplay;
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
    // The view's initChilds, the controller (which must exist), the multichange display link, the
    // disabled state.
    CError* initChilds() override;
    // Ends a running gesture (and its followers'), then the view's deinit.
    CError* deinit() override;

    // Enabled: nothing but resolving the linked knobs; disabled: the hover ends.
    CError* onMouseEnter() override;
    // The hover ends, then (enabled) the linked knobs are resolved.
    CError* onMouseExit() override;
    CError* onMouseMove(CAttrMap& args) override;
    // Updates the hover ("x", "y", "is-from-level-meter") and drives a running gesture.
    // Presses start gestures (see above); the left button links while ctrl is down, the right
    // always. A press while a gesture runs ends that gesture first.
    CError* onMousePress(CAttrMap& args) override;
    CError* onMousePressR(CAttrMap& args) override;
    // Ends the gesture and hides the multichange displays.
    CError* onMouseRelease(CAttrMap& args) override;
    CError* onMouseReleaseR(CAttrMap& args) override;
    // The release landed elsewhere: ends the gesture as a release does.
    CError* onMouseCancel() override;
    CError* onMouseCancelR() override;
    // One wheel step of the element; with ctrl the linked knobs take one step of their own.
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
    // "adjust-value": lowers the shown groups' values by "delta" display units in one undo step;
    // a delta that is no finite number, or 0, does nothing. Never fails.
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
    // Makes the links of "linked-knob" once (never one to the knob itself).
    void resolveLinkedKnobs();

    // ---- gesture steps ----

    // Starts a gesture: a reset on a double click, else a relative (forceRelative, or radial mode
    // off) or an absolute drag. A leader starts its linked knobs with itself as leader; they start
    // whether enabled or not. Nothing without a controller or for an element < 0.
    void beginGesture(bool forceRelative, bool doubleClick, bool allGroups, CKnob* leader, bool fromLevelMeter,
                      double x, double y, bool levelMeterVertical);
    // Ends the gesture: the cursor goes back to where the drag started, shifted by the knob's own
    // move since; the controller files the undo step; linked knobs end with it.
    void endGesture();
    // Starts the linked knobs' gestures from a new snapshot when requested, ends them when not.
    void setLinksActive(bool request, bool doubleClick, bool allGroups, double x, double y);
    // The element's display values: every active group when !onlyCurrent and the
    // "show-all-channels-bridge" says so, else the current group only.
    void collectGroupValues(CKnobGroupValues& out, bool onlyCurrent);
    // Writes the record's display values as one undo step.
    void applyGroupValues(const CKnobGroupValues& values);
    // The current group's display-unit change since the snapshot; 0 when it cannot be measured.
    double getGroupDelta();
    // Writes the snapshot's values plus delta inside the running gesture's undo step.
    void applyGroupDelta(double delta);
    // Shows (at "offset-y" -62 with the global knob labels on, else -50) or hides the display.
    CError* showMultiChangeDisplay(bool show);
    CError* updateMultiChangeItems();
    // The radial value of a point of the knob (pixels from its top left).
    double angleValue(double x, double y) const noexcept;
    void setAngleValue(double x, double y);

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
    // 0 no gesture, 1 relative drag, 2 absolute (radial) drag.
    std::int32_t getDragMode() const noexcept { return m_dragMode; }
    bool areLinksActive() const noexcept { return m_isLinksActive; }
    bool isCtrlAtPress() const noexcept { return m_isCtrlAtPress; }
    std::int32_t getLinkedKnobCount() const noexcept { return m_linkedKnobs.count(); }
    const CKnobGroupValues& getSnapshot() const noexcept { return m_snapshot; }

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
    // Press of either button (right: the right button).
    CError* press(CAttrMap& args, bool right);
    // A release or what stands for one: ends the gesture and hides the displays.
    CError* finishGesture();
    // Runs step on every linked knob that resolves; keeps the first error (first, when given) and
    // frees the others.
    template <typename Step>
    CError* eachLinkedKnob(CError* first, Step step);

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

    std::int32_t m_dragMode = 0;
    std::int32_t m_gestureButton = 0; // 76 left, 82 right: the button whose release ends the gesture
    CKnobGroupValues m_snapshot;
    double m_areaStartX = 0.0; // the knob's window px when the drag began
    double m_areaStartY = 0.0;
    bool m_isCtrlAtPress = false;
    bool m_isLinksActive = false;
    bool m_isLevelMeterInverseInUse = false;
    bool m_isFollowing = false; // the gesture was started by a leader knob
    CObjArray<CTarget<CKnob*>> m_linkedKnobs;
    CTarget<CMultiChangeDisplay*> m_multiChangeDisplay;
};

} // namespace kep
