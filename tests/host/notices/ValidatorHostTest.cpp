// The product through its bundle under a host that behaves like an independent plug-in validator:
// it keeps its own value of every parameter (a float, as it shows it), updated by its own writes,
// by performEdit and, after restartComponent(kParamValuesChanged), by reading every value back.
// Its writes reach the controller on its UI thread through a queue (flushed on every turn of its
// loop and before every getState and setState) and are also queued for the processor's next
// process call. It answers a performEdit with setParamNormalized when the controller's value
// differs from the edited one, and queues the edited value once more as a write of its own.
//
// Its sequence: an editor automation phase (the editor open, every parameter written with a random
// value in each of a few hundred rounds, the loop turned between rounds), then state restoration:
// the state read once; for each parameter its value read, a random value written, the state set
// again. After each step every parameter must hold the state's value, in the host's eyes and the
// plug-in's.

#include "host/HostFixture.h"

#include "Platform/HeadlessParent.h"
#include "Vst3/IPlugView.h"
#include "Vst3/hosting/HostComponentHandler.h"
#include "Vst3/hosting/HostPlugFrame.h"
#include "Vst3/hosting/MemoryStream.h"
#include "support/StereoBlock.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <mutex>
#include <random>
#include <sched.h>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using glent::test::GainPlugin;

class ValidatorLikeHost : public HostComponentHandler {
public:
    explicit ValidatorLikeHost(GainPlugin& plugin) : plugin_(plugin)
    {
        IEditController* controller = plugin.controller();
        for (int32 i = 0; i < controller->getParameterCount(); ++i) {
            ParameterInfo info{};
            controller->getParameterInfo(i, info);
            if ((info.flags & ParameterInfo::kCanAutomate) != 0) {
                ids.push_back(info.id);
                cache_[info.id] = static_cast<float>(controller->getParamNormalized(info.id));
            }
        }
    }

    // The host's own write: its value now, the controller's at the next flush, the processor's at
    // its next call.
    void write(ParamID id, double value)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        cache_[id] = static_cast<float>(value);
        toController_[id] = value;
        toProcessor_[id] = value;
    }

    // UI thread: the writes waiting for the controller.
    void flush()
    {
        std::map<ParamID, double> writes;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            writes.swap(toController_);
        }
        for (const auto& [id, value] : writes) {
            plugin_.controller()->setParamNormalized(id, value);
        }
    }

    // UI thread: a turn of the host's loop.
    void turn()
    {
        flush();
        plugin_.runLoop().runOnce();
    }

    bool setState(const std::string& state)
    {
        flush();
        std::string error;
        return plugin_.instance().loadState(state, error);
    }

    std::string getState()
    {
        flush();
        std::string bytes;
        std::string error;
        EXPECT_TRUE(plugin_.instance().saveState(bytes, error)) << error;
        return bytes;
    }

    float cached(ParamID id)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return cache_[id];
    }

    // Audio thread: the processor's queued writes as one point each.
    void takeForProcessor(ParameterChanges& changes)
    {
        changes.clear();
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& [id, value] : toProcessor_) {
            int32 index = 0;
            if (IParamValueQueue* queue = changes.addParameterData(id, index)) {
                queue->addPoint(0, value, index);
            }
        }
        toProcessor_.clear();
    }

    tresult performEdit(ParamID id, ParamValue value) override
    {
        HostComponentHandler::performEdit(id, value);
        write(id, value);
        if (plugin_.controller()->getParamNormalized(id) != static_cast<float>(value)) {
            plugin_.controller()->setParamNormalized(id, value);
        }
        return kResultOk;
    }

    tresult restartComponent(int32 flags) override
    {
        HostComponentHandler::restartComponent(flags);
        if ((flags & kParamValuesChanged) != 0) {
            std::vector<double> read;
            for (ParamID id : ids) {
                read.push_back(plugin_.controller()->getParamNormalized(id));
                std::lock_guard<std::mutex> lock(mutex_);
                cache_[id] = static_cast<float>(read.back());
            }
            std::lock_guard<std::mutex> lock(mutex_);
            lastRead_ = read;
        }
        return kResultOk;
    }

    // Every value as the last restart since forgetRead had the host read it, in the order of ids
    // (empty when none came since).
    std::vector<double> lastRead()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return lastRead_;
    }
    void forgetRead()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lastRead_.clear();
    }

    // The plug-in's values as the host reads them now, in the order of ids.
    std::vector<double> values()
    {
        std::vector<double> now;
        for (ParamID id : ids) {
            now.push_back(plugin_.controller()->getParamNormalized(id));
        }
        return now;
    }

    std::vector<ParamID> ids;

private:
    GainPlugin& plugin_;
    std::mutex mutex_;
    std::map<ParamID, float> cache_;
    std::vector<double> lastRead_;
    std::map<ParamID, double> toController_;
    std::map<ParamID, double> toProcessor_;
};

// The test's thread, and every thread started while this lives (the plug-in's, the audio thread),
// on one core, as the validator's runs were: the core it runs on now (test programs run side by
// side, on the cores they were given).
class OneCore {
public:
    OneCore()
    {
        CPU_ZERO(&before_);
        sched_getaffinity(0, sizeof before_, &before_);
        const int current = sched_getcpu();
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(current >= 0 ? current : 0, &one);
        pinned_ = sched_setaffinity(0, sizeof one, &one) == 0;
    }
    ~OneCore() { sched_setaffinity(0, sizeof before_, &before_); }
    bool pinned() const { return pinned_; }

private:
    cpu_set_t before_;
    bool pinned_ = false;
};

// One process call of 64 samples with the host's queued writes.
void processOnce(GainPlugin& plugin, ValidatorLikeHost& host, glent::test::StereoBlock<float>& block,
                 ParameterChanges& changes)
{
    host.takeForProcessor(changes);
    block.data.inputParameterChanges = &changes;
    plugin.processor()->process(block.data);
}

// Process calls of 64 samples on a thread of their own, at the pace of a 48 kHz host (one every
// 1.33 ms). Where a call takes longer than that (a sanitizer build), the thread rests as long as
// the call took, as a host's audio thread that misses its period still leaves the core to the
// others: on the one core the test runs on, the host's own thread keeps its share.
class AudioThread {
public:
    AudioThread(GainPlugin& plugin, ValidatorLikeHost& host) : plugin_(plugin), host_(host)
    {
        thread_ = std::thread([this] { run(); });
    }
    ~AudioThread()
    {
        stop_.store(true);
        thread_.join();
    }

private:
    void run()
    {
        glent::test::StereoBlock<float> block(64);
        ParameterChanges changes(32, 4);
        constexpr std::chrono::microseconds kPeriod(1333);
        while (!stop_.load()) {
            const auto start = std::chrono::steady_clock::now();
            processOnce(plugin_, host_, block, changes);
            const auto took = std::chrono::steady_clock::now() - start;
            std::this_thread::sleep_for(took < kPeriod ? kPeriod - took : took);
        }
    }

    GainPlugin& plugin_;
    ValidatorLikeHost& host_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The sequence's failures came in a few runs out of many with real hosts; sanitizer builds check
// a tenth of the runs for memory and undefined behaviour.
constexpr int kRuns = glent::test::kSanitizedBuild ? 20 : 200;
constexpr int kAutomationRounds = 200;

// What a run of the sequence found: the first parameter whose value did not hold, or empty. stop:
// no further run is worth it (a state was refused, or not told, which each run would wait for).
struct SequenceResult {
    std::string failure;
    bool stop = false;
};

// One run of the sequence. Without an audio thread (withAudio false) the host processes one block
// after the sequence, which brings what it queued for the processor meanwhile.
SequenceResult runSequence(GainPlugin& plugin, ValidatorLikeHost& host, std::mt19937& random, bool withAudio)
{
    std::uniform_real_distribution<double> any(0.0, 1.0);
    std::ostringstream failure;

    // Editor automation.
    kep::platform::HeadlessParent parent;
    std::vector<std::uint8_t> pixels(760u * 420u * 4u);
    parent.width = 760;
    parent.height = 420;
    parent.pixels = pixels.data();
    auto frame = IPtr<HostPlugFrame>::adopt(new HostPlugFrame(&plugin.runLoop()));
    IPtr<IPlugView> view = IPtr<IPlugView>::adopt(plugin.controller()->createView("editor"));
    if (!view || view->setFrame(frame.get()) != kResultTrue || view->attached(&parent, "HeadlessParent") != kResultTrue) {
        return {"the editor did not open"};
    }
    for (int round = 0; round < kAutomationRounds; ++round) {
        for (ParamID id : host.ids) {
            host.write(id, any(random));
        }
        host.turn();
    }
    view->removed();
    view->setFrame(nullptr);
    view = nullptr;

    // State restoration. The state's values are those the plug-in shows once it has loaded the
    // state (a stepped parameter the host wrote between its steps shows its step then).
    const std::string state = host.getState();
    std::map<ParamID, double> stateValues;
    // The state set; the host's loop then turns until the plug-in has told it of the load (a
    // restart after the call began read every value as the plug-in holds it once the call
    // returned; before it returned, or later, within seconds), and a few turns longer for anything
    // that would follow. False when it was not told.
    const auto setStateAndSettle = [&] {
        host.forgetRead();
        if (!host.setState(state)) {
            failure << "setState failed";
            return false;
        }
        const std::vector<double> loaded = host.values();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (host.lastRead() != loaded && std::chrono::steady_clock::now() < end) {
            host.turn();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (host.lastRead() != loaded) {
            failure << (host.values() != loaded ? "the plug-in's values moved after the state was set"
                                                : "the host was not told of the state it set within 10 s");
            return false;
        }
        for (int turn = 0; turn < 3; ++turn) {
            std::this_thread::sleep_for(std::chrono::microseconds(300));
            host.turn();
        }
        return true;
    };
    if (!setStateAndSettle()) {
        return {failure.str(), true};
    }
    for (ParamID id : host.ids) {
        stateValues[id] = plugin.controller()->getParamNormalized(id);
    }
    const auto held = [&](const std::string& when) {
        for (ParamID id : host.ids) {
            const double pluginValue = plugin.controller()->getParamNormalized(id);
            if (std::fabs(host.cached(id) - stateValues[id]) > 1e-6 || std::fabs(pluginValue - stateValues[id]) > 1e-6) {
                failure << when << ": parameter " << id << " is " << host.cached(id) << " to the host and "
                        << pluginValue << " in the plug-in, not " << stateValues[id];
                return false;
            }
        }
        return true;
    };
    for (ParamID written : host.ids) {
        host.write(written, any(random));
        if (!setStateAndSettle()) {
            return {failure.str(), true};
        }
        if (!held("after the state was set over a write of parameter " + std::to_string(written))) {
            return {failure.str()};
        }
    }
    if (!withAudio) {
        glent::test::StereoBlock<float> block(64);
        ParameterChanges changes(32, 4);
        processOnce(plugin, host, block, changes);
        for (int turn = 0; turn < 3; ++turn) {
            std::this_thread::sleep_for(std::chrono::microseconds(300));
            host.turn();
        }
        if (!held("after the next process call")) {
            return {failure.str()};
        }
    }
    return {};
}

// The sequence kRuns times, in turn with a host that offers its run loop with the host context and
// one that offers it only to the editor's frame (the plug-in then tells it from a thread of its
// own once the editor is closed); withAudio: process calls run on another thread throughout.
void runValidatorSequences(bool withAudio)
{
    OneCore core;
    ASSERT_TRUE(core.pinned());
    struct Side {
        std::unique_ptr<GainPlugin> plugin;
        IPtr<ValidatorLikeHost> host;
        std::unique_ptr<AudioThread> audio;
    };
    Side sides[2];
    for (int i = 0; i < 2; ++i) {
        Side& side = sides[i];
        side.plugin = std::make_unique<GainPlugin>(glent::test::headlessBundle(), i == 0);
        ASSERT_TRUE(side.plugin->ok()) << side.plugin->error();
        side.host = IPtr<ValidatorLikeHost>::adopt(new ValidatorLikeHost(*side.plugin));
        ASSERT_EQ(side.plugin->controller()->setComponentHandler(side.host.get()), kResultTrue);
        ASSERT_TRUE(side.plugin->start());
        if (withAudio) {
            side.audio = std::make_unique<AudioThread>(*side.plugin, *side.host.get());
        }
    }
    std::mt19937 random(20260101u);
    int failed = 0;
    std::string first;
    for (int run = 0; run < kRuns; ++run) {
        Side& side = sides[run % 2];
        const SequenceResult result = runSequence(*side.plugin, *side.host.get(), random, withAudio);
        if (!result.failure.empty()) {
            if (first.empty()) {
                first = "run " + std::to_string(run) +
                        (run % 2 == 0 ? " (loop with the context)" : " (loop for the editor only)") + ": " +
                        result.failure;
            }
            ++failed;
        }
        if (result.stop) {
            break;
        }
    }
    for (Side& side : sides) {
        side.audio.reset();
        side.plugin->stop();
        side.plugin->controller()->setComponentHandler(nullptr);
    }
    EXPECT_EQ(failed, 0) << first;
}

TEST(ValidatorHost, EveryParameterHoldsTheRestoredStateAfterEditorAutomation)
{
    runValidatorSequences(false);
}

TEST(ValidatorHost, EveryParameterHoldsTheRestoredStateAfterEditorAutomationWhileAudioRuns)
{
    runValidatorSequences(true);
}

} // namespace
