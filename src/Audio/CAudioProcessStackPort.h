#pragma once
// What a stack layer knows of one of the stack's input ports: the channel numbers of the port that
// belong to the layer's group, in the order they were found.

#include <cstdint>

namespace kep {

class CAudioProcessPort;

struct CAudioProcessStackPort {
    static constexpr std::int32_t kMaxChannels = 16;

    std::int32_t key = 0;                     // the stack's input port
    const CAudioProcessPort* port = nullptr;  // that port
    std::int32_t channels[kMaxChannels] = {}; // channel numbers of the layer's group
    std::int32_t channelCount = 0;
    bool seen = false; // scratch of the port walk
};

} // namespace kep
