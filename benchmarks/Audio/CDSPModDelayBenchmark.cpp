#include "Audio/CDSPModDelay.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using kep::CAudioBufferPool;
using kep::CDSPModDelay;

// Host blocks of 512 or 64 samples through a line with blocks of 1024 samples and a 662-sample
// crossfade (a link compensation line at 44.1 kHz). moving 0: a steady delay of 1000 samples; 1:
// the delay moves between 1000 and 3000 samples every block, so the line is always crossfading.
void BM_DelayLineBlock(benchmark::State& state)
{
    CAudioBufferPool pool;
    CDSPModDelay line;
    line.setup(&pool, 1024, 662, false, 662);
    line.setTapDelay(line.outputTap(), 1000, 0.5);
    const auto length = static_cast<int>(state.range(1));
    std::vector<double> buffer(static_cast<std::size_t>(length), 0.25);
    line.startBlock(buffer[0]);
    const bool moving = state.range(0) != 0;
    int block = 0;
    for (auto _ : state) {
        if (moving) {
            line.setTapDelay(line.outputTap(), (block++ & 1) != 0 ? 1000 : 3000, 0.5);
        }
        line.process(buffer.data(), buffer.data(), length);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(state.iterations() * length);
}
BENCHMARK(BM_DelayLineBlock)->ArgNames({"moving", "block"})->ArgsProduct({{0, 1}, {512, 64}});

} // namespace
