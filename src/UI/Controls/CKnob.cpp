/*
 * Draws a rotary control from image layers and turns presses, moves, wheel notches and
 * "adjust-value" events into changes of one element of a UI parameter. beginGesture takes a
 * snapshot of the values and picks a relative or an angle drag; moves then let m_controller change
 * the value, and the difference from the snapshot is carried over to other groups and to linked
 * knobs until finishGesture. The parameter reports back through onUIParamChanged, which stores
 * m_value and asks for a redraw. handleViewAreaUpdate loads geometry and image ranges, prepareDraw
 * builds m_drawList from them, and draw only reads that list.
 */
#include "UI/Controls/CKnob.h"

#include "Core/CError.h"
#include "Core/CObjectClassInfo.h"
#include "Core/Clamp01.h"
#include "Core/RelativeTolerance.h"
#include "Other/CLinearBitmap.h"
#include "Other/GfxRound.h"
#include "UI/CColorSwatch.h"
#include "UI/CDynamicPalette.h"
#include "UI/CGlobalSettings.h"
#include "UI/CParamBridge.h"
#include "UI/CParamGroupSelector.h"
#include "UI/CSector.h"
#include "UI/CUIParam.h"
#include "UI/CValueList.h"
#include "UI/CViewColorSet.h"
#include "UI/Controls/CKnobLabels.h"
#include "UI/Controls/CMultiChangeDisplay.h"
#include "UI/Controls/CUIParamController.h"

#include <algorithm>
#include <cmath>

namespace kep {

namespace {

constexpr const char* kCKnobSourcePath = "UI/Controls/CKnob";
constexpr double kKnobPi = 3.14159265358979323846;
// Compared with the "button" argument of mouse moves and kept in m_gestureButton while a gesture
// runs; finishGesture puts 0 there.
constexpr std::int32_t kKnobLeftButton = 76;
constexpr std::int32_t kKnobRightButton = 82;
// Offsets of the multichange display above the knob, with and without the value labels.
constexpr std::int32_t kDisplayOffsetWithLabels = -62;
constexpr std::int32_t kDisplayOffset = -50;

// The image of range r for t (clamped), or -1 when the range is absent.
std::int32_t frameOf(const CImageRange& r, double t) noexcept
{
    // An absent range has its last image before its first. Callers test for the negative result
    // and draw nothing for it.
    if (r.last < r.first) {
        return -1;
    }
    // Both ends belong to the range: images 10 to 20 give 10 for t = 0, 15 for 0.5 and 20 for 1. A
    // t outside 0 to 1 stays on the end image.
    return roundToInt32(((r.last - r.first) * clamp01(t) + r.first));
}

// Indexed by the Range values, so the order here has to follow that enum. handleViewAreaUpdate
// loads consecutive slices of this table into m_ranges.
const char* const kRangeNames[CKnob::rangeCount] = {
    "Base",        "Indicator",  "LED",       "Color",      "ColorHover", "Hairlines",
    "HairlineZero", "KnobPointer", "KnobLight", "KnobTeeth", "KnobStatic", "KnobStaticColor",
};

} // namespace

CKnob::~CKnob()
{
    m_drawList.clear();
    m_colorSwatch.reset();
    m_globalSettings.reset();
    m_labelMin.reset();
    m_labelMax.reset();
    m_labelValues.reset();
    m_multiChangeDisplay.reset();
    m_linkedKnobs.clear();
}

void CKnob::describeClass(CObjectClassInfo& info)
{
    CView::describeClass(info);
    // The handler makes later changes of "element" take effect. The other settings that init
    // copies into fields get no handler here.
    info.addAttr<&CKnob::attrElement>("element");
    info.addEvent<&CKnob::onAdjustValue>("adjust-value");
    info.addEvent<&CKnob::onKnobLabelValuesChange>("knob-label-values-change");
    info.addEvent<&CKnob::onReadoutEnter>("readout-enter");
    info.addEvent<&CKnob::onReadoutExit>("readout-exit");
    // updateRenderListening names this event when it subscribes to the window, as init names
    // "knob-label-values-change" for the value list. A rename on one side alone cuts the link.
    info.addEvent<&CKnob::onWindowRender>("window-render");
}

CError* CKnob::init()
{
    if (CError* err = CView::init()) {
        return makeError(err, kCKnobSourcePath, __LINE__, getFullName());
    }
    m_colorSwatch.init(this, emptyString, emptyString, nullptr, CString("color-swatch"));
    m_colorSwatch.setLogMissing(true);
    m_globalSettings.init(this, CString("ui.global-settings"));
    m_globalSettings.setLogMissing(true);

    m_isReadoutHovered = false;

    m_isLinkInversed = getAttrBool("is-link-inversed");
    m_isKnobLabels = getAttrBool("is-knob-labels");
    m_centerFractionX = getAttrDouble("center-x");
    m_centerFractionY = getAttrDouble("center-y");
    m_zoneStart = getAttrDouble("zone-start");
    m_zoneEnd = getAttrDouble("zone-end");
    m_innerRadiusFraction = getAttrDouble("inner-radius");
    m_outerRadiusFraction = getAttrDouble("outer-radius");
    m_colorIndex = getAttrInt("color-index");
    m_element = getAttrInt("element");

    m_labelMin.init(this, emptyString, emptyString, nullptr, CString("knob-path-label-min"));
    m_labelMax.init(this, emptyString, emptyString, nullptr, CString("knob-path-label-max"));
    m_labelValues.init(this, emptyString, emptyString, nullptr, CString("knob-path-label-values"));
    m_labelValues.listen(CString("values-changed"), CString("knob-label-values-change"));
    // The direct call fills the two label titles from values the list may already hold, instead of
    // waiting for its next "values-changed".
    if (CError* err = onKnobLabelValuesChange()) {
        return makeError(err, kCKnobSourcePath, __LINE__, getFullName());
    }

    m_isUseKnobPointerColor = getAttrBool("is-use-knob-pointer-color");
    if (CViewColorSet* set = getColorSet()) {
        set->setColorSlotName(0, emptyString);
        set->setColorSlotName(1, CString("Indicator"));
        if (m_isUseKnobPointerColor) {
            // -1 stands for a pointer ramp that has not been built. updatePointerColor later
            // stores the source colour's change count here and fills slot 2 itself, which is why
            // no name is set for that slot in this case.
            m_pointerColorVersion = -1;
        } else {
            CString name("/");
            name.append(swatchColorName());
            set->setColorSlotName(2, name);
        }
        set->setColorSlotName(3, CString("/RulerLabelText"));
        // Slot 4 is the one prepareDraw reads for the opacity of the hover glow, so the number has
        // to match there.
        set->setColorSlotName(4, CString("/KnobHoverGlow"));
    }
    return nullptr;
}

CError* CKnob::initChilds()
{
    if (CError* err = CView::initChilds()) {
        return makeError(err, kCKnobSourcePath, __LINE__, getFullName());
    }
    if (CError* err = findObjectChecked(m_controller, CString(".ui-param-controller"))) {
        // The pointer is cleared on failure, so the null tests in the gesture code hold for a knob
        // whose children are incomplete.
        m_controller = nullptr;
        return makeError(err, kCKnobSourcePath, __LINE__, getFullName());
    }
    m_multiChangeDisplay.init(this, emptyString, emptyString, nullptr, CString("multichange-display"));
    if (CError* err = updateDisabledState()) {
        return makeError(err, kCKnobSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CKnob::deinit()
{
    // Followers must not keep following a leader that is gone.
    if (m_dragMode != 0 || m_isLinksActive) {
        // endGesture is used and not finishGesture: the multichange displays are left alone, and
        // there is no error that could keep the view's own deinit from running.
        endGesture();
    }
    return CView::deinit();
}

const CString& CKnob::swatchColorName()
{
    CColorSwatch* swatch = m_colorSwatch.get();
    return swatch != nullptr ? swatch->getColorName(m_colorIndex) : emptyString;
}

bool CKnob::isEnabled() const noexcept
{
    // A disabled ancestor disables the knob as well, although updateDisabledState sets only the
    // knob's own flag. Handlers therefore ask this method and not isDisabled alone.
    for (const CView* v = this; v != nullptr; v = v->getParentView()) {
        if (v->isDisabled()) {
            return false;
        }
    }
    return true;
}

// ---- value and disabled state ----

CError* CKnob::updateDisabledState()
{
    // A negative element means the knob has nothing to edit. A parameter that is not registered
    // yet does not disable the knob; one that is registered but inactive does.
    const bool disabled = m_element < 0 || (m_uiParam != nullptr && !m_uiParam->isActive());
    if (CError* err = setDisabled(disabled)) {
        return makeError(err, kCKnobSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

void CKnob::onUIParamRegistered(CUIParam* param)
{
    // Other parameters may be reported to this view too; the one named "ui-param" is taken, and
    // later callbacks are matched against it by pointer.
    if (param != nullptr && param->getName() == "ui-param") {
        m_uiParam = param;
    }
}

void CKnob::onUIParamActivated(CUIParam* param)
{
    if (param != nullptr && param == m_uiParam) {
        CError* err = updateDisabledState();
        logErrors(err);
        freeError(err);
    }
}

void CKnob::onUIParamDeactivated(CUIParam* param)
{
    // One path serves both directions, because updateDisabledState asks the parameter itself
    // whether it is active.
    onUIParamActivated(param);
}

CError* CKnob::onUIParamChanged(CUIParam* param, std::int32_t first, std::int32_t count)
{
    // A count of 0 skips the range test, which is how attrElement and endGesture force a fresh
    // read. Otherwise first 4 and count 2 cover the elements 4 and 5.
    if (m_element < 0 || param == nullptr || param != m_uiParam ||
        (count > 0 && (m_element < first || m_element >= first + count))) {
        return nullptr;
    }
    const double value = param->getValue(m_element, -1)[0];
    // Rounding noise causes no redraw. The stored value is left as it was in that case.
    if (!nearlyEqual(value, m_value)) {
        m_value = value;
        invalidate();
    }
    return nullptr;
}

CError* CKnob::attrElement(const CAttrValue& value)
{
    const std::int32_t element = value.getInt(0);
    if (element == m_element) {
        return nullptr;
    }
    // Stored before the two calls below, since both the disabled state and the value read depend
    // on the new element.
    m_element = element;
    if (CError* err = updateDisabledState()) {
        return makeError(err, kCKnobSourcePath, __LINE__, getFullName());
    }
    if (CError* err = onUIParamChanged(m_uiParam, 0, 0)) {
        return makeError(err, kCKnobSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CKnob::onKnobLabelValuesChange()
{
    CValueList* list = m_labelValues.resolve();
    CView* minLabel = m_labelMin.resolve();
    CView* maxLabel = m_labelMax.resolve();
    // The list has to hold exactly two values, the minimum's text and then the maximum's. With any
    // other count both titles stay as they are.
    if (list == nullptr || minLabel == nullptr || maxLabel == nullptr || list->count() != 2) {
        return nullptr;
    }
    if (CError* err = minLabel->setAttribute(CString("title"), *list->getValues()[0], true)) {
        return makeError(err, kCKnobSourcePath, __LINE__, getFullName());
    }
    if (CError* err = maxLabel->setAttribute(CString("title"), *list->getValues()[1], true)) {
        return makeError(err, kCKnobSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

// ---- hover, glow and labels ----

CError* CKnob::setHovered(bool hovered)
{
    // onMouseMove calls this for each move, so an unchanged state has to return before the redraw
    // and the label work.
    if (hovered == m_isHovered) {
        return nullptr;
    }
    // Set before the glow and the labels are updated, because both read this field and take no
    // argument.
    m_isHovered = hovered;
    invalidate();
    updateHoverGlow();
    if (CError* err = updateKnobLabels()) {
        return makeError(err, kCKnobSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CKnob::onMouseEnter()
{
    // Entering the view does not yet mean hovering: the pointer may be in a corner outside the
    // knob's circle. onMouseMove decides that by distance, and here only the linked knobs are
    // looked up.
    if (isEnabled()) {
        resolveLinkedKnobs();
        return nullptr;
    }
    // A knob that was disabled while hovered still carries the old state, so its glow and labels
    // are taken back here.
    if (m_isHovered) {
        m_isHovered = false;
        updateHoverGlow();
        if (CError* err = updateKnobLabels()) {
            return makeError(err, kCKnobSourcePath, __LINE__, getFullName());
        }
    }
    return nullptr;
}

CError* CKnob::onMouseExit()
{
    if (m_isHovered) {
        m_isHovered = false;
        updateHoverGlow();
    }
    // Runs even if the hover was off already. The labels go unless the readout is still hovered,
    // since updateKnobLabels checks both states.
    if (CError* err = updateKnobLabels()) {
        return makeError(err, kCKnobSourcePath, __LINE__, getFullName());
    }
    if (isEnabled()) {
        resolveLinkedKnobs();
    }
    return nullptr;
}

// ---- gestures ----

template <typename Step>
CError* CKnob::eachLinkedKnob(CError* first, Step step)
{
    // Links that still resolve all get the step, even after one has failed. The first error is
    // kept for the caller and later ones are freed. An error passed in as first takes precedence
    // over those of the links.
    for (CTarget<CKnob*>* link : m_linkedKnobs) {
        if (CKnob* k = link->resolve()) {
            CError* err = step(k);
            if (first == nullptr) {
                first = err;
            } else {
                freeError(err);
            }
        }
    }
    return first;
}

CError* CKnob::onMouseMove(CAttrMap& args)
{
    if (!isEnabled()) {
        return nullptr;
    }
    const double x = args.getDouble("x");
    const double y = args.getDouble("y");
    const bool fromLevelMeter = args.getBool("is-from-level-meter");
    const double dx = x - m_centerX;
    const double dy = y - m_centerY;
    // Squared distances are compared, which saves the root. During a drag, or for events sent on
    // by a level meter, the pointer's place does not matter and the knob counts as hovered.
    const bool hovered = m_dragMode != 0 || fromLevelMeter || m_outerRadius * m_outerRadius > dx * dx + dy * dy;
    if (CError* err = setHovered(hovered)) {
        return makeError(err, kCKnobSourcePath, __LINE__, getFullName());
    }
    // A follower moves with its leader's pointer, not with its own.
    if (m_dragMode == 0 || m_isFollowing) {
        return nullptr;
    }
    // The gesture's button is no longer held: its release went elsewhere (another client or the
    // window manager took the grab), so this move ends the gesture as the release would have.
    const CAttrValue* held = args.get(m_gestureButton == kKnobRightButton ? "is-button-r" : "is-button-l");
    // If the event does not carry the button's state, the button counts as still held and the
    // gesture goes on.
    if (held != nullptr && !held->getBool()) {
        if (CError* err = finishGesture()) {
            return makeError(err, kCKnobSourcePath, __LINE__, getFullName());
        }
        return nullptr;
    }

    const std::int32_t button = args.getInt("button");
    const bool right = button == kKnobRightButton;
    const bool left = button == kKnobLeftButton;
    const bool buttonL = args.getBool("is-button-l");
    const bool buttonR = args.getBool("is-button-r");
    const bool linkRequest = right || args.getBool("is-ctrl");
    // In a right-button drag, links run opposite when exactly one of the two holds: the
    // "is-link-inversed" setting or Ctrl at the press. With both set they cancel out and the links
    // follow in the same direction.
    const bool invertLinks = right && m_isLinkInversed != m_isCtrlAtPress;
    const bool vertical = args.getBool("is-level-meter-vertical");
    const bool inverse = args.getBool("is-level-meter-inverse");
    // A vertical meter uses its inverse flag as it stands, a horizontal one the opposite: a
    // horizontal meter without the flag counts as inverted.
    const bool levelMeterInversion = fromLevelMeter && (vertical ? inverse : !inverse);
    const bool multiGroup = m_controller != nullptr && m_controller->isMultiGroupEditing();

    // When the direction flips in mid-gesture, running links are ended and started again, so that
    // they and the snapshot begin from the present values. If links are not requested, the next
    // setLinksActive call ends them again and the new snapshot remains.
    if (levelMeterInversion != m_isLevelMeterInverseInUse) {
        if (m_isLinksActive) {
            for (CTarget<CKnob*>* link : m_linkedKnobs) {
                if (CKnob* k = link->resolve()) {
                    k->endGesture();
                }
            }
            m_isLinksActive = false;
        }
        setLinksActive(true, false, multiGroup, x, y);
        m_isLevelMeterInverseInUse = levelMeterInversion;
    }
    // Called for each move, so pressing Ctrl during a drag brings the links in and letting it go
    // ends them.
    setLinksActive(linkRequest, false, multiGroup, x, y);

    if (CMultiChangeDisplay* own = m_multiChangeDisplay.resolve()) {
        // A linked knob shows its display only while this knob's own display is shown and the
        // links are active; otherwise this same loop hides it.
        const bool show = own->isShown() && m_isLinksActive;
        for (CTarget<CKnob*>* link : m_linkedKnobs) {
            if (CKnob* k = link->resolve()) {
                if (CError* err = k->showMultiChangeDisplay(show)) {
                    return makeError(err, kCKnobSourcePath, __LINE__, getFullName());
                }
            }
        }
    }

    if (m_controller != nullptr) {
        if (m_dragMode == 1) {
            // Shift asks for fine movement, and so does holding the other button as well: the
            // right one during left-button moves or the left one during right-button moves.
            const bool fine = args.getBool("is-shift") || (left && buttonR) || (right && buttonL);
            m_controller->updateDrag(fine, levelMeterInversion, !m_isLinksActive);
        } else {
            setAngleValue(x, y);
        }
    }
    // Measured after the controller has applied this move, since it compares the value now with
    // the snapshot. A display value that went from 40 to 55 gives 15.
    double delta = getGroupDelta();
    if (multiGroup) {
        applyGroupDelta(delta);
    }
    if (m_isLinksActive && m_linkedKnobs.count() > 0) {
        if (invertLinks) {
            delta = -delta;
        }
        for (CTarget<CKnob*>* link : m_linkedKnobs) {
            if (CKnob* k = link->resolve()) {
                // The linked parameter joins the leader's undo record before its value changes,
                // because applyGroupDelta opens no change of its own.
                if (m_controller != nullptr) {
                    m_controller->addLinkedParam(k->m_uiParam);
                }
                k->applyGroupDelta(delta);
            }
        }
    }

    // This knob's own update runs first and its error goes in as the first one, so it wins over
    // errors of the links.
    CError* first = eachLinkedKnob(updateMultiChangeItems(), [](CKnob* k) { return k->updateMultiChangeItems(); });
    if (first != nullptr) {
        return makeError(first, kCKnobSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CKnob::press(CAttrMap& args, bool right)
{
    if (!isEnabled()) {
        return nullptr;
    }
    // A gesture still running lost its release: end it before this press starts anything.
    if (m_dragMode != 0 || m_isLinksActive) {
        if (CError* err = finishGesture()) {
            return makeError(err, kCKnobSourcePath, __LINE__, getFullName());
        }
    }
    const double x = args.getDouble("x");
    const double y = args.getDouble("y");
    const bool doubleClick = args.getBool("is-double-click");
    const bool fromLevelMeter = args.getBool("is-from-level-meter");
    const bool levelMeterVertical = args.getBool("is-level-meter-vertical");
    const bool ctrl = args.getBool("is-ctrl");
    // Kept for the whole gesture: onMouseMove uses the state at the press to choose the links'
    // direction, so Ctrl pressed or released later does not flip them.
    m_isCtrlAtPress = ctrl;
    bool allGroups = args.getBool("is-alt");
    // Alt asks for an edit of several groups. With a bridge that has just one group, the request
    // is dropped and so is the multichange display.
    if (allGroups && m_uiParam != nullptr && m_uiParam->getBridge() != nullptr && m_uiParam->isActive() &&
        m_uiParam->getBridge()->isSingleGroup()) {
        allGroups = false;
    }

    const double dx = x - m_centerX;
    const double dy = y - m_centerY;
    const double d2 = dx * dx + dy * dy;
    bool started = false;
    // Inside the inner circle the drag is forced to be relative, as it is for a level meter. In
    // the ring up to the outer radius beginGesture may choose the angle mode, and beyond that
    // nothing starts.
    if (m_innerRadius * m_innerRadius > d2 || fromLevelMeter) {
        beginGesture(true, doubleClick, allGroups, nullptr, fromLevelMeter, x, y, levelMeterVertical);
        started = true;
    } else if (m_outerRadius * m_outerRadius > d2) {
        beginGesture(false, doubleClick, allGroups, nullptr, false, x, y, false);
        started = true;
    }
    if (started) {
        m_gestureButton = right ? kKnobRightButton : kKnobLeftButton;
        // This has to follow beginGesture, which clears m_isLinksActive and sets the m_dragMode
        // that linked knobs take over. In the other order the link state would be lost at once.
        setLinksActive(right || ctrl, doubleClick, allGroups, x, y);
        if (doubleClick && m_controller != nullptr) {
            // The resets of the knob and its links joined the controller's open record: one step.
            m_controller->getUndoGroup().commit(CString());
        }
    }
    // A press that starts nothing shows nothing either.
    if (CError* err = showMultiChangeDisplay(allGroups && started)) {
        return makeError(err, kCKnobSourcePath, __LINE__, getFullName());
    }
    if (CError* err = updateMultiChangeItems()) {
        return makeError(err, kCKnobSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CKnob::onMousePress(CAttrMap& args)
{
    if (CError* err = press(args, false)) {
        return makeError(err, kCKnobSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CKnob::onMousePressR(CAttrMap& args)
{
    if (CError* err = press(args, true)) {
        return makeError(err, kCKnobSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CKnob::finishGesture()
{
    // The drags are ended before any display is hidden, so an error from a display cannot leave a
    // gesture running.
    endGesture();
    m_gestureButton = 0;
    if (CError* err = showMultiChangeDisplay(false)) {
        return makeError(err, kCKnobSourcePath, __LINE__, getFullName());
    }
    // The displays of linked knobs are hidden whether or not the links were active, and one
    // failing display does not keep the others from being hidden.
    CError* first = eachLinkedKnob(nullptr, [](CKnob* k) { return k->showMultiChangeDisplay(false); });
    if (first != nullptr) {
        return makeError(first, kCKnobSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CKnob::onMouseRelease(CAttrMap&)
{
    // A knob disabled while its gesture ran still ends it.
    if (!isEnabled() && m_dragMode == 0 && !m_isLinksActive) {
        return nullptr;
    }
    if (CError* err = finishGesture()) {
        return makeError(err, kCKnobSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CKnob::onMouseReleaseR(CAttrMap& args)
{
    if (CError* err = onMouseRelease(args)) {
        return makeError(err, kCKnobSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CKnob::onMouseCancel()
{
    // Without a running gesture there is nothing to end, and the cancel goes straight on to the
    // view's handling.
    if (m_dragMode != 0 || m_isLinksActive) {
        if (CError* err = finishGesture()) {
            return makeError(err, kCKnobSourcePath, __LINE__, getFullName());
        }
    }
    return CView::onMouseCancel();
}

CError* CKnob::onMouseCancelR()
{
    if (m_dragMode != 0 || m_isLinksActive) {
        if (CError* err = finishGesture()) {
            return makeError(err, kCKnobSourcePath, __LINE__, getFullName());
        }
    }
    return CView::onMouseCancelR();
}

void CKnob::beginGesture(bool forceRelative, bool doubleClick, bool allGroups, CKnob* leader, bool fromLevelMeter,
                         double x, double y, bool levelMeterVertical)
{
    // A linked knob is started by its leader without a test of its own enabled state. On this
    // early return no field changes, so m_dragMode stays as it was.
    if ((leader == nullptr && !isEnabled()) || m_element < 0 || m_controller == nullptr) {
        return;
    }
    if (doubleClick) {
        // The reset joins the leader's open record, which the press files once for all.
        CUIParamUndoGroup& undo = (leader != nullptr ? leader->m_controller : m_controller)->getUndoGroup();
        // -1 means that no undo record is open, and then there is nothing to join.
        if (undo.getOpenUndoId() != -1) {
            undo.addParam(m_uiParam);
        }
        // A double click sets no drag mode. m_dragMode stays 0, so later moves with the button
        // still down change nothing.
        m_controller->resetToDefault(m_element, 1);
    } else {
        // Taken before the drag changes any value. getGroupDelta measures against this snapshot
        // and applyGroupDelta writes relative to it.
        collectGroupValues(m_snapshot, !allGroups);
        CGlobalSettings* settings = m_globalSettings.resolve();
        // The angle mode needs the global setting; if the settings cannot be resolved, the knob
        // falls back to the relative drag.
        if (forceRelative || settings == nullptr || !settings->radialKnobMode) {
            m_dragMode = 1;
            // The view's position at the start is what endGesture needs to find out how far the
            // knob has moved on screen meanwhile.
            m_areaStartX = getTotalRect().x;
            m_areaStartY = getTotalRect().y;
            m_controller->beginDrag(1, m_element, 1, leader != nullptr ? leader->m_controller : nullptr, fromLevelMeter,
                                    levelMeterVertical);
        } else {
            m_dragMode = 2;
            m_controller->beginDrag(2, m_element, 1, nullptr, fromLevelMeter, levelMeterVertical);
            if (leader == nullptr) {
                // In angle mode the value jumps to the pointer at the press itself, before the
                // first move.
                setAngleValue(x, y);
            } else if (m_uiParam != nullptr) {
                // A follower's jump belongs to the leader's step, not to a record of its own.
                const double value = angleValue(x, y);
                if (std::isfinite(value)) {
                    leader->m_controller->addLinkedParam(m_uiParam);
                    UIValue v = m_uiParam->getValue(m_element);
                    // Only the first component is replaced. The rest of the value was read just
                    // before and goes back unchanged.
                    v[0] = value;
                    m_uiParam->setValue(m_element, -1, v);
                }
            }
        }
    }
    // The flag makes onMouseMove leave this knob alone while its leader drives it. After a double
    // click there is no drag, so it stays off.
    m_isFollowing = leader != nullptr && m_dragMode != 0;
    // A gesture starts without links; press turns them on afterwards through setLinksActive. A
    // follower stays without links of its own, so knobs that name each other do not start one
    // another in circles.
    m_isLinksActive = false;
    m_isLevelMeterInverseInUse = false;
    resolveLinkedKnobs();
}

void CKnob::endGesture()
{
    // Remembered before the mode is cleared, because only a relative drag has a start position to
    // correct.
    const bool wasRelative = m_dragMode == 1;
    m_dragMode = 0;
    m_isFollowing = false;
    if (m_controller != nullptr) {
        if (wasRelative) {
            // The cursor goes back over the knob where it is now (the window may have scrolled).
            m_controller->getDragInfo().moveStart(getTotalRect().x - m_areaStartX, getTotalRect().y - m_areaStartY);
        }
        // The start position has to be moved before this call closes the drag. If the view has
        // scrolled down by 30 since the press, the start moves by 30 too.
        m_controller->endDrag();
    }
    // Reads the parameter once more, so m_value matches what the gesture has left behind.
    logAndFree(onUIParamChanged(m_uiParam, 0, 0));
    if (m_isLinksActive) {
        for (CTarget<CKnob*>* link : m_linkedKnobs) {
            if (CKnob* k = link->resolve()) {
                k->endGesture();
            }
        }
        m_isLinksActive = false;
        m_isLevelMeterInverseInUse = false;
    }
}

void CKnob::setLinksActive(bool request, bool doubleClick, bool allGroups, double x, double y)
{
    // Acts only when the request differs from the present state, so repeating the same request
    // costs nothing and restarts no link.
    if (request && !m_isLinksActive) {
        m_isLinksActive = true;
        // A new snapshot makes the links follow only what comes after they joined. If the knob
        // went from 20 to 50 before Ctrl was pressed and then on to 60, they move by 10 and not by
        // 40.
        collectGroupValues(m_snapshot, !allGroups);
        for (CTarget<CKnob*>* link : m_linkedKnobs) {
            if (CKnob* k = link->resolve()) {
                // Linked knobs take over this knob's mode: a relative drag here forces one there.
                k->beginGesture(m_dragMode == 1, doubleClick, allGroups, this, false, x, y, false);
            }
        }
    } else if (!request && m_isLinksActive) {
        for (CTarget<CKnob*>* link : m_linkedKnobs) {
            if (CKnob* k = link->resolve()) {
                k->endGesture();
            }
        }
        m_isLinksActive = false;
    }
}

void CKnob::resolveLinkedKnobs()
{
    const CObject* parent = getParent();
    // A list that has been filled is kept and not rebuilt. While it is empty, the next call tries
    // again.
    if (m_linkedKnobs.count() > 0 || parent == nullptr) {
        return;
    }
    CStringList paths;
    // The attribute holds paths separated by spaces. They are resolved from the parent, and
    // ".knob-base" is appended to each to reach the knob inside the named control.
    getAttrString("linked-knob").split(paths, U' ', true, true);
    for (const CString* path : paths) {
        CString knobPath(*path);
        knobPath.append(CString(".knob-base"));
        const CString fullName = parent->resolveFullName(knobPath);
        // A path that leads back to this knob is skipped, since the knob would otherwise become
        // its own follower and get each change twice.
        if (fullName.isEmpty() || fullName == getFullName()) {
            continue;
        }
        CTarget<CKnob*>* link = m_linkedKnobs.addNew();
        link->init(this, fullName);
        link->setLogMissing(true);
    }
}

// Maps the pointer's direction to 0 to 1 along a zone that runs from the start over the left and
// the top to the end. With start 0.875 and end 0.625 the zone spans 0.75 of a turn, and a pointer
// straight up (0.25) gives (0.25 + 1 - 0.875) / 0.75 = 0.5.
double CKnob::angleValue(double x, double y) const noexcept
{
    // A turn fraction in view coordinates (y down): 0.5 right, 0.75 down, 0 or 1 left, 0.25 up.
    const double a = std::atan2(y - m_centerY, x - m_centerX) / (2.0 * kKnobPi) + 0.5;
    const double zs = m_zoneStart;
    const double ze = m_zoneEnd;
    // With start 0.875 and end 0.625 the middle of the dead zone is 0.75: a pointer at 0.8 gives 0
    // and one at 0.7 gives 1.
    if (zs > a && a > ze) {
        // The dead zone between the end and the start snaps to the nearer end.
        return a > (zs + ze) / 2.0 ? 0.0 : 1.0;
    }
    // The turn fraction jumps from 1 to 0 at the left, inside the zone. Adding 1 to the part after
    // the jump makes the zone one unbroken stretch.
    return a < ze ? (a + 1.0 - zs) / (ze + 1.0 - zs) : (a - zs) / (ze + 1.0 - zs);
}

void CKnob::setAngleValue(double x, double y)
{
    const double value = angleValue(x, y);
    // Zones whose span is empty give no value.
    if (m_controller != nullptr && std::isfinite(value)) {
        m_controller->setAbsoluteValue(value);
    }
}

CError* CKnob::onMouseWheel(CAttrMap& args)
{
    if (!isEnabled() || m_element < 0 || m_controller == nullptr) {
        return nullptr;
    }
    const double delta = args.getDouble("delta");
    const bool fine = args.getBool("is-shift");
    const bool ctrl = args.getBool("is-ctrl");
    resolveLinkedKnobs();
    CUIParamUndoGroup& undo = m_controller->getUndoGroup();
    // The plain path: no links to move, no open record to share, or a change already running. Each
    // controller then handles its own notch.
    if (!ctrl || m_linkedKnobs.count() == 0 || undo.getOpenUndoId() == -1 || m_controller->isChangeOpen()) {
        m_controller->applyWheel(m_element, 1, fine, delta);
        if (ctrl) {
            for (CTarget<CKnob*>* link : m_linkedKnobs) {
                if (CKnob* k = link->resolve(); k != nullptr && k->m_controller != nullptr) {
                    k->m_controller->applyWheel(m_element, 1, fine, delta);
                }
            }
        }
        return nullptr;
    }
    // The knob's notch and its links' notches form one step: each keeps the controller's open
    // record instead of opening one of its own, and the record is filed once at the end.
    const auto notch = [&](CUIParamController* c) {
        c->resolveLinks();
        CUIParam* param = c->getUIParam();
        if (param == nullptr) {
            return;
        }
        undo.addParam(param);
        param->beginChange(false, -1, nullptr, true);
        c->applyWheel(m_element, 1, fine, delta);
        param->endChange(true);
    };
    // This knob goes first, then its links. All of them add to the same record, which has to stay
    // open until the commit after the loop.
    notch(m_controller);
    for (CTarget<CKnob*>* link : m_linkedKnobs) {
        if (CKnob* k = link->resolve(); k != nullptr && k->m_controller != nullptr) {
            notch(k->m_controller);
        }
    }
    undo.commit(CString());
    return nullptr;
}

CError* CKnob::onAdjustValue(CAttrMap& args)
{
    if (!isEnabled() || m_uiParam == nullptr || !m_uiParam->isActive()) {
        return nullptr;
    }
    bool ok = false;
    const double delta = parseDouble(args.getString("delta"), &ok);
    // Text that is no number, an infinite amount and zero are all dropped before a change is
    // opened, so they leave no undo step.
    if (!ok || !std::isfinite(delta) || delta == 0.0) {
        return nullptr;
    }
    CKnobGroupValues values;
    collectGroupValues(values, false);
    for (std::int32_t i = 0; i < values.count(); ++i) {
        // The amount is taken away, not added: a display value of 5 with "delta" 2 becomes 3. A
        // negative "delta" raises the value.
        values.values[i] -= delta;
    }
    applyGroupValues(values);
    return nullptr;
}

// ---- group values ----

void CKnob::collectGroupValues(CKnobGroupValues& out, bool onlyCurrent)
{
    // Cleared before the checks, so each early return leaves an empty set. Loops over it then do
    // nothing, and find has no entry to match.
    out.clear();
    if (m_uiParam == nullptr || m_element < 0 || !m_uiParam->isActive()) {
        return;
    }
    CParamGroupSelector* selector = m_uiParam->getGroupSelector();
    if (selector == nullptr) {
        return;
    }
    bool all = false;
    if (!onlyCurrent) {
        CParamBridge* showAll = nullptr;
        logAndFree(findObjectByAttr(showAll, CString("show-all-channels-bridge"), false));
        // Even when the caller allows several groups, they are used only if the bridge is found
        // and its value is at least 0.5. Otherwise the current group alone is collected.
        all = showAll != nullptr && showAll->getPlainValue(0, 0)[0] >= 0.5;
    }
    if (!all) {
        std::int32_t g = selector->getGroup();
        // A negative group means that the selector names none, and the parameter's own current
        // group stands in. getGroupDelta uses the same rule, so both look at the same group.
        if (g < 0) {
            g = m_uiParam->getCurrentGroup();
        }
        // The groups list stays empty for a single group, and applyGroupValues turns that into a
        // null pointer for beginChange.
        out.entryGroups.add(g);
        out.values.add(m_uiParam->toDisplayValue(0, m_uiParam->getValue(m_element, g)[0]));
        return;
    }
    CArray<std::int32_t> active;
    selector->getActiveGroups(active);
    for (const std::int32_t g : active) {
        bool known = false;
        for (const std::int32_t listed : out.groups) {
            known = known || listed == g;
        }
        // groups holds each number once, while entryGroups runs parallel to values. Active groups
        // 1, 3, 1 give groups 1, 3 and entryGroups 1, 3, 1.
        if (!known) {
            out.groups.add(g);
        }
        out.entryGroups.add(g);
        out.values.add(m_uiParam->toDisplayValue(0, m_uiParam->getValue(m_element, g)[0]));
    }
}

void CKnob::applyGroupValues(const CKnobGroupValues& values)
{
    if (m_uiParam == nullptr || m_element < 0 || !m_uiParam->isActive()) {
        return;
    }
    // The whole loop sits between one beginChange and one endChange, so all groups change
    // together.
    m_uiParam->beginChange(false, -1, values.groups.isEmpty() ? nullptr : &values.groups, false);
    for (std::int32_t i = 0; i < values.count(); ++i) {
        UIValue v = m_uiParam->getValue(m_element, values.entryGroups[i]);
        v[0] = m_uiParam->fromDisplayValue(0, values.values[i]);
        m_uiParam->setValue(m_element, values.entryGroups[i], v);
    }
    m_uiParam->endChange(false);
}

double CKnob::getGroupDelta()
{
    if (m_uiParam == nullptr || !m_uiParam->isActive() || m_uiParam->getGroupSelector() == nullptr) {
        return 0.0;
    }
    CKnobGroupValues fresh;
    // Several groups are allowed here whatever the snapshot holds, and the value is then looked up
    // by group number and not by position.
    collectGroupValues(fresh, false);
    std::int32_t g = m_uiParam->getGroupSelector()->getGroup();
    if (g < 0) {
        g = m_uiParam->getCurrentGroup();
    }
    const std::int32_t then = m_snapshot.find(g);
    const std::int32_t now = fresh.find(g);
    // If the current group changed during the gesture and is not in the snapshot, there is nothing
    // to compare with, and 0 keeps the other values where they are.
    return then >= 0 && now >= 0 ? fresh.values[now] - m_snapshot.values[then] : 0.0;
}

void CKnob::applyGroupDelta(double delta)
{
    if (m_uiParam == nullptr || m_element < 0 || !m_uiParam->isActive()) {
        return;
    }
    // No change bracket: the leader's gesture holds the undo step.
    for (std::int32_t i = 0; i < m_snapshot.count(); ++i) {
        UIValue v = m_uiParam->getValue(m_element, m_snapshot.entryGroups[i]);
        // Written from the snapshot and not from the present value, so repeated moves do not add
        // up. From 30, deltas of 10 and then 20 give 40 and then 50, not 60. The sum is made in
        // display units and converted back.
        v[0] = m_uiParam->fromDisplayValue(0, m_snapshot.values[i] + delta);
        m_uiParam->setValue(m_element, m_snapshot.entryGroups[i], v);
    }
}

CError* CKnob::showMultiChangeDisplay(bool show)
{
    CMultiChangeDisplay* display = m_multiChangeDisplay.resolve();
    if (display == nullptr) {
        return nullptr;
    }
    // The offset is set before the display is shown, so it comes up in place. It sits higher when
    // value labels are on, -62 instead of -50. Hiding needs no offset.
    if (show) {
        const CGlobalSettings* settings = m_globalSettings.resolve();
        const std::int32_t offset =
            settings != nullptr && settings->showKnobLabels ? kDisplayOffsetWithLabels : kDisplayOffset;
        if (CError* err = display->setAttrInt(CString("offset-y"), offset, true)) {
            return makeError(err, kCKnobSourcePath, __LINE__, getFullName());
        }
    }
    if (CError* err = display->showDisplay(show)) {
        return makeError(err, kCKnobSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CKnob::updateMultiChangeItems()
{
    CMultiChangeDisplay* display = m_multiChangeDisplay.resolve();
    if (display == nullptr) {
        return nullptr;
    }
    if (CError* err = display->updateItems()) {
        return makeError(err, kCKnobSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CKnob::onReadoutEnter()
{
    // Hovering the readout turns the glow off but keeps the labels on: updateHoverGlow needs this
    // flag to be false, while updateKnobLabels accepts either kind of hover.
    m_isReadoutHovered = true;
    updateHoverGlow();
    if (CError* err = updateKnobLabels()) {
        return makeError(err, kCKnobSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CKnob::onReadoutExit()
{
    m_isReadoutHovered = false;
    updateHoverGlow();
    if (CError* err = updateKnobLabels()) {
        return makeError(err, kCKnobSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CKnob::onWindowRender()
{
    // The render event drives the fade. Each one recomputes the level from the time, so the speed
    // does not depend on the frame rate.
    if (m_isGlowAnimating) {
        updateHoverGlow();
    }
    return nullptr;
}

void CKnob::updateHoverGlow()
{
    const double now = getTime();
    const bool target = m_isHovered && !m_isReadoutHovered;
    const double targetLevel = target ? 1.0 : 0.0;
    // A negative start means that no fade has run yet. If the glow stands at 0.3 when the target
    // turns to 0, the start is set back by 0.7 of the fade time, so the level goes on from 0.3
    // without a jump.
    if (target != m_glowTarget || m_glowStart < 0.0) {
        m_glowTarget = target;
        // A reversed fade goes on from the level reached.
        m_glowStart = now - (1.0 - std::fabs(targetLevel - m_glow)) * kGlowFadeTime;
    }
    const double b = clamp01((now - m_glowStart) / kGlowFadeTime);
    // Fading in gives b itself, fading out 1 - b.
    m_glow = targetLevel * b + (1.0 - targetLevel) * (1.0 - b);
    invalidate();
    // Once b reaches 1 the fade is over, and the next line stops listening to the window, so an
    // idle knob gets no render events from it.
    m_isGlowAnimating = !nearlyEqual(b, 1.0);
    updateRenderListening();
}

void CKnob::updateRenderListening()
{
    // m_isListeningToRender keeps the calls paired: repeated updates neither subscribe twice nor
    // cancel a subscription that is not there.
    if (m_isGlowAnimating && !m_isListeningToRender) {
        const CView* root = getRootView() != nullptr ? getRootView() : this;
        // The window's name is stored, so that the later unlisten uses the same name as the listen
        // even if the attribute has changed since.
        m_renderSource = root->getAttrString("window");
        listenObject(m_renderSource, CString("render"), CString("window-render"));
        m_isListeningToRender = true;
    } else if (!m_isGlowAnimating && m_isListeningToRender) {
        unlistenObject(m_renderSource, CString("render"));
        m_isListeningToRender = false;
    }
}

CError* CKnob::updateKnobLabels()
{
    if ((!m_isHovered && !m_isReadoutHovered) || !isEnabled()) {
        if (m_labels != nullptr) {
            // The release is posted, so a new labels child may exist before the old one is gone;
            // the old one keeps its own name until then.
            m_labels->releaseBridged();
            m_labels = nullptr;
        }
        m_isLabelsShown = false;
        return nullptr;
    }
    if (!m_isKnobLabels || m_isLabelsShown) {
        return nullptr;
    }
    CGlobalSettings* settings = m_globalSettings.resolve();
    if (settings == nullptr || !settings->showKnobLabels) {
        return nullptr;
    }
    if (m_labels == nullptr) {
        CAttrMap attrs;
        attrs.setLiteral("bridge", getAttrString("bridge"));
        attrs.setLiteral("group-selector", getAttrString("group-selector"));
        attrs.setInt("knob-label-count", getAttrInt("knob-label-count"));
        CKnobLabels* labels = nullptr;
        CError* err = createChild(labels, getAttrString("knob-labels-tag"), CString("knob-labels"), true, &attrs);
        // A child that failed in its phases stays attached: keep it so the hover's end releases it.
        m_labels = labels;
        if (err != nullptr) {
            return makeError(err, kCKnobSourcePath, __LINE__, getFullName());
        }
        // The child's size is needed for the centering below, so the layout has to run first.
        if (CError* layoutErr = updateLayout()) {
            return makeError(layoutErr, kCKnobSourcePath, __LINE__, getFullName());
        }
    }
    // The child is centered on the knob and its window position snapped to a whole pixel before
    // the knob's own position is taken off again. With the knob at 100 and 60 wide and a child 80
    // wide, the child starts at 90, which makes a border of -10.
    const CRectD& knob = getTotalRect();
    const CRectD& child = m_labels->getTotalRect();
    if (CViewArea* area = m_labels->getArea()) {
        area->setOuterBorderLeft(static_cast<double>(snapToPixel(knob.x + knob.width * 0.5 - child.width * 0.5)) - knob.x);
        area->setOuterBorderTop(static_cast<double>(snapToPixel(knob.y + knob.height * 0.5 - child.height * 0.5)) - knob.y);
    }
    if (CError* err = m_labels->setState(CString("show"), false)) {
        return makeError(err, kCKnobSourcePath, __LINE__, getFullName());
    }
    if (CError* err = m_labels->onScaleValuesChange()) {
        return makeError(err, kCKnobSourcePath, __LINE__, getFullName());
    }
    // Set only after all steps have succeeded, so a failed attempt is repeated at the next update.
    m_isLabelsShown = true;
    return nullptr;
}

// ---- drawing ----

CError* CKnob::handleViewAreaUpdate(const CRectD& total, const CRectD& clip)
{
    if (CError* err = CView::handleViewAreaUpdate(total, clip)) {
        return makeError(err, kCKnobSourcePath, __LINE__, getFullName());
    }
    m_imageX = 0;
    m_imageY = 0;
    getAlignedImageCoords(0, true, 0, 0, 1, m_imageX, m_imageY);
    m_centerX = m_centerFractionX * total.width;
    m_centerY = m_centerFractionY * total.height;
    // Both radii are fractions of the width, so the hit area stays a circle even in a view that is
    // not square.
    m_innerRadius = m_innerRadiusFraction * total.width;
    m_outerRadius = m_outerRadiusFraction * total.width;

    // 0, 0 stands for no zero mark, and prepareDraw tests for just that.
    m_zeroLineX = 0;
    m_zeroLineY = 0;
    if (m_uiParam != nullptr) {
        const double d0 = m_uiParam->toDisplayValue(0, 0.0);
        const double d1 = m_uiParam->toDisplayValue(0, 1.0);
        // Equal display ends (or ends that are not numbers) have no zero crossing to mark.
        const double l = d1 != d0 ? -d0 / (d1 - d0) : NAN;
        // No mark is set within 5 percent of the ends or close to the middle. A display range of
        // -12 to 12 crosses zero at 0.5 and gets none; -10 to 30 crosses at 0.25 and does.
        if (std::isfinite(l) && l >= 0.05 && l <= 0.95 && !(l > 0.45 && l < 0.55)) {
            // Position 0 lies at 225 degrees, lower left, and position 1 at -45, lower right. 0.25
            // gives 157.5 degrees. The sine is subtracted below because y grows downwards.
            const double theta = (l * -270.0 + 225.0) * kKnobPi / 180.0;
            m_zeroLineX = m_imageX + roundToInt32((std::cos(theta) * m_outerRadius));
            m_zeroLineY = m_imageY - roundToInt32((std::sin(theta) * m_outerRadius));
        }
    }

    const CImageSet* set = getImageSet();
    const auto hasRange = [&](const char* name) { return set != nullptr && set->ranges().find(CString(name)) != nullptr; };
    // The image set's range names choose the layout, and "KnobTeeth" wins if "BG" is there too.
    // prepareDraw switches on the same numbers.
    m_layoutKind = hasRange("KnobTeeth") ? 4 : (hasRange("BG") ? 2 : 1);
    if (m_layoutKind == 1) {
        m_ranges[rangeBase] = getImageRange(emptyString);
    } else {
        // Each layout loads one unbroken run of Range values, so moving an enumerator changes
        // which images get loaded.
        const std::int32_t first = m_layoutKind == 2 ? rangeBase : rangeKnobPointer;
        const std::int32_t end = m_layoutKind == 2 ? rangeHairlineZero : rangeKnobStaticColor;
        for (std::int32_t r = first; r <= end; ++r) {
            m_ranges[r] = getImageRange(CString(kRangeNames[r]));
        }
    }
    return nullptr;
}

void CKnob::addEntry(std::int32_t image, std::int32_t layerIndex, std::int32_t x, std::int32_t y, bool plainOpacity,
                     double opacity)
{
    CImageSet* set = getImageSet();
    // A missing image or layer adds nothing and raises no error. That lets prepareDraw ask for
    // layers that not every image set has.
    if (set == nullptr || image < 0 || image >= set->images().count()) {
        return;
    }
    CImage* img = set->imageAt(image);
    if (img == nullptr || layerIndex < 0 || layerIndex >= img->layers().count()) {
        return;
    }
    CImageLayer* layer = img->layers()[layerIndex];
    CViewColorSet* colors = getColorSet();
    CColor* color = colors != nullptr ? colors->getColor(layer->colorSlot) : nullptr;
    DrawEntry entry;
    entry.x = x;
    entry.y = y;
    entry.image = image;
    entry.layerIndex = layerIndex;
    // Colour and opacity are worked out here, so draw only has to place finished layers.
    prepareLayerDraw(entry.layer, layer, color, false, plainOpacity, opacity);
    m_drawList.add(entry);
}

void CKnob::updatePointerColor()
{
    CViewColorSet* colors = getColorSet();
    if (colors == nullptr) {
        return;
    }
    CViewColorSet* root = colors->getRootColors();
    // The root view's palette is preferred; the knob's own serves when the root has none.
    CDynamicPalette* palette = root != nullptr && root->getPalette() != nullptr ? root->getPalette() : colors->getPalette();
    if (palette == nullptr) {
        return;
    }
    const CColor* source = palette->findColor(swatchColorName(), 0.0);
    // The ramp is rebuilt only when the source colour's change count has moved, since this runs
    // for each prepared frame.
    if (source == nullptr || source->changeCount() == m_pointerColorVersion) {
        return;
    }
    const std::uint8_t* full = source->entry(255); // white without a ramp
    m_pointerColor.buildSaturatedRamp(full[0] / 255.0, full[1] / 255.0, full[2] / 255.0);
    m_pointerColorVersion = source->changeCount();
    // The colour set gets the address of a member, not a new object, so the ramp must stay in
    // place for as long as slot 2 refers to it.
    colors->setRawColor(2, &m_pointerColor);
}

bool CKnob::prepareDraw()
{
    // Has to come before the entries are built, because addEntry takes each layer's colour from
    // the slots at that moment.
    if (m_isUseKnobPointerColor) {
        updatePointerColor();
    }
    m_drawList.clear();
    CImageSet* set = getImageSet();
    const std::int32_t offset = set != nullptr ? set->findRange(getImageSetRangeName()) : 0;
    const CImageRange* r = m_ranges;
    switch (m_layoutKind) {
    case 2: {
        const auto at = [&](Range range, double t) {
            const std::int32_t frame = frameOf(r[range], t);
            if (frame >= 0) {
                addEntry(frame + offset, 0, m_imageX, m_imageY, false, 1.0);
            }
        };
        // Entries are painted in the order they are added: the hairlines lie at the bottom and the
        // indicator on top.
        at(rangeHairlines, 0.0);
        if (m_zeroLineX != 0 || m_zeroLineY != 0) {
            if (const std::int32_t frame = frameOf(r[rangeHairlineZero], 0.0); frame >= 0) {
                addEntry(frame + offset, 0, m_zeroLineX, m_zeroLineY, false, 1.0);
            }
        }
        addEntry(offset, 0, m_imageX, m_imageY, false, 1.0);
        // A glow of 0 adds no entry at all, and the finite test keeps a level that is not a number
        // out of the opacity.
        if (std::isfinite(m_glow) && m_glow != 0.0) {
            CViewColorSet* colors = getColorSet();
            const CColor* glowColor = colors != nullptr ? colors->getColor(4) : nullptr;
            const double opacity = m_glow * (glowColor != nullptr ? glowColor->opacity() : 1.0);
            if (const std::int32_t frame = frameOf(r[rangeColorHover], 0.0); frame >= 0) {
                // The glow colour's opacity is in the level already.
                addEntry(frame + offset, 0, m_imageX, m_imageY, true, opacity);
            }
        }
        // Whole degrees keep rim, LED and indicator in step. A value giving 137 makes (137 + 45) %
        // 10 = 2, so a rim range of ten images shows its third one. Below zero, frameOf clamps a
        // negative remainder to the first.
        const std::int64_t deg = roundToInt64(m_value * 270.0);
        // The rim turns through its frames once per 10 degrees; the remainder keeps the sign.
        at(rangeBase, static_cast<double>((deg + 45) % 10) / 9.0);
        at(rangeLED, static_cast<double>(deg) / 270.0);
        at(rangeColor, 0.0);
        at(rangeIndicator, static_cast<double>(deg) / 270.0);
        break;
    }
    case 4: {
        const auto at = [&](std::int32_t image) {
            if (image >= 0) {
                addEntry(image, 0, m_imageX, m_imageY, false, 1.0);
            }
        };
        at(frameOf(r[rangeKnobStatic], 0.0));
        const CImageRange& teeth = r[rangeKnobTeeth];
        // The number of teeth images, both ends counted. The test below also keeps the remainder
        // from dividing by zero when the range is absent.
        const std::int64_t cycle = static_cast<std::int64_t>(teeth.last) - teeth.first + 1;
        if (cycle > 0) {
            const CImageRange& pointer = r[rangeKnobPointer];
            // The teeth advance one image for each pointer step and start over after the last.
            // With a pointer range of 0 to 100, a value of 0.37 gives step 37; eight teeth images
            // then show number 5, counted from 0.
            const std::int64_t n = roundToInt64((pointer.last - pointer.first) * m_value);
            // A non-negative remainder, so a value below 0 never picks an image before the range.
            at(static_cast<std::int32_t>((n % cycle + cycle) % cycle + teeth.first));
        }
        at(frameOf(r[rangeKnobPointer], m_value));
        at(frameOf(r[rangeKnobStaticColor], 0.0));
        at(frameOf(r[rangeKnobLight], m_value));
        break;
    }
    default: {
        if (set != nullptr && set->images().count() > 200) {
            addEntry(200, 0, m_imageX, m_imageY, false, 1.0);
        }
        // The current range's own frame, not shifted by its offset a second time.
        if (const std::int32_t frame = frameOf(r[rangeBase], m_value); frame >= 0) {
            // Two layers of the value's own image come first, then layer 2 of the image at offset
            // covers them.
            addEntry(frame, 0, m_imageX, m_imageY, false, 1.0);
            addEntry(frame, 1, m_imageX, m_imageY, false, 1.0);
        }
        addEntry(offset, 2, m_imageX, m_imageY, false, 1.0);
        break;
    }
    }
    return true;
}

void CKnob::draw(CSector* sector)
{
    if (sector->target == nullptr) {
        return;
    }
    for (const DrawEntry& entry : m_drawList) {
        if (entry.layer != nullptr) {
            // The entries are in the view's window coordinates. Taking off the sector's origin
            // gives the place in its bitmap: x = 110 in a sector that starts at 100 is drawn at
            // 10.
            sector->target->drawLayer(*entry.layer, entry.x - sector->x, entry.y - sector->y, sector->clipRect);
        }
    }
}

} // namespace kep
