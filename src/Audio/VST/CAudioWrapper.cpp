#include "Audio/VST/CAudioWrapper.h"

#include "Audio/CAudioBufferPool.h"
#include "Audio/CAudioCCTable.h"
#include "Audio/CAudioEnv.h"
#include "Audio/CAudioExtParam.h"
#include "Audio/CAudioExtParamList.h"
#include "Audio/CAudioGraphContext.h"
#include "Audio/CAudioInterfaceBase.h"
#include "Audio/CAudioParamAudioValueWriter.h"
#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamChangeContext.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioProcessBase.h"
#include "Audio/CAudioProcessBypassWatch.h"
#include "Audio/CAudioProcessDefBase.h"
#include "Audio/CAudioProcessLink.h"
#include "Audio/CAudioProcessPort.h"
#include "Audio/CAudioVizCollector.h"
#include "Audio/Processes/CModOutput.h"
#include "Audio/Processes/CZORPAContext.h"
#include "Audio/Processes/DenormalNoise.h"
#include "Core/CAppData.h"
#include "Core/CAppDataGroup.h"
#include "Core/CAppDataLocal.h"
#include "Core/CApplication.h"
#include "Core/CConsole.h"
#include "Core/CObject.h"
#include "Core/CWorkerThreadPool.h"
#include "Core/RoundHalfAway.h"
#include "Platform/Clock.h"
#include "Platform/SpinLock.h"
#include "UI/UIScale.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <xmmintrin.h>

namespace kep {

namespace {

constexpr const char* kCAudioWrapperSourcePath = "Audio/VST/CAudioWrapper";

// The processor's flush-to-zero (bit 15) and denormals-are-zero (bit 6) modes for one scope; the
// caller's control word comes back on every exit.
class CDenormalModes {
public:
    CDenormalModes() noexcept : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | 0x8040U); }
    ~CDenormalModes() { _mm_setcsr(saved_); }
    CDenormalModes(const CDenormalModes&) = delete;
    CDenormalModes& operator=(const CDenormalModes&) = delete;

private:
    unsigned int saved_;
};

// The process-wide instance counter of the frames' noise generators.
platform::SpinLock instanceLock;
std::uint64_t instanceCounter = 0;

// Element e of group 0 of entry, the default row's value beyond the stored ones.
double elementOf(const CAudioParamEntry* entry, std::int32_t e) noexcept
{
    return CAudioProcessBypassWatch::readValue(&entry->getValues(), 0, e);
}

} // namespace

double readUIScale()
{
    // The windows read the same rule, so the editor and its windows agree on the stored scale.
    return readStoredUIScale();
}

// ---- construction ----

CAudioWrapper::CAudioWrapper()
{
    m_programListener.setOwner(this);
    std::uint64_t number = 0;
    {
        platform::SpinLockGuard guard(instanceLock);
        number = ++instanceCounter;
    }
    m_noise.setState(number, 0, 0);
    for (int i = 0; i < 5; ++i) {
        m_noise.step();
    }
    if (CError* err = onWrapperCreate()) {
        logErrors(err);
        freeError(err);
    }
}

CAudioWrapper::~CAudioWrapper()
{
    if (m_interfaceBase != nullptr) {
        m_interfaceBase->setDataProvider(nullptr);
    }
    m_programListener.listen(nullptr, nullptr);
    m_winSizeListener.reset();
    if (m_mainProcess != nullptr) {
        m_mainProcess->disconnectAll();
    }
    delete m_mainProcess;
    m_mainProcess = nullptr;
    delete m_outputNode;
    m_outputNode = nullptr;
    m_outputProcess = nullptr;
    m_inputLink = nullptr;
    if (m_root != nullptr) {
        m_root->destroy();
        m_root = nullptr;
    }
    onWrapperDestroy();
    // The next user of the worker pool makes its threads again.
    CWorkerThreadPool::freeIdleThreads();
    m_opContext.reset();
}

void CAudioWrapper::restartInstanceCounter(std::uint64_t next) noexcept
{
    platform::SpinLockGuard guard(instanceLock);
    instanceCounter = next - 1;
}

// ---- the data provider ----

std::int32_t CAudioWrapper::getInternalChannelCount()
{
    return m_internalChannels;
}

std::int32_t CAudioWrapper::getGroupCount()
{
    return m_groupCount;
}

template <typename T>
T CAudioWrapper::readUnderEnvLock(const T& field) const
{
    if (m_env == nullptr) {
        return field;
    }
    platform::SpinLockGuard guard(m_env->lock);
    return field;
}

std::int32_t CAudioWrapper::getInputChannelCount()
{
    return readUnderEnvLock(m_inputCount);
}

std::int32_t CAudioWrapper::getOutputChannelCount()
{
    return readUnderEnvLock(m_outputCount);
}

std::int32_t CAudioWrapper::getSidechainChannelCount()
{
    return readUnderEnvLock(m_sidechainCount);
}

double CAudioWrapper::getSampleRate()
{
    return m_env != nullptr ? readUnderEnvLock(m_env->sampleRate) : 0.0;
}

std::int32_t CAudioWrapper::findHostIndex(const CAudioParamEntry* entry, std::int32_t group,
                                          std::int32_t element) const
{
    const auto* outer = m_editMap.find(const_cast<CAudioParamEntry*>(entry));
    if (outer == nullptr) {
        return -1;
    }
    const auto* inner = outer->value.find((element << 8) | group);
    return inner != nullptr ? inner->value : -1;
}

void CAudioWrapper::beginParamEdit(CAudioParamEntry* entry, std::int32_t group, std::int32_t element)
{
    const std::int32_t index = findHostIndex(entry, group, element);
    if (index >= 0 && m_hostNotificationsOn) {
        hostBeginEdit(index);
    }
}

void CAudioWrapper::endParamEdit(CAudioParamEntry* entry, std::int32_t group, std::int32_t element)
{
    const std::int32_t index = findHostIndex(entry, group, element);
    if (index >= 0 && m_hostNotificationsOn) {
        hostEndEdit(index);
    }
}

bool CAudioWrapper::requestEditorResize()
{
    return false;
}

// ---- the project ----

CError* CAudioWrapper::acquirePluginCode(const CString& text)
{
    if (text.length() != 4) {
        return makeError(nullptr, kCAudioWrapperSourcePath, __LINE__, emptyString,
                         "@kepstr_CAudioWrapper_acquirePluginCode_PluginCodeError Invalid plug-in code in string "
                         "'%1'.",
                         text);
    }
    std::uint32_t code = 0;
    for (int i = 0; i < 4; ++i) {
        code = (code << 8) | (static_cast<std::uint32_t>(text.charAt(i)) & 0xffU);
    }
    m_pluginCode = code;
    return nullptr;
}

CError* CAudioWrapper::parseVersion(const CString& text)
{
    CStringList parts;
    text.split(parts, U'.', false, true);
    std::int32_t numbers[3] = {0, 0, 0};
    bool valid = parts.count() >= 2 && parts.count() <= 3;
    for (std::int32_t i = 0; valid && i < parts.count(); ++i) {
        numbers[i] = parts[i]->toInt(-1);
        valid = numbers[i] >= 0;
    }
    if (!valid) {
        return makeError(nullptr, kCAudioWrapperSourcePath, __LINE__, emptyString,
                         "@kepstr_CAudioWrapper_parseVersion_InvalidVersion Invalid version specification in string "
                         "'%1'.",
                         text);
    }
    m_versionMajor = numbers[0];
    m_versionMinor = numbers[1];
    m_versionPatch = numbers[2];
    return nullptr;
}

CError* CAudioWrapper::readProject(const CObject& project)
{
    m_productName = project.getAttrString("app-name");
    m_vendorName = project.getAttrString("app-vendor");
    if (m_productName.isEmpty()) {
        return makeError(nullptr, kCAudioWrapperSourcePath, __LINE__, emptyString,
                         "@kepstr_CAudioWrapper_init_PluginNameEmpty Plug-in name is empty.");
    }
    if (m_vendorName.isEmpty()) {
        return makeError(nullptr, kCAudioWrapperSourcePath, __LINE__, emptyString,
                         "@kepstr_CAudioWrapper_init_VendorNameEmpty Vendor name is empty.");
    }
    m_internalChannels = project.getAttrInt("plugin-intchannel-count");
    if (m_internalChannels < 1 || m_internalChannels > 16) {
        return makeError(nullptr, kCAudioWrapperSourcePath, __LINE__, emptyString,
                         "@kepstr_CAudioWrapper_init_InvalidIntChannelCount Invalid 'plugin-intchannel-count' "
                         "attribute value.");
    }
    m_groupCount = project.getAttrInt("plugin-group-count");
    if (m_groupCount < 1 || m_groupCount > 8) {
        return makeError(nullptr, kCAudioWrapperSourcePath, __LINE__, emptyString,
                         "@kepstr_CAudioWrapper_init_InvalidGroupCount Invalid 'plugin-group-count' attribute value.");
    }
    if (CError* err = acquirePluginCode(project.getAttrString("plugin-code"))) {
        return makeError(err, kCAudioWrapperSourcePath, __LINE__);
    }
    if (CError* err = parseVersion(project.getAttrString("app-version"))) {
        return makeError(err, kCAudioWrapperSourcePath, __LINE__);
    }
    const CString& tail = project.getAttrString("plugin-tail");
    m_tailSet = !tail.isEmpty();
    m_tailSeconds = 0.0;
    if (m_tailSet) {
        bool ok = false;
        const double seconds = parseDouble(tail, &ok);
        // A tail that is no finite number of seconds at or above zero is no length a host can use.
        m_tailSeconds = ok && std::isfinite(seconds) && seconds >= 0.0 ? seconds : 0.4;
    }
    m_autoOversamplingRtMode = project.getAttrInt("auto-oversampling-rtmode");
    m_vizAlwaysActive = project.getAttrBool("is-viz-always-active");
    m_symmetricIo = project.getAttrBool("is-symmetric-io");
    m_useHostBpm = project.getAttrBool("use-host-bpm");
    m_useHostRecording = project.getAttrBool("use-host-recording");
    m_useWindowResizing = project.getAttrBool("use-window-resizing");
    m_minWindowWidth = project.getAttrInt("min-window-width");
    m_minWindowHeight = project.getAttrInt("min-window-height");
    m_useSidechain = project.getAttrBool("use-sidechain");
    m_useRouting = project.getAttrBool("use-routing");
    m_useMidSide = m_useRouting && project.getAttrBool("use-mid-side");
    m_useDenorm = project.getAttrBool("use-denorm");
    return nullptr;
}

// ---- init ----

CError* CAudioWrapper::init()
{
    const std::uint64_t start = platform::monotonicNanos();
    if (CApplication::get() == nullptr) {
        return makeError(nullptr, kCAudioWrapperSourcePath, __LINE__, emptyString,
                         "@kepstr_CAudioWrapper_init_NoApp No application object created.");
    }
    if (CError* err = CApplication::initRootObject(m_root, emptyString)) {
        return makeError(err, kCAudioWrapperSourcePath, __LINE__);
    }
    CObject* audio = nullptr;
    if (CError* err = m_root->findObjectChecked(audio, "shared::audio")) {
        return makeError(err, kCAudioWrapperSourcePath, __LINE__);
    }
    CObject* plugin = nullptr;
    if (CError* err = m_root->createChild(plugin, audio->getAttrString("plugin-tag"), "plugin", true)) {
        return makeError(err, kCAudioWrapperSourcePath, __LINE__);
    }
    if (CError* err = m_root->findObjectChecked(m_plugin, "plugin")) {
        return makeError(err, kCAudioWrapperSourcePath, __LINE__);
    }
    if (CError* err = m_root->findObjectChecked(m_project, "shared::project")) {
        return makeError(err, kCAudioWrapperSourcePath, __LINE__);
    }
    if (CError* err = readProject(*m_project)) {
        return makeError(err, kCAudioWrapperSourcePath, __LINE__);
    }
    if (CError* err = findParts()) {
        return makeError(err, kCAudioWrapperSourcePath, __LINE__);
    }

    m_opContext = std::make_unique<CZORPAContext>();
    m_pool = m_opContext->getBufferPool(0);
    m_graphContext = std::make_unique<CAudioGraphContext>();
    m_graphContext->env = m_env;
    m_graphContext->opContext = m_opContext.get();
    m_graphContext->collector = m_collector;

    m_oversamplingParam = m_collector->getParam("plugin.modMain.host-oversampling-mode");
    m_offlineParam = m_collector->getParam("plugin.modMain.host-offline");
    m_latencyChangeParam = m_collector->getParam("plugin.modMain.host-latency-change");
    m_trackNameParam = m_collector->getParam("plugin.modMain.host-track-name");
    m_bypassParam = m_collector->getParam("plugin.modMain.bypass-enable");
    if (m_useHostBpm) {
        m_hostTempo = -1.0;
        m_bpmParam = m_collector->getParam("plugin.modMain.host-bpm");
    }
    if (m_useHostRecording) {
        m_hostRecording = false;
        m_recParam = m_collector->getParam("plugin.modMain.host-rec");
    }

    if (CError* err = buildGraph()) {
        return makeError(err, kCAudioWrapperSourcePath, __LINE__);
    }

    m_windowSizeParam = m_collector->getParam("plugin.modMain.main-window-size");
    updateEditorSize();
    if (m_useWindowResizing) {
        onWindowSizeParamChanged();
        m_winSizeListener = std::make_unique<CWinSizeParamListener>();
        m_winSizeListener->setOwner(this);
        m_winSizeListener->listen(m_collector, m_windowSizeParam);
    }
    CAudioRoutingParams::Options routing;
    routing.channelCount = m_internalChannels;
    routing.useRouting = m_useRouting;
    routing.useMidSide = m_useMidSide;
    routing.useSidechain = m_useSidechain;
    m_routing.resolve(*m_collector, routing);
    m_registry->setRoutingInfoProvider(this);

    m_inputLink = m_mainProcess->addLink(0, 0);
    m_mainProcess->connectOutputs(m_outputNode, 0, 0);
    bindHostParams();

    {
        platform::SpinLockGuard guard(m_env->lock);
        m_inputCount = 1;
        m_outputCount = 1;
        m_sidechainCount = 0;
        m_channelCountsChanged = true;
    }
    m_outputProcess->hostChannelCount = 1;
    updateOversampling(false);

    const double seconds = static_cast<double>(platform::monotonicNanos() - start) * 1e-9;
    const double sinceStart = static_cast<double>(platform::monotonicNanos() - platform::moduleStartNanos()) * 1e-9;
    char line[96];
    std::snprintf(line, sizeof line, "CAudioWrapper init time: %.4f s @ %.4f s", seconds, sinceStart);
    consolePrint(line, true);
    return nullptr;
}

CError* CAudioWrapper::findParts()
{
    // Each find also checks the class; the first failure ends the look-up.
    CError* err = m_root->findObjectChecked(m_env, "plugin.audio-env");
    err = err != nullptr ? err : m_root->findObjectChecked(m_collector, "plugin.param-collector");
    err = err != nullptr ? err : m_root->findObjectChecked(m_vizCollector, "plugin.viz-collector");
    err = err != nullptr ? err : m_root->findObjectChecked(m_interfaceBase, "plugin.interface-base");
    err = err != nullptr ? err : m_root->findObjectChecked(m_extParams, "plugin.ext-param-list");
    err = err != nullptr ? err : m_root->findObjectChecked(m_ccTable, "plugin.cctable");
    err = err != nullptr ? err : m_root->findObjectChecked(m_registry, "plugin.param-registry");
    return err != nullptr ? makeError(err, kCAudioWrapperSourcePath, __LINE__) : nullptr;
}

CError* CAudioWrapper::instantiate(const char* definitionPath, CAudioProcessBase*& slot, const CString& name)
{
    CAudioProcessDefBase* definition = nullptr;
    CError* err = m_root->findObjectChecked(definition, definitionPath);
    if (err == nullptr) {
        err = definition->createInstance(slot, &name, m_graphContext.get(), 0, 0, m_pool, false, false);
    }
    return err != nullptr ? makeError(err, kCAudioWrapperSourcePath, __LINE__) : nullptr;
}

CError* CAudioWrapper::buildGraph()
{
    CError* err = instantiate("shared::audio.modMain", m_mainProcess, m_mainName);
    err = err != nullptr ? err : instantiate("shared::audio.modOutput", m_outputNode, m_outputName);
    if (err != nullptr) {
        return makeError(err, kCAudioWrapperSourcePath, __LINE__);
    }
    m_outputProcess = dynamic_cast<CModOutput*>(m_outputNode);
    if (m_outputProcess == nullptr) {
        return makeError(nullptr, kCAudioWrapperSourcePath, __LINE__, emptyString,
                         "@kepstr_CAudioWrapper_init_InvalidOutProcessType Output process object "
                         "'shared::audio.modOutput' is not of required 'CModOutput' type.");
    }
    return nullptr;
}

void CAudioWrapper::bindHostParams()
{
    for (std::int32_t i = 0; i < m_extParams->count(); ++i) {
        CAudioExtParam* param = m_extParams->getParam(i);
        param->attachHost(i, this);
        auto* outer = m_editMap.findOrInsert(param->getEntry());
        outer->value.findOrInsert((param->getElement() << 8) | param->getGroup())->value = i;
    }
}

void CAudioWrapper::finishInit()
{
    m_interfaceBase->setDataProvider(this);
    m_programListener.listen(m_registry, nullptr);
    m_collector->bindParams();
    // From here on the audio thread's host facts take no parameter lock.
    const auto audioWriter = [this](std::unique_ptr<CAudioParamAudioValueWriter>& writer, CAudioParamEntry* entry) {
        if (entry != nullptr) {
            writer = std::make_unique<CAudioParamAudioValueWriter>(entry, this);
            m_collector->audioWrites().addWriter(writer.get());
        }
    };
    audioWriter(m_bpmWriter, m_bpmParam);
    audioWriter(m_recWriter, m_recParam);
    audioWriter(m_latencyWriter, m_latencyChangeParam);
    // One silent sample builds the graph (its latency and buffer needs are known from here on);
    // the reverb's lines wait for the rate processing starts at.
    m_env->layoutDeferred = true;
    startProcessing();
    stopProcessing();
    m_env->layoutDeferred = false;
    completeAudioWrites();
    reserveProcessBuffers();
    m_hostNotificationsOn = true;
}

void CAudioWrapper::reserveProcessBuffers()
{
    if (m_pool != nullptr) {
        // Twice the most the graph ever held at once, and a few more: parameter changes while
        // playing may route a block through more nodes than the blocks seen so far.
        m_pool->reserveSubBlockBuffers(2 * m_pool->subBlockBuffersPeak() + kSpareSubBlockBuffers);
    }
}

void CAudioWrapper::CProgramChangeListener::notify(const CUpdateRecord* update)
{
    CAudioWrapper* frame = getOwner();
    if (frame != nullptr && update->source != static_cast<const void*>(frame) && frame->m_hostNotificationsOn) {
        frame->onProgramChanged();
    }
}

void CAudioWrapper::CWinSizeParamListener::notify(const CUpdateRecord*)
{
    if (CAudioWrapper* frame = getOwner()) {
        frame->onWindowSizeParamChanged();
    }
}

void CAudioWrapper::setParamValue(CAudioParamEntry* entry, double value)
{
    if (entry != nullptr) {
        entry->setValue(0, this, nullptr, value);
    }
}

void CAudioWrapper::setParamValueFromAudio(CAudioParamAudioValueWriter* writer, CAudioParamEntry* entry, double value)
{
    if (writer != nullptr) {
        writer->write(value);
    } else {
        setParamValue(entry, value);
    }
}

void CAudioWrapper::completeAudioWrites()
{
    if (m_collector != nullptr) {
        m_collector->audioWrites().complete();
        m_collector->releaseAppliedChanges();
    }
    if (m_ioCountsToSend.exchange(false, std::memory_order_acq_rel) && m_interfaceBase != nullptr) {
        m_interfaceBase->updateIoChannelCounts(-1);
    }
}

bool CAudioWrapper::hasAudioWritesToComplete() const noexcept
{
    return (m_collector != nullptr && m_collector->audioWrites().size() > 0) ||
           m_ioCountsToSend.load(std::memory_order_acquire);
}

// ---- editor size ----

void CAudioWrapper::scaledEditorSize(bool defined, double w0, double h0, double scale, std::int32_t minW,
                                     std::int32_t minH, std::int32_t& width, std::int32_t& height)
{
    if (!defined) {
        w0 = 400.0;
        h0 = 300.0;
    }
    width = roundToInt32(w0 * scale);
    height = roundToInt32(h0 * scale);
    if (minW > 0 && minH > 0) {
        width = std::max(width, roundToInt32(minW * scale));
        height = std::max(height, roundToInt32(minH * scale));
    }
}

void CAudioWrapper::updateEditorSize()
{
    m_uiScale = readUIScale();
    bool defined = false;
    double w0 = 0.0;
    double h0 = 0.0;
    if (m_windowSizeParam != nullptr) {
        CAudioParamLock lock(m_windowSizeParam, nullptr);
        defined = m_windowSizeParam->getInfo() != nullptr;
        if (defined) {
            w0 = elementOf(m_windowSizeParam, 0);
            h0 = elementOf(m_windowSizeParam, 1);
        }
    }
    scaledEditorSize(defined, w0, h0, m_uiScale, m_minWindowWidth, m_minWindowHeight, m_editorWidth,
                     m_editorHeight);
}

bool CAudioWrapper::getMinEditorSize(std::int32_t& width, std::int32_t& height)
{
    if (m_minWindowWidth <= 0 || m_minWindowHeight <= 0) {
        return false;
    }
    width = roundToInt32(m_minWindowWidth * m_uiScale);
    height = roundToInt32(m_minWindowHeight * m_uiScale);
    return true;
}

void CAudioWrapper::onWindowSizeParamChanged()
{
    if (!m_useWindowResizing || m_windowSizeParam == nullptr) {
        return;
    }
    double w0 = 0.0;
    double h0 = 0.0;
    {
        CAudioParamLock lock(m_windowSizeParam, nullptr);
        if (m_windowSizeParam->getInfo() == nullptr) {
            return;
        }
        w0 = elementOf(m_windowSizeParam, 0);
        h0 = elementOf(m_windowSizeParam, 1);
    }
    std::int32_t width = 0;
    std::int32_t height = 0;
    scaledEditorSize(true, w0, h0, m_uiScale, m_minWindowWidth, m_minWindowHeight, width, height);
    if (width != m_editorWidth || height != m_editorHeight) {
        m_editorWidth = width;
        m_editorHeight = height;
        if (m_hostNotificationsOn) {
            requestEditorResize();
        }
    }
}

void CAudioWrapper::setEditorSize(std::int32_t width, std::int32_t height)
{
    if (!m_useWindowResizing || m_windowSizeParam == nullptr) {
        return;
    }
    CAudioParamLock lock(m_windowSizeParam, nullptr);
    const CAudioParamInfo* info = m_windowSizeParam->getInfo();
    if (info == nullptr || info->format.dataType != kParamDataFloat) {
        return;
    }
    const double values[2] = {static_cast<double>(roundToInt32(width / m_uiScale)),
                              static_cast<double>(roundToInt32(height / m_uiScale))};
    CAudioParamChange change;
    change.group = 0;
    change.elementOffset = 0;
    change.elementCount = 2;
    change.source = this;
    change.format = info->format;
    change.values = values;
    CAudioParamChangeContext context;
    m_windowSizeParam->applyChange(change, &lock, context);
}

// ---- oversampling ----

void CAudioWrapper::updateOversampling(bool offline)
{
    std::int32_t mode = 0;
    if (offline) {
        std::int32_t level = CAppData::loadString(CAppData::groupStore(), "oversampling-level", "1").toInt(1);
        const double rate = getSampleRate();
        if (rate < 72000.0) {
            level += 1;
        } else if (rate >= 144000.0) {
            level -= 1;
        }
        level = std::clamp(level, 0, 3);
        const bool force =
            CAppData::loadString(CAppData::localStore(), "force-auto-oversampling", "0").toBool(false);
        mode = force ? -level : level;
    } else {
        mode = m_autoOversamplingRtMode - 1;
    }
    if (mode != m_oversamplingMode) {
        m_oversamplingMode = mode;
        setParamValue(m_oversamplingParam, mode);
    }
}

// ---- host facts ----

void CAudioWrapper::setSampleRate(double rate)
{
    // A rate of zero, below zero or not finite would turn every time into a division by it.
    if (m_env == nullptr || !std::isfinite(rate) || rate <= 0.0) {
        return;
    }
    {
        platform::SpinLockGuard guard(m_env->lock);
        if (rate == m_env->sampleRate) {
            return;
        }
        m_env->sampleRate = rate;
        m_channelCountsChanged = true;
    }
    m_interfaceBase->updateSampleRate(-1);
}

void CAudioWrapper::setOffline(bool offline)
{
    if (offline == m_offline) {
        return;
    }
    m_offline = offline;
    setParamValue(m_offlineParam, offline ? 1.0 : 0.0);
    updateOversampling(offline);
}

void CAudioWrapper::setHostTempo(double bpm)
{
    if (!m_useHostBpm || !std::isfinite(bpm) || (bpm == m_hostTempo && !std::isnan(m_hostTempo))) {
        return;
    }
    m_hostTempo = bpm;
    setParamValueFromAudio(m_bpmWriter.get(), m_bpmParam, bpm);
}

void CAudioWrapper::setHostRecording(bool recording)
{
    if (!m_useHostRecording || recording == m_hostRecording) {
        return;
    }
    m_hostRecording = recording;
    setParamValueFromAudio(m_recWriter.get(), m_recParam, recording ? 1.0 : 0.0);
}

void CAudioWrapper::setHostTrackName(const CString& name)
{
    if (m_trackNameParam == nullptr) {
        return;
    }
    CAudioParamLock lock(m_trackNameParam, nullptr);
    if (m_trackNameParam->getString(0, 0) == name) {
        return;
    }
    CAudioParamChangeContext context;
    m_trackNameParam->setString(0, 0, name, this, &lock, context);
}

void CAudioWrapper::onLatencyChanged()
{
    m_latencyReported = false;
    if (m_audioSide) {
        setParamValueFromAudio(m_latencyWriter.get(), m_latencyChangeParam, 1.0);
    } else {
        setParamValue(m_latencyChangeParam, 1.0);
    }
}

void CAudioWrapper::acknowledgeLatency()
{
    // A change the audio thread reported comes first, so the acknowledgement is the last write.
    completeAudioWrites();
    if (!m_latencyReported) {
        m_latencyReported = true;
        setParamValue(m_latencyChangeParam, 0.0);
    }
}

void CAudioWrapper::setChannelCounts(std::int32_t mainInputs, std::int32_t sidechainInputs, std::int32_t outputs,
                                     bool wait)
{
    mainInputs = std::clamp(mainInputs, 0, kMaxInputChannels);
    sidechainInputs = std::clamp(sidechainInputs, 0, kMaxInputChannels - mainInputs);
    outputs = std::max(outputs, 0);
    const std::int32_t inputs = mainInputs + sidechainInputs;
    if (m_env == nullptr) {
        return;
    }
    if (wait) {
        m_env->lock.lock();
    } else if (!m_env->lock.tryLock()) {
        return;
    }
    const bool same = inputs == m_inputCount && sidechainInputs == m_sidechainCount && outputs == m_outputCount;
    if (!same) {
        m_inputCount = inputs;
        m_sidechainCount = sidechainInputs;
        m_outputCount = outputs;
        m_channelCountsChanged = true;
    }
    m_env->lock.unlock();
    if (same) {
        return;
    }
    if (m_outputProcess != nullptr) {
        m_outputProcess->hostChannelCount = outputs;
    }
}

void CAudioWrapper::setSampleFormats(bool input64, bool inputInterleaved, bool output64, bool outputInterleaved,
                                     bool sidechain64, bool sidechainInterleaved)
{
    m_input64 = input64;
    m_inputInterleaved = inputInterleaved;
    m_output64 = output64;
    m_outputInterleaved = outputInterleaved;
    m_sidechain64 = sidechain64;
    m_sidechainInterleaved = sidechainInterleaved;
    if (m_outputProcess != nullptr) {
        m_outputProcess->hostSamples64 = output64;
        m_outputProcess->hostInterleaved = outputInterleaved;
    }
}

// ---- timed events ----

void CAudioWrapper::queueTimedEvent(const CAudioTimedEvent& event)
{
    if (m_eventCount < m_events.count()) {
        m_events[m_eventCount] = event;
    } else {
        m_events.add(event);
    }
    ++m_eventCount;
}

void CAudioWrapper::reserveTimedEvents(std::int32_t n)
{
    if (n > m_events.count()) {
        m_events.setCount(n);
    }
}

void CAudioWrapper::sortTimedEvents()
{
    for (std::int32_t i = 0; i < m_eventCount; ++i) {
        // An offset before the block's start is applied at its start.
        m_events[i].offset = std::max(m_events[i].offset, 0);
    }
    std::sort(m_events.begin(), m_events.begin() + m_eventCount,
              [](const CAudioTimedEvent& a, const CAudioTimedEvent& b) { return a.offset < b.offset; });
    m_eventCursor = 0;
    m_position = 0;
}

void CAudioWrapper::dispatchEvent(const CAudioTimedEvent& event)
{
    if (event.kind == CAudioTimedEvent::kKindPlain) {
        onTimedEvent(event);
    } else if (event.kind == CAudioTimedEvent::kKindParam) {
        applyTimedParamEvent(event);
    }
}

bool CAudioWrapper::dispatchTimedEvents(std::int32_t& n)
{
    bool dispatched = false;
    while (m_eventCursor < m_eventCount) {
        const CAudioTimedEvent& event = m_events[m_eventCursor];
        if (event.offset <= m_position) {
            dispatchEvent(event);
            dispatched = true;
            ++m_eventCursor;
        } else {
            n = std::min(n, event.offset - m_position);
            break;
        }
    }
    return dispatched;
}

void CAudioWrapper::onTimedEvent(const CAudioTimedEvent&) {}

void CAudioWrapper::applyTimedParamEvent(const CAudioTimedEvent& event)
{
    if (m_extParams != nullptr && event.index >= 0 && event.index < m_extParams->count()) {
        m_extParams->getParam(event.index)->setNormalizedFromAudio(event.value);
    }
}

// ---- processing ----

void CAudioWrapper::beginSubBlock(bool first, std::int32_t frames)
{
    CAudioVizCollector::CPendingListens* listens = nullptr;
    bool rebind = false;
    // The audio thread never waits for the environment's lock: when another thread holds it this
    // instant, what it guards is taken up at a later sub-block start.
    if (first && m_env->lock.tryLock()) {
        m_env->hostCallTime = m_env->subBlockTime + m_unpublishedTime + frames / m_env->sampleRate;
        m_env->vizFrameRate = m_env->requestedVizFrameRate;
        if (m_vizCollector != nullptr) {
            m_vizCollector->takePendingChangesLocked(listens, rebind);
        }
        m_env->lock.unlock();
    }
    // Parameter changes first: an editor's first listen to a meter formats its enable parameter
    // on the editor thread, and the enable write below needs the process side formatted.
    CAudioParamChangeList* changes = m_collector->tryDetachPendingChanges();
    m_collector->applyPendingChanges(changes);
    // Freed on the next write or completion of audio-thread writes, on another thread.
    m_collector->retireChanges(changes);
    if (first && m_vizCollector != nullptr) {
        m_vizCollector->applyPendingChanges(listens, rebind);
        // Freed by the editor's next listen change or request, or when processing stops.
        m_vizCollector->retirePendingListens(listens);
    }
}

void CAudioWrapper::fillChannel(double* out, const void* host, std::int32_t n, std::int32_t offset, bool interleaved,
                                bool is64, std::int32_t channel, std::int32_t count)
{
    if (host == nullptr) {
        if (m_useDenorm) {
            fillDenormalNoise(m_noise, out, n);
        } else {
            std::memset(out, 0, sizeof(double) * static_cast<std::size_t>(n));
        }
        return;
    }
    if (interleaved && count > 1) {
        const std::size_t stride = static_cast<std::size_t>(count);
        const std::size_t base = static_cast<std::size_t>(offset) * stride + static_cast<std::size_t>(channel);
        if (is64) {
            const double* in = static_cast<const double*>(host) + base;
            for (std::int32_t k = 0; k < n; ++k) {
                out[k] = in[static_cast<std::size_t>(k) * stride];
            }
        } else {
            const float* in = static_cast<const float*>(host) + base;
            for (std::int32_t k = 0; k < n; ++k) {
                out[k] = in[static_cast<std::size_t>(k) * stride];
            }
        }
        if (m_useDenorm) {
            addDenormalNoise(m_noise, out, out, n);
        }
        return;
    }
    if (is64) {
        const double* in = static_cast<const double*>(host) + offset;
        if (m_useDenorm) {
            addDenormalNoise(m_noise, in, out, n);
        } else {
            std::memcpy(out, in, sizeof(double) * static_cast<std::size_t>(n));
        }
    } else {
        const float* in = static_cast<const float*>(host) + offset;
        if (m_useDenorm) {
            addDenormalNoise(m_noise, in, out, n);
        } else {
            for (std::int32_t k = 0; k < n; ++k) {
                out[k] = in[k];
            }
        }
    }
}

void CAudioWrapper::convertInputs(const void* const* host, std::int32_t n, std::int32_t offset, bool interleaved,
                                  bool is64, std::int32_t first, std::int32_t count)
{
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t channel = first + i;
        if (channel >= kMaxInputChannels) {
            break;
        }
        double* buffer = CAudioBufferPool::acquire(m_pool, n * static_cast<std::int32_t>(sizeof(double)));
        if (buffer == nullptr) {
            continue;
        }
        const void* source = nullptr;
        if (host != nullptr) {
            source = interleaved && count > 1 ? host[0] : host[i];
        }
        fillChannel(buffer, source, n, offset, interleaved, is64, i, count);
        m_inputLink->storeBuffer(channel, buffer);
    }
    m_inputLink->setBlockLength(n);
}

void CAudioWrapper::writeOutputs(CModOutput* output, void* const* host, std::int32_t n, std::int32_t offset)
{
    const std::int32_t channels = m_outputCount;
    const std::int32_t written = std::min(channels, kMaxOutputChannels);
    std::int32_t fill[kMaxOutputChannels] = {};
    const std::size_t stride = static_cast<std::size_t>(channels);
    output->collectInputs();
    const CAudioProcessPort* port = output->port0();
    const std::int32_t length = static_cast<std::int32_t>(output->blockLength());
    for (std::int32_t i = 0; port != nullptr && host != nullptr && i < port->channelCount; ++i) {
        const std::int32_t c = port->records[i].code;
        const double* buffer = port->channelBuffer(i);
        if (c < 0 || c >= written || buffer == nullptr) {
            continue;
        }
        const std::int32_t k = std::min(length, n - fill[c]);
        if (k <= 0) {
            continue;
        }
        const std::size_t at = static_cast<std::size_t>(offset + fill[c]);
        if (m_outputInterleaved && channels > 1) {
            if (host[0] == nullptr) {
                continue;
            }
            for (std::int32_t j = 0; j < k; ++j) {
                const std::size_t index = (at + static_cast<std::size_t>(j)) * stride + static_cast<std::size_t>(c);
                if (m_output64) {
                    static_cast<double*>(host[0])[index] = buffer[j];
                } else {
                    static_cast<float*>(host[0])[index] = static_cast<float>(buffer[j]);
                }
            }
        } else {
            if (host[c] == nullptr) {
                continue;
            }
            if (m_output64) {
                std::memcpy(static_cast<double*>(host[c]) + at, buffer, sizeof(double) * static_cast<std::size_t>(k));
            } else {
                float* out = static_cast<float*>(host[c]) + at;
                for (std::int32_t j = 0; j < k; ++j) {
                    out[j] = static_cast<float>(buffer[j]);
                }
            }
        }
        fill[c] += k;
    }
    output->releaseInputs();
    if (host == nullptr) {
        return;
    }
    // Every channel the host gave, also those beyond what the graph serves, ends in zeros.
    for (std::int32_t c = 0; c < channels; ++c) {
        const std::int32_t from = c < kMaxOutputChannels ? fill[c] : 0;
        if (from >= n) {
            continue;
        }
        if (m_outputInterleaved && channels > 1) {
            if (host[0] == nullptr) {
                return;
            }
            for (std::int32_t j = from; j < n; ++j) {
                const std::size_t index =
                    static_cast<std::size_t>(offset + j) * stride + static_cast<std::size_t>(c);
                if (m_output64) {
                    static_cast<double*>(host[0])[index] = 0.0;
                } else {
                    static_cast<float*>(host[0])[index] = 0.0f;
                }
            }
        } else if (host[c] != nullptr) {
            const std::size_t count = static_cast<std::size_t>(n - from);
            if (m_output64) {
                std::memset(static_cast<double*>(host[c]) + offset + from, 0, sizeof(double) * count);
            } else {
                std::memset(static_cast<float*>(host[c]) + offset + from, 0, sizeof(float) * count);
            }
        }
    }
}

void CAudioWrapper::runGraphAndWrite(std::int32_t n, std::int32_t offset, void* const* outputs)
{
    m_mainProcess->process();
    writeOutputs(m_outputProcess, outputs, n, offset);
}

void CAudioWrapper::process(const void* const* inputs, void* const* outputs, std::int32_t frames)
{
    CDenormalModes modes;
    const CAudioSide audioSide(m_audioSide);
    const std::int32_t latency = m_env->latency;
    sortTimedEvents();
    std::int32_t remaining = std::max(frames, 0);
    std::int32_t offset = 0;
    bool first = true;
    const std::int32_t sidechain = m_sidechainCount;
    const std::int32_t main = m_inputCount - sidechain;
    while (remaining > 0) {
        std::int32_t n = std::min(remaining, kMaxSubBlock);
        const bool begun = dispatchTimedEvents(n) || first;
        if (begun) {
            beginSubBlock(first, n);
            first = false;
        }
        convertInputs(inputs, n, offset, m_inputInterleaved, m_input64, 0, main);
        if (sidechain > 0) {
            convertInputs(m_sidechainBuffers, n, offset, m_sidechainInterleaved, m_sidechain64, main, sidechain);
        }
        runGraphAndWrite(n, offset, outputs);
        onSubBlockWritten(offset, n, begun);
        m_position += n;
        advanceStreamTime(n);
        offset += n;
        remaining -= n;
    }
    if (m_env->latency != latency) {
        onLatencyChanged();
    }
    m_eventCount = 0;
}

void CAudioWrapper::advanceStreamTime(std::int32_t frames)
{
    // Published when the environment's lock is free at once, else with a later sub-block.
    m_unpublishedTime += frames / m_env->sampleRate;
    if (m_env->lock.tryLock()) {
        m_env->subBlockTime += m_unpublishedTime;
        m_unpublishedTime = 0.0;
        m_env->lock.unlock();
    }
}

void CAudioWrapper::applyChannelCounts()
{
    std::int32_t inputs = 0;
    double rate = 0.0;
    // Called before every block: a lock held elsewhere this instant leaves the counts to the next.
    if (!m_env->lock.tryLock()) {
        return;
    }
    if (!m_channelCountsChanged) {
        m_env->lock.unlock();
        return;
    }
    m_channelCountsChanged = false;
    inputs = std::min(m_inputCount, kMaxInputChannels);
    rate = m_env->sampleRate;
    m_env->lock.unlock();
    m_ioCountsToSend.store(true, std::memory_order_release);
    CAudioChannelFormat formats[kChannelFormatCount];
    for (std::int32_t i = 0; i < inputs; ++i) {
        formats[i].code = i;
        formats[i].group = 0;
        formats[i].latency = 0;
    }
    m_inputLink->setFormat(formats, inputs, rate);
}

void CAudioWrapper::runSilentSample()
{
    const CAudioSide audioSide(m_audioSide);
    const std::int32_t latency = m_env->latency;
    applyChannelCounts();
    sortTimedEvents();
    std::int32_t n = 1;
    dispatchTimedEvents(n);
    beginSubBlock(true, 1);
    const std::int32_t inputs = std::min(m_inputCount, kMaxInputChannels);
    for (std::int32_t i = 0; i < inputs; ++i) {
        double* buffer = CAudioBufferPool::acquire(m_pool, static_cast<std::int32_t>(sizeof(double)));
        if (buffer != nullptr) {
            buffer[0] = 0.0;
            m_inputLink->storeBuffer(i, buffer);
        }
    }
    m_inputLink->setBlockLength(1);
    m_mainProcess->process();
    m_outputProcess->collectInputs();
    m_outputProcess->releaseInputs();
    advanceStreamTime(1);
    if (m_env->latency != latency) {
        onLatencyChanged();
    }
    m_eventCount = 0;
}

void CAudioWrapper::startProcessing()
{
    CDenormalModes modes;
    {
        platform::SpinLockGuard guard(m_env->lock);
        if (m_env->processing) {
            return;
        }
        m_env->processing = true;
    }
    m_interfaceBase->startViz(-1);
    if (!m_vizAlwaysActive) {
        m_interfaceBase->clearClients();
    }
    runSilentSample();
}

void CAudioWrapper::stopProcessing()
{
    CDenormalModes modes;
    {
        platform::SpinLockGuard guard(m_env->lock);
        if (!m_env->processing) {
            return;
        }
        m_env->processing = false;
    }
    runSilentSample();
    m_mainProcess->reset();
    m_outputNode->reset();
    if (!m_vizAlwaysActive) {
        m_interfaceBase->stopViz(-1);
    }
    m_vizCollector->clearPendingData();
    if (m_vizAlwaysActive) {
        m_interfaceBase->clearClients();
    }
}

} // namespace kep
