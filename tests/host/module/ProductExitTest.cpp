// The product under a host that exits with an instance still active, never terminated or released,
// while its audio thread goes on processing: the module's teardown at exit takes nothing from
// under a process call, and the calls the audio thread makes after it give silence at once. Nor
// from under a state load another thread of the host's is inside: the teardown waits for it.

#include "host/HostFixture.h"

#include "Vst3/hosting/MemoryStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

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
bool awaitCalls(long n)
{
    const auto until = Clock::now() + std::chrono::seconds(30);
    while (processCalls.load() < n && Clock::now() < until) {
        std::this_thread::yield();
    }
    return processCalls.load() >= n;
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

} // namespace
