#pragma once
// The editor-side end of the parameter interface: one per open editor. It sends the editor's
// requests to the instance's interface base through its client connector, and the connector
// dispatches the base's messages to it on the editor's thread.
//
// This unit holds the receiving end that the transport relies on: the link to the client connector
// (attribute "client-connector", required; the client attaches at init, which gives it its client
// id, and detaches at deinit), the client mutex, which the connector holds while it dispatches a
// batch of base messages, and the message reader, which the connector points at each message
// before it runs the event of the message's name on this object. Each event handler reads its
// arguments from the reader, from the position after the name. The senders, the handlers and the
// listeners are added by the classes built on it.

#include "Core/CMemoryReader.h"
#include "Core/CObject.h"
#include "Platform/RecursiveMutex.h"

#include <cstdint>

namespace kep {

class CParamInterfaceClientConnector;

class CParamInterfaceClient : public CObject {
public:
    CParamInterfaceClient() = default;
    // Detaches from a connector still attached (an object deleted without deinit).
    ~CParamInterfaceClient() override;

    // The editor's thread. CObject::init, then finds the CParamInterfaceClientConnector named by
    // "client-connector", attaches to it and takes its client id; the first error is returned.
    CError* init() override;
    // The editor's thread. Detaches from the connector, then CObject::deinit.
    CError* deinit() override;

    // The upper half of every id this client makes.
    std::int32_t getClientId() const noexcept { return m_clientId; }
    CParamInterfaceClientConnector* getClientConnector() const noexcept { return m_clientConnector; }
    // Held by the connector while it dispatches base messages to this client.
    platform::RecursiveMutex& getClientMutex() noexcept { return m_clientMutex; }
    // Over the base message being dispatched; read only by its event's handler.
    CMemoryReader& getMessageReader() noexcept { return m_messageReader; }

protected:
    std::int32_t m_clientId = 0;
    CParamInterfaceClientConnector* m_clientConnector = nullptr; // not owned
    platform::RecursiveMutex m_clientMutex;
    CMemoryReader m_messageReader{nullptr, 0};
};

} // namespace kep
