#pragma once
// The definition of the bypass node ("audio:modBypass"): the node attributes of every definition and nothing of its
// own.

#include "Audio/CAudioProcessDefBase.h"

namespace kep {

class CModBypassDef : public CAudioProcessDefBase {
public:
    // Any thread: a new CModBypass.
    CAudioProcessBase* createProcess() const override;
};

} // namespace kep
