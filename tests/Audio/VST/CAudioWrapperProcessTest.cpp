// The frame's audio road over the product's graph: sub-blocks cut at timed events, inputs read in
// every host format with and without the denormal guard, outputs zero-filled, the processing life
// cycle and the host facts, and steady processing without allocation or lock wait.

#include "Audio/VST/AudioWrapperTestSupport.h"

#include "Audio/CAudioBufferPool.h"
#include "Audio/CAudioEnv.h"
#include "Audio/CAudioExtParam.h"
#include "Audio/CAudioExtParamList.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamEntry.h"
#include "Audio/CAudioProcess.h"
#include "Audio/CAudioProcessLink.h"
#include "Audio/CAudioProcessPort.h"
#include "Audio/CAudioVizCollector.h"
#include "Audio/Processes/CInstanceSeed.h"
#include "Audio/Processes/CModOutput.h"
#include "Core/CWriteSeqBuffer.h"
#include "Platform/SpinLock.h"
#include "support/AudioThreadWatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>
#include <xmmintrin.h>

namespace {

using namespace kep;
using namespace glent::test;

// Records the sub-blocks of each process call and the position of every dispatched event.
class SubBlockWrapper : public RecordingWrapper {
public:
    struct SubBlock {
        std::int32_t offset;
        std::int32_t frames;
        bool begun;
        bool operator==(const SubBlock&) const = default;
    };
    void onSubBlockWritten(std::int32_t offset, std::int32_t frames, bool begun) override
    {
        subBlocks.push_back({offset, frames, begun});
        controlWord = _mm_getcsr();
    }
    void applyTimedParamEvent(const CAudioTimedEvent& event) override
    {
        applied.push_back({event.index, blockPosition()});
        RecordingWrapper::applyTimedParamEvent(event);
    }
    std::vector<SubBlock> subBlocks;
    unsigned int controlWord = 0; // the processor's modes while the last sub-block ran
    std::vector<std::pair<std::int32_t, std::int32_t>> applied; // index, position
};

class FrameProcess : public ProductFrameFixture {
protected:
    // beforeStart runs on the finished frame before the rate is set and processing starts.
    SubBlockWrapper* make(double rate = 48000.0, const std::function<void(SubBlockWrapper*)>& beforeStart = {})
    {
        auto* w = new SubBlockWrapper();
        frame.reset(w);
        EXPECT_EQ(takeLines(w->init()), std::vector<std::string>{});
        w->finishInit();
        if (beforeStart) {
            beforeStart(w);
        }
        w->setSampleRate(rate);
        w->setChannelCounts(2, 0, 2);
        w->startProcessing();
        return w;
    }
    // One call of frames samples of silence in 32-bit planar stereo.
    void run(SubBlockWrapper* w, std::int32_t frames, std::vector<CAudioTimedEvent> events = {})
    {
        for (const CAudioTimedEvent& e : events) {
            w->queueTimedEvent(e);
        }
        in.assign(2, std::vector<float>(static_cast<std::size_t>(std::max(frames, 1)), 0.0f));
        out.assign(2, std::vector<float>(static_cast<std::size_t>(std::max(frames, 1)), 7.0f));
        const void* inputs[2] = {in[0].data(), in[1].data()};
        void* outputs[2] = {out[0].data(), out[1].data()};
        w->subBlocks.clear();
        w->applied.clear();
        w->process(inputs, outputs, frames);
    }
    static CAudioTimedEvent param(std::int32_t offset, std::int32_t index, double value)
    {
        CAudioTimedEvent e;
        e.offset = offset;
        e.index = index;
        e.value = value;
        return e;
    }
    std::vector<std::vector<float>> in;
    std::vector<std::vector<float>> out;
};

using SB = SubBlockWrapper::SubBlock;

TEST_F(FrameProcess, SubBlocksEndAtEventsAndAtMost512Samples)
{
    SubBlockWrapper* w = make();
    run(w, 1000);
    EXPECT_EQ(w->subBlocks, (std::vector<SB>{{0, 512, true}, {512, 488, false}})) << "one beginSubBlock";

    run(w, 300, {param(100, 1, 0.2), param(0, 2, 0.3), param(100, 3, 0.4)});
    EXPECT_EQ(w->subBlocks, (std::vector<SB>{{0, 100, true}, {100, 200, true}}));
    ASSERT_EQ(w->applied.size(), 3u);
    EXPECT_EQ(w->applied[0], std::pair(2, 0));
    EXPECT_EQ(w->applied[1].second, 100) << "both events at 100 before the second sub-block";
    EXPECT_EQ(w->applied[2].second, 100);

    run(w, 1200, {param(600, 1, 0.5)});
    EXPECT_EQ(w->subBlocks, (std::vector<SB>{{0, 512, true}, {512, 88, false}, {600, 512, true}, {1112, 88, false}}));

    run(w, 600, {param(700, 1, 0.9)});
    EXPECT_TRUE(w->applied.empty()) << "an event past the block's end is never applied";
    EXPECT_EQ(w->queuedEventCount(), 0) << "and is gone after the call";

    run(w, 0, {param(0, 1, 0.9)});
    EXPECT_TRUE(w->subBlocks.empty());
    EXPECT_TRUE(w->applied.empty());
    EXPECT_EQ(w->queuedEventCount(), 0);

    // A negative offset (a host's fault) counts as the block's start and never runs a sub-block
    // backwards.
    run(w, 64, {param(-5, 1, 0.1), param(10, 1, 0.2)});
    EXPECT_EQ(w->subBlocks, (std::vector<SB>{{0, 10, true}, {10, 54, true}}));
    EXPECT_EQ(w->applied.front(), std::pair(1, 0));
    CAudioParamEntry* room = w->getCollector()->getParam("plugin.modMain.modReverb.room-size");
    EXPECT_DOUBLE_EQ(room->getProcessValues().getValues(0)[0], 0.2) << "the audio side has it at once";
    w->completeAudioWrites();
    EXPECT_DOUBLE_EQ(room->getValues().getValues(0)[0], 0.2) << "the main thread's completion";
}

TEST_F(FrameProcess, EventsOfOtherKindsAreConsumedWithoutEffect)
{
    SubBlockWrapper* w = make();
    CAudioTimedEvent plain = param(10, 1, 0.9);
    plain.kind = CAudioTimedEvent::kKindPlain;
    CAudioTimedEvent other = param(20, 1, 0.9);
    other.kind = 7;
    run(w, 64, {plain, other});
    EXPECT_TRUE(w->applied.empty());
    EXPECT_EQ(w->subBlocks, (std::vector<SB>{{0, 10, true}, {10, 10, true}, {20, 44, true}}))
        << "they count as dispatched: the sub-blocks they start begin with the pending changes";
}

TEST_F(FrameProcess, BlocksRunWithFlushToZeroAndTheCallersModesComeBack)
{
    SubBlockWrapper* w = make();
    const unsigned int saved = _mm_getcsr();
    const unsigned int callers = saved & ~0x8040U; // neither flush-to-zero nor denormals-are-zero
    _mm_setcsr(callers);
    run(w, 64);
    const unsigned int after = _mm_getcsr();
    _mm_setcsr(saved);
    EXPECT_EQ(w->controlWord & 0x8040U, 0x8040U) << "both modes on while the graph runs";
    EXPECT_EQ(after, callers);
}

// ---- input conversion ----

class FrameInputs : public FrameProcess {
protected:
    void SetUp() override
    {
        FrameProcess::SetUp();
        w = make();
    }
    // The samples endpoint channel c holds after convertInputs; the buffers are released.
    std::vector<double> channel(std::int32_t c, std::int32_t n)
    {
        CAudioChannelFormat* entry = w->getInputEndpoint()->entryForCode(c);
        EXPECT_NE(entry, nullptr);
        std::vector<double> v;
        if (entry != nullptr && entry->buffer != nullptr) {
            v.assign(entry->buffer, entry->buffer + n);
        }
        return v;
    }
    void release() { w->getInputEndpoint()->releaseBuffers(); }
    // Without the denormal guard: the project read again with use-denorm off.
    void noGuard()
    {
        CObject* root = nullptr;
        ASSERT_EQ(CApplication::initRootObject(root, emptyString), nullptr);
        CObject* project = nullptr;
        ASSERT_EQ(root->addChild(project, "core:object", "project", false), nullptr);
        for (const char* name : {"app-name", "app-vendor", "plugin-code", "app-version", "plugin-intchannel-count",
                                 "plugin-group-count"}) {
            freeError(project->setAttribute(CString(name), w->getProject()->getAttrString(name), false));
        }
        ASSERT_EQ(takeLines(w->readProject(*project)), std::vector<std::string>{});
        EXPECT_FALSE(w->usesDenormalNoise());
        root->destroy();
    }
    static bool isNoise(const std::vector<double>& v)
    {
        bool any = false;
        for (double x : v) {
            if (!(std::fabs(x) <= 0x1p-42)) {
                return false;
            }
            any = any || x != 0.0;
        }
        return any;
    }
    SubBlockWrapper* w = nullptr;
};

TEST_F(FrameInputs, EveryHostFormatIsReadAtTheBlockOffset)
{
    noGuard();
    constexpr std::int32_t kFrames = 1024;
    constexpr std::int32_t kOffset = 512;
    constexpr std::int32_t n = 100;
    std::vector<float> f32[2];
    std::vector<double> f64[2];
    std::vector<float> i32(2 * kFrames);
    std::vector<double> i64(2 * kFrames);
    for (int c = 0; c < 2; ++c) {
        f32[c].resize(kFrames);
        f64[c].resize(kFrames);
        for (int k = 0; k < kFrames; ++k) {
            const double v = (c + 1) * 0.001 * k - 0.3;
            f32[c][static_cast<std::size_t>(k)] = static_cast<float>(v);
            f64[c][static_cast<std::size_t>(k)] = v;
            i32[static_cast<std::size_t>(k * 2 + c)] = static_cast<float>(v);
            i64[static_cast<std::size_t>(k * 2 + c)] = v;
        }
    }
    const void* planar32[2] = {f32[0].data(), f32[1].data()};
    const void* planar64[2] = {f64[0].data(), f64[1].data()};
    const void* inter32[1] = {i32.data()};
    const void* inter64[1] = {i64.data()};
    const struct {
        const char* name;
        const void* const* host;
        bool interleaved;
        bool is64;
    } layouts[] = {{"planar 32", planar32, false, false},
                   {"planar 64", planar64, false, true},
                   {"interleaved 32", inter32, true, false},
                   {"interleaved 64", inter64, true, true}};
    for (const auto& l : layouts) {
        SCOPED_TRACE(l.name);
        w->convertInputs(l.host, n, kOffset, l.interleaved, l.is64, 0, 2);
        EXPECT_EQ(w->getInputEndpoint()->blockLength(), n);
        for (int c = 0; c < 2; ++c) {
            const std::vector<double> got = channel(c, n);
            ASSERT_EQ(got.size(), static_cast<std::size_t>(n));
            for (int k = 0; k < n; ++k) {
                const std::size_t at = static_cast<std::size_t>(kOffset + k);
                const double want = l.is64 ? f64[c][at] : static_cast<double>(f32[c][at]);
                ASSERT_EQ(got[static_cast<std::size_t>(k)], want) << "channel " << c << " sample " << k;
            }
        }
        release();
    }

    // A missing channel, and a missing interleaved buffer, read as zeros.
    const void* half[2] = {f32[0].data(), nullptr};
    w->convertInputs(half, n, 0, false, false, 0, 2);
    EXPECT_EQ(channel(1, n), std::vector<double>(n, 0.0));
    release();
    const void* none[1] = {nullptr};
    w->convertInputs(none, n, 0, true, false, 0, 2);
    EXPECT_EQ(channel(0, n), std::vector<double>(n, 0.0));
    release();
}

TEST_F(FrameInputs, TheDenormalGuardAddsNoiseBelowTwoToTheMinus42)
{
    ASSERT_TRUE(w->usesDenormalNoise()) << "the product's switch";
    constexpr std::int32_t n = 64;
    std::vector<float> ramp(n);
    for (int k = 0; k < n; ++k) {
        ramp[static_cast<std::size_t>(k)] = 0.25f * static_cast<float>(k);
    }
    const void* host[2] = {ramp.data(), nullptr};
    w->convertInputs(host, n, 0, false, false, 0, 2);
    const std::vector<double> signal = channel(0, n);
    const std::vector<double> silent = channel(1, n);
    release();
    EXPECT_TRUE(isNoise(silent)) << "a missing channel gets noise, never zeros";
    std::vector<double> residue;
    for (int k = 0; k < n; ++k) {
        residue.push_back(signal[static_cast<std::size_t>(k)] - ramp[static_cast<std::size_t>(k)]);
    }
    EXPECT_TRUE(isNoise(residue) || residue == std::vector<double>(n, 0.0)) << "the ramp plus noise";
    EXPECT_NE(std::vector<double>(signal.begin(), signal.begin() + 2), std::vector<double>({0.0, 0.25}))
        << "the first samples carry the noise";

    // Interleaved: the same reading, then noise in place.
    std::vector<double> inter(2 * n, 0.5);
    const void* interleaved[1] = {inter.data()};
    w->convertInputs(interleaved, n, 0, true, true, 0, 2);
    for (int c = 0; c < 2; ++c) {
        std::vector<double> r = channel(c, n);
        for (double& x : r) {
            x -= 0.5;
        }
        EXPECT_TRUE(std::all_of(r.begin(), r.end(), [](double x) { return std::fabs(x) <= 0x1p-42; }));
    }
    release();
}

// ---- outputs ----

TEST_F(FrameProcess, OutputsTakeWhatTheGraphDeliversAndZerosBeyond)
{
    SubBlockWrapper* w = make();
    run(w, 512); // formats the graph's links
    CModOutput* output = w->getOutputProcess();
    ASSERT_NE(output->port0(), nullptr);
    ASSERT_FALSE(output->port0()->links.isEmpty());
    CAudioProcessLink* link = output->port0()->links[0];

    // A graph that delivers 100 samples on channel 0 only, in a sub-block of 512.
    double* buffer = CAudioBufferPool::acquire(w->getBufferPool(), 512 * 8);
    for (int k = 0; k < 512; ++k) {
        buffer[k] = 0.5;
    }
    ASSERT_TRUE(link->storeBuffer(0, buffer));
    link->setBlockLength(100);
    std::vector<float> l(600, 9.0f);
    std::vector<float> r(600, 9.0f);
    void* host[2] = {l.data(), r.data()};
    w->writeOutputs(output, host, 512, 88);
    EXPECT_EQ(l[87], 9.0f) << "before the block offset nothing is written";
    EXPECT_EQ(l[88], 0.5f);
    EXPECT_EQ(l[187], 0.5f);
    EXPECT_EQ(std::vector<float>(l.begin() + 188, l.begin() + 600), std::vector<float>(412, 0.0f));
    EXPECT_EQ(std::vector<float>(r.begin() + 88, r.begin() + 600), std::vector<float>(512, 0.0f));

    // A null channel pointer is skipped; more host channels than the graph serves end in zeros.
    w->setChannelCounts(2, 0, 20);
    std::vector<std::vector<float>> many(20, std::vector<float>(64, 3.0f));
    std::vector<void*> ptrs;
    for (auto& c : many) {
        ptrs.push_back(c.data());
    }
    ptrs[1] = nullptr;
    const void* inputs[2] = {nullptr, nullptr};
    w->process(inputs, ptrs.data(), 64);
    for (std::size_t c = 2; c < 20; ++c) {
        EXPECT_EQ(many[c], std::vector<float>(64, 0.0f)) << "channel " << c;
    }
    EXPECT_EQ(many[1], std::vector<float>(64, 3.0f));
}

TEST_F(FrameProcess, InterleavedAnd64BitOutputs)
{
    SubBlockWrapper* w = make();
    w->setSampleFormats(false, false, true, true, false, false);
    std::vector<float> left(256, 0.0f);
    std::vector<float> right(256, 0.0f);
    left[3] = 1.0f;
    right[5] = -0.5f;
    std::vector<double> inter(512, 9.0);
    const void* inputs[2] = {left.data(), right.data()};
    void* outputs[1] = {inter.data()};
    // Bypassed, the graph hands the input through unchanged (plus the denormal guard).
    w->getCollector()->getParam("plugin.modMain.bypass-enable")->setValue(0, nullptr, nullptr, 1.0);
    w->process(inputs, outputs, 256);
    EXPECT_NEAR(inter[3 * 2], 1.0, 1e-9) << "sample k of channel c at k x 2 + c";
    EXPECT_NEAR(inter[5 * 2 + 1], -0.5, 1e-9);
    EXPECT_NEAR(inter[4 * 2], 0.0, 1e-9);
}

// ---- life cycle and host facts ----

TEST_F(FrameProcess, StartAndStopRunOneSilentSampleEachAndRepeatNothing)
{
    SubBlockWrapper* w = make(44100.0);
    CAudioEnv* env = w->getEnv();
    const double started = env->subBlockTime;
    w->startProcessing();
    EXPECT_EQ(env->subBlockTime, started) << "already on";
    w->stopProcessing();
    EXPECT_FALSE(env->processing);
    EXPECT_DOUBLE_EQ(env->subBlockTime, started + 1.0 / 44100.0);
    w->stopProcessing();
    EXPECT_DOUBLE_EQ(env->subBlockTime, started + 1.0 / 44100.0) << "already off";
    w->startProcessing();
    EXPECT_TRUE(env->processing);
    EXPECT_DOUBLE_EQ(env->subBlockTime, started + 2.0 / 44100.0);
}

TEST_F(FrameProcess, ANewSampleRateReachesTheEndpointAtTheNextChannelCountStep)
{
    SubBlockWrapper* w = make(48000.0);
    run(w, 16);
    EXPECT_EQ(w->getInputEndpoint()->sampleRate(), 48000.0);
    EXPECT_EQ(w->getInputEndpoint()->channelCount(), 2);
    w->setSampleRate(48000.0);
    w->setSampleRate(std::nan(""));
    w->setSampleRate(-1.0);
    EXPECT_EQ(w->getSampleRate(), 48000.0) << "the same rate or an unusable one changes nothing";
    w->setSampleRate(96000.0);
    EXPECT_EQ(w->getInputEndpoint()->sampleRate(), 48000.0);
    w->applyChannelCounts();
    EXPECT_EQ(w->getInputEndpoint()->sampleRate(), 96000.0);
}

TEST_F(FrameProcess, HostFactsReachTheirParameters)
{
    SubBlockWrapper* w = make();
    CAudioParamCollector* c = w->getCollector();
    // The tempo and recording state come from the audio thread: their current values follow when
    // the main thread completes the audio thread's writes.
    const auto value = [&](const char* name) {
        w->completeAudioWrites();
        return c->getParam(name)->getValues().getValues(0)[0];
    };
    w->setHostTempo(98.5);
    EXPECT_DOUBLE_EQ(value("plugin.modMain.host-bpm"), 98.5);
    w->setHostTempo(std::nan(""));
    EXPECT_DOUBLE_EQ(value("plugin.modMain.host-bpm"), 98.5) << "a tempo that is no number is ignored";
    w->setHostRecording(true);
    EXPECT_DOUBLE_EQ(value("plugin.modMain.host-rec"), 1.0);
    w->setHostTrackName(CString("Vocals"));
    EXPECT_EQ(lowBytes(c->getParam("plugin.modMain.host-track-name")->getString(0, 0)), "Vocals");

    // Two latency queries after one change set host-latency-change back to 0 once.
    w->onLatencyChanged();
    EXPECT_DOUBLE_EQ(value("plugin.modMain.host-latency-change"), 1.0);
    w->acknowledgeLatency();
    EXPECT_DOUBLE_EQ(value("plugin.modMain.host-latency-change"), 0.0);
    c->getParam("plugin.modMain.host-latency-change")->setValue(0, nullptr, nullptr, 1.0);
    w->acknowledgeLatency();
    EXPECT_DOUBLE_EQ(value("plugin.modMain.host-latency-change"), 1.0) << "already reported";
}

TEST_F(FrameProcess, AnEditorsListenChangesAreFreedOffTheAudioThread)
{
    // A second editor opens and closes the output meter between blocks while a first one keeps it
    // open: the lists of those listen changes reach the audio thread whole and go back to the
    // memory pool on another thread (the enable parameter stays on, so nothing else is written).
    SubBlockWrapper* w = make();
    CAudioVizCollector* viz = w->getVizCollector();
    CAudioVizCollector::CVizEntry& meter = viz->findOrAddViz(CString("plugin.modMain.modMeterOut"));
    CAudioParamEntry* enable = w->getCollector()->getParam("plugin.modMain.modMeterOut-enable");
    in.assign(2, std::vector<float>(256, 0.0f));
    out.assign(2, std::vector<float>(256, 0.0f));
    const void* inputs[2] = {in[0].data(), in[1].data()};
    void* outputs[2] = {out[0].data(), out[1].data()};
    viz->addListen(meter);
    for (int i = 0; i < 4; ++i) { // the meter's link switches on
        w->process(inputs, outputs, 256);
        w->completeAudioWrites();
    }
    ASSERT_EQ(enable->getValues().getValues(0)[0], 1.0);
    w->subBlocks.reserve(8);
    AudioThreadWatch watch;
    for (int round = 0; round < 6; ++round) {
        if (round % 2 == 0) {
            viz->addListen(meter);
        } else {
            viz->removeListen(meter);
        }
        w->subBlocks.clear();
        watch.restart();
        w->process(inputs, outputs, 256);
        const std::uint64_t frees = watch.poolFrees() + watch.heapFrees();
        EXPECT_EQ(frees, 0u) << "round " << round;
        w->completeAudioWrites();
        EXPECT_EQ(meter.listenCount, round % 2 == 0 ? 2 : 1) << "round " << round;
    }
    w->completeAudioWrites();
    EXPECT_EQ(enable->getValues().getValues(0)[0], 1.0);
}

TEST_F(FrameProcess, AMetersFirstListenAndLastUnlistenWriteItsEnableWithoutLockOrMemory)
{
    // The first editor to show the output meter switches its enable parameter on, the last to
    // close it switches it off and drops the meter's queued records. Watched is the step of the
    // block's start that takes the listen change up, after the block's parameter changes, as the
    // frame runs them: it writes the enable without the parameter's lock and takes or frees no
    // memory.
    SubBlockWrapper* w = make();
    CAudioParamCollector* c = w->getCollector();
    CAudioVizCollector* viz = w->getVizCollector();
    CAudioVizCollector::CVizEntry& meter = viz->findOrAddViz(CString("plugin.modMain.modMeterOut"));
    CAudioParamEntry* enable = c->getParam("plugin.modMain.modMeterOut-enable");
    in.assign(2, std::vector<float>(256, 0.25f));
    out.assign(2, std::vector<float>(256, 0.0f));
    const void* inputs[2] = {in[0].data(), in[1].data()};
    void* outputs[2] = {out[0].data(), out[1].data()};
    const auto blocks = [&](int n) {
        for (int i = 0; i < n; ++i) {
            w->process(inputs, outputs, 256);
            w->completeAudioWrites();
        }
    };
    const auto bodySize = [&] {
        CWriteSeqBuffer body;
        EXPECT_EQ(takeLines(viz->writeVizData(body, 30.0)), std::vector<std::string>{});
        return body.getSize();
    };
    const std::int64_t emptyBody = sizeof(double) + sizeof(std::int32_t); // host time, terminator
    blocks(4);
    for (const bool on : {true, false}) {
        if (on) {
            viz->addListen(meter);
        } else {
            viz->removeListen(meter);
        }
        CAudioVizCollector::CPendingListens* listens = nullptr;
        bool rebind = false;
        {
            platform::SpinLockGuard guard(viz->getEnv()->lock);
            viz->takePendingChangesLocked(listens, rebind);
        }
        ASSERT_NE(listens, nullptr);
        CAudioParamChangeList* changes = c->tryDetachPendingChanges();
        c->applyPendingChanges(changes);
        c->retireChanges(changes);
        AudioThreadWatch watch;
        viz->applyPendingChanges(listens, rebind);
        viz->retirePendingListens(listens);
        const bool clean = watch.clean();
        const std::string counts = watch.describe();
        EXPECT_TRUE(clean) << (on ? "first listen: " : "last unlisten: ") << counts;
        EXPECT_EQ(meter.listenCount, on ? 1 : 0);
        const CAudioParamStorage& side = enable->getProcessValues();
        ASSERT_TRUE(side.getGroupCount() > 0 && side.getElementCount(0) > 0);
        EXPECT_DOUBLE_EQ(side.getValues(0)[0], on ? 1.0 : 0.0) << "the audio side has it at once";
        w->completeAudioWrites();
        EXPECT_DOUBLE_EQ(enable->getValues().getValues(0)[0], on ? 1.0 : 0.0) << "the main thread's completion";
        if (on) {
            blocks(16);
            EXPECT_GT(bodySize(), emptyBody) << "the meter runs and posts records";
            blocks(16); // records wait for an editor's request when the last listen goes
        } else {
            blocks(2);
            EXPECT_EQ(bodySize(), emptyBody) << "the meter's waiting records went with its last listen";
        }
    }
}

TEST_F(FrameProcess, SwitchingAMeterOrTheGroupSoloInAndOutTakesNoMemoryAndNoLockInTheWholeBlock)
{
    // An editor opening and closing the meters, and a group soloed and released: the blocks that
    // take each change up connect or park a node of the graph. Watched is the whole process call of
    // those blocks, from the first time on.
    SubBlockWrapper* w = make();
    CAudioParamCollector* c = w->getCollector();
    CAudioVizCollector* viz = w->getVizCollector();
    auto* root = dynamic_cast<CAudioProcess*>(w->getMainProcess());
    ASSERT_NE(root, nullptr);
    CAudioVizCollector::CVizEntry& outMeter = viz->findOrAddViz(CString("plugin.modMain.modMeterOut"));
    CAudioVizCollector::CVizEntry& diff = viz->findOrAddViz(CString("plugin.modMain.modMeterIODiff"));
    CAudioParamEntry* solo = c->getParam("plugin.modMain.io-params.channel-group-solo");
    in.assign(2, std::vector<float>(256, 0.25f));
    out.assign(2, std::vector<float>(256, 0.0f));
    const void* inputs[2] = {in[0].data(), in[1].data()};
    void* outputs[2] = {out[0].data(), out[1].data()};
    w->subBlocks.reserve(8);
    const auto block = [&] {
        w->subBlocks.clear();
        w->process(inputs, outputs, 256);
        w->completeAudioWrites();
    };
    const auto running = [&](const char* name) {
        const CAudioProcessChild* child = root->findChild(CString(name));
        EXPECT_NE(child, nullptr) << name;
        if (child == nullptr || child->process == nullptr) {
            return false;
        }
        for (const CAudioProcessBase* p : root->runList()) {
            if (p == child->process) {
                return true;
            }
        }
        return false;
    };
    block();
    ASSERT_FALSE(running("modMeterOut"));
    ASSERT_FALSE(running("modMeterIODiff"));
    ASSERT_FALSE(running("modGroupSolo"));
    const CAudioProcessBase* meterNode = root->findChild(CString("modMeterOut"))->process;
    ASSERT_NE(meterNode, nullptr) << "made with the graph's first build";

    struct Step {
        const char* what;
        std::function<void()> change;
        const char* node;
        bool runs;
    };
    const auto setSolo = [&](double v) { solo->setValue(0, nullptr, nullptr, v); };
    const Step steps[] = {
        {"output meter on", [&] { viz->addListen(outMeter); }, "modMeterOut", true},
        {"difference meter on", [&] { viz->addListen(diff); }, "modMeterIODiff", true},
        {"group 1 soloed", [&] { setSolo(1.0); }, "modGroupSolo", true},
        {"output meter off", [&] { viz->removeListen(outMeter); }, "modMeterOut", false},
        {"difference meter off", [&] { viz->removeListen(diff); }, "modMeterIODiff", false},
        {"group solo released", [&] { setSolo(0.0); }, "modGroupSolo", false},
        {"output meter on again", [&] { viz->addListen(outMeter); }, "modMeterOut", true},
        {"group 1 soloed again", [&] { setSolo(1.0); }, "modGroupSolo", true},
    };
    for (const Step& step : steps) {
        step.change(); // the editor's or the writer's side, before the block
        AudioThreadWatch watch;
        w->subBlocks.clear();
        w->process(inputs, outputs, 256);
        const std::string counts = watch.clean() ? std::string() : watch.describe();
        EXPECT_EQ(counts, "") << step.what;
        EXPECT_EQ(running(step.node), step.runs) << step.what;
        w->completeAudioWrites();
        for (int i = 0; i < 3; ++i) {
            block();
        }
    }
    EXPECT_EQ(root->findChild(CString("modMeterOut"))->process, meterNode) << "the same node, parked and back";

    // A new sample rate or channel count while the meter is parked (a host's setup between two
    // plays): it comes back in the new format, still without memory.
    const struct {
        const char* what;
        double rate;
        std::int32_t channels;
    } setups[] = {{"96 kHz", 96000.0, 2}, {"mono", 96000.0, 1}, {"stereo again", 44100.0, 2}};
    for (const auto& setup : setups) {
        viz->removeListen(outMeter);
        for (int i = 0; i < 4; ++i) {
            block();
        }
        ASSERT_FALSE(running("modMeterOut")) << setup.what;
        w->stopProcessing();
        w->setSampleRate(setup.rate);
        w->setChannelCounts(setup.channels, 0, setup.channels);
        w->startProcessing();
        block();
        viz->addListen(outMeter);
        AudioThreadWatch watch;
        w->subBlocks.clear();
        w->process(inputs, outputs, 256);
        EXPECT_TRUE(watch.clean()) << "output meter on, " << setup.what << ": " << watch.describe();
        w->completeAudioWrites();
        EXPECT_TRUE(running("modMeterOut")) << setup.what;
        EXPECT_EQ(meterNode->inputSampleRate(), setup.rate) << setup.what;
    }
}

TEST_F(FrameProcess, AMeterSwitchedOnAgainMeasuresAsOneThatNeverRan)
{
    // Two instances with the same seeds get the same audio. In the first, an editor shows the
    // output meter while a loud signal plays and closes it; when it opens again, the meter must
    // start from nothing, as the second instance's meter does, which opens only then: their
    // records are the same to the bit.
    constexpr std::int32_t kFrames = 256;
    std::vector<float> loud(kFrames, 0.9f);
    std::vector<float> quiet(kFrames, 0.25f);
    std::vector<float> left(kFrames);
    std::vector<float> right(kFrames);
    void* outputs[2] = {left.data(), right.data()};
    const auto run = [&](SubBlockWrapper* f, const std::vector<float>& signal) {
        const void* inputs[2] = {signal.data(), signal.data()};
        f->process(inputs, outputs, kFrames);
        f->completeAudioWrites();
    };
    const auto body = [](SubBlockWrapper* f) {
        CWriteSeqBuffer data;
        EXPECT_EQ(takeLines(f->getVizCollector()->writeVizData(data, 30.0)), std::vector<std::string>{});
        CBuffer<std::uint8_t> block;
        data.moveTo(block);
        return std::vector<std::uint8_t>(block.data(), block.data() + block.size());
    };
    std::vector<std::uint8_t> bodies[2];
    for (int instance = 0; instance < 2; ++instance) {
        CInstanceSeed::restartAt(7000);
        SubBlockWrapper* f = make(48000.0, [](SubBlockWrapper* g) { g->noiseGenerator().setState(7000, 0, 0); });
        CAudioVizCollector* viz = f->getVizCollector();
        CAudioVizCollector::CVizEntry& meter = viz->findOrAddViz(CString("plugin.modMain.modMeterOut"));
        if (instance == 0) {
            viz->addListen(meter);
        }
        for (int i = 0; i < 30; ++i) {
            run(f, loud); // the first meter holds a high peak
        }
        if (instance == 0) {
            body(f);
            viz->removeListen(meter);
        }
        for (int i = 0; i < 2; ++i) {
            run(f, quiet);
        }
        viz->addListen(meter);
        for (int i = 0; i < 40; ++i) {
            run(f, quiet);
        }
        bodies[instance] = body(f);
    }
    EXPECT_GT(bodies[0].size(), 100u) << "records were posted";
    EXPECT_TRUE(bodies[0] == bodies[1]) << "the meter switched on again measures as a new one";
}

// On every one of the reverb kernels' paths, with noise in and blocks of 512 and 300 samples in turn.
class FrameProcessSteady : public FrameProcess, public ::testing::WithParamInterface<KernelGroupPath> {
protected:
    // Room for what the watched blocks need on the test's side.
    void prepare(SubBlockWrapper* w)
    {
        w->reserveTimedEvents(8);
        w->subBlocks.reserve(64);
        std::uint32_t seed = 1;
        for (float& x : noise) {
            seed = seed * 1664525u + 1013904223u;
            x = static_cast<float>(seed >> 8) * 0x1p-24f - 0.5f;
        }
    }
    void block(SubBlockWrapper* w, int i)
    {
        const void* inputs[2] = {noise.data(), noise.data()};
        void* outputs[2] = {outL.data(), outR.data()};
        w->subBlocks.clear();
        w->process(inputs, outputs, i % 2 == 0 ? 512 : 300);
    }
    // The graph settles: links, buffers of both sizes, crossfades.
    void settle(SubBlockWrapper* w)
    {
        for (int i = 0; i < 40; ++i) {
            block(w, i);
        }
    }
    std::vector<float> noise = std::vector<float>(512);
    std::vector<float> outL = std::vector<float>(512);
    std::vector<float> outR = std::vector<float>(512);
};

TEST_P(FrameProcessSteady, SteadyProcessingNeitherAllocatesNorWaits)
{
    const ScopedReverbPath path(GetParam());
    if (!path.available()) {
        GTEST_SKIP() << "path not available on this CPU";
    }
    SubBlockWrapper* w = make();
    prepare(w);
    settle(w);
    AudioThreadWatch watch;
    for (int i = 0; i < 200; ++i) {
        block(w, i);
    }
    EXPECT_TRUE(watch.clean()) << watch.describe();
}

TEST_P(FrameProcessSteady, AutomatingEveryParameterToBothEndsNeitherAllocatesNorWaits)
{
    // Processing starts at the lowest complexity and no pre-delay, so automation that raises them
    // asks for more reverb units and a longer delay than were in use; nothing may be made for them
    // on the audio thread.
    const ScopedReverbPath path(GetParam());
    if (!path.available()) {
        GTEST_SKIP() << "path not available on this CPU";
    }
    std::vector<double> defaults;
    SubBlockWrapper* w = make(48000.0, [&](SubBlockWrapper* f) {
        CAudioExtParamList* params = f->getExtParamList();
        for (std::int32_t i = 0; i < params->count(); ++i) {
            CAudioExtParam* p = params->getParam(i);
            defaults.push_back(p->getDefaultNormalized());
            if (lowBytes(p->getExtName()) == "Cmplxit" || lowBytes(p->getExtName()) == "PreDly") {
                p->setNormalized(0.0);
            }
        }
    });
    CAudioExtParamList* params = w->getExtParamList();
    ASSERT_EQ(w->getCollector()->getParam("plugin.modMain.modReverb.complexity")->getValues().getValues(0)[0], 0.0);
    ASSERT_EQ(w->getCollector()->getParam("plugin.modMain.modReverb.predelay")->getValues().getValues(0)[0], 0.0);
    prepare(w);
    settle(w);
    // Each value is written as the host's automation writes it, but before the watch starts: the
    // write's own change and notice records are the parameter system's; watched here is what the
    // graph does when the blocks take the change up, from the first sweep of a fresh instance.
    AudioThreadWatch watch;
    for (std::int32_t i = 0; i < params->count(); ++i) {
        const std::string name = lowBytes(params->getParam(i)->getExtName());
        for (const double value : {0.0, 1.0, 0.0, defaults[static_cast<std::size_t>(i)]}) {
            params->getParam(i)->setNormalized(value);
            watch.restart();
            for (int b = 0; b < 4; ++b) {
                block(w, b);
            }
            const std::string seen = watch.clean() ? std::string() : watch.describe();
            EXPECT_EQ(seen, "") << name << " = " << value;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(KernelPaths, FrameProcessSteady,
                         ::testing::ValuesIn(kKernelGroupPaths),
                         [](const auto& info) { return std::string(kernelGroupPathName(info.param)); });

TEST_F(FrameProcess, AListenedMeterTakesNoMemoryFromItsFirstBlocksOn)
{
    // An editor shows the output meter and takes its records every few blocks, then stops taking
    // them for long enough that the queue is full and drops its oldest; it closes the meter and
    // opens it again. The meter's records were made when the editor asked to listen, so every
    // block from the first listened one on, the one that switches the meter on included, takes
    // and frees no memory and waits for nothing (no warm-up, also not after the reopening), and
    // the queue holds the newest records in order.
    SubBlockWrapper* w = make();
    CAudioVizCollector* viz = w->getVizCollector();
    CAudioVizCollector::CVizEntry& meter = viz->findOrAddViz(CString("plugin.modMain.modMeterOut"));
    constexpr std::int32_t kFrames = 4096; // about 8.5 meter records at 100 frames per second
    in.assign(2, std::vector<float>(kFrames, 0.25f));
    out.assign(2, std::vector<float>(kFrames, 0.0f));
    const void* inputs[2] = {in[0].data(), in[1].data()};
    void* outputs[2] = {out[0].data(), out[1].data()};
    const auto take = [&] {
        CWriteSeqBuffer body;
        EXPECT_EQ(takeLines(viz->writeVizData(body, 100.0)), std::vector<std::string>{});
        return body.getSize();
    };
    w->subBlocks.reserve(64);
    AudioThreadWatch watch;
    std::string counts;
    std::int32_t blocksRun = 0;
    const auto block = [&] {
        w->subBlocks.clear();
        watch.restart();
        w->process(inputs, outputs, kFrames);
        if (!watch.clean() && counts.empty()) {
            counts = "block " + std::to_string(blocksRun) + ": " + watch.describe();
        }
        ++blocksRun;
        w->completeAudioWrites();
    };
    viz->addListen(meter);
    for (int i = 0; i < 400; ++i) {
        const bool editorTakes = i < 120;
        block();
        ASSERT_EQ(meter.listenCount, 1);
        if (editorTakes && i % 4 == 3) {
            EXPECT_GT(take(), 100) << "block " << i;
        }
    }
    ASSERT_EQ(CAudioVizCollector::queuedRecords(meter), CAudioVizCollector::kMaxQueuedRecords);
    viz->removeListen(meter);
    block();
    EXPECT_EQ(meter.listenCount, 0);
    EXPECT_EQ(CAudioVizCollector::queuedRecords(meter), 0);
    viz->addListen(meter);
    for (int i = 0; i < 200; ++i) {
        block();
    }
    EXPECT_EQ(counts, "") << "the first watched block that was not clean";
    ASSERT_EQ(CAudioVizCollector::queuedRecords(meter), CAudioVizCollector::kMaxQueuedRecords);
    // Each channel of the meter posts its own records: per channel, times only rise.
    std::map<std::int32_t, double> newest;
    std::int32_t n = 0;
    for (const CAudioVizData* r = meter.handOver.load(); r != nullptr; r = r->next, ++n) {
        EXPECT_EQ(r->kind, CAudioVizData::kKindMeter);
        auto [at, isNew] = newest.try_emplace(r->channel, r->time);
        if (!isNew) {
            EXPECT_GT(r->time, at->second) << "record " << n << ", channel " << r->channel;
            at->second = r->time;
        }
    }
    EXPECT_EQ(n, CAudioVizCollector::kMaxQueuedRecords);
    const double streamEnd = blocksRun * double(kFrames) / 48000.0;
    for (const auto& [channel, time] : newest) {
        EXPECT_NEAR(time, streamEnd, 0.02) << "channel " << channel << ": the newest records stay, the oldest went";
    }
}

} // namespace
