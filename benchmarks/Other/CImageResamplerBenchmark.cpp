/*
 * Measures image scaling in two ways, both fed from the same generated bytes. One benchmark calls
 * the resampler directly on a 256 x 256 image and reports destination megapixels per second. The
 * other asks 48 separate layers for their 1.5x copies, with their construction and destruction
 * kept outside the timed part.
 */
#include "Other/CImageLayer.h"
#include "Other/CImageResampler.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using namespace kep;

// Repeatable, uneven bytes: each keeps bits 13 to 20 of the product, so index 0 gives 0 and index
// 1 gives 187.
std::vector<std::uint8_t> pattern(std::size_t n)
{
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) {
        bytes[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
    }
    return bytes;
}

// Arg: scale in percent. Resamples a 256 x 256 four-byte image as a scaled copy would.
void BM_Resample256(benchmark::State& state)
{
    const double scale = static_cast<double>(state.range(0)) / 100.0;
    const std::int32_t size = 256;
    const auto dstSize = static_cast<std::int32_t>(size * scale);
    const std::vector<std::uint8_t> src = pattern(static_cast<std::size_t>(size) * size * 4);
    std::vector<std::uint8_t> dst(static_cast<std::size_t>(dstSize) * dstSize * 4);
    CImageResampler resampler;
    CResampleParams params;
    // The step size is source pixels per destination pixel, and the offset lines up pixel centres:
    // scale 2 gives steps of -0.5 and offsets of -0.25.
    params.xStep = params.yStep = -1.0 / scale;
    params.xOffset = params.yOffset = 0.5 / scale - 0.5;
    for (auto _ : state) {
        benchmark::DoNotOptimize(resampler.resample(src.data(), size, size, dst.data(), dstSize, dstSize, 4, &params));
    }
    state.counters["Mpixel/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * dstSize * dstSize / 1e6,
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Resample256)->Arg(50)->Arg(150)->Arg(200)->Unit(benchmark::kMillisecond);

// An 800 x 600 window's worth of artwork made at scale 1 (48 four-byte layers of 100 x 100), the
// copies prepared for a window at scale 1.5, as the first frame after a scale change does.
void BM_PrepareWindowCopies(benchmark::State& state)
{
    const std::vector<std::uint8_t> raw = pattern(100 * 100 * 4);
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::unique_ptr<CImageLayer>> layers;
        for (int i = 0; i < 48; ++i) {
            auto layer = std::make_unique<CImageLayer>();
            layer->width = layer->height = 100;
            layer->bytesPerPixel = 4;
            // Eight columns by six rows: layer 13 lands at x 500, y 100.
            layer->x = (i % 8) * 100;
            layer->y = (i / 8) * 100;
            CBuffer<std::uint8_t> block;
            block.alloc(static_cast<std::int32_t>(raw.size()));
            // Each layer gets its own copy, so raw stays intact for later iterations.
            std::copy(raw.begin(), raw.end(), block.data());
            layer->setOwnedPixels(static_cast<CBuffer<std::uint8_t>&&>(block), static_cast<std::int32_t>(raw.size()));
            layers.push_back(std::move(layer));
        }
        state.ResumeTiming();
        for (auto& layer : layers) {
            benchmark::DoNotOptimize(layer->getScaled(1.5));
        }
        // Emptied while paused, so freeing the layers is not timed.
        state.PauseTiming();
        layers.clear();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PrepareWindowCopies)->Unit(benchmark::kMillisecond);

} // namespace
