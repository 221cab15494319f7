#include "Other/CParamInterfaceBase.h"

#include "Other/CParamInterfaceBaseConnector.h"

namespace kep {

namespace {

constexpr const char* kSourcePath = "Other/CParamInterfaceBase";

} // namespace

CParamInterfaceBase::~CParamInterfaceBase()
{
    if (m_baseConnector != nullptr && m_baseConnector->getBase() == this) {
        m_baseConnector->setBase(nullptr);
    }
}

CError* CParamInterfaceBase::init()
{
    if (CError* err = CObject::init()) {
        return makeError(err, kSourcePath, __LINE__, getFullName());
    }
    if (CError* err = findObjectByAttr(m_baseConnector, "base-connector", true)) {
        return makeError(err, kSourcePath, __LINE__, getFullName());
    }
    m_baseConnector->setBase(this);
    return nullptr;
}

CError* CParamInterfaceBase::deinit()
{
    if (m_baseConnector != nullptr) {
        m_baseConnector->setBase(nullptr);
        m_baseConnector = nullptr;
    }
    return CObject::deinit();
}

} // namespace kep
