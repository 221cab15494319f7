#pragma once
// One layer of a stack: the inner processes that serve one channel group of the stack's input,
// arranged in columns (one, or one per channel with a channel stack) and levels (a series chain per
// column, level 0 first).

#include "Audio/CAudioProcessStackLevel.h"
#include "Audio/CAudioProcessStackPort.h"
#include "Core/CObjArray.h"

#include <cstdint>

namespace kep {

struct CAudioProcessStackLayer {
    static constexpr std::int32_t kMaxChannels = CAudioProcessStackPort::kMaxChannels;

    std::int32_t group = 0;
    CObjArray<CAudioProcessStackPort> ports;         // one per input port of the stack
    std::int32_t columnOfChannel[kMaxChannels] = {}; // channel stack: each channel's column
    std::int32_t channelReferences = 0;              // sum of the per-channel counts
    std::int32_t channelCounts[kMaxChannels] = {};   // port records that list each channel
    std::int32_t channelOfColumn[kMaxChannels] = {};
    std::int32_t columnCount = 0;
    CObjArray<CAudioProcessStackLevel> levels; // level 0 first
    // Levels that went, the lowest last, for the next levels of this layer.
    CObjArray<CAudioProcessStackLevel> parkedLevels;
};

} // namespace kep
