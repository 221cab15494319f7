#pragma once
// The audio-side end of a connector pair of the parameter interface (abstract): an instance's
// interface base attaches to it, every client message reaches the base through it, and every
// message for a client waits in that client's queue here until the client's connector takes it.
//
// Client to base: processClientData dispatches one message to the attached base at once, on the
// caller's thread (the editor's), holding the connector mutex and then the base mutex.
// Base to client: sendToClient (per transport) moves the block into the queue of a client id;
// queues are FIFOs of separate blocks, oldest first, and have no length limit.
//
// Implementation notes: the queues (and a transport's client registry) are guarded by the queue
// lock, a spin lock held for a few pointer moves and pool allocations, never for a mutex, so that
// any thread, the audio thread included, may send. Lock order of the interface: client-side locks
// before base-side ones; the connector mutex before the base mutex; the queue lock innermost.

#include "Core/CMap.h"
#include "Core/CObjArray.h"
#include "Core/CObject.h"
#include "Other/CParamInterfaceMessage.h"
#include "Platform/RecursiveMutex.h"
#include "Platform/SpinLock.h"

#include <cstdint>

namespace kep {

class CMemoryReader;
class CParamInterfaceBase;

class CParamInterfaceBaseConnector : public CObject {
public:
    // One client's FIFO. Taken blocks leave empty slots before head, dropped in one step when the
    // queue runs dry or the taken part outgrows the rest, so a long drain stays linear.
    struct CMessageQueue {
        CObjArray<CParamInterfaceBlock> blocks;
        std::int32_t head = 0; // index of the oldest block not yet taken

        std::int32_t waiting() const noexcept { return blocks.count() - head; }
    };

    // A queue in a pool block, and its destruction with every block in it (null is ignored).
    static CMessageQueue* makeQueue() { return CObjArray<CMessageQueue>::makeItem(); }
    static void deleteQueue(CMessageQueue* queue) noexcept { CObjArray<CMessageQueue>::deleteItem(queue); }

    CParamInterfaceBaseConnector() = default;
    // Destroys every queue with the blocks still in it.
    ~CParamInterfaceBaseConnector() override;

    // Main thread. Under the connector mutex, attaches base as the receiver of client messages
    // (null detaches). The base calls it at its init with itself and at its deinit with null.
    void setBase(CParamInterfaceBase* base);
    CParamInterfaceBase* getBase() const noexcept { return m_base; }

    // Any thread. Delivers one message to clientId, or to every registered client for
    // CParamInterfaceMessage::kAllClients. block may be left empty; the caller frees what remains.
    // Never waits on a mutex.
    virtual void sendToClient(std::int32_t clientId, CParamInterfaceBlock& block) = 0;
    // The client's thread. Dispatches one client message (reader over its block) to the base
    // under the connector mutex, then the base mutex; the error of the base (unknown event, short
    // message, a handler's failure), or "No base object defined." without a base, is returned.
    virtual CError* processClientData(CMemoryReader& reader);

    // Caller holds the queue lock. Moves the block's bytes to the end of clientId's queue, which
    // is made on first use; block is left empty. An empty block is not queued.
    void pushMessage(std::int32_t clientId, CParamInterfaceBlock& block);
    // Any thread. Moves the oldest block of clientId's queue into out (its content replaced);
    // false with out empty when there is none.
    bool popMessage(std::int32_t clientId, CParamInterfaceBlock& out);
    // Any thread. The length of the oldest block queued for clientId, 0 when there is none.
    std::int32_t getFirstMessageSize(std::int32_t clientId);
    // Any thread. The number of blocks queued for clientId.
    std::int32_t getMessageCount(std::int32_t clientId);
    // The thread that unregistered clientId, outside the queue lock: under the connector mutex,
    // then the base mutex, the attached base drops what that client left behind.
    void clientRemoved(std::int32_t clientId);

protected:
    platform::SpinLock m_queueLock;             // guards m_queues and a transport's registry
    CMap<std::int32_t, CMessageQueue*> m_queues; // per client id, oldest block first; owned
    platform::RecursiveMutex m_connectorMutex;  // held for one client message, and by setBase
    CParamInterfaceBase* m_base = nullptr;      // not owned
};

} // namespace kep
