#include "Audio/CAudioInterfaceClient.h"

#include "Audio/CAudioInterfaceVizProcessor.h"
#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamConverter.h"
#include "Audio/CAudioParamInfo.h"
#include "Other/CParamInterfaceMessage.h"

namespace kep {

namespace {

constexpr const char* kCAudioInterfaceClientSourcePath = "Audio/CAudioInterfaceClient";

constexpr auto readClientInt = &CParamInterfaceMessage::readInt32;

} // namespace

void CAudioInterfaceClient::describeClass(CObjectClassInfo& info)
{
    CParamInterfaceClient::describeClass(info);
    info.addEvent<&CAudioInterfaceClient::onStartViz>("start-viz");
    info.addEvent<&CAudioInterfaceClient::onStopViz>("stop-viz");
    info.addEvent<&CAudioInterfaceClient::onClearClient>("clear-client");
    info.addEvent<&CAudioInterfaceClient::onUpdateInternalChannelCount>("update-internal-channel-count");
    info.addEvent<&CAudioInterfaceClient::onUpdateGroupCount>("update-group-count");
    info.addEvent<&CAudioInterfaceClient::onUpdateIoChannelCounts>("update-io-channel-counts");
    info.addEvent<&CAudioInterfaceClient::onUpdateSampleRate>("update-sample-rate");
    info.addEvent<&CAudioInterfaceClient::onVizData>("viz-data");
    info.addEvent<&CAudioInterfaceClient::onExportSlotNames>("export-slot-names");
    info.addEvent<&CAudioInterfaceClient::onImportChannelLabels>("import-channel-labels");
}

CAudioInterfaceClient::CAudioInterfaceClient() = default;

CAudioInterfaceClient::~CAudioInterfaceClient()
{
    m_groupNamesValues.clear();
    delete m_groupNamesInfo;
}

CError* CAudioInterfaceClient::traceHere(CError* err, int line)
{
    return makeError(err, kCAudioInterfaceClientSourcePath, line, getFullName());
}

CError* CAudioInterfaceClient::init()
{
    if (CError* err = CParamInterfaceClient::init()) {
        return traceHere(err, __LINE__);
    }
    internalChannelCount = 2;
    groupCount = 2;
    inputChannelCount = 2;
    outputChannelCount = 2;
    sidechainChannelCount = 0;
    sampleRate = 44100.0;
    requestInternalChannelCount();
    requestGroupCount();
    requestIoChannelCounts();
    requestSampleRate();
    const CString& groupNames = getAttrString("group-names-param");
    if (!groupNames.isEmpty()) {
        listenParam(groupNames, &m_groupNamesListener);
    }
    return nullptr;
}

CError* CAudioInterfaceClient::deinit()
{
    for (auto& listen : m_vizListens) {
        CParamInterfaceMessage message("unlisten-viz");
        message.writeInt32(listen.key);
        send(message);
    }
    return CParamInterfaceClient::deinit();
}

// ---- senders ----

void CAudioInterfaceClient::requestInternalChannelCount()
{
    CParamInterfaceMessage message("request-internal-channel-count");
    message.writeInt32(m_clientId);
    send(message);
}

void CAudioInterfaceClient::requestGroupCount()
{
    CParamInterfaceMessage message("request-group-count");
    message.writeInt32(m_clientId);
    send(message);
}

void CAudioInterfaceClient::requestIoChannelCounts()
{
    CParamInterfaceMessage message("request-io-channel-counts");
    message.writeInt32(m_clientId);
    send(message);
}

void CAudioInterfaceClient::requestSampleRate()
{
    CParamInterfaceMessage message("request-sample-rate");
    message.writeInt32(m_clientId);
    send(message);
}

void CAudioInterfaceClient::requestExportSlotNames()
{
    CParamInterfaceMessage message("request-export-slot-names");
    message.writeInt32(m_clientId);
    send(message);
}

std::int32_t CAudioInterfaceClient::listenViz(std::int32_t slot, const CString& vizName)
{
    if (getClientConnector() == nullptr) {
        return 0;
    }
    const std::int32_t listenId = CParamInterfaceMessage::makeId(m_vizListenCounter, m_clientId);
    if (listenId == 0) {
        return 0;
    }
    CVizListen& listen = m_vizListens.findOrInsert(listenId)->value;
    listen.slot = slot;
    listen.name = vizName;
    CParamInterfaceMessage message("listen-viz");
    message.writeInt32(slot).writeString(vizName).writeInt32(listenId);
    send(message);
    return listenId;
}

void CAudioInterfaceClient::unlistenViz(std::int32_t vizListenId)
{
    auto* node = m_vizListens.find(vizListenId);
    if (node == nullptr) {
        return;
    }
    CParamInterfaceMessage message("unlisten-viz");
    message.writeInt32(vizListenId);
    send(message);
    m_vizListens.eraseNode(node);
}

void CAudioInterfaceClient::requestVizData(double frameRate)
{
    CParamInterfaceMessage message("request-viz-data");
    message.writeInt32(m_clientId).writeDouble(frameRate);
    send(message);
}

void CAudioInterfaceClient::wakeOnVizChange()
{
    CParamInterfaceMessage message("wake-on-viz-change");
    send(message);
}

CError* CAudioInterfaceClient::onImportChannelLabels()
{
    CParamInterfaceMessage message("import-channel-labels");
    send(message);
    return nullptr;
}

// ---- figure updates ----

CError* CAudioInterfaceClient::raise(const char* event, int line)
{
    if (CError* err = sendEvent(event, false)) {
        return traceHere(err, line);
    }
    return nullptr;
}

CError* CAudioInterfaceClient::readFigure(std::int32_t& figure, const char* event, int line)
{
    std::int32_t value = 0;
    if (CError* err = readClientInt(getMessageReader(), value)) {
        return traceHere(err, line);
    }
    figure = value;
    return raise(event, line);
}

CError* CAudioInterfaceClient::onUpdateInternalChannelCount()
{
    return readFigure(internalChannelCount, "update-internal-channel-count", __LINE__);
}

CError* CAudioInterfaceClient::onUpdateGroupCount()
{
    return readFigure(groupCount, "update-group-count", __LINE__);
}

CError* CAudioInterfaceClient::onUpdateIoChannelCounts()
{
    std::int32_t counts[3] = {};
    for (std::int32_t& count : counts) {
        if (CError* err = readClientInt(getMessageReader(), count)) {
            return traceHere(err, __LINE__);
        }
    }
    inputChannelCount = counts[0];
    outputChannelCount = counts[1];
    sidechainChannelCount = counts[2];
    return raise("update-io-channel-counts", __LINE__);
}

CError* CAudioInterfaceClient::onUpdateSampleRate()
{
    std::int32_t count = 0;
    double rate = 0.0;
    if (CError* err = readClientInt(getMessageReader(), count)) {
        return traceHere(err, __LINE__);
    }
    if (CError* err = getMessageReader().read(&rate, sizeof rate)) {
        return traceHere(err, __LINE__);
    }
    if (count < m_sampleRateChangeCount) {
        return nullptr; // an answer overtaken by a later change
    }
    m_sampleRateChangeCount = count;
    sampleRate = rate;
    return raise("update-sample-rate", __LINE__);
}

// ---- visualisation ----

CError* CAudioInterfaceClient::onClearClient()
{
    if (m_vizProcessor != nullptr) {
        m_vizProcessor->clearClient();
    }
    return nullptr;
}

CError* CAudioInterfaceClient::onStartViz()
{
    if (m_vizProcessor != nullptr) {
        m_vizProcessor->onStartViz();
    }
    return nullptr;
}

CError* CAudioInterfaceClient::onStopViz()
{
    if (m_vizProcessor != nullptr) {
        m_vizProcessor->onStopViz();
    }
    return nullptr;
}

CError* CAudioInterfaceClient::onVizData()
{
    if (m_vizProcessor == nullptr) {
        return nullptr;
    }
    if (CError* err = m_vizProcessor->onVizData(getMessageReader())) {
        return traceHere(err, __LINE__);
    }
    return nullptr;
}

CError* CAudioInterfaceClient::onExportSlotNames()
{
    if (m_vizProcessor == nullptr) {
        return nullptr;
    }
    if (CError* err = m_vizProcessor->onExportSlotNames(getMessageReader())) {
        return traceHere(err, __LINE__);
    }
    return nullptr;
}

// ---- group names ----

CError* CAudioInterfaceClient::CGroupNamesParamListener::onUpdateParamInfo(CInputStream& in)
{
    std::int32_t hasInfo = 0;
    if (CError* err = in.read(&hasInfo, sizeof hasInfo)) {
        return makeError(err, kCAudioInterfaceClientSourcePath, __LINE__);
    }
    if (hasInfo == 0) {
        delete m_owner.m_groupNamesInfo;
        m_owner.m_groupNamesInfo = nullptr;
        m_owner.m_groupNamesValues.clear();
        return nullptr;
    }
    if (CError* err = CAudioParamInfo::loadOwned(m_owner.m_groupNamesInfo, in)) {
        return makeError(err, kCAudioInterfaceClientSourcePath, __LINE__);
    }
    return nullptr;
}

void CAudioInterfaceClient::CGroupNamesParamListener::onUpdateParam(const CAudioParamChange& change)
{
    const CAudioParamInfo* info = m_owner.m_groupNamesInfo;
    if (info != nullptr && change.format == info->format) {
        m_owner.m_groupNamesValues.applyChange(change);
    }
}

CString CAudioInterfaceClient::getGroupName(std::int32_t group) const
{
    const CAudioParamInfo* info = m_groupNamesInfo;
    if (info == nullptr || group < 0 || info->converters.count() < 1 || info->converters[0] == nullptr) {
        return CString::initInt(group + 1);
    }
    const CAudioParamStorage& values = m_groupNamesValues;
    const std::int32_t width = values.isFormatted() ? values.getFormat().valuesPerElement() : 1;
    const std::int32_t elementSize = info->format.elementSize > 0 ? info->format.elementSize : 1;
    double value = 0.0;
    if (values.getGroupCount() > 0 && values.getElementCount(0) > group && values.getValues(0) != nullptr) {
        value = values.getValues(0)[group * width];
    } else if (values.getDefaultCount() / elementSize > group) {
        value = values.getDefaultValues()[group * elementSize];
    } else if (values.getDefaultCount() > 0) {
        value = values.getDefaultValues()[0];
    } else {
        return CString::initInt(group + 1);
    }
    return info->converters[0]->formatValue(*info, 0, &values.getData(), CAudioParamConverter::kFormatFull, value);
}

} // namespace kep
