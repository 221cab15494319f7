#pragma once
// One level of a stack layer: a slot per column, in column order.

#include "Audio/CAudioProcessStackSlot.h"
#include "Core/CObjArray.h"

namespace kep {

struct CAudioProcessStackLevel {
    CObjArray<CAudioProcessStackSlot> slots;
    // Slots of columns that went, with their inner processes disconnected, for the next column.
    CObjArray<CAudioProcessStackSlot> parked;
};

} // namespace kep
