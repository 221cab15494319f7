#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/VST/CAudioWrapper.h"
#include "Audio/Processes/CModReverbAlpha3.h"
#include "Audio/VST/ModuleDescription.h"
#include "Core/CApplication.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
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
// WholeInstanceShortBlocks measures that cost in one process, blocks of 512 and 64 by turns.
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

// The frame with the Default preset (complexity < 0: the preset's own), processing 48 kHz stereo
// noise in host blocks of up to maxBlock samples.
class RunningInstance {
public:
    RunningInstance(std::int32_t maxBlock, double complexity) : frame_(std::make_unique<BenchWrapper>())
    {
        if (kep::CError* err = frame_->init()) {
            kep::freeError(err);
            frame_.reset();
            return;
        }
        frame_->finishInit();
        frame_->setSampleRate(kRate);
        frame_->setChannelCounts(2, 0, 2);
        frame_->getRegistry()->activateFactoryPreset(0);
        if (complexity >= 0.0) {
            frame_->getCollector()->getParam("plugin.modMain.modReverb.complexity")->setValue(0, nullptr, nullptr,
                                                                                               complexity);
        }
        frame_->startProcessing();
        std::uint32_t seed = 1;
        for (int c = 0; c < 2; ++c) {
            in_[c].resize(static_cast<std::size_t>(maxBlock));
            out_[c].resize(static_cast<std::size_t>(maxBlock));
            for (float& x : in_[c]) {
                seed = seed * 1664525u + 1013904223u;
                x = (static_cast<float>(seed >> 8) * 0x1p-24f - 0.5f) * 0.5f;
            }
            inputs_[c] = in_[c].data();
            outputs_[c] = out_[c].data();
        }
        for (int i = 0; i < 16; ++i) { // the graph settles before timing
            process(maxBlock);
        }
    }
    ~RunningInstance()
    {
        if (frame_ != nullptr) {
            frame_->stopProcessing();
        }
    }
    RunningInstance(const RunningInstance&) = delete;
    RunningInstance& operator=(const RunningInstance&) = delete;

    bool started() const { return frame_ != nullptr; }
    void process(std::int32_t block)
    {
        frame_->process(inputs_, outputs_, block);
        benchmark::DoNotOptimize(out_[0].data());
        benchmark::ClobberMemory();
    }

private:
    StartedModule module_; // outlives the frame
    std::unique_ptr<BenchWrapper> frame_;
    std::vector<float> in_[2];
    std::vector<float> out_[2];
    const void* inputs_[2] = {};
    void* outputs_[2] = {};
};

void runWholeInstance(benchmark::State& state, std::int32_t block, double complexity)
{
    RunningInstance instance(block, complexity);
    if (!instance.started()) {
        state.SkipWithError("the frame did not initialise");
        return;
    }
    for (auto _ : state) {
        instance.process(block);
    }
    const double samples = static_cast<double>(state.iterations()) * block;
    state.SetItemsProcessed(static_cast<std::int64_t>(samples));
    state.counters["x_realtime"] = benchmark::Counter(samples / kRate, benchmark::Counter::kIsRate);
}

void wholeInstance(benchmark::State& state)
{
    runWholeInstance(state, static_cast<std::int32_t>(state.range(0)), static_cast<double>(state.range(1)));
}

// Runs body with the reverb nodes made on kKernelGroupPaths[index], labelled with the path's name.
template <class Body>
void onPath(benchmark::State& state, std::int64_t index, Body body)
{
    const kep::KernelGroupPath path = kep::kKernelGroupPaths[index];
    state.SetLabel(kep::kernelGroupPathName(path));
    const kep::KernelGroupPath before = kep::CModReverbAlpha3::pathForNewNodes();
    if (!kep::CModReverbAlpha3::setPathForNewNodes(path)) {
        state.SkipWithError("path not available on this CPU");
        return;
    }
    body();
    kep::CModReverbAlpha3::setPathForNewNodes(before);
}

// Every kernel path in blocks of 512 and 64: the Default preset as it is (complexity -1), then at
// complexity 0, 3 and 6.
void wholeInstancePath(benchmark::State& state)
{
    onPath(state, state.range(0), [&] {
        runWholeInstance(state, static_cast<std::int32_t>(state.range(2)), static_cast<double>(state.range(1)));
    });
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

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// What a host block of 64 samples costs beyond its samples, on the chosen path and SpanAvx2, at the
// Default preset and complexity 0. Separate runs of blocks of 512 and of 64 swing on a shared
// machine by more than that cost, so one instance runs bursts of 4 blocks of 512 and of 32 blocks
// of 64 by turns and both see the same machine. Counters, from the medians over the bursts: t512
// and t64x8 (ns per 512 samples), ratio (t512 / t64x8, the speed of blocks of 64 against 512) and
// per_block (ns that a block of 64 adds).
void runShortBlocks(benchmark::State& state, double complexity)
{
    RunningInstance instance(512, complexity);
    if (!instance.started()) {
        state.SkipWithError("the frame did not initialise");
        return;
    }
    constexpr int kBurst = 4;
    std::vector<double> t512;
    std::vector<double> t64;
    std::vector<double> ratio;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int b = 0; b < kBurst; ++b) {
            instance.process(512);
        }
        const auto middle = std::chrono::steady_clock::now();
        for (int b = 0; b < 8 * kBurst; ++b) {
            instance.process(64);
        }
        const auto end = std::chrono::steady_clock::now();
        t512.push_back(std::chrono::duration<double, std::nano>(middle - start).count() / kBurst);
        t64.push_back(std::chrono::duration<double, std::nano>(end - middle).count() / kBurst);
        ratio.push_back(t512.back() / t64.back());
    }
    state.counters["t512"] = median(t512);
    state.counters["t64x8"] = median(t64);
    state.counters["ratio"] = median(ratio);
    state.counters["per_block"] = (median(t64) - median(t512)) / 8;
}

void wholeInstanceShortBlocks(benchmark::State& state)
{
    onPath(state, state.range(0), [&] { runShortBlocks(state, static_cast<double>(state.range(1))); });
}

BENCHMARK(wholeInstanceShortBlocks)
    ->Name("WholeInstanceShortBlocks")
    ->ArgNames({"path", "complexity"})
    ->ArgsProduct({{static_cast<int>(kep::KernelGroupPath::SpanAvx2), static_cast<int>(kep::KernelGroupPath::SpanAvx512)},
                   {-1, 0}})
    ->MinTime(2.0)
    ->Unit(benchmark::kMicrosecond);

} // namespace
