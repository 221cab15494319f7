#include "Audio/VST/CProcessCallGate.h"

#include <benchmark/benchmark.h>

namespace {

// What the process gate adds to every host process call: passing an open gate and leaving it, on
// one thread (nothing closes it meanwhile).
void BM_ProcessCallGatePass(benchmark::State& state)
{
    kep::CProcessCallGate gate;
    for (auto _ : state) {
        const kep::CProcessCallGate::CPass pass(gate);
        benchmark::DoNotOptimize(static_cast<bool>(pass));
    }
}
BENCHMARK(BM_ProcessCallGatePass);

// What counting adds to every other call of the host's (a parameter value, text or information,
// which hosts ask for often, some on their audio thread): entering an open gate's count and
// leaving it, on one thread.
void BM_ProcessCallGateHostCall(benchmark::State& state)
{
    kep::CProcessCallGate gate;
    for (auto _ : state) {
        const kep::CProcessCallGate::CHostCall call(gate);
        benchmark::DoNotOptimize(static_cast<bool>(call));
    }
}
BENCHMARK(BM_ProcessCallGateHostCall);

} // namespace
