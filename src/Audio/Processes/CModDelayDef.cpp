/*
 * Reads the delay node's latency attributes once at load and creates its nodes.
 */
#include "Audio/Processes/CModDelayDef.h"

#include "Audio/Processes/CModDelay.h"

namespace kep {

namespace {
constexpr const char* kCModDelayDefSourcePath = "Audio/Processes/CModDelayDef";
}

CError* CModDelayDef::init()
{
    // The attributes are read only after the base has succeeded; on failure the three members keep
    // their defaults, a latency of 0 samples.
    if (CError* err = CAudioProcessDefBase::init()) {
        return makeError(err, kCModDelayDefSourcePath, __LINE__, getFullName());
    }
    m_isLatencySeconds = getAttrBool("is-latency-seconds");
    m_latency = getAttrDouble("latency");
    m_isLatencyPositive = getAttrBool("is-latency-positive");
    return nullptr;
}

CAudioProcessBase* CModDelayDef::createProcess() const
{
    return new CModDelay();
}

} // namespace kep
