#pragma once
// Gain with mute and polarity inversion for one channel: slots 0 "gain" (linear factor, 1 without
// a value), 1 "mute" and 2 "phase-invert" (on at 0.5). Unity gain hands the input buffer on by
// reference; a muted channel carries denormal-guard noise instead of zeros.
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

    // Seeds the noise generator with a fresh seed of the instance seed source.
    void init() override;
    void update() override;
    void process() override;
    void registerParams() override;

    // After update (tests): the factor applied, whether the output differs from the input.
    double gain() const noexcept { return gain_; }
    bool isMuted() const noexcept { return muted_; }
    bool isActive() const noexcept { return active_; }

private:
    const CAudioParamStorage* sources_[kSlotCount] = {};
    std::uint8_t changed_[kSlotCount] = {};
    bool muted_ = false;
    bool active_ = false;
    double gain_ = 1.0;
    CStructureGenerator noise_;
};

} // namespace kep
