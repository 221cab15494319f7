// View images and painting: the opacity and morph frame around draw, image preparation at the
// window scale, aligned and tiled drawing, slot fills and custom slots. Pixels are read from
// plain sector bitmaps.

#include "Core/LogCapture.h"
#include "Other/CImage.h"
#include "Other/CImageSet.h"
#include "Other/LayerTestSupport.h"
#include "UI/CImageDraw.h"
#include "UI/CImageSlot.h"
#include "UI/ViewPaintTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace kep;
using glent::test::Attrs;
using glent::test::fillAll;
using glent::test::PaintView;
using glent::test::Pixel;
using glent::test::pixelOf;
using glent::test::testSector;

// Moves d towards s by the share a and rounds to the nearest integer, so blend(0, 200, 0.98) is
// 196 and blend(0, 200, 0.995) is 199.
int blend(int d, int s, double a)
{
    return static_cast<int>(std::lround(d + (s - d) * a));
}

// Compares the first three channels with a tolerance of one step, since each blend may round; the
// fourth channel is not compared.
void expectNear(const Pixel& got, const Pixel& want, const char* what)
{
    for (std::size_t c = 0; c < 3; ++c) {
        EXPECT_NEAR(got[c], want[c], 1) << what << " channel " << c;
    }
}

using ViewPaintTest = glent::test::PaintFixture;

const Pixel kBlack{0, 0, 0, 255};

TEST_F(ViewPaintTest, OpacityBelow099GoesThroughTheScratchAndABlend)
{
    PaintView* v = paintView();
    // The value 0.99 sits on the border and must still paint directly: a blend would give 198,
    // which the tolerance of one tells apart from 200. At 0.98 the red drops to 196.
    struct Case {
        const char* opacity;
        int expectedRed;
    } cases[] = {{"1", 200}, {"0.99", 200}, {"0.98", blend(0, 200, 0.98)}, {"0.5", 100}};
    for (const Case& c : cases) {
        ASSERT_TRUE(set(v, "opacity", c.opacity).empty());
        v->prepareColorStates();
        // Each case needs a new sector, because a scratch bitmap left by an earlier case would
        // make the width check below meaningless.
        auto s = testSector(0, 0, 4, 4, kBlack);
        CView::paint(v, s.get());
        expectNear(pixelOf(s->bitmap, 2, 2), Pixel{c.expectedRed, 0, 0, 255}, c.opacity);
        // Painting redirects the target while it works in a scratch; it has to point back at the
        // sector's own bitmap, or later drawing would land in the scratch.
        EXPECT_EQ(s->target, &s->bitmap);
        // Only below 0.99 is the scratch bitmap used at all.
        EXPECT_EQ(s->opacityScratch.width() > 0, std::string(c.opacity) == "0.98" || std::string(c.opacity) == "0.5")
            << c.opacity;
    }
}

TEST_F(ViewPaintTest, AMorphDrawsOldAndNewStatesBlendedByTheFactor)
{
    PaintView* v = paintView();
    // Gives each range name its own colour, so the pixels show which of the two looks was drawn.
    v->rangeColours = {{"old", red.get()}, {"new", blue.get()}};
    CViewStateSet* m = v->states();
    m->lookMorphRunning = 1;
    m->currentLook.imageSetRange = CString("old");
    m->targetLook.imageSetRange = CString("new");
    // Near either end only one look is drawn, but still at its own weight: at factor 0.005 the old
    // red counts 0.995, and 200 becomes 199. In the last case red goes 200, 100, 50, 25 through
    // the three blends, and blue goes 100, then 50.
    struct Case {
        double factor;
        const char* opacity;
        int draws;
        Pixel expected;
    } cases[] = {
        {0.005, "1", 1, Pixel{blend(0, 200, 0.995), 0, 0, 255}},
        {0.995, "1", 1, Pixel{0, 0, blend(0, 200, 0.995), 255}},
            // Old red at one half, new blue at one half over it, the whole at one half over black.
        {0.5, "0.5", 2, Pixel{25, 0, 50, 255}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(set(v, "opacity", c.opacity).empty());
        m->morphFactor = c.factor;
        // The counter adds up over paints, so it is reset to count the draws of this case alone.
        v->draws = 0;
        auto s = testSector(0, 0, 4, 4, kBlack);
        CView::paint(v, s.get());
        EXPECT_EQ(v->draws, c.draws) << c.factor;
        expectNear(pixelOf(s->bitmap, 1, 1), c.expected, "morph");
        // Both scratch copies are made even when one state is skipped.
        EXPECT_EQ(s->oldStateScratch.width(), 4);
        EXPECT_EQ(s->newStateScratch.width(), 4);
        EXPECT_EQ(s->target, &s->bitmap);
    }
}

TEST_F(ViewPaintTest, EachDrawOfAMorphReadsTheColoursOfItsStateWithoutSwitchingTheSet)
{
    PaintView* v = paintView();
    CViewStateSet* m = v->states();
    m->lookMorphRunning = 1;
    m->morphFactor = 0.5;
    m->currentLook.colorState = CString();
    m->targetLook.colorState = CString("hot");
    v->prepareColorStates();
    // Read after the preparation, so that the comparison at the end covers the paint alone.
    const std::int32_t active = v->getColorSet()->getActiveState();
    // Both the empty name of the old look and "hot" must be known to the set before painting
    // starts.
    EXPECT_EQ(v->getColorSet()->getStateNames().count(), 2);

    auto s = testSector(0, 0, 4, 4, kBlack);
    CView::paint(v, s.get());
    // Red drawn at one half, then blue at one half over it.
    expectNear(pixelOf(s->bitmap, 0, 0), Pixel{50, 0, 100, 255}, "colour states");
    // Painting may only read the set, as sectors of one view can be painted at the same time.
    // Switching the active state for each draw would show up here or in the dirty flag.
    EXPECT_EQ(v->getColorSet()->getActiveState(), active);
    EXPECT_FALSE(v->getColorSet()->isDirty());
}

TEST_F(ViewPaintTest, TheDebugHighlightInvertsTheViewSlot)
{
    PaintView* v = paintView({{"debug-area", "true"}});
    ASSERT_TRUE(set(v, "debug-area", "true").empty());
    // The view takes pixels 1 and 2 in both directions, which leaves (0, 0) inside the sector but
    // outside the view.
    ASSERT_EQ(v->handleViewAreaUpdate(CRectD{1, 1, 2, 2}, CRectD{1, 1, 2, 2}), nullptr);
    v->prepareColorStates();
    auto s = testSector(0, 0, 4, 4, kBlack);
    CView::paint(v, s.get());
    // The fill covers the whole clip; the inversion only the view's own slot.
    EXPECT_EQ(pixelOf(s->bitmap, 0, 0), (Pixel{200, 0, 0, 255}));
    // Red 200 turns into 55, green 0 into 255 and the fourth channel 255 into 0. Blue does not
    // follow the plain inversion, so the expected value is spelled out for each channel.
    EXPECT_EQ(pixelOf(s->bitmap, 1, 1), (Pixel{200 ^ 255, 255, 64, 0}));
}

TEST_F(ViewPaintTest, SlotFillsCoverTheSectorClipForSlotOneAndUseTheDisabledColour)
{
    PaintView* v = paintView();
    // The view is only 2 x 2 in a 6 x 6 sector, so a coloured pixel at (5, 5) proves that the fill
    // goes by the sector's clip and not by the view's rectangle.
    ASSERT_EQ(v->handleViewAreaUpdate(CRectD{0, 0, 2, 2}, CRectD{0, 0, 2, 2}), nullptr);
    auto s = testSector(0, 0, 6, 6, kBlack);
    v->fillImageSlot(s.get(), 1, red.get(), 255);
    EXPECT_EQ(pixelOf(s->bitmap, 5, 5), (Pixel{200, 0, 0, 255}));

    // With the flag set, the red passed in is ignored in favour of the grey of 90, which also
    // overwrites the red left by the first fill.
    v->setDrawnDisabled(true);
    v->fillImageSlot(s.get(), 1, red.get(), 255);
    EXPECT_EQ(pixelOf(s->bitmap, 5, 5), (Pixel{90, 90, 90, 255}));
}

TEST_F(ViewPaintTest, CustomSlotsFollowTheViewAndClipToTheVisibleRectangle)
{
    PaintView* v = paintView();
    ASSERT_EQ(v->handleViewAreaUpdate(CRectD{10.2, 20, 100, 50}, CRectD{10.2, 20, 60, 50}), nullptr);
    const std::int32_t custom = v->addImageSlot();
    // The rectangle is relative to the view's corner: 10.2 + 5 lands on 15 and 20 + 5 on 25. The
    // width 10.498 becomes 11 whole pixels, although the nearest integer is 10.
    v->setImageSlotRect(custom, CRectD{5, 5, 10.498, 10});
    EXPECT_EQ(v->getImageSlot(custom)->fullRect, (CIntRect{15, 25, 11, 10}));
    EXPECT_EQ(v->getImageSlot(custom)->rect, (CIntRect{15, 25, 11, 10}));

    v->setImageSlotRect(custom, CRectD{80, 0, 10, 10}); // beyond the visible 60 px
    // The full rectangle keeps the requested place, 10 + 80 = 90, while the drawn one is cut to
    // nothing because the visible part ends near 70.
    EXPECT_EQ(v->getImageSlot(custom)->fullRect, (CIntRect{90, 20, 10, 10}));
    EXPECT_EQ(v->getImageSlot(custom)->rect.width, 0);
    EXPECT_EQ(v->getImageSlot(custom)->rect.height, 0);

    // Slots 0 and 1 belong to the area update, so a request to place them by hand must leave them
    // as they were.
    const CIntRect before0 = v->getImageSlot(0)->fullRect;
    const CIntRect before1 = v->getImageSlot(1)->fullRect;
    v->setImageSlotRect(0, CRectD{0, 0, 1, 1});
    v->setImageSlotRect(1, CRectD{0, 0, 1, 1});
    EXPECT_EQ(v->getImageSlot(0)->fullRect, before0);
    EXPECT_EQ(v->getImageSlot(1)->fullRect, before1);

    // Clearing empties the rectangle but leaves the slot itself in place, so its index can still
    // be looked up.
    v->clearImageSlot(custom);
    EXPECT_EQ(v->getImageSlot(custom)->fullRect, CIntRect{});
}

// Image sets of mask layers at scale 1.
class ViewImagesTest : public ViewPaintTest {
protected:
    // Image index of a width x height mask image whose pixels are all set except those marked.
    void addMask(std::int32_t index, std::int32_t width, std::int32_t height, std::int32_t colorSlot = 0,
                 std::int32_t markedColumn = -1)
    {
        // The image is handed to the set below, and nothing in this class deletes it.
        auto* image = new CImage;
        CImageLayer* layer = image->layers().addNew();
        // One byte for each pixel, row by row. Without a marked column all bytes are 255; with
        // one, the mask starts at 0 and only that column is set, so width 16, height 2 and column
        // 3 give bytes 3 and 19.
        std::vector<std::uint8_t> raw(static_cast<std::size_t>(width * height), markedColumn < 0 ? 255 : 0);
        for (std::int32_t y = 0; markedColumn >= 0 && y < height; ++y) {
            raw[static_cast<std::size_t>(y * width + markedColumn)] = 255;
        }
        glent::test::makeRawLayer(*layer, width, height, 1, 1.0, raw);
        layer->colorSlot = colorSlot;
        set.setImage(index, image);
    }

    // Hides the attribute setter of the same name, so tests of this class pass attributes when
    // they create the view instead of calling set on it.
    CImageSet set;
};

TEST_F(ViewImagesTest, AlignmentPlacesTheImageInTheSlot)
{
    addMask(0, 10, 4);
    PaintView* v = paintView();
    v->setImageSet(&set);
    ASSERT_EQ(v->handleViewAreaUpdate(CRectD{0, 0, 300, 300}, CRectD{0, 0, 300, 300}), nullptr);
    const std::int32_t slot = v->addImageSlot();
    // The image is 10 wide and the slot starts at 100. Align 0 centres it and rounds half offsets
    // away from zero: (15 - 10) / 2 = 2.5 gives 103, and (5 - 10) / 2 = -2.5 gives 97. Align 1
    // puts it at the right edge, 100 + 15 - 10 = 105, while 2 and -1 both keep the left edge. The
    // slot is as high as the image, so y stays 50 throughout.
    struct Case {
        double slotWidth;
        std::int32_t align;
        std::int32_t x;
    } cases[] = {{15, 0, 103}, {5, 0, 97}, {15, 1, 105}, {15, 2, 100}, {15, -1, 100}};
    for (const Case& c : cases) {
        v->setImageSlotRect(slot, CRectD{100, 50, c.slotWidth, 4});
        // A value that no case expects, so a call that leaves the coordinates unwritten is
        // noticed.
        std::int32_t x = -7;
        std::int32_t y = -7;
        v->getAlignedImageCoords(0, false, c.align, c.align, slot, x, y);
        EXPECT_EQ(x, c.x) << c.slotWidth << " align " << c.align;
        EXPECT_EQ(y, 50) << c.slotWidth << " align " << c.align;
    }
    std::int32_t x = -7;
    std::int32_t y = -7;
    v->getAlignedImageCoords(5, false, 0, 0, slot, x, y);
    EXPECT_EQ(x, -7) << "a missing image leaves the coordinates alone";

    glent::test::LogCapture log;
    // Align 2 in slot 0 is reported in the log, yet the coordinates are still written: x goes from
    // -7 to 0.
    v->getAlignedImageCoords(0, false, 2, 2, 0, x, y);
    EXPECT_EQ(log.text(), "getAlignedImageCoords CLIP 0 // ui.main.p\n");
    EXPECT_EQ(x, 0);
}

TEST_F(ViewImagesTest, PreparedImagesDrawTiledFromTheirAnchor)
{
    addMask(0, 16, 1, 0, 3); // only column 3 set
    PaintView* v = paintView();
    v->setImageSet(&set);
    CImageDraw image;
    v->prepareImage(image, 0, false, true, red.get(), 1.0);
    ASSERT_EQ(image.layers.count(), 1);
    EXPECT_EQ(image.width, 16);
    // The shared preparation runs after the prepareImage calls and before the first draw; both
    // drawing tests keep this order.
    sharedData->prepareImages(0);

    // The sector covers window columns 40 to 139. Tiles step by 16 from x = 5, so those at 5 and
    // 21 end before it, and the one at 37 starts to its left and reaches in with its marked
    // column.
    auto s = testSector(40, 0, 100, 1, kBlack);
    v->drawImage(s.get(), image, 5, 0, 1, true, false);
    // Columns at 37, 53, ..., 133 put their marked pixel at 40, 56, ..., 136.
    std::vector<int> marked;
    for (std::int32_t x = 0; x < 100; ++x) {
        if (pixelOf(s->bitmap, x, 0)[0] != 0) {
            // Sector columns are turned back into window columns, so the list can be checked
            // against the anchor.
            marked.push_back(x + 40);
        }
    }
    EXPECT_EQ(marked, (std::vector<int>{40, 56, 72, 88, 104, 120, 136}));
}

TEST_F(ViewImagesTest, ImagesAndTextsOfADisabledViewTakeTheDisabledColours)
{
    addMask(0, 2, 2);
    // This mask takes its colour from slot 1, where the first uses slot 0; the disabled colour
    // must replace either.
    addMask(1, 2, 2, 1);
    PaintView* v = paintView();
    v->setImageSet(&set);
    v->setDrawnDisabled(true);
    CImageDraw image;
    v->prepareImage(image, 0, false, true, red.get(), 1.0);
    CImageDraw other;
    v->prepareImage(other, 1, false, true, nullptr, 1.0);
    CLayerDraw* text = nullptr;
    v->prepareLayerDraw(text, set.imageAt(0)->layers()[0], blue.get(), true, true, 1.0);
    sharedData->prepareImages(0);

    auto s = testSector(0, 0, 2, 2, kBlack);
    v->drawImage(s.get(), image, 0, 0, 1, false, false);
    EXPECT_EQ(pixelOf(s->bitmap, 0, 0), (Pixel{90, 90, 90, 255}));
    // Wiped in between, or the grey of the first image would satisfy the check of the second.
    fillAll(s->bitmap, kBlack);
    v->drawImage(s.get(), other, 0, 0, 1, false, false);
    EXPECT_EQ(pixelOf(s->bitmap, 1, 1), (Pixel{90, 90, 90, 255}));
    ASSERT_NE(text, nullptr);
    // Drawn over the remaining 90; the mask is full, so a result of 30 shows that text has a
    // disabled colour of its own.
    s->bitmap.drawLayer(*text, 0, 0, s->clipRect);
    EXPECT_EQ(pixelOf(s->bitmap, 1, 1), (Pixel{30, 30, 30, 255}));
}

TEST_F(ViewImagesTest, ImagesAreSizedAtTheWindowScaleAndFoundInTheRange)
{
    addMask(0, 10, 4);
    addMask(3, 7, 5);
    set.setRange(CString("hover"), 3, 3);
    PaintView* v = paintView({{"image-set-range", "hover"}});
    v->setImageSet(&set);
    v->getArea()->scale()->windowScale = 2.0;
    // With the range, index 0 counts from its start and finds image 3, 7 x 5, which doubles to 14
    // x 10 at the window scale of 2. Index 1 has no image, and the size is then set to zero
    // instead of being left at -1.
    struct Case {
        std::int32_t index;
        bool useRange;
        bool atWindowScale;
        double width, height;
    } cases[] = {{0, false, true, 20, 8}, {0, false, false, 10, 4}, {0, true, true, 14, 10}, {1, false, true, 0, 0}};
    for (const Case& c : cases) {
        double w = -1;
        double h = -1;
        v->getImageSize(c.index, c.useRange, w, h, c.atWindowScale);
        EXPECT_EQ(w, c.width) << c.index << c.useRange << c.atWindowScale;
        EXPECT_EQ(h, c.height) << c.index << c.useRange << c.atWindowScale;
    }
    CImageDraw image;
    v->prepareImage(image, 0, true, true, nullptr, 1.0);
    EXPECT_EQ(image.width, 14);
    EXPECT_EQ(image.height, 10);
    // The draw object is reused on purpose: a missing image has to drop the layers of the previous
    // preparation, not keep showing them.
    v->prepareImage(image, 9, false, true, nullptr, 1.0);
    EXPECT_EQ(image.layers.count(), 0);

    CColor* colour = nullptr;
    std::int32_t shade = -1;
    v->getImageColor(0, false, colour, shade);
    EXPECT_NE(colour, nullptr);
    EXPECT_EQ(shade, set.imageAt(0)->layers()[0]->fillShade);
    v->getArea()->scale()->windowScale = 1.0;
}

} // namespace
