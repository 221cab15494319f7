/*
 * Builds a separate heap-allocated reverb node per call, keeping no pointer itself.
 */
#include "Audio/Processes/CModReverbAlpha3Def.h"

#include "Audio/Processes/CModReverbAlpha3.h"

namespace kep {

CAudioProcessBase* CModReverbAlpha3Def::createProcess() const
{
    return new CModReverbAlpha3();
}

} // namespace kep
