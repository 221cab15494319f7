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
//   hosts setProcessing) on its audio thread.
// - No call reaches the host's component handler while a call of the host into this instance is
//   running: hosts hold locks around their calls that their handler takes again.
// - Notices for the host (edit gestures, edited values, program changes) are made on whichever
//   thread changes a parameter, the audio thread included. They are queued without locks
//   (CHostNoticeQueue) and delivered on the main thread by a timer on the host's Linux run loop
//   (from the host context given to initialize or to the factory), which also turns the framework's
//   main loop. Work the audio thread must not do (the routing refresh, a change of the offline
//   mode) is flagged, and done by that timer or at the start of the host's next main-thread call.
//   While an editor is attached, that timer runs faster on the editor's run loop instead, so the
//   framework's main loop has one pump at any time. A value reaches the host with performEdit
//   always inside a beginEdit/endEdit gesture (one of its own when the change came without one).
//   A host that offers no run loop (and no editor frame with one) is told nothing: it reads the
//   values itself.
// - Changes the host makes itself on the main thread (a restored state, a program it chose, other
//   parameters moved by its write) are no edits: the host parameters hold the new values before
//   the host's call returns, and the host is told with one restartComponent (kParamValuesChanged)
//   at the run loop's next turn (a one-shot timer), however many such calls came in a row. A
//   program the host chose sends no program list change back. An edit still queued from before a
//   host write of its parameter, or before a restored state or program, is dropped, so that it
//   never puts back a value the host replaced.
// - A host parameter's value is atomic (Steinberg::Vst::Parameter); the parameter objects live from
//   initialize to terminate.
// - Some hosts stop, deactivate, terminate or release an instance while their audio thread is still
//   inside process. A process gate (CProcessCallGate) keeps them apart without making the audio
//   thread wait: setProcessing runs while no process call is inside; setActive(false), terminate
//   and the last release wait until the call inside has returned, and from then on every process
//   call gives silence at once until setActive(true). A wait that gives up (a call that does not
//   return within the gate's limit) leaves all that process uses in place and answers kResultFalse;
//   the last release then keeps the instance (and its reference) rather than free it under the call.

#include "Audio/VST/CAudioWrapper.h"
#include "Audio/VST/CHostNoticeQueue.h"
#include "Audio/VST/CHostRunLoopVST3.h"
#include "Audio/VST/CProcessCallGate.h"
#include "Core/CMemPool.h"
#include "Vst3/IChannelContext.h"
#include "Vst3/IPlugView.h"
#include "Vst3/IUnits.h"
#include "Vst3/SingleComponentEffect.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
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
    // The highest sample rate setupProcessing takes, in Hz.
    static constexpr double kMaxSampleRate = 768000.;
    // How often the run loop delivers the notices, in ms.
    static constexpr Steinberg::uint64 kNoticePeriodMs = 15;
    // The one-shot timer that tells the host of its own changes: the shortest a run loop takes.
    static constexpr Steinberg::uint64 kAnnounceDelayMs = 1;
    // The only name of a view this plug-in creates.
    static constexpr const char* kEditorViewName = "editor";

    // Main thread. Not initialised; selected unit 0.
    CAudioWrapperVST3();
    // Main thread, after the last reference: stops the notice timer, then the frame.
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
    // with kResultFalse); every successful call adds the buses and the host parameters.
    Steinberg::tresult initialize(Steinberg::FUnknown* context) override;
    // Waits for a process call still inside first; kResultFalse, with nothing released, when it
    // does not return within the process gate's limit.
    Steinberg::tresult terminate() override;

    // ---- IComponent ----
    // false: waits for a process call still inside, then process calls give silence until true
    // (kResultFalse when the call does not return within the process gate's limit; they give
    // silence all the same). true: lets them run again.
    Steinberg::tresult setActive(Steinberg::TBool state) override;
    // The host state block: the whole current preset ("aprs"). A refused block changes nothing
    // (kResultFalse); a failed write answers kResultFalse.
    Steinberg::tresult setState(Steinberg::IBStream* state) override;
    Steinberg::tresult getState(Steinberg::IBStream* state) override;

    // ---- IEditController (the controller shares the component's state) ----
    Steinberg::tresult setComponentState(Steinberg::IBStream* state) override;
    Steinberg::tresult setParamNormalized(Steinberg::Vst::ParamID tag, Steinberg::Vst::ParamValue value) override;
    Steinberg::Vst::ParamValue getParamNormalized(Steinberg::Vst::ParamID tag) override;
    // A new editor view (one reference for the caller) for the name "editor" exactly, with the
    // editor size recomputed first; null for any other name, none, or before initialisation.
    Steinberg::IPlugView* createView(Steinberg::FIDString name) override;

    // ---- IAudioProcessor ----
    // Replaces an arrangement the plug-in cannot take by its own proposal (kResultFalse then).
    Steinberg::tresult setBusArrangements(Steinberg::Vst::SpeakerArrangement* inputs, Steinberg::int32 numIns,
                                          Steinberg::Vst::SpeakerArrangement* outputs, Steinberg::int32 numOuts) override;
    // 32- and 64-bit samples.
    Steinberg::tresult canProcessSampleSize(Steinberg::int32 symbolicSampleSize) override;
    Steinberg::uint32 getLatencySamples() override;
    // kResultFalse, with nothing changed, for a sample size it cannot process, a sample rate that
    // is not a positive number or lies above kMaxSampleRate, and a maximum block size below 1.
    Steinberg::tresult setupProcessing(Steinberg::Vst::ProcessSetup& setup) override;
    // kResultFalse, with nothing changed, when a process call on another thread did not return
    // within the process gate's limit.
    Steinberg::tresult setProcessing(Steinberg::TBool state) override;
    // Audio thread. Always kResultOk. Between setActive(false) (or terminate) and setActive(true)
    // only zeros on every output channel the host passed.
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
    // Runs the notice timer every periodMs on loop while an editor is attached; false when loop
    // refuses the timer (it then runs where it ran before).
    bool useEditorRunLoop(Steinberg::Linux::IRunLoop* loop, Steinberg::uint64 periodMs);
    // The editor's window back-end turns the framework's main loop and delivers the notices after
    // each of its turns: the notice timer stops until releaseEditorRunLoop.
    void stopNoticeTimerForEditor();
    // The editor closed: the notice timer goes back to the host's run loop at its own period.
    void releaseEditorRunLoop();

    // Main thread, from the run loop only (never inside a host's call). Does the flagged
    // main-thread work and hands what the host is owed to its component handler: the queued
    // notices, then one restart for changes the host made itself or for notices lost.
    void deliverHostNotices();
    bool isInitialized() const noexcept { return m_initialized; }
    // True while the notices are delivered by a timer of a run loop.
    bool hasNoticeTimer() const noexcept { return m_timerLoop != nullptr; }
    // The run loop the notice timer runs on now; null when none.
    Steinberg::Linux::IRunLoop* getNoticeTimerLoop() const noexcept { return m_timerLoop; }

    Steinberg::tresult queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 addRef() override { return SingleComponentEffect::addRef(); }
    // The last reference waits for a process call still inside; one that does not return within
    // the process gate's limit keeps the instance (and the reference) alive.
    Steinberg::uint32 release() override;
    OBJ_METHODS(CAudioWrapperVST3, SingleComponentEffect)

protected:
    // Track the one attached editor, whose resize requests go to its host frame.
    void editorAttached(Steinberg::Vst::EditorView* editor) override;
    void editorRemoved(Steinberg::Vst::EditorView* editor) override;
    void editorDestroyed(Steinberg::Vst::EditorView* editor) override;

private:

    void addBuses();
    void addHostParameters();
    // Finds the host's run loop (context, else the factory's host context) and runs the notice
    // timer on it.
    void startNoticeTimer(Steinberg::FUnknown* context);
    // Stops the timer and lets go of the host's run loop.
    void stopNoticeTimer();
    // Moves the notice timer onto loop (null: nowhere) at periodMs; false when loop refuses it (the
    // timer then runs nowhere).
    bool runNoticeTimerOn(Steinberg::Linux::IRunLoop* loop, Steinberg::uint64 periodMs);
    void onNoticeTimer();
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
    // The slot of a host id in the per-parameter bookkeeping (the program parameter's after the
    // host parameters'); -1 for other ids.
    std::int32_t noticeSlot(Steinberg::uint32 id) const noexcept;
    // Main thread: true for an edit queued before the host wrote its parameter (slot) or loaded
    // every value, which the host's own value replaces.
    bool isOverruled(const CHostNotice& notice, std::int32_t slot) const noexcept;
    // Main thread: the flagged work that does not call the host (the audio thread's pending
    // writes, the offline mode, the routing refresh).
    void settleHostWork();
    // Main thread: a one-shot timer on the notice timer's run loop, unless one waits already or
    // there is no loop (the periodic timer, where there is one, delivers then).
    void armHostAnnouncement();
    void cancelHostAnnouncement();
    // Main thread, at terminate: the queued notices and an owed restart are dropped untold.
    void discardHostNotices();

    // Marks a host call on the main thread during which the parameter changes are the host's own
    // doing: they are stored in the host parameters without edit notices, and when the outermost
    // scope ends, every host parameter holds its new value and one restartComponent
    // (kParamValuesChanged) is owed for the run loop's next turn.
    class CHostCallScope {
    public:
        explicit CHostCallScope(CAudioWrapperVST3& wrapper);
        ~CHostCallScope();
        CHostCallScope(const CHostCallScope&) = delete;
        CHostCallScope& operator=(const CHostCallScope&) = delete;

    private:
        CAudioWrapperVST3& m_wrapper;
        CAudioWrapperVST3* m_outer;
    };
    // True on the thread of a host call scope of this instance.
    bool isInHostCall() const noexcept;
    void endHostChanges();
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

    CHostNoticeQueue m_notices;
    CHostRunLoopVST3::Handler* m_timer = nullptr;
    // Referenced: the loop the timer is registered on, and the host's own loop.
    Steinberg::Linux::IRunLoop* m_timerLoop = nullptr;
    // The one-shot timer and the loop it waits on (referenced; null when none waits).
    CHostRunLoopVST3::Handler* m_announceTimer = nullptr;
    Steinberg::Linux::IRunLoop* m_announceLoop = nullptr;
    Steinberg::Linux::IRunLoop* m_hostRunLoop = nullptr;
    Steinberg::Vst::EditorView* m_attachedEditor = nullptr;
    std::atomic<bool> m_routingWanted{false};
    // Counts the host's writes; every queued notice carries the count it was queued at.
    std::atomic<std::uint64_t> m_hostWriteCount{0};
    // Main thread only. By notice slot: the open edit gestures, and the count of the host's last
    // write of that parameter.
    std::vector<std::int32_t> m_openEdits;
    std::vector<std::uint64_t> m_hostWrites;
    // The count of the host's last change of every value (a state, a program, a write that moved
    // other parameters).
    std::uint64_t m_hostLoad = 0;
    bool m_hostValuesChanged = false;
    bool m_restartOwed = false;
    std::atomic<int> m_offlineWanted{-1};
};

} // namespace kep
