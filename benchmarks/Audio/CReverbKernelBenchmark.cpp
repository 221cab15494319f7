#include "Audio/Processes/CReverbKernel.h"

#include "Audio/CAudioBufferPool.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

// Kernel samples per second of the scalar reverb kernel at 48 kHz with 4, 8 and 16 units per
// kernel, in blocks of 512 samples of noise (no denormals), with the structure in place (no ramp).
// "x_realtime" is the real-time factor of the whole reverb: four kernels per stereo sample at 48 kHz.
// Run pinned to one core: taskset -c 2 glent_benchmarks --benchmark_filter=ReverbKernel

namespace {

constexpr double kKernelRate = 48000;
constexpr std::int32_t kKernelBlock = 512;

struct BenchKernel {
    kep::CAudioBufferPool pool;
    std::unique_ptr<kep::CReverbKernel> k = std::make_unique<kep::CReverbKernel>();

    explicit BenchKernel(std::int32_t units)
    {
        k->unitCount = units;
        kep::allocKernel(*k, pool, kKernelRate);
        kep::setKernelDamping(*k, 90, 8000);
        kep::buildKernelNetwork(*k, 0, 1, 0.5, 0.5, 0.0);
        for (std::int32_t j = 0; j < units; ++j) {
            k->units[j].bypassDamp2 = 1; // the product's default damping mode: lines 0 and 1
        }
        kep::resetKernel(*k);
    }
    ~BenchKernel() { kep::freeKernel(*k); }
    BenchKernel(const BenchKernel&) = delete;
    BenchKernel& operator=(const BenchKernel&) = delete;
};

std::vector<double> noise(std::int32_t n)
{
    std::vector<double> v(static_cast<std::size_t>(n));
    std::uint32_t s = 12345;
    for (double& x : v) {
        s = s * 1664525u + 1013904223u;
        x = (static_cast<double>(s >> 8) / 16777216.0 - 0.5) * 0.5;
    }
    return v;
}

void ReverbKernel(benchmark::State& state)
{
    BenchKernel bk(static_cast<std::int32_t>(state.range(0)));
    const std::vector<double> in = noise(kKernelBlock);
    std::vector<double> out(kKernelBlock);
    // Warm the lines up so that the loop sees a running tail.
    for (int i = 0; i < 200; ++i) {
        kep::processKernelBlock(*bk.k, in.data(), out.data(), kKernelBlock);
    }
    for (auto _ : state) {
        kep::processKernelBlock(*bk.k, in.data(), out.data(), kKernelBlock);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    const double samples = static_cast<double>(state.iterations()) * kKernelBlock;
    state.SetItemsProcessed(static_cast<std::int64_t>(samples));
    state.counters["x_realtime"] =
        benchmark::Counter(samples / (4.0 * kKernelRate), benchmark::Counter::kIsRate);
}
BENCHMARK(ReverbKernel)->Arg(4)->Arg(8)->Arg(16)->Repetitions(5)->ReportAggregatesOnly(true)->MinTime(0.5);

} // namespace
