/*
 * Deletes the owned process together with its child record.
 */
#include "Audio/CAudioProcessChild.h"

#include "Audio/CAudioProcessBase.h"

namespace kep {

CAudioProcessChild::~CAudioProcessChild()
{
    delete process;
}

} // namespace kep
