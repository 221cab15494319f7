/*
 * Loads the IIR node's generator array path and creates its nodes.
 */
#include "Audio/Processes/CModFilterIIRDef.h"

#include "Audio/Processes/CModFilterIIR.h"

namespace kep {

namespace {
constexpr const char* kCModFilterIIRDefSourcePath = "Audio/Processes/CModFilterIIRDef";
}

CError* CModFilterIIRDef::init()
{
    if (CError* err = CAudioProcessDefBase::init()) {
        return makeError(err, kCModFilterIIRDefSourcePath, __LINE__, getFullName());
    }
    // Only the text is stored here; an empty path makes the modules skip the lookup and report the
    // array as not found.
    m_genArrayPath = getAttrString("gen-array");
    return nullptr;
}

CAudioProcessBase* CModFilterIIRDef::createProcess() const
{
    return new CModFilterIIR();
}

} // namespace kep
