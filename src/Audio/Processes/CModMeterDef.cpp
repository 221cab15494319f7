/*
 * Reads the meter's attributes once the base definition has initialised, and makes the meter
 * nodes. When the base init fails, its error is wrapped with this definition's name and the
 * attributes keep their defaults.
 */
#include "Audio/Processes/CModMeterDef.h"

#include "Audio/Processes/CModMeter.h"

namespace kep {

namespace {
constexpr const char* kCModMeterDefSourcePath = "Audio/Processes/CModMeterDef";
} // namespace

CError* CModMeterDef::init()
{
    if (CError* err = CAudioProcessDefBase::init()) {
        return makeError(err, kCModMeterDefSourcePath, __LINE__, getFullName());
    }
    m_fps = getAttrString("fps");
    m_isDiff = getAttrBool("is-diff");
    m_isCompression = getAttrBool("is-compression");
    m_isInverted = getAttrBool("is-inverted");
    return nullptr;
}

CAudioProcessBase* CModMeterDef::createProcess() const
{
    return new CModMeter();
}

} // namespace kep
