#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/VST/CAudioWrapper.h"
#include "Audio/Processes/CModReverbAlpha3.h"
#include "Audio/VST/ModuleDescription.h"
#include "Core/CApplication.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

// The whole instance: the product's graph built by the plug-in frame from its data, the Default
// preset, 48 kHz stereo noise in 32-bit planar host buffers, processed in host blocks of 64, 512
// and 2048 samples (sub-blocks of at most 512) at complexity 0, 3 and 6 (4, 10 and 16 units per
// kernel). "x_realtime" is seconds of 48 kHz stereo audio per CPU second.
// WholeInstancePath compares the reverb kernels' paths (path = the index in kKernelGroupPaths:
// Scalar, Avx2, SpanScalar, SpanAvx2 ...) at the Default preset and at complexity 0, 3 and 6, in
// host blocks of 512 and of 64 samples (what a block costs beyond its samples shows at 64).
// Run pinned to one core, median of five:
//   taskset -c 3 glent_benchmarks --benchmark_filter=WholeInstance --benchmark_repetitions=5
//     --benchmark_report_aggregates_only=true

namespace {

constexpr double kRate = 48000;

class BenchWrapper : public kep::CAudioWrapper {
public:
    void onParamChanged(std::int32_t, double) override {}
    void onProgramChanged() override {}
    void hostBeginEdit(std::int32_t) override {}
    void hostEndEdit(std::int32_t) override {}
};

// The module started over an empty temporary preferences folder, stopped again at the end.
class StartedModule {
public:
    StartedModule()
    {
        char pattern[] = "/tmp/glent-bench-XXXXXX";
        folder_ = mkdtemp(pattern) != nullptr ? pattern : "/tmp";
        setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
        kep::initModuleStatics(kep::glentModuleDescription(nullptr));
    }
    ~StartedModule()
    {
        kep::finalizeModuleStatics();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    StartedModule(const StartedModule&) = delete;
    StartedModule& operator=(const StartedModule&) = delete;

private:
    std::string folder_;
};

// complexity < 0: the preset's own.
void runWholeInstance(benchmark::State& state, std::int32_t block, double complexity)
{
    StartedModule module;
    auto frame = std::make_unique<BenchWrapper>();
    if (kep::CError* err = frame->init()) {
        kep::freeError(err);
        state.SkipWithError("the frame did not initialise");
        return;
    }
    frame->finishInit();
    frame->setSampleRate(kRate);
    frame->setChannelCounts(2, 0, 2);
    frame->getRegistry()->activateFactoryPreset(0);
    if (complexity >= 0.0) {
        frame->getCollector()->getParam("plugin.modMain.modReverb.complexity")->setValue(0, nullptr, nullptr,
                                                                                          complexity);
    }
    frame->startProcessing();

    std::vector<float> in[2];
    std::vector<float> out[2];
    std::uint32_t seed = 1;
    for (int c = 0; c < 2; ++c) {
        in[c].resize(static_cast<std::size_t>(block));
        out[c].resize(static_cast<std::size_t>(block));
        for (float& x : in[c]) {
            seed = seed * 1664525u + 1013904223u;
            x = (static_cast<float>(seed >> 8) * 0x1p-24f - 0.5f) * 0.5f;
        }
    }
    const void* inputs[2] = {in[0].data(), in[1].data()};
    void* outputs[2] = {out[0].data(), out[1].data()};
    for (int i = 0; i < 16; ++i) { // the graph settles before timing
        frame->process(inputs, outputs, block);
    }
    for (auto _ : state) {
        frame->process(inputs, outputs, block);
        benchmark::DoNotOptimize(out[0].data());
        benchmark::ClobberMemory();
    }
    frame->stopProcessing();
    frame.reset();
    const double samples = static_cast<double>(state.iterations()) * block;
    state.SetItemsProcessed(static_cast<std::int64_t>(samples));
    state.counters["x_realtime"] = benchmark::Counter(samples / kRate, benchmark::Counter::kIsRate);
}

void wholeInstance(benchmark::State& state)
{
    runWholeInstance(state, static_cast<std::int32_t>(state.range(0)), static_cast<double>(state.range(1)));
}

// Every kernel path in blocks of 512 and 64: the Default preset as it is (complexity -1), then at
// complexity 0, 3 and 6.
void wholeInstancePath(benchmark::State& state)
{
    const kep::KernelGroupPath path = kep::kKernelGroupPaths[state.range(0)];
    state.SetLabel(kep::kernelGroupPathName(path));
    const kep::KernelGroupPath before = kep::CModReverbAlpha3::pathForNewNodes();
    if (!kep::CModReverbAlpha3::setPathForNewNodes(path)) {
        state.SkipWithError("path not available on this CPU");
        return;
    }
    runWholeInstance(state, static_cast<std::int32_t>(state.range(2)), static_cast<double>(state.range(1)));
    kep::CModReverbAlpha3::setPathForNewNodes(before);
}

BENCHMARK(wholeInstance)
    ->Name("WholeInstance")
    ->ArgNames({"block", "complexity"})
    ->ArgsProduct({{64, 512, 2048}, {0, 3, 6}})
    ->Unit(benchmark::kMicrosecond);

BENCHMARK(wholeInstancePath)
    ->Name("WholeInstancePath")
    ->ArgNames({"path", "complexity", "block"})
    ->ArgsProduct({benchmark::CreateDenseRange(0, static_cast<int>(std::size(kep::kKernelGroupPaths)) - 1, 1),
                   {-1, 0, 3, 6},
                   {512, 64}})
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

} // namespace
