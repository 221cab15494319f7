#pragma once
// CParamGroupSelector ("ui:param-group-selector"): says which audio group the editor's UI
// parameters show and edit. UI parameters that name it ask getGroup and follow its event
// "group-change" (argument "index", the new group).
//
// This form keeps the group in itself: the attribute "group-index" sets it. Binding the group to a
// parameter and restricting it to a list of active groups build on it.
//
// Attribute: "group-index" (int). Raises "group-change" {"index"} when the group differs from the
// one last announced. Main thread only.

#include "Core/CObject.h"
#include "Core/CObjectClassInfo.h"

#include <cstdint>

namespace kep {

class CParamGroupSelector : public CObject {
public:
    static void describeClass(CObjectClassInfo& info);

    CParamGroupSelector() = default;
    ~CParamGroupSelector() override = default;

    // The current group; negative while none is set.
    std::int32_t getGroup() const noexcept { return m_storedGroup; }
    // Keeps g as the current group and announces it when it changed; a listener's error is
    // returned.
    CError* setGroup(std::int32_t g);
    // Sends "group-change" when the current group differs from the one last announced.
    CError* notifyGroupChange();

    virtual CError* attrGroupIndex(const CAttrValue& value);

private:
    std::int32_t m_lastNotifiedGroup = -1;
    std::int32_t m_storedGroup = -1;
};

} // namespace kep
