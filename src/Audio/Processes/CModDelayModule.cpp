/*
 * Delays one channel through line_, whose settings come from five slots and the node's definition.
 * init keeps the declared latency in its own unit, setUpLine converts it to samples at the current
 * rate, and applyDelay combines it with the slot values into the tap delay. update runs these two
 * in that order, since applyDelay reads the latency_ that setUpLine has just computed. process
 * then only moves samples.
 */
#include "Audio/Processes/CModDelayModule.h"

#include "Audio/CAudioProcessTerminalBase.h"
#include "Audio/Processes/CModDelayDef.h"

#include <algorithm>
#include <cmath>

namespace kep {

void CModDelayModule::registerParams()
{
    bindSlot(0, timeChanged_, time_);
    bindSlot(1, samplesChanged_, samples_);
    bindSlot(2, transTimeChanged_, transTime_);
    bindSlot(3, blockSizeChanged_, blockSize_);
    bindSlot(4, timeModeChanged_, timeMode_);
}

void CModDelayModule::init()
{
    // Without a terminal, or with a definition of another type, the declared latency is 0 and
    // counts as samples.
    const auto* def = terminal() != nullptr ? dynamic_cast<const CModDelayDef*>(terminal()->definition()) : nullptr;
    latencyInSeconds_ = def != nullptr && def->isLatencySeconds();
    const double latency = def != nullptr ? def->latency() : 0.0;
    latencySeconds_ = 0.0;
    latencySamples_ = 0;
    if (latencyInSeconds_) {
        latencySeconds_ = latency >= 0.0 ? latency : 0.0;
    } else if (latency > 0.0) {
        // The cap is the largest 32-bit value, so the cast cannot overflow.
        latencySamples_ = static_cast<std::int32_t>(std::lround(std::min(latency, 2147483647.0)));
    }
    latencyPositive_ = def != nullptr && def->isLatencyPositive();
}

void CModDelayModule::setUpLine()
{
    const std::int32_t fade =
        static_cast<std::int32_t>(std::lround(std::max(readSlot(transTime_, 0.01), 0.0001) * sampleRate()));
    const std::int32_t blockSize = static_cast<std::int32_t>(std::lround(std::max(readSlot(blockSize_, 64.0), 64.0)));
    const bool fillFromInput = terminal() != nullptr && terminal()->isCompInput();
    line_.setup(bufferPool(), blockSize, fade, fillFromInput, 0);
    latency_ = latencyInSeconds_ ? static_cast<std::int32_t>(std::lround(latencySeconds_ * sampleRate())) : latencySamples_;
    line_.reserve(latency_ + static_cast<std::int32_t>(std::lround(kReservedSeconds * sampleRate())));
    for (std::int32_t i = 0; i < outputCount(); ++i) {
        // Downstream nodes see the declared latency on top of what the input already carries, not
        // the delay the user has set.
        output(i).latency = latency_ + inputLatency();
    }
}

void CModDelayModule::applyDelay()
{
    const auto mode = std::lround(readSlot(timeMode_, 0.0));
    double t = readSlot(time_, 0.0);
    // At 48000 Hz a slot value of 0.001 is 141 samples in mode 1 (one metre) and 43 in mode 2 (one
    // foot).
    if (mode == 1) {
        t *= kMetreFactor;
    } else if (mode == 2) {
        t *= kFootFactor;
    }
    const double s = static_cast<double>(std::lround(readSlot(samples_, 0.0)));
    // The limit applies to the sum: 480 samples at 48000 Hz plus 0.02 s make 0.03 s, or 1440
    // samples, while anything above 12 s stays at 12 s. A negative sum becomes 0 in the next step.
    const double seconds = std::min(s / sampleRate() + t, kMaxDelaySeconds);
    auto delay = static_cast<std::int32_t>(std::lround(std::max(seconds, 0.0) * sampleRate()));
    if (latency_ > 0) {
        // With a latency of 480 and a set delay of 100 the tap is at 380, or at 580 when positive.
        // A set delay of 600 would give -120, which the max below turns into 0.
        delay = latencyPositive_ ? latency_ + delay : latency_ - delay;
    }
    line_.setTapDelay(line_.outputTap(), std::max(delay, 0), 0.5);
}

void CModDelayModule::update()
{
    const bool setUp = fullUpdate || transTimeChanged_ != 0 || blockSizeChanged_ != 0;
    if (setUp) {
        setUpLine();
    }
    // The set-up empties the line and puts its tap at 0: the delay is set again after it, so a
    // change of the crossfade time or block size keeps the delay the node was set to.
    if (setUp || timeChanged_ != 0 || samplesChanged_ != 0 || timeModeChanged_ != 0) {
        applyDelay();
    }
}

void CModDelayModule::process()
{
    const double* in = inputBuffer(0);
    if (in == nullptr) {
        passInput(0, 0);
        return;
    }
    const std::int32_t n = blockLength();
    double* out = acquireOutput(0, 0);
    if (out == nullptr) {
        return;
    }
    // startBlock has to come before process, as it gives a fresh line its starting value, here the
    // first input sample.
    if (line_.isFresh()) {
        // An empty block leaves the fill value as it is.
        line_.startBlock(n > 0 ? in[0] : line_.fillValue());
    }
    line_.process(in, out, n);
}

void CModDelayModule::reset()
{
    line_.reset();
}

} // namespace kep
