/*
 * Binds one plug-in parameter to the value a VST3 host reads and writes. Construction copies the
 * parameter's description and current value; after that, host changes flow into the bound element
 * through changed, while internal changes enter through storeNormalized and stop there. Text
 * conversion is left to the element in both directions.
 */
#include "Audio/VST/CAudioWrapperVST3Parameter.h"

#include "Audio/CAudioExtParam.h"
#include "Audio/VST/VST3Text.h"

#include <cmath>

namespace kep {

using namespace Steinberg;
using namespace Steinberg::Vst;

CAudioWrapperVST3Parameter::CAudioWrapperVST3Parameter(CAudioExtParam* param, ParamID index) : m_param(param)
{
    info_.id = index;
    copyToUtf16(param->getExtName(), info_.title, 128);
    copyToUtf16(param->getUnitLabel(), info_.units, 128);
    const bool bypass = param->isBypass();
    info_.stepCount = bypass ? 1 : 0;
    // What the instance starts with (its first program applied), which a host shows and stores
    // for a fresh instance; the element's own default may differ from it.
    info_.defaultNormalizedValue = param->getCachedNormalized();
    info_.unitId = kRootUnitId;
    info_.flags = ParameterInfo::kCanAutomate | (bypass ? ParameterInfo::kIsBypass : 0);
    // Stored directly, so that construction does not write the value back into the element.
    valueNormalized_.store(param->getCachedNormalized(), std::memory_order_relaxed);
}

void CAudioWrapperVST3Parameter::changed()
{
    // The element is written before the base class is told, so anything that reacts to the base
    // call finds the new value there.
    m_param->setNormalized(getNormalized());
    Parameter::changed();
}

void CAudioWrapperVST3Parameter::toString(ParamValue valueNormalized, String128 string) const
{
    copyToUtf16(m_param->normalizedToText(valueNormalized), string, 128);
}

bool CAudioWrapperVST3Parameter::fromString(const TChar* string, ParamValue& valueNormalized) const
{
    valueNormalized = m_param->textToNormalized(fromUtf16(string, 128));
    return true;
}

void CAudioWrapperVST3Parameter::storeNormalized(ParamValue value)
{
    // NaN fails both comparisons of the clamp and would be stored as it is, hence the separate
    // test. Other values are limited, so 1.3 becomes 1.
    if (!std::isnan(value)) {
        valueNormalized_.store(value < 0. ? 0. : (value > 1. ? 1. : value), std::memory_order_relaxed);
    }
}

} // namespace kep
