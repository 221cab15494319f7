/*
 * Checks how a frame is laid out and painted: which pieces appear in each mode, where a caption
 * breaks the top edge, when the frame counts as opaque, and how clipping, texture offset and layer
 * colours act on it. Tests build a frame from attributes, then either paint it into a sector and
 * compare pixels, or place and prepare it by hand to query its state. The caption test also
 * depends on order, because an event must mark the finished layout dirty before the next paint can
 * show the new title.
 */
#include "UI/Controls/CFrame.h"

#include "UI/Controls/ControlTestSupport.h"
#include "UI/Controls/FrameTestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace glent::test {
namespace {

class FrameTest : public FrameFixture {
protected:
    // The frame's pixels over (0, 0) to total's bottom right, laid out at total (and clip).
    std::vector<std::string> drawn(kep::CView* view, const kep::CRectD& total, const kep::CRectD& clip = {})
    {
        // Each row of pixels becomes one string, with a dot where the frame painted nothing. An
        // empty clip leaves the whole of total visible.
        return pixelMap(*paintControl(view, total, clip), frameLegend());
    }
};

TEST_F(FrameTest, PiecesFollowTheModeAndShrinkCornersThatDoNotFit)
{
    struct Case {
        const char* name;
        Attrs attrs;
        double width;
        std::vector<std::string> expected;
    };
    // The corners are 3 wide and 2 high, so a 10 by 6 frame has 10 - 3 - 3 = 4 middle columns and
    // 6 - 2 - 2 = 2 middle rows. Corners-only wins over borders when both are set, and the centre
    // keeps to the middle cell even with no edges around it. In the range case only the top-left
    // corner differs from the first case.
    const std::vector<Case> cases = {
        {"borders-center",
         {{"has-borders", "true"}, {"has-center", "true"}},
         10.0,
         {"AAAttttBBB", "AAAttttBBB", "lllPPPPrrr", "lllPPPPrrr", "CCCbbbbDDD", "CCCbbbbDDD"}},
        {"borders",
         {{"has-borders", "true"}},
         10.0,
         {"AAAttttBBB", "AAAttttBBB", "lll....rrr", "lll....rrr", "CCCbbbbDDD", "CCCbbbbDDD"}},
        {"textured",
         {{"has-borders", "true"}, {"has-center", "true"}, {"is-textured-background", "true"}},
         10.0,
         {"AAAttttBBB", "AAAttttBBB", "lllxxxxrrr", "lllxxxxrrr", "CCCbbbbDDD", "CCCbbbbDDD"}},
        {"corners-only-center",
         {{"has-corners-only", "true"}, {"has-center", "true"}},
         10.0,
         {"AAA....BBB", "AAA....BBB", "...PPPP...", "...PPPP...", "CCC....DDD", "CCC....DDD"}},
        {"corners-only-over-borders",
         {{"has-borders", "true"}, {"has-corners-only", "true"}},
         10.0,
         {"AAA....BBB", "AAA....BBB", "..........", "..........", "CCC....DDD", "CCC....DDD"}},
        // 3 + 3 corners in 4 pixels: each loses one, and no middle column is left.
        {"narrow",
         {{"has-borders", "true"}, {"has-center", "true"}},
         4.0,
         {"AABB", "AABB", "llrr", "llrr", "CCDD", "CCDD"}},
        {"range",
         {{"has-borders", "true"}, {"has-center", "true"}, {"image-set-range", "Alt"}},
         10.0,
         {"ZZZttttBBB", "ZZZttttBBB", "lllPPPPrrr", "lllPPPPrrr", "CCCbbbbDDD", "CCCbbbbDDD"}},
    };
    for (const Case& c : cases) {
        kep::CFrame* f = frame(c.attrs, c.name);
        ASSERT_NE(f, nullptr) << c.name;
        EXPECT_EQ(drawn(f, {0.0, 0.0, c.width, 6.0}), c.expected) << c.name;
    }
}

TEST_F(FrameTest, WithoutATopLeftCornerOrRoomNothingIsDrawnNotEvenTheCentre)
{
    struct Case {
        const char* name;
        const char* imageSet;
        kep::CRectD total;
    };
    ASSERT_NE(addImageSet("frame-open", frameImages({6, 4})), nullptr);
    // Each case changes one thing: the first has ample room but a different image set, the other
    // two keep the ordinary set and shrink one side to under a tenth of a pixel.
    const Case cases[] = {
        {"no-left-corners", "shared::is.frame-open", {0.0, 0.0, 10.0, 6.0}},
        {"too-narrow", "shared::is.frame", {0.0, 0.0, 0.05, 6.0}},
        {"too-low", "shared::is.frame", {0.0, 0.0, 10.0, 0.09}},
    };
    for (const Case& c : cases) {
        kep::CFrame* f = frame({{"has-borders", "true"}, {"has-center", "true"}, {"image-set", c.imageSet}}, c.name);
        ASSERT_NE(f, nullptr) << c.name;
        place(f, c.total);
        // Preparing succeeds even though the layout is invalid, so its result alone does not tell
        // whether anything will be drawn.
        EXPECT_TRUE(prepareFrame(f)) << c.name;
        EXPECT_FALSE(f->isLayoutValid()) << c.name;
        auto sector = testSector(0, 0, 10, 6, kControlBackground);
        // Drawing with an invalid layout must be harmless and leave each pixel of the sector at
        // the background colour.
        f->draw(sector.get());
        EXPECT_TRUE(changedPixels(sector->bitmap, kControlBackground).empty()) << c.name;
    }
}

TEST_F(FrameTest, ATitledCaptionOpensAGapInTheTopEdge)
{
    kep::CView* caption = view(window, "cap", {{"title", "Hi"}});
    ASSERT_NE(caption, nullptr);
    // The caption spans x 11 to 19. With 5 pixels added on each side the gap runs from 6 to 24,
    // inside the top edge that runs from 3 to 27.
    place(caption, {11.0, 0.0, 8.0, 4.0});
    kep::CFrame* f = frame({{"has-borders", "true"}, {"path-caption", "^.cap"}});
    ASSERT_NE(f, nullptr);
    const kep::CRectD total{0.0, 0.0, 30.0, 6.0};
    // 24 pixels of top edge: 3 of them, a gap of 5 + 8 + 5, then 3 more.
    EXPECT_EQ(drawn(f, total)[0], "AAAttt..................tttBBB");

    struct Step {
        const char* title;
        double captionWidth;
        const char* topRow;
    };
    // At 30 wide the widened gap would run from -5 to 35, so it is cut to the edge and both
    // corners stay whole.
    const Step steps[] = {
        {"", 8.0, "AAAttttttttttttttttttttttttBBB"},      // no title: one continuous edge
        {"Wide", 30.0, "AAA........................BBB"}, // wider than the edge: no edge at all
    };
    for (const Step& s : steps) {
        ASSERT_TRUE(set(caption, "title", s.title).empty());
        place(caption, {0.0, 0.0, s.captionWidth, 4.0});
        // The previous paint left a finished layout, and neither the new title nor the caption's
        // new place disturbs it.
        EXPECT_FALSE(f->isLayoutDirty());
        // This event is what makes the frame lay itself out again; it has to come after the title
        // and place are set, so that the next paint reads the new values.
        kep::CErrorPtr sent(caption->sendEvent(kep::CString("title-changed"), false));
        ASSERT_EQ(sent, nullptr);
        EXPECT_TRUE(f->isLayoutDirty()) << s.title;
        EXPECT_EQ(drawn(f, total)[0], s.topRow) << s.title;
    }
}

TEST_F(FrameTest, PlainModeFillsTheVisibleAreaInThePanelColourWhenThereIsOne)
{
    kep::CFrame* coloured = frame({}, "coloured");
    ASSERT_NE(coloured, nullptr);
    // The clip covers columns 1 to 4 of rows 0 and 1, so the fill stops there although the frame
    // is 6 by 3.
    EXPECT_EQ(drawn(coloured, {0.0, 0.0, 6.0, 3.0}, {1.0, 0.0, 4.0, 2.0}),
              (std::vector<std::string>{".PPPP.", ".PPPP.", "......"}));
    EXPECT_EQ(coloured->getOpaqueness({}), 1.0);

    // With no attributes there is no colour to fill with: preparing reports false and the frame
    // does not count as opaque.
    kep::CFrame* bare = control<kep::CFrame>("ui:shadow", {}, "bare");
    ASSERT_NE(bare, nullptr);
    place(bare, {0.0, 0.0, 6.0, 3.0});
    EXPECT_FALSE(prepareFrame(bare));
    EXPECT_EQ(bare->getOpaqueness({}), 0.0);
}

TEST_F(FrameTest, OpaqueOnlyWithAFillColourAboveNinetyNinePercent)
{
    struct Case {
        const char* name;
        Attrs attrs;
        double opacity;
        double opaqueness;
    };
    const Attrs plain{};
    const Attrs centre{{"has-borders", "true"}, {"has-center", "true"}};
    // Opaqueness is all or nothing: 0.99 still gives 0 and 0.995 gives 1, both for a plain fill
    // and for a centre. The last two cases use a fully opaque colour and still give 0, since no
    // plain centre fill covers the middle.
    const std::vector<Case> cases = {
        {"plain-099", plain, 0.99, 0.0},
        {"plain-0995", plain, 0.995, 1.0},
        {"centre-099", centre, 0.99, 0.0},
        {"centre-0995", centre, 0.995, 1.0},
        {"no-centre", {{"has-borders", "true"}}, 1.0, 0.0},
        {"textured", {{"has-borders", "true"}, {"has-center", "true"}, {"is-textured-background", "true"}}, 1.0, 0.0},
    };
    for (const Case& c : cases) {
        // A colour name per case keeps one case's opacity from carrying over to another.
        const std::string colour = std::string("Glass-") + c.name;
        setColour(colour.c_str(), 0, 0, 200, c.opacity);
        Attrs attrs = c.attrs;
        attrs.push_back({"color", colour});
        kep::CFrame* f = frame(attrs, c.name);
        ASSERT_NE(f, nullptr) << c.name;
        place(f, {0.0, 0.0, 10.0, 6.0});
        EXPECT_TRUE(prepareFrame(f)) << c.name;
        EXPECT_EQ(f->getOpaqueness({}), c.opaqueness) << c.name;
    }
}

TEST_F(FrameTest, AFixedFrameLiesAroundTheVisibleRectangle)
{
    const Attrs attrs{{"has-borders", "true"}, {"has-center", "true"}};
    const kep::CRectD total{0.0, 0.0, 20.0, 10.0};
    // The visible part is columns 4 to 13 of rows 2 to 7. The fixed frame puts its corners at the
    // edges of that 10 by 6 area. The loose one has its centre at columns 3 to 16 of rows 2 to 7,
    // which contains the visible part, so no border piece shows.
    const kep::CRectD clip{4.0, 2.0, 10.0, 6.0};
    kep::CFrame* fixed = frame({{"has-borders", "true"}, {"has-center", "true"}, {"is-fixed-frame", "true"}}, "fixed");
    kep::CFrame* loose = frame(attrs, "loose");
    ASSERT_NE(fixed, nullptr);
    ASSERT_NE(loose, nullptr);
    const std::string blank(20, '.');
    EXPECT_EQ(drawn(fixed, total, clip),
              (std::vector<std::string>{blank, blank, "....AAAttttBBB......", "....AAAttttBBB......",
                                        "....lllPPPPrrr......", "....lllPPPPrrr......", "....CCCbbbbDDD......",
                                        "....CCCbbbbDDD......", blank, blank}));
    // Laid over the whole rectangle, only its centre shows through the same visible part.
    const std::string centre = "....PPPPPPPPPP......";
    EXPECT_EQ(drawn(loose, total, clip),
              (std::vector<std::string>{blank, blank, centre, centre, centre, centre, centre, centre, blank, blank}));
}

TEST_F(FrameTest, TextureOffsetShiftsTheMiddleColumnByWholeWindowPixels)
{
    setWindowScale(2.0);
    ASSERT_NE(addImageSet("textured", texturedFrameImages()), nullptr);
    // At scale 2, 3 points are 6 pixels, so the mark at 4 moves to 10 and the one at 28 to 34. An
    // unscaled offset would put the first at 7. Marks repeat every 8 pixels, so a shift of 6
    // cannot be mistaken for none.
    const std::set<int> expected[] = {{4, 12, 20, 28}, {10, 18, 26, 34}}; // offset 0, then 3 points
    for (int offset = 0; offset < 2; ++offset) {
        const std::string name = "t" + std::to_string(offset);
        kep::CFrame* f = frame({{"has-borders", "true"},
                                {"is-textured-background", "true"},
                                {"textured-background-offset-x", offset == 0 ? "0" : "3"},
                                {"image-set", "shared::is.textured"}},
                               name.c_str());
        ASSERT_NE(f, nullptr);
        auto sector = paintControl(f, {0.0, 0.0, 40.0, 24.0});
        std::set<int> marks;
        for (int x = 0; x < 40; ++x) {
            // Row 10 of 24 lies in the middle rows, clear of the top and bottom edges.
            if (pixelOf(sector->bitmap, x, 10) == kTextureMark) {
                marks.insert(x);
            }
        }
        EXPECT_EQ(marks, expected[offset]) << "offset " << offset;
    }
}

TEST_F(FrameTest, SecondLayerColourNamesAnAbsolutePaletteColourForLayersOfSlotOne)
{
    setColour("Accent", 0, 0, 250);
    // This green entry is there to catch a lookup that joins the layer colour's name to a Panel
    // prefix; the corner must come out in the blue of Accent.
    setColour("PanelAccent", 0, 250, 0);
    ASSERT_NE(addImageSet("frame-slot", frameImages({}, true)), nullptr);
    kep::CFrame* f =
        frame({{"has-borders", "true"}, {"second-layer-color", "Accent"}, {"image-set", "shared::is.frame-slot"}});
    ASSERT_NE(f, nullptr);
    auto sector = paintControl(f, {0.0, 0.0, 10.0, 6.0});
    EXPECT_EQ(pixelOf(sector->bitmap, 0, 0), (Pixel{0, 0, 250, 255}));
    // The top-right corner keeps its own colour, so the second colour does not spread to pieces
    // without such a layer.
    EXPECT_EQ(pixelOf(sector->bitmap, 9, 0), kFrameTopRight);
}

} // namespace
} // namespace glent::test
