#pragma once
// One inner process of a stack at one level and column. At level 0 the slot also holds, per port
// record of its layer, the link on the inner process's input port through which the stack hands
// it that port's channels (null when the record has no channels or there is no process).

#include "Core/CArray.h"

namespace kep {

class CAudioProcessBase;
class CAudioProcessLink;

struct CAudioProcessStackSlot {
    CAudioProcessStackSlot() = default;
    CAudioProcessStackSlot(const CAudioProcessStackSlot&) = delete;
    CAudioProcessStackSlot& operator=(const CAudioProcessStackSlot&) = delete;
    // Deletes the inner process (its links go with it).
    ~CAudioProcessStackSlot();

    CArray<CAudioProcessLink*> links;     // level 0: one per port record of the layer
    CAudioProcessBase* process = nullptr; // owned; null when it could not be made
};

} // namespace kep
