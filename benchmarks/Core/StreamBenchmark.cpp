// The stream encodings as the state and message paths use them: records of numbers and short
// strings built in a chunked write buffer and read back from memory, and many small writes through
// the 32 KB output buffer.

#include "Core/CMemoryReader.h"
#include "Core/COutputBufStream.h"
#include "Core/CWriteSeqBuffer.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

using namespace kep;

// Discards what it is given.
class CNullOutput : public COutputStream {
public:
    CError* write(const void* src, std::int32_t count) override
    {
        benchmark::DoNotOptimize(src);
        bytes += count;
        return nullptr;
    }
    std::int64_t bytes = 0;
};

// range(0) records of {name string, double value, int32 flags}.
void BM_StreamRecordsRoundTrip(benchmark::State& state)
{
    const CString name("modReverb.room-size");
    const auto records = static_cast<int>(state.range(0));
    CBuffer<std::uint8_t> bytes;
    for (auto _ : state) {
        CWriteSeqBuffer out;
        for (int i = 0; i < records; ++i) {
            (void)out.writeString(name);
            (void)out.writeValue(0.5 * i);
            (void)out.writeValue(std::int32_t{i});
        }
        out.moveTo(bytes);
        CMemoryReader in(bytes.data(), bytes.size());
        CString text;
        double value = 0;
        std::int32_t flags = 0;
        for (int i = 0; i < records; ++i) {
            (void)in.readString(text);
            (void)in.readValue(value);
            (void)in.readValue(flags);
        }
        benchmark::DoNotOptimize(flags);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_StreamRecordsRoundTrip)->Arg(16)->Arg(1024);

void BM_OutputBufStreamSmallWrites(benchmark::State& state)
{
    CNullOutput target;
    COutputBufStream buffered;
    (void)buffered.open(&target);
    const std::int32_t value = 42;
    for (auto _ : state) {
        (void)buffered.write(&value, 4);
    }
    (void)buffered.flush();
    state.SetBytesProcessed(target.bytes);
}
BENCHMARK(BM_OutputBufStreamSmallWrites);

} // namespace
