// The VST3 instance processing on the host's audio thread while the editor opens and closes on the
// UI thread and a third thread writes parameters through the controller: each opened editor runs
// its timer until its output meter shows fresh levels, so the meter's node is switched on and off
// and its records go to the editor while the audio thread keeps going. The thread that processes
// never takes or frees memory and never waits on a lock, from its first block on, and nothing
// deadlocks.

#include "Audio/VST/CAudioWrapperVST3.h"
#include "Audio/VST/EditorTestSupport.h"
#include "Core/CObject.h"
#include "UI/CLevelMeterListener.h"
#include "support/AudioThreadWatch.h"
#include "support/StereoBlock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

namespace glent::test {
namespace {

constexpr std::int32_t kEditorConcurrencyBlock = 512;
constexpr int kEditorConcurrencyCycles = 3;

// Some level meter listener below from shows a fresh level on some channel.
bool editorConcurrencyMeterIsFresh(kep::CObject* from)
{
    if (auto* listener = dynamic_cast<kep::CLevelMeterListener*>(from)) {
        for (std::int32_t c = 0; c < listener->getChannelCount(); ++c) {
            if (listener->isChannelFresh(c)) {
                return true;
            }
        }
    }
    for (kep::CObject* child : from->getChildren()) {
        if (editorConcurrencyMeterIsFresh(child)) {
            return true;
        }
    }
    return false;
}

TEST_F(EditorTest, TheProcessingThreadNeverWaitsWhileTheEditorOpensAndShowsItsMeter)
{
    make();
    Steinberg::Vst::ProcessSetup setup{Steinberg::Vst::kRealtime, Steinberg::Vst::kSample32, kEditorConcurrencyBlock,
                                       48000.0};
    ASSERT_EQ(instance->setupProcessing(setup), Steinberg::kResultOk);
    ASSERT_EQ(instance->setActive(true), Steinberg::kResultOk);
    ASSERT_EQ(instance->setProcessing(true), Steinberg::kResultOk);
    const std::int32_t count = instance->getParameterCount();
    ASSERT_GT(count, 0);

    StereoBlock<float> block(kEditorConcurrencyBlock);
    for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < kEditorConcurrencyBlock; ++i) {
            block.in[c][static_cast<std::size_t>(i)] = 0.5f * static_cast<float>((i % 29) - 14) / 14.f;
        }
    }

    // The editor opened and attached; false when a step failed.
    const auto openEditor = [&] {
        view = Steinberg::IPtr<Steinberg::IPlugView>::adopt(instance->createView("editor"));
        return view.get() != nullptr && view->setFrame(frame.get()) == Steinberg::kResultTrue &&
               attachHeadless() == Steinberg::kResultTrue && editor()->getUIRoot() != nullptr;
    };
    // The first editor is open before the first block, so the block that takes up the activation's
    // channel counts finds an editor to tell about them.
    bool opened = openEditor();

    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    std::string firstUnclean;
    std::thread audio([&] {
        // Watched from the very first block: activation prepared everything the blocks need.
        AudioThreadWatch watch;
        for (long b = 0; !stop.load(std::memory_order_acquire); ++b) {
            watch.restart();
            instance->process(block.data);
            if (!watch.clean() && firstUnclean.empty()) {
                firstUnclean = "block " + std::to_string(b) + ": " + watch.describe();
            }
            blocks.fetch_add(1, std::memory_order_relaxed);
            // About a host's pace: a 512-sample block at 48 kHz lasts 10.7 ms.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    std::thread writer([&] {
        for (int i = 0; !stop.load(std::memory_order_acquire); ++i) {
            instance->setParamNormalized(static_cast<Steinberg::Vst::ParamID>(i % count), ((i * 3) % 7) / 6.0);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });

    // The UI thread: the editor open, its meter shown with fresh levels, closed; several times.
    int opens = 0;
    int shown = 0;
    for (int cycle = 0; cycle < kEditorConcurrencyCycles && opened; ++cycle) {
        if (cycle > 0) {
            opened = openEditor();
            if (!opened) {
                break;
            }
        }
        ++opens;
        kep::CObject* root = editor()->getUIRoot();
        // A level counts as fresh only for a short while, so a starved machine (a sanitizer build
        // on two busy cores) may need many editor ticks to catch one; a quick machine returns at once.
        if (runUntil(60000, [&] { return editorConcurrencyMeterIsFresh(root); })) {
            ++shown;
        }
        // Open a while longer, so the editor takes the meter's records several times.
        runUntil(100, [] { return false; });
        EXPECT_EQ(view->removed(), Steinberg::kResultTrue);
        view->setFrame(nullptr);
        view.reset();
    }

    stop.store(true, std::memory_order_release);
    writer.join();
    audio.join();
    EXPECT_EQ(opens, kEditorConcurrencyCycles) << "editors opened and attached";
    EXPECT_EQ(shown, kEditorConcurrencyCycles) << "editors whose meter showed fresh levels";
    EXPECT_EQ(firstUnclean, "") << "the first of " << blocks.load() << " blocks that was not clean";

    instance->setProcessing(false);
    instance->setActive(false);
}

} // namespace
} // namespace glent::test
