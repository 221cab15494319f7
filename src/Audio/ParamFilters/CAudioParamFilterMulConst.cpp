/*
 * Scales a parameter by a constant, or raises it to a power, one element at a time. The settings
 * are copied from the declaration in init, so computeElement works from members alone.
 */
#include "Audio/ParamFilters/CAudioParamFilterMulConst.h"

#include "Audio/ParamFilters/CAudioParamFilterMulConstDef.h"
#include "Core/CObject.h"

#include <cmath>

namespace kep {

namespace {

constexpr const char* kCAudioParamFilterMulConstSourcePath = "Audio/ParamFilters/CAudioParamFilterMulConst";

} // namespace

CError* CAudioParamFilterMulConst::init(CObject* owner, CAudioParamCollector* collector, const CStringList& sourceNames,
                                        const CStringList& destinationNames)
{
    if (CError* err = CAudioParamFilter::init(owner, collector, sourceNames, destinationNames)) {
        return makeError(err, kCAudioParamFilterMulConstSourcePath, __LINE__, owner != nullptr ? owner->getFullName() : emptyString);
    }
    // Under an owner of another class the defaults stay, and a factor of 0 without inversion turns
    // finite input into zero.
    if (const auto* def = dynamic_cast<const CAudioParamFilterMulConstDef*>(owner)) {
        m_factor = def->factor();
        m_isLog = def->isLog();
        m_isInverted = def->isInverted();
    }
    return nullptr;
}

std::int32_t CAudioParamFilterMulConst::computeElement(const Slot* sources, std::int32_t group, std::int32_t element,
                                                       double* out)
{
    double v = sourceValue(sources[0], group, element);
    // The power is formed through logarithms: factor 2 and v = 3 give exp(2·ln 3) = 9, or 1/9 when
    // inverted.
    v = m_isLog ? std::exp(m_factor * std::log(v)) : v * m_factor;
    out[0] = m_isInverted ? 1.0 / v : v;
    return 1;
}

} // namespace kep
