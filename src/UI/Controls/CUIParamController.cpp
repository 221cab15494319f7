/*
 * Turns drags, wheel steps, resets and scale commands into writes of one component of a UI
 * parameter. A drag runs beginDrag, then updateDrag or setAbsoluteValue, then endDrag; the start
 * values and axis taken at its beginning are the base of the relative updates. The parameter's
 * change is opened by the first write and closed with a single undo commit. While an update timer
 * exists, drag values wait in a queue that its tick, or the end of the drag, writes out. The event
 * handlers are thin entries to these same methods.
 */
#include "UI/Controls/CUIParamController.h"

#include "Audio/CAudioInterfaceClient.h"
#include "Audio/CAudioParamConverter.h"
#include "Audio/CAudioParamInfo.h"
#include "Core/CError.h"
#include "Core/RoundHalfAway.h"
#include "UI/CGlobalSettings.h"
#include "UI/CParamBridge.h"
#include "UI/CUIParam.h"
#include "UI/CUpdateTimer.h"
#include "UI/CValueList.h"
#include "UI/CViewArea.h"

#include <algorithm>
#include <cmath>

namespace kep {

namespace {

constexpr const char* kCUIParamControllerSourcePath = "UI/Controls/CUIParamController";

// The coefficients of the settings' default precisions, for an editor without "ui.global-settings".
constexpr double kControllerDragPrecision = 0.8;
constexpr double kDefaultWheelPrecision = 0.5;
constexpr double kDefaultShiftPrecision = 0.5;

} // namespace

void CUIParamController::describeClass(CObjectClassInfo& info)
{
    CView::describeClass(info);
    info.addAttr<&CUIParamController::attrUpdateFps>("update-fps");
    info.addEvent<&CUIParamController::onAdvanceScale>("advance-scale");
    info.addEvent<&CUIParamController::onAdvanceShift>("advance-shift");
    info.addEvent<&CUIParamController::onFinishScale>("finish-scale");
    info.addEvent<&CUIParamController::onFinishShift>("finish-shift");
    info.addEvent<&CUIParamController::onScale>("scale");
    info.addEvent<&CUIParamController::onStartScale>("start-scale");
    info.addEvent<&CUIParamController::onStartShift>("start-shift");
    // setUpdateFps routes the timer's "tick" to this event name, so the two strings must stay the
    // same.
    info.addEvent<&CUIParamController::onUpdateTimer>("update-timer");
}

CError* CUIParamController::init()
{
    if (CError* err = CView::init()) {
        return makeError(err, kCUIParamControllerSourcePath, __LINE__, getFullName());
    }
    m_isAxisZero = getAttrBool("is-axis-zero");
    m_isParamMinMaxEnabled = getAttrBool("is-param-min-max-enabled");
    m_useFirstElementReset = getAttrBool("use-first-element-reset");
    // Without the product template's values a controller drags vertically at sensitivity 1.
    m_isVertical = attributes().find(CString("is-vertical")) == nullptr || getAttrBool("is-vertical");
    m_sensitivity = attributes().find(CString("sensitivity")) != nullptr ? getAttrDouble("sensitivity") : 1.0;
    m_forcedMasterController.init(this, emptyString, emptyString, nullptr, CString("forced-master-controller"));
    m_globalSettings.init(this, CString("ui.global-settings"));
    m_globalSettings.setLogMissing(true);
    m_interfaceClient.init(this, emptyString, emptyString, nullptr, CString("interface-client"));
    if (CAudioInterfaceClient* client = m_interfaceClient.resolve()) {
        m_undoGroup.init(client);
    }
    return nullptr;
}

CError* CUIParamController::deinit()
{
    // A control closed mid-gesture (its window or popup went while the editor stays) must not leave
    // the host in an edit or the base with an open record. The client is resolved now: when the
    // editor itself is closing it may be gone already, and then the base has cleaned up.
    CAudioInterfaceClient* client = m_interfaceClient.resolve();
    // The open change has to end while m_uiParam is still set; the links are cleared only further
    // down.
    if (m_isChangeOpen && m_uiParam != nullptr) {
        m_uiParam->endChange(true);
    }
    m_isChangeOpen = false;
    if (m_isDragActive) {
        m_dragInfo.stopDrag();
        m_isDragActive = false;
    }
    m_undoGroup.release(client);
    m_master = nullptr;
    m_uiParam = nullptr;
    m_uiParamCount = nullptr;
    m_scaleReadout = nullptr;
    m_updateTimer = nullptr;
    return CView::deinit();
}

// ---- links ----

void CUIParamController::resolveLinks()
{
    if (m_uiParam == nullptr) {
        logAndFree(findObjectByAttr(m_uiParam, CString("ui-param"), false));
        if (m_uiParam != nullptr) {
            // Of a two-component parameter the second component is edited, otherwise the first.
            m_valueComponent = m_uiParam->getComponentCount() == 2 ? 1 : 0;
        }
    }
    if (m_uiParamCount == nullptr) {
        logAndFree(findObjectByAttr(m_uiParamCount, CString("ui-param-count"), false));
    }
}

CGlobalSettings* CUIParamController::settings()
{
    return m_globalSettings.get();
}

// A linked count parameter takes precedence over the parameter's own element count; its plain
// value is rounded, so 7.6 counts as 8. The result is never negative nor above elementLimit, and
// it is 0 without either link.
std::int32_t CUIParamController::wholeCount()
{
    std::int32_t count = 0;
    if (m_uiParamCount != nullptr) {
        count = roundToInt32(m_uiParamCount->getPlainValue(0)[0]);
    } else if (m_uiParam != nullptr) {
        count = m_uiParam->getElementCount();
    }
    return std::clamp(count, 0, elementLimit());
}

// Counts the elements that remain after the parameter's offset: a bridge limit of 16 with offset 4
// leaves 12. Without a bridge a single element is assumed. The result is never negative, which the
// clamp in wholeCount needs.
std::int32_t CUIParamController::elementLimit()
{
    const CParamBridge* bridge = m_uiParam != nullptr ? m_uiParam->getBridge() : nullptr;
    if (bridge == nullptr) {
        return 1;
    }
    return std::max(0, bridge->getElementLimit() - std::max(0, m_uiParam->getElementOffset()));
}

void CUIParamController::boundRange(std::int32_t& first, std::int32_t& count)
{
    // The end is taken before first is raised to 0, so a part below 0 is cut off rather than
    // shifted: first -2 with count 5 becomes 0 with count 3. The 64-bit sum keeps a large first
    // plus count from overflowing.
    const std::int64_t end = std::min<std::int64_t>(std::int64_t{first} + std::max(count, 0), elementLimit());
    first = std::max(first, 0);
    count = end > first ? static_cast<std::int32_t>(end - first) : 0;
}

// Finds the normalised value that scaling leaves in place: the position of display value 0, or the
// middle between the lowest and highest element. It falls back to 0.5 when there is nothing to
// measure.
double CUIParamController::getAxis()
{
    bool zero = m_isAxisZero;
    static const CString axisZero("is-axis-zero");
    // The parameter's own "is-axis-zero" overrides the controller's setting when it is present.
    if (m_uiParam != nullptr && m_uiParam->attributes().find(axisZero) != nullptr) {
        zero = m_uiParam->getAttrBool(axisZero);
    }
    if (zero) {
        CParamBridge* bridge = m_uiParam != nullptr ? m_uiParam->getBridge() : nullptr;
        if (bridge == nullptr) {
            return 0.5;
        }
        return bridge->fromDisplayValue(bridge->getComponentCount() >= 2 ? 1 : 0, 0.0);
    }
    if (m_uiParam == nullptr) {
        return 0.5;
    }
    const std::int32_t n = wholeCount();
    if (n <= 0) {
        return 0.5;
    }
    // The bounds start at the opposite ends so that the first value within 0..1 replaces both.
    // Values 0.2, 0.3 and 0.8 give an axis of 0.5, the middle of the range and not the mean.
    double lo = 1.0;
    double hi = 0.0;
    for (std::int32_t k = 0; k < n; ++k) {
        const double v = m_uiParam->getValue(k)[m_valueComponent];
        lo = std::min(v, lo);
        hi = std::max(v, hi);
    }
    return (lo + hi) / 2.0;
}

// Rebuilds the list of groups to be edited together. It stays empty when multi-group editing is
// off or the value list is not found, and the writers then touch the current group only.
void CUIParamController::collectActiveGroups()
{
    m_activeGroups.clear();
    if (!m_isMultiGroupEditing) {
        return;
    }
    CValueList* list = castObject<CValueList>(findObject(getAttrString("active-audio-groups")));
    if (list == nullptr) {
        return;
    }
    for (const CString* item : list->getValues()) {
        CStringList parts;
        item->split(parts, U';', true, true);
        // The second part is a group number counted from 1, so "x;3" adds group 2. Items that do
        // not split into exactly two parts are skipped.
        if (parts.count() == 2) {
            m_activeGroups.add(parts[1]->toInt(0) - 1);
        }
    }
}

// True also tells the callers that the parameter has a bridge, which discreteStep and the rounding
// in updateDrag use without a test of their own.
bool CUIParamController::isDiscrete()
{
    if (m_uiParam == nullptr || !m_uiParam->isActive()) {
        return false;
    }
    const CParamBridge* bridge = m_uiParam->getBridge();
    const CAudioParamInfo* info = bridge != nullptr ? bridge->getParamInfo() : nullptr;
    const CAudioParamConverter* converter =
        info != nullptr && m_valueComponent < info->converters.count() ? info->converters[m_valueComponent] : nullptr;
    return converter != nullptr && converter->isDiscrete();
}

// The normalised distance between plain 0 and plain direction: on a linear 0..10 parameter,
// direction 1 gives 0.1. Call it only after isDiscrete returned true.
double CUIParamController::discreteStep(double direction)
{
    const CParamBridge* bridge = m_uiParam->getBridge();
    return bridge->toNormalised(m_valueComponent, direction) - bridge->toNormalised(m_valueComponent, 0.0);
}

// ---- writing ----

void CUIParamController::beginEdit()
{
    if (m_isChangeOpen) {
        return;
    }
    collectActiveGroups();
    // A follower on the same bridge as its master opens no change of its own when no groups are
    // edited together. m_isChangeOpen stays false, so its own closeChange does not commit either.
    if (m_activeGroups.isEmpty() && m_master != nullptr && m_master->m_uiParam != nullptr &&
        m_master->m_uiParam->getBridge() == m_uiParam->getBridge()) {
        return;
    }
    m_undoGroup.addParam(m_uiParam);
    m_uiParam->beginChange(false, -1, &m_activeGroups, true);
    m_isChangeOpen = true;
}

void CUIParamController::setElementValue(std::int32_t element, double value)
{
    UIValue v = m_uiParam->getValue(element);
    // The old value must be read before the write, as the other groups receive the difference and
    // not the value itself. Moving the current group from 0.4 to 0.5 takes a group at 0.7 to 0.8,
    // so the offsets between groups survive.
    const double old = v[m_valueComponent];
    v[m_valueComponent] = value;
    m_uiParam->setValue(element, -1, v);
    if (m_activeGroups.isEmpty()) {
        return;
    }
    const double delta = value - old;
    const std::int32_t current = m_uiParam->getCurrentGroup();
    for (const std::int32_t g : m_activeGroups) {
        // The current group already has its new value; adding the difference here would apply it
        // twice.
        if (g == current) {
            continue;
        }
        UIValue other = m_uiParam->getValue(element, g);
        other[m_valueComponent] += delta;
        m_uiParam->setValue(element, g, other);
    }
}

// Ends the parameter's change before the undo group is committed. Without an open change it does
// nothing, so beginDrag and endDrag can both call it unconditionally.
void CUIParamController::closeChange()
{
    if (!m_isChangeOpen) {
        return;
    }
    if (m_uiParam != nullptr) {
        m_uiParam->endChange(true);
    }
    m_undoGroup.commit(CString());
    m_isChangeOpen = false;
}

// ---- gestures ----

void CUIParamController::beginDrag(std::int32_t mode, std::int32_t firstElement, std::int32_t elementCount,
                                   CUIParamController* master, bool overrideAxis, bool axis)
{
    resolveLinks();
    if (m_uiParam == nullptr) {
        return;
    }
    // A release that never came left the previous gesture's change open: file it now, so that
    // neither the change depth nor the host's edit leaks.
    closeChange();
    m_mode = mode;
    if (firstElement == -1 || elementCount == -1) {
        m_firstElement = 0;
        elementCount = wholeCount();
    } else {
        boundRange(firstElement, elementCount);
        m_firstElement = firstElement;
    }
    m_elementCount = elementCount;
    // updateDrag works from these values and not from the last written ones, so rounding and
    // clamping during the drag do not add up.
    m_startValues.clear();
    for (std::int32_t i = 0; i < elementCount; ++i) {
        m_startValues.add(m_uiParam->getValue(m_firstElement + i)[m_valueComponent]);
    }
    // The axis is fixed for the whole gesture, because it can depend on the very values the drag
    // is about to change.
    m_axis = getAxis();
    m_master = master;
    // A master passed by the caller wins over the linked "forced-master-controller".
    if (m_master == nullptr) {
        m_master = m_forcedMasterController.resolve();
    }
    // The pointer belongs to the master's drag: a follower neither hides, wraps nor puts back the
    // cursor, or its end would show the cursor twice and warp it a second time.
    m_isCursorWrapped = mode != 2 && m_master == nullptr;
    const bool dragAxis = overrideAxis ? axis : m_isVertical;
    CView* owner = getParentView() != nullptr ? getParentView() : this;
    logAndFree(m_dragInfo.startDrag(owner, m_master != nullptr ? &m_master->m_dragInfo : nullptr, dragAxis ? 1 : 0,
                                    m_isCursorWrapped, m_isCursorWrapped));
    m_dragAxis = dragAxis;
    m_isChangeOpen = false;
    m_isDragActive = true;
    const CGlobalSettings* s = settings();
    const double dragFactor = s != nullptr ? s->dragFactor : CGlobalSettings::dragFactorOf(kControllerDragPrecision);
    const CView* root = getRootView() != nullptr ? getRootView() : this;
    const CViewArea* area = root->getArea();
    const double backing = area != nullptr && area->scale() != nullptr ? area->scale()->pixelScale : 1.0;
    const double sensitivity = master != nullptr ? master->m_sensitivity : m_sensitivity;
    // Dividing by the pixel scale makes the same movement in points count alike on every display:
    // at scale 2 each pixel moves the value half as far. A scale of 0 or less is treated as 1.
    m_dragInfo.setSpeed(dragFactor / (backing > 0.0 ? backing : 1.0) * sensitivity);
}

// Applies the drag's current position to its elements. Mode 2 is left out, as its values come in
// through setAbsoluteValue.
void CUIParamController::updateDrag(bool isFine, bool isInverted, bool stopAtEnds)
{
    if (!m_isDragActive || m_mode == 2) {
        return;
    }
    resolveLinks();
    if (m_uiParam == nullptr) {
        return;
    }
    m_dragInfo.updateDrag(isFine, true);
    if (m_isCursorWrapped) {
        m_dragInfo.wrapCursor();
    }
    const CDragItem* item = m_dragInfo.getItem(0);
    // d is the travel in normalised units and is subtracted from the start value: 0.1 takes a
    // shifted element from 0.6 to 0.5. The horizontal sign is turned, so a growing x raises the
    // value while a growing y lowers it.
    double d = m_dragInfo.getSpeed() * (m_dragAxis ? item->posY : item->posX);
    if (!m_isVertical) {
        d = -d;
    }
    if (isInverted) {
        d = -d;
    }
    if (m_elementCount <= 0) {
        return;
    }
    // e is the scale factor around the axis. With d = -0.25 it is 1.25, shown as "125%", and an
    // element that started at 0.6 around an axis of 0.5 goes to 0.625.
    const double e = 1.0 - d;
    const std::int32_t percent = roundToInt32(100.0 * e);
    for (std::int32_t i = 0; i < m_elementCount; ++i) {
        const std::int32_t k = m_firstElement + i;
        double v = 0.0;
        if (m_mode == 1) {
            v = m_startValues[i] - d;
        } else if (m_mode == 0) {
            v = (m_startValues[i] - m_axis) * e + m_axis;
            if (m_scaleReadout != nullptr) {
                CString title = CString::initInt(percent);
                title.append(CString("%"));
                logAndFree(m_scaleReadout->setAttributeLiteral(CString("title"), title, true));
            }
        }
        // The small margin keeps rounding errors at exactly 0 or 1 from counting as having run
        // past the end.
        if (stopAtEnds && (v < -0.0001 || v > 1.0001)) {
            m_dragInfo.limitAtCurrent();
        }
        if (m_updateTimer != nullptr) {
            // The queue holds one value per element, and a newer one replaces the older, so a tick
            // writes only the latest position however many moves came in between.
            m_deferredValues.findOrInsert(k)->value = v;
            wakeUpdateTimer(true);
            continue;
        }
        beginEdit();
        if (isDiscrete()) {
            const CParamBridge* bridge = m_uiParam->getBridge();
            // Rounding happens in plain units: on a linear 0..10 parameter 0.33 becomes 3.3, then
            // 3, then 0.3.
            v = bridge->toNormalised(m_valueComponent, roundHalfAwayFromZero(bridge->toPlain(m_valueComponent, v)));
        }
        if (m_isParamMinMaxEnabled) {
            const std::int32_t c = m_uiParam->getComponentCount() < 2 ? 0 : (m_isVertical ? 1 : 0);
            double lo = m_uiParam->getMinValue(c);
            double hi = m_uiParam->getMaxValue(c);
            if (const CParamBridge* bridge = m_uiParam->getBridge()) {
                lo = bridge->toNormalised(c, lo);
                hi = bridge->toNormalised(c, hi);
            }
            // Should the lower limit exceed the upper one, the upper limit wins; std::clamp would
            // be undefined for that case.
            v = std::min(hi, std::max(lo, v));
        }
        setElementValue(k, v);
    }
}

// Gives every element of the drag the same value. Calls outside a mode 2 drag are ignored, as are
// NaN and infinities, which would otherwise reach the parameter.
void CUIParamController::setAbsoluteValue(double value)
{
    resolveLinks();
    if (m_uiParam == nullptr || !m_isDragActive || m_mode != 2 || !std::isfinite(value)) {
        return;
    }
    for (std::int32_t i = 0; i < m_elementCount; ++i) {
        const std::int32_t k = m_firstElement + i;
        if (m_updateTimer != nullptr) {
            m_deferredValues.findOrInsert(k)->value = value;
            wakeUpdateTimer(true);
        } else {
            beginEdit();
            setElementValue(k, value);
        }
    }
}

void CUIParamController::endDrag()
{
    // Queued values are written before the change closes, so that the last movement belongs to the
    // same undo step. m_master is cleared only at the end because beginEdit, called by this flush,
    // still consults it.
    if (m_updateTimer != nullptr) {
        logAndFree(onUpdateTimer());
    }
    closeChange();
    if (m_isDragActive) {
        m_dragInfo.stopDrag();
    }
    m_elementCount = 0;
    m_isDragActive = false;
    m_master = nullptr;
}

void CUIParamController::applyWheel(std::int32_t firstElement, std::int32_t elementCount, bool isFine, double delta)
{
    // Wheel steps are refused while a drag has its change open, since this method opens and ends a
    // change of its own.
    if (m_isChangeOpen || !std::isfinite(delta)) {
        return;
    }
    resolveLinks();
    if (m_uiParam == nullptr) {
        return;
    }
    boundRange(firstElement, elementCount);
    double step = 0.0;
    if (isDiscrete()) {
        // For a discrete parameter the wheel's amount only picks the direction: each call moves
        // one plain unit, and isFine has no effect.
        step = discreteStep(delta > 0.01 ? 1.0 : -1.0);
    } else {
        const CGlobalSettings* s = settings();
        step = delta * (s != nullptr ? s->wheelFactor : CGlobalSettings::wheelFactorOf(kDefaultWheelPrecision));
        if (isFine) {
            step *= s != nullptr ? s->shiftKeyFactor : CGlobalSettings::shiftKeyFactorOf(kDefaultShiftPrecision);
        }
    }
    // A finite delta can still give an infinite or NaN step after the multiplications or the
    // bridge's conversion.
    if (!std::isfinite(step)) {
        return;
    }
    collectActiveGroups();
    m_uiParam->beginChange(true, elementCount == 1 ? firstElement : -1, &m_activeGroups, false);
    for (std::int32_t k = firstElement; k < firstElement + elementCount; ++k) {
        // The clamp comes before setElementValue derives the difference for other groups: 0.95
        // plus 0.1 stops at 1.0, and the other groups move by 0.05 as well.
        const double v = std::clamp(m_uiParam->getValue(k)[m_valueComponent] + step, 0.0, 1.0);
        setElementValue(k, v);
    }
    m_uiParam->endChange(false);
    // A drag may be under way without an open change, for instance before its first write. Its
    // start values take the step too, or the next update would undo it: a start of 0.4, a step of
    // 0.05 and d = 0.1 give 0.35.
    for (std::int32_t i = 0; i < m_elementCount; ++i) {
        const std::int32_t k = m_firstElement + i;
        if (k >= firstElement && k < firstElement + elementCount) {
            m_startValues[i] += step;
        }
    }
}

void CUIParamController::resetToDefault(std::int32_t firstElement, std::int32_t elementCount)
{
    resolveLinks();
    if (m_uiParam == nullptr) {
        return;
    }
    // The -1 form has to be expanded before boundRange, which would turn -1 and -1 into an empty
    // range.
    if (firstElement == -1 || elementCount == -1) {
        firstElement = 0;
        elementCount = wholeCount();
    }
    boundRange(firstElement, elementCount);
    for (std::int32_t k = firstElement; k < firstElement + elementCount; ++k) {
        if (m_activeGroups.isEmpty()) {
            m_uiParam->resetToDefault(k, true, m_useFirstElementReset, m_uiParam->getCurrentGroup(), -1);
        } else {
            for (const std::int32_t g : m_activeGroups) {
                m_uiParam->resetToDefault(k, true, m_useFirstElementReset, g, -1);
            }
        }
    }
}

// The parameter joins the undo step of the change now open; without one the call is ignored.
void CUIParamController::addLinkedParam(CUIParam* param)
{
    if (m_isChangeOpen) {
        m_undoGroup.addParam(param);
    }
}

void CUIParamController::scaleElements(std::int32_t firstElement, std::int32_t elementCount, double factor)
{
    resolveLinks();
    if (m_uiParam == nullptr || !std::isfinite(factor)) {
        return;
    }
    // The axis is read once before the loop, because the writes below can move the middle it is
    // taken from. A factor of 1 leaves the values as they are, and 0.5 halves their distance to
    // the axis.
    const double a = getAxis();
    if (firstElement == -1 || elementCount == -1) {
        firstElement = 0;
        elementCount = wholeCount();
    }
    boundRange(firstElement, elementCount);
    collectActiveGroups();
    m_uiParam->beginChange(false, -1, &m_activeGroups, false);
    for (std::int32_t k = firstElement; k < firstElement + elementCount; ++k) {
        const double v = m_uiParam->getValue(k)[m_valueComponent];
        setElementValue(k, (v - a) * factor + a);
    }
    m_uiParam->endChange(false);
}

// ---- deferred writing ----

CError* CUIParamController::onUpdateTimer()
{
    if (m_uiParam != nullptr) {
        for (const auto& entry : m_deferredValues) {
            beginEdit();
            setElementValue(entry.key, entry.value);
        }
    }
    m_deferredValues.clear();
    // Nothing waits until the next deferred value wakes the timer.
    wakeUpdateTimer(false);
    return nullptr;
}

void CUIParamController::wakeUpdateTimer(bool awake)
{
    // The cast makes this a no-op when there is no timer or the child is of another class.
    if (auto* timer = dynamic_cast<CUpdateTimer*>(m_updateTimer)) {
        timer->setAsleep(!awake);
    }
}

CError* CUIParamController::setUpdateFps(std::int32_t fps)
{
    static const CString tick("tick");
    // A rate of 0 or less removes the timer, and later drag updates are written at once. The
    // listener goes first, while the timer's full name can still be read.
    if (fps <= 0) {
        if (m_updateTimer != nullptr) {
            unlistenObject(m_updateTimer->getFullName(), tick);
            m_updateTimer->destroy();
            m_updateTimer = nullptr;
        }
        return nullptr;
    }
    // An existing timer only gets the new rate, which keeps its listener and avoids a second
    // child.
    if (m_updateTimer != nullptr) {
        if (CError* err = m_updateTimer->setAttrInt(CString("fps"), fps, true)) {
            return makeError(err, kCUIParamControllerSourcePath, __LINE__, getFullName());
        }
        return nullptr;
    }
    CAttrMap extra;
    extra.setInt(CString("fps"), fps);
    CObject* timer = nullptr;
    if (CError* err = createChild(timer, getAttrString("timer-tag"), CString("update-timer"), true, &extra)) {
        return makeError(err, kCUIParamControllerSourcePath, __LINE__, getFullName());
    }
    // Stored only after creation succeeded, because a non-null pointer is what makes drag updates
    // go to the queue.
    m_updateTimer = timer;
    listenObject(timer->getFullName(), tick, CString("update-timer"));
    return nullptr;
}

CError* CUIParamController::attrUpdateFps(const CAttrValue& value)
{
    if (CError* err = setUpdateFps(value.getInt(0))) {
        return makeError(err, kCUIParamControllerSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

// ---- events ----

namespace {

std::int32_t intArg(CAttrMap& args, const char* name)
{
    // A missing argument becomes -1, which beginDrag and scaleElements take as all elements.
    return args.getInt(CString(name), -1);
}

} // namespace

CError* CUIParamController::onStartScale(CAttrMap& args)
{
    if (m_scaleReadout == nullptr) {
        logAndFree(findObjectByAttr(m_scaleReadout, CString("scale-readout"), false));
    }
    if (m_scaleReadout != nullptr) {
        // The readout may still show the previous gesture's percentage, so it is set back before
        // its parent is made visible.
        if (CError* err = m_scaleReadout->setAttributeLiteral(CString("title"), CString("100%"), true)) {
            return makeError(err, kCUIParamControllerSourcePath, __LINE__, getFullName());
        }
        if (CObject* parent = m_scaleReadout->getParent()) {
            if (CError* err = parent->setAttrInt(CString("is-hidden"), 0, true)) {
                return makeError(err, kCUIParamControllerSourcePath, __LINE__, getFullName());
            }
        }
    }
    beginDrag(0, intArg(args, "element"), intArg(args, "element-count"), nullptr, false, false);
    return nullptr;
}

CError* CUIParamController::onStartShift(CAttrMap& args)
{
    beginDrag(1, intArg(args, "element"), intArg(args, "element-count"), nullptr, false, false);
    return nullptr;
}

CError* CUIParamController::onAdvanceScale(CAttrMap& args)
{
    // Scale and shift advance through the same call; the mode stored by the start event decides
    // what the movement does.
    updateDrag(args.getBool(CString("is-shift")), false, false);
    return nullptr;
}

CError* CUIParamController::onAdvanceShift(CAttrMap& args)
{
    updateDrag(args.getBool(CString("is-shift")), false, false);
    return nullptr;
}

CError* CUIParamController::onFinishScale()
{
    // The drag ends first, so an error while hiding the readout cannot leave the change open.
    endDrag();
    if (m_scaleReadout != nullptr) {
        if (CObject* parent = m_scaleReadout->getParent()) {
            if (CError* err = parent->setAttrInt(CString("is-hidden"), 1, true)) {
                return makeError(err, kCUIParamControllerSourcePath, __LINE__, getFullName());
            }
        }
    }
    return nullptr;
}

CError* CUIParamController::onFinishShift()
{
    endDrag();
    return nullptr;
}

CError* CUIParamController::onScale(CAttrMap& args)
{
    scaleElements(intArg(args, "element"), intArg(args, "element-count"), args.getDouble(CString("scale"), 0.0));
    return nullptr;
}

} // namespace kep
