/*
 * Sorts the children of a container definition into typed lists while loading, after the base has
 * collected the parameter material, and makes a plain process when asked for one.
 */
#include "Audio/CAudioProcessDef.h"

#include "Audio/CAudioProcess.h"
#include "Audio/CAudioProcessBypassStateDef.h"
#include "Audio/CAudioProcessLinkDef.h"
#include "Audio/CAudioProcessLinkStateDef.h"

namespace kep {

namespace {

constexpr const char* kCAudioProcessDefSourcePath = "Audio/CAudioProcessDef";

} // namespace

CError* CAudioProcessDef::initChilds()
{
    if (CError* err = CAudioProcessDefBaseInit::initChilds()) {
        return makeError(err, kCAudioProcessDefSourcePath, __LINE__, definitionName());
    }
    m_isAutoLinks = getAttrBool("is-auto-links");
    // The casts are tried in turn and the first match takes the child, so a child lands in at most
    // one list.
    for (CObject* child : getChildren()) {
        if (auto* process = dynamic_cast<CAudioProcessDefBase*>(child)) {
            m_children.add(process);
        } else if (auto* link = dynamic_cast<CAudioProcessLinkDef*>(child)) {
            // The first link of a state id creates its list: ids 0, 2, 0 give two lists, and the
            // one for 0 holds two links.
            m_links.findOrInsert(link->stateId())->value.add(link);
        } else if (auto* linkState = dynamic_cast<CAudioProcessLinkStateDef*>(child)) {
            m_linkStates.add(linkState);
        } else if (auto* bypassState = dynamic_cast<CAudioProcessBypassStateDef*>(child)) {
            m_bypassStates.add(bypassState);
        }
    }
    return nullptr;
}

CAudioProcessBase* CAudioProcessDef::createProcess() const
{
    return new CAudioProcess();
}

} // namespace kep
