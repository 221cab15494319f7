#pragma once
// CAudioParamFilterMult: destination 0 = source 0 x source 1, or source 0 / source 1
// ("is-division"; a division by zero is written as it comes out).

#include "Audio/CAudioParamFilter.h"

namespace kep {

class CAudioParamFilterMult : public CAudioParamFilter {
public:
    // Building thread. The base checks, then "is-division" of owner (its declaration, which read
    // it when it was loaded).
    CError* init(CObject* owner, CAudioParamCollector* collector, const CStringList& sourceNames,
                 const CStringList& destinationNames) override;
    std::int32_t getSourceCount() const override { return 2; }
    std::int32_t getDestinationCount() const override { return 1; }

protected:
    std::int32_t computeElement(const Slot* sources, std::int32_t group, std::int32_t element, double* out) override;

private:
    bool m_isDivision = false;
};

} // namespace kep
