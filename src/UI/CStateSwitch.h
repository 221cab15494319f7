#pragma once
// CStateSwitch ("ui:state-switch"): changes other objects of the view tree according to the values
// of audio parameters. Its states are "ui:state-data" objects below it (at any depth): each holds a
// condition (its attribute "if"), attribute values for the objects named by "state-target"
// (paths relative to the switch, separated by blanks; "state-attrs" lists the names of the
// further attributes of the same object to set on them), and optionally a run-time template tag
// ("state-tag") that replaces the objects named by the switch's attribute "target".
//
// The "if" language: groups separated by '|', any of which makes the condition true; conditions
// in a group separated by '&', all of which must hold; a condition is "bridge[element]=values",
// "bridge!=values" or "bridge=!values" (negated), or only "values" for the default bridge (the
// attribute "bridge", or "*simple-value*" with "is-simple-value": the switch's UI parameter that
// has no bridge). Values are 32-bit integers separated by blanks, decimal or hexadecimal after
// "0x", '#' or '$'; the parameter's plain value is rounded half away from zero before the test.
// Empty pieces are dropped everywhere.
//
// Each bridge named in a condition gets one UI parameter child "ui-param-dynamic" (template
// "ui:ui-param", element from the switch's "element", group from its "group-selector"); every
// change of any of the switch's UI parameters applies every state whose condition holds, in
// registration order, or the default state (the "ui:state-data" objects without "if") when none
// does. A state is applied again at each evaluation in which it holds.
//
// A direct-mode UI parameter owner. Editor thread only.

#include "Core/CAttrMap.h"
#include "Core/CMap.h"
#include "Core/CObjArray.h"
#include "Core/CObject.h"
#include "Core/CString.h"
#include "Core/CTarget.h"
#include "UI/CUIParamUpdateHandler.h"

#include <cstdint>
#include <vector>

namespace kep {

class CStateSwitch : public CObject, public CUIParamUpdateHandler {
public:
    // One test of a UI parameter's element against a list of values.
    struct Condition {
        CString name;              // key in the UI parameters: a bridge's full name or "*simple-value*"
        std::int32_t element = 0;  // relative to the UI parameter's own element offset
        bool isNegated = false;    // holds when the value is none of the values
        std::vector<std::int32_t> values;
    };
    // True when every condition holds.
    struct ConditionGroup {
        std::vector<Condition> conditions;
    };
    struct State {
        std::vector<ConditionGroup> groups;     // true when any group is; empty for the default state
        CMap<CString, CAttrMap> targetAttributes; // state-target text -> attributes to set there
        CString stateTag;                       // run-time template replacing the targets; empty: none
    };

    // Key of the UI parameter without bridge.
    static constexpr const char* kSimpleValueName = "*simple-value*";

    CStateSwitch() = default;
    ~CStateSwitch() override = default;

    // Reads the targets and the default bridge, registers the states below the switch (creating
    // the UI parameters their conditions need) and applies the states once. Parse and path errors
    // fail the switch's initialisation.
    CError* initChilds() override;
    // A UI parameter child that goes away is forgotten, so no condition reads it afterwards.
    void removeChild(CObject* child) override;

    void onUIParamRegistered(CUIParam* param) override;
    void onUIParamActivated(CUIParam* param) override;
    void onUIParamDeactivated(CUIParam* param) override;
    // Re-evaluates and applies the states (once the switch has loaded).
    CError* onUIParamChanged(CUIParam* param, std::int32_t first, std::int32_t count) override;

    // Evaluates every state and applies those that hold, or the default state; unless force,
    // nothing happens while the switch is still loading.
    CError* updateStates(bool force);

    // ---- state, for inspection ----

    const std::vector<State>& getStates() const noexcept { return m_states; }
    const State& getDefaultState() const noexcept { return m_defaultState; }
    const CString& getDefaultBridgeName() const noexcept { return m_defaultBridgeName; }
    const CString& getCurrentStateTag() const noexcept { return m_currentStateTag; }
    // The UI parameter a condition named key reads, or null.
    CUIParam* findUIParam(const CString& key) const;

private:
    // The object and, depth first, its descendants: each "ui:state-data" becomes a state.
    CError* registerState(CObject* object);
    // Parses an "if" text into groups (appended); the first error ends it.
    CError* buildExpression(const CString& text, std::vector<ConditionGroup>& groups);
    // Makes sure a UI parameter reads the bridge at path name; the condition's name becomes the
    // key it is kept under.
    CError* createUIParamForBridge(CString& name);
    bool evaluate(const std::vector<ConditionGroup>& groups);
    bool evaluateCondition(const Condition& condition, bool& found);
    CError* applyState(const State& state);
    CError* applyStateTag(const CString& tag);
    CError* traced(CError* err, int line) const;

    CString m_defaultBridgeName;
    State m_defaultState;
    CString m_currentStateTag;
    std::vector<State> m_states;
    CObjArray<CTarget<CObject*>> m_targets;
    CMap<CString, CUIParam*> m_uiParams; // not owned: they are children
    bool m_loaded = false;               // the states are registered: changes apply them
};

} // namespace kep
