#pragma once
// CParamGroupController ("ui:param-group-controller"): acts on a whole audio group of a set of
// parameters at once, each action one undo step: "copy-group-from" copies another group into the
// current group, "reset-group" resets the current group to the defaults.
//
// The set is given by the children: a child with a non-empty "bridge" adds that parameter bridge
// (its path resolved from the child); otherwise a child with a non-empty "object" names another
// controller, earlier in the tree, whose set it adopts as that controller holds it at this
// controller's initChilds; other children are ignored. The current group comes from the
// CParamGroupSelector named by "group-selector", the group names and the undo records from the
// CAudioInterfaceClient named by "interface-client". "title" names the set in undo titles.
//
// An action needs both links and a current group; without them it writes a log line and does
// nothing. Bridges that do not resolve are skipped. Main thread only.

#include "Core/CObjArray.h"
#include "Core/CObject.h"
#include "Core/CObjectClassInfo.h"
#include "Core/CTarget.h"

#include <cstdint>

namespace kep {

class CAudioInterfaceClient;
class CParamBridge;
class CParamGroupSelector;

class CParamGroupController : public CObject {
public:
    using CBridgeTargets = CObjArray<CTarget<CParamBridge*>>;

    static void describeClass(CObjectClassInfo& info);

    CParamGroupController() = default;
    ~CParamGroupController() override = default;

    // Binds the client and the selector (missing ones are logged) and builds the bridge list.
    CError* initChilds() override;
    // Drops the bridge list.
    CError* deinit() override;

    // "copy-group-from" ("text": a group number counted from 1, or an item "name;number"): one
    // replacing copy per bridge from that group into the current one; nothing for the current
    // group itself or a number below 1.
    virtual CError* onCopyGroupFrom(CAttrMap& args);
    virtual CError* onGroupChange(CAttrMap& args);
    // "reset-group": every element of every bridge's parameter in the current group to its default.
    virtual CError* onResetGroup();

    const CBridgeTargets& getBridges() const noexcept { return m_bridges; }

private:
    // The current group with the selector and the client; false (after a log line naming the
    // action) when one is missing or no group is set.
    bool actionContext(const char* action, std::int32_t& group, CAudioInterfaceClient*& client);
    // One undo step titled title in which action(bridge, undo id) runs for every bridge that
    // resolves, in list order.
    template <typename Action>
    void runStep(CAudioInterfaceClient* client, const CString& title, Action action);

    CBridgeTargets m_bridges;
    CTarget<CParamGroupSelector*> m_groupSelector;
    CTarget<CAudioInterfaceClient*> m_interfaceClient;
};

} // namespace kep
