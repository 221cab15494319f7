#include "Audio/CAudioParamAllocDef.h"

namespace kep {

namespace {

constexpr const char* kCAudioParamAllocDefSourcePath = "Audio/CAudioParamAllocDef";

} // namespace

CError* CAudioParamAllocDef::init()
{
    if (CError* err = CObject::init()) {
        return makeError(err, kCAudioParamAllocDefSourcePath, __LINE__, getFullName());
    }
    m_paramName = getAttrString("param-name");
    if (m_paramName.isEmpty()) {
        return makeError(nullptr, kCAudioParamAllocDefSourcePath, __LINE__, getFullName(),
                         "@kepstr_CAudioParamAllocDef_init_InvalidParamName Invalid parameter name specified.");
    }
    m_index = getAttrInt("index");
    if (m_index < 0) {
        return makeError(nullptr, kCAudioParamAllocDefSourcePath, __LINE__, getFullName(),
                         "@kepstr_CAudioParamAllocDef_init_InvalidIndex Invalid parameter's '%1' index '%2' "
                         "specified.",
                         m_paramName, CString::initInt(m_index));
    }
    m_useAllGroups = getAttrBool("use-all-groups");
    m_useAllElements = getAttrBool("use-all-elements");
    m_isSmoothUpdate = getAttrBool("is-smooth-update");
    return nullptr;
}

} // namespace kep
