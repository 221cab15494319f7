#include "Core/CMemPool.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace {

struct Pool {
    static void* alloc(std::size_t bytes) { return kep::poolAllocBytes(bytes); }
    static void release(void* p) { kep::poolFree(p); }
};

struct Malloc {
    static void* alloc(std::size_t bytes) { return std::malloc(bytes); }
    static void release(void* p) { std::free(p); }
};

// One allocation and one release of a small block (for the pool: its free-list round trip).
template <typename Allocator>
void BM_AllocFree(benchmark::State& state)
{
    const auto bytes = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        void* p = Allocator::alloc(bytes);
        benchmark::DoNotOptimize(p);
        Allocator::release(p);
    }
}
BENCHMARK(BM_AllocFree<Pool>)->Arg(16)->Arg(64)->Arg(256)->Arg(1024)->Threads(1)->Threads(4);
BENCHMARK(BM_AllocFree<Malloc>)->Arg(16)->Arg(64)->Arg(256)->Arg(1024)->Threads(1)->Threads(4);

// A burst of 256 live blocks, then their release in the same order (as a container or a tree of
// objects is built and torn down).
template <typename Allocator>
void BM_Burst(benchmark::State& state)
{
    const auto bytes = static_cast<std::size_t>(state.range(0));
    std::vector<void*> blocks(256);
    for (auto _ : state) {
        for (auto& b : blocks) {
            b = Allocator::alloc(bytes);
        }
        benchmark::DoNotOptimize(blocks.data());
        for (void* b : blocks) {
            Allocator::release(b);
        }
    }
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_Burst<Pool>)->Arg(32)->Arg(128)->Threads(1)->Threads(4);
BENCHMARK(BM_Burst<Malloc>)->Arg(32)->Arg(128)->Threads(1)->Threads(4);

} // namespace
