/*
 * Connects the gain definition to its node: each createProcess call allocates a fresh CModGain.
 */
#include "Audio/Processes/CModGainDef.h"

#include "Audio/Processes/CModGain.h"

namespace kep {

CAudioProcessBase* CModGainDef::createProcess() const
{
    return new CModGain();
}

} // namespace kep
