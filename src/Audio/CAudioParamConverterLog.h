#pragma once
// CAudioParamConverterLog: the logarithmic mapping between normalised and plain values, for kinds
// whose values span decades (frequencies, gain factors). Abstract; both min and max must be positive.
//
// Without a threshold the whole normalised range maps min to max: min * (max / min)^(x^(1/p)), with p
// the scale power. With a threshold t (0 < t <= 1) the part 0..t maps min to 1 (with the power) and
// the part t..1 maps 1 to max (without it), each logarithmically.
//
// Attributes, read in init: "scale-power" (default 1.0, must be above 0) and "scale-threshold"
// (default -1.0; 0 or below switches it off; must not exceed 1). A text that is no number takes the
// default.

#include "Audio/CAudioParamConverter.h"

namespace kep {

class CAudioParamConverterLog : public CAudioParamConverter {
public:
    // Runs CObject::init, then reads and checks the two attributes.
    CError* init() override;

    double fromNormalized(const CAudioParamInfo& info, std::int32_t c, double x) const override;
    double toNormalized(const CAudioParamInfo& info, std::int32_t c, double v) const override;

    double getScalePower() const noexcept { return m_scalePower; }
    double getScaleThreshold() const noexcept { return m_scaleThreshold; }

protected:
    CAudioParamConverterLog() = default;

private:
    // True when the power is one within rounding, so the power step is skipped.
    bool isUnitPower() const noexcept;

    double m_scalePower = 1.0;
    double m_scaleThreshold = -1.0;
};

} // namespace kep
