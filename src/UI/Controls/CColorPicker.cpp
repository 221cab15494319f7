/*
 * Edits one palette colour at a time through a shade field, a hue strip, sliders, a checkbox and a
 * hex readout. loadSelectedColor copies the colour picked in the list into the controls. In the
 * other direction, pointer and control events mostly just raise "changed" flags, and onUpdateTimer
 * writes the flagged edits to the colour on its next tick. Two more flags keep these directions
 * apart: m_isWritingEdits delays reloads caused by the picker's own writes, and m_isToneWriteGuard
 * stops a reload from moving the selectors. The links bound in initChilds must exist before any of
 * this runs.
 */
#include "UI/Controls/CColorPicker.h"

#include "Core/CError.h"
#include "Core/Clamp01.h"
#include "Core/RoundHalfAway.h"
#include "Other/CColor.h"
#include "UI/CDynList.h"
#include "UI/CDynamicColor.h"
#include "UI/CTextView.h"
#include "UI/CTextWrapper.h"
#include "UI/CUIParam.h"
#include "UI/CValueList.h"
#include "UI/CViewArea.h"
#include "UI/Controls/CButton.h"
#include "UI/Controls/CColorFill.h"
#include "UI/Controls/CPicture.h"
#include "UI/Controls/CReadOut.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace kep {

namespace {

constexpr const char* kCColorPickerSourcePath = "UI/Controls/CColorPicker";

// 1 above the top (a < 0), 0 at and below the bottom (a >= 1), linear between.
double fromTop(double a)
{
    return a < 0.0 ? 1.0 : 1.0 - std::min(1.0, a);
}

} // namespace

// Ends the link to the selected colour and the eighteen links bound in initChilds before the
// members and the CView base are destroyed.
CColorPicker::~CColorPicker()
{
    m_updateTimer.reset();
    m_selectedColor.reset();
    m_stripSelector.reset();
    m_strip.reset();
    m_opacityParam.reset();
    m_fieldSelector.reset();
    m_field.reset();
    m_switchCheckbox.reset();
    m_toneGroup.reset();
    m_opacityGroup.reset();
    m_switchGroup.reset();
    m_contrastGroup.reset();
    m_brightnessGroup.reset();
    m_contrastParam.reset();
    m_toneReadout.reset();
    m_colorListView.reset();
    m_colorList.reset();
    m_colorFill.reset();
    m_brightnessParam.reset();
}

void CColorPicker::describeClass(CObjectClassInfo& info)
{
    CView::describeClass(info);
    // These names must match the ones given to listen and listenObject in initChilds, because that
    // is how a control's event finds its handler here.
    info.addEvent<&CColorPicker::onBrightnessUpdate>("brightness-update");
    info.addEvent<&CColorPicker::onColorIndexUpdate>("color-index-update");
    info.addEvent<&CColorPicker::onColorReadoutChanged>("color-readout-changed");
    info.addEvent<&CColorPicker::onContrastUpdate>("contrast-update");
    info.addEvent<&CColorPicker::onEnabledUpdate>("enabled-update");
    info.addEvent<&CColorPicker::onOpacityUpdate>("opacity-update");
    info.addEvent<&CColorPicker::onPaletteUpdatedFromParam>("palette-updated-from-param");
    info.addEvent<&CColorPicker::onUpdateTimer>("update-timer");
}

CError* CColorPicker::init()
{
    if (CError* err = CView::init()) {
        return makeError(err, kCColorPickerSourcePath, __LINE__, getFullName());
    }
    m_isToneWriteGuard = false;
    m_isDraggingField = false;
    m_isDraggingStrip = false;
    // The flags start raised, and a successful load lowers them all. Until then the timer finds
    // them set and works them off without a colour to write to.
    m_isBrightnessChanged = true;
    m_isContrastChanged = true;
    m_isSwitchChanged = true;
    m_isOpacityChanged = true;
    m_isToneChanged = true;
    return nullptr;
}

CError* CColorPicker::initChilds()
{
    if (CError* err = CView::initChilds()) {
        return makeError(err, kCColorPickerSourcePath, __LINE__, getFullName());
    }
    struct Link {
        CTargetBase* target;
        const char* attr;
    };
    // Pairs each link with the attribute that names its object, so one loop can bind them all. A
    // new control needs a line here, a reset in the destructor and, if it reports changes, a
    // listen call below.
    const Link links[] = {
        {&m_colorFill, "color-fill"},
        {&m_colorList, "color-list"},
        {&m_colorListView, "color-list-object"},
        {&m_toneReadout, "color-readout"},
        {&m_field, "grad"},
        {&m_fieldSelector, "grad-selector"},
        {&m_strip, "spec"},
        {&m_stripSelector, "spec-selector"},
        {&m_updateTimer, "update-timer"},
        {&m_brightnessParam, "brightness-param"},
        {&m_contrastParam, "contrast-param"},
        {&m_switchCheckbox, "enabled-checkbox"},
        {&m_opacityParam, "opacity-param"},
        {&m_brightnessGroup, "edit-group-brightness"},
        {&m_contrastGroup, "edit-group-contrast"},
        {&m_switchGroup, "edit-group-enabled"},
        {&m_opacityGroup, "edit-group-opacity"},
        {&m_toneGroup, "edit-group-tone"},
    };
    for (const Link& link : links) {
        link.target->init(this, emptyString, emptyString, nullptr, CString(link.attr));
        link.target->setLogMissing(true);
    }

    // The point (0, 0) means saturation 0 and value 1, which is white, with the hue at the top of
    // the strip. Both calls move selectors through the links, so they have to follow the loop
    // above.
    setShadeFromPoint(0.0, 0.0);
    setHueFromPoint(0.0, 0.0);

    m_colorListView.listen(CString("selected-paragraph-changed"), CString("color-index-update"));
    m_brightnessParam.listen(CString("value-changed"), CString("brightness-update"));
    m_toneReadout.listen(CString("text-changed"), CString("color-readout-changed"));
    m_contrastParam.listen(CString("value-changed"), CString("contrast-update"));
    m_switchCheckbox.listen(CString("state-changed"), CString("enabled-update"));
    m_opacityParam.listen(CString("value-changed"), CString("opacity-update"));
    m_updateTimer.listen(CString("tick"), CString("update-timer"));

    // Called directly to show the entry that is already selected, since the listener reports only
    // later changes of the selection.
    if (CError* err = onColorIndexUpdate()) {
        return makeError(err, kCColorPickerSourcePath, __LINE__, getFullName());
    }
    listenObject(CString("ui.palette"), CString("palette-updated-from-param"), CString("palette-updated-from-param"));
    return nullptr;
}

// ---- the selected colour ------------------------------------------------------------------------

CDynamicColor* CColorPicker::getSelectedColor()
{
    // Unbound until a load found a colour item: nothing to look up (and nothing to log) yet.
    return m_selectedColor.getOwner() != nullptr ? m_selectedColor.resolve() : nullptr;
}

// The single test for whether the tone may be changed. It gives null both when no colour is bound
// and when the bound one has a fixed tone, so callers need one check.
CDynamicColor* CColorPicker::toneEditableColor()
{
    CDynamicColor* color = getSelectedColor();
    return color != nullptr && color->isToneEditable() ? color : nullptr;
}

CError* CColorPicker::setFlagAttr(CView* view, const char* name, bool flag)
{
    // A control that does not resolve is skipped without an error, so the picker also works in a
    // layout that leaves some of them out.
    if (view == nullptr) {
        return nullptr;
    }
    if (CError* err = view->setAttrInt(CString(name), flag ? 1 : 0, true)) {
        return makeError(err, kCColorPickerSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CColorPicker::setParamValue(CUIParam* param, double value)
{
    if (param == nullptr) {
        return nullptr;
    }
    if (CError* err = param->setAttrDouble(CString("shared-attribute-value"), value, true)) {
        return makeError(err, kCColorPickerSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

// Binds the colour behind the selected list entry and shows its values in the controls. An entry
// that does not have the expected form leaves the earlier colour, the controls and the flags as
// they were.
CError* CColorPicker::loadSelectedColor()
{
    CTextView* listView = m_colorListView.resolve();
    CValueList* list = m_colorList.resolve();
    const std::int32_t index = listView != nullptr ? listView->getWrapper()->selectedParagraph : -1;
    CString text;
    // The index comes from the list view and the text from a separate value list, so it is checked
    // against the list's own length. With no match the text stays empty and the test of the parts
    // ends the load.
    if (list != nullptr && index >= 0 && index < list->getFullValues().count()) {
        text = *list->getFullValues()[index];
    }
    CStringList parts;
    text.split(parts, U';', false, true);
    // An entry has two parts with a semicolon between them, and the second names the colour:
    // "Knob;accent" would bind "ui.palette.accent".
    if (parts.count() != 2) {
        return nullptr;
    }
    CString path("ui.palette.");
    path.append(*parts[1]);
    m_selectedColor.init(this, path);
    m_selectedColor.setLogMissing(true);
    CDynamicColor* color = m_selectedColor.resolve();
    // The link now points at the new path even though nothing was found there. The controls keep
    // their old contents, and the flags are not cleared.
    if (color == nullptr) {
        return nullptr;
    }

    if (CReadOut* readout = m_toneReadout.resolve()) {
        if (CError* err = readout->setAttribute(CString("title"), color->getAttrString("tone"), true)) {
            return makeError(err, kCColorPickerSourcePath, __LINE__, getFullName());
        }
    }
    // A range without width has no position on the slider: it shows the bottom.
    const double min = color->getEditableBrightnessMin();
    const double max = color->getEditableBrightnessMax();
    const double span = max - min;
    // Maps the brightness to a slider position from 0 to 1. With a range of -50 to 50, a
    // brightness of 25 gives (25 + 50) / 100 = 0.75. A value outside the range is held at the
    // nearer end.
    const double position = span != 0.0 ? clamp01((color->getAttrDouble("brightness") - min) / span) : 0.0;
    // Setting a slider can come back as its "value-changed" event, which raises the matching flag.
    // That is why the flags are lowered at the end of the load and not at its start.
    if (CError* err = setParamValue(m_brightnessParam.resolve(), position)) {
        // Passed on as it is, because setParamValue has already added the path and the object's
        // name.
        return err;
    }
    const bool positive = color->isBrightnessPositive();
    if (CButton* checkbox = m_switchCheckbox.resolve()) {
        if (CError* err = checkbox->setAttrInt(CString("is-active"), positive ? 1 : 0, true)) {
            return makeError(err, kCColorPickerSourcePath, __LINE__, getFullName());
        }
        // The row around the checkbox carries its own "checked" attribute, so it has to be set
        // together with the button's "is-active".
        if (CObject* row = checkbox->getParent()) {
            if (CError* err = row->setAttrInt(CString("checked"), positive ? 1 : 0, true)) {
                return makeError(err, kCColorPickerSourcePath, __LINE__, getFullName());
            }
        }
    }
    // The contrast slider runs the other way round: a contrast of 0.3 shows as 0.7. onUpdateTimer
    // applies the same reversal when it writes, and the two must stay in step.
    if (CError* err = setParamValue(m_contrastParam.resolve(), 1.0 - color->getAttrDouble("contrast"))) {
        return err;
    }
    if (CError* err = setParamValue(m_opacityParam.resolve(), color->getAttrDouble("opacity"))) {
        return err;
    }

    const bool tone = color->isToneEditable();
    const bool isSwitch = color->isSwitch();
    struct FlagWrite {
        CView* view;
        const char* name;
        bool flag;
    };
    // The flag is written as 1 or 0, so "opacity" makes a control fully visible or fully
    // transparent, while "is-hidden" needs the opposite sense. The two are independent: a switch
    // colour with fixed brightness has its row not hidden but at opacity 0.
    const FlagWrite writes[] = {
        {m_field.resolve(), "opacity", tone},
        {m_strip.resolve(), "opacity", tone},
        {m_fieldSelector.resolve(), "is-hidden", !tone},
        {m_stripSelector.resolve(), "is-hidden", !tone},
        {m_brightnessGroup.resolve(), "opacity", color->isBrightnessEditable()},
        {m_contrastGroup.resolve(), "opacity", color->isContrastEditable()},
        {m_switchGroup.resolve(), "opacity", color->isBrightnessEditable()},
        {m_opacityGroup.resolve(), "opacity", color->isOpacityEditable()},
        {m_toneGroup.resolve(), "opacity", tone},
        // Exactly one of the slider and the checkbox row shows.
        {m_brightnessGroup.resolve(), "is-hidden", isSwitch},
        {m_switchGroup.resolve(), "is-hidden", !isSwitch},
    };
    for (const FlagWrite& w : writes) {
        if (CError* err = setFlagAttr(w.view, w.name, w.flag)) {
            return err;
        }
    }
    // Needs the title set earlier in this load, since the selectors are placed from the readout's
    // text and not from the colour itself.
    syncSelectorsFromReadout();

    // The controls now show the colour's own values: nothing is waiting to be written. (Keeping
    // the brightness and switch flags would write the loaded slider position back, rounded and
    // clamped to the range, as an undo step that the user never made.)
    m_isBrightnessChanged = false;
    m_isContrastChanged = false;
    m_isSwitchChanged = false;
    m_isOpacityChanged = false;
    m_isToneChanged = false;
    return nullptr;
}

// Turns the readout's hex text back into positions on the field and strip. The trip through text
// loses information: "000000" no longer says which hue or saturation was chosen. Under the guard
// the selectors therefore stay where the pointer put them.
void CColorPicker::syncSelectorsFromReadout()
{
    if (m_isToneWriteGuard) {
        return;
    }
    CReadOut* readout = m_toneReadout.resolve();
    const std::int32_t c = readout != nullptr ? parseHexColor(readout->getAttrString("title")) : -1;
    // -1 stands for a missing readout as well as for text that is not a colour; the selectors then
    // keep their positions.
    if (c == -1) {
        return;
    }
    double h = 0.0;
    double s = 0.0;
    double v = 0.0;
    // Red is in the high byte. For "4080c0" the parts are 64, 128 and 192, so the value is 192 /
    // 255 = 0.753 and the saturation (192 - 64) / 192 = 0.667.
    rgbToHsv(((c >> 16) & 0xff) / 255.0, ((c >> 8) & 0xff) / 255.0, (c & 0xff) / 255.0, h, s, v);
    const double scale = windowScale();
    // The setters expect pixels measured from the top, so hue and value are reversed and scaled
    // here. The setters undo both steps and arrive at the same fractions.
    setHueFromPoint(0.0, (1.0 - h) * kFieldSize * scale);
    setShadeFromPoint(s * kFieldSize * scale, (1.0 - v) * kFieldSize * scale);
}

// Turns the hue, saturation and value set by the pointer into hex text for the readout. It writes
// no colour itself: onUpdateTimer reads the text back and stores it.
CError* CColorPicker::writeToneReadout()
{
    if (toneEditableColor() == nullptr) {
        return nullptr;
    }
    std::int32_t bytes[3] = {};
    const double hue[3] = {m_hueRed, m_hueGreen, m_hueBlue};
    for (int i = 0; i < 3; ++i) {
        // Blends the pure hue towards white as the saturation falls, then darkens it by the value.
        // Pure red at saturation 0.6 and value 0.8 gives 1.0 and 0.4 before darkening, then 204
        // and 82, so the text is "cc5252".
        const double c = clamp01((1.0 - hue[i]) * (1.0 - m_saturation) + hue[i]);
        bytes[i] = roundToInt32(c * m_value * 255.0);
    }
    if (CReadOut* readout = m_toneReadout.resolve()) {
        // Each number is clamped to 0 to 255 by the steps above, so the text is six digits and a
        // terminator, well within the buffer.
        char text[16];
        std::snprintf(text, sizeof text, "%02x%02x%02x", bytes[0], bytes[1], bytes[2]);
        if (CError* err = readout->setAttribute(CString("title"), CString(text), true)) {
            return makeError(err, kCColorPickerSourcePath, __LINE__, getFullName());
        }
    }
    m_isToneChanged = false;
    return nullptr;
}

// ---- positions ----------------------------------------------------------------------------------

void CColorPicker::setShadeFromPoint(double x, double y)
{
    const double scale = windowScale();
    // Pixels become points through the scale, then a fraction of the field: at scale 2, x equal to
    // kFieldSize is the middle, 0.5. Points beyond an edge are held at that edge, which lets a
    // drag run outside the field.
    m_saturation = clamp01(x / scale / kFieldSize);
    m_value = fromTop(y / scale / kFieldSize);
    if (CPicture* selector = m_fieldSelector.resolve()) {
        if (CViewArea* area = selector->getArea()) {
            // Placed from the clamped fractions and not from the raw point, so the selector cannot
            // follow the pointer off the field. kSelectorOffset shifts it back by a fixed number
            // of points.
            area->setOuterBorderLeft((m_saturation * kFieldSize - kSelectorOffset) * scale);
            area->setOuterBorderTop(((1.0 - m_value) * kFieldSize - kSelectorOffset) * scale);
        }
    }
}

void CColorPicker::setHueFromPoint(double, double y)
{
    const double scale = windowScale();
    // The top of the strip is hue 1 and the bottom hue 0. The horizontal position plays no part,
    // which is why the first parameter has no name.
    const double hue = fromTop(y / scale / kFieldSize);
    hueToRGB(hue, m_hueRed, m_hueGreen, m_hueBlue);
    if (CColorFill* fill = m_colorFill.resolve()) {
        // The field's backdrop takes the pure hue, without saturation or value. The colour is
        // rebuilt in place, so the view has to be invalidated for the change to show.
        fill->getColor().buildTintedRamp(roundToInt32(m_hueRed * 255.0), roundToInt32(m_hueGreen * 255.0),
                                         roundToInt32(m_hueBlue * 255.0), 0.5, 1.0, 0.0);
        fill->invalidate();
    }
    if (CPicture* selector = m_stripSelector.resolve()) {
        if (CViewArea* area = selector->getArea()) {
            // The border runs from -kFieldSize points at hue 1 to 0 at hue 0, so a hue of 0.25
            // moves the selector up by a quarter of the strip.
            area->setOuterBorderTop(-kFieldSize * hue * scale);
        }
    }
}

// ---- pointer ------------------------------------------------------------------------------------

bool CColorPicker::pointerIn(CView* view, CPointD& p)
{
    if (view == nullptr) {
        // For a missing view the point is set just outside the top left corner, so callers that
        // ignore the result still have defined coordinates to clamp.
        p = CPointD{-1.0, -1.0};
        return false;
    }
    return view->getMousePos(p, false, true);
}

CError* CColorPicker::onMousePress(CAttrMap& args)
{
    CPointD p;
    if (pointerIn(m_field.resolve(), p)) {
        // A press on the field is used up even if the tone is fixed: no drag starts, and the base
        // class does not see the press either.
        if (toneEditableColor() != nullptr) {
            m_isDraggingField = true;
            setShadeFromPoint(p.x, p.y);
            // The pointer handlers just move the selectors and raise this flag. The colour is
            // written on the next timer tick, so many moves between two ticks cost one write.
            m_isToneChanged = true;
        }
        return nullptr;
    }
    if (pointerIn(m_strip.resolve(), p)) {
        if (toneEditableColor() != nullptr) {
            m_isDraggingStrip = true;
            setHueFromPoint(p.x, p.y);
            m_isToneChanged = true;
        }
        return nullptr;
    }
    if (CError* err = CView::onMousePress(args)) {
        return makeError(err, kCColorPickerSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CColorPicker::onMouseMove(CAttrMap& args)
{
    CPointD p;
    if (m_isDraggingField) {
        // The result is not tested, so the drag goes on when the pointer leaves the field;
        // setShadeFromPoint clamps the position.
        pointerIn(m_field.resolve(), p);
        setShadeFromPoint(p.x, p.y);
        m_isToneChanged = true;
        return nullptr;
    }
    if (!m_isDraggingStrip) {
        if (CError* err = CView::onMouseMove(args)) {
            return makeError(err, kCColorPickerSourcePath, __LINE__, getFullName());
        }
        return nullptr;
    }
    // The selection may change during a drag. If the new colour's tone is fixed, the move is used
    // up without effect.
    if (toneEditableColor() != nullptr) {
        pointerIn(m_strip.resolve(), p);
        setHueFromPoint(p.x, p.y);
        m_isToneChanged = true;
    }
    return nullptr;
}

CError* CColorPicker::onMouseRelease(CAttrMap& args)
{
    // Cleared before the base call, so the drag is over even if that call fails. An edit still
    // flagged is not lost: the next tick writes it.
    m_isDraggingField = false;
    m_isDraggingStrip = false;
    if (CError* err = CView::onMouseRelease(args)) {
        return makeError(err, kCColorPickerSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

// ---- events -------------------------------------------------------------------------------------

CError* CColorPicker::onBrightnessUpdate()
{
    // This handler and the three after it just take note of the change. The value is read from the
    // control at the tick, so the latest one counts.
    m_isBrightnessChanged = true;
    return nullptr;
}

CError* CColorPicker::onContrastUpdate()
{
    m_isContrastChanged = true;
    return nullptr;
}

CError* CColorPicker::onEnabledUpdate()
{
    m_isSwitchChanged = true;
    return nullptr;
}

CError* CColorPicker::onOpacityUpdate()
{
    m_isOpacityChanged = true;
    return nullptr;
}

CError* CColorPicker::onColorReadoutChanged()
{
    // Unlike the slider handlers, this one writes the tone at once, without waiting for the timer.
    // A fixed tone or a missing readout ends it without an error.
    CDynamicColor* color = toneEditableColor();
    CReadOut* readout = color != nullptr ? m_toneReadout.resolve() : nullptr;
    if (readout == nullptr) {
        return nullptr;
    }
    if (CError* err = color->setAttribute(CString("tone"), readout->getAttrString("title"), true)) {
        return makeError(err, kCColorPickerSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CColorPicker::onColorIndexUpdate()
{
    if (CError* err = loadSelectedColor()) {
        return makeError(err, kCColorPickerSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CColorPicker::onPaletteUpdatedFromParam()
{
    // The palette's report can arrive in the middle of onUpdateTimer's writes. It is noted, so
    // several reports during one tick lead to a single reload after the last write.
    if (m_isWritingEdits) {
        m_isReloadPending = true;
        return nullptr;
    }
    if (CError* err = loadSelectedColor()) {
        return makeError(err, kCColorPickerSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

void CColorPicker::logTargetNull() const
{
    printWithFullName("target null");
}

// Writes the waiting edits in three stages: read every control, write the colour, then reload if
// the palette reported a change meanwhile. Errors in the write stage are kept in err and not
// returned at once, so the flags raised for that stage are always lowered again.
CError* CColorPicker::onUpdateTimer()
{
    if (!m_isToneChanged && !m_isBrightnessChanged && !m_isContrastChanged && !m_isSwitchChanged &&
        !m_isOpacityChanged) {
        return nullptr;
    }
    CDynamicColor* color = getSelectedColor();
    if (color == nullptr) {
        // The first waiting step ends the tick: it takes its flag (the tone keeps its flag until it
        // is written), the later ones wait for the next tick.
        if (!m_isToneChanged) {
            // With brightness and opacity both waiting, the first tick drops brightness and the
            // second drops opacity, each with its own log line.
            for (bool* flag : {&m_isBrightnessChanged, &m_isContrastChanged, &m_isSwitchChanged, &m_isOpacityChanged}) {
                if (*flag) {
                    *flag = false;
                    break;
                }
            }
        }
        logTargetNull();
        return nullptr;
    }

    // Every edit of the tick is taken before the first one is written: each write makes the
    // palette store its parameter, and the parameter's echo (which arrives inside the write) would
    // load the colour again, putting the controls back at the stored values and clearing the
    // flags of the edits not written yet. The echo's load waits until the tick has written them
    // all.
    const bool isTone = m_isToneChanged;
    // The local copy is needed because writeToneReadout lowers m_isToneChanged, and the steps
    // below must still know that the tone was edited.
    if (isTone) {
        if (CError* err = writeToneReadout()) {
            return makeError(err, kCColorPickerSourcePath, __LINE__, getFullName());
        }
    }
    CReadOut* readout = isTone && color->isToneEditable() ? m_toneReadout.resolve() : nullptr;
    // Kept in a CString of its own and not as a reference to the attribute, because the title may
    // change again before the tone is written.
    const CString tone = readout != nullptr ? readout->getAttrString("title") : CString();

    CUIParam* param = nullptr;
    // The exchange stands first so that the flag is lowered even when a later condition fails; an
    // edit that does not suit this colour is dropped and not tried again. param is used again by
    // the steps below, so each value has to be read before the next step resolves its own
    // parameter.
    const bool isBrightness = std::exchange(m_isBrightnessChanged, false) && color->isBrightnessEditable() &&
                              !color->isSwitch() && (param = m_brightnessParam.resolve()) != nullptr;
    const double brightness = isBrightness ? param->getAttrDouble("shared-attribute-value") : 0.0;
    const bool isContrast = std::exchange(m_isContrastChanged, false) && color->isContrastEditable() &&
                            (param = m_contrastParam.resolve()) != nullptr;
    const double contrast = isContrast ? param->getAttrDouble("shared-attribute-value") : 0.0;
    CButton* checkbox = nullptr;
    // Brightness has two possible sources, and isSwitch() decides between them: the slider is used
    // when it is false, the checkbox when it is true. At most one of the two brightness writes
    // below can therefore run.
    const bool isSwitch = std::exchange(m_isSwitchChanged, false) && color->isBrightnessEditable() &&
                          color->isSwitch() && (checkbox = m_switchCheckbox.resolve()) != nullptr;
    const bool isSwitchOn = isSwitch && checkbox->isActive();
    const bool isOpacity = std::exchange(m_isOpacityChanged, false) && color->isOpacityEditable() &&
                           (param = m_opacityParam.resolve()) != nullptr;
    const double opacity = isOpacity ? param->getAttrDouble("shared-attribute-value") : 0.0;

    // From here to the matching reset nothing may return early, or onPaletteUpdatedFromParam would
    // go on postponing its reloads.
    m_isWritingEdits = true;
    CError* err = nullptr;
    if (readout != nullptr) {
        m_isToneWriteGuard = true;
        err = color->setAttribute(CString("tone"), tone, true);
        m_isToneWriteGuard = false;
    }
    if (err == nullptr && isBrightness) {
        const double min = color->getEditableBrightnessMin();
        const double max = color->getEditableBrightnessMax();
        // The reverse of the mapping in loadSelectedColor, rounded to a whole number. With a range
        // of -100 to 100, a slider at 0.333 gives -33.4 and stores -33; a reload then shows 0.335.
        err = color->setAttrInt(CString("brightness"), roundToInt32(brightness * (max - min) + min), true);
    }
    if (err == nullptr && isContrast) {
        err = color->setAttrDouble(CString("contrast"), 1.0 - contrast, true);
    }
    if (err == nullptr && isSwitch) {
        // A switch colour uses just the two ends of its range: on writes the maximum and off the
        // minimum.
        const char* end = isSwitchOn ? "editable-brightness-max" : "editable-brightness-min";
        err = color->setAttrDouble(CString("brightness"), color->getAttrDouble(end), true);
    }
    if (err == nullptr && isOpacity) {
        err = color->setAttrDouble(CString("opacity"), opacity, true);
    }
    m_isWritingEdits = false;
    // Comes after m_isWritingEdits is lowered. The load sets the controls from the stored values
    // and then clears the change flags, which is harmless now that the values of this tick have
    // been written.
    if (err == nullptr && std::exchange(m_isReloadPending, false)) {
        // A tone written by this tick keeps the selectors where the pointer put them, as the guard
        // does for a load that arrives while the tone is written.
        m_isToneWriteGuard = readout != nullptr;
        err = loadSelectedColor();
        m_isToneWriteGuard = false;
    }
    // After a failed write the exchange above was not evaluated, so a noted reload is dropped here
    // and cannot carry over into a later tick.
    m_isReloadPending = false;
    if (err != nullptr) {
        return makeError(err, kCColorPickerSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

} // namespace kep
