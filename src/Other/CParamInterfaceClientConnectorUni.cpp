#include "Other/CParamInterfaceClientConnectorUni.h"

#include "Core/CAttrMap.h"
#include "Core/CAttrValue.h"
#include "Core/CMemoryReader.h"
#include "Core/CTimerQueued.h"
#include "Other/CParamInterfaceBaseConnectorUni.h"
#include "Other/CParamInterfaceMessage.h"

namespace kep {

namespace {

constexpr const char* kCParamInterfaceClientConnectorUniSourcePath = "Other/CParamInterfaceClientConnectorUni";

} // namespace

CParamInterfaceClientConnectorUni::~CParamInterfaceClientConnectorUni()
{
    unregister();
}

void CParamInterfaceClientConnectorUni::describeClass(CObjectClassInfo& info)
{
    CParamInterfaceClientConnector::describeClass(info);
    info.addAttr<&CParamInterfaceClientConnectorUni::createPollTimer>("fps");
    info.addEvent<&CParamInterfaceClientConnectorUni::onPollTimer>("timer");
    info.addEvent<&CParamInterfaceClientConnectorUni::onViewableChanged>("viewable-changed");
}

CError* CParamInterfaceClientConnectorUni::init()
{
    if (CError* err = CParamInterfaceClientConnector::init()) {
        return makeError(err, kCParamInterfaceClientConnectorUniSourcePath, __LINE__, getFullName());
    }
    // The editor's tree is a root of its own; its root may name the instance's root.
    CObject* audioRoot = getRoot();
    if (const CAttrValue* rootPtr = getRoot()->attributes().get("BaseConnectorRootPtr")) {
        if (void* variable = rootPtr->getPointer()) {
            if (CObject* stored = *static_cast<CObject* const*>(variable)) {
                audioRoot = stored;
            }
        }
    }
    CParamInterfaceBaseConnectorUni* baseConnector = nullptr;
    if (CError* err = audioRoot->findObjectChecked(baseConnector, getAttrString("base-connector"))) {
        return makeError(err, kCParamInterfaceClientConnectorUniSourcePath, __LINE__, getFullName());
    }
    std::int32_t clientId = -1;
    if (CError* err = baseConnector->addClient(this, clientId)) {
        return makeError(err, kCParamInterfaceClientConnectorUniSourcePath, __LINE__, getFullName());
    }
    m_baseConnector = baseConnector;
    m_clientId = clientId;
    m_registered = true;
    if (const CObject* source = findObject(getAttrString("viewable-source"))) {
        listenObject(source->getFullName(), "viewable-changed", "viewable-changed");
    }
    return nullptr;
}

void CParamInterfaceClientConnectorUni::detach()
{
    unregister();
    CParamInterfaceClientConnector::detach();
}

void CParamInterfaceClientConnectorUni::removeChild(CObject* child)
{
    if (child == m_pollTimer) {
        m_pollTimer = nullptr;
    }
    CParamInterfaceClientConnector::removeChild(child);
}

void CParamInterfaceClientConnectorUni::unregister()
{
    if (m_registered && m_baseConnector != nullptr) {
        m_baseConnector->unregisterClient(m_clientId);
    }
    m_registered = false;
}

void CParamInterfaceClientConnectorUni::forgetBaseConnector(CParamInterfaceBaseConnectorUni* baseConnector) noexcept
{
    if (m_baseConnector == baseConnector) {
        m_baseConnector = nullptr;
        m_registered = false;
    }
}

bool CParamInterfaceClientConnectorUni::sendToBase(CParamInterfaceBlock& block)
{
    CError* err = nullptr;
    if (m_baseConnector == nullptr) {
        err = makeError(nullptr, kCParamInterfaceClientConnectorUniSourcePath, __LINE__, getFullName(),
                        "@kepstr_CParamInterfaceClientConnectorUni_sendToBase_NoBaseConnector No base connector: "
                        "the message was not delivered.");
    } else {
        CMemoryReader reader(block.data(), block.size());
        if ((err = m_baseConnector->processClientData(reader)) != nullptr) {
            err = makeError(err, kCParamInterfaceClientConnectorUniSourcePath, __LINE__, getFullName());
        }
    }
    if (err != nullptr) {
        CParamInterfaceMessage::logError(err);
        return false;
    }
    return true;
}

CError* CParamInterfaceClientConnectorUni::poll()
{
    if (!m_registered || m_baseConnector == nullptr) {
        return nullptr;
    }
    // Only what is queued now: a sender that never pauses (the audio thread) must not keep the
    // editor's thread in one poll; what it sends meanwhile comes with the next poll.
    CParamInterfaceBlock block;
    for (std::int32_t n = m_baseConnector->getMessageCount(m_clientId); n > 0; --n) {
        if (!m_baseConnector->popMessage(m_clientId, block)) {
            break;
        }
        addPendingMessage(block);
    }
    return nullptr;
}

CError* CParamInterfaceClientConnectorUni::createPollTimer(const CAttrValue& value)
{
    const double fps = value.getDouble(0.0);
    if (m_pollTimer != nullptr) {
        if (CError* err = m_pollTimer->setAttrDouble("fps", fps, true)) {
            return makeError(err, kCParamInterfaceClientConnectorUniSourcePath, __LINE__, getFullName());
        }
        return nullptr;
    }
    CAttrMap attributes;
    attributes.setDouble("fps", fps);
    CObject* timer = nullptr;
    if (CError* err = createChild(timer, getAttrString("timer-tag"), "timer", false, &attributes)) {
        // A timer that failed its init goes again, so that the next rate makes a new one.
        if (timer != nullptr) {
            timer->destroy();
        }
        return makeError(err, kCParamInterfaceClientConnectorUniSourcePath, __LINE__, getFullName());
    }
    m_pollTimer = timer;
    listenObject(timer->getFullName(), "tick", "timer");
    return nullptr;
}

CError* CParamInterfaceClientConnectorUni::onPollTimer()
{
    if (CError* err = poll()) {
        return err;
    }
    if (!m_registered || m_baseConnector == nullptr || m_baseConnector->getMessageCount(m_clientId) > 0) {
        m_emptyPolls = 0;
        return nullptr;
    }
    // A connector that hears from its base every frame stays awake.
    if (++m_emptyPolls < kEmptyPollsBeforeSleep) {
        return nullptr;
    }
    // Asleep first, then the queue once more: a block queued before the flag was set is found
    // here, one queued after it wakes the poll (takePollWake).
    setPollTimerAsleep(true);
    m_pollAsleep.store(true, std::memory_order_seq_cst);
    if (m_baseConnector->getMessageCount(m_clientId) > 0 && m_pollAsleep.exchange(false, std::memory_order_seq_cst)) {
        setPollTimerAsleep(false);
    }
    return nullptr;
}

CError* CParamInterfaceClientConnectorUni::onViewableChanged(CAttrMap& args)
{
    const bool resting = !args.getBool("is-viewable", true);
    if (resting == isResting()) {
        return nullptr;
    }
    if (resting) {
        // Resting first: a block queued from now on wakes nothing; the poll sleeps for this
        // connector alone, whatever wakes the main loop's other sleepers.
        m_resting.store(true, std::memory_order_seq_cst);
        sendParamsPaused(true);
        m_pollAsleep.store(true, std::memory_order_seq_cst);
        if (auto* timer = dynamic_cast<CTimerQueued*>(m_pollTimer)) {
            timer->setAsleep(true, UINT64_MAX, true);
        }
        return nullptr;
    }
    // The values written meanwhile join the queue, and all that waits reaches the client now.
    sendParamsPaused(false);
    m_resting.store(false, std::memory_order_seq_cst);
    m_pollAsleep.store(false, std::memory_order_seq_cst);
    m_emptyPolls = 0;
    setPollTimerAsleep(false);
    return poll();
}

void CParamInterfaceClientConnectorUni::sendParamsPaused(bool paused)
{
    if (!m_registered) {
        return;
    }
    CParamInterfaceMessage message(paused ? "pause-params" : "resume-params");
    message.writeInt32(m_clientId);
    message.sendToBase(*this);
}

bool CParamInterfaceClientConnectorUni::takePollWake() noexcept
{
    // A resting connector is woken by nothing: it polls when the editor is seen again.
    return !m_resting.load(std::memory_order_seq_cst) && m_pollAsleep.exchange(false, std::memory_order_seq_cst);
}

void CParamInterfaceClientConnectorUni::wakePoll()
{
    setPollTimerAsleep(false);
}

void CParamInterfaceClientConnectorUni::setPollTimerAsleep(bool asleep)
{
    if (auto* timer = dynamic_cast<CTimerQueued*>(m_pollTimer)) {
        timer->setAsleep(asleep);
    }
}

} // namespace kep
