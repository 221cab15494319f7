#include "Audio/VST/CAudioWrapperVST3.h"

#include "Audio/CAudioBufferPool.h"
#include "Audio/CAudioEnv.h"
#include "Audio/CAudioExtParam.h"
#include "Audio/CAudioExtParamList.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/VST/CAudioWrapperVST3Editor.h"
#include "Audio/VST/CAudioWrapperVST3Parameter.h"
#include "Audio/VST/CHostRunLoopVST3.h"
#include "Audio/VST/CAudioWrapperVST3ProgramParameter.h"
#include "Audio/VST/CInputStreamVST.h"
#include "Audio/VST/COutputStreamVST.h"
#include "Audio/VST/VST3Text.h"
#include "Core/CError.h"
#include "Core/CSystem.h"
#include "Platform/MainLoop.h"
#include "Vst3/CPluginFactory.h"
#include "Vst3/IMessage.h"
#include "Vst3/IParameterChanges.h"
#include "Vst3/SpeakerArrangement.h"
#include "Vst3/StringConvert.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace kep {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// The arrangements offered in place of one the plug-in does not take, by channel count.
constexpr struct {
    int32 channels;
    SpeakerArrangement arrangement;
} kArrangements[] = {
    {8, SpeakerArr::k71Music}, {7, SpeakerArr::k61Music}, {6, SpeakerArr::k51},    {5, SpeakerArr::k41Music},
    {4, SpeakerArr::k31Music}, {3, SpeakerArr::k30Music}, {2, SpeakerArr::kStereo}, {1, SpeakerArr::kMono},
};

// The first arrangement, from the largest, with at most channels channels (mono below 1).
SpeakerArrangement arrangementFor(int32 channels)
{
    for (const auto& entry : kArrangements) {
        if (entry.channels <= channels) {
            return entry.arrangement;
        }
    }
    return SpeakerArr::kMono;
}

// The speaker names by bit of an arrangement; bits from 28 on have none.
constexpr const char* kSpeakerNames[] = {"L",   "R",   "C",   "Lfe", "Ls",  "Rs",  "Lc",  "Rc",  "S",   "Sl",
                                         "Sr",  "Tm",  "Tfl", "Tfc", "Tfr", "Trl", "Trc", "Trr", "Lfe2", "M",
                                         "B-W", "B-X", "B-Y", "B-Z", "Tsl", "Tsr", "Lcs", "Rcs"};

void setSpeakerNames(CStringList& names, SpeakerArrangement arrangement)
{
    names.clear();
    for (int bit = 0; bit < 64; ++bit) {
        if ((arrangement >> bit) & 1) {
            names.add(CString(bit < static_cast<int>(std::size(kSpeakerNames)) ? kSpeakerNames[bit] : ""));
        }
    }
}

int32 channelCount(SpeakerArrangement arrangement)
{
    return std::popcount(static_cast<uint64>(arrangement));
}

// The instance whose host call is running on this thread (null when none), so that the changes
// that call makes are told the host's way and not as edits.
thread_local CAudioWrapperVST3* t_hostCallOf = nullptr;

} // namespace

// ---- changes the host makes itself ----

CAudioWrapperVST3::CHostCallScope::CHostCallScope(CAudioWrapperVST3& wrapper)
    : m_wrapper(wrapper), m_outer(t_hostCallOf)
{
    t_hostCallOf = &wrapper;
    if (m_outer != &wrapper) {
        wrapper.m_hostValuesChanged = false;
    }
}

CAudioWrapperVST3::CHostCallScope::~CHostCallScope()
{
    t_hostCallOf = m_outer;
    if (m_outer != &m_wrapper) {
        m_wrapper.endHostChanges();
    }
}

bool CAudioWrapperVST3::isInHostCall() const noexcept
{
    return t_hostCallOf == this;
}

void CAudioWrapperVST3::endHostChanges()
{
    if (!m_hostValuesChanged) {
        return;
    }
    m_hostValuesChanged = false;
    // Every host parameter takes its element's value again, now, so that a host reading the values
    // before its loop turns reads these: a change whose notice ran on another thread (one that
    // ended the last parameter write) is in it too.
    for (int32 i = 0; i < parameters.getParameterCount(); ++i) {
        if (auto* p = FCast<CAudioWrapperVST3Parameter>(parameters.getParameterByIndex(i))) {
            p->storeNormalized(p->getExtParam()->getCachedNormalized());
        }
    }
    if (m_programParam != nullptr) {
        m_programParam->storeCurrentProgram();
    }
    // Edits queued before now carry values these replaced.
    m_hostLoad = m_hostWriteCount.fetch_add(1, std::memory_order_acq_rel) + 1;
    m_restartOwed = true;
    armHostAnnouncement();
}

std::vector<CString> CAudioWrapperVST3::programNames()
{
    std::vector<CString> names;
    if (m_programParam != nullptr) {
        for (int32 i = 0; i < m_programParam->getProgramCount(); ++i) {
            names.push_back(getRegistry()->getProgramName(i));
        }
    }
    return names;
}

CAudioWrapperVST3::CAudioWrapperVST3() = default;

CAudioWrapperVST3::~CAudioWrapperVST3()
{
    stopNoticeTimer();
}

// ---- life cycle ----

tresult CAudioWrapperVST3::initialize(FUnknown* context)
{
    const tresult result = SingleComponentEffect::initialize(context);
    if (result != kResultOk) {
        return result;
    }
    if (!m_initialized) {
        if (CError* error = init()) {
            reportFatalError(error);
            return kResultFalse;
        }
        finishInit();
        m_unit.id = kRootUnitId;
        m_unit.parentUnitId = kNoParentUnitId;
        StringConvert::toUtf16(kRootUnitName, m_unit.name, 128);
        m_unit.programListId = kProgramListId;
        m_initialized = true;
    }
    addBuses();
    addHostParameters();
    startNoticeTimer(context);
    return kResultOk;
}

tresult CAudioWrapperVST3::terminate()
{
    // The host parameters (which process writes) go: the call inside returns first, and no call
    // comes in before the next activation.
    if (!m_processGate.shut("CAudioWrapperVST3::terminate")) {
        return kResultFalse;
    }
    settleHostWork();
    stopNoticeTimer();
    // Nothing may call the host inside its call, and no loop turns for this instance any more.
    discardHostNotices();
    m_programParam = nullptr;
    return SingleComponentEffect::terminate();
}

void CAudioWrapperVST3::addBuses()
{
    addAudioInput(u"Audio In", SpeakerArr::kStereo);
    addAudioOutput(u"Audio Out", SpeakerArr::kStereo);
    if (usesSidechain()) {
        addAudioInput(u"Sidechain", SpeakerArr::kStereo, kAux, 0);
    }
    addEventInput(u"MIDI In", 1);
    storeBusWidths(SpeakerArr::kStereo, usesSidechain() ? SpeakerArr::kStereo : 0, SpeakerArr::kStereo);
    rebuildChannelNames(SpeakerArr::kStereo, 0);
}

void CAudioWrapperVST3::storeBusWidths(SpeakerArrangement input, SpeakerArrangement sidechain, SpeakerArrangement output)
{
    m_busWidths[0].store(channelCount(input), std::memory_order_relaxed);
    m_busWidths[1].store(channelCount(sidechain), std::memory_order_relaxed);
    m_busWidths[2].store(channelCount(output), std::memory_order_relaxed);
}

void CAudioWrapperVST3::addHostParameters()
{
    CAudioExtParamList* list = getExtParamList();
    for (std::int32_t i = 0; i < list->count(); ++i) {
        parameters.addParameter(new CAudioWrapperVST3Parameter(list->getParam(i), static_cast<ParamID>(i)));
    }
    // The frame's own address names its changes, so that its program listener does not echo them.
    m_programParam = new CAudioWrapperVST3ProgramParameter(kProgramParamId, getRegistry(), static_cast<CAudioWrapper*>(this));
    parameters.addParameter(m_programParam);
    // Room for every point a process call may queue, so that queuing allocates nothing.
    reserveTimedEvents(list->count() * kMaxQueuePoints);
    m_openEdits.assign(static_cast<std::size_t>(list->count()) + 1, 0);
    m_hostWrites.assign(m_openEdits.size(), 0);
}

// ---- notices towards the host ----

void CAudioWrapperVST3::startNoticeTimer(FUnknown* context)
{
    if (m_hostRunLoop == nullptr) {
        auto loop = IPtr<Linux::IRunLoop>::query(context);
        if (!loop && gPluginFactory != nullptr) {
            loop = IPtr<Linux::IRunLoop>::query(static_cast<CPluginFactory*>(gPluginFactory)->getHostContext());
        }
        if (loop) {
            m_hostRunLoop = loop.get();
            m_hostRunLoop->addRef();
        }
    }
    if (m_timerLoop == nullptr && m_hostRunLoop != nullptr) {
        // A run loop that cannot keep timers: the host's main-thread calls deliver.
        runNoticeTimerOn(m_hostRunLoop, kNoticePeriodMs);
    }
}

void CAudioWrapperVST3::stopNoticeTimer()
{
    runNoticeTimerOn(nullptr, 0);
    for (CHostRunLoopVST3::Handler** handler : {&m_timer, &m_announceTimer}) {
        if (*handler != nullptr) {
            (*handler)->detach();
            (*handler)->release();
            *handler = nullptr;
        }
    }
    if (m_hostRunLoop != nullptr) {
        m_hostRunLoop->release();
        m_hostRunLoop = nullptr;
    }
}

bool CAudioWrapperVST3::runNoticeTimerOn(Linux::IRunLoop* loop, uint64 periodMs)
{
    // A waiting announcement moves with the timer: the loop it waits on may be going.
    cancelHostAnnouncement();
    if (m_timerLoop != nullptr) {
        m_timerLoop->unregisterTimer(m_timer);
        m_timerLoop->release();
        m_timerLoop = nullptr;
    }
    if (loop == nullptr) {
        return true;
    }
    if (m_timer == nullptr) {
        // A small object of its own, so that the run loop's reference does not keep the instance
        // alive; the instance detaches it before it goes.
        m_timer = new CHostRunLoopVST3::Handler([this] { onNoticeTimer(); });
    }
    if (loop->registerTimer(m_timer, periodMs) != kResultTrue) {
        // Whatever the loop kept despite its answer must not call later.
        loop->unregisterTimer(m_timer);
        return false;
    }
    m_timerLoop = loop;
    m_timerLoop->addRef();
    if (m_restartOwed) {
        armHostAnnouncement();
    }
    return true;
}

void CAudioWrapperVST3::armHostAnnouncement()
{
    if (m_announceLoop != nullptr || m_timerLoop == nullptr) {
        return;
    }
    if (m_announceTimer == nullptr) {
        m_announceTimer = new CHostRunLoopVST3::Handler([this] { deliverHostNotices(); });
    }
    if (m_timerLoop->registerTimer(m_announceTimer, kAnnounceDelayMs) != kResultTrue) {
        m_timerLoop->unregisterTimer(m_announceTimer);
        return;
    }
    m_announceLoop = m_timerLoop;
    m_announceLoop->addRef();
}

void CAudioWrapperVST3::cancelHostAnnouncement()
{
    if (m_announceLoop != nullptr) {
        m_announceLoop->unregisterTimer(m_announceTimer);
        m_announceLoop->release();
        m_announceLoop = nullptr;
    }
}

bool CAudioWrapperVST3::useEditorRunLoop(Linux::IRunLoop* loop, uint64 periodMs)
{
    if (loop != nullptr && runNoticeTimerOn(loop, periodMs)) {
        return true;
    }
    if (m_hostRunLoop != nullptr) {
        runNoticeTimerOn(m_hostRunLoop, kNoticePeriodMs);
    }
    return false;
}

void CAudioWrapperVST3::releaseEditorRunLoop()
{
    // After terminate there is no host loop: the timer stays stopped.
    runNoticeTimerOn(m_hostRunLoop, kNoticePeriodMs);
}

void CAudioWrapperVST3::stopNoticeTimerForEditor()
{
    runNoticeTimerOn(nullptr, 0);
}

// ---- the editor ----

IPlugView* CAudioWrapperVST3::createView(FIDString name)
{
    if (name == nullptr || std::strcmp(name, kEditorViewName) != 0 || !m_initialized) {
        return nullptr;
    }
    updateEditorSize();
    ViewRect rect(0, 0, getEditorWidth(), getEditorHeight());
    return new CAudioWrapperVST3Editor(this, &rect);
}

bool CAudioWrapperVST3::requestEditorResize()
{
    auto* editor = dynamic_cast<CAudioWrapperVST3Editor*>(m_attachedEditor);
    return editor != nullptr && editor->requestResize();
}

void CAudioWrapperVST3::editorAttached(EditorView* editor)
{
    m_attachedEditor = editor;
}

void CAudioWrapperVST3::editorRemoved(EditorView* editor)
{
    if (m_attachedEditor == editor) {
        m_attachedEditor = nullptr;
    }
}

void CAudioWrapperVST3::editorDestroyed(EditorView* editor)
{
    editorRemoved(editor);
}

void CAudioWrapperVST3::onNoticeTimer()
{
    deliverHostNotices();
    // Nothing else drives the framework's main loop in a host before an editor exists.
    platform::MainLoop::instance().pump();
}

void CAudioWrapperVST3::pushNotice(CHostNotice::Kind kind, uint32 id, double value)
{
    m_notices.push({kind, id, value, m_hostWriteCount.load(std::memory_order_acquire)});
}

void CAudioWrapperVST3::settleHostWork()
{
    // The audio thread's parameter writes first: the notices they cause go out with the others.
    completeAudioWrites();
    const int offline = m_offlineWanted.exchange(-1, std::memory_order_acq_rel);
    if (offline >= 0) {
        setOffline(offline != 0);
    }
    if (m_routingWanted.exchange(false, std::memory_order_acq_rel)) {
        std::lock_guard<platform::RecursiveMutex> lock(getWrapperMutex());
        CAudioWrapper::updateRouting(true, nullptr, nullptr);
    }
}

void CAudioWrapperVST3::discardHostNotices()
{
    CHostNotice notice;
    while (m_notices.pop(notice)) {
    }
    m_notices.takeDropped();
    m_restartOwed = false;
    std::fill(m_openEdits.begin(), m_openEdits.end(), 0);
}

bool CAudioWrapperVST3::isOverruled(const CHostNotice& notice, std::int32_t slot) const noexcept
{
    return notice.stamp < m_hostLoad || (slot >= 0 && notice.stamp < m_hostWrites[static_cast<std::size_t>(slot)]);
}

void CAudioWrapperVST3::deliverHostNotices()
{
    cancelHostAnnouncement(); // this delivery is the one it waited for
    settleHostWork();
    bool restart = m_restartOwed;
    m_restartOwed = false;
    CHostNotice notice;
    bool listChangeSent = false;
    while (m_notices.pop(notice)) {
        const std::int32_t slot = noticeSlot(notice.id);
        std::int32_t* open = slot >= 0 ? &m_openEdits[static_cast<std::size_t>(slot)] : nullptr;
        switch (notice.kind) {
        case CHostNotice::Kind::BeginEdit:
            if (open != nullptr) {
                ++*open;
            }
            EditController::beginEdit(notice.id);
            break;
        case CHostNotice::Kind::PerformEdit:
            if (isOverruled(notice, slot)) {
                // The host replaced this value since; when it replaced all of them, it reads
                // them again.
                restart = restart || notice.stamp < m_hostLoad;
                break;
            }
            // A host takes a value as an edit only inside a gesture: a change without one (a
            // preset loaded in the editor, another thread's write) gets a gesture of its own.
            if (open != nullptr && *open > 0) {
                EditController::performEdit(notice.id, notice.value);
            } else {
                EditController::beginEdit(notice.id);
                EditController::performEdit(notice.id, notice.value);
                EditController::endEdit(notice.id);
            }
            break;
        case CHostNotice::Kind::EndEdit:
            if (open != nullptr && *open > 0) {
                --*open;
            }
            EditController::endEdit(notice.id);
            break;
        case CHostNotice::Kind::ProgramListChanged:
            if (listChangeSent) {
                break; // once per delivery is enough: the host reads the whole list again
            }
            listChangeSent = true;
            if (auto units = IPtr<IUnitHandler>::query(getComponentHandler())) {
                units->notifyProgramListChange(static_cast<ProgramListID>(notice.id), kAllProgramInvalid);
            }
            break;
        }
    }
    // Notices were lost to a full queue: the host reads every value again (each host parameter
    // holds its latest value already).
    if (m_notices.takeDropped() > 0 && areHostNotificationsOn()) {
        restart = true;
    }
    if (restart) {
        if (IComponentHandler* handler = getComponentHandler()) {
            handler->restartComponent(kParamValuesChanged);
        }
    }
}

std::int32_t CAudioWrapperVST3::noticeSlot(uint32 id) const noexcept
{
    if (m_openEdits.empty()) {
        return -1;
    }
    const auto params = static_cast<uint32>(m_openEdits.size()) - 1;
    if (id < params) {
        return static_cast<std::int32_t>(id);
    }
    return id == kProgramParamId ? static_cast<std::int32_t>(params) : -1;
}

void CAudioWrapperVST3::onParamChanged(std::int32_t index, double value)
{
    auto* p = FCast<CAudioWrapperVST3Parameter>(getParameterObject(static_cast<ParamID>(index)));
    if (p == nullptr) {
        return;
    }
    p->storeNormalized(value);
    if (isInHostCall()) {
        m_hostValuesChanged = true; // told as one restart when the host's call ends
        return;
    }
    if (areHostNotificationsOn()) {
        pushNotice(CHostNotice::Kind::PerformEdit, static_cast<uint32>(index), p->getNormalized());
    }
}

void CAudioWrapperVST3::onProgramChanged()
{
    if (m_programParam == nullptr) {
        return;
    }
    if (isInHostCall()) {
        m_hostValuesChanged = true; // the program parameter's value is told with the others
        return;
    }
    // One program change reaches the frame as several registry notices (the change, the name it
    // writes): the host hears one gesture when the program parameter's value moved, and that the
    // list changed (names may have).
    const double before = m_programParam->getNormalized();
    m_programParam->storeCurrentProgram();
    const double value = m_programParam->getNormalized();
    if (value != before) {
        pushNotice(CHostNotice::Kind::BeginEdit, kProgramParamId, 0.);
        pushNotice(CHostNotice::Kind::PerformEdit, kProgramParamId, value);
        pushNotice(CHostNotice::Kind::EndEdit, kProgramParamId, 0.);
    }
    pushNotice(CHostNotice::Kind::ProgramListChanged, kProgramListId, 0.);
}

void CAudioWrapperVST3::hostBeginEdit(std::int32_t index)
{
    pushNotice(CHostNotice::Kind::BeginEdit, static_cast<uint32>(index), 0.);
}

void CAudioWrapperVST3::hostEndEdit(std::int32_t index)
{
    pushNotice(CHostNotice::Kind::EndEdit, static_cast<uint32>(index), 0.);
}

void CAudioWrapperVST3::applyTimedParamEvent(const CAudioTimedEvent& event)
{
    auto* p = FCast<CAudioWrapperVST3Parameter>(getParameterObject(static_cast<ParamID>(event.index)));
    if (p == nullptr) {
        return;
    }
    // The point is written even when the controller already shows its value: a host that tells the
    // controller ahead of the block must not move the change off its sample.
    p->storeNormalized(event.value);
    p->getExtParam()->setNormalizedFromAudio(event.value);
}

// ---- the controller's calls (main thread) ----

tresult CAudioWrapperVST3::setParamNormalized(ParamID tag, ParamValue value)
{
    settleHostWork();
    // What follows from the host's write (a program's values, other parameters on the same
    // element) is the host's own doing.
    CHostCallScope scope(*this);
    const tresult result = SingleComponentEffect::setParamNormalized(tag, value);
    // An edit of this parameter still queued carries a value the host has just replaced.
    const std::int32_t slot = noticeSlot(tag);
    if (result == kResultTrue && slot >= 0) {
        m_hostWrites[static_cast<std::size_t>(slot)] = m_hostWriteCount.fetch_add(1, std::memory_order_acq_rel) + 1;
    }
    return result;
}

ParamValue CAudioWrapperVST3::getParamNormalized(ParamID tag)
{
    settleHostWork();
    return SingleComponentEffect::getParamNormalized(tag);
}

tresult CAudioWrapperVST3::setComponentState(IBStream* state)
{
    // One object: the component's state is the controller's already.
    return state ? kResultOk : kInvalidArgument;
}

// ---- state ----

tresult CAudioWrapperVST3::setState(IBStream* state)
{
    if (state == nullptr) {
        return kInvalidArgument;
    }
    settleHostWork();
    if (!m_initialized) {
        return kResultFalse;
    }
    bool namesChanged = false;
    {
        CHostCallScope scope(*this);
        const std::vector<CString> names = programNames();
        CInputStreamVST in(*state);
        if (CError* error = loadState(in)) {
            logErrors(error);
            freeError(error);
            return kResultFalse;
        }
        m_hostValuesChanged = true; // a restored state is always announced
        namesChanged = programNames() != names;
    }
    // A state carries the name of its program: the host reads the list again when one changed,
    // told with the restart.
    if (namesChanged) {
        pushNotice(CHostNotice::Kind::ProgramListChanged, kProgramListId, 0.);
    }
    return kResultOk;
}

tresult CAudioWrapperVST3::getState(IBStream* state)
{
    if (state == nullptr) {
        return kInvalidArgument;
    }
    settleHostWork();
    if (!m_initialized) {
        return kResultFalse;
    }
    COutputStreamVST out(*state);
    if (CError* error = saveState(out)) {
        logErrors(error);
        freeError(error);
        return kResultFalse;
    }
    return kResultOk;
}

// ---- buses and processing ----

tresult CAudioWrapperVST3::setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                              int32 numOuts)
{
    settleHostWork();
    if (numIns < 1 || numOuts < 1 || inputs == nullptr || outputs == nullptr || !m_initialized) {
        return numIns < 0 || numOuts < 0 || (numIns > 0 && inputs == nullptr) || (numOuts > 0 && outputs == nullptr)
                   ? kInvalidArgument
                   : kResultFalse;
    }
    const int32 max = getInternalChannelCount();
    SpeakerArrangement inArr = inputs[0];
    SpeakerArrangement outArr = outputs[0];
    int32 in = channelCount(inArr);
    int32 out = channelCount(outArr);
    SpeakerArrangement sideArr = numIns > 1 && usesSidechain() ? inputs[1] : 0;
    int32 side = channelCount(sideArr);
    bool accepted = true;
    if (in < 1 || in > max) {
        inArr = arrangementFor(max);
        in = max;
        accepted = false;
    }
    if (out > max) {
        outArr = arrangementFor(max);
        out = max;
        accepted = false;
    }
    if (side >= 3) {
        sideArr = SpeakerArr::kStereo;
        side = 2;
        accepted = false;
    }
    if (in != out) {
        if (isSymmetricIo()) {
            inArr = outArr = arrangementFor(in > out ? in : out);
            accepted = false;
        } else if (!(in == 1 || out == 2)) {
            inArr = SpeakerArr::kMono;
            outArr = SpeakerArr::kStereo;
            accepted = false;
        }
    }
    removeAudioBusses();
    addAudioInput(u"Audio In", inArr);
    addAudioOutput(u"Audio Out", outArr);
    if (side > 0) {
        addAudioInput(u"Sidechain", sideArr, kAux, 0);
    }
    storeBusWidths(inArr, side > 0 ? sideArr : 0, outArr);
    rebuildChannelNames(inArr, sideArr);
    return accepted ? kResultTrue : kResultFalse;
}

void CAudioWrapperVST3::rebuildChannelNames(SpeakerArrangement input, SpeakerArrangement sidechain)
{
    std::lock_guard<platform::RecursiveMutex> lock(getWrapperMutex());
    setSpeakerNames(inputChannelNames(), input);
    setSpeakerNames(sidechainChannelNames(), sidechain);
    channelNamesKnown = true;
    CAudioWrapper::updateRouting(true, nullptr, nullptr);
}

tresult CAudioWrapperVST3::canProcessSampleSize(int32 symbolicSampleSize)
{
    return symbolicSampleSize == kSample32 || symbolicSampleSize == kSample64 ? kResultTrue : kResultFalse;
}

uint32 CAudioWrapperVST3::getLatencySamples()
{
    if (!m_initialized) {
        return 0;
    }
    acknowledgeLatency();
    const std::int32_t latency = getEnv()->latency;
    return latency > 0 ? static_cast<uint32>(latency) : 0;
}

tresult CAudioWrapperVST3::setupProcessing(ProcessSetup& setup)
{
    settleHostWork();
    // The delay lines are sized by the rate: a rate beyond what any host runs would take memory
    // by the gigabyte.
    if (!m_initialized || canProcessSampleSize(setup.symbolicSampleSize) != kResultTrue ||
        !std::isfinite(setup.sampleRate) || setup.sampleRate <= 0. || setup.sampleRate > kMaxSampleRate ||
        setup.maxSamplesPerBlock < 1) {
        return kResultFalse;
    }
    stopProcessing();
    setSampleRate(setup.sampleRate);
    m_setupOffline = setup.processMode == kOffline;
    setOffline(m_setupOffline);
    processSetup = setup;
    startProcessing();
    reserveProcessBuffers();
    return kResultOk;
}

tresult CAudioWrapperVST3::setProcessing(TBool state)
{
    if (!m_initialized) {
        return kResultFalse;
    }
    // Starting and stopping run the graph for a silent sample and reset it: never beside a process
    // call of a host that lets the two overlap.
    const CProcessCallGate::CExclusion exclusion(m_processGate, "CAudioWrapperVST3::setProcessing");
    if (!exclusion.isExclusive()) {
        return kResultFalse;
    }
    if (state) {
        startProcessing();
    } else {
        stopProcessing();
    }
    return kResultOk;
}

tresult CAudioWrapperVST3::setActive(TBool state)
{
    settleHostWork();
    if (!state) {
        // From here until the next activation every process call gives silence; the one inside
        // returns first.
        if (!m_processGate.shut("CAudioWrapperVST3::setActive")) {
            return kResultFalse;
        }
        return SingleComponentEffect::setActive(state);
    }
    const CProcessCallGate::CExclusion exclusion(m_processGate, "CAudioWrapperVST3::setActive");
    if (!exclusion.isExclusive()) {
        return kResultFalse;
    }
    if (m_initialized) {
        // Nothing processes now: the room a higher sample rate took and the current one left
        // over goes back to the system; the sub-block reserve stays.
        if (getBufferPool() != nullptr) {
            getBufferPool()->freeLargeBuffers();
        }
        reserveProcessBuffers();
    }
    const tresult result = SingleComponentEffect::setActive(state);
    // Calls come in once the exclusion ends.
    m_processGate.open();
    return result;
}

uint32 CAudioWrapperVST3::release()
{
    // The last reference: the instance goes only with no process call inside, and none comes in
    // after. A call that never returns keeps it, leaked, rather than freed under the call.
    if (getRefCount() == 1 && !m_processGate.shut("CAudioWrapperVST3::release")) {
        return 1;
    }
    return SingleComponentEffect::release();
}

uint32 CAudioWrapperVST3::getTailSamples()
{
    if (!m_initialized || !isTailSet()) {
        return kNoTail;
    }
    const double samples = getTailSeconds() * getSampleRate();
    if (!(samples > 0.)) {
        return kNoTail;
    }
    return samples >= 4294967295. ? kInfiniteTail : static_cast<uint32>(std::floor(samples + 0.5));
}

void CAudioWrapperVST3::takeParameterQueues(IParameterChanges* changes, bool apply)
{
    if (changes == nullptr) {
        return;
    }
    const int32 hostParams = getExtParamList()->count();
    const int32 queues = changes->getParameterCount();
    for (int32 q = 0; q < queues; ++q) {
        IParamValueQueue* queue = changes->getParameterData(q);
        if (queue == nullptr) {
            continue;
        }
        const ParamID id = queue->getParameterId();
        if (id >= static_cast<ParamID>(hostParams)) {
            continue;
        }
        const int32 count = queue->getPointCount();
        if (count <= 0) {
            continue;
        }
        // At most 32 points: 31 spread evenly over the queue, then its last one.
        const int32 taken = count < kMaxQueuePoints ? count : kMaxQueuePoints;
        for (int32 j = 0; j < taken; ++j) {
            const int32 point = j + 1 < taken ? static_cast<int32>(static_cast<int64>(count) * j / taken) : count - 1;
            int32 offset = 0;
            ParamValue value = 0.;
            if (queue->getPoint(point, offset, value) != kResultTrue) {
                continue;
            }
            CAudioTimedEvent event;
            event.offset = offset < 0 ? 0 : offset;
            event.kind = CAudioTimedEvent::kKindParam;
            event.index = static_cast<std::int32_t>(id);
            event.value = value;
            if (apply) {
                applyTimedParamEvent(event);
            } else {
                queueTimedEvent(event);
            }
        }
    }
}

bool CAudioWrapperVST3::takeBusLayout(ProcessData& data)
{
    AudioBusBuffers& in = data.inputs[0];
    AudioBusBuffers& out = data.outputs[0];
    const bool is64 = data.symbolicSampleSize == kSample64;
    // Never more channels than the buses were given: a host passing more on a bus gets the extra
    // outputs zeroed (zeroExtraOutputs), and the graph sees only the negotiated ones.
    auto channels = [is64](const AudioBusBuffers& bus, const std::atomic<int32>& width) {
        const bool present = is64 ? bus.channelBuffers64 != nullptr : bus.channelBuffers32 != nullptr;
        return present && bus.numChannels > 0 ? std::min(bus.numChannels, width.load(std::memory_order_relaxed)) : 0;
    };
    int32 side = 0;
    if (data.numInputs >= 2 && usesSidechain()) {
        const AudioBusBuffers& bus = data.inputs[1];
        const int32 n = channels(bus, m_busWidths[1]);
        const uint64 all = n >= 64 ? ~uint64(0) : (uint64(1) << n) - 1;
        // A side-chain whose every channel the host flags silent counts as absent.
        if (n > 0 && (bus.silenceFlags & all) != all) {
            side = n;
        }
    }
    setSidechainBuffers(side > 0 ? (is64 ? reinterpret_cast<const void* const*>(data.inputs[1].channelBuffers64)
                                         : reinterpret_cast<const void* const*>(data.inputs[1].channelBuffers32))
                                 : nullptr);
    setSampleFormats(is64, false, is64, false, is64, false);
    const int32 inCount = channels(in, m_busWidths[0]);
    const int32 outCount = channels(out, m_busWidths[2]);
    setChannelCounts(inCount, side, outCount, false);
    out.silenceFlags = 0;
    const bool changed = inCount != m_lastCounts[0] || side != m_lastCounts[1] || outCount != m_lastCounts[2];
    m_lastCounts[0] = inCount;
    m_lastCounts[1] = side;
    m_lastCounts[2] = outCount;
    return changed;
}

namespace {

// Zeros on every output channel the host passed, each flagged silent; reads nothing but data.
void writeSilence(ProcessData& data) noexcept
{
    if (data.outputs == nullptr) {
        return;
    }
    const bool is64 = data.symbolicSampleSize == kSample64;
    const std::size_t bytes =
        data.numSamples > 0 ? static_cast<std::size_t>(data.numSamples) * (is64 ? sizeof(double) : sizeof(float)) : 0;
    for (int32 b = 0; b < data.numOutputs; ++b) {
        AudioBusBuffers& bus = data.outputs[b];
        void* const* channels = is64 ? reinterpret_cast<void* const*>(bus.channelBuffers64)
                                     : reinterpret_cast<void* const*>(bus.channelBuffers32);
        for (int32 c = 0; channels != nullptr && bytes > 0 && c < bus.numChannels; ++c) {
            if (channels[c] != nullptr) {
                std::memset(channels[c], 0, bytes);
            }
        }
        bus.silenceFlags =
            bus.numChannels <= 0 ? 0 : (bus.numChannels >= 64 ? ~uint64(0) : (uint64(1) << bus.numChannels) - 1);
    }
}

} // namespace

tresult CAudioWrapperVST3::process(ProcessData& data)
{
    // A call that overlaps a deactivation, or comes after one, touches nothing of the instance:
    // what it uses may be on its way out.
    const CProcessCallGate::CPass pass(m_processGate);
    if (!pass) {
        writeSilence(data);
        return kResultOk;
    }
    if (!m_initialized) {
        return kResultOk;
    }
    const bool offline = data.processMode == kOffline;
    if (offline != m_setupOffline) {
        // The frame's offline switch reads stored settings: done on the main thread.
        m_setupOffline = offline;
        m_offlineWanted.store(offline ? 1 : 0, std::memory_order_release);
    }
    if (data.processContext != nullptr) {
        setHostTempo(data.processContext->tempo); // the frame ignores it unless it follows the host's tempo
    }
    const bool hasBuses = data.numInputs > 0 && data.numOutputs > 0 && data.inputs != nullptr && data.outputs != nullptr;
    if (!hasBuses || data.numSamples <= 0) {
        // Hosts flush parameter changes this way: they take effect now, without running the graph.
        takeParameterQueues(data.inputParameterChanges, true);
        beginSubBlock(false, 0);
        return kResultOk;
    }
    takeParameterQueues(data.inputParameterChanges, false);
    if (takeBusLayout(data)) {
        // The routing refresh takes the wrapper mutex and writes strings: the main thread does it.
        m_routingWanted.store(true, std::memory_order_release);
    }
    applyChannelCounts();
    const bool is64 = data.symbolicSampleSize == kSample64;
    const void* const* inputs = is64 ? reinterpret_cast<const void* const*>(data.inputs[0].channelBuffers64)
                                     : reinterpret_cast<const void* const*>(data.inputs[0].channelBuffers32);
    void* const* outputs = is64 ? reinterpret_cast<void* const*>(data.outputs[0].channelBuffers64)
                                : reinterpret_cast<void* const*>(data.outputs[0].channelBuffers32);
    CAudioWrapper::process(inputs, outputs, data.numSamples);
    zeroExtraOutputs(data);
    return kResultOk;
}

void CAudioWrapperVST3::zeroExtraOutputs(ProcessData& data) const
{
    AudioBusBuffers& out = data.outputs[0];
    const int32 width = m_busWidths[2].load(std::memory_order_relaxed);
    const bool is64 = data.symbolicSampleSize == kSample64;
    const std::size_t bytes = static_cast<std::size_t>(data.numSamples) * (is64 ? sizeof(double) : sizeof(float));
    for (int32 c = width; c < out.numChannels; ++c) {
        void* channel = is64 ? (out.channelBuffers64 != nullptr ? static_cast<void*>(out.channelBuffers64[c]) : nullptr)
                             : (out.channelBuffers32 != nullptr ? static_cast<void*>(out.channelBuffers32[c]) : nullptr);
        if (channel != nullptr) {
            std::memset(channel, 0, bytes);
        }
    }
}

// ---- units and channel context ----

tresult CAudioWrapperVST3::getUnitInfo(int32 unitIndex, UnitInfo& info)
{
    if (unitIndex != 0 || !m_initialized) {
        return kResultFalse;
    }
    info = m_unit;
    return kResultOk;
}

tresult CAudioWrapperVST3::getProgramListInfo(int32 listIndex, ProgramListInfo& info)
{
    if (listIndex != 0 || m_programParam == nullptr) {
        return kResultFalse;
    }
    info.id = kProgramListId;
    StringConvert::toUtf16(kProgramListName, info.name, 128);
    info.programCount = m_programParam->getProgramCount();
    return kResultOk;
}

tresult CAudioWrapperVST3::getProgramName(ProgramListID listId, int32 programIndex, String128 name)
{
    if (listId != kProgramListId || m_programParam == nullptr || name == nullptr || programIndex < 0 ||
        programIndex >= m_programParam->getProgramCount()) {
        return kResultFalse;
    }
    m_programParam->toString(m_programParam->toNormalized(programIndex), name);
    return kResultOk;
}

tresult CAudioWrapperVST3::selectUnit(UnitID unitId)
{
    if (unitId != kRootUnitId) {
        return kResultFalse;
    }
    m_selectedUnit = kRootUnitId;
    return kResultOk;
}

tresult CAudioWrapperVST3::setChannelContextInfos(IAttributeList* list)
{
    if (list == nullptr || !m_initialized) {
        return kResultOk;
    }
    TChar name[128] = {};
    if (list->getString(ChannelContext::kChannelNameKey, name, sizeof(name)) == kResultTrue) {
        name[127] = 0;
        setHostTrackName(fromUtf16(name, 128));
    }
    return kResultOk;
}

tresult CAudioWrapperVST3::queryInterface(const TUID iid, void** obj)
{
    if (obj == nullptr) {
        return kInvalidArgument;
    }
    if (iidEqual(iid, IUnitInfo::iid)) {
        addRef();
        *obj = static_cast<IUnitInfo*>(this);
        return kResultOk;
    }
    if (iidEqual(iid, ChannelContext::IInfoListener::iid)) {
        addRef();
        *obj = static_cast<ChannelContext::IInfoListener*>(this);
        return kResultOk;
    }
    return SingleComponentEffect::queryInterface(iid, obj);
}

} // namespace kep
