#pragma once
// CModReverbAlpha3Def ("audio:modReverbAlpha3"): the definition of the true-stereo reverb node. It
// adds no attributes of its own; its param-alloc children bind the node's nine slots by index.
//
// Threads: initialised on the loading thread, then only read, from any thread.

#include "Audio/CAudioProcessDefBase.h"

namespace kep {

class CModReverbAlpha3Def : public CAudioProcessDefBase {
public:
    // Any thread. A new reverb node whose kernels hold no buffers yet.
    CAudioProcessBase* createProcess() const override;
};

} // namespace kep
