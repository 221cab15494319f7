/*
 * Deletes a slot's owned inner process where CAudioProcessBase is a complete type.
 */
#include "Audio/CAudioProcessStackSlot.h"

#include "Audio/CAudioProcessBase.h"

namespace kep {

CAudioProcessStackSlot::~CAudioProcessStackSlot()
{
    delete process;
}

} // namespace kep
