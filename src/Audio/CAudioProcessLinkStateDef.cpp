/*
 * Reads the name of the parameter that selects a link state group and refuses a definition that
 * has none.
 */
#include "Audio/CAudioProcessLinkStateDef.h"

namespace kep {

namespace {

constexpr const char* kCAudioProcessLinkStateDefSourcePath = "Audio/CAudioProcessLinkStateDef";

} // namespace

CError* CAudioProcessLinkStateDef::init()
{
    if (CError* err = CObject::init()) {
        // The base class's error is passed along as the cause, under this object's name.
        return makeError(err, kCAudioProcessLinkStateDefSourcePath, __LINE__, getFullName());
    }
    m_param = getAttrString("param");
    if (m_param.isEmpty()) {
        return makeError(nullptr, kCAudioProcessLinkStateDefSourcePath, __LINE__, getFullName(),
                         "@kepstr_CAudioProcessLinkStateDef_init Invalid parameter name specified.");
    }
    return nullptr;
}

} // namespace kep
