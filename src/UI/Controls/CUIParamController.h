#pragma once
// CUIParamController ("ui:ui-param-controller"): the gesture engine behind every control that edits
// a UI parameter with the mouse. Knobs, sliders and readouts own one as the child
// "ui-param-controller" (attribute ui-param "^ui-param") and hand it their presses, moves, releases
// and wheel notches; the controller turns pointer distance into normalised element values, mirrors
// each change into the other active audio groups, rounds discrete parameters to whole plain units,
// keeps values inside the parameter's limits when asked, and files one undo step per gesture
// through its CUIParamUndoGroup. A view without drawing of its own: it sits in the view tree to know
// the control that owns it (its parent view) and that control's window.
//
// Gesture modes: 0 scales every element around the axis by 1 - d, 1 moves every element by -d from
// its value at the press, 2 ignores pointer moves (the control calls setAbsoluteValue). d is the
// drag distance in normalised units: pointer pixels x drag-precision factor x 1/backing scale x
// sensitivity (the master's when a master is passed), x the shift-key factor while fine; moving up
// (is-vertical) or right (otherwise) raises values.
//
// Element ranges: -1 as first element or count means the whole parameter (from element 0, count
// from the plain value of "ui-param-count" when it links one, else the UI parameter's element
// count); applyWheel takes its range literally. Every range is held to the elements the bridged
// parameter can hold (CParamBridge::getElementLimit; element 0 without a bridge), and a wheel
// delta, absolute value or scale factor that is not a finite number does nothing.
//
// Deferred writing: with a positive "update-fps" a child "update-timer" (template "timer-tag") ticks
// the waiting values out, the last value per element, without discrete rounding or limits; endDrag
// writes what is waiting before it files the step.
//
// Multi-group editing (set by the multi-change display): writes go to the current group and add
// the same delta, taken before clamping, to every other group of the value list "active-audio-groups"
// (items "label;group number from 1").
//
// Undo: a drag or absolute gesture is one step, covering linked knobs added with addLinkedParam;
// each wheel notch is a mergeable step (merge id: the element); a scale event is one step; a reset
// is one step per element and group. A press that comes while the previous gesture's change is
// still open (its release was lost) files that change first. At deinit an open change is ended and
// the undo group's open record dropped through the interface client, when it still resolves.
//
// Events (for views that drive it by events): start-scale, start-shift ("element",
// "element-count"), advance-scale, advance-shift ("is-shift"), finish-scale, finish-shift, scale
// ("scale", "element", "element-count"), update-timer. Editor thread only; no locks.

#include "Core/CArray.h"
#include "Core/CMap.h"
#include "Core/CTarget.h"
#include "UI/CDragInfo.h"
#include "UI/CUIParamUndoGroup.h"
#include "UI/CView.h"

#include <cstdint>

namespace kep {

class CAudioInterfaceClient;
class CGlobalSettings;
class CUIParam;

class CUIParamController : public CView {
public:
    CUIParamController() = default;
    ~CUIParamController() override = default;

    // CView's names, then "update-fps" and the eight events.
    static void describeClass(CObjectClassInfo& info);

    // CView::init, the attributes is-axis-zero, is-param-min-max-enabled, use-first-element-reset,
    // is-vertical and sensitivity, the links, and the undo group's first record.
    CError* init() override;
    // Ends an open change and drops the undo group's record (see above), then CView::deinit.
    CError* deinit() override;

    // ---- gestures (none fails; errors are logged) ----

    // Starts a gesture: start values, axis and pointer tracking (linked to master's when given, or to
    // the controller named by "forced-master-controller"). overrideAxis takes axis (false: x, true:
    // y) for the tracking in place of is-vertical. Modes 0 and 1 hide the cursor at the first move,
    // wrap it at the screen edges and put it back at the end, unless a master leads: the master's
    // drag does that once for all. Nothing without a UI parameter.
    void beginDrag(std::int32_t mode, std::int32_t firstElement, std::int32_t elementCount,
                   CUIParamController* master, bool overrideAxis, bool axis);
    // One pointer move of a mode 0 or 1 gesture. stopAtEnds: the first move that takes a value below
    // -0.0001 or above 1.0001 fixes the distance that way, so moving back changes the value at once.
    void updateDrag(bool isFine, bool isInverted, bool stopAtEnds);
    // Writes value (normalised) to every element of a mode 2 gesture.
    void setAbsoluteValue(double value);
    // Writes waiting values, files the gesture's step, stops the pointer tracking.
    void endDrag();
    // One wheel step (delta +1 or -1 per notch) in its own mergeable record; ignored while a drag's
    // change is open. A notch after the press and before the first write shifts the start values.
    void applyWheel(std::int32_t firstElement, std::int32_t elementCount, bool isFine, double delta);
    // Resets elements (and the active groups of the latest write) to their defaults.
    void resetToDefault(std::int32_t firstElement, std::int32_t elementCount);
    // While the gesture's change is open, adds a linked knob's UI parameter to its undo step.
    void addLinkedParam(CUIParam* param);
    // Scales elements around the axis as one change.
    void scaleElements(std::int32_t firstElement, std::int32_t elementCount, double factor);

    // ---- event handlers and the attribute setter ----

    virtual CError* attrUpdateFps(const CAttrValue& value);
    virtual CError* onAdvanceScale(CAttrMap& args);
    virtual CError* onAdvanceShift(CAttrMap& args);
    virtual CError* onFinishScale();
    virtual CError* onFinishShift();
    virtual CError* onScale(CAttrMap& args);
    virtual CError* onStartScale(CAttrMap& args);
    virtual CError* onStartShift(CAttrMap& args);
    // Writes the waiting values (ascending elements), then lets the tick timer sleep until a value
    // waits again. Always succeeds.
    virtual CError* onUpdateTimer();

    // fps <= 0 ends deferred writing; otherwise the tick timer child is made or retuned.
    CError* setUpdateFps(std::int32_t fps);

    // ---- state ----

    // The owning control may read the dragging flag, set the speed after beginDrag and move the
    // cursor-restore point before endDrag.
    CDragInfo& getDragInfo() noexcept { return m_dragInfo; }
    CUIParamUndoGroup& getUndoGroup() noexcept { return m_undoGroup; }
    CUIParam* getUIParam() const noexcept { return m_uiParam; }
    bool isDragActive() const noexcept { return m_isDragActive; }
    bool isVertical() const noexcept { return m_isVertical; }
    bool isChangeOpen() const noexcept { return m_isChangeOpen; }
    std::int32_t getMode() const noexcept { return m_mode; }
    double getAxisValue() const noexcept { return m_axis; }
    std::int32_t getFirstElement() const noexcept { return m_firstElement; }
    std::int32_t getElementCount() const noexcept { return m_elementCount; }
    const CArray<double>& getStartValues() const noexcept { return m_startValues; }
    const CArray<std::int32_t>& getActiveGroups() const noexcept { return m_activeGroups; }
    CObject* getUpdateTimer() const noexcept { return m_updateTimer; }
    bool isMultiGroupEditing() const noexcept { return m_isMultiGroupEditing; }
    void setMultiGroupEditing(bool on) noexcept { m_isMultiGroupEditing = on; }
    std::int32_t getValueComponent() const noexcept { return m_valueComponent; }

    // Finds the links still missing (ui-param, ui-param-count); every operation starts with it.
    void resolveLinks();

private:
    double getAxis();
    // The whole-parameter element count, held to 0 .. elementLimit.
    std::int32_t wholeCount();
    // One more than the highest element of the UI parameter that a gesture may address.
    std::int32_t elementLimit();
    // A range held to the elements 0 .. elementLimit - 1 (count 0 when none of it is left).
    void boundRange(std::int32_t& first, std::int32_t& count);
    void collectActiveGroups();
    void beginEdit();
    void setElementValue(std::int32_t element, double value);
    // Wakes the tick timer of deferred writing, or lets it sleep (when it is an update timer).
    void wakeUpdateTimer(bool awake);
    // Ends the open change and files the undo group's record.
    void closeChange();
    bool isDiscrete();
    // One plain unit up or down, normalised.
    double discreteStep(double direction);
    CGlobalSettings* settings();

    double m_axis = 0.5;
    std::int32_t m_mode = 0;
    CMap<std::int32_t, double> m_deferredValues;
    CDragInfo m_dragInfo;
    CArray<double> m_startValues;
    std::int32_t m_elementCount = 0;
    std::int32_t m_firstElement = 0;
    CTarget<CUIParamController*> m_forcedMasterController;
    CTarget<CGlobalSettings*> m_globalSettings;
    CTarget<CAudioInterfaceClient*> m_interfaceClient;
    bool m_isAxisZero = false;
    bool m_isChangeOpen = false;
    bool m_isDragActive = false;
    bool m_isCursorWrapped = false;
    bool m_dragAxis = true; // the tracking's axis: true y, false x
    bool m_isMultiGroupEditing = false;
    bool m_isParamMinMaxEnabled = false;
    std::int32_t m_valueComponent = 0;
    bool m_useFirstElementReset = false;
    bool m_isVertical = true;
    CUIParamController* m_master = nullptr; // not owned, for the gesture
    CArray<std::int32_t> m_activeGroups;
    CUIParamUndoGroup m_undoGroup;
    CObject* m_scaleReadout = nullptr;      // not owned
    double m_sensitivity = 1.0;
    CUIParam* m_uiParam = nullptr;          // not owned
    CUIParam* m_uiParamCount = nullptr;     // not owned
    CObject* m_updateTimer = nullptr;       // child
};

} // namespace kep
