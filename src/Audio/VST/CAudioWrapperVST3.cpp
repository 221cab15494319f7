#include "Audio/VST/CAudioWrapperVST3.h"

#include "Audio/CAudioBufferPool.h"
#include "Audio/CAudioEnv.h"
#include "Audio/CAudioExtParam.h"
#include "Audio/CAudioExtParamList.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioPreset.h"
#include "Audio/VST/CAudioWrapperVST3Editor.h"
#include "Audio/VST/CAudioWrapperVST3Parameter.h"
#include "Audio/VST/CAudioWrapperVST3ProgramParameter.h"
#include "Audio/VST/CHostRunLoopVST3.h"
#include "Audio/VST/CInputStreamVST.h"
#include "Audio/VST/COutputStreamVST.h"
#include "Audio/VST/VST3HostTable.h"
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
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>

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

// A state call that failed: logged, not shown.
tresult refuse(CError* error)
{
    logErrors(error);
    freeError(error);
    return kResultFalse;
}

// False when the host passes no main input bus, or one without channels or without buffers of the
// call's sample size (its input is silence).
bool hasInputBus(const ProcessData& data)
{
    if (data.numInputs <= 0 || data.inputs == nullptr) {
        return false;
    }
    const AudioBusBuffers& bus = data.inputs[0];
    const bool present = data.symbolicSampleSize == kSample64 ? bus.channelBuffers64 != nullptr
                                                              : bus.channelBuffers32 != nullptr;
    return present && bus.numChannels > 0;
}

// The innermost host call scope running on this thread (null when none), so that the changes a
// host call makes are told the host's way and not as edits.
thread_local void* t_hostCallScope = nullptr;
// The instance whose delivery settles the audio thread's work on this thread (trySettleHostWork);
// null when none.
thread_local const void* t_settlingInstance = nullptr;

} // namespace

// ---- changes the host makes itself ----

CAudioWrapperVST3::CHostCallGuard::CHostCallGuard(CAudioWrapperVST3& wrapper, VST3HostCall call)
    : CProcessCallGate::CHostCall(wrapper.m_processGate, needsOf(call))
{
    if (!*this && wrapper.m_turnedAwayHook) {
        wrapper.m_turnedAwayHook(call);
    }
}

CAudioWrapperVST3::CHostCallScope::CHostCallScope(CAudioWrapperVST3& wrapper, VST3HostCall call)
    : m_wrapper(wrapper), m_call(wrapper, call), m_outer(static_cast<CHostCallScope*>(t_hostCallScope)),
      m_notifier(m_call && wrapper.notifier() != nullptr ? wrapper.notifier()->shared_from_this() : nullptr)
{
    if (!m_call) {
        return;
    }
    t_hostCallScope = this;
    if (m_notifier != nullptr) {
        m_notifier->enterHostCall();
        m_wrapper.awaitDeliverySettles();
    }
}

bool CAudioWrapperVST3::CHostCallScope::takeTurn(const char* caller)
{
    m_turn.emplace(m_wrapper.m_processGate, caller);
    return static_cast<bool>(*m_turn);
}

CAudioWrapperVST3::CHostCallScope::~CHostCallScope()
{
    if (!m_call) {
        return;
    }
    bool announce = false;
    if (m_changed) {
        // An outer call of the same instance tells the host of these changes with its own.
        CHostCallScope* outer = m_outer;
        while (outer != nullptr && &outer->m_wrapper != &m_wrapper) {
            outer = outer->m_outer;
        }
        if (outer != nullptr) {
            outer->markChanged(m_listChanged);
        } else {
            m_wrapper.endHostChanges(m_notifier.get(), m_listChanged);
            announce = true;
        }
    }
    // What the publishing walked (the host parameters) is a closer's to remove from here on.
    m_turn.reset();
    // Calls the host makes from inside the announcement are calls of their own.
    t_hostCallScope = m_outer;
    if (announce && m_notifier != nullptr && m_wrapper.announcesInHostCall()) {
        // The host's handler may hand a closer to another thread and wait for it (terminate
        // included): from here on this call reads nothing terminate removes, and is not waited
        // for. The notifier stays this call's own, whatever a later initialize makes.
        m_call.awaitsHost();
        m_notifier->announceInHostCall();
    }
    if (m_notifier != nullptr) {
        // A restart owed by this call is seen when the call counts itself out.
        m_notifier->leaveHostCall();
        // Work the audio thread left meanwhile was not done by a delivery that found this call
        // running. Looked at once the call is out: a delivery woken before that (by the audio
        // thread or by this call) skips the work and leaves it flagged as woken for, and then no
        // later block wakes anyone for it.
        if (m_wrapper.hasHostWork()) {
            m_notifier->wake();
        }
    }
}

void CAudioWrapperVST3::CHostCallScope::settle()
{
    m_settling = true;
    m_wrapper.settleHostWork();
    m_settling = false;
}

CAudioWrapperVST3::CHostCallScope* CAudioWrapperVST3::hostCallScope() const noexcept
{
    for (auto* scope = static_cast<CHostCallScope*>(t_hostCallScope); scope != nullptr; scope = scope->m_outer) {
        if (&scope->m_wrapper == this) {
            return scope->m_settling ? nullptr : scope;
        }
    }
    return nullptr;
}

void CAudioWrapperVST3::endHostChanges(CHostNotifier* notifier, bool listChanged)
{
    if (m_publishHook) {
        m_publishHook();
    }
    // First the points a process call may still bring of what the change replaced, so that one
    // taken from now on is dropped.
    if (notifier != nullptr) {
        notifier->book().noteHostLoad();
    }
    // Every host parameter takes its element's value again, now, so that a host reading the values
    // before it is told reads these: a change whose notice ran on another thread (one that ended
    // the last parameter write) is in it too. A completion of an audio write made before now
    // must not take a value back.
    for (int32 i = 0; i < parameters.getParameterCount(); ++i) {
        if (auto* p = FCast<CAudioWrapperVST3Parameter>(parameters.getParameterByIndex(i))) {
            p->getExtParam()->supersedeAudioWrites(true);
            p->storeNormalized(p->getExtParam()->getCachedNormalized());
        }
    }
    if (m_programParam != nullptr) {
        m_programParam->storeCurrentProgram();
    }
    if (notifier != nullptr) {
        notifier->oweRestart(listChanged);
    }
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
    stopNotices();
}

// ---- life cycle ----

tresult CAudioWrapperVST3::initialize(FUnknown* context)
{
    // The frame is built from the module's shared objects: not once the module's teardown began.
    const CHostCallGuard call(*this, VST3HostCall::Initialize);
    if (!call) {
        return kResultFalse;
    }
    const tresult result = SingleComponentEffect::initialize(context);
    if (result != kResultOk) {
        return result;
    }
    // Hosts initialise on their UI thread; a host's run loop calls on it too (onNoticeWake).
    m_uiThread.store(std::this_thread::get_id(), std::memory_order_release);
    const std::string hostName = hostNameOf(context);
    m_hostDefersRestarts.store(nestedRestartDeadlock(hostName) != nullptr, std::memory_order_relaxed);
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
    startNotices(context);
    // The host's calls on what was just made come in from here on (after a terminate).
    m_processGate.openHostCalls();
    return kResultOk;
}

tresult CAudioWrapperVST3::terminate()
{
    // The host parameters (which process writes) go: the call inside returns first, and no call
    // comes in before the next activation.
    if (!m_processGate.shut("CAudioWrapperVST3::terminate")) {
        return kResultFalse;
    }
    CHostCallScope scope(*this, VST3HostCall::Terminate);
    if (!scope) {
        return kResultFalse;
    }
    // The host's calls on other threads that read the host parameters, buses or notices return
    // first, and the later ones are turned away until the next initialize (a host's control
    // surface or automation display thread while its UI thread removes the plug-in). A call this
    // thread is inside (the host terminates from inside its handler), and one inside the host's
    // handler on another thread (whose host may be waiting for this terminate), are not waited for.
    // A terminate that gives up removes nothing: the host's calls come in again as before it.
    const bool hostCallsWereOpen = m_processGate.areHostCallsOpen();
    const auto giveUp = [this, hostCallsWereOpen] {
        if (hostCallsWereOpen) {
            m_processGate.openHostCalls();
        }
        return kResultFalse;
    };
    if (!m_processGate.closeHostCalls("CAudioWrapperVST3::terminate")) {
        return giveUp();
    }
    scope.settle();
    // The buses and host parameters go: not while a start or stop on another thread runs the graph
    // (whose events reach the host parameters), nor while another closer's call publishes values
    // to them.
    if (!scope.takeTurn("CAudioWrapperVST3::terminate")) {
        return giveUp();
    }
    // No call of the host starts from here on (a delivery inside the host when the notifier's
    // bounded wait gives up finishes the notice it tells); what was owed is dropped untold.
    stopNotices();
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
}

// ---- notices towards the host ----

void CAudioWrapperVST3::startNotices(FUnknown* context)
{
    stopNotices();
    auto notices = std::make_shared<CHostNotifier>(getExtParamList()->count(), kProgramParamId, kProgramListId);
    notices->setNotificationsOn(areHostNotificationsOn());
    notices->setHandler(getComponentHandler());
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
    if (m_hostRunLoop != nullptr && notices->wakeDescriptor() >= 0) {
        // A small object of its own, so that the loop's reference does not keep the instance alive;
        // the instance detaches it before it goes.
        m_hostWake = new CHostRunLoopVST3::Handler([this] { onNoticeWake(); });
        if (m_hostRunLoop->registerEventHandler(m_hostWake, notices->wakeDescriptor()) == kResultTrue) {
            notices->watchedByLoop(true);
        } else {
            // Whatever the loop kept despite its answer must not call later.
            dropHostWake();
        }
    }
    if (m_hostWake == nullptr) {
        // No loop of the host's to tell it on: a thread of the plug-in's own, which also does the
        // work the audio thread leaves.
        notices->setThreadWork([this] { trySettleHostWork(); });
        notices->startThread();
        m_noticeThread = true;
    }
    m_notifierOwner = notices;
    m_notifier.store(notices.get(), std::memory_order_release);
}

void CAudioWrapperVST3::stopNotices()
{
    if (CHostNotifier* notices = m_notifier.exchange(nullptr, std::memory_order_acq_rel)) {
        notices->terminate();
    }
    dropHostWake();
    if (m_hostRunLoop != nullptr) {
        m_hostRunLoop->release();
        m_hostRunLoop = nullptr;
    }
    m_noticeThread = false;
}

void CAudioWrapperVST3::dropHostWake()
{
    if (m_hostWake == nullptr) {
        return;
    }
    m_hostRunLoop->unregisterEventHandler(m_hostWake);
    m_hostWake->detach();
    m_hostWake->release();
    m_hostWake = nullptr;
}

bool CAudioWrapperVST3::announcesInHostCall() const noexcept
{
    return std::this_thread::get_id() == m_uiThread.load(std::memory_order_acquire) &&
           !m_hostDefersRestarts.load(std::memory_order_relaxed);
}

void CAudioWrapperVST3::onNoticeWake()
{
    // The host's loop may still turn after the module's teardown, or beside it.
    const CProcessCallGate::CHostCall call(m_processGate, CProcessCallGate::CHostCall::Needs::Module);
    if (!call) {
        return;
    }
    // The host's run loop (or an editor's, on the same thread) calls on the host's UI thread.
    m_uiThread.store(std::this_thread::get_id(), std::memory_order_release);
    if (CHostNotifier* notices = notifier()) {
        notices->drainWake();
    }
    deliverHostNotices();
    // With the editor closed nothing else turns the framework's main loop.
    if (m_attachedEditor == nullptr) {
        platform::MainLoop& loop = platform::MainLoop::instance();
        if (loop.hasWorkNow()) {
            loop.pump();
        }
    }
}

bool CAudioWrapperVST3::watchNoticesOn(platform::HostRunLoop& loop, Linux::IRunLoop* hostLoop)
{
    CHostNotifier* notices = notifier();
    if (notices == nullptr || m_editorWatches || hostLoop == m_hostRunLoop || notices->wakeDescriptor() < 0) {
        return true;
    }
    if (loop.addReader(notices->wakeDescriptor(), [this] { onNoticeWake(); }) == 0) {
        return false;
    }
    m_editorWatches = true;
    notices->watchedByLoop(true);
    return true;
}

void CAudioWrapperVST3::unwatchNotices()
{
    if (!m_editorWatches) {
        return;
    }
    m_editorWatches = false;
    if (CHostNotifier* notices = notifier()) {
        notices->watchedByLoop(false);
    }
}

// ---- the editor ----

IPlugView* CAudioWrapperVST3::createView(FIDString name)
{
    // The editor reads the stored UI scale and the editor size.
    const CHostCallGuard call(*this, VST3HostCall::CreateView);
    if (!call || name == nullptr || std::strcmp(name, kEditorViewName) != 0 || !m_initialized) {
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

void CAudioWrapperVST3::pushNotice(CHostNotice::Kind kind, uint32 id, double value)
{
    if (CHostNotifier* notices = notifier()) {
        notices->push(kind, id, value);
    }
}

void CAudioWrapperVST3::settleHostWork()
{
    // First: what the audio thread leaves from now on wakes the notices again (an exchange, so
    // that work left before a wake-up it skipped is seen below).
    m_hostWorkWoken.exchange(false, std::memory_order_acq_rel);
    // The audio thread's parameter writes first: the notices they cause go out with the others.
    completeAudioWrites();
    const int offline = m_offlineWanted.exchange(-1, std::memory_order_acq_rel);
    if (offline >= 0) {
        // This may run on the notifier's thread: kept apart from setupProcessing's switch.
        std::lock_guard<platform::RecursiveMutex> lock(getWrapperMutex());
        setOffline(offline != 0);
    }
    if (m_routingWanted.exchange(false, std::memory_order_acq_rel)) {
        std::lock_guard<platform::RecursiveMutex> lock(getWrapperMutex());
        CAudioWrapper::updateRouting(true, nullptr, nullptr);
    }
}

void CAudioWrapperVST3::trySettleHostWork()
{
    // Counted in before the host calls are read, as a host call counts itself in before it reads
    // this count (all seq_cst): either this sees the call, or the call waits for this to end.
    m_deliverySettles.fetch_add(1, std::memory_order_seq_cst);
    const void* outer = t_settlingInstance;
    t_settlingInstance = this;
    CHostNotifier* notices = notifier();
    if (notices != nullptr && !notices->isHostCallRunning()) {
        settleHostWork();
    }
    t_settlingInstance = outer;
    m_deliverySettles.fetch_sub(1, std::memory_order_seq_cst);
}

void CAudioWrapperVST3::awaitDeliverySettles() const noexcept
{
    // A call made on the thread of the settling, from inside it, would wait for itself.
    if (t_settlingInstance == this) {
        return;
    }
    // Completing the audio thread's writes takes microseconds: the first rounds only yield. A
    // settling held up beyond the bound (by something that waits for this call's thread) is not
    // waited for any longer.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeliverySettleWaitMs);
    for (int round = 0; m_deliverySettles.load(std::memory_order_seq_cst) > 0; ++round) {
        if (round < 64) {
            std::this_thread::yield();
        } else if (std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        } else {
            return;
        }
    }
}

bool CAudioWrapperVST3::hasHostWork() const noexcept
{
    return m_routingWanted.load(std::memory_order_acquire) || m_offlineWanted.load(std::memory_order_acquire) >= 0 ||
           hasAudioWritesToComplete();
}

void CAudioWrapperVST3::wakeForHostWork() noexcept
{
    // The routing and the offline mode are woken for at once. The audio thread's parameter writes
    // come with every block while the host automates: one wake-up per kAudioWriteWakeMs takes them
    // in batches (the derived values follow within that bound), so that a host's loop with a
    // closed or hidden editor is not woken at the block rate; a host call or an editor's turn takes
    // them sooner.
    const bool urgent =
        m_routingWanted.load(std::memory_order_acquire) || m_offlineWanted.load(std::memory_order_acquire) >= 0;
    std::int64_t now = 0;
    if (!urgent) {
        if (!hasAudioWritesToComplete()) {
            return;
        }
        now = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
                  .count();
        if (m_writesWokenAtMs != 0 && now - m_writesWokenAtMs < kAudioWriteWakeMs) {
            return;
        }
    }
    if (m_hostWorkWoken.exchange(true, std::memory_order_acq_rel)) {
        return;
    }
    if (!urgent) {
        m_writesWokenAtMs = now;
    }
    if (CHostNotifier* notices = notifier()) {
        notices->wake();
    }
}

void CAudioWrapperVST3::deliverHostNotices()
{
    trySettleHostWork();
    if (CHostNotifier* notices = notifier()) {
        notices->deliver();
    }
}

void CAudioWrapperVST3::onParamChanged(std::int32_t index, double value)
{
    auto* p = FCast<CAudioWrapperVST3Parameter>(getParameterObject(static_cast<ParamID>(index)));
    if (p == nullptr) {
        return;
    }
    p->storeNormalized(value);
    if (CHostCallScope* scope = hostCallScope()) {
        scope->markChanged(); // told as one restart when the host's call ends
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
    if (CHostCallScope* scope = hostCallScope()) {
        scope->markChanged(); // the program parameter's value is told with the others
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
    // A load of the host's on another thread while this call ran replaced what the host queued
    // for it before.
    CHostNotifier* notices = notifier();
    if (notices != nullptr && notices->book().isLateLeftover(event.index, event.value)) {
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
    // What follows from the host's write (a program's values, other parameters on the same
    // element) is the host's own doing.
    CHostCallScope scope(*this, VST3HostCall::SetParamNormalized);
    if (!scope) {
        return kResultFalse;
    }
    scope.settle();
    CHostNotifier* notices = notifier();
    const std::int32_t slot = notices != nullptr ? notices->book().slotOf(tag) : -1;
    // A host answering an edit with the edited value, from inside performEdit or later from its
    // own queue, while the value has moved on: nothing moves back, no queued edit is dropped.
    if (slot >= 0 && std::isfinite(value) && notices->book().isEcho(slot, value)) {
        return kResultTrue;
    }
    // A program the host chooses is a load.
    if (tag == kProgramParamId && notices != nullptr && std::isfinite(value)) {
        notices->book().armLeftovers();
    }
    const tresult result = SingleComponentEffect::setParamNormalized(tag, value);
    // An edit of this parameter still queued carries a value the host has just replaced, and a
    // completion of an older automation point must not take it back.
    if (result == kResultTrue && slot >= 0 && std::isfinite(value)) {
        notices->book().noteHostWrite(slot, value);
        if (auto* p = FCast<CAudioWrapperVST3Parameter>(getParameterObject(tag))) {
            p->getExtParam()->supersedeAudioWrites(false);
        }
    }
    return result;
}

ParamValue CAudioWrapperVST3::getParamNormalized(ParamID tag)
{
    CHostCallScope scope(*this, VST3HostCall::GetParamNormalized);
    if (!scope) {
        return 0.;
    }
    scope.settle();
    return SingleComponentEffect::getParamNormalized(tag);
}

int32 CAudioWrapperVST3::getParameterCount()
{
    const CHostCallGuard call(*this, VST3HostCall::GetParameterCount);
    return call ? SingleComponentEffect::getParameterCount() : 0;
}

tresult CAudioWrapperVST3::getParameterInfo(int32 paramIndex, ParameterInfo& info)
{
    const CHostCallGuard call(*this, VST3HostCall::GetParameterInfo);
    return call ? SingleComponentEffect::getParameterInfo(paramIndex, info) : kResultFalse;
}

tresult CAudioWrapperVST3::getParamStringByValue(ParamID tag, ParamValue valueNormalized, String128 string)
{
    // The texts come from the converters and program names in the shared objects.
    const CHostCallGuard call(*this, VST3HostCall::GetParamStringByValue);
    return call ? SingleComponentEffect::getParamStringByValue(tag, valueNormalized, string) : kResultFalse;
}

tresult CAudioWrapperVST3::getParamValueByString(ParamID tag, TChar* string, ParamValue& valueNormalized)
{
    const CHostCallGuard call(*this, VST3HostCall::GetParamValueByString);
    return call ? SingleComponentEffect::getParamValueByString(tag, string, valueNormalized) : kResultFalse;
}

ParamValue CAudioWrapperVST3::normalizedParamToPlain(ParamID tag, ParamValue valueNormalized)
{
    // Turned away, the value is kept, as for a parameter that does not exist.
    const CHostCallGuard call(*this, VST3HostCall::NormalizedParamToPlain);
    return call ? SingleComponentEffect::normalizedParamToPlain(tag, valueNormalized) : valueNormalized;
}

ParamValue CAudioWrapperVST3::plainParamToNormalized(ParamID tag, ParamValue plainValue)
{
    const CHostCallGuard call(*this, VST3HostCall::PlainParamToNormalized);
    return call ? SingleComponentEffect::plainParamToNormalized(tag, plainValue) : plainValue;
}

tresult CAudioWrapperVST3::setComponentHandler(IComponentHandler* handler)
{
    // Taken between terminate and initialize too: a host clears its handler, or gives the next
    // one, before it initialises again, and the next initialize hands that one to the notices.
    CHostCallScope scope(*this, VST3HostCall::SetComponentHandler);
    if (!scope) {
        return kResultFalse;
    }
    const tresult result = SingleComponentEffect::setComponentHandler(handler);
    if (CHostNotifier* notices = notifier()) {
        notices->setHandler(handler);
    }
    return result;
}

int32 CAudioWrapperVST3::getBusCount(MediaType type, BusDirection dir)
{
    const CHostCallGuard call(*this, VST3HostCall::GetBusCount);
    return call ? SingleComponentEffect::getBusCount(type, dir) : 0;
}

tresult CAudioWrapperVST3::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& info)
{
    const CHostCallGuard call(*this, VST3HostCall::GetBusInfo);
    return call ? SingleComponentEffect::getBusInfo(type, dir, index, info) : kInvalidArgument;
}

tresult CAudioWrapperVST3::activateBus(MediaType type, BusDirection dir, int32 index, TBool state)
{
    const CHostCallGuard call(*this, VST3HostCall::ActivateBus);
    return call ? SingleComponentEffect::activateBus(type, dir, index, state) : kInvalidArgument;
}

tresult CAudioWrapperVST3::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr)
{
    const CHostCallGuard call(*this, VST3HostCall::GetBusArrangement);
    return call ? SingleComponentEffect::getBusArrangement(dir, index, arr) : kInvalidArgument;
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
    if (m_processGate.isInsideProcessCall()) {
        return kResultFalse;
    }
    CHostCallScope scope(*this, VST3HostCall::SetState);
    if (!scope) {
        return kResultFalse;
    }
    scope.settle();
    if (!m_initialized) {
        return kResultFalse;
    }
    // Read and checked first, which takes long for a large state: a start or stop on the audio
    // thread does not wait for it.
    CAudioPreset preset;
    CInputStreamVST in(*state);
    if (CError* error = readState(in, preset)) {
        return refuse(error);
    }
    // Applied not beside a set-up, start or stop on another thread.
    if (!scope.takeTurn("CAudioWrapperVST3::setState")) {
        return kResultFalse;
    }
    if (CHostNotifier* notices = notifier()) {
        notices->book().armLeftovers();
    }
    const std::vector<CString> names = programNames();
    if (CError* error = applyState(preset)) {
        return refuse(error);
    }
    // A restored state is always announced. It carries the name of its program: the host reads the
    // list again when one changed, told with the restart.
    scope.markChanged(programNames() != names);
    return kResultOk;
}

tresult CAudioWrapperVST3::getState(IBStream* state)
{
    if (state == nullptr) {
        return kInvalidArgument;
    }
    CHostCallScope scope(*this, VST3HostCall::GetState);
    if (!scope) {
        return kResultFalse;
    }
    scope.settle();
    if (!m_initialized) {
        return kResultFalse;
    }
    COutputStreamVST out(*state);
    if (CError* error = saveState(out)) {
        return refuse(error);
    }
    return kResultOk;
}

// ---- buses and processing ----

tresult CAudioWrapperVST3::setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                              int32 numOuts)
{
    if (m_processGate.isInsideProcessCall()) {
        return kResultFalse;
    }
    CHostCallScope scope(*this, VST3HostCall::SetBusArrangements);
    if (!scope) {
        return kResultFalse;
    }
    scope.settle();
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
    // The routing changes: not beside a set-up, start or stop on another thread.
    if (!scope.takeTurn("CAudioWrapperVST3::setBusArrangements")) {
        return kResultFalse;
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
    if (m_processGate.isInsideProcessCall()) {
        return kResultFalse;
    }
    CHostCallScope scope(*this, VST3HostCall::SetupProcessing);
    if (!scope) {
        return kResultFalse;
    }
    scope.settle();
    // The delay lines are sized by the rate: a rate beyond what any host runs would take memory
    // by the gigabyte.
    if (!m_initialized || canProcessSampleSize(setup.symbolicSampleSize) != kResultTrue ||
        !std::isfinite(setup.sampleRate) || setup.sampleRate <= 0. || setup.sampleRate > kMaxSampleRate ||
        setup.maxSamplesPerBlock < 1) {
        return kResultFalse;
    }
    // Hosts set up while inactive, and some again while active (mostly the same set-up); one that
    // breaks the call order does so while its audio thread processes. The graph is stopped, laid
    // out for the rate and started again: never beside a process call.
    if (!scope.takeTurn("CAudioWrapperVST3::setupProcessing")) {
        return kResultFalse;
    }
    const CProcessCallGate::CExclusion exclusion(m_processGate, "CAudioWrapperVST3::setupProcessing");
    if (!exclusion.isExclusive()) {
        return kResultFalse;
    }
    stopProcessing();
    setSampleRate(setup.sampleRate);
    m_setupOffline = setup.processMode == kOffline;
    // A switch the call that was inside asked for after the settle above is overruled by this
    // set-up: left owed, the next settle would undo it, and calls in this mode never ask again.
    m_offlineWanted.store(-1, std::memory_order_release);
    {
        std::lock_guard<platform::RecursiveMutex> lock(getWrapperMutex());
        setOffline(m_setupOffline);
    }
    processSetup = setup;
    startProcessing();
    reserveProcessBuffers();
    return kResultOk;
}

tresult CAudioWrapperVST3::setProcessing(TBool state)
{
    const CHostCallGuard call(*this, VST3HostCall::SetProcessing);
    if (!call || !m_initialized) {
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
        // The last blocks' parameter writes may have come inside the batch interval, whose
        // wake-up only a later block would give: the host stops sending blocks, so wake now (this
        // may be the audio thread: a non-blocking wake-up, the work is done elsewhere).
        m_writesWokenAtMs = 0;
        wakeForHostWork();
    }
    return kResultOk;
}

tresult CAudioWrapperVST3::setActive(TBool state)
{
    const CHostCallGuard call(*this, VST3HostCall::SetActive);
    if (!call || m_processGate.isInsideProcessCall()) {
        return kResultFalse;
    }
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
    if (getRefCount() == 1) {
        if (!m_processGate.shut("CAudioWrapperVST3::release")) {
            return 1;
        }
        // After the module's teardown the frame's destruction would read the shared objects it
        // freed: the instance is kept as it is (the process is ending, or the host unloaded the
        // module before it released the instance).
        if (m_processGate.isRetired()) {
            return 0;
        }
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
    // Each process call takes the host's points once: the calls right after a load of the host's
    // are told apart by this count.
    CHostNotifier* notices = notifier();
    if (notices != nullptr) {
        notices->book().beginProcessCall();
    }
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
            // A write the host queued for this call before it loaded a state or program: the load
            // replaced it.
            if (notices != nullptr && notices->book().isLeftover(static_cast<std::int32_t>(id), value)) {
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
    AudioBusBuffers& out = data.outputs[0];
    const bool is64 = data.symbolicSampleSize == kSample64;
    // Never more channels than the buses were given: a host passing more on a bus gets the extra
    // outputs zeroed (zeroExtraOutputs), and the graph sees only the negotiated ones.
    auto channels = [is64](const AudioBusBuffers& bus, const std::atomic<int32>& width) {
        const bool present = is64 ? bus.channelBuffers64 != nullptr : bus.channelBuffers32 != nullptr;
        return present && bus.numChannels > 0 ? std::min(bus.numChannels, width.load(std::memory_order_relaxed)) : 0;
    };
    int32 side = 0;
    if (data.numInputs >= 2 && data.inputs != nullptr && usesSidechain()) {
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
    // A host that passes no input bus, or one without channels or buffers, gives silence on the
    // channels of the last call, so that the graph keeps its layout and the tail goes on.
    int32 inCount = m_lastCounts[0] >= 0 ? m_lastCounts[0] : m_busWidths[0].load(std::memory_order_relaxed);
    if (hasInputBus(data)) {
        inCount = channels(data.inputs[0], m_busWidths[0]);
    }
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
    if (data.numOutputs <= 0 || data.outputs == nullptr || data.numSamples <= 0) {
        // Hosts flush parameter changes this way (no output bus or no samples): they take effect now,
        // without running the graph.
        takeParameterQueues(data.inputParameterChanges, true);
        beginSubBlock(false, 0);
        wakeForHostWork();
        return kResultOk;
    }
    takeParameterQueues(data.inputParameterChanges, false);
    if (takeBusLayout(data)) {
        // The routing refresh takes the wrapper mutex and writes strings: the main thread does it.
        m_routingWanted.store(true, std::memory_order_release);
    }
    applyChannelCounts();
    const bool is64 = data.symbolicSampleSize == kSample64;
    const void* const* inputs = !hasInputBus(data) ? nullptr
                                : is64 ? reinterpret_cast<const void* const*>(data.inputs[0].channelBuffers64)
                                       : reinterpret_cast<const void* const*>(data.inputs[0].channelBuffers32);
    void* const* outputs = is64 ? reinterpret_cast<void* const*>(data.outputs[0].channelBuffers64)
                                : reinterpret_cast<void* const*>(data.outputs[0].channelBuffers32);
    CAudioWrapper::process(inputs, outputs, data.numSamples);
    zeroExtraOutputs(data);
    wakeForHostWork();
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
    const CHostCallGuard call(*this, VST3HostCall::GetProgramListInfo);
    if (!call || listIndex != 0 || m_programParam == nullptr) {
        return kResultFalse;
    }
    info.id = kProgramListId;
    StringConvert::toUtf16(kProgramListName, info.name, 128);
    info.programCount = m_programParam->getProgramCount();
    return kResultOk;
}

tresult CAudioWrapperVST3::getProgramName(ProgramListID listId, int32 programIndex, String128 name)
{
    const CHostCallGuard call(*this, VST3HostCall::GetProgramName);
    if (!call || listId != kProgramListId || m_programParam == nullptr || name == nullptr || programIndex < 0 ||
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
    // The track name is stored in the frame's shared objects, which live until the module's
    // teardown: taken between terminate and initialize too, as the frame keeps it.
    const CHostCallGuard call(*this, VST3HostCall::SetChannelContextInfos);
    if (!call || list == nullptr || !m_initialized) {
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
