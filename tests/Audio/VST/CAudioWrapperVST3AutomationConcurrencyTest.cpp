// The VST3 instance with the host automating every parameter inside process on one thread (512-
// sample blocks, several points per parameter and block, the filter sources "HiTilt" and
// "RevGain" among them), while an editor thread writes the same parameters and the host's main
// thread writes them through the controller, changes programs, and saves and loads the state. The
// thread that processes never takes or frees memory or waits on a lock, nothing deadlocks, and once
// every write has stopped each parameter's current value, process side and host view agree on the
// last value written.

#include "Audio/CAudioExtParam.h"
#include "Audio/CAudioExtParamList.h"
#include "Audio/CAudioParamConverter.h"
#include "Audio/CAudioParamEntry.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/VST/VST3InstanceTestSupport.h"
#include "Vst3/hosting/MemoryStream.h"
#include "Vst3/hosting/ParameterChanges.h"
#include "support/AudioThreadWatch.h"
#include "support/StereoBlock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace glent::test {
namespace {

constexpr std::int32_t kAutomationConcurrencyBlock = 512;

class VST3AutomationConcurrency : public VST3InstanceFixture {
protected:
    // Points for every host parameter at four offsets of the block; variant moves the values.
    static std::unique_ptr<Steinberg::Vst::ParameterChanges> automation(std::int32_t params, int variant)
    {
        auto changes = std::make_unique<Steinberg::Vst::ParameterChanges>(params, 8);
        for (std::int32_t id = 0; id < params; ++id) {
            std::int32_t index = 0;
            Steinberg::Vst::IParamValueQueue* queue =
                changes->addParameterData(static_cast<Steinberg::Vst::ParamID>(id), index);
            for (const std::int32_t offset : {0, 61 + id, 255 - id, kAutomationConcurrencyBlock - 1 - 3 * id}) {
                queue->addPoint(offset, ((variant * 7 + id * 3 + offset) % 17) / 16.0, index);
            }
        }
        return changes;
    }

    // A write as the editor makes it: through the parameter's entry, not as the host's own write.
    static void editorWrite(kep::CAudioExtParam* p, double normalized)
    {
        kep::CAudioParamEntry* entry = p->getEntry();
        const kep::CAudioParamInfo& info = *entry->getInfo();
        entry->setValue(p->getGroup(), nullptr, nullptr, info.converters[0]->fromNormalized(info, 0, normalized));
    }

    // Each host parameter's current value, process side and host view: the entry and its process
    // side hold the same plain value, and the host view the normalised value of it.
    void expectAgreement(const char* when)
    {
        kep::CAudioExtParamList* params = instance->getExtParamList();
        for (std::int32_t i = 0; i < params->count(); ++i) {
            kep::CAudioExtParam* p = params->getParam(i);
            kep::CAudioParamEntry* entry = p->getEntry();
            const std::string name = lowBytes(p->getExtName());
            const double current = entry->getValues().getValues(p->getGroup())[p->getElement()];
            const double process = entry->getProcessValues().getValues(p->getGroup())[p->getElement()];
            EXPECT_EQ(current, process) << when << ": " << name;
            // The host's view holds the value within 0 to 1; the cache may keep a converter's
            // rounding just outside.
            EXPECT_NEAR(instance->getParamNormalized(static_cast<Steinberg::Vst::ParamID>(i)), p->getCachedNormalized(),
                        1e-12)
                << when << ": " << name;
        }
    }
};

TEST_F(VST3AutomationConcurrency, TheProcessingThreadNeverWaitsAndTheLastWriteWins)
{
    make();
    ASSERT_TRUE(setUp(48000.0, kAutomationConcurrencyBlock));

    kep::CAudioExtParamList* params = instance->getExtParamList();
    const std::int32_t count = params->count();
    std::vector<std::string> names;
    for (std::int32_t i = 0; i < count; ++i) {
        names.push_back(lowBytes(params->getParam(i)->getExtName()));
    }
    ASSERT_NE(std::find(names.begin(), names.end(), "HiTilt"), names.end());
    ASSERT_NE(std::find(names.begin(), names.end(), "RevGain"), names.end());

    std::vector<std::unique_ptr<Steinberg::Vst::ParameterChanges>> variants;
    for (int v = 0; v < 4; ++v) {
        variants.push_back(automation(count, v));
    }
    StereoBlock<float> block(kAutomationConcurrencyBlock);
    for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < kAutomationConcurrencyBlock; ++i) {
            block.in[c][static_cast<std::size_t>(i)] = 0.25f * static_cast<float>((i % 37) - 18) / 18.f;
        }
    }

    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    std::string audioCounts;
    std::thread audio([&] {
        AudioThreadWatch watch;
        for (int b = 0; !stop.load(std::memory_order_acquire); ++b) {
            block.data.inputParameterChanges = variants[static_cast<std::size_t>(b % 4)].get();
            instance->process(block.data);
            blocks.fetch_add(1, std::memory_order_relaxed);
            // About the pace of a host's audio thread, a block per few milliseconds.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        audioCounts = watch.clean() ? std::string() : watch.describe();
    });
    std::thread editor([&] {
        // The editor's knobs: the same parameters, written through the parameter system.
        // At a knob's pace, far faster than a hand: every 50 microseconds.
        for (int i = 0; !stop.load(std::memory_order_acquire); ++i) {
            editorWrite(params->getParam(i % count), ((i * 5) % 11) / 10.0);
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });

    // The host's main thread: controller edits, program changes, state saved and loaded.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (int i = 0; std::chrono::steady_clock::now() < until || blocks.load() < 50; ++i) {
        instance->setParamNormalized(static_cast<Steinberg::Vst::ParamID>(i % count), ((i * 3) % 7) / 6.0);
        if (i % 8 == 0) {
            instance->setParamNormalized(kep::CAudioWrapperVST3::kProgramParamId, (i % 5) / 4.0);
        }
        if (i % 4 == 0) {
            auto saved = Steinberg::IPtr<Steinberg::MemoryStream>::adopt(new Steinberg::MemoryStream);
            ASSERT_EQ(instance->getState(saved.get()), Steinberg::kResultOk);
            auto loaded = Steinberg::IPtr<Steinberg::MemoryStream>::adopt(new Steinberg::MemoryStream(saved->bytes()));
            EXPECT_EQ(instance->setState(loaded.get()), Steinberg::kResultOk);
        }
        instance->getParamNormalized(static_cast<Steinberg::Vst::ParamID>(i % count));
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    stop.store(true, std::memory_order_release);
    editor.join();
    audio.join();
    EXPECT_EQ(audioCounts, "") << "the thread that processes, over " << blocks.load() << " blocks";

    // The host's last points: taken by the audio side at once and by the rest once the main thread
    // has handled a call.
    auto last = automation(count, 9);
    block.data.inputParameterChanges = last.get();
    instance->process(block.data);
    block.data.inputParameterChanges = nullptr;
    instance->getParamNormalized(0);
    for (std::int32_t i = 0; i < count; ++i) {
        EXPECT_DOUBLE_EQ(params->getParam(i)->getCachedNormalized(),
                         ((9 * 7 + i * 3 + kAutomationConcurrencyBlock - 1 - 3 * i) % 17) / 16.0)
            << names[static_cast<std::size_t>(i)];
    }
    expectAgreement("after the host's automation");

    // The editor's last values reach the audio side at the next block.
    for (std::int32_t i = 0; i < count; ++i) {
        editorWrite(params->getParam(i), (i % 3) / 2.0);
    }
    instance->process(block.data);
    expectAgreement("after the editor's writes");
}

} // namespace
} // namespace glent::test
