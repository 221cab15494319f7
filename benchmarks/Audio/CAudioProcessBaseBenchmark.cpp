#include "Audio/CAudioBufferPool.h"
#include "Audio/CAudioProcessBase.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using kep::CAudioBufferPool;
using kep::CAudioChannelFormat;
using kep::CAudioProcessBase;
using kep::CAudioProcessLink;

// A node that only runs the block cycle.
class CycleNode : public CAudioProcessBase {
public:
    explicit CycleNode(CAudioBufferPool* pool, std::int32_t comboMode)
    {
        setInstanceFields(nullptr, nullptr, nullptr, pool, 0, 0);
        setInputMode(comboMode, false);
    }
    void process() override
    {
        collectInputs();
        benchmark::DoNotOptimize(port0()->channelBuffer(0));
        releaseInputs();
    }
};

CAudioChannelFormat descriptor(std::int32_t code, std::int32_t latency)
{
    CAudioChannelFormat f;
    f.code = code;
    f.latency = latency;
    return f;
}

// One block of a node whose port 0 takes channel 0 from range(0) links (combined as averages) and
// channel 1, 64 samples earlier than the rest, through a compensation line. Argument 1: block
// length in samples. Items: samples of one channel.
void BM_ProcessBlockCycle(benchmark::State& state)
{
    const auto sources = static_cast<int>(state.range(0));
    const auto n = static_cast<std::int32_t>(state.range(1));
    auto pool = std::make_unique<CAudioBufferPool>();
    CycleNode node(pool.get(), CAudioProcessBase::kComboAvg);
    std::vector<CAudioProcessLink*> links;
    for (int k = 0; k < sources; ++k) {
        links.push_back(node.addLink(0, 0));
        const CAudioChannelFormat fmt[] = {descriptor(0, 64), descriptor(1, 0)};
        links.back()->setFormat(fmt, k == 0 ? 2 : 1, 48000.0);
    }
    std::vector<double> x(n, 0.25);
    for (auto _ : state) {
        for (int k = 0; k < sources; ++k) {
            for (int c = 0; c < (k == 0 ? 2 : 1); ++c) {
                double* b = CAudioBufferPool::acquire(pool.get(), n * 8);
                std::copy(x.begin(), x.end(), b);
                links[k]->storeBuffer(c, b);
            }
            links[k]->setBlockLength(n);
        }
        node.process();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ProcessBlockCycle)->Args({1, 512})->Args({2, 512})->Args({5, 512})->Args({5, 64});

} // namespace
