/*
 * Scales, copies or silences one channel. update folds gain, mute and polarity into gain_ and
 * active_, which process then applies to each output of the block. The buffers taken in init are
 * lent out by lendHeld with one more reference each, so the module's own reference keeps them
 * alive between blocks until the destructor gives it back.
 */
#include "Audio/Processes/CModGainModule.h"

#include "Audio/CAudioBufferPool.h"
#include "Audio/CAudioProcessBase.h"
#include "Audio/Processes/CInstanceSeed.h"
#include "Audio/Processes/DenormalNoise.h"
#include "Core/RelativeTolerance.h"

#include <algorithm>
#include <cmath>

namespace kep {

namespace {

enum GainSlot : std::int32_t { kGain, kMute, kPhaseInvert };

} // namespace

void CModGainModule::registerParams()
{
    for (std::int32_t i = 0; i < kSlotCount; ++i) {
        bindSlot(i, changed_[i], sources_[i]);
    }
}

CModGainModule::~CModGainModule()
{
    for (double*& buffer : held_) {
        CAudioBufferPool::release(buffer);
        buffer = nullptr;
    }
}

void CModGainModule::init()
{
    noise_.seed(static_cast<std::int64_t>(CInstanceSeed::draw()));
    if (bufferPool() == nullptr) {
        return;
    }
    constexpr auto bytes = CAudioProcessBase::kMaxBlockLength * static_cast<std::int32_t>(sizeof(double));
    // Running init again keeps the buffers already held and fills the empty places only.
    for (std::int32_t i = 0; i < outputCount(); ++i) {
        if (held_[i] == nullptr) {
            // A refusal leaves the output on the pool's buffers, as without a held one.
            held_[i] = CAudioBufferPool::acquire(bufferPool(), bytes);
        }
    }
}

double* CModGainModule::lendHeld(std::int32_t i) noexcept
{
    double* buffer = held_[i];
    // A count of 1 is the module's own reference: no consumer still reads the samples of an
    // earlier block, so they can be overwritten.
    if (buffer == nullptr || CAudioBufferPool::refCount(buffer) != 1 ||
        CAudioBufferPool::capacitySamples(buffer) < blockLength()) {
        return nullptr;
    }
    CAudioBufferPool::addRef(buffer);
    output(i).buffer = buffer;
    return buffer;
}

void CModGainModule::update()
{
    // Mute wins over gain and polarity: g stays 0, which differs from 1 and so makes active_ true,
    // as process needs to get past the unity copy to the noise. Unmuted, gain 0.5 with
    // phase-invert 1 gives -0.5, and gain 1 with phase-invert 1 gives -1, which is active too.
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
    active_ = !nearlyEqual(g, 1.0);
}

void CModGainModule::process()
{
    const std::int32_t n = blockLength();
    for (std::int32_t i = 0; i < outputCount(); ++i) {
        const double* in = i < inputCount() ? inputBuffer(i) : nullptr;
        // A unity channel without an input buffer this block hands on none.
        if (!active_ && in == nullptr) {
            passInput(i, i);
            continue;
        }
        double* out = lendHeld(i);
        if (out == nullptr) {
            if (!active_) {
                passInput(i, i);
                continue;
            }
            out = acquireOutput(i, i);
            if (out == nullptr) {
                continue;
            }
        }
        if (!active_) {
            std::copy(in, in + n, out);
            continue;
        }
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
