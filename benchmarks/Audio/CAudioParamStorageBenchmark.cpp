// Parameter values on their hot paths: a single write into the audio thread's copy of a storage
// (float and string), a preset-sized storage through its data set, and loading the factory bank.

#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioPresetBank.h"
#include "Core/CMemoryReader.h"
#include "Core/CResourceReader.h"
#include "Core/CWriteSeqBuffer.h"
#include "glentEmbeddedResources.h"

#include <benchmark/benchmark.h>

namespace {

using namespace kep;

// One element rewritten in place, as automation does: no growth, so no allocation.
void BM_ApplyChangeFloat(benchmark::State& state)
{
    const CAudioParamFormat format{1, kParamDataFloat, false, false};
    CAudioParamStorage storage;
    storage.format(format);
    double values[16] = {};
    CAudioParamChange whole;
    whole.elementCount = 16;
    whole.format = format;
    whole.values = values;
    storage.applyChange(whole);

    double value = 0.25;
    CAudioParamChange one;
    one.elementCount = 1;
    one.format = format;
    one.values = &value;
    std::int32_t i = 0;
    for (auto _ : state) {
        one.elementOffset = i++ & 15;
        storage.applyChange(one);
        benchmark::DoNotOptimize(storage.getValues(0));
    }
}
BENCHMARK(BM_ApplyChangeFloat);

// A text element replaced: the old item removed, the change's item cloned.
void BM_ApplyChangeString(benchmark::State& state)
{
    const CAudioParamFormat format{1, kParamDataString, false, false};
    CAudioParamStorage storage;
    storage.format(format);
    CAudioParamData items;
    const double key = items.addString("Glnt:Long and Bright");
    CAudioParamChange change;
    change.elementCount = 1;
    change.format = format;
    change.values = &key;
    change.data = &items;
    for (auto _ : state) {
        storage.applyChange(change);
        benchmark::DoNotOptimize(storage.getValues(0));
    }
}
BENCHMARK(BM_ApplyChangeString);

// Save and load of a storage of 8 groups x 8 elements of size 2.
void BM_StorageDataSetRoundTrip(benchmark::State& state)
{
    const CAudioParamFormat format{2, kParamDataFloat, false, false};
    CAudioParamStorage storage;
    storage.format(format);
    double values[16] = {};
    for (std::int32_t g = 0; g < 8; ++g) {
        CAudioParamChange change;
        change.group = g;
        change.elementCount = 8;
        change.format = format;
        change.values = values;
        storage.applyChange(change);
    }
    CAudioParamStorage target;
    target.format(format);
    CWriteSeqBuffer out;
    CBuffer<std::uint8_t> bytes;
    for (auto _ : state) {
        CErrorPtr saved(storage.save(out, -1));
        out.moveTo(bytes);
        CMemoryReader in(bytes.data(), bytes.size());
        CErrorPtr loaded(target.load(in));
        benchmark::DoNotOptimize(loaded.get());
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_StorageDataSetRoundTrip);

// The master registry's start: the embedded factory bank inflated and loaded.
void BM_FactoryBankLoad(benchmark::State& state)
{
    CResourceReader::registerResources(glentEmbeddedResources);
    for (auto _ : state) {
        CAudioPresetBank bank;
        CErrorPtr err(bank.loadFile("FactoryROM.cbf"));
        benchmark::DoNotOptimize(bank.presets.count());
    }
    CResourceReader::clearResources();
}
BENCHMARK(BM_FactoryBankLoad)->Unit(benchmark::kMicrosecond);

} // namespace
