// Painting 200 image views into one 240 x 144 sector, as a crowded sector of the editor: each view
// draws a prepared 24 x 24 image with a colour and an alpha layer, at opacity 1, at opacity 0.5
// (through the opacity scratch) and in the middle of a state morph (two scratch copies, two draws).

#include "Core/CBuffer.h"
#include "Other/CColor.h"
#include "Other/CImage.h"
#include "Other/CImageSet.h"
#include "UI/CImageDraw.h"
#include "UI/CImageSlot.h"
#include "UI/CSector.h"
#include "UI/CViewStateSet.h"
#include "ViewBenchmarkSupport.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

using namespace kep;
using glent::bench::make;

class ImageView : public CView {
public:
    // The prepared image is kept in the view and draw only reads it, so this must run before the
    // first paint. The constructor of Crowd does that once for each view.
    bool prepareDraw() override
    {
        prepareImage(image, 0, false, true, colour, 1.0);
        return true;
    }
    void draw(CSector* sector) override
    {
        // The position is cut to whole pixels. The borders used below are whole numbers already.
        const CRectD& r = getTotalRect();
        drawImage(sector, image, static_cast<std::int32_t>(r.x), static_cast<std::int32_t>(r.y), 1, false, false);
    }
    // Writes the morph fields directly instead of changing a state. Nothing in the benchmark moves
    // the factor on, so each iteration paints the same halfway picture.
    void startMorph()
    {
        CViewStateSet* m = ensureStates();
        m->lookMorphRunning = 1;
        m->morphFactor = 0.5;
    }

    CImageDraw image;
    // Not owned; it points to the one colour that all views of the Crowd share.
    CColor* colour = nullptr;
};

CImageLayer* addLayer(CImage* image, std::int32_t bytesPerPixel, std::uint8_t seed)
{
    CImageLayer* layer = image->layers().addNew();
    layer->width = layer->height = 24;
    layer->bytesPerPixel = bytesPerPixel;
    const std::int32_t size = 24 * 24 * bytesPerPixel;
    CBuffer<std::uint8_t> raw;
    raw.alloc(size);
    for (std::int32_t i = 0; i < size; ++i) {
        // The cast keeps the low eight bits, which gives a repeatable pattern: with seed 3 the
        // bytes start 3, 10, 17, and byte 37 wraps from 262 to 6.
        raw[i] = static_cast<std::uint8_t>(i * 7 + seed);
    }
    // The cast does what std::move does: the layer takes over the buffer, so raw must not be used
    // after this line.
    layer->setOwnedPixels(static_cast<CBuffer<std::uint8_t>&&>(raw), size);
    return layer;
}

class Crowd : public glent::bench::EditorTree {
public:
    // Static because the constructor passes the table to its base class before any member of Crowd
    // exists. The entry with the empty tag and null pointers ends the table.
    static const CreatorEntry* creators()
    {
        static const CreatorEntry entries[] = {
            {"bench:image-view", &createObject<ImageView>, &CView::describeClass},
            {"", nullptr, nullptr},
        };
        return entries;
    }

    Crowd() : EditorTree(creators(), "240", "144")
    {
        auto* image = new CImage;
        addLayer(image, 4, 3);
        addLayer(image, 1, 5);
        set.setImage(0, image);
        colour.buildLinearRamp(200, 120, 40);
        char name[32];
        char border[32];
        for (int i = 0; i < 200; ++i) {
            std::snprintf(name, sizeof name, "v%d", i);
            // Twenty views a row, 11 px apart, rows 12 px apart: view 45 gets "L55 T24". At 24 px
            // a side, neighbours overlap. The last view, 199, starts at 209, 108 and ends at 233,
            // 132, still inside the 240 x 144 sector.
            std::snprintf(border, sizeof border, "L%d T%d", (i % 20) * 11, (i / 20) * 12);
            auto* v = static_cast<ImageView*>(make(
                window, "bench:image-view", name,
                {{"placement", "overlay"}, {"width", "24"}, {"height", "24"}, {"outer-border", border}}));
            v->setImageSet(&set);
            v->colour = &colour;
            views.push_back(v);
        }
        // Layout, colour states and image preparation are done once here, in this order, so that
        // the timed loop contains painting alone.
        freeError(window->updateLayout());
        for (ImageView* v : views) {
            v->prepareColorStates();
            v->prepareDraw();
        }
        sharedData->prepareImages(0);
        sector.width = 240;
        sector.height = 144;
        sector.clipRect = CIntRect{0, 0, 240, 144};
        static_cast<CLinearBitmap&>(sector.bitmap).resize(240, 144, true);
        // The sector points into itself here, so a Crowd must not be copied or moved once built.
        sector.target = &sector.bitmap;
    }

    // As the renderer does, each view is painted with the sector clipped to its visible part.
    void paintAll()
    {
        for (ImageView* v : views) {
            sector.clipRect = CIntRect::intersect(v->getImageSlot(0)->rect, CIntRect{0, 0, 240, 144});
            CView::paint(v, &sector);
        }
    }

    CImageSet set;
    CColor colour;
    std::vector<ImageView*> views;
    CSector sector;
};

void BM_PaintImageViews(benchmark::State& state)
{
    Crowd crowd;
    const int mode = static_cast<int>(state.range(0));
    // Mode 0 leaves the views as they were built. The other modes change each view once, before
    // the clock starts.
    for (ImageView* v : crowd.views) {
        if (mode == 1) {
            freeError(v->setAttribute(CString("opacity"), CString("0.5"), true));
        } else if (mode == 2) {
            v->startMorph();
        }
    }
    for (auto _ : state) {
        crowd.paintAll();
        benchmark::DoNotOptimize(crowd.sector.bitmap.pixels());
    }
    state.SetItemsProcessed(state.iterations() * 200);
    state.SetLabel(mode == 0 ? "opacity 1" : mode == 1 ? "opacity 0.5" : "morph");
}
BENCHMARK(BM_PaintImageViews)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

} // namespace
