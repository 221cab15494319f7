/*
 * Keeps the registry of in-process client connectors and delivers messages into their queues.
 * registerClient or addClient hands out an id, sendToClient queues blocks under it, and
 * unregisterClient removes the id together with its queue. The registry and the queues share one
 * spin lock, so a send sees both or neither; waking pollers, destroying blocks and calling the
 * base are left until that lock is released.
 */
#include "Other/CParamInterfaceBaseConnectorUni.h"

#include "Core/CArray.h"
#include "Other/CParamInterfaceClientConnectorUni.h"
#include "Platform/MainLoop.h"

namespace kep {

namespace {

constexpr const char* kCParamInterfaceBaseConnectorUniSourcePath = "Other/CParamInterfaceBaseConnectorUni";

} // namespace

CParamInterfaceBaseConnectorUni::~CParamInterfaceBaseConnectorUni()
{
    platform::SpinLockGuard guard(m_queueLock);
    for (auto& client : m_clients) {
        // addClient stores the pointer it is given without testing it, so an entry may be null.
        if (client.value != nullptr) {
            client.value->forgetBaseConnector(this);
        }
    }
    m_clients.clear();
}

void CParamInterfaceBaseConnectorUni::sendToClient(std::int32_t clientId, CParamInterfaceBlock& block)
{
    // Sleeping polls are woken after the lock, which never covers a system call: on the editor's
    // thread (which alone destroys connectors) each one, from any other thread every sleeper.
    platform::MainLoop& loop = platform::MainLoop::instance();
    const bool editorThread = loop.isLoopThread();
    CArray<CParamInterfaceClientConnectorUni*, 8> toWake;
    bool wakeSleepers = false;
    const auto queued = [&](CParamInterfaceClientConnectorUni* connector) {
        if (connector != nullptr && connector->takePollWake()) {
            // The editor's thread may keep pointers past the lock because no other thread destroys
            // connectors. Another thread may not: a connector could be gone once the lock is
            // released, so it notes a flag instead.
            if (editorThread) {
                toWake.add(connector);
            } else {
                wakeSleepers = true;
            }
        }
    };
    {
        platform::SpinLockGuard guard(m_queueLock);
        if (clientId != CParamInterfaceMessage::kAllClients) {
            if (auto* node = m_clients.find(clientId)) {
                pushMessage(clientId, block);
                queued(node->value);
            }
        } else {
            for (auto* node = m_clients.first(); node != nullptr;) {
                // Looking ahead tells which receiver is last. With clients 0, 3 and 5, ids 0 and 3
                // get copies and 5 gets the block itself; a single client costs no copy.
                auto* next = m_clients.next(node);
                if (next == nullptr) {
                    pushMessage(node->key, block);
                } else {
                    CParamInterfaceBlock copy(block);
                    pushMessage(node->key, copy);
                }
                queued(node->value);
                node = next;
            }
        }
    }
    for (CParamInterfaceClientConnectorUni* connector : toWake) {
        connector->wakePoll();
    }
    if (wakeSleepers) {
        loop.wakeSleepers();
    }
}

std::int32_t CParamInterfaceBaseConnectorUni::registerClient(CParamInterfaceClientConnectorUni* connector)
{
    std::int32_t clientId = -1;
    if (CError* err = addClient(connector, clientId)) {
        // The caller sees just -1, so the reason for the refusal goes to the log.
        CParamInterfaceMessage::logError(makeError(err, kCParamInterfaceBaseConnectorUniSourcePath, __LINE__, getFullName()));
        return -1;
    }
    return clientId;
}

CError* CParamInterfaceBaseConnectorUni::addClient(CParamInterfaceClientConnectorUni* connector,
                                                   std::int32_t& clientId)
{
    clientId = -1;
    {
        platform::SpinLockGuard guard(m_queueLock);
        // Tested before the increment, so the last id never passes kMaxClientId. Starting from -1,
        // the first client gets 0.
        if (m_lastClientId < CParamInterfaceMessage::kMaxClientId) {
            clientId = ++m_lastClientId;
            m_clients.findOrInsert(clientId)->value = connector;
        }
    }
    // The error is built after the lock is released, which keeps its string work out of the spin
    // lock. Ids start at 0, hence the + 1 in the number of clients reported.
    if (clientId < 0) {
        return makeError(nullptr, kCParamInterfaceBaseConnectorUniSourcePath, __LINE__, getFullName(),
                         "@kepstr_CParamInterfaceBaseConnectorUni_addClient_OutOfClientIds No client id left: %1 "
                         "clients have registered with this instance.",
                         CString::initInt(CParamInterfaceMessage::kMaxClientId + 1));
    }
    return nullptr;
}

void CParamInterfaceBaseConnectorUni::unregisterClient(std::int32_t clientId)
{
    // The blocks are destroyed after the lock is released.
    CMessageQueue* dropped = nullptr;
    {
        platform::SpinLockGuard guard(m_queueLock);
        // Client and queue go under one hold of the lock. Were the queue removed first and the
        // lock let go, a send could still find the client and make a new queue for it.
        m_clients.erase(clientId);
        if (auto* node = m_queues.find(clientId)) {
            dropped = node->value;
            m_queues.eraseNode(node);
        }
    }
    // Still null when no message was ever queued for this client, which deleteQueue accepts.
    deleteQueue(dropped);
    // This takes the connector and base mutexes, which come before the queue lock in the lock
    // order, so it must stay outside the block above.
    clientRemoved(clientId);
}

std::int32_t CParamInterfaceBaseConnectorUni::getLastClientId()
{
    platform::SpinLockGuard guard(m_queueLock);
    return m_lastClientId;
}

std::int32_t CParamInterfaceBaseConnectorUni::getClientCount()
{
    platform::SpinLockGuard guard(m_queueLock);
    return m_clients.count();
}

} // namespace kep
