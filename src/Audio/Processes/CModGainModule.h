#pragma once
// Gain with mute and polarity inversion for one channel: slots 0 "gain" (linear factor, 1 without
// a value), 1 "mute" and 2 "phase-invert" (on at 0.5). A muted channel carries denormal-guard noise
// instead of zeros.
//
// Every output goes out in a buffer the module holds for its whole life, taken from the pool in
// init (where processing starts, off the audio thread) with room for the longest block: unity gain
// copies its input there rather than handing the input on by reference. So the pool lends the
// same buffers at every setting; a gain that leaves unity while playing needs nothing the pool has
// not made yet. Only when a held buffer is still out (a consumer kept it) or too short for the
// block does an output fall back to the pool, unity then passing its input by reference.
//
// Audio thread (inside the terminal's block), or the building thread; no lock (drawing the noise
// seed in init takes the seed source's short spin lock).

#include "Audio/CAudioModule.h"
#include "Audio/Processes/CStructureGenerator.h"

#include <cstdint>

namespace kep {

class CModGainModule : public CAudioModule {
public:
    static constexpr std::int32_t kSlotCount = 3;

    // Gives the held buffers back to the pool.
    ~CModGainModule() override;

    // Seeds the noise generator with a fresh seed of the instance seed source and takes a held
    // buffer for each output that has none.
    void init() override;
    void update() override;
    void process() override;
    void registerParams() override;

    // After update (tests): the factor applied, whether the output differs from the input.
    double gain() const noexcept { return gain_; }
    bool isMuted() const noexcept { return muted_; }
    bool isActive() const noexcept { return active_; }
    // The buffer held for output i (tests), or null.
    const double* heldBuffer(std::int32_t i) const noexcept { return held_[i]; }

private:
    // Output i's held buffer with one more reference, stored as its output; null when it is out
    // or too short for the block.
    double* lendHeld(std::int32_t i) noexcept;

    const CAudioParamStorage* sources_[kSlotCount] = {};
    std::uint8_t changed_[kSlotCount] = {};
    bool muted_ = false;
    bool active_ = false;
    double gain_ = 1.0;
    CStructureGenerator noise_;
    double* held_[kMaxOutputs] = {};
};

} // namespace kep
