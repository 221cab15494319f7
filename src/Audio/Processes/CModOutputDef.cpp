/*
 * Each call allocates a new output process for the graph.
 */
#include "Audio/Processes/CModOutputDef.h"

#include "Audio/Processes/CModOutput.h"

namespace kep {

CAudioProcessBase* CModOutputDef::createProcess() const
{
    return new CModOutput();
}

} // namespace kep
