#pragma once
// The compensation delay line of one link channel whose latency is below its node's latency: it
// delays the channel by the difference, so every channel reaching the node lines up. Owned by the
// link; the node's delay list points at it.

#include "Audio/CAudioChannelFormat.h"
#include "Audio/CDSPModDelay.h"

#include <cstdint>

namespace kep {

struct CAudioLinkDelay {
    std::int32_t channel = -1;            // channel number of the entry it serves
    std::int32_t group = 0;               // group of that entry
    CAudioChannelFormat* entry = nullptr; // the link channel entry whose buffer it delays
    CDSPModDelay line;
};

} // namespace kep
