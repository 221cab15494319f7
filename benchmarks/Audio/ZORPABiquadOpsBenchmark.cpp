#include "Audio/Processes/ZORPABiquadOps.h"

#include "Audio/CAudioBufferPool.h"
#include "Audio/Processes/CZORPAContext.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

// Samples per second of one biquad section through the op runner, in blocks of 512 and of 64
// samples at 48 kHz: idle (one coefficient set) and crossfading all the time (an update every
// block, so a change is always running or waiting). "x_realtime" is the real-time factor of one
// channel; what a block costs beyond its samples shows at 64.

namespace {

constexpr std::int32_t kMaxBiquadBlock = 512;
constexpr double kBiquadRate = 48000.0;

void runSection(benchmark::State& state, bool fading)
{
    const auto block = static_cast<std::int32_t>(state.range(0));
    kep::CZORPAContext context;
    kep::CAudioBufferPool* pool = context.getBufferPool(0);
    double* biquad = kep::CAudioBufferPool::acquire(pool, kep::kZORPABiquadStateBytes);
    double* coefficients[2] = {kep::CAudioBufferPool::acquire(pool, 40), kep::CAudioBufferPool::acquire(pool, 40)};
    const double sets[2][5] = {{0.0201, 0.0402, 0.0201, -1.561, 0.6414}, {1.3, -1.1, 0.35, -0.8, 0.25}};
    for (int i = 0; i < 2; ++i) {
        std::memcpy(coefficients[i], sets[i], sizeof sets[i]);
    }
    double* input = kep::CAudioBufferPool::acquire(pool, kMaxBiquadBlock * 8);
    double* output = kep::CAudioBufferPool::acquire(pool, kMaxBiquadBlock * 8);
    std::uint32_t seed = 1;
    for (std::int32_t i = 0; i < kMaxBiquadBlock; ++i) {
        seed = seed * 1664525u + 1013904223u;
        input[i] = static_cast<double>(seed >> 8) / 16777216.0 - 0.5;
    }
    kep::runOpWithConstant(context, &kep::kZORPAFltBiqInit, 5, biquad, coefficients[0], kBiquadRate);
    int which = 1;
    for (auto _ : state) {
        if (fading) {
            kep::runOpWithConstant(context, &kep::kZORPAFltBiqUpdate, 5, biquad, coefficients[which], 0.0);
            which ^= 1;
        }
        kep::runOp(context, &kep::kZORPAFltBiqCommon, block, output, biquad, input);
        benchmark::DoNotOptimize(output[block - 1]);
    }
    state.SetItemsProcessed(state.iterations() * block);
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * block / kBiquadRate, benchmark::Counter::kIsRate);
    for (double* b : {biquad, coefficients[0], coefficients[1], input, output}) {
        kep::CAudioBufferPool::release(b);
    }
}

void BM_ZORPABiquadIdle(benchmark::State& state)
{
    runSection(state, false);
}
BENCHMARK(BM_ZORPABiquadIdle)->ArgName("block")->Arg(512)->Arg(64);

void BM_ZORPABiquadCrossfading(benchmark::State& state)
{
    runSection(state, true);
}
BENCHMARK(BM_ZORPABiquadCrossfading)->ArgName("block")->Arg(512)->Arg(64);

} // namespace
