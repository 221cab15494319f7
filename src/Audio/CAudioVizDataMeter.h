#pragma once
// CAudioVizDataMeter (kind 0): one statistics frame of a meter: its integrated (RMS-type) level and
// its peak level. Payload: the common part, float64 level, float64 peak (40 bytes).

#include "Audio/CAudioVizData.h"

#include <cstdint>

namespace kep {

class CAudioVizDataMeter : public CAudioVizData {
public:
    static constexpr std::int32_t kPayloadBytes = 40;

    CAudioVizDataMeter() noexcept : CAudioVizData(kKindMeter) {}
    ~CAudioVizDataMeter() override = default;

    CError* write(COutputStream& stream) const override;
    CError* read(CInputStream& stream) override;
    // A copy with refCount 1 and next null.
    CAudioVizDataMeter* cloneMeter() const;
    // The same source, and level and peak the same as a meter can show them (shownStep).
    bool sameValues(const CAudioVizData& other) const override;

    // A level as a meter can show it: whole steps of kShownStepDb, every level below kShownFloorDb
    // (and a NaN) the same step, nothing. Producers and editors tell new data from old by it, so
    // that noise far below any meter's scale counts as silence.
    static constexpr double kShownFloorDb = -120.0;
    static constexpr double kShownStepDb = 0.01;
    static std::int64_t shownStep(double linear) noexcept;

    double level = 0.0;
    double peak = 0.0;
};

} // namespace kep
