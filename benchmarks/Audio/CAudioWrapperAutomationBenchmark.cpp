#include "Audio/CAudioExtParamList.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/VST/CAudioWrapper.h"
#include "Audio/VST/ModuleDescription.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// The cost of host automation on the audio thread: the product's instance at 48 kHz processing
// 256-sample blocks of stereo noise, with 8 points per block for each of the 16 host parameters
// (points 1), for complexity alone (2) or for every parameter but complexity (3), against the
// same blocks without points (0). The main thread's completion of the writes runs outside the timing every 16 blocks.
// "budget_percent" is the block's time as a share of its real-time budget (256 / 48000 s).
//   taskset -c 3 glent_benchmarks --benchmark_filter=AutomationCost --benchmark_repetitions=5
//     --benchmark_report_aggregates_only=true

namespace {

constexpr double kAutomationRate = 48000;
constexpr std::int32_t kAutomationBlock = 256;

class AutomationBenchWrapper : public kep::CAudioWrapper {
public:
    void onParamChanged(std::int32_t, double) override {}
    void onProgramChanged() override {}
    void hostBeginEdit(std::int32_t) override {}
    void hostEndEdit(std::int32_t) override {}
};

// which: 0 none, 1 every parameter, 2 complexity alone, 3 every parameter but complexity.
void automationCost(benchmark::State& state)
{
    const int which = static_cast<int>(state.range(0));
    char pattern[] = "/tmp/glent-bench-XXXXXX";
    const std::string folder = mkdtemp(pattern) != nullptr ? pattern : "/tmp";
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    kep::initModuleStatics(kep::glentModuleDescription(nullptr));
    {
        auto frame = std::make_unique<AutomationBenchWrapper>();
        if (kep::CError* err = frame->init()) {
            kep::freeError(err);
            state.SkipWithError("the frame did not initialise");
        } else {
            frame->finishInit();
            frame->setSampleRate(kAutomationRate);
            frame->setChannelCounts(2, 0, 2);
            frame->getRegistry()->activateFactoryPreset(0);
            frame->reserveTimedEvents(16 * 8);
            frame->startProcessing();
            frame->reserveProcessBuffers();
            kep::CAudioExtParamList* params = frame->getExtParamList();
            std::int32_t complexity = 0;
            for (std::int32_t i = 0; i < params->count(); ++i) {
                if (params->getParam(i)->getExtName() == kep::CString("Cmplxit")) {
                    complexity = i;
                }
            }
            std::vector<float> in[2];
            std::vector<float> out[2];
            std::uint32_t seed = 1;
            for (int c = 0; c < 2; ++c) {
                in[c].resize(kAutomationBlock);
                out[c].resize(kAutomationBlock);
                for (float& x : in[c]) {
                    seed = seed * 1664525u + 1013904223u;
                    x = (static_cast<float>(seed >> 8) * 0x1p-24f - 0.5f) * 0.5f;
                }
            }
            const void* inputs[2] = {in[0].data(), in[1].data()};
            void* outputs[2] = {out[0].data(), out[1].data()};
            std::int64_t blocks = 0;
            const auto queuePoints = [&] {
                for (std::int32_t p = 0; p < params->count(); ++p) {
                    if (which == 0 || (which == 2 && p != complexity) || (which == 3 && p == complexity)) {
                        continue;
                    }
                    for (std::int32_t k = 0; k < 8; ++k) {
                        kep::CAudioTimedEvent event;
                        event.offset = k * kAutomationBlock / 8;
                        event.index = p;
                        event.value = static_cast<double>((blocks + k + p) % 9) / 8.0;
                        frame->queueTimedEvent(event);
                    }
                }
            };
            for (int i = 0; i < 16; ++i, ++blocks) { // the graph settles before timing
                queuePoints();
                frame->process(inputs, outputs, kAutomationBlock);
                frame->completeAudioWrites();
            }
            for (auto _ : state) {
                queuePoints();
                frame->process(inputs, outputs, kAutomationBlock);
                benchmark::DoNotOptimize(out[0].data());
                if (++blocks % 16 == 0) {
                    state.PauseTiming();
                    frame->completeAudioWrites();
                    state.ResumeTiming();
                }
            }
            frame->stopProcessing();
        }
    }
    kep::finalizeModuleStatics();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    state.counters["budget_percent"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kAutomationBlock / kAutomationRate / 100.0,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(automationCost)
    ->Name("AutomationCost")
    ->ArgNames({"points"})
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Unit(benchmark::kMicrosecond);

} // namespace
