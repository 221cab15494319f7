#pragma once
// CAudioParamAllocDef ("audio:param-alloc"): one parameter slot of a process, a child of a process
// definition. "param-name" names the parameter that feeds the slot, relative to the process
// definition; "index" is the slot's place in the process (0 or more; a later definition with the
// same index serves the slot); "use-all-groups" and "use-all-elements" widen what the slot
// receives beyond the process's own group and element; "is-smooth-update" is handed to the process
// with the slot.
//
// Threads: initialised on the loading thread, then only read.

#include "Core/CObject.h"

#include <cstdint>

namespace kep {

class CAudioParamAllocDef : public CObject {
public:
    // Reads and checks the attributes: an empty parameter name or a negative index fails.
    CError* init() override;

    const CString& getParamName() const noexcept { return m_paramName; }
    std::int32_t getIndex() const noexcept { return m_index; }
    bool useAllGroups() const noexcept { return m_useAllGroups; }
    bool useAllElements() const noexcept { return m_useAllElements; }
    bool isSmoothUpdate() const noexcept { return m_isSmoothUpdate; }

private:
    CString m_paramName;
    std::int32_t m_index = 0;
    bool m_useAllGroups = false;
    bool m_useAllElements = false;
    bool m_isSmoothUpdate = false;
};

} // namespace kep
