/*
 * Times a meter's statistics by feeding the same pair of sine blocks through one configured object
 * again and again, reading level and peak after each block, so the time per sample includes a
 * share of that read.
 */
#include "Audio/CAudioBufferPool.h"
#include "Audio/Processes/CModMeterStats.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

using kep::CAudioBufferPool;
using kep::CModMeterStats;

// One 512-sample block through a meter's statistics at 48 kHz. Argument: 0 level, 1 loudness,
// 2 compression with bias, 3 difference with bias. Items: samples.
void BM_MeterStatsBlock(benchmark::State& state)
{
    const auto kind = state.range(0);
    CAudioBufferPool pool;
    CModMeterStats stats;
    stats.isCompression = kind == 2;
    stats.isDiff = kind == 3;
    CModMeterStats::CSettings settings;
    settings.rmsTime = kind == 1 ? 3.0 : 0.1;
    settings.release = 0.5;
    settings.useEbu128 = kind == 1;
    settings.useBias = kind >= 2;
    stats.configure(48000.0, settings, &pool);
    std::vector<double> a(512);
    std::vector<double> b(512);
    for (std::size_t i = 0; i < a.size(); ++i) {
        // At 48 kHz, 0.05 rad a sample is about 382 Hz and 0.03 about 229 Hz, so the two inputs
        // differ in both level and pitch.
        a[i] = 0.5 * std::sin(0.05 * static_cast<double>(i));
        b[i] = 0.25 * std::sin(0.03 * static_cast<double>(i));
    }
    for (auto _ : state) {
        stats.accumulate(a.data(), b.data(), 512);
        double level = 0.0;
        double peak = 0.0;
        stats.readValues(level, peak);
        benchmark::DoNotOptimize(level);
        benchmark::DoNotOptimize(peak);
    }
    // Done while the pool, a local of this function, still exists.
    stats.releaseBuffers();
    state.SetItemsProcessed(state.iterations() * 512);
}
BENCHMARK(BM_MeterStatsBlock)->DenseRange(0, 3);

} // namespace
