#include "Other/CParamInterfaceClientConnector.h"

#include "Other/CParamInterfaceClient.h"

#include <mutex>
#include <thread>
#include <utility>

namespace kep {

namespace {

constexpr const char* kCParamInterfaceClientConnectorSourcePath = "Other/CParamInterfaceClientConnector";

} // namespace

CParamInterfaceClientConnector::~CParamInterfaceClientConnector()
{
    CObjArray<CPendingList>::deleteItem(m_pending);
}

void CParamInterfaceClientConnector::describeClass(CObjectClassInfo& info)
{
    CObject::describeClass(info);
    info.addEvent<&CParamInterfaceClientConnector::onProcessBaseData>("process-base-data");
}

CError* CParamInterfaceClientConnector::init()
{
    if (CError* err = CObject::init()) {
        return makeError(err, kCParamInterfaceClientConnectorSourcePath, __LINE__, getFullName());
    }
    std::thread::id thread;
    CObjectEventBridge* bridge = nullptr;
    if (getThreadContext(thread, bridge) == nullptr) {
        return makeError(nullptr, kCParamInterfaceClientConnectorSourcePath, __LINE__, getFullName(),
                         "@kepstr_CParamInterfaceClientConnector_init_NoThreadContext No thread context above the "
                         "client connector: messages from the base could not be delivered.");
    }
    listenObject(getFullName(), "process-base-data-proxy", "process-base-data");
    return nullptr;
}

std::int32_t CParamInterfaceClientConnector::setClient(CParamInterfaceClient* client)
{
    std::lock_guard<platform::RecursiveMutex> guard(m_connectorMutex);
    m_client = client;
    return m_clientId;
}

void CParamInterfaceClientConnector::removeClient()
{
    std::lock_guard<platform::RecursiveMutex> guard(m_connectorMutex);
    m_client = nullptr;
}

CError* CParamInterfaceClientConnector::poll()
{
    return nullptr;
}

void CParamInterfaceClientConnector::addPendingMessage(CParamInterfaceBlock& block)
{
    CParamInterfaceBlock* item = CPendingList::makeItem(std::move(block));
    {
        platform::SpinLockGuard guard(m_pendingLock);
        if (m_pending == nullptr) {
            m_pending = CObjArray<CPendingList>::makeItem();
        }
        m_pending->addOwned(item);
    }
    // Raised on the context's thread, the dispatch runs inside this call; from any other thread
    // it is posted there.
    if (CError* err = sendEvent("process-base-data-proxy", false)) {
        CParamInterfaceMessage::logError(makeError(err, kCParamInterfaceClientConnectorSourcePath, __LINE__, getFullName()));
    }
}

CError* CParamInterfaceClientConnector::onProcessBaseData()
{
    CPendingList* list = nullptr;
    {
        platform::SpinLockGuard guard(m_pendingLock);
        std::swap(list, m_pending);
    }
    if (list == nullptr) {
        return nullptr; // an earlier raise took the blocks of this one
    }
    CError* result = nullptr;
    {
        std::lock_guard<platform::RecursiveMutex> guard(m_connectorMutex);
        if (m_client == nullptr) {
            result = makeError(nullptr, kCParamInterfaceClientConnectorSourcePath, __LINE__, getFullName(),
                               "@kepstr_CParamInterfaceClientConnector_onProcessBaseData_NoClientObject No client "
                               "object defined.");
        } else {
            std::lock_guard<platform::RecursiveMutex> clientGuard(m_client->getClientMutex());
            for (const CParamInterfaceBlock* block : *list) {
                if (CError* err = CParamInterfaceMessage::dispatch(*m_client, m_client->getMessageReader(),
                                                                   block->data(), block->size())) {
                    result = makeError(err, kCParamInterfaceClientConnectorSourcePath, __LINE__, getFullName());
                    break;
                }
            }
        }
    }
    CObjArray<CPendingList>::deleteItem(list);
    return result;
}

} // namespace kep
