#pragma once
// One level of a stack layer: a slot per column, in column order.

#include "Audio/CAudioProcessStackSlot.h"
#include "Core/CObjArray.h"

namespace kep {

struct CAudioProcessStackLevel {
    CObjArray<CAudioProcessStackSlot> slots;
};

} // namespace kep
