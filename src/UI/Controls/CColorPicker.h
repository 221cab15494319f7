#pragma once
// The palette colour editor ("ui:color-picker"): a composite whose child views the data builds and
// the picker reaches through paths in its own attributes. It draws nothing itself.
//
// For the colour selected in the colour list view ("color-list-object", showing the palette's list
// "color-list", whose items end in ";" and the colour's name) it shows:
// - the tone as a hue strip ("spec", 256 units high, with its selector "spec-selector") and a
//   saturation/value field ("grad", 256 x 256 units, over the plain hue fill "color-fill", with its
//   ring "grad-selector", whose reference point lies 15 units inside its top-left corner), and as
//   six hexadecimal digits in the readout "color-readout";
// - brightness, contrast and opacity as the values (0..1) of three simple-mode UI parameters
//   ("brightness-param", "contrast-param", "opacity-param"), the brightness mapped onto the
//   colour's editable brightness range; or, for an on/off switch colour, the checkbox
//   "enabled-checkbox";
// - the rows "edit-group-brightness", "-contrast", "-enabled", "-opacity", "-tone" at opacity 0 for
//   the features the colour lacks, with exactly one of the brightness and checkbox rows hidden.
// Selectors are moved by the outer borders of their areas, in pixels of the window scale.
//
// Edits set flags; the tick of "update-timer" writes each changed attribute into the colour once
// (the colour recomputes, and the palette files one undo step when that changed it). A typed tone
// is written at once. The palette's "palette-updated-from-param" loads the colour again, which puts
// every control at the stored values. Loading writes nothing into the colour.
//
// A neighbour that cannot be found is logged by its link and the step that needs it is skipped.
// Until a colour is bound, it counts as not editable: presses in the field and the strip are
// swallowed without effect and typed tones are not written.
//
// Main thread only.

#include "Core/CTarget.h"
#include "UI/CView.h"

namespace kep {

class CButton;
class CColorFill;
class CDynamicColor;
class CPicture;
class CReadOut;
class CTextView;
class CUIParam;
class CValueList;

class CColorPicker : public CView {
public:
    // Width and height of the field and height of the strip, layout units.
    static constexpr double kFieldSize = 256.0;
    // Distance of the field selector's reference point from its top-left corner, layout units.
    static constexpr double kSelectorOffset = 15.0;

    CColorPicker() = default;
    // Ends the links in reverse order, then the view part.
    ~CColorPicker() override;

    // The view's names, then the picker's eight events.
    static void describeClass(CObjectClassInfo& info);

    // The view's init; no drag, every edit flag set.
    CError* init() override;
    // The view's children, then the links, the selectors at red with saturation 0 and value 1, the
    // listeners, the selected colour, and last the palette's "palette-updated-from-param".
    CError* initChilds() override;
    // Presses in the field or the strip start a drag there (for a colour with an editable tone) and
    // are swallowed; others take the view's handling.
    CError* onMousePress(CAttrMap& args) override;
    // While dragging the field: follows the pointer, inside the field or not. While dragging the
    // strip: follows it for a colour with an editable tone. Otherwise the view's handling.
    CError* onMouseMove(CAttrMap& args) override;
    // Ends any drag, then the view's handling.
    CError* onMouseRelease(CAttrMap& args) override;

    // "brightness-update", "contrast-update", "enabled-update", "opacity-update": the edit flags.
    virtual CError* onBrightnessUpdate();
    // "color-readout-changed": the typed tone goes into a colour with an editable tone at once.
    virtual CError* onColorReadoutChanged();
    // "color-index-update", "palette-updated-from-param": loadSelectedColor.
    virtual CError* onColorIndexUpdate();
    virtual CError* onContrastUpdate();
    virtual CError* onEnabledUpdate();
    virtual CError* onOpacityUpdate();
    virtual CError* onPaletteUpdatedFromParam();
    // "update-timer": writes the changed attributes into the colour, each edit of the tick once
    // ("target null" in the log, and nothing else, while no colour is bound). The values are taken
    // before the first write; the palette's notice that a write brings back loads the colour after
    // the last one.
    virtual CError* onUpdateTimer();

    // Binds the colour of the list's selected item and shows it; an item that does not split into
    // two parts at ';' (a heading, no selection) changes nothing. Clears every edit flag.
    CError* loadSelectedColor();
    // Places both selectors at the readout's tone; an unreadable tone leaves them.
    void syncSelectorsFromReadout();
    // Writes the tone of the selector positions into the readout (for a colour with an editable
    // tone) and clears the tone flag.
    CError* writeToneReadout();
    // Saturation and value from a point in pixels relative to the field's top-left corner (clamped
    // to the field), and the field selector there.
    void setShadeFromPoint(double x, double y);
    // The hue from the y of a point in pixels relative to the strip's top (0 at the bottom and
    // below, 1 at the top and above), the fill in its full colour and the strip selector there.
    void setHueFromPoint(double x, double y);

    double getSaturation() const noexcept { return m_saturation; }
    double getValue() const noexcept { return m_value; }
    // The pure colour of the current hue, channels 0..1.
    double getHueRed() const noexcept { return m_hueRed; }
    double getHueGreen() const noexcept { return m_hueGreen; }
    double getHueBlue() const noexcept { return m_hueBlue; }
    bool isDraggingField() const noexcept { return m_isDraggingField; }
    bool isDraggingStrip() const noexcept { return m_isDraggingStrip; }
    // The colour being edited; null while none is bound or its path names no colour.
    CDynamicColor* getSelectedColor();

private:
    // The bound colour when its tone is editable, else null.
    CDynamicColor* toneEditableColor();
    // The pointer relative to a view's top left; false when outside it (or no view).
    bool pointerIn(CView* view, CPointD& p);
    // Writes "opacity" or "is-hidden" as 0 or 1 on a view that may be missing.
    CError* setFlagAttr(CView* view, const char* name, bool flag);
    // Writes the "shared-attribute-value" of a UI parameter that may be missing.
    CError* setParamValue(CUIParam* param, double value);
    // Logs "target null" for a tick that finds no colour.
    void logTargetNull() const;

    CTarget<CUIParam*> m_brightnessParam;
    CTarget<CColorFill*> m_colorFill;
    CTarget<CValueList*> m_colorList;
    CTarget<CTextView*> m_colorListView;
    CTarget<CReadOut*> m_toneReadout;
    CTarget<CUIParam*> m_contrastParam;
    CTarget<CView*> m_brightnessGroup;
    CTarget<CView*> m_contrastGroup;
    CTarget<CView*> m_switchGroup;
    CTarget<CView*> m_opacityGroup;
    CTarget<CView*> m_toneGroup;
    CTarget<CButton*> m_switchCheckbox;
    CTarget<CPicture*> m_field;
    CTarget<CPicture*> m_fieldSelector;
    double m_saturation = 0.0;
    double m_value = 0.0;
    bool m_isToneWriteGuard = false;
    bool m_isDraggingField = false;
    bool m_isDraggingStrip = false;
    CTarget<CUIParam*> m_opacityParam;
    bool m_isBrightnessChanged = false;
    bool m_isContrastChanged = false;
    bool m_isSwitchChanged = false;
    bool m_isOpacityChanged = false;
    bool m_isToneChanged = false;
    CTarget<CPicture*> m_strip;
    double m_hueRed = 0.0;
    double m_hueGreen = 0.0;
    double m_hueBlue = 0.0;
    CTarget<CPicture*> m_stripSelector;
    CTarget<CDynamicColor*> m_selectedColor;
    CTarget<CObject*> m_updateTimer; // only listened to
    bool m_isWritingEdits = false;   // the tick writes its edits: a palette notice waits
    bool m_isReloadPending = false;  // a palette notice came while the tick wrote
};

} // namespace kep
