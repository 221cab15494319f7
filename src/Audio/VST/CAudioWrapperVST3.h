#pragma once
// CAudioWrapperVST3: one plug-in instance as a VST3 host sees it: the audio component and the edit
// controller in one object, with the unit information (one root unit, the program list
// "Programs") and the channel context listener, built on the host-independent frame CAudioWrapper.
// It maps the host's calls onto the frame: initialisation, buses and their arrangements, processing
// set-up, process calls with their parameter queues and side-chain, tail and latency, state, the
// track name, and the notices towards the host.
//
// Implementation notes (threads):
// - initialize, terminate, setBusArrangements, setupProcessing, setActive, the state calls, the
//   controller's calls and the unit queries come on the host's main thread; process (and with some
//   hosts setProcessing) on its audio thread. Some hosts also call setState and setParamNormalized
//   from a thread of their own: nothing here assumes one main thread for them.
// - Talking back to the host from inside its calls: a change a host's call makes itself (a program
//   it chose, a state, a write that moved other values) on its UI thread is announced before the
//   call returns, as hosts built on common frameworks expect (they read their cached values right
//   after the call, before their loop would poll the wake-up); hosts named in VST3HostTable hold a
//   lock around their calls that their handler takes again and would wait forever, so they, calls
//   on other threads, and everything else are told after the host's calls have returned. The
//   calls that change or read back what the host is told (setupProcessing, setBusArrangements,
//   terminate, setState, getState, setParamNormalized, getParamNormalized, setComponentHandler)
//   count themselves in and out of the instance's notifier (CHostNotifier, which holds the order
//   of locks and threads); no delivery from elsewhere reaches the handler while one runs. They wait
//   for a delivery only within bounds, and never for one on their own thread: for one settling the
//   audio thread's work as they start (kDeliverySettleWaitMs), and, announcing a change, for one
//   at work on another thread (CHostNotifier::kAnnounceWaitMs). The others
//   (initialize, setActive, setProcessing, process, the queries) are not counted: a delivery from
//   the notifier's thread may then wait in the host's lock until such a call returns, and none of
//   them waits for a delivery beyond the notifier's bounded wait in terminate.
// - Notices for the host (edit gestures, edited values, program changes made inside) are made on
//   whichever thread changes a parameter and queued without locks. Changes the host makes itself
//   (a restored state, a program it chose, other parameters moved by its write) are no edits: the
//   host parameters hold the new values before the host's call returns, and the host is told with
//   one restartComponent (kParamValuesChanged), however many such calls came in a row.
// - Who tells the host: a run loop the host gave with initialize (or to the factory) watches the
//   notifier's wake-up descriptor from initialize to terminate; while an editor is open on a loop
//   of its frame's, that loop watches it too (X11: the editor's turns also deliver after each
//   turn). A host that gives no run loop is told from the notifier's own thread. The instance
//   registers with a host's loop only in initialize (and the editor in attached) and unregisters
//   in terminate (and removed): a wake-up itself needs no call of the host's, so none is made in
//   the host's other calls, which may come with its locks held or from another thread.
// - No timer runs while nothing is owed: with the editor closed the instance wakes only when a
//   notice or an announcement is owed. Its wake-up then also turns the framework's main loop when
//   that has work (posted calls, due timers such as the audio log's drain); without a wake-up and
//   without an editor, those wait (audio log records beyond the queue's room are counted as lost).
//   No notice is made on the audio thread: host automation is written on the audio thread and
//   completed, with what it tells, on another thread (settleHostWork); work the audio thread must
//   not do (the routing refresh, a change of the offline mode) is flagged and done there too. A
//   process call that leaves such work wakes the notices, so that it is done within their bound
//   whether an editor is open or not: at the next delivery on a loop, or on the notifier's own
//   thread before it delivers, never beside a counted host call (whose end wakes them again). The
//   counted calls above that read or change values, and setActive, do it first as well. The
//   program parameter never comes from a process call's points.
// - A value reaches the host with performEdit always inside a beginEdit/endEdit gesture (one of
//   its own when the change came without one). A host write of the value the plug-in sent last,
//   while the host may still be catching up on it (an echo, from inside performEdit or soon after
//   from the host's own queue), changes nothing: it neither moves the value back nor drops edits
//   still queued. Any other write of the host's, and a state or program it loads, replace the
//   edits queued before them, which are not sent. Points of the process calls right after such a load that repeat what
//   the load replaced (the host queued them for the processor before the load) are dropped.
// - A host parameter's value is atomic (Steinberg::Vst::Parameter); the parameter objects live from
//   initialize to terminate.
// - Some hosts set up, stop, deactivate, terminate or release an instance while their audio thread
//   is still inside process, or call process before the first activation. A process gate
//   (CProcessCallGate) keeps them apart without making the audio thread wait: the gate is shut until
//   the first setActive(true); setupProcessing and setProcessing run while no process call is inside
//   (calls meanwhile give silence); setActive(false), terminate and the last release wait until the
//   call inside has returned, and from then on every process call gives silence at once until
//   setActive(true). A wait that gives up (a call that does not return within the gate's limit)
//   leaves all that process uses in place and answers kResultFalse; the last release then keeps the
//   instance (and its reference) rather than free it under the call.
// - The calls that change what the graph runs on (setupProcessing, setProcessing, setActive(true),
//   setBusArrangements, setState, terminate) take the gate's turn (CProcessCallGate::CTurn) for that
//   work, so that they run one at a time whichever threads the host makes them on: a host may
//   start and stop processing on its audio thread between blocks while its UI thread sets up. A
//   turn that another call does not give up within the gate's limit answers kResultFalse with
//   nothing changed. setActive(false) and the last release only shut the gate, which needs no turn.
//   A closer with a host call scope takes the turn through it, and the scope keeps it until the
//   values the call changed are published to the host parameters: a terminate on another thread
//   removes them only after that. setState reads and checks the state before it takes the turn
//   (a large state takes a while to unpack), and applies it under the turn.
// - A closer that a host calls from inside a process call, on that call's thread (from its
//   parameter queues), answers kResultFalse at once and changes nothing: waiting for the call it
//   is made in would wait for itself.
// - The host's calls into the instance, but process, the queries that read only the instance
//   (units, latency, tail, sample sizes) and the last release, count themselves with the process
//   gate on whatever thread they come (two atomic operations in, one out, never a wait), each
//   naming itself in the list of VST3HostCalls, which says what it reads: terminate turns those
//   that read what initialize made away until the next initialize and waits, within the gate's
//   limit, for those inside on other threads before it removes the host parameters and buses; the
//   module's teardown does the same for every call, initialize, the editor's and the host run
//   loop's wake-up included, before it frees the shared objects they read. A call turned away
//   touches nothing and answers kResultFalse, or an empty answer (no view, no parameters, a value
//   of 0, a conversion that keeps the value). A host that terminates from inside another call of
//   the instance on the same thread is not made to wait for that call.
// - After the module's teardown the last release keeps the instance: its frame's destruction would
//   read the shared objects the teardown freed.
// - Lock order: a counted host call's scope (CHostCallScope: counted in with the notifier, then a
//   wait for a delivery's settleHostWork), the gate's turn, the wait for process calls, the
//   wrapper's recursive mutex. Deliveries, settleHostWork and process calls never take the turn,
//   and no closer takes it while it holds the wrapper mutex. A closer waits for process calls on
//   other threads only: the audio thread takes the turn between its blocks (setProcessing), never
//   inside process, so a closer that holds the turn while it waits for a process call is not
//   waited for by that call's thread. A closer that a host's handler makes inside another on the
//   same thread takes the turn again. terminate holds the turn while the notifier waits, within
//   its own bound, for a delivery inside the host: a closer the handler makes meanwhile on another
//   thread runs once terminate has returned. A host call that tells the host of its changes before
//   it returns (its announcement) holds no turn and leaves the process gate's count of the calls
//   terminate waits for as it calls the host's handler: a handler that hands terminate to another
//   thread and waits for it there gets it within the notifier's bound, and the call, once back,
//   touches nothing terminate removed (it keeps its notifier). Every one of these waits is bounded.

#include "Audio/VST/CAudioWrapper.h"
#include "Audio/VST/CHostNotifier.h"
#include "Audio/VST/CHostRunLoopVST3.h"
#include "Audio/VST/CProcessCallGate.h"
#include "Audio/VST/VST3HostCalls.h"
#include "Core/CMemPool.h"
#include "Vst3/IChannelContext.h"
#include "Vst3/IPlugView.h"
#include "Vst3/IUnits.h"
#include "Vst3/SingleComponentEffect.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <thread>
#include <vector>

namespace kep {

class CAudioWrapperVST3ProgramParameter;

class CAudioWrapperVST3 : public Steinberg::Vst::SingleComponentEffect,
                          public Steinberg::Vst::IUnitInfo,
                          public Steinberg::Vst::ChannelContext::IInfoListener,
                          public CAudioWrapper {
public:
    static constexpr Steinberg::Vst::ParamID kProgramParamId = 999;
    static constexpr Steinberg::Vst::ProgramListID kProgramListId = 999;
    static constexpr const char* kProgramListName = "Programs";
    static constexpr const char* kRootUnitName = "Root";
    // A parameter queue gives at most this many points to one process call.
    static constexpr Steinberg::int32 kMaxQueuePoints = 32;
    // The audio thread's parameter writes wake whoever delivers the notices at most this often (ms).
    static constexpr int kAudioWriteWakeMs = 100;
    // How long a counted host call waits for a delivery that settles the audio thread's work (ms).
    static constexpr int kDeliverySettleWaitMs = 250;
    // The highest sample rate setupProcessing takes, in Hz.
    static constexpr double kMaxSampleRate = 768000.;
    // The only name of a view this plug-in creates.
    static constexpr const char* kEditorViewName = "editor";

    // Main thread. Not initialised; selected unit 0.
    CAudioWrapperVST3();
    // Main thread, after the last reference: stops the notices (as terminate does), then the frame.
    ~CAudioWrapperVST3() override;

    // One framework pool block per instance; std::bad_alloc when there is none.
    static void* operator new(std::size_t size)
    {
        void* block = poolAllocBytes(size);
        if (block == nullptr) {
            throw std::bad_alloc();
        }
        return block;
    }
    static void operator delete(void* p) noexcept
    {
        if (p != nullptr) {
            poolFree(p);
        }
    }

    // ---- IPluginBase ----
    // The frame is initialised on the first call (its errors are shown to the user and answered
    // with kResultFalse); every successful call adds the buses and the host parameters, and lets
    // the host's calls on them in again after a terminate. kResultFalse once the module's teardown
    // has begun.
    Steinberg::tresult initialize(Steinberg::FUnknown* context) override;
    // Waits for a process call still inside, and for the host's calls on other threads that read
    // the host parameters, buses or notices (later ones are turned away until initialize), first,
    // but not for one inside the host's component handler; kResultFalse, with nothing released and
    // the host's calls let in as before, when one of them (or a set-up, start or stop on another
    // thread) does not return within the process gate's limit. Lets go of everything of the host's
    // (its context, run loop and component handler).
    Steinberg::tresult terminate() override;

    // ---- IComponent ----
    // false: waits for a process call still inside, then process calls give silence until true
    // (kResultFalse when the call does not return within the process gate's limit; they give
    // silence all the same). true: lets them run again.
    Steinberg::tresult setActive(Steinberg::TBool state) override;
    // The host state block: the whole current preset ("aprs"). A refused block changes nothing
    // (kResultFalse), nor does a set-up, start or stop on another thread that does not return
    // within the process gate's limit; a failed write answers kResultFalse.
    Steinberg::tresult setState(Steinberg::IBStream* state) override;
    Steinberg::tresult getState(Steinberg::IBStream* state) override;
    // Any thread. The bus calls answer as for no bus when turned away (after terminate, which
    // removes the buses, or the module's teardown).
    Steinberg::int32 getBusCount(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir) override;
    Steinberg::tresult getBusInfo(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir,
                                  Steinberg::int32 index, Steinberg::Vst::BusInfo& info) override;
    Steinberg::tresult activateBus(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir,
                                   Steinberg::int32 index, Steinberg::TBool state) override;

    // ---- IEditController (the controller shares the component's state) ----
    Steinberg::tresult setComponentState(Steinberg::IBStream* state) override;
    // An echo (the value the plug-in sent last as an edit of tag, while the host may still be
    // catching up on it) changes nothing and answers kResultTrue.
    Steinberg::tresult setParamNormalized(Steinberg::Vst::ParamID tag, Steinberg::Vst::ParamValue value) override;
    // 0 when turned away (after terminate, or the module's teardown).
    Steinberg::Vst::ParamValue getParamNormalized(Steinberg::Vst::ParamID tag) override;
    // Any thread. The parameter calls answer as for no parameter when turned away.
    Steinberg::int32 getParameterCount() override;
    Steinberg::tresult getParameterInfo(Steinberg::int32 paramIndex, Steinberg::Vst::ParameterInfo& info) override;
    Steinberg::tresult getParamStringByValue(Steinberg::Vst::ParamID tag, Steinberg::Vst::ParamValue valueNormalized,
                                             Steinberg::Vst::String128 string) override;
    Steinberg::tresult getParamValueByString(Steinberg::Vst::ParamID tag, Steinberg::Vst::TChar* string,
                                             Steinberg::Vst::ParamValue& valueNormalized) override;
    Steinberg::Vst::ParamValue normalizedParamToPlain(Steinberg::Vst::ParamID tag,
                                                      Steinberg::Vst::ParamValue valueNormalized) override;
    Steinberg::Vst::ParamValue plainParamToNormalized(Steinberg::Vst::ParamID tag,
                                                      Steinberg::Vst::ParamValue plainValue) override;
    // Any thread: the handler the notices go to; taken between terminate and initialize too (the
    // next initialize hands it to the notices).
    Steinberg::tresult setComponentHandler(Steinberg::Vst::IComponentHandler* handler) override;
    // A new editor view (one reference for the caller) for the name "editor" exactly, with the
    // editor size recomputed first; null for any other name, none, before initialisation, or when
    // turned away (after terminate, or the module's teardown).
    Steinberg::IPlugView* createView(Steinberg::FIDString name) override;

    // ---- IAudioProcessor ----
    // Replaces an arrangement the plug-in cannot take by its own proposal (kResultFalse then);
    // kResultFalse with nothing changed when a set-up, start or stop on another thread does not
    // return within the process gate's limit.
    Steinberg::tresult setBusArrangements(Steinberg::Vst::SpeakerArrangement* inputs, Steinberg::int32 numIns,
                                          Steinberg::Vst::SpeakerArrangement* outputs, Steinberg::int32 numOuts) override;
    // Any thread; as for no bus when turned away.
    Steinberg::tresult getBusArrangement(Steinberg::Vst::BusDirection dir, Steinberg::int32 index,
                                         Steinberg::Vst::SpeakerArrangement& arr) override;
    // 32- and 64-bit samples.
    Steinberg::tresult canProcessSampleSize(Steinberg::int32 symbolicSampleSize) override;
    Steinberg::uint32 getLatencySamples() override;
    // kResultFalse, with nothing changed, for a sample size it cannot process, a sample rate that
    // is not a positive number or lies above kMaxSampleRate, and a maximum block size below 1, and
    // when a process call or a closer on another thread did not return within the process gate's
    // limit.
    Steinberg::tresult setupProcessing(Steinberg::Vst::ProcessSetup& setup) override;
    // kResultFalse, with nothing changed, when a process call or a closer on another thread did
    // not return within the process gate's limit.
    Steinberg::tresult setProcessing(Steinberg::TBool state) override;
    // Audio thread. Always kResultOk. Before the first setActive(true), and between setActive(false)
    // (or terminate) and setActive(true), only zeros on every output channel the host passed. A
    // call without an input bus, or with one without channels or buffers, processes silence on the
    // input channels of the call before: every output is written, and the tail goes on.
    Steinberg::tresult process(Steinberg::Vst::ProcessData& data) override;
    // The tail in samples at the current sample rate (0 without a tail).
    Steinberg::uint32 getTailSamples() override;

    // ---- IUnitInfo ----
    Steinberg::int32 getUnitCount() override { return 1; }
    Steinberg::tresult getUnitInfo(Steinberg::int32 unitIndex, Steinberg::Vst::UnitInfo& info) override;
    Steinberg::int32 getProgramListCount() override { return 1; }
    Steinberg::tresult getProgramListInfo(Steinberg::int32 listIndex, Steinberg::Vst::ProgramListInfo& info) override;
    Steinberg::tresult getProgramName(Steinberg::Vst::ProgramListID listId, Steinberg::int32 programIndex,
                                      Steinberg::Vst::String128 name) override;
    Steinberg::tresult getProgramInfo(Steinberg::Vst::ProgramListID, Steinberg::int32, Steinberg::Vst::CString,
                                      Steinberg::Vst::String128) override
    {
        return Steinberg::kResultFalse;
    }
    Steinberg::tresult hasProgramPitchNames(Steinberg::Vst::ProgramListID, Steinberg::int32) override
    {
        return Steinberg::kResultFalse;
    }
    Steinberg::tresult getProgramPitchName(Steinberg::Vst::ProgramListID, Steinberg::int32, Steinberg::int16,
                                           Steinberg::Vst::String128) override
    {
        return Steinberg::kResultFalse;
    }
    Steinberg::Vst::UnitID getSelectedUnit() override { return m_selectedUnit; }
    Steinberg::tresult selectUnit(Steinberg::Vst::UnitID unitId) override;
    Steinberg::tresult getUnitByBus(Steinberg::Vst::MediaType, Steinberg::Vst::BusDirection, Steinberg::int32,
                                    Steinberg::int32, Steinberg::Vst::UnitID&) override
    {
        return Steinberg::kResultFalse;
    }
    Steinberg::tresult setUnitProgramData(Steinberg::int32, Steinberg::int32, Steinberg::IBStream*) override
    {
        return Steinberg::kResultFalse;
    }

    // ---- ChannelContext::IInfoListener ----
    // The channel's name becomes the host track name. Always kResultOk.
    Steinberg::tresult setChannelContextInfos(Steinberg::Vst::IAttributeList* list) override;

    // ---- the frame's host side ----
    void onParamChanged(std::int32_t index, double value) override;
    void onProgramChanged() override;
    void hostBeginEdit(std::int32_t index) override;
    void hostEndEdit(std::int32_t index) override;
    // Audio thread: the event's value reaches the host parameter and its element.
    void applyTimedParamEvent(const CAudioTimedEvent& event) override;
    // Main thread: the attached editor asks its host frame for the stored editor size; false
    // without attached editor or when refused.
    bool requestEditorResize() override;

    // ---- the editor's side (main thread) ----
    // The run loop the host gave with initialize (or to the factory); null when it gave none.
    Steinberg::Linux::IRunLoop* getHostRunLoop() const noexcept { return m_hostRunLoop; }
    // An editor opened on loop (its frame's): loop watches the notices too, unless it is the host
    // run loop, which watches them already. False when loop refuses.
    bool watchNoticesOn(platform::HostRunLoop& loop, Steinberg::Linux::IRunLoop* hostLoop);
    // The editor removed its registrations: the notices go back to the host run loop, or to the
    // notifier's thread.
    void unwatchNotices();

    // Main thread, outside the host's calls (its run loop, an editor's turn). Does the flagged
    // main-thread work and hands what the host is owed to its component handler: the queued
    // notices, then one restart for changes the host made itself or for notices lost.
    void deliverHostNotices();
    bool isInitialized() const noexcept { return m_initialized; }
    // True while a run loop (the host's or an editor's) watches the notices.
    bool hasNoticeLoop() const noexcept { return m_hostWake != nullptr || m_editorWatches; }
    // True when the notices go to a thread of the plug-in's own (a host without run loop).
    bool hasNoticeThread() const noexcept { return m_noticeThread; }

    // The gate that keeps process calls apart from the closers, and counts the host's other calls
    // (the editor's too).
    CProcessCallGate& processGate() noexcept { return m_processGate; }
    // Tests: runs on a host call's thread as its changes are about to be published to the host
    // parameters (the call still inside). Set while no host call runs.
    void setPublishHookForTests(std::function<void()> hook) { m_publishHook = std::move(hook); }
    // Tests: runs on the thread of one of the host's calls (VST3HostCalls) that the process gate
    // turns away, as it is turned away. Set while no host call runs.
    void setTurnedAwayHookForTests(std::function<void(VST3HostCall)> hook) { m_turnedAwayHook = std::move(hook); }

    Steinberg::tresult queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 addRef() override { return SingleComponentEffect::addRef(); }
    // The last reference waits for a process call still inside; one that does not return within
    // the process gate's limit keeps the instance (and the reference) alive, as does a last release
    // made from inside a process call on its thread.
    Steinberg::uint32 release() override;
    OBJ_METHODS(CAudioWrapperVST3, SingleComponentEffect)

protected:
    // Track the one attached editor, whose resize requests go to its host frame.
    void editorAttached(Steinberg::Vst::EditorView* editor) override;
    void editorRemoved(Steinberg::Vst::EditorView* editor) override;
    void editorDestroyed(Steinberg::Vst::EditorView* editor) override;
    // The host notices of the instance (null once terminated).
    CHostNotifier* notifier() const noexcept { return m_notifier.load(std::memory_order_acquire); }

private:

    void addBuses();
    void addHostParameters();
    // Main thread: a new notifier for the host parameters; its wake-ups go to the host's run loop
    // (context, else the factory's host context), or to its own thread when there is none.
    void startNotices(Steinberg::FUnknown* context);
    // Main thread: nothing is told any more, the host's loop lets go (terminate, destruction).
    void stopNotices();
    // Main thread: the host's loop lets go of the wake-up handler, which never calls again.
    void dropHostWake();
    // True when a change a host's call made on this thread is announced before the call returns:
    // the host's UI thread, and a host not known to deadlock on a restart inside its call.
    bool announcesInHostCall() const noexcept;
    // The host's loop (or an editor's) woke the instance: delivers, and with the editor closed turns
    // the framework's main loop when it has work.
    void onNoticeWake();
    // Main thread, under the wrapper mutex: the channel names of the arrangements, then a routing refresh.
    void rebuildChannelNames(Steinberg::Vst::SpeakerArrangement input, Steinberg::Vst::SpeakerArrangement sidechain);
    // Audio thread: the process call's channel counts (at most the buses' widths) and sample
    // formats; true when a count changed.
    bool takeBusLayout(Steinberg::Vst::ProcessData& data);
    // Main thread: the channel counts of the buses as arranged, which process keeps to.
    void storeBusWidths(Steinberg::Vst::SpeakerArrangement input, Steinberg::Vst::SpeakerArrangement sidechain,
                        Steinberg::Vst::SpeakerArrangement output);
    // Audio thread: zeros on the output channels a host passed beyond the output bus's width.
    void zeroExtraOutputs(Steinberg::Vst::ProcessData& data) const;
    // Audio thread: the thinned points of every host-visible parameter's queue, queued for the
    // block (apply false) or applied at once (apply true).
    void takeParameterQueues(Steinberg::Vst::IParameterChanges* changes, bool apply);
    void pushNotice(CHostNotice::Kind kind, Steinberg::uint32 id, double value);
    // Main thread, or the notifier's thread for a host without run loop: the flagged work that
    // does not call the host (the audio thread's pending writes, the offline mode, the routing
    // refresh).
    void settleHostWork();
    // A delivery's settleHostWork: none while a counted host call runs (a completion in the middle
    // of the host's load would take a loaded value back); that call's end wakes the deliverer again.
    void trySettleHostWork();
    // A counted host call, once counted in: waits for a delivery's settleHostWork that began before,
    // at most kDeliverySettleWaitMs (beyond that, a completion of the audio thread's writes may land
    // inside the call), and not at all for one on this thread (a call made from inside it).
    void awaitDeliverySettles() const noexcept;
    // Any thread: true while settleHostWork has something to do.
    bool hasHostWork() const noexcept;
    // Audio thread, at the end of a process call: wakes whoever delivers the notices when the call
    // left work for settleHostWork (once until settleHostWork has run; for parameter writes at most
    // once per kAudioWriteWakeMs), so that it is done within that bound without waiting for a host
    // call or an editor.
    void wakeForHostWork() noexcept;

    // One of the host's calls (VST3HostCalls), counted with the process gate for its whole length
    // with what the list says it needs.
    class CHostCallGuard : public CProcessCallGate::CHostCall {
    public:
        CHostCallGuard(CAudioWrapperVST3& wrapper, VST3HostCall call);
    };

    // Marks a host call: the process gate counts it (the module's teardown waits for it), the
    // notifier counts it (nothing calls the host, and no delivery settles the audio thread's work,
    // meanwhile), and the parameter changes it makes on its thread are the host's own doing: they
    // are stored in the host parameters without edit notices, and when the outermost scope of this
    // instance on the thread ends, every host parameter holds its new value and one
    // restartComponent (kParamValuesChanged) is owed. A closer takes the gate's turn through its
    // scope, which keeps it until those values are published: a terminate on another thread
    // removes the host parameters only after that.
    class CHostCallScope {
    public:
        CHostCallScope(CAudioWrapperVST3& wrapper, VST3HostCall call);
        ~CHostCallScope();
        CHostCallScope(const CHostCallScope&) = delete;
        CHostCallScope& operator=(const CHostCallScope&) = delete;

        // False when the gate turned the call away (after terminate, or once the module's teardown
        // has begun): the call must answer at once, touching nothing but the instance's own memory.
        explicit operator bool() const noexcept { return static_cast<bool>(m_call); }
        // The closers' turn for the rest of the call; false (nothing may change) when another
        // closer kept it beyond the gate's limit, or inside a process call on this thread.
        bool takeTurn(const char* caller);

        // The call changed values (with listChanged: also program names).
        void markChanged(bool listChanged = false) noexcept
        {
            m_changed = true;
            m_listChanged = m_listChanged || listChanged;
        }
        // settleHostWork inside the call: what the audio thread's writes change is no change of
        // the host's call (its notices are edits, as they would be outside it).
        void settle();

    private:
        friend class CAudioWrapperVST3;
        CAudioWrapperVST3& m_wrapper;
        CHostCallGuard m_call;
        std::optional<CProcessCallGate::CTurn> m_turn;
        CHostCallScope* m_outer;
        std::shared_ptr<CHostNotifier> m_notifier;
        bool m_changed = false;
        bool m_listChanged = false;
        bool m_settling = false;
    };
    // The scope of a host call of this instance on this thread; null when none.
    CHostCallScope* hostCallScope() const noexcept;
    void endHostChanges(CHostNotifier* notifier, bool listChanged);
    // Main thread: the names of the program list.
    std::vector<CString> programNames();

    bool m_initialized = false;
    CAudioWrapperVST3ProgramParameter* m_programParam = nullptr;
    Steinberg::Vst::UnitInfo m_unit{};
    Steinberg::Vst::UnitID m_selectedUnit = 0;
    bool m_setupOffline = false;
    // The main input, side-chain and output channel counts of the last process call (audio thread).
    Steinberg::int32 m_lastCounts[3] = {-1, -1, -1};
    // The main input, side-chain and output bus widths as arranged (written on the main thread
    // while the host does not process).
    std::atomic<Steinberg::int32> m_busWidths[3] = {2, 0, 2};
    // Keeps process calls apart from the host's calls that stop, deactivate or release the instance.
    CProcessCallGate m_processGate;

    // The notifier of the current initialisation (the previous one stays owned until the next
    // initialisation or destruction: a call of the host on another thread may still hold it).
    std::shared_ptr<CHostNotifier> m_notifierOwner;
    std::atomic<CHostNotifier*> m_notifier{nullptr};
    // Referenced; registered on the host's run loop from initialize to terminate; null when none.
    CHostRunLoopVST3::Handler* m_hostWake = nullptr;
    Steinberg::Linux::IRunLoop* m_hostRunLoop = nullptr;
    bool m_editorWatches = false;
    bool m_noticeThread = false;
    Steinberg::Vst::EditorView* m_attachedEditor = nullptr;
    // The host's UI thread: the one that initialised the instance, or that its run loop calls on.
    std::atomic<std::thread::id> m_uiThread{};
    // The host is told of its own changes only after its calls returned (VST3HostTable).
    std::atomic<bool> m_hostDefersRestarts{false};
    std::atomic<bool> m_routingWanted{false};
    std::atomic<int> m_offlineWanted{-1};
    // Set by the audio thread when it woke the notices for settleHostWork, which clears it.
    std::atomic<bool> m_hostWorkWoken{false};
    // Audio thread, and setProcessing(false) once the process gate is shut: when the last wake-up
    // for the audio thread's parameter writes went (ms, 0: none).
    std::int64_t m_writesWokenAtMs = 0;
    // Deliveries inside settleHostWork (trySettleHostWork), which counted host calls wait for.
    std::atomic<int> m_deliverySettles{0};
    std::function<void()> m_publishHook;
    std::function<void(VST3HostCall)> m_turnedAwayHook;
};

} // namespace kep
