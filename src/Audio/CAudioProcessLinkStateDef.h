#pragma once
// CAudioProcessLinkStateDef: a parameter of a plain process definition whose rounded value selects
// which state group of link definitions is in force. "param" names the parameter as written (it
// is not resolved against the container's path). No tag makes one from object data.
//
// Threads: initialised on the loading thread, then only read, from any thread.

#include "Core/CObject.h"
#include "Core/CString.h"

namespace kep {

class CAudioProcessLinkStateDef : public CObject {
public:
    // Loading thread. An empty "param" fails.
    CError* init() override;

    const CString& param() const noexcept { return m_param; }

private:
    CString m_param;
};

} // namespace kep
