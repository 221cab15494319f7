#pragma once
// CAudioParam: what an object must implement to be reachable from a MIDI controller through the
// instance's CAudioCCTable. No operations yet; the table only keeps objects that implement it.

#include "Core/CCheckedObject.h"

namespace kep {

class CAudioParam : public CCheckedObject {
public:
    ~CAudioParam() override = default;
};

} // namespace kep
