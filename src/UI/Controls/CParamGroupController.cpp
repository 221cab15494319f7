/*
 * Applies one action to a whole set of parameter bridges and wraps it in a single undo record.
 * initChilds binds the two links and fills m_bridges from the children. An event handler first
 * gets the client and the current group through actionContext, then composes an undo title and
 * hands runStep a lambda that does the work on one bridge. Group indexes count from 0 in the code,
 * while the text of the copy event counts from 1. The bridge list stays until deinit empties it.
 */
#include "UI/Controls/CParamGroupController.h"

#include "Audio/CAudioInterfaceClient.h"
#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "UI/CParamBridge.h"
#include "UI/CParamGroupSelector.h"

namespace kep {

namespace {
constexpr const char* kCParamGroupControllerSourcePath = "UI/Controls/CParamGroupController";
} // namespace

void CParamGroupController::describeClass(CObjectClassInfo& info)
{
    CObject::describeClass(info);
    info.addEvent<&CParamGroupController::onCopyGroupFrom>("copy-group-from");
    info.addEvent<&CParamGroupController::onGroupChange>("group-change");
    info.addEvent<&CParamGroupController::onResetGroup>("reset-group");
}

CError* CParamGroupController::initChilds()
{
    if (CError* err = CObject::initChilds()) {
        return makeError(err, kCParamGroupControllerSourcePath, __LINE__, getFullName());
    }
    m_interfaceClient.init(this, emptyString, emptyString, nullptr, CString("interface-client"));
    m_interfaceClient.setLogMissing(true);
    m_interfaceClient.resolve();
    m_groupSelector.init(this, emptyString, emptyString, nullptr, CString("group-selector"));
    m_groupSelector.setLogMissing(true);
    m_groupSelector.resolve();

    for (CObject* child : getChildren()) {
        const CString& bridgePath = child->getAttrString("bridge");
        if (!bridgePath.isEmpty()) {
            m_bridges.addNew()->init(child, bridgePath);
            continue;
        }
        const CString& objectPath = child->getAttrString("object");
        if (objectPath.isEmpty()) {
            continue;
        }
        // The cast yields null both for a path that finds nothing and for an object of another
        // class, so in either case the child adds no bridges and initChilds still succeeds.
        const auto* other = dynamic_cast<const CParamGroupController*>(findObject(objectPath));
        // A controller adopting its own set would copy while it walks it.
        if (other != nullptr && other != this) {
            m_bridges.addAll(other->m_bridges);
        }
    }
    return nullptr;
}

CError* CParamGroupController::deinit()
{
    // Removing from the back leaves the indexes of the remaining targets unchanged, and the links
    // are gone before the base class tears down.
    while (m_bridges.count() > 0) {
        m_bridges.removeAt(m_bridges.count() - 1);
    }
    return CObject::deinit();
}

bool CParamGroupController::actionContext(const char* action, std::int32_t& group, CAudioInterfaceClient*& client)
{
    // Both out parameters are written even when the result is false: client can then be null and
    // group -1, so a caller may use them only after true.
    client = m_interfaceClient.resolve();
    CParamGroupSelector* selector = m_groupSelector.resolve();
    // A missing selector gives -1, so the single test for group >= 0 covers it together with a
    // selector that has no current group.
    group = selector != nullptr ? selector->getGroup() : -1;
    if (client != nullptr && group >= 0) {
        return true;
    }
    // The error serves only as a formatted log text. It is freed here, and the handlers return
    // success, so an action that cannot run does not reach the event's sender as a failure.
    CError* err = makeError(nullptr, kCParamGroupControllerSourcePath, __LINE__, getFullName(),
                            "@kepstr_CParamGroupController_action_NoGroup '%1' needs a group selector with a "
                            "current group and an interface client; nothing done.",
                            CString(action));
    logErrors(err);
    freeError(err);
    return false;
}

template <typename Action>
void CParamGroupController::runStep(CAudioInterfaceClient* client, const CString& title, Action action)
{
    // The undo record is opened before the first bridge changes, so that all the changes carry the
    // same id. With an id of -1 the actions still run and only the submit is left out.
    const std::int32_t undoId = client->createUndoData(title, false, -1);
    for (CTarget<CParamBridge*>* target : m_bridges) {
        if (CParamBridge* bridge = target->resolve()) {
            action(*bridge, undoId);
        }
    }
    if (undoId != -1) {
        client->submitUndoData(undoId, emptyString);
    }
}

CError* CParamGroupController::onCopyGroupFrom(CAttrMap& args)
{
    CString text = args.getString("text");
    // The last ";" is the one that counts, so a name may contain that character itself: "A;B;2"
    // gives "2". Text without ";" is read whole.
    const int at = text.findLast(CString(";"));
    if (at >= 0) {
        text = CString::initSubstring(text, at + 1, -1);
    }
    // The fallback 0 falls under the same test as a real zero or a negative number, because valid
    // groups start at 1.
    const std::int32_t number = text.toInt(0);
    if (number <= 0) {
        return nullptr;
    }
    std::int32_t group = -1;
    CAudioInterfaceClient* client = nullptr;
    // actionContext has to come first, as it sets the group that the comparison reads. Text "2"
    // means index 1, so nothing is copied while group 1 is current.
    if (!actionContext("copy-group-from", group, client) || number - 1 == group) {
        return nullptr;
    }
    CString title("Group ");
    title.append(client->getGroupName(number - 1));
    title.appendText(" to ");
    title.append(client->getGroupName(group));
    title.appendText(" copy");
    // With groups named A and B and a set title "Filter" the undo title reads "Group A to B copy
    // (Filter)"; without a set title the bracketed part is left out.
    const CString& setTitle = getAttrString("title");
    if (!setTitle.isEmpty()) {
        title.appendText(" (");
        title.append(setTitle);
        title.appendText(")");
    }
    // The lambda captures locals by reference, which holds because runStep calls it only before
    // returning.
    runStep(client, title, [&](CParamBridge& bridge, std::int32_t undoId) { bridge.copyGroup(number - 1, group, undoId); });
    return nullptr;
}

CError* CParamGroupController::onGroupChange(CAttrMap&)
{
    // Nothing is cached per group: actionContext asks the selector at each action, so a group
    // change needs no work here.
    return nullptr;
}

CError* CParamGroupController::onResetGroup()
{
    std::int32_t group = -1;
    CAudioInterfaceClient* client = nullptr;
    if (!actionContext("reset-group", group, client)) {
        return nullptr;
    }
    CString title;
    // For a group named A the undo title is "Filter (A) reset" with the set title "Filter", and
    // "Group A reset" without one.
    const CString& setTitle = getAttrString("title");
    if (!setTitle.isEmpty()) {
        title.append(setTitle);
        title.appendText(" (");
        title.append(client->getGroupName(group));
        title.appendText(") reset");
    } else {
        title.appendText("Group ");
        title.append(client->getGroupName(group));
        title.appendText(" reset");
    }
    runStep(client, title,
            [&](CParamBridge& bridge, std::int32_t undoId) { bridge.resetValue(group, -1, undoId, false, false); });
    return nullptr;
}

} // namespace kep
