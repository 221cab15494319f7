#include "Audio/CAudioBufferPool.h"
#include "Audio/CAudioLogQueue.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using kep::CAudioBufferPool;

// The steady state of a node's block: take a buffer of the block length, share it once, give both
// references back. Argument: block length in samples.
void BM_AudioBufferAcquireRelease(benchmark::State& state)
{
    CAudioBufferPool pool;
    const auto bytes = static_cast<std::int32_t>(state.range(0) * 8);
    for (auto _ : state) {
        double* b = CAudioBufferPool::acquire(&pool, bytes);
        benchmark::DoNotOptimize(b);
        CAudioBufferPool::addRef(b);
        CAudioBufferPool::release(b);
        CAudioBufferPool::release(b);
    }
}
BENCHMARK(BM_AudioBufferAcquireRelease)->Arg(64)->Arg(512)->Arg(16384);

// 64 records posted, then drained into the log (which has no sink here).
void BM_AudioLogPostAndDrain(benchmark::State& state)
{
    auto queue = std::make_unique<kep::CAudioLogQueue>();
    for (auto _ : state) {
        for (int i = 0; i < 64; ++i) {
            queue->post("Delay line: no ring block", {1024.0, static_cast<double>(i)});
        }
        queue->drain();
    }
    state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_AudioLogPostAndDrain);

} // namespace
