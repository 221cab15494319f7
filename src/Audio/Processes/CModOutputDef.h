#pragma once
// The definition of the graph's output node ("audio:modOutput"): the node attributes of every definition and nothing of
// its own.

#include "Audio/CAudioProcessDefBase.h"

namespace kep {

class CModOutputDef : public CAudioProcessDefBase {
public:
    // Any thread: a new CModOutput.
    CAudioProcessBase* createProcess() const override;
};

} // namespace kep
