#pragma once
// The mid/side node's definition ("audio:modMidSide"): "is-noise" (the width comes from "stereo"
// and the gains get a loudness correction), read once at load for the module.

#include "Audio/CAudioProcessDefBase.h"

namespace kep {

class CModMidSideDef : public CAudioProcessDefBase {
public:
    // Loading thread.
    CError* init() override;
    // Any thread: a new CModMidSide.
    CAudioProcessBase* createProcess() const override;

    bool isNoise() const noexcept { return m_isNoise; }

private:
    bool m_isNoise = false;
};

} // namespace kep
