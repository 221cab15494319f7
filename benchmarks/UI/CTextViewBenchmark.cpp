// One frame of a scrolled 500-item list: the text view prepares its visible lines (glyph records,
// colours, layer draws), the window's layer-draw pool makes the scaled glyph copies, and the view
// draws into the sectors of a 240 x 144 visible part. Synthetic font of 6 px advances.

#include "Core/CBuffer.h"
#include "Other/CColor.h"
#include "Other/CFont.h"
#include "Other/CImage.h"
#include "UI/CSector.h"
#include "UI/CTextView.h"
#include "UI/CTextWrapper.h"
#include "UI/Resources/CFontObject.h"
#include "ViewBenchmarkSupport.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

using namespace kep;
using glent::bench::make;

// Makes a one-layer image with one byte per pixel. The advance is separate from the width: the 5
// px glyphs used here with an advance of 6 leave a 1 px gap.
CImage* glyphImage(std::int32_t width, std::int32_t height, double advance)
{
    auto* image = new CImage;
    CImageLayer* layer = image->layers().addNew();
    layer->width = width;
    layer->height = height;
    layer->advance = advance;
    layer->bytesPerPixel = 1;
    CBuffer<std::uint8_t> raw;
    raw.alloc(width * height);
    for (std::int32_t i = 0; i < width * height; ++i) {
        // Wraps at 256, so pixel 7 gets 259 - 256 = 3; the 45 pixels of a 5 x 9 glyph all differ.
        raw[i] = static_cast<std::uint8_t>(i * 37);
    }
    layer->setOwnedPixels(static_cast<CBuffer<std::uint8_t>&&>(raw), width * height);
    return image;
}

// Builds everything the timed loop needs: a font file on disk, a font object naming it, a text
// view with 500 paragraphs and a sector of the visible size. The constructor's order matters, as
// each stage uses the one before it.
class ListFrame : public glent::bench::EditorTree {
public:
    static const CreatorEntry* creators()
    {
        static const CreatorEntry entries[] = {
            {"font", &createObject<CFontObject>, &CFontObject::describeClass},
            {"ui:textview", &createObject<CTextView>, &CTextView::describeClass},
            {"", nullptr, nullptr},
        };
        return entries;
    }

    ListFrame() : EditorTree(creators(), "240", "144")
    {
        CFont font;
        // Covers the 95 printable ASCII characters, 32 to 126, which is all the list text uses.
        for (std::int32_t c = 32; c < 127; ++c) {
            font.setImage(c, glyphImage(5, 9, 6.0));
        }
        font.ascent = 9.0;
        font.descent = 3.0;
        font.height = 7.0;
        path = (std::filesystem::temp_directory_path() / "glent-textview-bench.fnt").string();
        // The file has to exist before the font object that refers to it is initialised.
        freeError(font.save(CString(path.c_str())));
        CObject* fonts = make(shared, "core:object", "fonts", {});
        CObject* main = nullptr;
        freeError(fonts->addChild(main, CString("font"), CString("main"), false));
        CObject* regular = make(main, "core:object", "regular", {});
        // The style's attributes are set before main initialises its children below.
        freeError(regular->setAttribute(CString("is-font-style"), CString("true"), true));
        freeError(regular->setAttribute(CString("file"), CString(path.c_str()), true));
        freeError(main->initChilds());
        palette->setColor(CString("PanelInk"), ink());
        view = static_cast<CTextView*>(make(window, "ui:textview", "list",
                                            {{"font-name", "shared::fonts.main"},
                                             {"text-alignment", "left"},
                                             {"text-color", "Ink"},
                                             {"title", "x"}}));
        // Existing paragraphs are dropped first, so the list consists of just the 500 added here.
        CTextWrapper* w = view->getWrapper();
        w->clearParagraphs();
        char text[64];
        for (int i = 0; i < 500; ++i) {
            // The longest item has 37 characters, 222 px at the font's 6 px advance, which is less
            // than the 240 px width. With its terminator it also fits the 64-byte buffer.
            std::snprintf(text, sizeof text, "Preset number %d of the factory bank", i);
            w->addParagraph(CString(text));
        }
        // Has to precede the area update below, which reads the resulting textHeight.
        w->updateLayout();
        // The whole list is laid out; a 240 x 144 window onto its middle is visible.
        const CRectD total{0.0, -3000.0, 240.0, w->textHeight};
        // With the list's top at -3000, this clip shows the stretch from 3000 to 3144 px down the
        // text.
        const CRectD clip{0.0, 0.0, 240.0, 144.0};
        freeError(view->handleViewAreaUpdate(total, clip));
        sector.width = 240;
        sector.height = 144;
        sector.extent = CIntRect{0, 0, 240, 144};
        sector.clipRect = sector.extent;
        static_cast<CLinearBitmap&>(sector.bitmap).resize(240, 144, true);
        // The target is this object's own bitmap, so the frame must not be copied or moved.
        sector.target = &sector.bitmap;
    }
    // Removes the temporary font file that the constructor saved.
    ~ListFrame() { std::filesystem::remove(path); }

    static CColor* ink()
    {
        auto* colour = new CColor;
        colour->buildLinearRamp(220, 220, 210);
        return colour;
    }

    std::string path;
    CTextView* view = nullptr;
    CSector sector;
};

// The three calls form one frame and their order matters: the view prepares its lines, the pool
// then makes the images they need, and only then can the view draw.
void BM_TextViewListFrame(benchmark::State& state)
{
    ListFrame frame;
    for (auto _ : state) {
        frame.view->prepareDraw();
        frame.sharedData->prepareImages(0);
        frame.view->draw(&frame.sector);
        benchmark::DoNotOptimize(frame.sector.bitmap.pixels());
    }
    // Read after the loop, so it reports the line draws left by the last frame.
    state.counters["lines"] = static_cast<double>(frame.view->getLineDraws().count());
}
BENCHMARK(BM_TextViewListFrame)->Unit(benchmark::kMicrosecond);

} // namespace
