// The layout pass over an editor-sized window: 500 areas (20 stacked panels of 24 inline children
// with borders below a root), laid out from scratch (every rebuild and apply), and again after a
// change of the window scale (every length cell recomputes, every area is applied).

#include "UI/CViewArea.h"
#include "UI/CViewAreaUpdateHandler.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using kep::CViewArea;

class Window {
public:
    Window()
    {
        root = std::make_unique<CViewArea>(&owner, nullptr, false);
        root->setWidth(1200.0);
        root->setHeight(900.0);
        for (int p = 0; p < 20; ++p) {
            CViewArea& panel = add(*root, CViewArea::placementTop);
            panel.setWidthFull();
            panel.setHeightCompact();
            panel.setInnerBorderLeft(4.0);
            panel.setInnerBorderTop(2.0);
            panel.setOuterBorderBottom(3.0);
            for (int c = 0; c < 24; ++c) {
                CViewArea& child = add(panel, CViewArea::placementInline);
                child.setWidth(40.0 + c % 5);
                child.setHeight(16.0 + c % 3);
                child.setOuterBorderLeft(2.0);
                child.setOuterBorderRight(2.0);
                child.setNewInlineRow(c == 12);
            }
        }
    }
    ~Window()
    {
        while (!areas.empty()) {
            areas.pop_back();
        }
        root.reset();
    }

    // One pass; the redraw list the renderer would take is dropped.
    void layout()
    {
        kep::CError* err = root->processUpdates();
        benchmark::DoNotOptimize(err);
        delete root->network()->takeRedrawQueue();
    }
    std::size_t areaCount() const { return areas.size() + 1; }

    std::unique_ptr<CViewArea> root;

private:
    CViewArea& add(CViewArea& parent, std::int32_t placement)
    {
        areas.push_back(std::make_unique<CViewArea>(&owner, &parent, false));
        areas.back()->setPlacement(placement);
        return *areas.back();
    }

    kep::CViewAreaUpdateHandler owner;
    std::vector<std::unique_ptr<CViewArea>> areas;
};

// Every area rebuilt and applied, as after the window's views were created.
void BM_LayoutFullPass(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto window = std::make_unique<Window>();
        state.ResumeTiming();
        window->layout();
        state.PauseTiming();
        window.reset();
        state.ResumeTiming();
    }
    state.counters["areas"] = 501;
}
BENCHMARK(BM_LayoutFullPass)->Unit(benchmark::kMicrosecond);

// The window scale flips between 1 and 1.5: every scaled length recomputes through the network and
// every moved area is applied.
void BM_LayoutScaleChange(benchmark::State& state)
{
    Window window;
    window.layout();
    bool large = false;
    for (auto _ : state) {
        large = !large;
        window.root->setScale(large ? 1.5 : 1.0, 1.0);
        window.layout();
    }
    state.counters["areas"] = static_cast<double>(window.areaCount());
}
BENCHMARK(BM_LayoutScaleChange)->Unit(benchmark::kMicrosecond);

} // namespace
