// Compressed data blocks of a preset-sized and an image-sized payload: writing a zlib block into
// memory, reading it back (the host-state and preset-file path), and reading a DRUF block in place
// from static memory (the image-set path).

#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

using namespace kep;

// Half counting pattern, half repeated runs: compressible like preset and image data.
CBuffer<std::uint8_t> payload(std::int32_t n)
{
    CBuffer<std::uint8_t> data;
    data.alloc(n);
    for (std::int32_t i = 0; i < n; ++i) {
        data[i] = static_cast<std::uint8_t>(i < n / 2 ? i * 7 + (i >> 9) : (i >> 4));
    }
    return data;
}

CBuffer<std::uint8_t> blockBytes(const CBuffer<std::uint8_t>& data, bool druf)
{
    CWriteSeqBuffer out;
    CErrorPtr err{druf ? out.writeCompressedDataDRUF(data, kBlockIdImageSet)
                       : out.writeCompressedData(data, kBlockIdPreset)};
    CBuffer<std::uint8_t> bytes;
    out.moveTo(bytes);
    return bytes;
}

void BM_WriteZlibBlock(benchmark::State& state)
{
    const CBuffer<std::uint8_t> data = payload(static_cast<std::int32_t>(state.range(0)));
    for (auto _ : state) {
        CWriteSeqBuffer out;
        CErrorPtr err{out.writeCompressedData(data, kBlockIdPreset)};
        benchmark::DoNotOptimize(out.getSize());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WriteZlibBlock)->Arg(16 << 10)->Arg(1 << 20);

void BM_ReadZlibBlock(benchmark::State& state)
{
    const CBuffer<std::uint8_t> bytes = blockBytes(payload(static_cast<std::int32_t>(state.range(0))), false);
    for (auto _ : state) {
        CMemoryReader reader(bytes.data(), bytes.size());
        CBuffer<std::uint8_t> out;
        CErrorPtr err{reader.readCompressedData(out, kBlockIdPreset)};
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadZlibBlock)->Arg(16 << 10)->Arg(1 << 20);

void BM_ReadDRUFBlockInPlace(benchmark::State& state)
{
    const CBuffer<std::uint8_t> bytes = blockBytes(payload(static_cast<std::int32_t>(state.range(0))), true);
    for (auto _ : state) {
        CMemoryReaderStatic reader(bytes.data(), bytes.size());
        CBuffer<std::uint8_t> out;
        CErrorPtr err{reader.readCompressedDataDRUF(out, kBlockIdImageSet)};
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadDRUFBlockInPlace)->Arg(16 << 10)->Arg(1 << 20);

} // namespace
