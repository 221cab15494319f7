#pragma once
// A routing node at the entry of a graph ("audio:modDualMono"): hands its input channels on to its
// outputs by reference, turns a single input channel into two output channels that share its
// buffer, and with slot 0 "lr-swap" (on when it rounds to non-zero) exchanges the first two
// channels. It processes no samples. Every output channel has group 0 and the node's input latency.
//
// Audio thread (inside the node's block), or the building thread; no lock.

#include "Audio/CAudioProcessBase.h"
#include "Audio/CAudioProcessPort.h"

#include <cstdint>

namespace kep {

class CModDualMono : public CAudioProcessBase {
public:
    static constexpr std::int32_t kMaxOutputs = CAudioProcessPort::kMaxChannels;

    // Building thread: binds slot 0 "lr-swap".
    void registerParams() override;
    // Audio thread, from runUpdate: when the formats or lr-swap changed, the output channels and
    // the channel map.
    void update() override;
    // Audio thread: one block, input buffers handed on by the map.
    void process() override;

    // After update (tests): the input channel record that feeds output channel i.
    std::int32_t mapOf(std::int32_t i) const noexcept { return map_[i]; }
    bool isSwapped() const noexcept { return swapped_; }

private:
    const CAudioParamStorage* swapSource_ = nullptr;
    std::uint32_t swapMask_ = 0;
    CAudioChannelFormat outputs_[kMaxOutputs];
    std::int32_t map_[kMaxOutputs] = {};
    std::int32_t outputCount_ = 0;
    bool swapped_ = false;
};

} // namespace kep
