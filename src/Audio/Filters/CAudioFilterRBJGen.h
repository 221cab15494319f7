#pragma once
// CAudioFilterRBJGen ("audio:fltgen-rbj"): one textbook biquad of the cookbook family, chosen by the
// attribute "type": 0 low-pass, 1 high-pass, 2 band-pass (0 dB peak), 3 band-pass (peak gain q),
// 4 notch, 5 all-pass, 6 peaking, 7 low shelf, 8 high shelf, 9 all-pass by pole radius (r = q),
// 10 a symmetric-numerator variant with unity gain at DC and half the sample rate.
//
// "bw" is a bandwidth in octaves unless "is-q" makes it the quality q; "is-gain-q" takes q from
// "gain" instead (and wins over "is-q"). In octaves the bandwidth is warped to the digital
// frequency unless "is-type2" is set. "is-inverted" negates the numerator of types 0 and 1.
// Missing attributes read as 0 and false. Low-pass, high-pass, band-pass and notch sections run on
// the op sets of their numerator shape (ids 12 to 15), every other type on the generic one (11).

#include "Audio/Filters/CAudioFilterGen.h"

#include <cstdint>

namespace kep {

class CAudioFilterRBJGen : public CAudioFilterGen {
public:
    static constexpr std::int32_t kTypeCount = 11;

    // Reads "type" and, for a valid type, the four flags; an invalid type fails with InvalidType.
    CError* init() override;
    void design(CAudioFilterSectionList& out, const CAudioFilterGenParams& params, CZORPAContext* context,
                double fs) const override;

    std::int32_t getType() const noexcept { return m_type; }
    bool isQ() const noexcept { return m_isQ; }
    bool isType2() const noexcept { return m_isType2; }
    bool isInverted() const noexcept { return m_isInverted; }
    bool isGainQ() const noexcept { return m_isGainQ; }

private:
    std::int32_t m_type = 0;
    bool m_isQ = false;
    bool m_isType2 = false;
    bool m_isInverted = false;
    bool m_isGainQ = false;
};

} // namespace kep
