#pragma once
// The definition of the gain node ("audio:modGain"): the node attributes of every definition and nothing of its own.

#include "Audio/CAudioProcessDefBase.h"

namespace kep {

class CModGainDef : public CAudioProcessDefBase {
public:
    // Any thread: a new CModGain.
    CAudioProcessBase* createProcess() const override;
};

} // namespace kep
