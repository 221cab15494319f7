// The VST3 instance taken down by a host that breaks the rule that deactivation never overlaps a
// process call, as some hosts do when a plug-in is removed from a track that keeps processing.
// - One thread processes without pause, with automation, while another stops and deactivates the
//   instance, activates and starts it again (now and then at a new sample rate), and finally
//   terminates it, and a third changes programs through the controller meanwhile, as some hosts do
//   from a worker thread: nothing crashes and no sanitizer reports; the thread that processes never
//   takes memory or waits; processing resumes after every reactivation; every call after terminate
//   gives silence.
// - A process call held inside the instance: stopping, deactivating and terminating wait for it,
//   while calls that start meanwhile give silence at once; at the wait limit terminate releases
//   nothing and the last release keeps the instance, until the call has returned.
// - A host that sets up buses and processing while its audio thread already calls process, before
//   the first activation and again while active (an identical set-up, as some hosts repeat it):
//   nothing crashes, every call before the activation gives silence, and set-up while active waits
//   for the call inside (at the wait limit it changes nothing).
// - A host whose audio thread stops and starts processing between its blocks while its UI thread
//   sets up, deactivates and activates, or loads a state: those calls never run beside each other,
//   nothing crashes, every call answers kResultOk, and processing goes on. A stop or set-up that
//   waits for such a call on another thread gives up at the wait limit and changes nothing. A state
//   is read and checked before the load takes its turn: a stop on the audio thread does not wait
//   for the reading of a large state.
// - terminate beside a state load that is publishing what it changed waits for the load to be out
//   of it; the module's teardown waits for a host call inside (a state load, a bus arrangement, a
//   set-up) and turns later ones away.
// - terminate beside a parameter call on another thread (writing a value or the program, reading a
//   value, the information, a value's text or a text's value, a conversion, a program name), round
//   after round with initialize between: nothing it reads is removed under it.
// - The module's teardown with several instances whose calls never return waits one limit in all.

#include "Audio/CAudioExtParam.h"
#include "Audio/CAudioExtParamList.h"
#include "Audio/CAudioPreset.h"
#include "Audio/VST/VST3InstanceTestSupport.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"
#include "Platform/Clock.h"
#include "Vst3/hosting/MemoryStream.h"
#include "Vst3/hosting/ParameterChanges.h"
#include "support/AudioThreadWatch.h"
#include "support/StereoBlock.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace glent::test {
namespace {

constexpr std::int32_t kTeardownBlock = 256;
constexpr int kTeardownCycles = 1000;

// A point a host's object holds the thread that calls it at, until the test lets it go on.
class HoldPoint {
public:
    // The calling thread: waits until the test lets it go on.
    void hold()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        inside_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return goOn_; });
    }
    // Test thread: true once a call waits inside (within a minute).
    bool awaitInside()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(60), [this] { return inside_; });
    }
    void letGo()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        goOn_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool inside_ = false;
    bool goOn_ = false;
};

// The host's parameter changes for one process call that hold the call inside them, at its start,
// until the test lets it go on: a process call inside the instance for as long as a test wants.
class HeldParameterChanges : public Steinberg::Vst::ParameterChanges {
public:
    // One point for host parameter 1 (room size), which the call applies once it goes on.
    HeldParameterChanges() : ParameterChanges(1, 1)
    {
        std::int32_t index = 0;
        addParameterData(1, index)->addPoint(0, 0.75, index);
    }

    Steinberg::int32 getParameterCount() override
    {
        point_.hold();
        return ParameterChanges::getParameterCount();
    }
    bool awaitInside() { return point_.awaitInside(); }
    void letGo() { point_.letGo(); }

private:
    HoldPoint point_;
};

// A host's state stream that holds the call reading it at its first read: a state load inside the
// instance for as long as a test wants.
class HeldStream : public Steinberg::MemoryStream {
public:
    using MemoryStream::MemoryStream;

    Steinberg::tresult read(void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesRead) override
    {
        point_.hold();
        return MemoryStream::read(buffer, numBytes, numBytesRead);
    }
    bool awaitInside() { return point_.awaitInside(); }
    void letGo() { point_.letGo(); }

private:
    HoldPoint point_;
};

// The host loads state into plugin.
Steinberg::tresult loadState(kep::CAudioWrapperVST3* plugin, const std::string& state)
{
    auto stream = Steinberg::IPtr<Steinberg::MemoryStream>::adopt(new Steinberg::MemoryStream(state));
    return plugin->setState(stream.get());
}

// Stops a thread that loops until stop, and joins it: now, or on every way out of a test, a failed
// assertion included.
struct TeardownThreadStop {
    std::atomic<bool>& stop;
    std::thread& thread;
    void now()
    {
        stop.store(true, std::memory_order_release);
        if (thread.joinable()) {
            thread.join();
        }
    }
    ~TeardownThreadStop() { now(); }
};

// A monotonic clock for the process gate's waits that stands still until the test moves it, and
// counts its readings (only a waiting closer reads it while the test runs).
class TeardownClock {
public:
    TeardownClock() { kep::platform::setClockSource(&TeardownClock::read, this); }
    ~TeardownClock() { kep::platform::setClockSource(nullptr, nullptr); }
    TeardownClock(const TeardownClock&) = delete;
    TeardownClock& operator=(const TeardownClock&) = delete;

    std::uint64_t readings() const noexcept { return readings_.load(std::memory_order_acquire); }
    void advance(std::uint64_t nanos) noexcept { now_.fetch_add(nanos, std::memory_order_acq_rel); }

private:
    static std::uint64_t read(void* context)
    {
        auto* self = static_cast<TeardownClock*>(context);
        self->readings_.fetch_add(1, std::memory_order_acq_rel);
        return self->now_.load(std::memory_order_acquire);
    }
    std::atomic<std::uint64_t> now_{1'000'000'000};
    std::atomic<std::uint64_t> readings_{0};
};

// On every way out of a test, a failed assertion included: lets the held threads go on, then
// joins them.
class LetGoAndJoin {
public:
    LetGoAndJoin(std::function<void()> letGo, std::initializer_list<std::thread*> threads)
        : letGo_(std::move(letGo)), threads_(threads)
    {
    }
    ~LetGoAndJoin()
    {
        letGo_();
        for (std::thread* thread : threads_) {
            if (thread->joinable()) {
                thread->join();
            }
        }
    }
    LetGoAndJoin(const LetGoAndJoin&) = delete;
    LetGoAndJoin& operator=(const LetGoAndJoin&) = delete;

private:
    std::function<void()> letGo_;
    std::vector<std::thread*> threads_;
};

// Waits, for at most a minute, until a closer waits (it reads clock) or done is set.
void awaitWaitOrDone(const TeardownClock& clock, const std::atomic<bool>& done)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (clock.readings() == 0 && !done.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < until) {
        std::this_thread::yield();
    }
}

// Moves clock on, step by step, until done is set: a closer's wait gives up at the limit.
void moveClockUntilDone(TeardownClock& clock, const std::atomic<bool>& done)
{
    while (!done.load(std::memory_order_acquire)) {
        clock.advance(100'000'000);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

class VST3TeardownConcurrency : public VST3InstanceFixture {
protected:
    // Points for host parameters 1 to 4 (room size to pre-delay) at three offsets; variant moves
    // the values.
    static std::unique_ptr<Steinberg::Vst::ParameterChanges> automation(int variant)
    {
        auto changes = std::make_unique<Steinberg::Vst::ParameterChanges>(4, 4);
        for (std::int32_t id = 1; id <= 4; ++id) {
            std::int32_t index = 0;
            Steinberg::Vst::IParamValueQueue* queue =
                changes->addParameterData(static_cast<Steinberg::Vst::ParamID>(id), index);
            for (const std::int32_t offset : {0, 100 + id, kTeardownBlock - 1}) {
                queue->addPoint(offset, ((variant * 5 + id + offset) % 9) / 8.0, index);
            }
        }
        return changes;
    }

    // Both inputs of block hold a sawtooth of the period, at a quarter of full scale.
    static void fillSawtooth(StereoBlock<float>& block, int period)
    {
        const int half = period / 2;
        for (auto& channel : block.in) {
            for (std::size_t i = 0; i < channel.size(); ++i) {
                channel[i] = 0.25f * static_cast<float>(static_cast<int>(i) % period - half) / static_cast<float>(half);
            }
        }
    }

    // The state of the instance as a host saves it.
    std::string savedState()
    {
        auto saved = Steinberg::IPtr<Steinberg::MemoryStream>::adopt(new Steinberg::MemoryStream);
        EXPECT_EQ(instance->getState(saved.get()), Steinberg::kResultOk);
        return saved->bytes();
    }

    // True when eight blocks of a constant input processed in a row end with sound.
    static bool processingGivesSound(kep::CAudioWrapperVST3* plugin)
    {
        StereoBlock<float> block(kTeardownBlock);
        std::fill(block.in[0].begin(), block.in[0].end(), 0.5f);
        std::fill(block.in[1].begin(), block.in[1].end(), 0.5f);
        for (int i = 0; i < 8; ++i) {
            if (plugin->process(block.data) != Steinberg::kResultOk) {
                return false;
            }
        }
        return !isSilent(block);
    }

    template <typename Sample> static bool isSilent(const StereoBlock<Sample>& block)
    {
        for (const auto& channel : block.out) {
            if (std::any_of(channel.begin(), channel.end(), [](Sample s) { return s != Sample(0); })) {
                return false;
            }
        }
        return true;
    }
};

TEST_F(VST3TeardownConcurrency, ProcessingThroughDeactivationCyclesAndTerminateIsSafeAndSilentAfterwards)
{
    make();
    ASSERT_TRUE(setUp(48000.0, kTeardownBlock));
    kep::CAudioWrapperVST3* plugin = instance.get();

    std::unique_ptr<Steinberg::Vst::ParameterChanges> variants[] = {automation(0), automation(1)};
    StereoBlock<float> block(kTeardownBlock);
    fillSawtooth(block, 29);

    std::atomic<bool> stop{false};
    std::atomic<bool> terminated{false};
    std::atomic<long> calls{0};
    // The control thread counts reactivations; the audio thread notes the count at the start of
    // its last call that gave sound.
    std::atomic<long> reactivations{0};
    std::atomic<long> audibleSince{-1};
    std::atomic<long> callsAfterTerminate{0};
    long audibleAfterTerminate = 0;
    std::string audioCounts;
    std::thread audio([&] {
        AudioThreadWatch watch;
        for (long b = 0; !stop.load(std::memory_order_acquire); ++b) {
            const bool after = terminated.load(std::memory_order_acquire);
            const long since = reactivations.load(std::memory_order_acquire);
            for (auto& channel : block.out) {
                std::fill(channel.begin(), channel.end(), -99.f);
            }
            block.data.inputParameterChanges = variants[b % 2].get();
            EXPECT_EQ(plugin->process(block.data), Steinberg::kResultOk);
            const bool silent = isSilent(block);
            if (!silent) {
                audibleSince.store(since, std::memory_order_release);
            }
            if (after) {
                audibleAfterTerminate += silent ? 0 : 1;
                callsAfterTerminate.fetch_add(1, std::memory_order_release);
            }
            calls.fetch_add(1, std::memory_order_release);
        }
        audioCounts = watch.clean() ? std::string() : watch.describe();
    });
    TeardownThreadStop audioStop{stop, audio};

    // Waits, for as long as a loaded sanitizer build may need, until value(count) holds.
    const auto await = [](const std::atomic<long>& count, auto value) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!value(count.load(std::memory_order_acquire)) && std::chrono::steady_clock::now() < until) {
            std::this_thread::yield();
        }
        return value(count.load(std::memory_order_acquire));
    };
    const auto awaitMore = [&](const std::atomic<long>& count) {
        const long from = count.load(std::memory_order_acquire);
        return await(count, [from](long n) { return n > from; });
    };

    // The host's worker thread changes programs until the removal begins.
    std::atomic<bool> stopPrograms{false};
    std::thread programs([&] {
        for (int i = 0; !stopPrograms.load(std::memory_order_acquire); ++i) {
            plugin->setParamNormalized(kep::CAudioWrapperVST3::kProgramParamId, (i % 5) / 4.0);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    TeardownThreadStop programsStop{stopPrograms, programs};
    for (int cycle = 0; cycle < kTeardownCycles; ++cycle) {
        ASSERT_EQ(plugin->setProcessing(false), Steinberg::kResultOk) << "cycle " << cycle;
        ASSERT_EQ(plugin->setActive(false), Steinberg::kResultOk) << "cycle " << cycle;
        if (cycle % 100 == 50) {
            // A host changes the rate while the instance is inactive.
            Steinberg::Vst::ProcessSetup setup{Steinberg::Vst::kRealtime, Steinberg::Vst::kSample32, kTeardownBlock,
                                               cycle % 200 == 50 ? 44100.0 : 48000.0};
            ASSERT_EQ(plugin->setupProcessing(setup), Steinberg::kResultOk) << "cycle " << cycle;
        }
        ASSERT_EQ(plugin->setActive(true), Steinberg::kResultOk) << "cycle " << cycle;
        ASSERT_EQ(plugin->setProcessing(true), Steinberg::kResultOk) << "cycle " << cycle;
        const long now = reactivations.fetch_add(1, std::memory_order_acq_rel) + 1;
        if (cycle % 100 == 0) {
            // Processing resumes after a reactivation: a call that starts after it gives sound.
            ASSERT_TRUE(await(audibleSince, [now](long n) { return n == now; })) << "cycle " << cycle;
        }
    }
    programsStop.now();
    ASSERT_TRUE(awaitMore(calls));

    // The host removes the plug-in while its audio thread still runs.
    EXPECT_EQ(plugin->setProcessing(false), Steinberg::kResultOk);
    EXPECT_EQ(plugin->setActive(false), Steinberg::kResultOk);
    EXPECT_EQ(plugin->terminate(), Steinberg::kResultOk);
    terminated.store(true, std::memory_order_release);
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(awaitMore(callsAfterTerminate));
    }
    audioStop.now();

    EXPECT_EQ(audioCounts, "") << "the thread that processes, over " << calls.load() << " calls";
    EXPECT_EQ(audibleAfterTerminate, 0) << "of " << callsAfterTerminate.load() << " calls after terminate";
}

// Counts the log lines that contain text.
std::size_t teardownLogLines(const std::string& log, const std::string& text)
{
    std::size_t count = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size())) {
        ++count;
    }
    return count;
}

// A block whose call must not touch the instance: sound in, a point for host parameter 1.
template <typename Sample> void expectTeardownSilenceAtOnce(kep::CAudioWrapperVST3* plugin)
{
    StereoBlock<Sample> block(kTeardownBlock);
    for (auto& channel : block.in) {
        std::fill(channel.begin(), channel.end(), Sample(0.5));
    }
    const double before = plugin->getExtParamList()->getParam(1)->getCachedNormalized();
    Steinberg::Vst::ParameterChanges changes(1, 1);
    std::int32_t index = 0;
    changes.addParameterData(1, index)->addPoint(0, before < 0.5 ? 0.9 : 0.1, index);
    block.data.inputParameterChanges = &changes;
    EXPECT_EQ(plugin->process(block.data), Steinberg::kResultOk);
    for (const auto& channel : block.out) {
        EXPECT_EQ(std::count(channel.begin(), channel.end(), Sample(0)), kTeardownBlock)
            << sizeof(Sample) * 8 << "-bit";
    }
    EXPECT_EQ(block.outBus.silenceFlags, 3u);
    EXPECT_EQ(plugin->getExtParamList()->getParam(1)->getCachedNormalized(), before);
}

TEST_F(VST3TeardownConcurrency, EndingProcessingWaitsForTheCallInsideAndCallsStartedMeanwhileGiveSilence)
{
    make();
    ASSERT_TRUE(setUp(48000.0, kTeardownBlock));
    kep::CAudioWrapperVST3* plugin = instance.get();
    TeardownClock clock;
    HeldParameterChanges held;
    StereoBlock<float> heldBlock(kTeardownBlock);
    for (auto& channel : heldBlock.in) {
        std::fill(channel.begin(), channel.end(), 0.5f);
    }
    heldBlock.data.inputParameterChanges = &held;
    Steinberg::tresult heldResult = Steinberg::kInternalError;
    std::thread audio([&] { heldResult = plugin->process(heldBlock.data); });
    ASSERT_TRUE(held.awaitInside());

    // The host removes the plug-in from its main thread meanwhile.
    std::atomic<int> returned{0};
    Steinberg::tresult results[3] = {Steinberg::kInternalError, Steinberg::kInternalError, Steinberg::kInternalError};
    std::thread host([&] {
        results[0] = plugin->setProcessing(false);
        returned.store(1, std::memory_order_release);
        results[1] = plugin->setActive(false);
        returned.store(2, std::memory_order_release);
        results[2] = plugin->terminate();
        returned.store(3, std::memory_order_release);
    });
    struct Finish {
        HeldParameterChanges& held;
        std::thread& audio;
        std::thread& host;
        ~Finish()
        {
            held.letGo();
            for (std::thread* thread : {&audio, &host}) {
                if (thread->joinable()) {
                    thread->join();
                }
            }
        }
    } finish{held, audio, host};

    // Stopping waits for the call inside, reading the clock as it waits.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (clock.readings() == 0 && returned.load(std::memory_order_acquire) == 0 &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::yield();
    }
    ASSERT_GT(clock.readings(), 0u) << returned.load() << " of the host's 3 calls returned with a process call inside";
    // A call that starts meanwhile, as another render thread of the host makes it, touches nothing.
    expectTeardownSilenceAtOnce<float>(plugin);
    expectTeardownSilenceAtOnce<double>(plugin);
    EXPECT_EQ(returned.load(std::memory_order_acquire), 0);

    // The call inside takes two seconds: that is logged once it has returned.
    clock.advance(2'000'000'000);
    held.letGo();
    audio.join();
    host.join();
    EXPECT_EQ(heldResult, Steinberg::kResultOk);
    EXPECT_EQ(std::count(heldBlock.out[0].begin(), heldBlock.out[0].end(), -99.f), 0) << "the call inside finished";
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(results[i], Steinberg::kResultOk) << "host call " << i;
    }
    EXPECT_EQ(teardownLogLines(log->text(), "CAudioWrapperVST3::setProcessing waited 2.0"), 1u) << log->text();
    EXPECT_EQ(teardownLogLines(log->text(), "waited"), 1u) << log->text();
}

TEST_F(VST3TeardownConcurrency, AtTheWaitLimitNothingIsReleasedUnderTheCallAndTheLastReleaseKeepsTheInstance)
{
    make();
    ASSERT_TRUE(setUp(48000.0, kTeardownBlock));
    // The test holds the only reference.
    kep::CAudioWrapperVST3* plugin = instance.get();
    plugin->addRef();
    instance.reset();
    const Steinberg::int32 parameters = plugin->getParameterCount();
    ASSERT_GT(parameters, 0);

    TeardownClock clock;
    HeldParameterChanges held;
    StereoBlock<float> heldBlock(kTeardownBlock);
    heldBlock.data.inputParameterChanges = &held;
    Steinberg::tresult heldResult = Steinberg::kInternalError;
    std::thread audio([&] { heldResult = plugin->process(heldBlock.data); });
    struct Finish {
        HeldParameterChanges& held;
        std::thread& audio;
        ~Finish()
        {
            held.letGo();
            if (audio.joinable()) {
                audio.join();
            }
        }
    } finish{held, audio};
    ASSERT_TRUE(held.awaitInside());

    // A host call on its main thread while the clock runs on; answers what the call answered.
    const auto withTimePassing = [&clock](auto call) {
        std::atomic<bool> done{false};
        decltype(call()) result{};
        std::thread host([&] {
            result = call();
            done.store(true, std::memory_order_release);
        });
        while (!done.load(std::memory_order_acquire)) {
            clock.advance(100'000'000);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        host.join();
        return result;
    };
    EXPECT_EQ(withTimePassing([&] { return plugin->terminate(); }), Steinberg::kResultFalse);
    EXPECT_EQ(plugin->getParameterCount(), parameters) << "the host parameters stay for the call inside";
    withTimePassing([&] { return plugin->release(); });
    ASSERT_EQ(plugin->getRefCount(), 1u) << "the instance stays for the call inside";
    EXPECT_EQ(teardownLogLines(log->text(), "CAudioWrapperVST3::terminate: a process call on another thread has not "
                                            "returned after 5 s"),
              1u)
        << log->text();
    EXPECT_EQ(teardownLogLines(log->text(), "CAudioWrapperVST3::release: a process call"), 1u) << log->text();

    // The call comes back at last and finds the instance whole; then both go through.
    held.letGo();
    audio.join();
    EXPECT_EQ(heldResult, Steinberg::kResultOk);
    EXPECT_EQ(std::count(heldBlock.out[0].begin(), heldBlock.out[0].end(), -99.f), 0);
    EXPECT_EQ(plugin->terminate(), Steinberg::kResultOk);
    EXPECT_EQ(plugin->getParameterCount(), 0);
    EXPECT_EQ(plugin->release(), 0u);
}

TEST_F(VST3TeardownConcurrency, SetUpBeforeTheFirstActivationAndAgainWhileActiveNeverRunsBesideAProcessCall)
{
    make();
    kep::CAudioWrapperVST3* plugin = instance.get();
    const std::unique_ptr<Steinberg::Vst::ParameterChanges> variants[] = {automation(0), automation(1)};
    StereoBlock<float> block(kTeardownBlock);
    fillSawtooth(block, 31);

    // The phase: 0 before the activation, 1 after it, then one more for each set-up while active.
    // The audio thread notes the phase its last call that gave sound started in; a call that gave
    // sound and still finds phase 0 when it has returned ran before the activation.
    std::atomic<bool> stop{false};
    std::atomic<long> phase{0};
    std::atomic<long> calls{0};
    std::atomic<long> audibleSince{-1};
    long audibleBeforeActivation = 0;
    std::string audioCounts;
    std::thread audio([&] {
        AudioThreadWatch watch;
        for (long b = 0; !stop.load(std::memory_order_acquire); ++b) {
            const long since = phase.load(std::memory_order_acquire);
            for (auto& channel : block.out) {
                std::fill(channel.begin(), channel.end(), -99.f);
            }
            block.data.inputParameterChanges = variants[b % 2].get();
            EXPECT_EQ(plugin->process(block.data), Steinberg::kResultOk);
            if (!isSilent(block)) {
                audibleBeforeActivation += phase.load(std::memory_order_acquire) == 0 ? 1 : 0;
                audibleSince.store(since, std::memory_order_release);
            }
            calls.fetch_add(1, std::memory_order_release);
        }
        audioCounts = watch.clean() ? std::string() : watch.describe();
    });
    TeardownThreadStop audioStop{stop, audio};
    const auto awaitCall = [&calls] {
        const long from = calls.load(std::memory_order_acquire);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (calls.load(std::memory_order_acquire) == from && std::chrono::steady_clock::now() < until) {
            std::this_thread::yield();
        }
        return calls.load(std::memory_order_acquire) > from;
    };

    // Before the first activation: buses and rates change under the calls.
    for (int cycle = 0; cycle < 100; ++cycle) {
        Steinberg::Vst::SpeakerArrangement in =
            cycle % 2 == 0 ? Steinberg::Vst::SpeakerArr::kMono : Steinberg::Vst::SpeakerArr::kStereo;
        Steinberg::Vst::SpeakerArrangement out = Steinberg::Vst::SpeakerArr::kStereo;
        plugin->setBusArrangements(&in, 1, &out, 1);
        Steinberg::Vst::ProcessSetup setup{Steinberg::Vst::kRealtime, Steinberg::Vst::kSample32, kTeardownBlock,
                                           cycle % 3 == 0 ? 44100.0 : 48000.0};
        ASSERT_EQ(plugin->setupProcessing(setup), Steinberg::kResultOk) << "cycle " << cycle;
        if (cycle % 10 == 0) {
            ASSERT_TRUE(awaitCall()) << "cycle " << cycle;
        }
    }
    phase.store(1, std::memory_order_release);
    ASSERT_TRUE(setUp(48000.0, kTeardownBlock));

    // While active, the host repeats its set-up.
    Steinberg::Vst::ProcessSetup same{Steinberg::Vst::kRealtime, Steinberg::Vst::kSample32, kTeardownBlock, 48000.0};
    for (int cycle = 0; cycle < 300; ++cycle) {
        phase.store(cycle + 2, std::memory_order_release);
        ASSERT_EQ(plugin->setupProcessing(same), Steinberg::kResultOk) << "cycle " << cycle;
        if (cycle % 10 == 0) {
            ASSERT_TRUE(awaitCall()) << "cycle " << cycle;
        }
    }
    // Processing goes on after the last set-up: a call that starts after it gives sound.
    phase.store(1000, std::memory_order_release);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (audibleSince.load(std::memory_order_acquire) != 1000 && std::chrono::steady_clock::now() < until) {
        std::this_thread::yield();
    }
    EXPECT_EQ(audibleSince.load(std::memory_order_acquire), 1000);
    audioStop.now();
    EXPECT_EQ(audibleBeforeActivation, 0) << "of " << calls.load() << " calls";
    EXPECT_EQ(audioCounts, "") << "the thread that processes, over " << calls.load() << " calls";
}

TEST_F(VST3TeardownConcurrency, SetUpWhileActiveWaitsForTheCallInsideAndAtTheWaitLimitChangesNothing)
{
    make();
    ASSERT_TRUE(setUp(48000.0, kTeardownBlock));
    kep::CAudioWrapperVST3* plugin = instance.get();
    TeardownClock clock;

    // A host call made while a process call is held inside, answered as it answers.
    struct HeldCall {
        explicit HeldCall(kep::CAudioWrapperVST3* instance) : plugin(instance) {}
        kep::CAudioWrapperVST3* plugin;
        HeldParameterChanges held;
        StereoBlock<float> block{kTeardownBlock};
        std::thread audio;
        std::thread host;
        std::atomic<bool> returned{false};
        Steinberg::tresult result = Steinberg::kInternalError;

        void start(double rate)
        {
            block.data.inputParameterChanges = &held;
            audio = std::thread([this] { plugin->process(block.data); });
            ASSERT_TRUE(held.awaitInside());
            host = std::thread([this, rate] {
                Steinberg::Vst::ProcessSetup setup{Steinberg::Vst::kRealtime, Steinberg::Vst::kSample32, kTeardownBlock,
                                                   rate};
                result = plugin->setupProcessing(setup);
                returned.store(true, std::memory_order_release);
            });
        }
        void finish()
        {
            held.letGo();
            for (std::thread* thread : {&audio, &host}) {
                if (thread->joinable()) {
                    thread->join();
                }
            }
        }
        ~HeldCall() { finish(); }
    };

    {
        // An identical set-up waits for the call inside, reading the clock as it waits; calls that
        // start meanwhile touch nothing.
        HeldCall call(plugin);
        ASSERT_NO_FATAL_FAILURE(call.start(48000.0));
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (clock.readings() == 0 && !call.returned.load(std::memory_order_acquire) &&
               std::chrono::steady_clock::now() < until) {
            std::this_thread::yield();
        }
        ASSERT_GT(clock.readings(), 0u) << "setupProcessing returned with a process call inside";
        expectTeardownSilenceAtOnce<float>(plugin);
        EXPECT_FALSE(call.returned.load(std::memory_order_acquire));
        call.finish();
        EXPECT_EQ(call.result, Steinberg::kResultOk);
    }
    {
        // A call that does not return within the limit: the rate stays.
        HeldCall call(plugin);
        ASSERT_NO_FATAL_FAILURE(call.start(44100.0));
        while (!call.returned.load(std::memory_order_acquire)) {
            clock.advance(100'000'000);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        call.finish();
        EXPECT_EQ(call.result, Steinberg::kResultFalse);
        EXPECT_EQ(plugin->getSampleRate(), 48000.0);
        EXPECT_EQ(teardownLogLines(log->text(), "CAudioWrapperVST3::setupProcessing: a process call on another "
                                                "thread has not returned after 5 s"),
                  1u)
            << log->text();
    }
    // Processing goes on.
    EXPECT_TRUE(processingGivesSound(plugin));
}

TEST_F(VST3TeardownConcurrency, StartAndStopWaitForAStateLoadOnAnotherThreadAndAtTheWaitLimitChangeNothing)
{
    make();
    ASSERT_TRUE(setUp(48000.0, kTeardownBlock));
    kep::CAudioWrapperVST3* plugin = instance.get();
    const std::string state = savedState();
    TeardownClock clock;

    // A state load on the host's UI thread held inside the instance as it applies the state (it
    // holds the closers' turn), while another thread makes call.
    struct HeldLoad {
        HeldLoad(kep::CAudioWrapperVST3* instance, const std::string& state) : plugin(instance), bytes(state)
        {
            plugin->processGate().setTurnHookForTests([this] {
                if (!held.exchange(true)) {
                    point.hold();
                }
            });
        }
        kep::CAudioWrapperVST3* plugin;
        std::string bytes;
        HoldPoint point;
        std::atomic<bool> held{false};
        std::thread ui;
        std::thread other;
        std::atomic<bool> returned{false};
        Steinberg::tresult loaded = Steinberg::kInternalError;
        Steinberg::tresult result = Steinberg::kInternalError;

        void start(std::function<Steinberg::tresult()> call)
        {
            ui = std::thread([this] { loaded = loadState(plugin, bytes); });
            ASSERT_TRUE(point.awaitInside());
            other = std::thread([this, call] {
                result = call();
                returned.store(true, std::memory_order_release);
            });
        }
        void finish()
        {
            point.letGo();
            for (std::thread* thread : {&ui, &other}) {
                if (thread->joinable()) {
                    thread->join();
                }
            }
            plugin->processGate().setTurnHookForTests(nullptr);
        }
        ~HeldLoad() { finish(); }
    };

    {
        // The audio thread stops processing between its blocks: it waits for the load's apply,
        // reading the clock as it waits, and stops once the load has returned.
        HeldLoad load(plugin, state);
        ASSERT_NO_FATAL_FAILURE(load.start([plugin] { return plugin->setProcessing(false); }));
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (clock.readings() == 0 && !load.returned.load(std::memory_order_acquire) &&
               std::chrono::steady_clock::now() < until) {
            std::this_thread::yield();
        }
        ASSERT_GT(clock.readings(), 0u) << "setProcessing returned while a state load ran";
        EXPECT_FALSE(load.returned.load(std::memory_order_acquire));
        load.finish();
        EXPECT_EQ(load.loaded, Steinberg::kResultOk);
        EXPECT_EQ(load.result, Steinberg::kResultOk);
    }
    {
        // A load that does not return within the limit: the set-up changes nothing.
        HeldLoad load(plugin, state);
        Steinberg::Vst::ProcessSetup setup{Steinberg::Vst::kRealtime, Steinberg::Vst::kSample32, kTeardownBlock,
                                           44100.0};
        ASSERT_NO_FATAL_FAILURE(load.start([plugin, &setup] { return plugin->setupProcessing(setup); }));
        while (!load.returned.load(std::memory_order_acquire)) {
            clock.advance(100'000'000);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        load.finish();
        EXPECT_EQ(load.loaded, Steinberg::kResultOk);
        EXPECT_EQ(load.result, Steinberg::kResultFalse);
        EXPECT_EQ(plugin->getSampleRate(), 48000.0);
        EXPECT_EQ(teardownLogLines(log->text(), "CAudioWrapperVST3::setupProcessing: a call on another thread that "
                                                "sets up, starts or stops processing has not returned after 5 s"),
                  1u)
            << log->text();
    }
    // Processing starts again and goes on.
    ASSERT_EQ(plugin->setProcessing(true), Steinberg::kResultOk);
    EXPECT_TRUE(processingGivesSound(plugin));
}

TEST_F(VST3TeardownConcurrency, TerminateBesideAStateLoadWaitsUntilTheLoadHasPublishedWhatItChanged)
{
    make();
    ASSERT_TRUE(setUp(48000.0, kTeardownBlock));
    kep::CAudioWrapperVST3* plugin = instance.get();
    const std::string state = savedState();

    {
        // The load is held as it is about to give the host parameters their new values; terminate
        // on another thread meanwhile waits, reading the clock, and goes on once the load is out.
        TeardownClock clock;
        HoldPoint publishing;
        std::atomic<bool> held{false};
        plugin->setPublishHookForTests([&] {
            if (!held.exchange(true)) {
                publishing.hold();
            }
        });
        Steinberg::tresult loaded = Steinberg::kInternalError;
        Steinberg::tresult terminated = Steinberg::kInternalError;
        std::atomic<bool> terminateReturned{false};
        std::thread ui([&] { loaded = loadState(plugin, state); });
        std::thread closer;
        const LetGoAndJoin finish([&] { publishing.letGo(); }, {&ui, &closer});
        ASSERT_TRUE(publishing.awaitInside());
        closer = std::thread([&] {
            terminated = plugin->terminate();
            terminateReturned.store(true, std::memory_order_release);
        });
        awaitWaitOrDone(clock, terminateReturned);
        EXPECT_FALSE(terminateReturned.load(std::memory_order_acquire))
            << "terminate released the host parameters while a load was publishing its values";
        publishing.letGo();
        ui.join();
        closer.join();
        plugin->setPublishHookForTests(nullptr);
        EXPECT_EQ(loaded, Steinberg::kResultOk);
        EXPECT_EQ(terminated, Steinberg::kResultOk);
        EXPECT_EQ(plugin->getParameterCount(), 0);
    }

    // Rounds of both at full speed, terminate started at staggered moments of the load.
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(plugin->initialize(static_cast<Steinberg::Vst::IHostApplication*>(host.get())), Steinberg::kResultOk);
        std::atomic<bool> loading{false};
        Steinberg::tresult loaded = Steinberg::kInternalError;
        std::thread ui([&] {
            loading.store(true, std::memory_order_release);
            loaded = loadState(plugin, state);
        });
        while (!loading.load(std::memory_order_acquire)) {
            std::this_thread::yield();
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100 * (round % 10)));
        EXPECT_EQ(plugin->terminate(), Steinberg::kResultOk);
        ui.join();
        // A load that comes once terminate has begun is turned away.
        EXPECT_TRUE(loaded == Steinberg::kResultOk || loaded == Steinberg::kResultFalse) << loaded;
        EXPECT_EQ(plugin->getParameterCount(), 0);
    }
}

// A host call on another thread that the module's teardown finds inside the instance.
struct CallInside {
    const char* name;
    Steinberg::tresult (*call)(kep::CAudioWrapperVST3* plugin, const std::string& state);
};

Steinberg::tresult setUpAt44100(kep::CAudioWrapperVST3* plugin, const std::string&)
{
    Steinberg::Vst::ProcessSetup setup{Steinberg::Vst::kRealtime, Steinberg::Vst::kSample32, kTeardownBlock, 44100.0};
    return plugin->setupProcessing(setup);
}

Steinberg::tresult arrangeMono(kep::CAudioWrapperVST3* plugin, const std::string&)
{
    Steinberg::Vst::SpeakerArrangement in = Steinberg::Vst::SpeakerArr::kMono;
    Steinberg::Vst::SpeakerArrangement out = Steinberg::Vst::SpeakerArr::kMono;
    return plugin->setBusArrangements(&in, 1, &out, 1);
}

TEST_F(VST3TeardownConcurrency, TheModuleTeardownWaitsForAHostCallInsideAndTurnsLaterOnesAway)
{
    const CallInside calls[] = {{"setState", loadState}, {"setBusArrangements", arrangeMono},
                                {"setupProcessing", setUpAt44100}};
    for (const CallInside& c : calls) {
        SCOPED_TRACE(c.name);
        make();
        ASSERT_TRUE(setUp(48000.0, kTeardownBlock));
        kep::CAudioWrapperVST3* plugin = instance.get();
        const std::string state = savedState();
        TeardownClock clock;
        // The call is held as it has taken the closers' turn, about to change the instance.
        HoldPoint working;
        std::atomic<int> turns{0};
        plugin->processGate().setTurnHookForTests([&] {
            if (turns.fetch_add(1) == 0) {
                working.hold();
            }
        });
        Steinberg::tresult result = Steinberg::kInternalError;
        std::thread caller([&] { result = c.call(plugin, state); });
        std::thread teardown;
        std::atomic<bool> tornDown{false};
        bool callsLeft = false;
        const LetGoAndJoin finish([&] { working.letGo(); }, {&caller, &teardown});
        ASSERT_TRUE(working.awaitInside());
        teardown = std::thread([&] {
            kep::CProcessCallGate::shutAll("Module teardown", callsLeft);
            tornDown.store(true, std::memory_order_release);
        });
        awaitWaitOrDone(clock, tornDown);
        EXPECT_FALSE(tornDown.load(std::memory_order_acquire)) << "the teardown went on with a call inside";
        working.letGo();
        caller.join();
        teardown.join();
        EXPECT_TRUE(callsLeft);
        EXPECT_TRUE(result == Steinberg::kResultOk || result == Steinberg::kResultTrue) << result;
        // A call after the teardown touches nothing.
        const int before = turns.load();
        EXPECT_EQ(c.call(plugin, state), Steinberg::kResultFalse);
        EXPECT_EQ(turns.load(), before);
        plugin->processGate().setTurnHookForTests(nullptr);
        // The last release keeps an instance after the teardown; nothing was freed here, and the
        // next test starts the shared objects again: it goes now.
        dropInstance();
        delete plugin;
    }
}

// A call of the host's that reads or writes the host parameters, as a control surface or an
// automation display makes it on a thread of its own. i varies the call; false when the answer is
// none that such a call may give, before, during or after terminate.
struct ParameterCall {
    const char* name;
    bool (*call)(kep::CAudioWrapperVST3* plugin, int i);
};

constexpr Steinberg::int32 kTeardownHostParameters = 17; // sixteen, then the program

bool writesAParameter(kep::CAudioWrapperVST3* plugin, int i)
{
    const Steinberg::tresult result = plugin->setParamNormalized(1 + i % 4, (i % 9) / 8.0);
    return result == Steinberg::kResultTrue || result == Steinberg::kResultFalse;
}

bool choosesAProgram(kep::CAudioWrapperVST3* plugin, int i)
{
    const Steinberg::tresult result =
        plugin->setParamNormalized(kep::CAudioWrapperVST3::kProgramParamId, (i % 5) / 19.0);
    return result == Steinberg::kResultTrue || result == Steinberg::kResultFalse;
}

bool readsAValue(kep::CAudioWrapperVST3* plugin, int i)
{
    const double value = plugin->getParamNormalized(static_cast<Steinberg::Vst::ParamID>(i % 16));
    return value >= 0.0 && value <= 1.0;
}

bool readsTheInformation(kep::CAudioWrapperVST3* plugin, int i)
{
    Steinberg::Vst::ParameterInfo info{};
    const Steinberg::int32 index = i % kTeardownHostParameters;
    const Steinberg::tresult result = plugin->getParameterInfo(index, info);
    const Steinberg::Vst::ParamID id = index == kTeardownHostParameters - 1
                                           ? kep::CAudioWrapperVST3::kProgramParamId
                                           : static_cast<Steinberg::Vst::ParamID>(index);
    return result == Steinberg::kResultFalse || (result == Steinberg::kResultTrue && info.id == id);
}

bool formatsAValue(kep::CAudioWrapperVST3* plugin, int i)
{
    Steinberg::Vst::String128 text{};
    const Steinberg::Vst::ParamID id =
        i % 5 == 0 ? kep::CAudioWrapperVST3::kProgramParamId : static_cast<Steinberg::Vst::ParamID>(i % 16);
    const Steinberg::tresult result = plugin->getParamStringByValue(id, (i % 7) / 6.0, text);
    return result == Steinberg::kResultFalse ||
           (result == Steinberg::kResultTrue && (text[0] != 0 || id == kep::CAudioWrapperVST3::kProgramParamId));
}

bool parsesAText(kep::CAudioWrapperVST3* plugin, int i)
{
    Steinberg::Vst::TChar text[] = {u'5', u'0', 0};
    Steinberg::Vst::ParamValue value = -1.0;
    const Steinberg::tresult result =
        plugin->getParamValueByString(static_cast<Steinberg::Vst::ParamID>(i % 16), text, value);
    return result == Steinberg::kResultFalse || (result == Steinberg::kResultTrue && value >= 0.0 && value <= 1.0);
}

bool convertsAValue(kep::CAudioWrapperVST3* plugin, int i)
{
    const double plain = plugin->normalizedParamToPlain(kep::CAudioWrapperVST3::kProgramParamId, (i % 5) / 4.0);
    return plain >= 0.0 && plugin->plainParamToNormalized(kep::CAudioWrapperVST3::kProgramParamId, 1.0) >= 0.0;
}

bool namesAProgram(kep::CAudioWrapperVST3* plugin, int i)
{
    Steinberg::Vst::String128 name{};
    const Steinberg::tresult result = plugin->getProgramName(kep::CAudioWrapperVST3::kProgramListId, i % 4, name);
    return result == Steinberg::kResultFalse || result == Steinberg::kResultOk;
}

// The bus calls read the buses that terminate removes.
bool describesABus(kep::CAudioWrapperVST3* plugin, int i)
{
    const Steinberg::Vst::BusDirection direction = i % 2 == 0 ? Steinberg::Vst::kInput : Steinberg::Vst::kOutput;
    const Steinberg::int32 count = plugin->getBusCount(Steinberg::Vst::kAudio, direction);
    Steinberg::Vst::BusInfo info{};
    const Steinberg::tresult result = plugin->getBusInfo(Steinberg::Vst::kAudio, direction, i % 2, info);
    // Without buses (after terminate) the bus asked for does not exist.
    return count >= 0 && (result == Steinberg::kResultFalse || result == Steinberg::kInvalidArgument ||
                          (result == Steinberg::kResultTrue && info.channelCount > 0));
}

bool readsABusArrangement(kep::CAudioWrapperVST3* plugin, int i)
{
    Steinberg::Vst::SpeakerArrangement arrangement = 0;
    const Steinberg::tresult result =
        plugin->getBusArrangement(i % 2 == 0 ? Steinberg::Vst::kInput : Steinberg::Vst::kOutput, 0, arrangement);
    const bool answered = result == Steinberg::kResultFalse || result == Steinberg::kInvalidArgument ||
                          (result == Steinberg::kResultTrue && arrangement != 0);
    const Steinberg::tresult activated =
        plugin->activateBus(Steinberg::Vst::kAudio, Steinberg::Vst::kInput, 1, (i / 2) % 2);
    return answered && (activated == Steinberg::kResultTrue || activated == Steinberg::kResultFalse ||
                        activated == Steinberg::kInvalidArgument);
}

class VST3TerminateBesideAParameterCall : public VST3TeardownConcurrency,
                                          public testing::WithParamInterface<ParameterCall> {};

// The call runs without pause on the host's other thread while its UI thread terminates and
// initialises the instance again, round after round: nothing crashes or races, and every answer is
// one the call may give.
TEST_P(VST3TerminateBesideAParameterCall, NothingTheCallReadsIsRemovedUnderIt)
{
    const int rounds = kSanitizedBuild ? 60 : 1000;
    make();
    kep::CAudioWrapperVST3* plugin = instance.get();
    std::atomic<bool> stop{false};
    std::atomic<long> calls{0};
    std::atomic<long> wrongAnswers{0};
    std::thread caller([&] {
        for (int i = 0; !stop.load(std::memory_order_acquire); ++i) {
            if (!GetParam().call(plugin, i)) {
                wrongAnswers.fetch_add(1, std::memory_order_relaxed);
            }
            calls.fetch_add(1, std::memory_order_release);
        }
    });
    TeardownThreadStop callerStop{stop, caller};
    const auto host = static_cast<Steinberg::Vst::IHostApplication*>(this->host.get());
    for (int round = 0; round < rounds; ++round) {
        if (round > 0) {
            ASSERT_EQ(plugin->initialize(host), Steinberg::kResultOk) << "round " << round;
        }
        // The call is under way on the other thread as terminate begins.
        const long from = calls.load(std::memory_order_acquire);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (calls.load(std::memory_order_acquire) < from + 2 && std::chrono::steady_clock::now() < until) {
            std::this_thread::yield();
        }
        ASSERT_EQ(plugin->terminate(), Steinberg::kResultOk) << "round " << round;
    }
    callerStop.now();
    EXPECT_EQ(wrongAnswers.load(), 0) << "of " << calls.load() << " calls";
    EXPECT_EQ(plugin->getParameterCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(ParameterCalls, VST3TerminateBesideAParameterCall,
                         testing::Values(ParameterCall{"SetParamNormalized", writesAParameter},
                                         ParameterCall{"SetProgram", choosesAProgram},
                                         ParameterCall{"GetParamNormalized", readsAValue},
                                         ParameterCall{"GetParameterInfo", readsTheInformation},
                                         ParameterCall{"GetParamStringByValue", formatsAValue},
                                         ParameterCall{"GetParamValueByString", parsesAText},
                                         ParameterCall{"NormalizedParamToPlain", convertsAValue},
                                         ParameterCall{"GetProgramName", namesAProgram},
                                         ParameterCall{"GetBusInfo", describesABus},
                                         ParameterCall{"GetBusArrangement", readsABusArrangement}),
                         [](const testing::TestParamInfo<ParameterCall>& info) { return info.param.name; });

// A host's component handler that, told of a restart inside the host's own call on its UI thread,
// hands the plug-in's removal to a worker thread (stop, deactivate, terminate, and with
// initializeToo initialize again) and waits there until the worker is done, as some hosts do. The
// process gate's clock stands still: a closer that waits for the gate's limit reads it, and is then
// moved past the limit so that the wait ends.
class HandingOffHandler : public Steinberg::Vst::HostComponentHandler {
public:
    HandingOffHandler(kep::CAudioWrapperVST3* plugin, Steinberg::Vst::IHostApplication* host, bool initializeToo,
                      TeardownClock& clock)
        : plugin_(plugin), host_(host), initializeToo_(initializeToo), clock_(clock)
    {
    }

    Steinberg::tresult restartComponent(Steinberg::int32 flags) override
    {
        if (!handedOff_.exchange(true)) {
            std::atomic<bool> done{false};
            std::thread worker([&] {
                stopped = plugin_->setProcessing(false);
                deactivated = plugin_->setActive(false);
                terminated = plugin_->terminate();
                if (initializeToo_) {
                    initialized = plugin_->initialize(host_);
                }
                done.store(true, std::memory_order_release);
            });
            awaitWaitOrDone(clock_, done);
            moveClockUntilDone(clock_, done);
            worker.join();
        }
        return HostComponentHandler::restartComponent(flags);
    }

    Steinberg::tresult stopped = Steinberg::kInternalError;
    Steinberg::tresult deactivated = Steinberg::kInternalError;
    Steinberg::tresult terminated = Steinberg::kInternalError;
    Steinberg::tresult initialized = Steinberg::kInternalError;

private:
    kep::CAudioWrapperVST3* plugin_;
    Steinberg::Vst::IHostApplication* host_;
    bool initializeToo_;
    TeardownClock& clock_;
    std::atomic<bool> handedOff_{false};
};

// A change the host makes on its UI thread, which the instance announces with a restart before
// the call returns, and whether the worker the handler waits for initialises the instance again.
struct HostChange {
    const char* name;
    Steinberg::tresult (*make)(kep::CAudioWrapperVST3* plugin, const std::string& state);
    bool initializeToo;
};

Steinberg::tresult chooseProgram3(kep::CAudioWrapperVST3* plugin, const std::string&)
{
    return plugin->setParamNormalized(kep::CAudioWrapperVST3::kProgramParamId, 3.0 / 19.0);
}

class VST3TerminateHandedOffByTheHandler : public VST3TeardownConcurrency,
                                           public testing::WithParamInterface<HostChange> {};

// terminate on the worker does not wait for the UI thread's call, which waits on the host's
// handler, which waits on terminate: it never waits for the gate's limit (the clock is never
// read) and answers kResultOk. The call then returns into an instance that is initialised again
// (on the worker, before the call has returned, or afterwards) with its parameters and sound.
TEST_P(VST3TerminateHandedOffByTheHandler, TerminateDoesNotWaitForTheCallTheHandlerIsInside)
{
    make();
    ASSERT_TRUE(setUp(48000.0, kTeardownBlock));
    kep::CAudioWrapperVST3* plugin = instance.get();
    const auto hostContext = static_cast<Steinberg::Vst::IHostApplication*>(host.get());
    const std::string state = savedState();
    TeardownClock clock;
    auto handingOff = Steinberg::IPtr<HandingOffHandler>::adopt(
        new HandingOffHandler(plugin, hostContext, GetParam().initializeToo, clock));
    ASSERT_EQ(plugin->setComponentHandler(handingOff.get()), Steinberg::kResultTrue);

    const Steinberg::tresult changed = GetParam().make(plugin, state);
    EXPECT_TRUE(changed == Steinberg::kResultOk || changed == Steinberg::kResultTrue) << changed;
    EXPECT_EQ(clock.readings(), 0u) << "a closer waited for the gate's limit";
    EXPECT_EQ(handingOff->stopped, Steinberg::kResultOk);
    EXPECT_EQ(handingOff->deactivated, Steinberg::kResultOk);
    EXPECT_EQ(handingOff->terminated, Steinberg::kResultOk);
    if (GetParam().initializeToo) {
        EXPECT_EQ(handingOff->initialized, Steinberg::kResultOk);
    } else {
        EXPECT_EQ(plugin->getParameterCount(), 0);
        ASSERT_EQ(plugin->initialize(hostContext), Steinberg::kResultOk);
    }
    EXPECT_EQ(plugin->getParameterCount(), kTeardownHostParameters);
    plugin->setComponentHandler(handler.get());
    ASSERT_TRUE(setUp(48000.0, kTeardownBlock));
    EXPECT_TRUE(processingGivesSound(plugin));
}

INSTANTIATE_TEST_SUITE_P(HostChanges, VST3TerminateHandedOffByTheHandler,
                         testing::Values(HostChange{"ProgramChange", chooseProgram3, false},
                                         HostChange{"StateLoad", loadState, false},
                                         HostChange{"StateLoadInitializedAgainOnTheWorker", loadState, true}),
                         [](const testing::TestParamInfo<HostChange>& info) { return info.param.name; });

// terminate that gives up on a state load on another thread that does not return within the gate's
// limit answers kResultFalse and leaves the instance as it was: the host's calls are let in, it
// activates and sounds, and once the load has returned the next terminate goes through.
TEST_F(VST3TeardownConcurrency, ATerminateThatGivesUpLeavesTheHostsCallsLetIn)
{
    make();
    ASSERT_TRUE(setUp(48000.0, kTeardownBlock));
    kep::CAudioWrapperVST3* plugin = instance.get();
    auto stream = Steinberg::IPtr<HeldStream>::adopt(new HeldStream(savedState()));
    TeardownClock clock;
    Steinberg::tresult loaded = Steinberg::kInternalError;
    Steinberg::tresult terminated = Steinberg::kInternalError;
    std::atomic<bool> terminateReturned{false};
    std::thread ui([&] { loaded = plugin->setState(stream.get()); });
    std::thread closer;
    const LetGoAndJoin finish([&] { stream->letGo(); }, {&ui, &closer});
    ASSERT_TRUE(stream->awaitInside());
    closer = std::thread([&] {
        terminated = plugin->terminate();
        terminateReturned.store(true, std::memory_order_release);
    });
    awaitWaitOrDone(clock, terminateReturned);
    moveClockUntilDone(clock, terminateReturned);
    closer.join();
    EXPECT_EQ(terminated, Steinberg::kResultFalse);
    EXPECT_EQ(plugin->getParameterCount(), kTeardownHostParameters) << "the host's calls stayed turned away";
    ASSERT_EQ(plugin->setActive(true), Steinberg::kResultOk);
    EXPECT_TRUE(processingGivesSound(plugin));

    stream->letGo();
    ui.join();
    EXPECT_EQ(loaded, Steinberg::kResultOk);
    EXPECT_EQ(plugin->setActive(false), Steinberg::kResultOk);
    EXPECT_EQ(plugin->terminate(), Steinberg::kResultOk);
    EXPECT_EQ(plugin->getParameterCount(), 0);
}

TEST(VST3TeardownDeadline, TheModuleTeardownWaitsOneLimitForAllTheCallsThatDoNotReturn)
{
    // Six instances, each with a call that never returns (a process call or another call of the
    // host's, wedged on this thread), as a host that quits with threads stuck in them.
    TeardownClock clock;
    std::vector<std::unique_ptr<kep::CProcessCallGate>> gates;
    std::vector<std::unique_ptr<kep::CProcessCallGate::CPass>> processCalls;
    std::vector<std::unique_ptr<kep::CProcessCallGate::CHostCall>> hostCalls;
    for (int i = 0; i < 6; ++i) {
        gates.push_back(std::make_unique<kep::CProcessCallGate>());
        gates.back()->open();
        if (i % 2 == 0) {
            processCalls.push_back(std::make_unique<kep::CProcessCallGate::CPass>(*gates.back()));
            ASSERT_TRUE(*processCalls.back());
        } else {
            hostCalls.push_back(std::make_unique<kep::CProcessCallGate::CHostCall>(*gates.back()));
            ASSERT_TRUE(*hostCalls.back());
        }
    }
    std::atomic<bool> tornDown{false};
    bool callsLeft = true;
    std::thread teardown([&] {
        kep::CProcessCallGate::shutAll("Module teardown", callsLeft);
        tornDown.store(true, std::memory_order_release);
    });
    // The clock moves a tenth of a second each time the teardown has looked at it since its last
    // step, so that it stands still while a loaded machine keeps the teardown from running; at most
    // a minute of it, and of real time.
    std::uint64_t waited = 0;
    std::uint64_t readingsSeen = clock.readings();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!tornDown.load(std::memory_order_acquire) && waited < 60'000'000'000 &&
           std::chrono::steady_clock::now() < until) {
        if (const std::uint64_t readings = clock.readings(); readings != readingsSeen) {
            readingsSeen = readings;
            clock.advance(100'000'000);
            waited += 100'000'000;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    teardown.join();
    EXPECT_FALSE(callsLeft);
    // One limit for them all, not one for each (six): the rest covers the teardown's few looks at the
    // clock on its way out once the limit has passed.
    EXPECT_GE(waited, kep::CProcessCallGate::kWaitLimitNanos) << "ns of the clock passed";
    EXPECT_LT(waited, 2 * kep::CProcessCallGate::kWaitLimitNanos) << "ns of the clock passed";
}

// The state block of state with unknown entries added until it unpacks to a quarter of the most a
// host state may, some 1500 times a plain state (a valid state: the instance ignores entries it
// does not know).
std::string largeValidState(const std::string& state)
{
    kep::CMemoryReader block(state.data(), static_cast<std::int32_t>(state.size()));
    kep::CBuffer<std::uint8_t> bytes;
    EXPECT_EQ(block.readCompressedData(bytes, kep::kBlockIdPreset, kep::CAudioPreset::kMaxUnpackedBytes), nullptr);
    kep::CAudioPreset preset;
    kep::CMemoryReader reader(bytes.data(), bytes.size());
    EXPECT_EQ(preset.load(reader), nullptr);
    constexpr std::int32_t kValueBytes = 4096;
    const std::int32_t entries = static_cast<std::int32_t>(kep::CAudioPreset::kMaxUnpackedBytes / 4 / kValueBytes);
    for (std::int32_t i = 0; i < entries; ++i) {
        kep::CString name("unknown-entry-");
        name.append(kep::CString::initInt(i));
        kep::CBuffer<std::uint8_t>& value = preset.params.findOrInsert(name)->value;
        value.resize(kValueBytes);
        std::fill(value.data(), value.data() + kValueBytes, static_cast<std::uint8_t>(i));
    }
    kep::CWriteSeqBuffer unpacked;
    EXPECT_EQ(preset.save(unpacked), nullptr);
    unpacked.moveTo(bytes);
    kep::CWriteSeqBuffer packed;
    EXPECT_EQ(packed.writeCompressedData(bytes, kep::kBlockIdPreset), nullptr);
    kep::CBuffer<std::uint8_t> out;
    packed.moveTo(out);
    return std::string(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(out.size()));
}

TEST_F(VST3TeardownConcurrency, ALargeStateIsReadAndCheckedWithoutHoldingUpAStopAndStartOnTheAudioThread)
{
    make();
    ASSERT_TRUE(setUp(48000.0, kTeardownBlock));
    kep::CAudioWrapperVST3* plugin = instance.get();
    ASSERT_EQ(plugin->setParamNormalized(1, 0.875), Steinberg::kResultTrue);
    const std::string state = largeValidState(savedState());
    ASSERT_EQ(plugin->setParamNormalized(1, 0.125), Steinberg::kResultTrue);

    // The host's UI thread loads it; the stream holds the read at its start.
    auto stream = Steinberg::IPtr<HeldStream>::adopt(new HeldStream(state));
    Steinberg::tresult loaded = Steinberg::kInternalError;
    std::thread ui([&] { loaded = plugin->setState(stream.get()); });
    std::thread audio;
    const LetGoAndJoin finish([&] { stream->letGo(); }, {&ui, &audio});
    ASSERT_TRUE(stream->awaitInside());
    // The audio thread stops and starts processing between two blocks meanwhile: at once.
    std::atomic<bool> toggled{false};
    Steinberg::tresult stopped = Steinberg::kInternalError;
    Steinberg::tresult started = Steinberg::kInternalError;
    audio = std::thread([&] {
        stopped = plugin->setProcessing(false);
        started = plugin->setProcessing(true);
        toggled.store(true, std::memory_order_release);
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (!toggled.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(toggled.load(std::memory_order_acquire)) << "the stop waited for the state's read";
    stream->letGo();
    ui.join();
    audio.join();
    EXPECT_EQ(stopped, Steinberg::kResultOk);
    EXPECT_EQ(started, Steinberg::kResultOk);
    EXPECT_EQ(loaded, Steinberg::kResultOk);
    EXPECT_DOUBLE_EQ(plugin->getParamNormalized(1), 0.875);
    EXPECT_TRUE(processingGivesSound(plugin));
}

// What a host's UI thread does, over and over, while its audio thread processes.
struct UiThreadCalls {
    const char* name;
    // Answers kResultOk when every call did; state: a state block of the instance.
    Steinberg::tresult (*run)(kep::CAudioWrapperVST3* plugin, const std::string& state);
};

Steinberg::tresult repeatSetUp(kep::CAudioWrapperVST3* plugin, const std::string&)
{
    Steinberg::Vst::ProcessSetup same{Steinberg::Vst::kRealtime, Steinberg::Vst::kSample32, kTeardownBlock, 48000.0};
    return plugin->setupProcessing(same);
}

Steinberg::tresult reactivate(kep::CAudioWrapperVST3* plugin, const std::string&)
{
    const Steinberg::tresult result = plugin->setActive(false);
    const Steinberg::tresult active = plugin->setActive(true);
    return result != Steinberg::kResultOk ? result : active;
}

Steinberg::tresult reactivateWithSetUp(kep::CAudioWrapperVST3* plugin, const std::string& state)
{
    // In the documented order; the audio thread's stop may still come late.
    Steinberg::tresult result = plugin->setActive(false);
    const Steinberg::tresult setUp = repeatSetUp(plugin, state);
    const Steinberg::tresult active = plugin->setActive(true);
    return result != Steinberg::kResultOk ? result : (setUp != Steinberg::kResultOk ? setUp : active);
}

class VST3SetUpBesideProcessingToggles : public VST3TeardownConcurrency,
                                         public testing::WithParamInterface<UiThreadCalls> {};

TEST_P(VST3SetUpBesideProcessingToggles, CallsOnTheUiThreadNeverRunBesideStartAndStopOnTheAudioThread)
{
    make();
    ASSERT_TRUE(setUp(48000.0, kTeardownBlock));
    kep::CAudioWrapperVST3* plugin = instance.get();
    const std::string state = savedState();

    StereoBlock<float> block(kTeardownBlock);
    fillSawtooth(block, 23);
    // The audio thread stops and starts processing every 20 blocks, between two blocks.
    std::atomic<bool> stop{false};
    std::atomic<long> toggles{0};
    std::atomic<long> audibleBlocks{0};
    std::atomic<int> failedToggles{0};
    std::thread audio([&] {
        for (long b = 1; !stop.load(std::memory_order_acquire); ++b) {
            for (auto& channel : block.out) {
                std::fill(channel.begin(), channel.end(), -99.f);
            }
            plugin->process(block.data);
            if (!isSilent(block)) {
                audibleBlocks.fetch_add(1, std::memory_order_release);
            }
            if (b % 20 == 0) {
                const bool ok = plugin->setProcessing(false) == Steinberg::kResultOk &&
                                plugin->setProcessing(true) == Steinberg::kResultOk;
                failedToggles.fetch_add(ok ? 0 : 1, std::memory_order_relaxed);
                toggles.fetch_add(1, std::memory_order_release);
            }
        }
    });
    TeardownThreadStop audioStop{stop, audio};

    // The UI thread calls every half millisecond until the audio thread has toggled often enough.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int calls = 0;
    while ((toggles.load(std::memory_order_acquire) < 100 || calls < 200) && std::chrono::steady_clock::now() < until) {
        ASSERT_EQ(GetParam().run(plugin, state), Steinberg::kResultOk) << "call " << calls;
        ++calls;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    ASSERT_GE(toggles.load(), 100) << "after " << calls << " calls";
    // Processing goes on.
    const long audible = audibleBlocks.load(std::memory_order_acquire);
    while (audibleBlocks.load(std::memory_order_acquire) < audible + 10 && std::chrono::steady_clock::now() < until) {
        std::this_thread::yield();
    }
    audioStop.now();
    EXPECT_GE(audibleBlocks.load(), audible + 10);
    EXPECT_EQ(failedToggles.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(UiThreadCalls, VST3SetUpBesideProcessingToggles,
                         testing::Values(UiThreadCalls{"SetUp", repeatSetUp}, UiThreadCalls{"Reactivate", reactivate},
                                         UiThreadCalls{"ReactivateWithSetUp", reactivateWithSetUp},
                                         UiThreadCalls{"LoadState", loadState}),
                         [](const testing::TestParamInfo<UiThreadCalls>& info) { return info.param.name; });

} // namespace
} // namespace glent::test
