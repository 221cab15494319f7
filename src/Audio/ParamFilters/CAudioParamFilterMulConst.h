#pragma once
// CAudioParamFilterMulConst: destination 0 = source 0 x m, or source 0 raised to the power m
// ("is-log"), or the reciprocal of either ("is-inverted"). Plain double arithmetic: the power of
// zero or of a negative value, or a reciprocal of zero, is written as it comes out.

#include "Audio/CAudioParamFilter.h"

namespace kep {

class CAudioParamFilterMulConst : public CAudioParamFilter {
public:
    // Building thread. The base checks, then "m", "is-log" and "is-inverted" of owner (its
    // declaration, which read them when it was loaded).
    CError* init(CObject* owner, CAudioParamCollector* collector, const CStringList& sourceNames,
                 const CStringList& destinationNames) override;
    std::int32_t getSourceCount() const override { return 1; }
    std::int32_t getDestinationCount() const override { return 1; }

protected:
    std::int32_t computeElement(const Slot* sources, std::int32_t group, std::int32_t element, double* out) override;

private:
    double m_factor = 0.0;
    bool m_isLog = false;
    bool m_isInverted = false;
};

} // namespace kep
