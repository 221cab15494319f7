#pragma once
// What CAudioParamChange::load decodes: the items the change's keys name and its values. Made
// empty on the stack before the load and kept until the filled record is no longer used.

#include "Audio/CAudioParamData.h"
#include "Core/CBuffer.h"

namespace kep {

struct CAudioParamChangeBuffer {
    CAudioParamData data;      // items named by the keys of string and raw values
    CBuffer<double, 8> values; // element size x element count doubles (or the keys)
};

} // namespace kep
