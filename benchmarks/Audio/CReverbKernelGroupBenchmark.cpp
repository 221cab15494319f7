#include "Audio/Processes/CReverbKernelGroup.h"

#include "Audio/CAudioBufferPool.h"
#include "Audio/Processes/CReverbKernel.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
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

// The group at 48 kHz with the structure in place, processing noise in blocks of up to
// kGroupBlock samples.
class RunningGroup {
public:
    explicit RunningGroup(std::int32_t units) : group_(std::make_unique<kep::CReverbKernelGroup>())
    {
        kep::allocKernelGroup(*group_, pool_, kGroupRate, units);
        kep::setKernelGroupDamping(*group_, 90, 8000);
        kep::buildKernelGroupNetwork(*group_, 0, 1, 0.5, 0.5, 0.0);
        kep::setKernelGroupDampFlags(*group_, 0, 1);
        kep::resetKernelGroup(*group_);
        for (int l = 0; l < kLanes; ++l) {
            out_[l].resize(kGroupBlock);
            outs_[l] = out_[l].data();
        }
    }
    ~RunningGroup() { kep::freeKernelGroup(*group_); }
    RunningGroup(const RunningGroup&) = delete;
    RunningGroup& operator=(const RunningGroup&) = delete;

    kep::CReverbKernelGroup& group() { return *group_; }
    void process(kep::KernelGroupPath path, std::int32_t block)
    {
        kep::processKernelGroupBlockOn(path, *group_, in_, outs_, block);
        benchmark::ClobberMemory();
    }

private:
    kep::CAudioBufferPool pool_;
    std::unique_ptr<kep::CReverbKernelGroup> group_;
    std::vector<double> in0_ = noise(kGroupBlock, 1);
    std::vector<double> in1_ = noise(kGroupBlock, 2);
    std::vector<double> out_[kLanes];
    const double* in_[kLanes] = {in0_.data(), in1_.data(), in0_.data(), in1_.data()};
    double* outs_[kLanes] = {};
};

void runGroup(benchmark::State& state, kep::KernelGroupPath path)
{
    if (!kep::kernelGroupPathAvailable(path)) {
        state.SkipWithError("path not available on this CPU");
        return;
    }
    const auto blockSize = static_cast<std::int32_t>(state.range(1));
    RunningGroup running(static_cast<std::int32_t>(state.range(0)));
    for (int i = 0; i < 200 * kGroupBlock / blockSize; ++i) {
        running.process(path, blockSize);
    }
    for (auto _ : state) {
        running.process(path, blockSize);
    }
    report(state, blockSize);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// What the group's blocks of 64 cost beyond their samples, split into what the spans (64 samples
// instead of 128) and the blocks themselves add: one group runs bursts of 4 blocks of 512, 4 blocks
// of 512 in spans of at most 64 and 32 blocks of 64 by turns, so that all three see the same
// machine. Counters, from the medians over the bursts (ns per 512 samples): t512, t512_span64,
// t64x8; per_span (ns a span of 64 adds) and per_block (ns a block of 64 adds beyond its span).
void groupShortBlocks(benchmark::State& state, kep::KernelGroupPath path)
{
    if (!kep::kernelGroupPathAvailable(path)) {
        state.SkipWithError("path not available on this CPU");
        return;
    }
    RunningGroup running(static_cast<std::int32_t>(state.range(0)));
    kep::CReverbKernelGroup& g = running.group();
    for (int i = 0; i < 200; ++i) {
        running.process(path, kGroupBlock);
    }
    constexpr int kBurst = 4;
    std::vector<double> t[3];
    for (auto _ : state) {
        std::chrono::steady_clock::time_point at[4];
        at[0] = std::chrono::steady_clock::now();
        for (int b = 0; b < kBurst; ++b) {
            running.process(path, kGroupBlock);
        }
        at[1] = std::chrono::steady_clock::now();
        g.spanCap = 64;
        for (int b = 0; b < kBurst; ++b) {
            running.process(path, kGroupBlock);
        }
        g.spanCap = kep::CReverbKernelGroup::kMaxSpan;
        at[2] = std::chrono::steady_clock::now();
        for (int b = 0; b < 8 * kBurst; ++b) {
            running.process(path, 64);
        }
        at[3] = std::chrono::steady_clock::now();
        for (int k = 0; k < 3; ++k) {
            t[k].push_back(std::chrono::duration<double, std::nano>(at[k + 1] - at[k]).count() / kBurst);
        }
    }
    state.counters["t512"] = median(t[0]);
    state.counters["t512_span64"] = median(t[1]);
    state.counters["t64x8"] = median(t[2]);
    state.counters["per_span"] = (median(t[1]) - median(t[0])) / 4;
    state.counters["per_block"] = (median(t[2]) - median(t[1])) / 8;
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
    for (const kep::KernelGroupPath path : {kep::KernelGroupPath::SpanAvx2, kep::KernelGroupPath::SpanAvx512}) {
        benchmark::RegisterBenchmark((std::string("ReverbKernelsGroupShortBlocks") + kep::kernelGroupPathName(path)).c_str(),
                                     [path](benchmark::State& state) { groupShortBlocks(state, path); })
            ->ArgNames({"units"})
            ->Arg(4)
            ->Arg(16)
            ->MinTime(2.0);
    }
    return true;
}();

} // namespace
