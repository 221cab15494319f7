#include "Other/CParamInterfaceMessage.h"

#include "Audio/CAudioLogQueue.h"
#include "Core/CMemoryReader.h"
#include "Core/CObject.h"
#include "Other/CParamInterfaceBaseConnector.h"
#include "Other/CParamInterfaceClientConnector.h"
#include "Platform/MainLoop.h"

namespace kep {

namespace {

constexpr const char* kCParamInterfaceMessageSourcePath = "Other/CParamInterfaceMessage";

} // namespace

CParamInterfaceMessage::CParamInterfaceMessage(const CString& eventName) : m_eventName(eventName)
{
    addResult(m_buffer.writeString(eventName));
}

CParamInterfaceMessage::~CParamInterfaceMessage()
{
    freeError(m_error);
}

CParamInterfaceMessage& CParamInterfaceMessage::writeInt32(std::int32_t value)
{
    addResult(m_buffer.write(&value, sizeof value));
    return *this;
}

CParamInterfaceMessage& CParamInterfaceMessage::writeFlag(bool value)
{
    return writeInt32(value ? 1 : 0);
}

CParamInterfaceMessage& CParamInterfaceMessage::writeDouble(double value)
{
    addResult(m_buffer.write(&value, sizeof value));
    return *this;
}

CParamInterfaceMessage& CParamInterfaceMessage::writeString(const CString& value)
{
    addResult(m_buffer.writeString(value));
    return *this;
}

void CParamInterfaceMessage::addResult(CError* err)
{
    if (err == nullptr) {
        return;
    }
    // Only the first failure is reported; a later one says nothing new about this message.
    if (m_error == nullptr) {
        m_error = err;
    } else {
        freeError(err);
    }
}

bool CParamInterfaceMessage::moveTo(CParamInterfaceBlock& block)
{
    if (m_error != nullptr) {
        block = CParamInterfaceBlock();
        CError* err = makeError(m_error, kCParamInterfaceMessageSourcePath, __LINE__, emptyString,
                                "@kepstr_CParamInterfaceMessage_moveTo_WriteFailed Message '%1' dropped: an argument "
                                "could not be written.",
                                m_eventName);
        m_error = nullptr;
        m_buffer.clear();
        logError(err);
        return false;
    }
    m_buffer.moveTo(block);
    return true;
}

bool CParamInterfaceMessage::sendToBase(CParamInterfaceClientConnector& connector)
{
    CParamInterfaceBlock block;
    if (!moveTo(block)) {
        return false;
    }
    return connector.sendToBase(block);
}

void CParamInterfaceMessage::sendToClient(CParamInterfaceBaseConnector& connector, std::int32_t clientId)
{
    CParamInterfaceBlock block;
    if (moveTo(block)) {
        connector.sendToClient(clientId, block);
    }
}

std::int32_t CParamInterfaceMessage::makeId(std::int32_t& counter, std::int32_t clientId)
{
    if (clientId < 0 || clientId > kMaxClientId || counter < 0 || counter >= kMaxIdsPerKind) {
        logError(makeError(nullptr, kCParamInterfaceMessageSourcePath, __LINE__, emptyString,
                           "@kepstr_CParamInterfaceMessage_makeId_OutOfIds No id for client %1 after %2 ids of this "
                           "kind: it would collide with another client's ids.",
                           CString::initInt(clientId), CString::initInt(counter)));
        return 0;
    }
    const std::int32_t id = counter + 1 + clientId * 65536;
    ++counter;
    return id;
}

CError* CParamInterfaceMessage::dispatch(CObject& receiver, CMemoryReader& reader, const std::uint8_t* data,
                                         std::int32_t size)
{
    reader.reset(data, size);
    CString eventName;
    if (CError* err = reader.readString(eventName)) {
        return err;
    }
    return receiver.runEvent(eventName);
}

CError* CParamInterfaceMessage::readInt32(CMemoryReader& reader, std::int32_t& value)
{
    return reader.read(&value, sizeof value);
}

void CParamInterfaceMessage::logError(CError* err)
{
    if (err == nullptr) {
        return;
    }
    if (platform::MainLoop::instance().isLoopThread()) {
        logErrors(err);
    } else {
        CAudioLogQueue& queue = CAudioLogQueue::process();
        for (std::int32_t i = 0; i < err->lines.count(); ++i) {
            const CString& line = *err->lines[i];
            // The queue takes 8-bit text; error texts are ASCII apart from quoted names.
            queue.post(line.isWide() ? "(a line of wide text)" : line.data8());
        }
    }
    freeError(err);
}

} // namespace kep
