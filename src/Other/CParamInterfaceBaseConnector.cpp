#include "Other/CParamInterfaceBaseConnector.h"

#include "Core/CMemoryReader.h"
#include "Other/CParamInterfaceBase.h"

#include <mutex>
#include <utility>

namespace kep {

namespace {

constexpr const char* kSourcePath = "Other/CParamInterfaceBaseConnector";

} // namespace

CParamInterfaceBaseConnector::~CParamInterfaceBaseConnector()
{
    for (auto& queue : m_queues) {
        deleteQueue(queue.value);
    }
}

void CParamInterfaceBaseConnector::setBase(CParamInterfaceBase* base)
{
    std::lock_guard<platform::RecursiveMutex> guard(m_connectorMutex);
    m_base = base;
}

CError* CParamInterfaceBaseConnector::processClientData(CMemoryReader& reader)
{
    std::lock_guard<platform::RecursiveMutex> guard(m_connectorMutex);
    if (m_base == nullptr) {
        return makeError(nullptr, kSourcePath, __LINE__, getFullName(),
                         "@kepstr_CParamInterfaceBaseConnector_processClientData_NoBaseObject No base object defined.");
    }
    std::lock_guard<platform::RecursiveMutex> baseGuard(m_base->getBaseMutex());
    // The message is the reader's whole range, whatever the reader has read of it already.
    if (CError* err = CParamInterfaceMessage::dispatch(*m_base, m_base->getMessageReader(), reader.data(), reader.size())) {
        return makeError(err, kSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

void CParamInterfaceBaseConnector::clientRemoved(std::int32_t clientId)
{
    std::lock_guard<platform::RecursiveMutex> guard(m_connectorMutex);
    if (m_base != nullptr) {
        std::lock_guard<platform::RecursiveMutex> baseGuard(m_base->getBaseMutex());
        m_base->removeClient(clientId);
    }
}

void CParamInterfaceBaseConnector::pushMessage(std::int32_t clientId, CParamInterfaceBlock& block)
{
    if (block.size() <= 0) {
        return;
    }
    CMessageQueue*& queue = m_queues.findOrInsert(clientId)->value;
    if (queue == nullptr) {
        queue = makeQueue();
    }
    *queue->addNew() = std::move(block);
}

bool CParamInterfaceBaseConnector::popMessage(std::int32_t clientId, CParamInterfaceBlock& out)
{
    out = CParamInterfaceBlock();
    platform::SpinLockGuard guard(m_queueLock);
    auto* node = m_queues.find(clientId);
    if (node == nullptr || node->value->isEmpty()) {
        return false;
    }
    out = std::move(*(*node->value)[0]);
    node->value->removeAt(0);
    return true;
}

std::int32_t CParamInterfaceBaseConnector::getFirstMessageSize(std::int32_t clientId)
{
    platform::SpinLockGuard guard(m_queueLock);
    auto* node = m_queues.find(clientId);
    return node == nullptr || node->value->isEmpty() ? 0 : (*node->value)[0]->size();
}

std::int32_t CParamInterfaceBaseConnector::getMessageCount(std::int32_t clientId)
{
    platform::SpinLockGuard guard(m_queueLock);
    auto* node = m_queues.find(clientId);
    return node == nullptr ? 0 : node->value->count();
}

} // namespace kep
