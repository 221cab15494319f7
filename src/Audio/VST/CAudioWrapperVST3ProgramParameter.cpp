/*
 * Presents the registry's programs to a VST3 host as one stepped list parameter. The host's
 * normalised value is turned into a program index for selecting a program or showing its name, and
 * the registry's current program is turned back into a normalised value. The program count is read
 * once at construction, and both conversions rely on it.
 */
#include "Audio/VST/CAudioWrapperVST3ProgramParameter.h"

#include "Audio/CAudioParamRegistry.h"
#include "Audio/VST/VST3Text.h"
#include "Core/RoundHalfAway.h"
#include "Vst3/StringConvert.h"

#include <cmath>

namespace kep {

using namespace Steinberg;
using namespace Steinberg::Vst;

CAudioWrapperVST3ProgramParameter::CAudioWrapperVST3ProgramParameter(ParamID id, CAudioParamRegistry* registry,
                                                                     const void* source)
    : m_registry(registry), m_source(source)
{
    const std::int32_t count = registry->getProgramCount();
    // At least one program is assumed, so an empty registry gives a step count of 0 rather than
    // -1.
    m_programCount = count < 1 ? 1 : count;
    info_.id = id;
    StringConvert::toUtf16(kTitle, info_.title, 128);
    info_.stepCount = m_programCount - 1;
    info_.defaultNormalizedValue = 0.;
    info_.unitId = kRootUnitId;
    info_.flags = ParameterInfo::kIsList | ParameterInfo::kIsProgramChange;
    storeCurrentProgram();
}

ParamValue CAudioWrapperVST3ProgramParameter::toPlain(ParamValue valueNormalized) const
{
    // The first program sits at 0 and the last at 1: with 5 programs, 0.5 gives 0.5 * 4 = 2.
    return m_programCount > 1 ? valueNormalized * (m_programCount - 1) : 0.;
}

ParamValue CAudioWrapperVST3ProgramParameter::toNormalized(ParamValue plainValue) const
{
    // A single program has no steps, and the test avoids dividing by zero.
    return m_programCount > 1 ? plainValue / (m_programCount - 1) : 0.;
}

std::int32_t CAudioWrapperVST3ProgramParameter::programOf(ParamValue valueNormalized) const
{
    // Hosts may ask for the text of any double: NaN names no program, the rest is clamped as
    // setNormalized clamps, so the conversion to an integer stays defined.
    if (std::isnan(valueNormalized)) {
        return -1;
    }
    // With 5 programs, 0.6 gives 2.4 and so program 2, while 1.7 is clamped to 1 and gives program
    // 4.
    const double plain = toPlain(valueNormalized < 0. ? 0. : (valueNormalized > 1. ? 1. : valueNormalized));
    return roundToInt32(plain);
}

void CAudioWrapperVST3ProgramParameter::storeCurrentProgram()
{
    const double value = toNormalized(m_registry->getCurrentProgram());
    // Writes the value without going through changed, so the registry is not asked to select the
    // program it already has. An index outside the list is clamped to its nearest end.
    valueNormalized_.store(value < 0. ? 0. : (value > 1. ? 1. : value), std::memory_order_relaxed);
}

void CAudioWrapperVST3ProgramParameter::changed()
{
    // The source given at construction goes along with the selection.
    m_registry->setCurrentProgram(programOf(getNormalized()), m_source);
    Parameter::changed();
}

void CAudioWrapperVST3ProgramParameter::toString(ParamValue valueNormalized, String128 string) const
{
    const CString name = m_registry->getProgramName(programOf(valueNormalized));
    CString before;
    CString after;
    name.splitAtColon(before, after);
    // Only the part after the split reaches the host, cut to the 128 characters of its buffer.
    copyToUtf16(after, string, 128);
}

bool CAudioWrapperVST3ProgramParameter::fromString(const TChar* /*string*/, ParamValue& /*valueNormalized*/) const
{
    // Programs cannot be chosen by typed text; the output value is left untouched.
    return false;
}

} // namespace kep
