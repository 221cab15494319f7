/*
 * Creates the dual-mono node as a new heap object per call.
 */
#include "Audio/Processes/CModDualMonoDef.h"

#include "Audio/Processes/CModDualMono.h"

namespace kep {

CAudioProcessBase* CModDualMonoDef::createProcess() const
{
    return new CModDualMono();
}

} // namespace kep
