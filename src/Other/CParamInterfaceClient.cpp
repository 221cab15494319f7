#include "Other/CParamInterfaceClient.h"

#include "Other/CParamInterfaceClientConnector.h"

namespace kep {

namespace {

constexpr const char* kSourcePath = "Other/CParamInterfaceClient";

} // namespace

CParamInterfaceClient::~CParamInterfaceClient()
{
    if (m_clientConnector != nullptr && m_clientConnector->getClient() == this) {
        m_clientConnector->removeClient();
    }
}

CError* CParamInterfaceClient::init()
{
    if (CError* err = CObject::init()) {
        return makeError(err, kSourcePath, __LINE__, getFullName());
    }
    if (CError* err = findObjectByAttr(m_clientConnector, "client-connector", true)) {
        return makeError(err, kSourcePath, __LINE__, getFullName());
    }
    m_clientId = m_clientConnector->setClient(this);
    return nullptr;
}

CError* CParamInterfaceClient::deinit()
{
    if (m_clientConnector != nullptr) {
        m_clientConnector->removeClient();
        m_clientConnector = nullptr;
    }
    return CObject::deinit();
}

} // namespace kep
