#pragma once
// CAudioVizDataMeter (kind 0): one statistics frame of a meter: its integrated (RMS-type) level and
// its peak level. Payload: the common part, float64 level, float64 peak (40 bytes).

#include "Audio/CAudioVizData.h"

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

    double level = 0.0;
    double peak = 0.0;
};

} // namespace kep
