#include "Audio/ParamFilters/CAudioParamFilterMulConst.h"

#include "Core/CObject.h"

#include <cmath>

namespace kep {

namespace {

constexpr const char* kSourcePath = "Audio/ParamFilters/CAudioParamFilterMulConst";

} // namespace

CError* CAudioParamFilterMulConst::init(CObject* owner, CAudioParamCollector* collector, const CStringList& sourceNames,
                                        const CStringList& destinationNames)
{
    if (CError* err = CAudioParamFilter::init(owner, collector, sourceNames, destinationNames)) {
        return makeError(err, kSourcePath, __LINE__, owner != nullptr ? owner->getFullName() : emptyString);
    }
    if (owner != nullptr) {
        m_factor = owner->getAttrDouble("m");
        m_isLog = owner->getAttrBool("is-log");
        m_isInverted = owner->getAttrBool("is-inverted");
    }
    return nullptr;
}

std::int32_t CAudioParamFilterMulConst::computeElement(const Slot* sources, std::int32_t group, std::int32_t element,
                                                       double* out)
{
    double v = sourceValue(sources[0], group, element);
    v = m_isLog ? std::exp(m_factor * std::log(v)) : v * m_factor;
    out[0] = m_isInverted ? 1.0 / v : v;
    return 1;
}

} // namespace kep
