// Lighting a whole 800 x 600 editor frame: a spotlight over the frame (as every framed panel
// carries one) and a gradient in its multiplier mode, reported in megapixels per second.

#include "Other/CColor.h"
#include "UI/CSector.h"
#include "UI/Controls/CGradientBase.h"
#include "UI/Controls/CSpotlightBase.h"
#include "ViewBenchmarkSupport.h"

#include <benchmark/benchmark.h>

namespace {

using namespace kep;
using glent::bench::make;

// An 800 x 600 editor tree holding both lighting views, plus one sector to paint into. Each view
// is an overlay of the full window size, and paint draws just the one it is given, so the two
// costs stay separate.
class LitFrame : public glent::bench::EditorTree {
public:
    // Static because the base constructor receives the table before this class's members exist.
    // The table is passed without a length, so the row of null pointers has to stay last.
    static const CreatorEntry* creators()
    {
        static const CreatorEntry entries[] = {
            {"ui:gradient-base", &createObject<CGradientBase>, &CView::describeClass},
            {"ui:spotlight-base", &createObject<CSpotlightBase>, &CView::describeClass},
            {"", nullptr, nullptr},
        };
        return entries;
    }

    LitFrame() : EditorTree(creators(), "800", "600")
    {
        auto* white = new CColor;
        white->buildLinearRamp(255, 250, 240);
        // The colour is registered before the spotlight that names it is made.
        palette->setColor(CString("SpotlightColor"), white);
        spotlight = make(window, "ui:spotlight-base", "light",
                         {{"placement", "overlay"}, {"width", "100%"}, {"height", "100%"}, {"brightness", "1"},
                          {"color", "SpotlightColor"}, {"center-x", "30%"}, {"center-y", "20%"},
                          {"offset-x", "-75%"}, {"offset-y", "-75%"}, {"radius", "320"},
                          {"use-window-size-center", "true"}});
        gradient = make(window, "ui:gradient-base", "gradient",
                        {{"placement", "overlay"}, {"width", "100%"}, {"height", "100%"}, {"mult-top", "1.0"},
                         {"mult-center", "1.2"}, {"mult-bottom", "1.0"}, {"draw-opacity", "0.66"}});
        // Both views have percentage sizes, so the layout has to run before anything is painted.
        freeError(window->updateLayout());
        sector.width = 800;
        sector.height = 600;
        sector.clipRect = CIntRect{0, 0, 800, 600};
        static_cast<CLinearBitmap&>(sector.bitmap).resize(800, 600, true);
        // Points into this same object, so a frame must stay where it was constructed.
        sector.target = &sector.bitmap;
    }

    // Preparation is part of the measured time, and it has to come before the paint that follows
    // it.
    void paint(CObject* object)
    {
        auto* view = static_cast<CView*>(object);
        view->prepareDraw();
        CView::paint(view, &sector);
    }

    CObject* spotlight = nullptr;
    CObject* gradient = nullptr;
    CSector sector;
};

void BM_LightFrame(benchmark::State& state)
{
    LitFrame frame;
    // Argument 0 selects the spotlight and 1 the gradient, matching the label set below.
    CObject* view = state.range(0) == 0 ? frame.spotlight : frame.gradient;
    for (auto _ : state) {
        frame.paint(view);
        benchmark::DoNotOptimize(frame.sector.bitmap.pixels());
    }
    state.counters["Mpx/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * 800 * 600 / 1e6,
                                                 benchmark::Counter::kIsRate);
    state.SetLabel(state.range(0) == 0 ? "spotlight" : "gradient multiplier");
}
BENCHMARK(BM_LightFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
