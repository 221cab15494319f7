/*
 * Carries client messages to one attached base and keeps the messages going the other way in a
 * queue for each client. processClientData runs straight through to the base and returns its
 * error, so nothing is stored in that direction. pushMessage and popMessage meet in m_queues:
 * pushMessage expects its caller to hold the queue lock, while popMessage and the two query
 * methods take it themselves.
 */
#include "Other/CParamInterfaceBaseConnector.h"

#include "Core/CMemoryReader.h"
#include "Other/CParamInterfaceBase.h"

#include <mutex>
#include <utility>

namespace kep {

namespace {

constexpr const char* kCParamInterfaceBaseConnectorSourcePath = "Other/CParamInterfaceBaseConnector";
// Taken slots are kept until there are this many and they are at least half the queue.
constexpr std::int32_t kCompactAfter = 32;

} // namespace

CParamInterfaceBaseConnector::~CParamInterfaceBaseConnector()
{
    for (auto& queue : m_queues) {
        deleteQueue(queue.value);
    }
}

void CParamInterfaceBaseConnector::setBase(CParamInterfaceBase* base)
{
    // Waits for a client message being dispatched on another thread, so once setBase(nullptr)
    // returns, no such dispatch is still using the old base.
    std::lock_guard<platform::RecursiveMutex> guard(m_connectorMutex);
    m_base = base;
}

CError* CParamInterfaceBaseConnector::processClientData(CMemoryReader& reader)
{
    std::lock_guard<platform::RecursiveMutex> guard(m_connectorMutex);
    if (m_base == nullptr) {
        return makeError(nullptr, kCParamInterfaceBaseConnectorSourcePath, __LINE__, getFullName(),
                         "@kepstr_CParamInterfaceBaseConnector_processClientData_NoBaseObject No base object defined.");
    }
    // The base's mutex lives inside the base, so it can be locked only after the null test; the
    // connector mutex already held keeps another thread from detaching the base in between.
    std::lock_guard<platform::RecursiveMutex> baseGuard(m_base->getBaseMutex());
    // The message is the reader's whole range, whatever the reader has read of it already.
    if (CError* err = CParamInterfaceMessage::dispatch(*m_base, m_base->getMessageReader(), reader.data(), reader.size())) {
        return makeError(err, kCParamInterfaceBaseConnectorSourcePath, __LINE__, getFullName());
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
    // The reference points at the map's own value, so a queue made below is stored in the map at
    // once.
    CMessageQueue*& queue = m_queues.findOrInsert(clientId)->value;
    if (queue == nullptr) {
        queue = makeQueue();
    }
    *queue->blocks.addNew() = std::move(block);
}

bool CParamInterfaceBaseConnector::popMessage(std::int32_t clientId, CParamInterfaceBlock& out)
{
    out = CParamInterfaceBlock();
    platform::SpinLockGuard guard(m_queueLock);
    auto* node = m_queues.find(clientId);
    // A drained queue stays in the map, so a node that exists can still have nothing waiting.
    if (node == nullptr || node->value->waiting() == 0) {
        return false;
    }
    CMessageQueue& queue = *node->value;
    out = std::move(*queue.blocks[queue.head]);
    ++queue.head;
    if (queue.head == queue.blocks.count()) {
        queue.blocks.clear();
        queue.head = 0;
    } else if (queue.head >= kCompactAfter && queue.head * 2 >= queue.blocks.count()) {
        // With 100 blocks and none added, the 32nd pop leaves them alone (64 < 100); the 50th
        // removes 50 slots (100 >= 100) and head restarts at 0 over the 50 blocks left.
        queue.blocks.removeFirst(queue.head);
        queue.head = 0;
    }
    return true;
}

std::int32_t CParamInterfaceBaseConnector::getFirstMessageSize(std::int32_t clientId)
{
    platform::SpinLockGuard guard(m_queueLock);
    auto* node = m_queues.find(clientId);
    if (node == nullptr || node->value->waiting() == 0) {
        return 0;
    }
    return node->value->blocks[node->value->head]->size();
}

std::int32_t CParamInterfaceBaseConnector::getMessageCount(std::int32_t clientId)
{
    platform::SpinLockGuard guard(m_queueLock);
    auto* node = m_queues.find(clientId);
    return node == nullptr ? 0 : node->value->waiting();
}

} // namespace kep
