#pragma once
// The bypass of one channel: outputs its main input, the same channel of the terminal's port 1
// (the alternate input: the unprocessed signal), or silence. Slot 0 "enable" (on at 0.5) switches
// to the alternate input, or to silence when nothing feeds port 1; slot 1 "group-solo" (bound with
// use-all-groups, one value per channel group) silences the channel while another group is soloed
// and its own is not. Pass paths hand buffers on by reference; silence is denormal-guard noise.
//
// Audio thread (inside the terminal's block), or the building thread; no lock (drawing the noise
// seed in init takes the seed source's short spin lock).

#include "Audio/CAudioModule.h"
#include "Audio/Processes/CStructureGenerator.h"

#include <cstdint>

namespace kep {

class CModBypassModule : public CAudioModule {
public:
    static constexpr std::int32_t kSlotCount = 2;
    static constexpr std::int32_t kAlternatePort = 1;

    // Seeds the noise generator with a fresh seed of the instance seed source.
    void init() override;
    void update() override;
    void process() override;
    void registerParams() override;

    // After update (tests).
    bool isPassing() const noexcept { return pass_; }
    bool isSilent() const noexcept { return silent_; }
    bool hasAlternateInput() const noexcept { return alternate_ != nullptr; }

private:
    const CAudioParamStorage* sources_[kSlotCount] = {};
    std::uint8_t changed_[kSlotCount] = {};
    bool pass_ = true;
    bool silent_ = false;
    CStructureGenerator noise_;
    // The channel slot of port 1 that carries this module's channel, found in a full update.
    CAudioChannelFormat* const* alternate_ = nullptr;
};

} // namespace kep
