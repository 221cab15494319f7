#pragma once
// CAudioProcessDef ("audio:process-def"): the definition of a plain process, a container node
// whose children are process or module definitions, wired by link definitions (grouped by their
// state id), link-state definitions and bypass-state definitions; "is-auto-links" chains the
// children in document order.
//
// Threads: initialised on the loading thread, then only read, from any thread.

#include "Audio/CAudioProcessDefBase.h"
#include "Core/CArray.h"
#include "Core/CMap.h"

#include <cstdint>

namespace kep {

class CAudioProcessBypassStateDef;
class CAudioProcessLinkDef;
class CAudioProcessLinkStateDef;

class CAudioProcessDef : public CAudioProcessDefBase {
public:
    // Loading thread. Collects the parameter material (the base), "is-auto-links" and the
    // children: process definitions, link definitions under their state id, link-state and
    // bypass-state definitions, each in document order. Other children are ignored.
    CError* initChilds() override;

    // Any thread. A new plain process.
    CAudioProcessBase* createProcess() const override;

    bool isAutoLinks() const noexcept { return m_isAutoLinks; }
    const CArray<CAudioProcessDefBase*>& childDefinitions() const noexcept { return m_children; }
    // State id -> the link definitions of that state, in document order; ascending ids.
    const CMap<std::int32_t, CArray<CAudioProcessLinkDef*>>& linkDefinitions() const noexcept { return m_links; }
    const CArray<CAudioProcessLinkStateDef*>& linkStateDefinitions() const noexcept { return m_linkStates; }
    const CArray<CAudioProcessBypassStateDef*>& bypassStateDefinitions() const noexcept { return m_bypassStates; }

private:
    bool m_isAutoLinks = false;
    CArray<CAudioProcessDefBase*> m_children;
    CMap<std::int32_t, CArray<CAudioProcessLinkDef*>> m_links;
    CArray<CAudioProcessLinkStateDef*> m_linkStates;
    CArray<CAudioProcessBypassStateDef*> m_bypassStates;
};

} // namespace kep
