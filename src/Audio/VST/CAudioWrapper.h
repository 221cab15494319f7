#pragma once
// CAudioWrapper: the host-independent frame of one plug-in instance. A host wrapper derives from
// it, constructs it once per instance, calls init once and then finishInit, and from then on drives
// it with processing calls, edits, routing and state blocks.
//
// The frame owns the instance's root object tree, built from the shared object data: the instance
// object "plugin" made from the run-time template that the shared "audio" object names, the
// process graph instantiated from "shared::audio.modMain" and "shared::audio.modOutput", and the
// parameters through which the host's situation (offline, tempo, latency, track name, window size)
// reaches the rest of the program. The product's switches are attributes of "shared::project".
//
// The audio road (process) cuts each host block into sub-blocks of at most 512 samples that end at
// the next timed event, applies the events and the pending parameter changes at the start of a
// sub-block, converts the host's inputs into the graph's 64-bit buffers, runs the graph and writes
// the output node's buffers back.
//
// Implementation notes (threads and locks):
// - init, finishInit, the destructor and the editor-size operations run on the host's main thread.
// - process, beginSubBlock, the conversions and runSilentSample run on the host's audio thread;
//   startProcessing and stopProcessing on whichever thread the host uses for them, never while a
//   process call runs. The event queue is touched only by the thread that calls process.
// - The audio environment's spin lock guards the processing flag, the sample rate, the channel
//   counts, the published sub-block time and the hand-over of pending parameter and visualisation
//   changes; nothing is called while it is held. The audio side only tries it: what it guards is
//   taken up or published at a later sub-block when another thread holds it that instant.
// - The wrapper mutex (recursive) guards the channel name lists and the routing refresh.
// - Every audio entry point runs with the processor's flush-to-zero and denormals-are-zero modes
//   set and restores the caller's modes on exit.

#include "Audio/CAudioExtParamHostBridge.h"
#include "Audio/CAudioInterfaceDataProvider.h"
#include "Audio/CAudioProcessBase.h"
#include "Audio/CAudioRoutingInfoProvider.h"
#include "Audio/CAudioRoutingParams.h"
#include "Audio/Processes/CStructureGenerator.h"
#include "Core/CArray.h"
#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/CMap.h"
#include "Core/COutputStream.h"
#include "Core/COwnedUpdateListener.h"
#include "Core/CString.h"
#include "Platform/RecursiveMutex.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace kep {

class CAudioBufferPool;
class CAudioCCTable;
class CAudioParamAudioValueWriter;
class CAudioEnv;
class CAudioExtParamList;
class CAudioInterfaceBase;
class CAudioParamCollector;
class CAudioParamEntry;
class CAudioPreset;
class CAudioParamRegistry;
class CAudioProcessBase;
class CAudioProcessLink;
class CAudioVizCollector;
class CModOutput;
class CObject;
class CZORPAContext;
struct CAudioGraphContext;

// One timed event of the current host block. The host wrapper queues them before a process call;
// every process call consumes or drops all of them.
struct CAudioTimedEvent {
    static constexpr std::int32_t kKindPlain = 0; // onTimedEvent
    static constexpr std::int32_t kKindParam = 1; // applyTimedParamEvent

    std::int32_t offset = 0; // sample position in the host block, 0 = first sample
    std::int32_t kind = kKindParam;
    std::int32_t index = 0; // host parameter index
    double value = 0.0;     // normalised value 0..1
};

// The local store's "ui-scale" (default 1.0). A value that does not parse, is not finite or lies
// outside 0.25..4 gives 1.0. Main thread (the window renderer uses it too).
double readUIScale();

class CAudioWrapper : public CAudioExtParamHostBridge,
                      public CAudioInterfaceDataProvider,
                      public CAudioRoutingInfoProvider {
public:
    // Both interface bases bring the pool's operators; the frame uses them once.
    using CAudioInterfaceDataProvider::operator new;
    using CAudioInterfaceDataProvider::operator delete;

    static constexpr std::int32_t kMaxSubBlock = CAudioProcessBase::kMaxBlockLength;
    static constexpr std::int32_t kMaxInputChannels = 32;  // the input endpoint's slots
    static constexpr std::int32_t kMaxOutputChannels = 16; // host output channels written
    static constexpr std::int32_t kChannelFormatCount = 64;
    static constexpr int kSpareSubBlockBuffers = 8;

    // Main thread. Every field empty, the mutexes made, the noise generator seeded from the
    // frame's own instance counter.
    CAudioWrapper();
    // Main thread, processing stopped. Tears down the listeners, the graph, the instance root
    // and the op context.
    ~CAudioWrapper() override;
    CAudioWrapper(const CAudioWrapper&) = delete;
    CAudioWrapper& operator=(const CAudioWrapper&) = delete;

    // ---- the data provider's operations (the interface base asks them) ----
    std::int32_t getInternalChannelCount() override;
    std::int32_t getGroupCount() override;
    // Under the audio environment's spin lock: main plus side-chain inputs, outputs, side-chain.
    std::int32_t getInputChannelCount() override;
    std::int32_t getOutputChannelCount() override;
    std::int32_t getSidechainChannelCount() override;
    double getSampleRate() override;
    // Main thread. Edit gestures of a host-visible parameter's element: hostBeginEdit/hostEndEdit
    // with its host index, once host notifications are on; other elements cause nothing.
    void beginParamEdit(CAudioParamEntry* entry, std::int32_t group, std::int32_t element) override;
    void endParamEdit(CAudioParamEntry* entry, std::int32_t group, std::int32_t element) override;
    // Main thread. When the channel labels differ from the host's channel names, writes the names
    // as one undo step "Channel label import".
    void importChannelLabels() override;

    // ---- initialisation ----
    // Main thread, once. Builds the instance from the shared data; an error list on failure,
    // with nothing undone (the destructor frees what was built).
    virtual CError* init();
    // Main thread, after a successful init: the registry listener, the parameters bound, one
    // start and stop of processing, host notifications on.
    void finishInit();

    // The routing refresh the master registry asks for after a preset application (its undo step
    // and change list); takes the wrapper mutex.
    void updateRouting(CAudioParamUndoRecorder* step, CAudioParamChangeList* changes) override;
    // The routing refresh, with the wrapper mutex held. force (a change of the host's channels)
    // arms the refreshes; until the first forced one nothing is rewritten. A default routing is
    // rewritten for the host's channel names with this frame as source; a routing the user changed
    // stays.
    void updateRouting(bool force, CAudioParamUndoRecorder* step, CAudioParamChangeList* changes);
    const CAudioRoutingParams& getRoutingParams() const noexcept { return m_routing; }

    // ---- host state (main thread) ----
    // The registry's current state (every parameter, persistent ones included) as one compressed
    // "aprs" block written to stream. A write the stream does not take wholly is an error.
    CError* saveState(COutputStream& stream);
    // Reads one "aprs" block and activates it as a host restore. The whole block is read and
    // checked first: a block that is refused (another id, a bad checksum, a stated length above
    // CAudioPreset::kMaxUnpackedBytes, data that does not inflate, a preset of another registry or
    // one that does not load in full) leaves every parameter as it was.
    CError* loadState(CInputStream& stream);
    // loadState in two steps, for a caller that applies under a lock of its own: readState reads
    // one "aprs" block into preset and checks it as loadState does, changing nothing; applyState
    // activates a preset readState accepted.
    CError* readState(CInputStream& stream, CAudioPreset& preset);
    CError* applyState(const CAudioPreset& preset);
    // For host formats that keep state in memory: the current preset ("aprs") or the Session Bank
    // ("abnk") as one block, after 16 zero bytes withHead.
    CError* saveStateData(CBuffer<std::uint8_t>& out, bool bank, bool withHead);
    // The reverse, with loadState's checks; withHead skips 16 bytes first (16 bytes or fewer load
    // nothing, without error).
    CError* loadStateData(const void* data, std::int32_t length, bool bank, bool withHead);

    // ---- the host wrapper's side ----
    // The thread that changed the program, for a change not made by this frame, once host
    // notifications are on.
    virtual void onProgramChanged() = 0;
    // Main thread: the host's edit gesture of host parameter index begins / ends.
    virtual void hostBeginEdit(std::int32_t index) = 0;
    virtual void hostEndEdit(std::int32_t index) = 0;
    // Main thread: asks the host to resize the editor to the stored size; false when refused.
    virtual bool requestEditorResize();
    // Thread of the change: latency-reported off, host-latency-change 1.0 (from inside process or
    // the silent sample, as an audio-thread write).
    virtual void onLatencyChanged();
    // Audio thread: a timed event of kind 0 (nothing in this product).
    virtual void onTimedEvent(const CAudioTimedEvent& event);
    // Audio thread: a parameter event: the host-visible parameter at event.index (when it exists)
    // takes event.value.
    virtual void applyTimedParamEvent(const CAudioTimedEvent& event);

    // ---- processing (Audio thread unless noted) ----
    // One host block. Buffers are arrays of channel pointers (or, interleaved, one pointer to
    // interleaved samples), 32- or 64-bit floats as the format flags say; null channel pointers
    // read as silence and are skipped on output.
    void process(const void* const* inputs, void* const* outputs, std::int32_t frames);
    // Per sub-block: the pending parameter (and on the first, visualisation) changes.
    void beginSubBlock(bool first, std::int32_t frames);
    // Fills endpoint channels first..first+count-1 with n converted samples from offset.
    void convertInputs(const void* const* host, std::int32_t n, std::int32_t offset, bool interleaved,
                       bool is64, std::int32_t first, std::int32_t count);
    // Writes the output node's n samples at offset into the host's buffers, zero-filled.
    void writeOutputs(CModOutput* output, void* const* host, std::int32_t n, std::int32_t offset);
    // Queues an event for the next process call (the thread that calls process). Grows the
    // queue beyond its reserved room.
    void queueTimedEvent(const CAudioTimedEvent& event);
    // Main thread, processing stopped: room for n events, so queuing allocates nothing.
    void reserveTimedEvents(std::int32_t n);
    std::int32_t queuedEventCount() const noexcept { return m_eventCount; }
    // The position inside the current host block (samples), as events are dispatched.
    std::int32_t blockPosition() const noexcept { return m_position; }
    // The event steps of the block loop on their own: sorts the queue (cursor and position 0).
    void sortTimedEvents();
    // Dispatches the events at the current position and lowers n to the distance of the next
    // one; true when any event was dispatched.
    bool dispatchTimedEvents(std::int32_t& n);

    // Main thread, while no block runs (the host wrapper calls it where processing is set up and
    // activated): sample buffers for sub-blocks of every length, so that the first block of a new
    // length, or the first one split by an automation point, takes no memory on the audio thread.
    void reserveProcessBuffers();
    // Main or audio thread (never during process): start and stop; each runs one silent sample.
    void startProcessing();
    void stopProcessing();
    void runSilentSample();
    void applyChannelCounts();

    // Main thread (any thread but the one processing): completes the parameter writes the audio
    // thread made (host automation, host facts) for the current values, listeners and the host,
    // and tells the editors of channel counts the audio thread took up.
    // The host wrapper calls it whenever it handles the host's main-thread calls.
    void completeAudioWrites();
    // Any thread, the audio thread included (no lock, no memory): true while completeAudioWrites
    // has something to do.
    bool hasAudioWritesToComplete() const noexcept;

    // Host facts. The audio thread's writes take no lock once finishInit has run; their parameters'
    // current values follow at the next completeAudioWrites.
    void setSampleRate(double rate);       // main thread
    void setOffline(bool offline);         // main thread
    void setHostTempo(double bpm);         // audio thread
    void setHostRecording(bool recording); // audio thread
    void setHostTrackName(const CString& name);
    // Thread that asks for the latency: host-latency-change 0.0 once after a change.
    void acknowledgeLatency();
    // The host wrapper's bus and format negotiation (before a block, never during one). Counts
    // beyond the endpoint (32 inputs) are clamped; extra output channels are zeroed by process.
    // Without wait (the audio thread, before each block) nothing changes when another thread holds
    // the environment's lock this instant; the next block's call sets them.
    void setChannelCounts(std::int32_t mainInputs, std::int32_t sidechainInputs, std::int32_t outputs,
                          bool wait = true);
    void setSampleFormats(bool input64, bool inputInterleaved, bool output64, bool outputInterleaved,
                          bool sidechain64, bool sidechainInterleaved);
    // The side-chain channel buffers of the next process call (null for none).
    void setSidechainBuffers(const void* const* buffers) noexcept { m_sidechainBuffers = buffers; }

    // ---- editor size (main thread) ----
    void updateEditorSize();
    void onWindowSizeParamChanged();
    // True with a minimum (both project minimums above 0), scaled by the UI scale.
    bool getMinEditorSize(std::int32_t& width, std::int32_t& height);
    void setEditorSize(std::int32_t width, std::int32_t height);
    std::int32_t getEditorWidth() const noexcept { return m_editorWidth; }
    std::int32_t getEditorHeight() const noexcept { return m_editorHeight; }
    // The UI scale of the last editor size computation (updateEditorSize).
    double getUIScale() const noexcept { return m_uiScale; }
    // The editor size for a stored size (w0, h0; defined false: 400 x 300) at scale, rounded half
    // away from zero, raised to the minimum (minW, minH, both unscaled) when both are above 0.
    static void scaledEditorSize(bool defined, double w0, double h0, double scale, std::int32_t minW,
                                 std::int32_t minH, std::int32_t& width, std::int32_t& height);

    // ---- oversampling (main thread) ----
    void updateOversampling(bool offline);
    std::int32_t getOversamplingMode() const noexcept { return m_oversamplingMode; }

    // ---- the project's identity and switches ----
    // Steps of init that read "project"; public so that their error table can be checked on any
    // object. Fills the frame's fields; an error list for an unusable value.
    CError* readProject(const CObject& project);
    CError* acquirePluginCode(const CString& text);
    CError* parseVersion(const CString& text);

    std::uint32_t getPluginCode() const noexcept { return m_pluginCode; }
    std::int32_t getVersionMajor() const noexcept { return m_versionMajor; }
    std::int32_t getVersionMinor() const noexcept { return m_versionMinor; }
    std::int32_t getVersionPatch() const noexcept { return m_versionPatch; }
    bool isTailSet() const noexcept { return m_tailSet; }
    double getTailSeconds() const noexcept { return m_tailSeconds; }
    const CString& getProductName() const noexcept { return m_productName; }
    const CString& getVendorName() const noexcept { return m_vendorName; }
    bool isVizAlwaysActive() const noexcept { return m_vizAlwaysActive; }
    bool isSymmetricIo() const noexcept { return m_symmetricIo; }
    bool usesSidechain() const noexcept { return m_useSidechain; }
    bool usesRouting() const noexcept { return m_useRouting; }
    bool usesMidSide() const noexcept { return m_useMidSide; }
    bool usesDenormalNoise() const noexcept { return m_useDenorm; }
    bool usesWindowResizing() const noexcept { return m_useWindowResizing; }
    bool areHostNotificationsOn() const noexcept { return m_hostNotificationsOn; }

    // ---- the instance ----
    CObject* getRoot() const noexcept { return m_root; }
    CObject* getProject() const noexcept { return m_project; }
    CObject* getPlugin() const noexcept { return m_plugin; }
    CAudioEnv* getEnv() const noexcept { return m_env; }
    CAudioParamCollector* getCollector() const noexcept { return m_collector; }
    CAudioVizCollector* getVizCollector() const noexcept { return m_vizCollector; }
    CAudioInterfaceBase* getInterfaceBase() const noexcept { return m_interfaceBase; }
    CAudioExtParamList* getExtParamList() const noexcept { return m_extParams; }
    CAudioCCTable* getCCTable() const noexcept { return m_ccTable; }
    CAudioParamRegistry* getRegistry() const noexcept { return m_registry; }
    CAudioProcessBase* getMainProcess() const noexcept { return m_mainProcess; }
    CModOutput* getOutputProcess() const noexcept { return m_outputProcess; }
    CAudioProcessLink* getInputEndpoint() const noexcept { return m_inputLink; }
    CAudioBufferPool* getBufferPool() const noexcept { return m_pool; }
    platform::RecursiveMutex& getWrapperMutex() noexcept { return m_wrapperMutex; }
    // The host parameter index bound to element/group of entry, or -1.
    std::int32_t findHostIndex(const CAudioParamEntry* entry, std::int32_t group, std::int32_t element) const;
    // The channel names the host wrapper took from its bus arrangements (wrapper mutex).
    CStringList& inputChannelNames() noexcept { return m_inputNames; }
    CStringList& sidechainChannelNames() noexcept { return m_sidechainNames; }
    bool channelNamesKnown = false;

    // ---- the denormal noise generator ----
    // Process-wide count of constructed frames (the first frame is number 1). Tests restart it
    // so the next frame is number next.
    static void restartInstanceCounter(std::uint64_t next = 1) noexcept;
    // The frame's generator state (tests compare sequences).
    CStructureGenerator& noiseGenerator() noexcept { return m_noise; }

protected:
    // The product hooks around construction and destruction (none in this product).
    virtual CError* onWrapperCreate() { return nullptr; }
    virtual void onWrapperDestroy() {}
    // Audio thread, after each sub-block of a process call was written to the host: its offset in
    // the host block, its length, and whether it began with beginSubBlock. Nothing in the frame.
    virtual void onSubBlockWritten(std::int32_t /*offset*/, std::int32_t /*frames*/, bool /*begun*/) {}

private:
    class CProgramChangeListener : public COwnedUpdateListener<CAudioWrapper> {
    public:
        void notify(const CUpdateRecord* update) override;
    };
    class CWinSizeParamListener : public COwnedUpdateListener<CAudioWrapper> {
    public:
        void notify(const CUpdateRecord* update) override;
    };

    // A field the audio environment's spin lock guards, read under it (as is without an environment).
    template <typename T>
    T readUnderEnvLock(const T& field) const;
    // The state bytes (preset or bank) of the registry, and their checked activation.
    CError* acquireStateBytes(bool bank, CBuffer<std::uint8_t>& out);
    CError* activateStateBytes(const CBuffer<std::uint8_t>& bytes, bool bank);
    // Unpacked preset bytes read into preset and checked against the registry.
    CError* readPresetBytes(const CBuffer<std::uint8_t>& bytes, CAudioPreset& preset);

    CError* findParts();
    // Instantiates the definition at definitionPath as the process name into slot.
    CError* instantiate(const char* definitionPath, CAudioProcessBase*& slot, const CString& name);
    CError* buildGraph();
    void bindHostParams();
    void setParamValue(CAudioParamEntry* entry, double value);
    // An audio-side write of entry's value through writer (directly while there is none).
    void setParamValueFromAudio(CAudioParamAudioValueWriter* writer, CAudioParamEntry* entry, double value);
    // Marks the frame's own audio-side work (process, the silent sample) while it lives.
    class CAudioSide {
    public:
        explicit CAudioSide(bool& flag) noexcept : m_flag(flag), m_previous(flag) { flag = true; }
        ~CAudioSide() { m_flag = m_previous; }
        CAudioSide(const CAudioSide&) = delete;
        CAudioSide& operator=(const CAudioSide&) = delete;

    private:
        bool& m_flag;
        bool m_previous;
    };
    void fillChannel(double* out, const void* host, std::int32_t n, std::int32_t offset, bool interleaved,
                     bool is64, std::int32_t channel, std::int32_t count);
    void runGraphAndWrite(std::int32_t n, std::int32_t offset, void* const* outputs);
    // Audio side: the stream time moves on by frames samples (published without waiting).
    void advanceStreamTime(std::int32_t frames);
    void dispatchEvent(const CAudioTimedEvent& event);


    CObject* m_root = nullptr;
    CObject* m_project = nullptr;
    CObject* m_plugin = nullptr;
    CAudioExtParamList* m_extParams = nullptr;
    CAudioParamRegistry* m_registry = nullptr;

    std::uint32_t m_pluginCode = 0;
    std::int32_t m_internalChannels = 0;
    std::int32_t m_groupCount = 0;
    std::int32_t m_versionMajor = 0;
    std::int32_t m_versionMinor = 0;
    std::int32_t m_versionPatch = 0;
    bool m_tailSet = false;
    double m_tailSeconds = 0.0;

    bool m_useSidechain = false;
    bool m_vizAlwaysActive = false;
    bool m_symmetricIo = false;

    CAudioProcessLink* m_inputLink = nullptr;
    std::int32_t m_inputCount = 0;
    std::int32_t m_outputCount = 0;
    bool m_channelCountsChanged = false;
    // Set by the audio thread when it took up new channel counts; the editors hear of them from
    // the next completeAudioWrites, since sending a message could wait for an editor's lock.
    std::atomic<bool> m_ioCountsToSend{false};
    const void* const* m_sidechainBuffers = nullptr;
    std::int32_t m_sidechainCount = 0;

    platform::RecursiveMutex m_wrapperMutex;
    CStringList m_inputNames;
    CStringList m_sidechainNames;

    CArray<CAudioTimedEvent, 2> m_events;
    std::int32_t m_eventCount = 0;
    std::int32_t m_eventCursor = 0;
    std::int32_t m_position = 0;

    CAudioEnv* m_env = nullptr;
    CAudioParamCollector* m_collector = nullptr;
    CAudioVizCollector* m_vizCollector = nullptr;
    CAudioInterfaceBase* m_interfaceBase = nullptr;
    CAudioCCTable* m_ccTable = nullptr;
    std::unique_ptr<CZORPAContext> m_opContext;
    CAudioBufferPool* m_pool = nullptr;
    std::unique_ptr<CAudioGraphContext> m_graphContext;

    CString m_productName;
    CString m_vendorName;

    CString m_mainName{"plugin.modMain"};
    CString m_outputName{"plugin.modOutput"};
    CAudioProcessBase* m_mainProcess = nullptr;
    CAudioProcessBase* m_outputNode = nullptr;
    CModOutput* m_outputProcess = nullptr;

    CMap<CAudioParamEntry*, CMap<std::int32_t, std::int32_t>> m_editMap;

    bool m_input64 = false;
    bool m_inputInterleaved = false;
    bool m_output64 = false;
    bool m_outputInterleaved = false;
    bool m_sidechain64 = false;
    bool m_sidechainInterleaved = false;

    bool m_latencyReported = false;
    std::int32_t m_autoOversamplingRtMode = 0;
    std::int32_t m_oversamplingMode = 0;
    double m_hostTempo = -1.0;
    bool m_hostRecording = false;
    bool m_useHostBpm = false;
    bool m_useHostRecording = false;
    bool m_offline = false;

    CAudioParamEntry* m_oversamplingParam = nullptr;
    CAudioParamEntry* m_offlineParam = nullptr;
    CAudioParamEntry* m_latencyChangeParam = nullptr;
    CAudioParamEntry* m_bpmParam = nullptr;
    CAudioParamEntry* m_recParam = nullptr;
    CAudioParamEntry* m_trackNameParam = nullptr;
    CAudioParamEntry* m_bypassParam = nullptr;
    CAudioParamEntry* m_windowSizeParam = nullptr;
    std::unique_ptr<CAudioParamAudioValueWriter> m_bpmWriter;
    std::unique_ptr<CAudioParamAudioValueWriter> m_recWriter;
    std::unique_ptr<CAudioParamAudioValueWriter> m_latencyWriter;
    bool m_audioSide = false; // inside process or the silent sample
    double m_unpublishedTime = 0.0; // stream time the environment has not taken yet (audio side)
    CAudioRoutingParams m_routing;

    double m_uiScale = 1.0;
    std::int32_t m_editorWidth = 0;
    std::int32_t m_editorHeight = 0;
    std::int32_t m_minWindowWidth = 0;
    std::int32_t m_minWindowHeight = 0;
    bool m_useWindowResizing = false;
    bool m_useRouting = false;
    bool m_routingRefreshPending = false;
    bool m_useMidSide = false;

    CStructureGenerator m_noise;
    bool m_useDenorm = false;

    std::unique_ptr<CWinSizeParamListener> m_winSizeListener;
    CProgramChangeListener m_programListener;
    bool m_hostNotificationsOn = false;
};

} // namespace kep
