#pragma once
// CAudioFilterMagnusGen ("audio:fltgen-magnus"): biquads whose magnitude response is matched to the
// analogue prototype at DC, at the set frequency and at the band edges (2^(±bw/2) × freq), so that
// they keep their shape near half the sample rate. Attribute "type":
//   0, 1, 2  peaking: gain 1 at DC, "gain" at freq, √gain at the band edges (1 is the product's
//            "Peaking"; a gain within 0.001 of unity designs with 0.999);
//   3        band-pass with peak gain "gain": 0 at DC, gain at freq, gain/√2 at the band edges;
//   4        band-pass with 0 dB peak from the lower band edge (about 0.74 at the edges);
//   5        band-pass with 0 dB peak from both band edges (1/√2 at the edges).
// Near a quarter of the sample rate types 1 and 4 nudge the frequency, missing the gain at freq by
// a fraction of a percent. Every section runs on the generic op set (id 11).

#include "Audio/Filters/CAudioFilterGen.h"

#include <cstdint>

namespace kep {

class CAudioFilterMagnusGen : public CAudioFilterGen {
public:
    static constexpr std::int32_t kTypeCount = 6;

    // Reads "type"; an invalid type fails with InvalidType.
    CError* init() override;
    void design(CAudioFilterSectionList& out, const CAudioFilterGenParams& params, CZORPAContext* context,
                double fs) const override;

    std::int32_t getType() const noexcept { return m_type; }

private:
    std::int32_t m_type = 0;
};

} // namespace kep
