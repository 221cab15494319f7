// The sector map of an editor-sized window: a 1000 x 600 px window over 500 views (a grid of 25 x 20
// overlay views, each with one child) built from scratch, and 1000 registration moves of views
// between two places, as the layout pass makes them when views slide.

#include "UI/CSectorMap.h"
#include "ViewBenchmarkSupport.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

namespace {

using namespace kep;

using glent::bench::make;

class Editor : public glent::bench::EditorTree {
public:
    Editor() : EditorTree(nullptr, "1000", "600")
    {
        char name[32];
        char border[32];
        for (int i = 0; i < 250; ++i) {
            std::snprintf(name, sizeof name, "v%d", i);
            std::snprintf(border, sizeof border, "L%d T%d", (i % 25) * 40, (i / 25) * 30);
            CObject* v = make(window, "ui:view", name,
                              {{"placement", "overlay"}, {"width", "38"}, {"height", "28"}, {"outer-border", border}});
            views.push_back(static_cast<CView*>(v));
            views.push_back(static_cast<CView*>(
                make(v, "ui:view", "c", {{"placement", "overlay"}, {"width", "20"}, {"height", "10"}})));
        }
        freeError(window->updateLayout());
    }

    std::vector<CView*> views;
};

// A new grid with every view registered, as at the first showing of the window.
void BM_SectorMapBuild(benchmark::State& state)
{
    Editor editor;
    for (auto _ : state) {
        CSectorMap map;
        map.build(editor.window, 1000, 600, 1);
        benchmark::DoNotOptimize(map.columns());
    }
    state.counters["views"] = static_cast<double>(editor.views.size() + 1);
}
BENCHMARK(BM_SectorMapBuild)->Unit(benchmark::kMicrosecond);

// 1000 moves of views between their place and one 300 px to the right and 200 px down.
void BM_SectorMapAddViewMoves(benchmark::State& state)
{
    Editor editor;
    CSectorMap map;
    map.build(editor.window, 1000, 600, 1);
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            CView* v = editor.views[static_cast<std::size_t>(i) % editor.views.size()];
            const CRectD home = v->getClipRect();
            const CRectD away{home.x + 300, home.y + 200, home.width, home.height};
            if ((i / static_cast<int>(editor.views.size())) % 2 == 0) {
                map.addView(v, home, away);
            } else {
                map.addView(v, away, home);
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_SectorMapAddViewMoves)->Unit(benchmark::kMicrosecond);

} // namespace
