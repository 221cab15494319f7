#pragma once
// The mid/side stage, one module for all channels of its node: converts the first two channels
// between left/right and mid/side ("mode": 0 encode, 1 decode, 2 inline = encode, scale, decode),
// with gains, mutes, pans and polarity for mid and side, and a width that moves the balance
// between them. With "is-noise" on the definition the width comes from "stereo" (0 to 1.2, 1 =
// unchanged) and the gains get a loudness correction, else from "mix" (0 to 1, 0.5 = unchanged).
// Unity paths hand the input buffers on by reference; channels beyond the second pass unchanged.
//
// Slots: 0 mode, 1 mix, 2 swap, 3 mid-180, 4 mid-gain, 5 mid-mute, 6 mid-pan, 7 side-gain,
// 8 side-mute, 9 side-pan, 10 side-180, 11 stereo.
//
// Audio thread (inside the terminal's block), or the building thread; no lock.

#include "Audio/CAudioModule.h"

#include <cstdint>

namespace kep {

class CModMidSideModule : public CAudioModule {
public:
    static constexpr std::int32_t kSlotCount = 12;

    // How the two outputs are computed from the first (A) and second (B) input.
    enum class Variant : std::int32_t {
        EncodeUnity,    // m, d
        Encode,         // m x mid-left, d x side-left
        DecodeUnity,    // B + A, A - B
        DecodeEqual,    // B side-left + A mid-left, A mid-left - B side-left
        DecodeUnequal,  // side-left B + mid-left A, mid-right A - side-right B
        InlineEqual,    // m mid-left + d side-left, m mid-left - d side-left
        InlineUnequal,  // d side-left + m mid-left, m mid-right - d side-right
    };

    void init() override;
    void update() override;
    void process() override;
    void registerParams() override;

    // After update (tests).
    double midLeft() const noexcept { return midLeft_; }
    double midRight() const noexcept { return midRight_; }
    double sideLeft() const noexcept { return sideLeft_; }
    double sideRight() const noexcept { return sideRight_; }
    double monoGain() const noexcept { return monoGain_; }
    Variant variant() const noexcept { return variant_; }
    bool isActive() const noexcept { return active_; }

private:
    void chooseVariant() noexcept;
    void run(const double* a, const double* b, double* out0, double* out1, std::int32_t n) const noexcept;

    const CAudioParamStorage* sources_[kSlotCount] = {};
    std::uint8_t changed_[kSlotCount] = {};
    bool noise_ = false;
    bool active_ = false;
    double monoGain_ = 1.0;
    std::int32_t mode_ = 0;
    double midLeft_ = 1.0;
    double midRight_ = 1.0;
    double sideLeft_ = 1.0;
    double sideRight_ = 1.0;
    Variant variant_ = Variant::EncodeUnity;
    std::int32_t first_ = 0;
    std::int32_t second_ = 1;
};

} // namespace kep
