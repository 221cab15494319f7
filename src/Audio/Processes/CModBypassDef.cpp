/*
 * Creates the bypass node as a new heap object per call.
 */
#include "Audio/Processes/CModBypassDef.h"

#include "Audio/Processes/CModBypass.h"

namespace kep {

CAudioProcessBase* CModBypassDef::createProcess() const
{
    return new CModBypass();
}

} // namespace kep
