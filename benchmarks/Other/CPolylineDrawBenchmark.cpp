// Polyline draws at the size of a typical graph view (400 x 200 px, one point per column): a brush
// stroke through the stroke mask and the gradient graph fill.

#include "Other/CBrushCache.h"
#include "Other/CColor.h"
#include "Other/CLinearBitmap.h"
#include "Other/CPolylineDraw.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

using namespace kep;

constexpr std::int32_t kPolylineWidth = 400;
constexpr std::int32_t kPolylineHeight = 200;

std::vector<double> graphPoints()
{
    std::vector<double> points;
    for (int k = 0; k < kPolylineWidth; ++k) {
        points.push_back(k);
        points.push_back(100.0 + 70.0 * std::sin(k / 23.0) * std::cos(k / 61.0));
    }
    return points;
}

// Arg: brush diameter in tenths of a pixel.
void BM_BrushPolyline(benchmark::State& state)
{
    CLinearBitmap bitmap;
    bitmap.resize(kPolylineWidth, kPolylineHeight, true);
    CColor color;
    color.buildLinearRamp(230, 180, 60);
    CBrushCache cache;
    const std::vector<double> points = graphPoints();
    CPolylineDraw draw;
    draw.points = points.data();
    draw.count = kPolylineWidth;
    draw.color = &color;
    draw.brush = cache.getBrush(static_cast<double>(state.range(0)) / 10.0);
    draw.opacity = 0.9;
    for (auto _ : state) {
        bitmap.drawBrushPolyline(draw, 0, 0, bitmap.bounds());
        benchmark::DoNotOptimize(bitmap.pixels());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BrushPolyline)->Arg(15)->Arg(40);

// Arg: 1 with the opacity gradient and faded edge, 0 with the colour gradient.
void BM_FillGraph(benchmark::State& state)
{
    CLinearBitmap bitmap;
    bitmap.resize(kPolylineWidth, kPolylineHeight, true);
    CColor color;
    color.buildLinearRamp(60, 140, 230);
    const std::vector<double> points = graphPoints();
    CPolylineDraw draw;
    draw.points = points.data();
    draw.count = kPolylineWidth;
    draw.color = &color;
    draw.opacity = 0.8;
    draw.gradientHeight = kPolylineHeight;
    draw.gradientTop = 0.0;
    draw.gradientEnds = 0.1;
    draw.gradientPeak = 1.0;
    draw.baseline = 0.5;
    draw.opacityGradient = state.range(0) != 0;
    draw.fadeEdge = state.range(0) != 0;
    for (auto _ : state) {
        bitmap.fillGraph(draw, 0, 0, bitmap.bounds());
        benchmark::DoNotOptimize(bitmap.pixels());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FillGraph)->Arg(0)->Arg(1);

} // namespace
