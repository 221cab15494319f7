#pragma once
// The definition of the join and pass-through node ("audio:modNode"): the node attributes of every definition and
// nothing of its own.

#include "Audio/CAudioProcessDefBase.h"

namespace kep {

class CModNodeDef : public CAudioProcessDefBase {
public:
    // Any thread: a new CModNode.
    CAudioProcessBase* createProcess() const override;
};

} // namespace kep
