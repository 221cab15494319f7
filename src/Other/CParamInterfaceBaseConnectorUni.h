#pragma once
// The in-process base connector ("other:param-interface-base-connector-uni"), the instance's end
// of the only transport of the parameter interface. Client connectors of the same process register
// with it and get the client ids 0, 1, 2, ... in order, never reused while it lives (an editor
// closed and opened again gets a new id). Messages for a client wait in its queue until its
// connector polls; a message for an id that is not registered is dropped.
//
// Register it with {"other:param-interface-base-connector-uni",
// &createObject<CParamInterfaceBaseConnectorUni>, &describeObject}.
//
// Client connectors keep a plain pointer to it. The editor's tree, with its connector, is meant to
// go before the instance's; should this connector go first, it tells every connector still
// registered to forget it, so none is left pointing at a destroyed object.

#include "Other/CParamInterfaceBaseConnector.h"

namespace kep {

class CParamInterfaceClientConnectorUni;

class CParamInterfaceBaseConnectorUni : public CParamInterfaceBaseConnector {
public:
    CParamInterfaceBaseConnectorUni() = default;
    // Detaches every client connector still registered (main thread).
    ~CParamInterfaceBaseConnectorUni() override;

    // Any thread. Under the queue lock: to one registered id, the block itself; to kAllClients,
    // a copy to each registered client in ascending id order and the block itself to the last.
    // Without a receiver the block keeps its bytes. After the lock, a receiver whose poll slept
    // is woken (CParamInterfaceClientConnectorUni::takePollWake): never blocking, and from a
    // thread other than the editor's without memory.
    void sendToClient(std::int32_t clientId, CParamInterfaceBlock& block) override;

    // Main thread. Registers connector under the next client id and returns it; once the ids up to
    // CParamInterfaceMessage::kMaxClientId are used up, nothing is registered and -1 is returned
    // (the refusal is logged).
    std::int32_t registerClient(CParamInterfaceClientConnectorUni* connector);
    // The same step with the refusal returned as an error list (for a connector's init).
    CError* addClient(CParamInterfaceClientConnectorUni* connector, std::int32_t& clientId);
    // Main thread. Forgets the id and destroys its queue with every block in it, then lets the base
    // drop what the client left behind (clientRemoved); unknown ids change nothing.
    void unregisterClient(std::int32_t clientId);

    // Any thread. The id given to the latest registered client (-1 before the first).
    std::int32_t getLastClientId();
    // Any thread. The number of registered clients.
    std::int32_t getClientCount();

private:
    std::int32_t m_lastClientId = -1;                                // under m_queueLock
    CMap<std::int32_t, CParamInterfaceClientConnectorUni*> m_clients; // not owned; under m_queueLock
};

} // namespace kep
