#pragma once
// The base of modules that measure their input and post one visualisation record per display
// frame: between CAudioModule and the meter module, it names the three steps a statistics module
// adds to the module interface.
//
// Audio thread (inside the terminal's block), or the building thread; no lock.

#include "Audio/CAudioModule.h"

#include <cstdint>

namespace kep {

class CAudioVizData;

class CModStatsModule : public CAudioModule {
public:
    // Sets the statistics up for the present sample rate and parameters; all state restarts.
    virtual void configure() = 0;
    // Runs the statistics over count samples of the block's inputs from offset.
    virtual void accumulate(std::int32_t offset, std::int32_t count) = 0;
    // A record holding the frame's values (one reference), or null.
    virtual CAudioVizData* createVizData() = 0;
};

} // namespace kep
