#pragma once
// The definition of the dual-mono routing node ("audio:modDualMono"): the node attributes of every definition and
// nothing of its own.

#include "Audio/CAudioProcessDefBase.h"

namespace kep {

class CModDualMonoDef : public CAudioProcessDefBase {
public:
    // Any thread: a new CModDualMono.
    CAudioProcessBase* createProcess() const override;
};

} // namespace kep
