#pragma once
// A join and pass-through node ("audio:modNode"): its input port combines every incoming link
// and it hands the resulting buffers on to every output link by reference, never copying samples.
// Its output channels are its input port's channels (number, group, latency).
//
// Audio thread (inside the node's block), or the building thread; no lock.

#include "Audio/CAudioProcessBase.h"

namespace kep {

class CModNode : public CAudioProcessBase {
public:
    // Audio thread, from runUpdate: while the formats changed, the output format follows port 0.
    void update() override;
    // Audio thread: one block, buffers handed on.
    void process() override;
};

} // namespace kep
