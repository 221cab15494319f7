// Text layout of a long list: 500 list items with markup laid out from scratch (every paragraph
// tokenized, then stacked), and the layout after one changed item (one paragraph tokenized, all
// lines stacked again). The font is built in memory: 95 glyphs of advance 7 at window scale 1.5.
// And a paste of 64 KiB of short lines (32,768 lines of "a") into an edited text, each line a new
// paragraph: target under 50 ms.

#include "Core/CClipboard.h"
#include "UI/CTextWrapper.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace kep;

// The benchmarks have no view tree and call updateLayout themselves, so a request for an area
// update is simply dropped and only the wrapper's own work is timed.
class ScaleOwner : public CTextWrapperOwner {
public:
    double getWindowScale() const override { return 1.5; }
    void requestAreaUpdate() override {}
};

CImage* makeGlyph()
{
    // Only the layer's metrics are set and it gets no pixels, because these benchmarks lay text
    // out and never draw it.
    auto* image = new CImage;
    CImageLayer* layer = image->layers().addNew();
    layer->width = 5;
    layer->height = 9;
    layer->y = 2;
    layer->advance = 7.0;
    return image;
}

struct ListFixture {
    ListFixture()
    {
        // The codes 32 to 126 are the 95 printable ASCII characters; no image is set for a line
        // feed or for anything beyond ASCII.
        for (std::int32_t c = 32; c < 127; ++c) {
            font.setImage(c, makeGlyph());
        }
        font.ascent = 10.0;
        font.descent = 3.0;
        font.height = 8.0;
        wrapper.faces[CTextWrapper::kFaceRegular] = &font;
        wrapper.faces[CTextWrapper::kFaceBold] = &font;
        wrapper.faces[CTextWrapper::kFaceSuperscript] = &font;
        wrapper.requestRetokenize();
        wrapper.setTextWrapped(true);
        wrapper.setAlignment(CTextWrapper::kAlignLeft);
        wrapper.setWidth(240.0);
        for (int i = 0; i < 500; ++i) {
            // Item 250 reads "Preset 250 [B]Large Hall[/B] with a long tail[SUP]5[/SUP][BR]by the
            // factory", since 250 % 7 is 5, so each paragraph changes face several times and has a
            // forced break.
            const std::string text = "Preset " + std::to_string(i) + " [B]Large Hall[/B] with a long tail[SUP]" +
                                     std::to_string(i % 7) + "[/SUP][BR]by the factory";
            wrapper.addParagraph(CString(text.c_str()));
        }
    }

    // The wrapper holds pointers to the font and the owner. Both are declared before it so that
    // they are destroyed after it, and the fixture must stay where it was built.
    CFont font;
    ScaleOwner owner;
    CTextWrapper wrapper{&owner};
};

void BM_TextWrapperFullLayout(benchmark::State& state)
{
    ListFixture list;
    for (auto _ : state) {
        list.wrapper.requestRetokenize();
        list.wrapper.updateLayout();
        benchmark::DoNotOptimize(list.wrapper.textHeight);
    }
    state.counters["lines"] = static_cast<double>(list.wrapper.lineIndex.count());
    // The 500 has to match the number of paragraphs the fixture adds.
    state.SetItemsProcessed(state.iterations() * 500);
}
BENCHMARK(BM_TextWrapperFullLayout)->Unit(benchmark::kMicrosecond);

void BM_TextWrapperOneChangedParagraph(benchmark::State& state)
{
    ListFixture list;
    // The first layout runs outside the loop; otherwise the first timed pass would also tokenize
    // the other 499 paragraphs.
    list.wrapper.updateLayout();
    const CString texts[2] = {CString("Changed [B]item[/B]"), CString("Changed [I]item[/I] again")};
    int flip = 0;
    for (auto _ : state) {
        // The index runs 1, 0, 1 and so on, so each new text differs from the one it replaces and
        // no iteration sets an unchanged paragraph.
        list.wrapper.setParagraphText(250, texts[flip ^= 1]);
        list.wrapper.updateLayout();
        benchmark::DoNotOptimize(list.wrapper.textHeight);
    }
}
BENCHMARK(BM_TextWrapperOneChangedParagraph)->Unit(benchmark::kMicrosecond);

void BM_TextWrapperPasteManyLines(benchmark::State& state)
{
    const auto lines = static_cast<std::size_t>(state.range(0));
    std::string text;
    // Each line takes two bytes, the letter and the line feed: 32,768 lines make 65,536 bytes.
    text.reserve(lines * 2);
    for (std::size_t i = 0; i < lines; ++i) {
        text += "a\n";
    }
    CClipboard::setText(CString(text.c_str()));
    ListFixture list;
    constexpr std::int32_t kPaste = 0xE017;
    for (auto _ : state) {
        // A paste leaves thousands of paragraphs behind, so the text is reset with the clock
        // stopped. The first reset also removes the fixture's 500 items, which play no part here.
        state.PauseTiming();
        list.wrapper.clearParagraphs();
        list.wrapper.addParagraph(CString("Before after"));
        list.wrapper.updateLayout();
        list.wrapper.beginEditing(false, false);
        // Character 6 of "Before after" is the space, so the paste lands inside the paragraph,
        // with text on both sides of it, and not at an end.
        list.wrapper.setPositionAtChar(0, 6, list.wrapper.cursor, false, true, false);
        list.wrapper.collapseSelection(false);
        state.ResumeTiming();
        bool finished = false;
        list.wrapper.handleKey(kPaste, false, false, finished);
        benchmark::DoNotOptimize(list.wrapper.textHeight);
    }
    state.counters["paragraphs"] = static_cast<double>(list.wrapper.paragraphCount());
    // The clipboard is reached through static calls and outlives this function, so the large text
    // is taken out again.
    CClipboard::setText(CString());
}
BENCHMARK(BM_TextWrapperPasteManyLines)->Arg(8000)->Arg(32768)->Unit(benchmark::kMillisecond);

} // namespace
