// The product under a host that exits with an instance still active, never terminated or released,
// while its audio thread goes on processing: the module's teardown at exit takes nothing from
// under a process call, and the calls the audio thread makes after it give silence at once. Nor
// from under a state load another thread of the host's is inside: the teardown waits for it. Nor
// from under a call of another thread of the host's that formats values, creates views or
// initialises new instances: the teardown waits for the call inside and turns the later ones
// away. Value texts asked for after the teardown, and an editor that the host closes and releases
// after it, touch nothing the teardown freed.

#include "host/HostFixture.h"

#include "Platform/HeadlessParent.h"
#include "Vst3/hosting/HostPlugFrame.h"
#include "Vst3/hosting/MemoryStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using Clock = std::chrono::steady_clock;

// Process calls after which the host exits, and after the module's teardown that must give silence.
constexpr long kCallsBeforeExit = 50;
constexpr long kCallsAfterTeardown = 20;

std::atomic<long> processCalls{0};
std::atomic<bool> tornDown{false};
// Calls that started after the teardown and returned sound (or left the host's buffers as they were).
std::atomic<long> soundAfterTeardown{0};

// Waits, for as long as a loaded sanitizer build may need, until calls reaches at least n.
bool awaitCount(const std::atomic<long>& calls, long n)
{
    const auto until = Clock::now() + std::chrono::seconds(30);
    while (calls.load() < n && Clock::now() < until) {
        std::this_thread::yield();
    }
    return calls.load() >= n;
}

bool awaitCalls(long n)
{
    return awaitCount(processCalls, n);
}

// Registered before the module is loaded, so that it runs after the module's teardown: the audio
// thread still calls process, and each call gives silence.
void afterTeardown()
{
    const long at = processCalls.load();
    tornDown.store(true);
    if (!awaitCalls(at + kCallsAfterTeardown + 1)) {
        std::fprintf(stderr, "the audio thread made no more calls after the teardown\n");
        std::_Exit(4);
    }
    const long sound = soundAfterTeardown.load();
    std::fprintf(stderr, "%ld calls after the teardown gave sound\n", sound);
    std::_Exit(sound == 0 ? 0 : 5);
}

TEST(ProductExitDeathTest, AHostExitingWhileItsAudioThreadProcessesTearsNothingDownUnderIt)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atexit(afterTeardown);
            // Never terminated, never released.
            auto* plugin = new glent::test::ProductPlugin();
            if (!plugin->ok() || !plugin->start(kSample32, 256)) {
                std::_Exit(3);
            }
            IAudioProcessor* processor = plugin->processor();
            std::thread([processor] {
                glent::test::StereoBlock<float> block(256);
                for (auto& channel : block.in) {
                    std::fill(channel.begin(), channel.end(), 0.25f);
                }
                for (;;) {
                    const bool after = tornDown.load();
                    for (auto& channel : block.out) {
                        std::fill(channel.begin(), channel.end(), 7.0f);
                    }
                    processor->process(block.data);
                    const bool silent = std::all_of(block.out.begin(), block.out.end(), [](const auto& channel) {
                        return std::all_of(channel.begin(), channel.end(), [](float s) { return s == 0.0f; });
                    });
                    if (after && !silent) {
                        soundAfterTeardown.fetch_add(1);
                    }
                    processCalls.fetch_add(1);
                }
            }).detach();
            if (!awaitCalls(kCallsBeforeExit)) {
                std::_Exit(6);
            }
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

// A state load another thread is inside as the host exits: its stream holds the load at the first
// read until kLoadHeldAfterExit after the exit began.
constexpr auto kLoadHeldAfterExit = std::chrono::milliseconds(300);
std::atomic<bool> loadInside{false};
std::atomic<bool> exitBegun{false};
std::atomic<bool> loadReturned{false};

class StreamHeldOverTheExit : public Steinberg::MemoryStream {
public:
    using MemoryStream::MemoryStream;
    tresult read(void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        if (!loadInside.exchange(true)) {
            while (!exitBegun.load()) {
                std::this_thread::yield();
            }
            std::this_thread::sleep_for(kLoadHeldAfterExit);
        }
        return MemoryStream::read(buffer, numBytes, numBytesRead);
    }
};

// Registered before the module is loaded, so that it runs after the module's teardown.
void afterTeardownBesideALoad()
{
    std::fprintf(stderr, "the load %s returned when the teardown had ended\n", loadReturned.load() ? "had" : "had not");
    std::_Exit(loadReturned.load() ? 0 : 5);
}

TEST(ProductExitDeathTest, AHostExitingWhileAnotherThreadLoadsAStateTearsNothingDownUnderTheLoad)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atexit(afterTeardownBesideALoad);
            auto* plugin = new glent::test::ProductPlugin(); // never terminated, never released
            if (!plugin->ok()) {
                std::_Exit(3);
            }
            auto stream = IPtr<StreamHeldOverTheExit>::adopt(new StreamHeldOverTheExit(glent::test::stateOf(*plugin)));
            std::thread([plugin, stream] {
                plugin->component()->setState(stream.get());
                loadReturned.store(true);
            }).detach();
            const auto until = Clock::now() + std::chrono::seconds(30);
            while (!loadInside.load() && Clock::now() < until) {
                std::this_thread::yield();
            }
            exitBegun.store(true);
            std::exit(loadInside.load() ? 0 : 6);
        },
        testing::ExitedWithCode(0), "");
}

// ---- other threads of the host's, and the editor, at the exit ----

// Calls a thread of the host's made on a plug-in that is never terminated or released.
std::atomic<long> hostThreadCalls{0};
constexpr long kHostThreadCallsBeforeExit = 4;
constexpr long kHostThreadCallsAfterTeardown = 20;

// Registered before the module is loaded, so that it runs after the module's teardown: the host's
// thread goes on calling, and its calls end.
void afterTeardownBesideAHostThread()
{
    const long at = hostThreadCalls.load();
    if (!awaitCount(hostThreadCalls, at + kHostThreadCallsAfterTeardown)) {
        std::fprintf(stderr, "the host's thread made no more calls after the teardown\n");
        std::_Exit(4);
    }
    std::_Exit(0);
}

// What a thread of the host's does over and over while its main thread exits.
struct HostThreadWork {
    const char* name;
    // The product's test build, which opens its editor in a headless parent.
    bool headless;
    void (*call)(glent::test::GainPlugin& plugin);
};

// The texts of every host parameter's values, and the values of texts, as an automation display
// shows them.
void formatValues(glent::test::GainPlugin& plugin)
{
    IEditController* controller = plugin.controller();
    for (ParamID id = 0; id < 17; ++id) {
        const ParamID tag = id == 16 ? 999 : id;
        String128 text{};
        controller->getParamStringByValue(tag, (id % 5) / 4.0, text);
        TChar digits[] = {u'5', u'0', 0};
        ParamValue value = 0.0;
        controller->getParamValueByString(tag, digits, value);
    }
}

void createAndReleaseAView(glent::test::GainPlugin& plugin)
{
    if (IPlugView* view = plugin.controller()->createView("editor")) {
        view->release();
    }
}

// A new instance from the factory, initialised and kept (a host that adds plug-ins while it quits).
void initialiseANewInstance(glent::test::GainPlugin& plugin)
{
    static IHostApplication* context = nullptr;
    static TUID cid{};
    if (context == nullptr) {
        PClassInfo info{};
        plugin.module().factory()->getClassInfo(0, &info);
        std::memcpy(cid, info.cid, sizeof(TUID));
        auto host = glent::test::hostNamed("test host");
        host->addRef(); // kept to the end of the process
        context = host.get();
    }
    IComponent* component = nullptr;
    if (plugin.module().factory()->createInstance(cid, IComponent::iid, reinterpret_cast<void**>(&component)) ==
            kResultOk &&
        component != nullptr) {
        component->initialize(context); // never terminated, never released
    }
}

class ProductExitBesideAHostThreadDeathTest : public testing::TestWithParam<HostThreadWork> {};

TEST_P(ProductExitBesideAHostThreadDeathTest, TheTeardownWaitsForTheCallInsideAndTurnsLaterOnesAway)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atexit(afterTeardownBesideAHostThread);
            auto* plugin = GetParam().headless ? new glent::test::GainPlugin(glent::test::headlessBundle())
                                               : new glent::test::ProductPlugin(); // never released
            if (!plugin->ok()) {
                std::_Exit(3);
            }
            void (*call)(glent::test::GainPlugin&) = GetParam().call;
            std::thread([plugin, call] {
                for (;;) {
                    call(*plugin);
                    hostThreadCalls.fetch_add(1);
                }
            }).detach();
            if (!awaitCount(hostThreadCalls, kHostThreadCallsBeforeExit)) {
                std::_Exit(6);
            }
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(HostThreads, ProductExitBesideAHostThreadDeathTest,
                         testing::Values(HostThreadWork{"FormatsValues", false, formatValues},
                                         HostThreadWork{"CreatesViews", true, createAndReleaseAView},
                                         HostThreadWork{"InitialisesNewInstances", false, initialiseANewInstance}),
                         [](const testing::TestParamInfo<HostThreadWork>& info) { return info.param.name; });

IEditController* controllerAtExit = nullptr;

// Registered before the module is loaded, so that it runs after the module's teardown, as a host's
// own static destructors would: the texts are refused.
void valueTextsAfterTheTeardown()
{
    String128 text{};
    TChar digits[] = {u'5', u'0', 0};
    ParamValue value = -1.0;
    const tresult shown = controllerAtExit->getParamStringByValue(1, 0.5, text);
    const tresult parsed = controllerAtExit->getParamValueByString(1, digits, value);
    const tresult program = controllerAtExit->getParamStringByValue(999, 0.0, text);
    std::fprintf(stderr, "after the teardown: text %d, value %d, program name %d\n", shown, parsed, program);
    std::_Exit(shown == kResultFalse && parsed == kResultFalse && program == kResultFalse ? 0 : 5);
}

TEST(ProductExitDeathTest, ValueTextsAskedForAfterTheTeardownAreRefused)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atexit(valueTextsAfterTheTeardown);
            auto* plugin = new glent::test::ProductPlugin(); // never terminated, never released
            if (!plugin->ok()) {
                std::_Exit(3);
            }
            controllerAtExit = plugin->controller();
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

// The open editor the host closes after the module's teardown, as its own static destructors would.
glent::test::GainPlugin* editorPlugin = nullptr;
IPlugView* editorAtExit = nullptr;

// Registered before the module is loaded, so that it runs after the module's teardown: the host's
// loop turns once more, the editor is removed and released, and the instance terminated and
// released; all of it refused or left as it is, nothing freed under it.
void closeTheEditorAfterTheTeardown()
{
    editorPlugin->runLoop().runFor(20);
    editorAtExit->removed();
    editorAtExit->setFrame(nullptr);
    editorAtExit->release();
    delete editorPlugin; // terminate, release, ModuleExit, unload
    std::_Exit(0);
}

TEST(ProductExitDeathTest, AnEditorClosedAndReleasedAfterTheTeardownTouchesNothingItFreed)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atexit(closeTheEditorAfterTheTeardown);
            editorPlugin = new glent::test::GainPlugin(glent::test::headlessBundle());
            static std::vector<std::uint8_t> pixels(760u * 420u * 4u);
            static kep::platform::HeadlessParent parent;
            parent.width = 760;
            parent.height = 420;
            parent.pixels = pixels.data();
            auto* frame = new HostPlugFrame(&editorPlugin->runLoop()); // outlives the editor
            editorAtExit = editorPlugin->ok() ? editorPlugin->controller()->createView("editor") : nullptr;
            if (editorAtExit == nullptr || editorAtExit->setFrame(frame) != kResultTrue ||
                editorAtExit->attached(&parent, "HeadlessParent") != kResultTrue) {
                std::_Exit(3);
            }
            // Shown at least once, with its meters listening.
            const auto until = Clock::now() + std::chrono::seconds(30);
            while (parent.frames == 0 && Clock::now() < until) {
                editorPlugin->runLoop().runFor(10);
            }
            std::exit(parent.frames > 0 ? 0 : 6);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
