#pragma once
// CAudioEnv ("audio:audio-env"): the audio environment of one plug-in instance, the child
// "audio-env" of the instance's "plugin" object; the parameter collector and the visualisation
// collector find it through their attribute "env" ("^audio-env").
//
// Every field below the lock is guarded by it. The lock is a short spin lock: it is held for a few
// instructions only (the hand-over of pending parameter changes at a sub-block start, the
// processing flag, the stream times), and nothing is called while it is held; the audio thread only
// tries it. The latency above it, which the audio thread writes, is atomic instead.

#include "Core/CObject.h"
#include "Platform/SpinLock.h"

#include <atomic>
#include <cstdint>

namespace kep {

class CAudioEnv : public CObject {
public:
    CAudioEnv() = default;

    // Samples; written by the output node, read by any thread.
    std::atomic<std::int32_t> latency{0};

    platform::SpinLock lock;
    // Set by the plug-in frame while the host lets the instance process; parameter writes queue
    // their changes unmerged while it is set.
    bool processing = false;
    double sampleRate = 44100.0;         // Hz; set by the frame
    double subBlockTime = 0.0;           // s; stream time after the last sub-block
    double hostCallTime = 0.0;           // s; stream time at the end of the first sub-block of a call
    double vizFrameRate = 30.0;          // frames per second of the editor's visualisation
    double requestedVizFrameRate = 30.0; // copied into vizFrameRate at the first sub-block of a call
    // Set by the frame while it runs the graph once during its initialisation, before the host has
    // said its rate: nodes whose memory grows with the rate leave it unmade until the next block,
    // so that they lay themselves out once, for the rate processing starts at. Written and read on
    // the thread that initialises the instance.
    bool layoutDeferred = false;
};

} // namespace kep
