#pragma once
// The IIR filter node's definition ("audio:modFilterIIR"): the path of its generator array
// ("gen-array"), read once at load; the modules resolve it.

#include "Audio/CAudioProcessDefBase.h"
#include "Core/CString.h"

namespace kep {

class CModFilterIIRDef : public CAudioProcessDefBase {
public:
    // Loading thread.
    CError* init() override;
    // Any thread: a new CModFilterIIR.
    CAudioProcessBase* createProcess() const override;

    const CString& genArrayPath() const noexcept { return m_genArrayPath; }

private:
    CString m_genArrayPath;
};

} // namespace kep
