#pragma once
// The graph's output node ("audio:modOutput"): the plug-in frame gathers its input port and writes
// the host's output buffers from it; the node publishes the graph's latency (the largest latency
// among its input channels) in the instance's audio environment. Its process does nothing.
//
// Audio thread (inside the frame's block), or the building thread; the latency is stored without a
// lock, so a format change never waits for another thread.

#include "Audio/CAudioProcessBase.h"

#include <cstdint>

namespace kep {

class CModOutput : public CAudioProcessBase {
public:
    // Audio thread, from runUpdate: while the formats changed, the environment's latency = the
    // node's input latency (samples).
    void update() override;

    // Set by the host wrapper before every block, read by the frame when it writes the host
    // buffers (audio thread).
    bool hostSamples64 = false;        // host samples are 64-bit floats
    bool hostInterleaved = false;      // host output is one interleaved buffer
    std::int32_t hostChannelCount = 0; // host output channels
};

} // namespace kep
