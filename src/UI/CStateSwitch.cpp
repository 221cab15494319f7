/*
 * Switches attributes and object tags of target objects according to conditions on integer values.
 * During initChilds, registerState collects the states from the object tree, buildExpression
 * parses their conditions, and createUIParamForBridge provides a UI parameter child for each
 * bridge they name. Later a parameter change leads to updateStates, which evaluates all conditions
 * and applies the states that hold, or the default state if none does. m_uiParams links the two
 * phases: parameters are filed under their bridge's full name, and conditions store that same name
 * for the lookup.
 */
#include "UI/CStateSwitch.h"

#include "Core/CConsole.h"
#include "Core/RoundHalfAway.h"
#include "UI/CParamBridge.h"
#include "UI/CUIParam.h"

#include <cmath>
#include <string>

namespace kep {

namespace {

constexpr const char* kCStateSwitchSourcePath = "UI/CStateSwitch";

// Pieces of text between separators, without empty ones.
CStringList splitPieces(const CString& text, char32_t separator)
{
    CStringList pieces;
    text.split(pieces, separator, true, true);
    return pieces;
}

// These attributes set up the state object itself. registerState reads the listed attributes from
// that same object, so under such a name a target would receive the state's own setting.
bool isReservedStateAttr(const CString& name)
{
    for (const char* reserved : {"full-name", "if", "state-attrs", "state-tag", "state-target"}) {
        if (name.equals(reserved)) {
            return true;
        }
    }
    return false;
}

} // namespace

// Hands the inner error to makeError with the place and the switch's full name. Each level that
// returns an error through here adds its own place to it.
CError* CStateSwitch::traced(CError* err, int line) const
{
    return makeError(err, kCStateSwitchSourcePath, line, getFullName());
}

// The order matters: the default bridge name must be known before registerState, because
// conditions without a name use it, and the states must be complete before the first updateStates.
CError* CStateSwitch::initChilds()
{
    if (CError* err = CObject::initChilds()) {
        return traced(err, __LINE__);
    }
    const CStringList paths = splitPieces(getAttrString("target"), U' ');
    // These links serve state tags only. Attributes of a state go to the paths in its own
    // state-target instead.
    for (std::int32_t i = 0; i < paths.count(); ++i) {
        CTarget<CObject*>* target = m_targets.addNew();
        target->init(this, *paths[i]);
        target->setLogMissing(true);
    }
    m_defaultBridgeName = getAttrString("bridge");
    // An explicit bridge wins. With is-simple-value alone, conditions without a name read the
    // parameter that has no bridge, which onUIParamRegistered files under this same name.
    if (m_defaultBridgeName.isEmpty() && getAttrBool("is-simple-value")) {
        m_defaultBridgeName = CString(kSimpleValueName);
    }
    if (CError* err = registerState(this)) {
        return traced(err, __LINE__);
    }
    // Until this is set, updateStates(false) does nothing, so a parameter that reports a change
    // while states are still being registered cannot apply a half-built set.
    m_loaded = true;
    if (CError* err = updateStates(true)) {
        return traced(err, __LINE__);
    }
    return nullptr;
}

// The map holds plain pointers to children, so a child must leave it here, or a later evaluation
// would read an object that is gone. The next node is fetched before the erase, which ends the
// current one, and the loop goes on after a match to catch the child under other keys too.
void CStateSwitch::removeChild(CObject* child)
{
    for (auto* node = m_uiParams.first(); node != nullptr;) {
        auto* next = m_uiParams.next(node);
        if (static_cast<CObject*>(node->value) == child) {
            m_uiParams.eraseNode(node);
        }
        node = next;
    }
    CObject::removeChild(child);
}

// A second parameter for the same bridge replaces the first in the map, so conditions read the one
// registered last.
void CStateSwitch::onUIParamRegistered(CUIParam* param)
{
    const CString key = param->getBridge() != nullptr ? param->getBridge()->getFullName() : CString(kSimpleValueName);
    m_uiParams.findOrInsert(key)->value = param;
}

void CStateSwitch::onUIParamActivated(CUIParam*) {}

void CStateSwitch::onUIParamDeactivated(CUIParam*) {}

// Which parameter or element changed is not looked at: all states are evaluated again, since
// several conditions may read the same parameter.
CError* CStateSwitch::onUIParamChanged(CUIParam*, std::int32_t, std::int32_t)
{
    if (CError* err = updateStates(false)) {
        return traced(err, __LINE__);
    }
    return nullptr;
}

CUIParam* CStateSwitch::findUIParam(const CString& key) const
{
    const auto* node = m_uiParams.find(key);
    return node != nullptr ? node->value : nullptr;
}

// ---- states -------------------------------------------------------------------------------------

CError* CStateSwitch::registerState(CObject* object)
{
    // The recursion below passes through objects of all tags, but only this tag defines a state.
    if (object->getTag().equals("ui:state-data")) {
        const CString condition = object->getAttrString("if");
        const CString stateTag = object->getAttrString("state-tag");
        const CString stateTarget = object->getAttrString("state-target");
        CStringList names;
        object->getAttrString("state-attrs").split(names, U' ', false, true);
        if (names.count() == 0 && stateTag.isEmpty()) {
            return makeError(nullptr, kCStateSwitchSourcePath, __LINE__, getFullName(),
                             "@kepstr_CStateSwitch_registerState_NoStateAttrs Both state-attrs and state-tag are empty "
                             "in %1",
                             object->getFullName());
        }
        // Filled completely before a state is touched, so a reserved name is reported while
        // m_states and the default state are still unchanged.
        CAttrMap scratch;
        for (std::int32_t i = 0; i < names.count(); ++i) {
            if (isReservedStateAttr(*names[i])) {
                return makeError(nullptr, kCStateSwitchSourcePath, __LINE__, getFullName(),
                                 "@kepstr_CStateSwitch_registerState_ReservedStateName Reserved attribute name "
                                 "specified in state-attrs in %1",
                                 object->getFullName());
            }
            scratch.setFromString(*names[i], object->getAttrString(*names[i]));
        }
        // Objects without a condition all feed the one default state: a later state-tag replaces
        // an earlier one, and for the same state-target text a later attribute value replaces an
        // earlier one of that name.
        State* state = &m_defaultState;
        if (!condition.isEmpty()) {
            // The pointer into m_states is used only in this block. The recursion, which may add
            // further states, comes after its last use.
            m_states.emplace_back();
            state = &m_states.back();
            if (CError* err = buildExpression(condition, state->groups)) {
                return traced(err, __LINE__);
            }
        }
        if (!stateTag.isEmpty()) {
            state->stateTag = stateTag;
        }
        // The key is the state-target text as written, which may hold several paths. It is
        // resolved only when the state is applied.
        CAttrMap& attrs = state->targetAttributes.findOrInsert(stateTarget)->value;
        for (const auto& entry : scratch) {
            attrs.at(entry.key) = entry.value;
        }
    }
    // By index: the states' conditions add UI parameter children to the switch on the way.
    for (std::int32_t i = 0; i < object->getChildCount(); ++i) {
        if (CError* err = registerState(object->getChild(i))) {
            return traced(err, __LINE__);
        }
    }
    return nullptr;
}

// The condition is an "or" of groups split by "|", each an "and" of conditions split by "&"; there
// are no parentheses. In "a=1 2|b!=3" the first group wants a to be 1 or 2, and the second wants b
// to be anything but 3. The state holds if either does.
CError* CStateSwitch::buildExpression(const CString& text, std::vector<ConditionGroup>& groups)
{
    const CStringList groupTexts = splitPieces(text, U'|');
    if (groupTexts.count() == 0) {
        return makeError(nullptr, kCStateSwitchSourcePath, __LINE__, getFullName(),
                         "@kepstr_CStateSwitch_buildExpression_CondGroupsEmpty Condition group list cannot be empty: "
                         "'%1'",
                         text);
    }
    for (std::int32_t g = 0; g < groupTexts.count(); ++g) {
        groups.emplace_back();
        const CStringList conditionTexts = splitPieces(*groupTexts[g], U'&');
        if (conditionTexts.count() == 0) {
            return makeError(nullptr, kCStateSwitchSourcePath, __LINE__, getFullName(),
                             "@kepstr_CStateSwitch_buildExpression_CondsEmpty Condition list cannot be empty: '%1'",
                             *groupTexts[g]);
        }
        for (std::int32_t c = 0; c < conditionTexts.count(); ++c) {
            const CString& conditionText = *conditionTexts[c];
            groups.back().conditions.emplace_back();
            Condition& condition = groups.back().conditions.back();
            const CStringList sides = splitPieces(conditionText, U'=');
            CString name;
            CString valueText;
            // With two sides the left one names the bridge. With one side the text is only a value
            // list for the default bridge, so "2 3" means that its value is 2 or 3. Empty pieces
            // are dropped, so "a=" has one side as well and its "a" is read as a value.
            if (sides.count() == 2) {
                name = CString::initTrimmed(*sides[0]);
                valueText = CString::initTrimmed(*sides[1]);
            } else if (sides.count() == 1) {
                if (m_defaultBridgeName.isEmpty()) {
                    return makeError(nullptr, kCStateSwitchSourcePath, __LINE__, getFullName(),
                                     "@kepstr_CStateSwitch_buildExpression_NoDefBridge Default bridge name is not set.");
                }
                name = m_defaultBridgeName;
                valueText = CString::initTrimmed(*sides[0]);
            } else {
                return makeError(nullptr, kCStateSwitchSourcePath, __LINE__, getFullName(),
                                 "@kepstr_CStateSwitch_buildExpression_BadSyntax Invalid 'if' attribute syntax.");
            }
            // Splitting "b!=3" at "=" leaves the sign at the end of the name. It must go before
            // the brackets are looked for, so that "level[2]!=5" ends up as name "level", element
            // 2, negated.
            if (!name.isEmpty() && name.charAt(name.length() - 1) == U'!') {
                condition.isNegated = true;
                name = CString::initTrimmed(CString::initSubstring(name, 0, name.length() - 1));
            }
            const int open = name.find(CString("["));
            const int close = open >= 0 ? name.find(CString("]"), open + 1) : -1;
            if (close > open) {
                condition.element = CString::initSubstring(name, open + 1, close - open - 1).toInt(0);
                name = CString::initTrimmed(CString::initSubstring(name, 0, open));
            }
            // The sign may also stand before the values, as in "b=!3". Both places set the same
            // flag and do not cancel out: "b!=!3" means the same as "b!=3".
            if (!valueText.isEmpty() && valueText.charAt(0) == U'!') {
                condition.isNegated = true;
                valueText = CString::initTrimmed(CString::initSubstring(valueText, 1, -1));
            }
            condition.name = name;
            const CStringList values = splitPieces(valueText, U' ');
            if (values.count() == 0) {
                return makeError(nullptr, kCStateSwitchSourcePath, __LINE__, getFullName(),
                                 "@kepstr_CStateSwitch_buildExpression_ValuesEmpty Value list cannot be empty: '%1'",
                                 conditionText);
            }
            // One sign negates the whole list, so a sign on a single value has no meaning. In "!1
            // !2" the first sign is already removed and the second value fails here.
            for (std::int32_t v = 0; v < values.count(); ++v) {
                if (values[v]->charAt(0) == U'!') {
                    return makeError(nullptr, kCStateSwitchSourcePath, __LINE__, getFullName(),
                                     "@kepstr_CStateSwitch_buildExpression_NotNotAllowed The '!' sign is only allowed "
                                     "before the list of values: '%1'",
                                     valueText);
                }
                bool ok = false;
                condition.values.push_back(values[v]->toInt(0, &ok));
                if (!ok) {
                    return makeError(nullptr, kCStateSwitchSourcePath, __LINE__, getFullName(),
                                     "@kepstr_CStateSwitch_buildExpression_InvalidValue Invalid integer value '%1'",
                                     *values[v]);
                }
            }
            // The name is passed by reference and may come back as the bridge's full name, which
            // evaluateCondition later uses as the key. Sign and element must be stripped by now,
            // so that conditions on different elements share one parameter.
            if (CError* err = createUIParamForBridge(condition.name)) {
                return traced(err, __LINE__);
            }
        }
    }
    return nullptr;
}

// Makes sure a parameter exists for the name and changes the name to the key it is filed under.
CError* CStateSwitch::createUIParamForBridge(CString& name)
{
    // Tried before the object lookup because the name for a parameter without a bridge is a key of
    // the map and need not be the path of an object.
    if (m_uiParams.find(name) != nullptr) {
        return nullptr;
    }
    CParamBridge* bridge = nullptr;
    if (CError* err = findObjectChecked(bridge, name)) {
        return traced(err, __LINE__);
    }
    // UI parameters are kept under their bridge's full name: a condition that names the bridge by
    // another path (relative, with "^" or ".") reads the same one.
    name = bridge->getFullName();
    if (m_uiParams.find(name) != nullptr) {
        return nullptr;
    }
    CAttrMap attrs;
    attrs.at("bridge").setString(name);
    attrs.at("element").setString(CString("{*/^ element}"));
    attrs.at("group-selector").setFromString(getAttrString("group-selector"));
    CUIParam* param = nullptr;
    // The new parameter is not put into m_uiParams here; that is done by onUIParamRegistered.
    if (CError* err = createChild(param, CString("ui:ui-param"), CString("ui-param-dynamic"), true, &attrs)) {
        return traced(err, __LINE__);
    }
    return nullptr;
}

// Nothing here takes back what an earlier state has set. An attribute gets its former value only
// if the default state, or another state that holds, sets it, so a state without such a
// counterpart leaves its values behind.
CError* CStateSwitch::updateStates(bool force)
{
    if (!force && !m_loaded) {
        return nullptr;
    }
    // The states that hold are collected before one is applied, so attributes set by the first
    // cannot change which others count in this run.
    std::vector<const State*> holding;
    for (const State& state : m_states) {
        if (evaluate(state.groups)) {
            holding.push_back(&state);
        }
    }
    if (holding.empty()) {
        if (CError* err = applyState(m_defaultState)) {
            return traced(err, __LINE__);
        }
        return nullptr;
    }
    // Several states can hold at once and are applied in the order of registration. If two set the
    // same attribute of the same target, the later one's value stays.
    for (const State* state : holding) {
        if (CError* err = applyState(*state)) {
            return traced(err, __LINE__);
        }
    }
    return nullptr;
}

// True as soon as one group holds. A condition without a parameter is logged and left out of its
// group, so the remaining conditions decide, and a group with no others holds.
bool CStateSwitch::evaluate(const std::vector<ConditionGroup>& groups)
{
    for (const ConditionGroup& group : groups) {
        bool holds = true;
        for (const Condition& condition : group.conditions) {
            bool found = false;
            const bool result = evaluateCondition(condition, found);
            if (!found) {
                const std::string line = "No UIParam for " + std::string(CString::initNarrowCopy(condition.name).data8());
                printWithFullName(line.c_str());
                continue;
            }
            if (!result) {
                holds = false;
                break;
            }
        }
        if (holds) {
            return true;
        }
    }
    return false;
}

// found tells a missing parameter from a condition that is false, which evaluate treats
// differently.
bool CStateSwitch::evaluateCondition(const Condition& condition, bool& found)
{
    CUIParam* param = findUIParam(condition.name);
    found = param != nullptr;
    if (!found) {
        return false;
    }
    // The parameter's value becomes a whole number first, since the listed values are integers.
    const std::int32_t v = roundToInt32(param->getPlainValue(condition.element)[0]);
    bool listed = false;
    for (const std::int32_t value : condition.values) {
        listed = listed || value == v;
    }
    // Acts as an exclusive or: with the values 1 and 2 and a current value of 3, listed is false,
    // so the plain condition fails and the negated one holds.
    return listed != condition.isNegated;
}

// The tag comes first because it replaces the target objects. Attributes set before that would be
// lost with the old ones if a path leads to such a target.
CError* CStateSwitch::applyState(const State& state)
{
    if (!state.stateTag.isEmpty()) {
        if (CError* err = applyStateTag(state.stateTag)) {
            return traced(err, __LINE__);
        }
    }
    for (const auto& entry : state.targetAttributes) {
        const CStringList paths = splitPieces(entry.key, U' ');
        for (std::int32_t i = 0; i < paths.count(); ++i) {
            CObject* target = nullptr;
            // Looked up again at each application, because a tag change may have put a new object
            // at this path.
            if (CError* err = findObjectChecked(target, *paths[i])) {
                return traced(err, __LINE__);
            }
            if (CError* err = target->processAttributes(entry.value, true)) {
                return traced(err, __LINE__);
            }
        }
    }
    return nullptr;
}

// Replaces each target by a new object of the given tag, with the same parent and name. The early
// return keeps the present objects when an evaluation ends in the tag they already have.
CError* CStateSwitch::applyStateTag(const CString& tag)
{
    if (tag == m_currentStateTag) {
        return nullptr;
    }
    // A missing target (its link logs it) leaves the tag unapplied: every target stays as it is,
    // and the next evaluation tries again.
    bool complete = true;
    for (CTarget<CObject*>* target : m_targets) {
        // resolve stands left of && so that it runs for each target and each missing one is
        // logged. The other way round, the first miss would stop the remaining lookups.
        complete = target->resolve() != nullptr && complete;
    }
    if (!complete) {
        return nullptr;
    }
    for (CTarget<CObject*>* target : m_targets) {
        CObject* old = target->resolve();
        CObject* parent = old != nullptr ? old->getParent() : nullptr;
        if (parent == nullptr) {
            continue; // went with a target replaced before it, or a root
        }
        // Name and parent are read before destroy, because the old object must not be used after
        // it.
        const CString name = old->getName();
        old->destroy();
        CObject* made = nullptr;
        if (CError* err = parent->createChild(made, tag, name, true)) {
            return traced(err, __LINE__);
        }
        // From here on the link goes by the new object's full name, no longer by the path written
        // in the target attribute.
        target->init(this, made->getFullName());
        target->setLogMissing(true);
    }
    // Recorded only after the whole loop. An error on the way leaves the former tag in place, so
    // the next evaluation does not take the new one for applied.
    m_currentStateTag = tag;
    return nullptr;
}

} // namespace kep
