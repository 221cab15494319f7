/*
 * Reads the definition's own switch on top of the base attributes, and hands out the process
 * object.
 */
#include "Audio/Processes/CModMidSideDef.h"

#include "Audio/Processes/CModMidSide.h"

namespace kep {

namespace {
constexpr const char* kCModMidSideDefSourcePath = "Audio/Processes/CModMidSideDef";
}

CError* CModMidSideDef::init()
{
    // When the base fails, its error is wrapped with this location and the switch keeps its
    // default false.
    if (CError* err = CAudioProcessDefBase::init()) {
        return makeError(err, kCModMidSideDefSourcePath, __LINE__, getFullName());
    }
    m_isNoise = getAttrBool("is-noise");
    return nullptr;
}

CAudioProcessBase* CModMidSideDef::createProcess() const
{
    return new CModMidSide();
}

} // namespace kep
