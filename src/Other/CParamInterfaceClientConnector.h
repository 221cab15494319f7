#pragma once
// The editor-side end of a connector pair of the parameter interface (abstract): an editor's
// interface client attaches to it, sends every message to the base through it, and receives the
// base's messages from it, always on the editor's thread.
//
// Messages from the base arrive in batches: the transport's poll takes them from the base side
// and adds each to the pending list (addPendingMessage), which raises the connector's own event
// "process-base-data-proxy". The connector listens to that event with its handler
// "process-base-data" (onProcessBaseData), so the pending list is dispatched to the client on the
// thread that owns the connector's thread context: at once when the poll runs on that thread,
// else later through the context's event bridge. The connector must therefore sit below a thread
// context (the editor's CStdEventBridge); init refuses a connector without one, whose messages
// would otherwise pile up undelivered.
//
// Implementation notes: the pending list is guarded by the pending lock, a spin lock held only to
// append a block or take the whole list. A dispatch holds the connector mutex, then the client
// mutex; a client handler that sends to the base takes the base-side locks after these.

#include "Core/CObjArray.h"
#include "Core/CObject.h"
#include "Other/CParamInterfaceMessage.h"
#include "Platform/RecursiveMutex.h"
#include "Platform/SpinLock.h"

#include <cstdint>

namespace kep {

class CParamInterfaceClient;

class CParamInterfaceClientConnector : public CObject {
public:
    CParamInterfaceClientConnector() = default;
    // Destroys the pending list with its blocks.
    ~CParamInterfaceClientConnector() override;

    // CObject's event, then "process-base-data" (onProcessBaseData).
    static void describeClass(CObjectClassInfo& info);

    // Main thread. CObject::init; refuses a connector without a thread context; listens to its own
    // "process-base-data-proxy" with "process-base-data".
    CError* init() override;

    // The editor's thread. Under the connector mutex, attaches client as the receiver of base
    // messages and returns this connector's client id.
    std::int32_t setClient(CParamInterfaceClient* client);
    // The editor's thread. Under the connector mutex, detaches the client.
    void removeClient();
    CParamInterfaceClient* getClient() const noexcept { return m_client; }
    // The id the base side gave this connector.
    std::int32_t getClientId() const noexcept { return m_clientId; }

    // The editor's thread. Delivers one message to the base, which handles it before the call
    // returns; true when the base reported no error.
    virtual bool sendToBase(CParamInterfaceBlock& block) = 0;
    // The editor's thread. Fetches what the base has queued for this connector and dispatches it;
    // the messages queued by then are dispatched before the call returns. Nothing here.
    virtual CError* poll();
    // Handler of "process-base-data": takes the pending list and dispatches its blocks to the
    // client in order under the connector mutex and the client mutex. The first error (unknown
    // event, short message, a handler's failure, no client attached) ends the batch; the rest of
    // the list is destroyed unread and the error returned.
    virtual CError* onProcessBaseData();

    // Any thread. Appends the block (its bytes moved, block left empty) to the pending list and
    // raises "process-base-data-proxy"; an error of the dispatch is logged.
    void addPendingMessage(CParamInterfaceBlock& block);

protected:
    using CPendingList = CObjArray<CParamInterfaceBlock>;

    std::int32_t m_clientId = 0;
    platform::RecursiveMutex m_connectorMutex; // held for a batch, and by setClient and removeClient
    CParamInterfaceClient* m_client = nullptr; // not owned
    platform::SpinLock m_pendingLock;          // guards m_pending
    CPendingList* m_pending = nullptr;         // owned; null while nothing waits
};

} // namespace kep
