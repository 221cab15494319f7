#include "Audio/Processes/CModGainModule.h"

#include "Audio/Processes/CInstanceSeed.h"
#include "Audio/Processes/DenormalNoise.h"

#include <cmath>

namespace kep {

namespace {

enum Slot : std::int32_t { kGain, kMute, kPhaseInvert };

constexpr double kEps = 2.2204461e-16;

} // namespace

void CModGainModule::registerParams()
{
    for (std::int32_t i = 0; i < kSlotCount; ++i) {
        bindSlot(i, changed_[i], sources_[i]);
    }
}

void CModGainModule::init()
{
    noise_.seed(static_cast<std::int64_t>(CInstanceSeed::draw()));
}

void CModGainModule::update()
{
    muted_ = readSlot(sources_[kMute], 0.0) >= 0.5;
    const double p = readSlot(sources_[kPhaseInvert], 0.0);
    double g = 0.0;
    if (!muted_) {
        g = readSlot(sources_[kGain], 1.0);
        if (p >= 0.5) {
            g = -g;
        }
    }
    gain_ = g;
    active_ = std::fabs(g - 1.0) > std::fabs(g) * kEps + kEps;
}

void CModGainModule::process()
{
    const std::int32_t n = blockLength();
    for (std::int32_t i = 0; i < outputCount(); ++i) {
        if (!active_) {
            passInput(i, i);
            continue;
        }
        double* out = acquireOutput(i, i);
        if (out == nullptr) {
            continue;
        }
        const double* in = i < inputCount() ? inputBuffer(i) : nullptr;
        // A channel without a buffer this block is silent: noise, as for mute.
        if (muted_ || in == nullptr) {
            fillDenormalNoise(noise_, out, n);
            continue;
        }
        const double g = gain_;
        for (std::int32_t s = 0; s < n; ++s) {
            out[s] = in[s] * g;
        }
    }
}

} // namespace kep
