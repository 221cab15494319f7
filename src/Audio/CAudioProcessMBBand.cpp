/*
 * Deletes the band process before member destruction takes the per-port processes.
 */
#include "Audio/CAudioProcessMBBand.h"

#include "Audio/CAudioProcessBase.h"

namespace kep {

CAudioProcessMBBand::~CAudioProcessMBBand()
{
    delete bandProcess;
}

} // namespace kep
