/*
 * Multiplies or divides two source values for one element of one group. init copies the mode from
 * the declaration into m_isDivision, and computeElement reads that copy instead of the
 * declaration.
 */
#include "Audio/ParamFilters/CAudioParamFilterMult.h"

#include "Audio/ParamFilters/CAudioParamFilterMultDef.h"
#include "Core/CObject.h"

namespace kep {

namespace {

constexpr const char* kCAudioParamFilterMultSourcePath = "Audio/ParamFilters/CAudioParamFilterMult";

} // namespace

CError* CAudioParamFilterMult::init(CObject* owner, CAudioParamCollector* collector, const CStringList& sourceNames,
                                    const CStringList& destinationNames)
{
    if (CError* err = CAudioParamFilter::init(owner, collector, sourceNames, destinationNames)) {
        return makeError(err, kCAudioParamFilterMultSourcePath, __LINE__, owner != nullptr ? owner->getFullName() : emptyString);
    }
    // An owner of another type, or a null one, fails the cast and leaves the filter multiplying,
    // which is the member's default.
    if (const auto* def = dynamic_cast<const CAudioParamFilterMultDef*>(owner)) {
        m_isDivision = def->isDivision();
    }
    return nullptr;
}

std::int32_t CAudioParamFilterMult::computeElement(const Slot* sources, std::int32_t group, std::int32_t element,
                                                   double* out)
{
    const double a = sourceValue(sources[0], group, element);
    const double b = sourceValue(sources[1], group, element);
    // Sources 6 and 3 give 18, or 2 as a division; source 0 is the dividend.
    out[0] = m_isDivision ? a / b : a * b;
    return 1;
}

} // namespace kep
