#pragma once
// The delay node's definition ("audio:modDelay"): a declared latency ("latency", in samples, or in
// seconds with "is-latency-seconds"; negative or missing counts as 0) and "is-latency-positive",
// read once at load for the modules.

#include "Audio/CAudioProcessDefBase.h"

namespace kep {

class CModDelayDef : public CAudioProcessDefBase {
public:
    // Loading thread.
    CError* init() override;
    // Any thread: a new CModDelay.
    CAudioProcessBase* createProcess() const override;

    bool isLatencySeconds() const noexcept { return m_isLatencySeconds; }
    // The "latency" attribute as written (samples or seconds).
    double latency() const noexcept { return m_latency; }
    bool isLatencyPositive() const noexcept { return m_isLatencyPositive; }

private:
    bool m_isLatencySeconds = false;
    double m_latency = 0.0;
    bool m_isLatencyPositive = false;
};

} // namespace kep
