/*
 * Each call allocates a new pass-through process for the graph.
 */
#include "Audio/Processes/CModNodeDef.h"

#include "Audio/Processes/CModNode.h"

namespace kep {

CAudioProcessBase* CModNodeDef::createProcess() const
{
    return new CModNode();
}

} // namespace kep
