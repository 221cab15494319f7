/*
 * Times two whole-bitmap operations on an 800 x 600 target, a solid colour fill and a blend from a
 * second bitmap of equal size. Setup stays outside the loops, and the target is not reset between
 * iterations, so each pass works over the previous result.
 */
#include "Other/CLinearBitmap.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

using namespace kep;

constexpr std::int32_t kBitmapWidth = 800;
constexpr std::int32_t kBitmapHeight = 600;

// Reports megapixels per second of the whole 800 x 600 bitmap per iteration.
void reportMegapixels(benchmark::State& state)
{
    // Each iteration counts as 0.48 megapixels, which the rate flag divides by the elapsed time.
    state.counters["Mpixel/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBitmapWidth * kBitmapHeight / 1e6,
                                                    benchmark::Counter::kIsRate);
}

// Arg: opacity in percent (100: plain fill, 50: blend).
void BM_FillRect(benchmark::State& state)
{
    CLinearBitmap bitmap;
    bitmap.resize(kBitmapWidth, kBitmapHeight, true);
    CColor color;
    color.buildLinearRamp(200, 120, 40);
    const double opacity = static_cast<double>(state.range(0)) / 100.0;
    for (auto _ : state) {
        bitmap.fillRect(bitmap.bounds(), color, 200, opacity);
        benchmark::DoNotOptimize(bitmap.pixels());
        benchmark::ClobberMemory();
    }
    reportMegapixels(state);
}
BENCHMARK(BM_FillRect)->Arg(100)->Arg(50);

void BM_BlendFrom(benchmark::State& state)
{
    CLinearBitmap bitmap, source;
    bitmap.resize(kBitmapWidth, kBitmapHeight, true);
    source.resize(kBitmapWidth, kBitmapHeight, false);
    // Sized by stride rather than width, so the fill covers whole rows including any padding.
    std::memset(source.pixels(), 0x9C, static_cast<std::size_t>(source.stride()) * kBitmapHeight);
    for (auto _ : state) {
        bitmap.blendFrom(source, 0.5);
        benchmark::DoNotOptimize(bitmap.pixels());
        benchmark::ClobberMemory();
    }
    reportMegapixels(state);
}
BENCHMARK(BM_BlendFrom);

} // namespace
