#include "Audio/CAudioInterfaceBase.h"

#include "Audio/CAudioInterfaceDataProvider.h"
#include "Core/CUpdateListener.h"
#include "Other/CParamInterfaceBaseConnector.h"
#include "Other/CParamInterfaceMessage.h"

#include <mutex>

namespace kep {

namespace {

constexpr const char* kCAudioInterfaceBaseSourcePath = "Audio/CAudioInterfaceBase";

constexpr auto readInt = &CParamInterfaceMessage::readInt32;

} // namespace

// Every notice of the collector (the export slot names changed) goes to every client.
class CAudioInterfaceBase::CExportSlotNameListener : public CUpdateListener {
public:
    explicit CExportSlotNameListener(CAudioInterfaceBase& owner) : m_owner(owner) {}
    ~CExportSlotNameListener() override { listen(nullptr, nullptr); }
    void notify(const CUpdateRecord*) override { m_owner.updateExportSlotNames(CParamInterfaceMessage::kAllClients); }

private:
    CAudioInterfaceBase& m_owner;
};

void CAudioInterfaceBase::describeClass(CObjectClassInfo& info)
{
    CParamInterfaceBase::describeClass(info);
    info.addEvent<&CAudioInterfaceBase::onListenViz>("listen-viz");
    info.addEvent<&CAudioInterfaceBase::onUnlistenViz>("unlisten-viz");
    info.addEvent<&CAudioInterfaceBase::onRequestVizData>("request-viz-data");
    info.addEvent<&CAudioInterfaceBase::onWakeOnVizChange>("wake-on-viz-change");
    info.addEvent<&CAudioInterfaceBase::onRequestExportSlotNames>("request-export-slot-names");
    info.addEvent<&CAudioInterfaceBase::onRequestInternalChannelCount>("request-internal-channel-count");
    info.addEvent<&CAudioInterfaceBase::onRequestGroupCount>("request-group-count");
    info.addEvent<&CAudioInterfaceBase::onRequestIoChannelCounts>("request-io-channel-counts");
    info.addEvent<&CAudioInterfaceBase::onRequestSampleRate>("request-sample-rate");
    info.addEvent<&CAudioInterfaceBase::onImportChannelLabels>("import-channel-labels");
}

CAudioInterfaceBase::CAudioInterfaceBase() = default;

CAudioInterfaceBase::~CAudioInterfaceBase()
{
    m_exportSlotNameListener.reset();
    // The base class's destructor no longer reaches this class's endParamEdit.
    std::lock_guard<platform::RecursiveMutex> guard(undoMutex());
    closeOpenRecords();
}

CError* CAudioInterfaceBase::init()
{
    if (CError* err = CParamInterfaceBase::init()) {
        return makeError(err, kCAudioInterfaceBaseSourcePath, __LINE__, getFullName());
    }
    if (CError* err = findObjectByAttr(m_vizCollector, "viz-collector", true)) {
        m_vizCollector = nullptr;
        return makeError(err, kCAudioInterfaceBaseSourcePath, __LINE__, getFullName());
    }
    m_exportSlotNameListener = std::make_unique<CExportSlotNameListener>(*this);
    m_exportSlotNameListener->listen(m_vizCollector, nullptr);
    return nullptr;
}

CError* CAudioInterfaceBase::deinit()
{
    if (m_exportSlotNameListener) {
        m_exportSlotNameListener->listen(nullptr, nullptr);
    }
    for (auto& listen : m_vizListens) {
        releaseVizListen(listen.value);
    }
    return CParamInterfaceBase::deinit();
}

void CAudioInterfaceBase::setDataProvider(CAudioInterfaceDataProvider* provider) noexcept
{
    m_dataProvider.store(provider, std::memory_order_release);
}

CAudioInterfaceDataProvider* CAudioInterfaceBase::getDataProvider() const noexcept
{
    return m_dataProvider.load(std::memory_order_acquire);
}

void CAudioInterfaceBase::beginParamEdit(CAudioParamEntry* entry, std::int32_t group, std::int32_t element)
{
    if (CAudioInterfaceDataProvider* provider = getDataProvider()) {
        provider->beginParamEdit(entry, group, element);
    }
}

void CAudioInterfaceBase::endParamEdit(CAudioParamEntry* entry, std::int32_t group, std::int32_t element)
{
    if (CAudioInterfaceDataProvider* provider = getDataProvider()) {
        provider->endParamEdit(entry, group, element);
    }
}

void CAudioInterfaceBase::releaseVizListen(const CVizListen& listen)
{
    if (m_vizCollector == nullptr) {
        return;
    }
    if (listen.slot == -1) {
        if (listen.entry != nullptr) {
            m_vizCollector->removeListen(*listen.entry);
        }
    } else {
        m_vizCollector->removeSlotListen(listen.slot, listen.name);
    }
}

void CAudioInterfaceBase::removeClient(std::int32_t clientId)
{
    CParamInterfaceBase::removeClient(clientId);
    std::lock_guard<platform::RecursiveMutex> guard(undoMutex());
    for (auto* node = m_vizListens.first(); node != nullptr;) {
        auto* next = m_vizListens.next(node);
        if (CParamInterfaceMessage::clientIdOf(node->key) == clientId) {
            releaseVizListen(node->value);
            m_vizListens.eraseNode(node);
        }
        node = next;
    }
}

std::int32_t CAudioInterfaceBase::getVizListenCount()
{
    std::lock_guard<platform::RecursiveMutex> guard(undoMutex());
    return m_vizListens.count();
}

// ---- senders ----

void CAudioInterfaceBase::sendFigure(const char* event, std::int32_t value, std::int32_t clientId)
{
    if (m_baseConnector == nullptr) {
        return;
    }
    CParamInterfaceMessage message(event);
    message.writeInt32(value);
    message.sendToClient(*m_baseConnector, clientId);
}

void CAudioInterfaceBase::clearClients()
{
    if (m_baseConnector != nullptr) {
        CParamInterfaceMessage("clear-client").sendToClient(*m_baseConnector, CParamInterfaceMessage::kAllClients);
    }
}

void CAudioInterfaceBase::startViz(std::int32_t clientId)
{
    if (m_baseConnector != nullptr) {
        CParamInterfaceMessage("start-viz").sendToClient(*m_baseConnector, clientId);
    }
}

void CAudioInterfaceBase::stopViz(std::int32_t clientId)
{
    if (m_baseConnector != nullptr) {
        CParamInterfaceMessage("stop-viz").sendToClient(*m_baseConnector, clientId);
    }
}

void CAudioInterfaceBase::updateInternalChannelCount(std::int32_t clientId)
{
    CAudioInterfaceDataProvider* provider = getDataProvider();
    sendFigure("update-internal-channel-count",
               provider != nullptr ? provider->getInternalChannelCount() : kDefaultChannelCount, clientId);
}

void CAudioInterfaceBase::updateGroupCount(std::int32_t clientId)
{
    CAudioInterfaceDataProvider* provider = getDataProvider();
    sendFigure("update-group-count", provider != nullptr ? provider->getGroupCount() : kDefaultChannelCount,
               clientId);
}

void CAudioInterfaceBase::updateIoChannelCounts(std::int32_t clientId)
{
    if (m_baseConnector == nullptr) {
        return;
    }
    CAudioInterfaceDataProvider* provider = getDataProvider();
    CParamInterfaceMessage message("update-io-channel-counts");
    if (provider != nullptr) {
        message.writeInt32(provider->getInputChannelCount())
            .writeInt32(provider->getOutputChannelCount())
            .writeInt32(provider->getSidechainChannelCount());
    } else {
        message.writeInt32(kDefaultChannelCount).writeInt32(kDefaultChannelCount).writeInt32(0);
    }
    message.sendToClient(*m_baseConnector, clientId);
}

void CAudioInterfaceBase::updateSampleRate(std::int32_t clientId)
{
    if (m_baseConnector == nullptr) {
        return;
    }
    std::lock_guard<platform::RecursiveMutex> guard(getBaseMutex());
    ++m_sampleRateChangeCount;
    CAudioInterfaceDataProvider* provider = getDataProvider();
    CParamInterfaceMessage message("update-sample-rate");
    message.writeInt32(m_sampleRateChangeCount)
        .writeDouble(provider != nullptr ? provider->getSampleRate() : kDefaultSampleRate);
    message.sendToClient(*m_baseConnector, clientId);
}

void CAudioInterfaceBase::updateExportSlotNames(std::int32_t clientId)
{
    if (m_baseConnector == nullptr || m_vizCollector == nullptr) {
        return;
    }
    CParamInterfaceMessage message("export-slot-names");
    // A body that could not be written whole is dropped (and logged), never sent cut short.
    message.addResult(m_vizCollector->writeExportSlotNames(message.stream()));
    message.sendToClient(*m_baseConnector, clientId);
}

// ---- handlers ----

CError* CAudioInterfaceBase::onListenViz()
{
    std::int32_t slot = -1;
    CString name;
    std::int32_t listenId = 0;
    CMemoryReader& in = getMessageReader();
    CError* err = readInt(in, slot);
    if (err == nullptr) {
        err = in.readString(name);
    }
    if (err == nullptr) {
        err = readInt(in, listenId);
    }
    if (err != nullptr) {
        return makeError(err, kCAudioInterfaceBaseSourcePath, __LINE__, getFullName());
    }
    if (m_vizCollector != nullptr && slot == -1) {
        // The enable writer joins the parameter system's queue of audio-thread writes, whose mutex
        // is never taken under the undo mutex; the entry's records are made here too, off the
        // audio thread.
        m_vizCollector->prepareListen(m_vizCollector->findOrAddViz(name));
    }
    std::lock_guard<platform::RecursiveMutex> guard(undoMutex());
    if (m_vizCollector == nullptr || m_vizListens.find(listenId) != nullptr) {
        return nullptr;
    }
    CVizListen& listen = m_vizListens.findOrInsert(listenId)->value;
    listen.slot = slot;
    if (slot == -1) {
        listen.entry = &m_vizCollector->findOrAddViz(name);
        m_vizCollector->addListen(*listen.entry);
    } else {
        listen.name = name;
        m_vizCollector->addSlotListen(slot, name);
    }
    return nullptr;
}

CError* CAudioInterfaceBase::onUnlistenViz()
{
    std::int32_t listenId = 0;
    if (CError* err = readInt(getMessageReader(), listenId)) {
        return makeError(err, kCAudioInterfaceBaseSourcePath, __LINE__, getFullName());
    }
    std::lock_guard<platform::RecursiveMutex> guard(undoMutex());
    if (auto* node = m_vizListens.find(listenId)) {
        releaseVizListen(node->value);
        m_vizListens.eraseNode(node);
    }
    return nullptr;
}

CError* CAudioInterfaceBase::onRequestVizData()
{
    std::int32_t clientId = 0;
    double frameRate = 0.0;
    CMemoryReader& in = getMessageReader();
    if (CError* err = readInt(in, clientId)) {
        return makeError(err, kCAudioInterfaceBaseSourcePath, __LINE__, getFullName());
    }
    if (CError* err = in.read(&frameRate, sizeof frameRate)) {
        return makeError(err, kCAudioInterfaceBaseSourcePath, __LINE__, getFullName());
    }
    if (m_baseConnector == nullptr || m_vizCollector == nullptr) {
        return nullptr;
    }
    CParamInterfaceMessage message("viz-data");
    // A body that could not be written whole is dropped (and logged); the next request brings the
    // data that is queued then.
    message.addResult(m_vizCollector->writeVizData(message.stream(), frameRate));
    message.sendToClient(*m_baseConnector, clientId);
    return nullptr;
}

CError* CAudioInterfaceBase::onWakeOnVizChange()
{
    if (m_vizCollector != nullptr) {
        m_vizCollector->wakeOnChange();
    }
    return nullptr;
}

CError* CAudioInterfaceBase::answerClient(int line, void (CAudioInterfaceBase::*sender)(std::int32_t))
{
    std::int32_t clientId = 0;
    if (CError* err = readInt(getMessageReader(), clientId)) {
        return makeError(err, kCAudioInterfaceBaseSourcePath, line, getFullName());
    }
    (this->*sender)(clientId);
    return nullptr;
}

CError* CAudioInterfaceBase::onRequestExportSlotNames()
{
    return answerClient(__LINE__, &CAudioInterfaceBase::updateExportSlotNames);
}

CError* CAudioInterfaceBase::onRequestInternalChannelCount()
{
    return answerClient(__LINE__, &CAudioInterfaceBase::updateInternalChannelCount);
}

CError* CAudioInterfaceBase::onRequestGroupCount()
{
    return answerClient(__LINE__, &CAudioInterfaceBase::updateGroupCount);
}

CError* CAudioInterfaceBase::onRequestIoChannelCounts()
{
    return answerClient(__LINE__, &CAudioInterfaceBase::updateIoChannelCounts);
}

CError* CAudioInterfaceBase::onRequestSampleRate()
{
    return answerClient(__LINE__, &CAudioInterfaceBase::updateSampleRate);
}

CError* CAudioInterfaceBase::onImportChannelLabels()
{
    if (CAudioInterfaceDataProvider* provider = getDataProvider()) {
        provider->importChannelLabels();
    }
    return nullptr;
}

} // namespace kep
