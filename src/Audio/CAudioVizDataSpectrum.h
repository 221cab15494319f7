#pragma once
// CAudioVizDataSpectrum (kind 3): an array of values and five further fields. Payload: the common
// part, int32 n, n float64 values, float64 a, int32 b, int32 c, float64 d, int32 e (56 + 8n bytes).
// Up to 8 values live inside the record.

#include "Audio/CAudioVizData.h"
#include "Core/CArray.h"

namespace kep {

class CAudioVizDataSpectrum : public CAudioVizData {
public:
    CAudioVizDataSpectrum() noexcept : CAudioVizData(kKindSpectrum) {}
    ~CAudioVizDataSpectrum() override = default;

    CError* write(COutputStream& stream) const override;
    // The count must be at least 0 and fit in the bytes left before anything is reserved.
    CError* read(CInputStream& stream) override;
    CAudioVizDataSpectrum* cloneSpectrum() const;

    CArray<double, 8> values;
    double a = 0.0;
    std::int32_t b = 0;
    std::int32_t c = 0;
    double d = 0.0;
    std::int32_t e = 0;
};

} // namespace kep
