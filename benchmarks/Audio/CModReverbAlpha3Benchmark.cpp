#include "Audio/Processes/CModReverbAlpha3.h"

#include "Audio/CAudioBufferPool.h"
#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioProcessLink.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

// The reverb node alone: 48 kHz stereo noise in blocks of 512 samples through the node's block
// cycle (inputs collected, four kernels, outputs summed, buffers back to the pool), at complexity
// 0, 3 and 6 (4, 10 and 16 units per kernel), on every kernel path (sample by sample and in spans,
// plain and vector).
// "x_realtime" is seconds of 48 kHz stereo audio per CPU second.
// Run pinned to one core: taskset -c 3 glent_benchmarks --benchmark_filter=ReverbNode

namespace {

constexpr double kAlpha3Rate = 48000;
constexpr std::int32_t kAlpha3Block = 512;

void fillNoise(double* v, std::int32_t n, std::uint32_t seed)
{
    std::uint32_t s = seed;
    for (std::int32_t i = 0; i < n; ++i) {
        s = s * 1664525u + 1013904223u;
        v[i] = (static_cast<double>(s >> 8) / 16777216.0 - 0.5) * 0.5;
    }
}

void runNode(benchmark::State& state, kep::KernelGroupPath path)
{
    if (!kep::kernelGroupPathAvailable(path)) {
        state.SkipWithError("path not available on this CPU");
        return;
    }
    kep::CAudioBufferPool pool;
    const kep::CString name("plugin.modReverb.modReverbAlpha");
    auto node = std::make_unique<kep::CModReverbAlpha3>();
    node->setInstanceFields(&name, nullptr, nullptr, &pool, 0, 0);
    node->registerParams();
    node->setKernelPath(path);
    kep::CAudioParamStorage complexity;
    kep::CAudioParamFormat format;
    format.elementSize = 1;
    format.isSingleGroup = true;
    format.isSingleElement = true;
    complexity.format(format);
    const double index = static_cast<double>(state.range(0));
    complexity.setDefaultValues(&index, 1, nullptr);
    node->setSlotSource(kep::CModReverbAlpha3::kComplexity, &complexity);

    kep::CAudioProcessLink* input = node->addLink(0, 0);
    kep::CAudioChannelFormat formats[2];
    formats[0].code = 0;
    formats[1].code = 1;
    input->setFormat(formats, 2, kAlpha3Rate);
    double* in[2];
    for (int c = 0; c < 2; ++c) {
        in[c] = kep::CAudioBufferPool::acquire(&pool, kAlpha3Block * 8);
        fillNoise(in[c], kAlpha3Block, static_cast<std::uint32_t>(c + 1));
    }
    auto block = [&] {
        for (int c = 0; c < 2; ++c) {
            kep::CAudioBufferPool::addRef(in[c]); // the link releases its reference after the block
            input->storeBuffer(c, in[c]);
        }
        input->setBlockLength(kAlpha3Block);
        node->process();
    };
    for (int i = 0; i < 200; ++i) {
        block();
    }
    for (auto _ : state) {
        block();
        benchmark::ClobberMemory();
    }
    const double frames = static_cast<double>(state.iterations()) * kAlpha3Block;
    state.SetItemsProcessed(static_cast<std::int64_t>(frames));
    state.counters["x_realtime"] = benchmark::Counter(frames / kAlpha3Rate, benchmark::Counter::kIsRate);
    for (double* b : in) {
        kep::CAudioBufferPool::release(b);
    }
}

// One benchmark per path, named ReverbNode<path>.
const bool kAlpha3Registered = [] {
    for (const kep::KernelGroupPath path : kep::kKernelGroupPaths) {
        benchmark::RegisterBenchmark((std::string("ReverbNode") + kep::kernelGroupPathName(path)).c_str(),
                                     [path](benchmark::State& state) { runNode(state, path); })
            ->Arg(0)
            ->Arg(3)
            ->Arg(6)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true)
            ->MinTime(0.5);
    }
    return true;
}();

} // namespace
