#include "Audio/Processes/CReverbKernelGroup.h"

#include "Audio/CAudioBufferPool.h"
#include "Audio/Processes/CReverbKernel.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The four kernels of the reverb alone (no node, no other stage), 48 kHz, blocks of 512 samples of
// noise, structure in place, the product's default damping mode: four scalar kernels one after
// the other (as the node runs them) against the kernel group on each of its paths, the group also
// in blocks of 64 (what a short block costs the kernels beyond its samples).
// items/s counts kernel samples (four per stereo sample); "x_realtime" is seconds of 48 kHz stereo
// audio per second for the four kernels together.
// Run pinned to one core: taskset -c 3 glent_benchmarks --benchmark_filter=ReverbKernels

namespace {

constexpr double kGroupRate = 48000;
constexpr std::int32_t kGroupBlock = 512;
constexpr int kLanes = kep::CReverbKernelGroup::kLanes;

std::vector<double> noise(std::int32_t n, std::uint32_t seed)
{
    std::vector<double> v(static_cast<std::size_t>(n));
    std::uint32_t s = seed;
    for (double& x : v) {
        s = s * 1664525u + 1013904223u;
        x = (static_cast<double>(s >> 8) / 16777216.0 - 0.5) * 0.5;
    }
    return v;
}

void report(benchmark::State& state, std::int32_t block = kGroupBlock)
{
    const double frames = static_cast<double>(state.iterations()) * block;
    state.SetItemsProcessed(static_cast<std::int64_t>(frames * kLanes));
    state.counters["x_realtime"] = benchmark::Counter(frames / kGroupRate, benchmark::Counter::kIsRate);
}

void ReverbKernelsScalarX4(benchmark::State& state)
{
    const auto units = static_cast<std::int32_t>(state.range(0));
    kep::CAudioBufferPool pool;
    kep::CReverbKernel* kernels[kLanes];
    std::vector<std::unique_ptr<kep::CReverbKernel>> owned;
    const kep::CReverbKernelGroup channels; // the node's channel order
    for (int l = 0; l < kLanes; ++l) {
        owned.push_back(std::make_unique<kep::CReverbKernel>());
        kernels[l] = owned.back().get();
        kernels[l]->inChannel = channels.lanes[l].inChannel;
        kernels[l]->outChannel = channels.lanes[l].outChannel;
        kernels[l]->unitCount = units;
        kep::allocKernel(*kernels[l], pool, kGroupRate);
        kep::setKernelDamping(*kernels[l], 90, 8000);
        kep::buildKernelNetwork(*kernels[l], 0, 1, 0.5, 0.5, 0.0);
        for (std::int32_t j = 0; j < units; ++j) {
            kernels[l]->units[j].bypassDamp2 = 1;
        }
        kep::resetKernel(*kernels[l]);
    }
    const std::vector<double> in0 = noise(kGroupBlock, 1);
    const std::vector<double> in1 = noise(kGroupBlock, 2);
    std::vector<double> out[kLanes];
    for (auto& o : out) {
        o.resize(kGroupBlock);
    }
    auto block = [&] {
        for (int l = 0; l < kLanes; ++l) {
            kep::processKernelBlock(*kernels[l], (l % 2 == 0 ? in0 : in1).data(), out[l].data(), kGroupBlock);
        }
    };
    for (int i = 0; i < 200; ++i) {
        block();
    }
    for (auto _ : state) {
        block();
        benchmark::ClobberMemory();
    }
    report(state);
    for (auto* k : kernels) {
        kep::freeKernel(*k);
    }
}

void runGroup(benchmark::State& state, kep::KernelGroupPath path)
{
    if (!kep::kernelGroupPathAvailable(path)) {
        state.SkipWithError("path not available on this CPU");
        return;
    }
    const auto units = static_cast<std::int32_t>(state.range(0));
    const auto blockSize = static_cast<std::int32_t>(state.range(1));
    kep::CAudioBufferPool pool;
    auto g = std::make_unique<kep::CReverbKernelGroup>();
    kep::allocKernelGroup(*g, pool, kGroupRate, units);
    kep::setKernelGroupDamping(*g, 90, 8000);
    kep::buildKernelGroupNetwork(*g, 0, 1, 0.5, 0.5, 0.0);
    kep::setKernelGroupDampFlags(*g, 0, 1);
    kep::resetKernelGroup(*g);
    const std::vector<double> in0 = noise(kGroupBlock, 1);
    const std::vector<double> in1 = noise(kGroupBlock, 2);
    std::vector<double> out[kLanes];
    for (auto& o : out) {
        o.resize(kGroupBlock);
    }
    const double* in[kLanes] = {in0.data(), in1.data(), in0.data(), in1.data()};
    double* outs[kLanes] = {out[0].data(), out[1].data(), out[2].data(), out[3].data()};
    for (int i = 0; i < 200 * kGroupBlock / blockSize; ++i) {
        kep::processKernelGroupBlockOn(path, *g, in, outs, blockSize);
    }
    for (auto _ : state) {
        kep::processKernelGroupBlockOn(path, *g, in, outs, blockSize);
        benchmark::ClobberMemory();
    }
    report(state, blockSize);
    kep::freeKernelGroup(*g);
}

BENCHMARK(ReverbKernelsScalarX4)->Arg(4)->Arg(8)->Arg(10)->Arg(16)->Repetitions(5)->ReportAggregatesOnly(true)->MinTime(0.5);

// One benchmark per path, named ReverbKernelsGroup<path>.
const bool kGroupRegistered = [] {
    for (const kep::KernelGroupPath path : kep::kKernelGroupPaths) {
        benchmark::RegisterBenchmark((std::string("ReverbKernelsGroup") + kep::kernelGroupPathName(path)).c_str(),
                                     [path](benchmark::State& state) { runGroup(state, path); })
            ->ArgNames({"units", "block"})
            ->ArgsProduct({{4, 8, 10, 16}, {512, 64}})
            ->Repetitions(5)
            ->ReportAggregatesOnly(true)
            ->MinTime(0.5);
    }
    return true;
}();

} // namespace
