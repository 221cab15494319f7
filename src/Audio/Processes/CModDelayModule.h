#pragma once
// One channel of the delay node: delays its input by a time (seconds, or metres or feet of sound
// travel), plus a number of samples, at most 12 s, on a paged delay line whose delay changes
// crossfade over "trans-time". The node may declare a fixed latency ("latency", in samples or with
// "is-latency-seconds" in seconds), which it adds to its output's latency; the delay is then that
// latency minus the set delay (plus it with "is-latency-positive").
//
// Slots: 0 "time" (s), 1 "samples", 2 "trans-time" (s), 3 "block-size" (samples per ring block),
// 4 "time-mode" (0 ms, 1 metres, 2 feet).
//
// Audio thread (inside the terminal's block), or the building thread; no lock.

#include "Audio/CAudioModule.h"
#include "Audio/CDSPModDelay.h"

#include <cstdint>

namespace kep {

class CModDelayModule : public CAudioModule {
public:
    static constexpr double kMaxDelaySeconds = 12.0;
    // Delays up to this long (beyond the declared latency) take no memory while playing: the line
    // holds room for them from each set-up on, which runs where processing starts (the product's
    // longest pre-delay). A longer delay still grows the line as it comes.
    static constexpr double kReservedSeconds = 0.2;
    // "time" holds the display value / 1000; read as metres or feet of sound travel (about
    // 340.29 m/s) it becomes seconds by these factors.
    static constexpr double kMetreFactor = 2.9386699579770195;
    static constexpr double kFootFactor = 0.8957066095086422;

    void init() override;
    void reset() override;
    void update() override;
    void process() override;
    void registerParams() override;

    CDSPModDelay& line() noexcept { return line_; }
    std::int32_t declaredLatency() const noexcept { return latency_; }

private:
    void setUpLine();
    void applyDelay();

    const CAudioParamStorage* time_ = nullptr;
    const CAudioParamStorage* samples_ = nullptr;
    const CAudioParamStorage* transTime_ = nullptr;
    const CAudioParamStorage* blockSize_ = nullptr;
    const CAudioParamStorage* timeMode_ = nullptr;
    std::uint8_t timeChanged_ = 0;
    std::uint8_t samplesChanged_ = 0;
    std::uint8_t transTimeChanged_ = 0;
    std::uint8_t blockSizeChanged_ = 0;
    std::uint8_t timeModeChanged_ = 0;
    bool latencyInSeconds_ = false;
    double latencySeconds_ = 0.0;
    std::int32_t latencySamples_ = 0;
    bool latencyPositive_ = false;
    std::int32_t latency_ = 0; // declared latency at the current rate, samples
    CDSPModDelay line_;
};

} // namespace kep
