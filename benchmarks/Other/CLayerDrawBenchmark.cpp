#include "Other/CLayerDraw.h"
#include "Other/CLinearBitmap.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace kep;

constexpr std::int32_t kWidth = 800;
constexpr std::int32_t kHeight = 600;

// A w x h layer whose pixels make runs of the given kind: 0 transparent, 1 partial alpha,
// 2 opaque and varying, 3 opaque and equal. Masks use coverage, 4-byte layers colours.
void makeLayer(CImageLayerData& layer, std::int32_t w, std::int32_t h, std::int32_t bpp, int kind)
{
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(w) * h * bpp);
    for (std::int32_t i = 0; i < w * h; ++i) {
        std::uint8_t* p = raw.data() + static_cast<std::size_t>(i) * bpp;
        const std::uint8_t alpha = kind == 0 ? 0 : kind == 1 ? static_cast<std::uint8_t>(40 + i % 200) : 255;
        for (std::int32_t c = 0; c < bpp; ++c) {
            p[c] = kind == 2 ? static_cast<std::uint8_t>(i * 7 + c) : static_cast<std::uint8_t>(90 + c);
        }
        p[bpp == 4 ? 3 : bpp - 1] = alpha;
    }
    layer.width = w;
    layer.height = h;
    layer.bytesPerPixel = bpp;
    layer.encodeRows(raw.data(), bpp * 8);
}

// Args: bytes per pixel, run kind, opacity in percent. Composites one 800 x 600 layer.
void BM_DrawLayerKind(benchmark::State& state)
{
    const auto bpp = static_cast<std::int32_t>(state.range(0));
    CImageLayerData layer;
    makeLayer(layer, kWidth, kHeight, bpp, static_cast<int>(state.range(1)));
    CColor colour;
    colour.buildLinearRamp(200, 150, 100);
    CLayerDraw draw;
    draw.setup(&layer, &colour, true, static_cast<double>(state.range(2)) / 100.0);
    CLinearBitmap bitmap;
    bitmap.resize(kWidth, kHeight, true);
    for (auto _ : state) {
        bitmap.drawLayer(draw, 0, 0, bitmap.bounds());
        benchmark::ClobberMemory();
    }
    state.counters["Mpixel/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kWidth * kHeight / 1e6,
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DrawLayerKind)
    ->ArgsProduct({{1, 2, 4}, {1, 2, 3}, {100, 60}})
    ->ArgNames({"bpp", "kind", "opacity"});

// A full repaint: a 4-byte background image, then 40 x 30 tiles of a 20 x 20 control image
// (a 4-byte layer with partial edges and a mask glyph layer on it), all at full opacity, and
// a translucent highlight layer over everything.
void BM_FullRepaint(benchmark::State& state)
{
    CImageLayerData background, control, glyph, highlight;
    makeLayer(background, kWidth, kHeight, 4, 2);
    makeLayer(highlight, kWidth, kHeight, 1, 1);
    {
        std::vector<std::uint8_t> raw(20 * 20 * 4);
        std::vector<std::uint8_t> mask(20 * 20);
        for (std::int32_t y = 0; y < 20; ++y) {
            for (std::int32_t x = 0; x < 20; ++x) {
                const bool edge = x == 0 || y == 0 || x == 19 || y == 19;
                std::uint8_t* p = raw.data() + (y * 20 + x) * 4;
                p[0] = static_cast<std::uint8_t>(x * 12);
                p[1] = static_cast<std::uint8_t>(y * 12);
                p[2] = 80;
                p[3] = edge ? 128 : 255;
                mask[static_cast<std::size_t>(y * 20 + x)] = (x > 5 && x < 14) ? (x == 6 || x == 13 ? 100 : 255) : 0;
            }
        }
        control.width = glyph.width = 20;
        control.height = glyph.height = 20;
        control.bytesPerPixel = 4;
        glyph.bytesPerPixel = 1;
        control.encodeRows(raw.data(), 32);
        glyph.encodeRows(mask.data(), 8);
    }
    CColor colour;
    colour.buildLinearRamp(230, 230, 240);
    CLayerDraw backgroundDraw, controlDraw, glyphDraw, highlightDraw;
    backgroundDraw.setup(&background, &colour, true, 1.0);
    controlDraw.setup(&control, &colour, true, 1.0);
    glyphDraw.setup(&glyph, &colour, true, 1.0);
    highlightDraw.setup(&highlight, &colour, true, 0.3);
    CLinearBitmap bitmap;
    bitmap.resize(kWidth, kHeight, true);
    for (auto _ : state) {
        bitmap.drawLayer(backgroundDraw, 0, 0, bitmap.bounds());
        for (std::int32_t y = 0; y < kHeight; y += 20) {
            for (std::int32_t x = 0; x < kWidth; x += 20) {
                bitmap.drawLayer(controlDraw, x, y, bitmap.bounds());
                bitmap.drawLayer(glyphDraw, x, y, bitmap.bounds());
            }
        }
        bitmap.drawLayer(highlightDraw, 0, 0, bitmap.bounds());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FullRepaint)->Unit(benchmark::kMillisecond);

} // namespace
