#include "Core/CThread.h"
#include "Core/CWorkerThreadPool.h"

#include <benchmark/benchmark.h>

#include <atomic>

namespace {

class CountTask : public kep::CWorkerThread {
public:
    explicit CountTask(std::atomic<int>& counter) : counter_(counter) {}
    kep::CError* run() override
    {
        counter_.fetch_add(1, std::memory_order_relaxed);
        return nullptr;
    }

private:
    std::atomic<int>& counter_;
};

// One batch of near-empty tasks on warm threads, as a paint hands sectors to its helpers: the cost
// of handing out, waking, waiting and giving the threads back (no thread is created after the
// first batch). Argument: tasks per batch.
void BM_WarmBatch(benchmark::State& state)
{
    kep::CThread::initNameRegistry();
    kep::CWorkerThreadPool::initIdleList();
    std::atomic<int> counter{0};
    const auto tasks = static_cast<int>(state.range(0));
    for (auto _ : state) {
        kep::CWorkerThreadPool pool;
        for (int i = 0; i < tasks; ++i) {
            kep::CErrorPtr err(pool.addTask(new CountTask(counter)));
            benchmark::DoNotOptimize(err.get());
        }
        pool.startAll();
        kep::CErrorPtr err(pool.waitAll(true));
        benchmark::DoNotOptimize(err.get());
    }
    state.counters["tasks"] = static_cast<double>(counter.load());
    kep::CWorkerThreadPool::finalizeIdleList();
    kep::CThread::finalizeNameRegistry();
}
BENCHMARK(BM_WarmBatch)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime();

} // namespace
