#pragma once
// CParamGroupSelector ("ui:param-group-selector"): says which audio group the editor's UI
// parameters show and edit. UI parameters that name it ask getGroup and follow its event
// "group-change" (argument "index", the new group); controls also ask for the active groups.
//
// The group comes from the child UI parameter "ui-param-group" (the handler's slot
// ".ui-param-group", usually bound to the plug-in's group-select parameter) while that parameter
// is available, else from the group kept in the selector ("group-index"). A value list named by
// "active-groups-list", whose items read group name, ";", group number counted from 1, restricts
// the group to the groups it names.
//
// Attributes: "group-index" (int), "active-groups-list" (path of a CValueList), "interface-client"
// (path of the editor's CAudioInterfaceClient). Events: "update-group-count" (from the client, from
// the list's "values-changed" and when the list object changes) re-evaluates the group. Raises
// "group-change" {"index"} when the group differs from the one last announced, and
// "group-selector-ready" at the end of initChilds. Main thread only.

#include "Core/CArray.h"
#include "Core/CObject.h"
#include "Core/CObjectClassInfo.h"
#include "Core/CTarget.h"
#include "UI/CUIParamUpdateHandler.h"

#include <cstdint>

namespace kep {

class CAudioInterfaceClient;
class CValueList;

class CParamGroupSelector : public CObject, public CUIParamUpdateHandler {
public:
    using CObject::operator new;
    using CObject::operator delete;

    static void describeClass(CObjectClassInfo& info);

    CParamGroupSelector() = default;
    ~CParamGroupSelector() override = default;

    // Declares the slot ".ui-param-group" (its absence disables nothing), binds the interface
    // client (a missing one is logged) and the active groups list.
    CError* init() override;
    // Resolves the active groups list, then sends "group-selector-ready".
    CError* initChilds() override;

    // The current group restricted to the active groups; negative while none is set.
    std::int32_t getGroup();
    // The groups the active groups list names, in list order without repeats; empty without a list.
    void getActiveGroups(CArray<std::int32_t>& out);
    // Writes g to the group parameter while it is available (the announcement follows its change),
    // else keeps g and announces it when the group changed; a listener's error is returned.
    CError* setGroup(std::int32_t g);
    // Sends "group-change" when the current group differs from the one last announced.
    CError* notifyGroupChange();
    // The group index of an active-groups item: its number after the last ";" minus 1 (-1 when
    // that is not a number), 0 for an item without ";".
    static std::int32_t parseGroupIndex(const CString& text);

    virtual CError* attrGroupIndex(const CAttrValue& value);
    virtual CError* onUpdateGroupCount();
    CError* onUIParamChangedById(const UIParamChange& change) override;

private:
    // The UI parameter of the group slot while the handler is active; null otherwise.
    CUIParam* groupParam() const;

    CTarget<CValueList*> m_activeGroupsList;
    CTarget<CAudioInterfaceClient*> m_interfaceClient;
    std::int32_t m_lastNotifiedGroup = -1;
    std::int32_t m_storedGroup = -1;
    std::int32_t m_groupSlot = -1;
};

} // namespace kep
