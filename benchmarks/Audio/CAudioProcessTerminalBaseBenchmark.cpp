#include "Audio/CAudioBufferPool.h"
#include "Audio/Processes/CModDelay.h"
#include "Audio/Processes/CModMidSide.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using kep::CAudioBufferPool;
using kep::CAudioChannelFormat;
using kep::CAudioProcessLink;
using kep::CAudioProcessTerminalBase;

CAudioChannelFormat descriptor(std::int32_t code)
{
    CAudioChannelFormat f;
    f.code = code;
    return f;
}

// One stereo block through a terminal node without definition (one module per channel, every slot
// at the module's own default) whose outputs go nowhere. Argument: block length in samples. Items:
// samples of one channel.
template <typename Node>
void BM_TerminalStereoBlock(benchmark::State& state)
{
    const auto n = static_cast<std::int32_t>(state.range(0));
    auto pool = std::make_unique<CAudioBufferPool>();
    Node node;
    node.setInstanceFields(nullptr, nullptr, nullptr, pool.get(), 0, 0);
    benchmark::DoNotOptimize(node.init());
    CAudioProcessLink* input = node.addLink(0, 0);
    const CAudioChannelFormat fmt[] = {descriptor(0), descriptor(1)};
    input->setFormat(fmt, 2, 48000.0);
    std::vector<double> x(n, 0.25);
    for (auto _ : state) {
        for (std::int32_t c = 0; c < 2; ++c) {
            double* b = CAudioBufferPool::acquire(pool.get(), n * 8);
            std::copy(x.begin(), x.end(), b);
            input->storeBuffer(c, b);
        }
        input->setBlockLength(n);
        node.process();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK_TEMPLATE(BM_TerminalStereoBlock, kep::CModDelay)->Arg(64)->Arg(512);
BENCHMARK_TEMPLATE(BM_TerminalStereoBlock, kep::CModMidSide)->Arg(64)->Arg(512);

} // namespace
