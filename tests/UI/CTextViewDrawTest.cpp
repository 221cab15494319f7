/*
 * Draws text views into small bitmaps and checks the resulting pixels, along with the hover state
 * and the arrow records that the drawing relies on. A test sets palette colours, makes a view from
 * attributes and may place a pointer or cursor. The shared paint helper then takes the view
 * through layout, frame preparation, image preparation and drawing, in that order. Colours are
 * chosen so that a pixel's channels tell which part of the view produced it. Positions follow from
 * the test font, whose characters are 6 px apart on lines of 8 px at scale 1.
 */
#include "UI/CTextView.h"

#include "UI/TextViewTestSupport.h"
#include "UI/ViewPaintTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace glent::test {
namespace {

// The default background. The pixel collector below takes black as undrawn, so its results mean
// something only over this colour.
const Pixel kBlack{0, 0, 0, 255};

// Supplies three colours with one channel each: red for text, blue for the selection's fill and
// green for selected text. Views name them without the prefix, so a text colour of "Ink" draws the
// 200, 0, 0 stored as "PanelInk".
class TextViewDrawTest : public TextViewFixture {
protected:
    void SetUp() override
    {
        TextViewFixture::SetUp();
        // The release call gives up the smart pointer's ownership as the colour is handed to the
        // palette.
        palette->setColor(kep::CString("PanelInk"), plainColour(200, 0, 0).release());
        palette->setColor(kep::CString("PanelSel"), plainColour(0, 0, 200).release());
        palette->setColor(kep::CString("PanelSelInk"), plainColour(0, 200, 0).release());
    }

    // Lays the view out in rect, prepares a frame and draws it into a sector that covers the rect
    // from window x sectorX on, over background.
    std::unique_ptr<kep::CSector> paint(kep::CTextView* view, const kep::CRectD& rect = {0.0, 0.0, 60.0, 20.0},
                                        std::int32_t sectorX = 0, const Pixel& background = kBlack)
    {
        // The owning pointer frees a returned error on every path. The checks are of the non-fatal
        // kind because a function that returns a value can't use the fatal ones, so drawing goes
        // on after a failure.
        kep::CErrorPtr err(view->handleViewAreaUpdate(rect, rect));
        EXPECT_EQ(err, nullptr);
        EXPECT_TRUE(view->prepareDraw());
        sharedData->prepareImages(0);
        const auto right = static_cast<std::int32_t>(rect.x + rect.width);
        // The sector ends at the rectangle's right edge wherever it starts: with a width of 60 and
        // a start of 20 it is 40 px wide and covers window x 20 to 59.
        auto sector = testSector(sectorX, 0, right - sectorX, static_cast<std::int32_t>(rect.y + rect.height),
                                 background);
        view->draw(sector.get());
        return sector;
    }

    // The pixels that are not black, as (window x, y, red, green, blue).
    static std::vector<std::vector<int>> marks(const kep::CSector& sector)
    {
        // Rows are scanned from the top and each from the left, so the entries are sorted by y and
        // then x. Tests rely on this when they take the first entry as the leftmost glyph or
        // compare lists of x.
        std::vector<std::vector<int>> out;
        for (std::int32_t y = 0; y < sector.height; ++y) {
            for (std::int32_t x = 0; x < sector.width; ++x) {
                const Pixel p = pixelOf(sector.bitmap, x, y);
                if (p[0] != 0 || p[1] != 0 || p[2] != 0) {
                    // The bitmap's x is shifted by the sector's origin to give window x. The y
                    // needs no shift because the helper's sectors start at y 0.
                    out.push_back({x + sector.x, y, p[0], p[1], p[2]});
                }
            }
        }
        return out;
    }
};

TEST_F(TextViewDrawTest, GlyphsLandOnWholePixelsInTheTextColour)
{
    kep::CTextView* view = textView({{"title", "ab"}, {"text-alignment", "left"}, {"text-color", "Ink"}});
    ASSERT_NE(view, nullptr);
    const auto drawn = marks(*paint(view));
    // A glyph of the test font leaves one pixel, so "ab" gives two, at x 0 and 6 on the same row.
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0][0], 0);
    EXPECT_EQ(drawn[1][0], 6);
    EXPECT_EQ(drawn[0][1], drawn[1][1]);
    EXPECT_EQ((std::vector<int>(drawn[0].begin() + 2, drawn[0].end())), (std::vector<int>{200, 0, 0}));
}

// The fill and the text colour are separate decisions: an unknown selection colour or a disabled
// view loses the fill, yet the selected line keeps its selection text colour in every case.
TEST_F(TextViewDrawTest, SelectionBackgroundNeedsAResolvedColourAndAnEnabledView)
{
    struct Case {
        const char* name;
        const char* selectColor;
        bool disabled;
        bool hovered; // a hover colour is set and the pointer is over the selected paragraph
        bool filled;
    };
    const Case cases[] = {
        {"resolved", "Sel", false, false, true},
        {"unknown", "Missing", false, false, false},
        {"unknown-hovered", "Missing", false, true, false},
        {"disabled", "Sel", true, false, false},
    };
    palette->setColor(kep::CString("PanelHov"), plainColour(200, 200, 0).release());
    for (const Case& c : cases) {
        kep::CTextView* view = textView({{"title", "ab"},
                                         {"text-alignment", "left"},
                                         {"text-color", "Ink"},
                                         {"is-paragraph-selectable", "true"},
                                         {"is-paragraph-hoverable", c.hovered ? "true" : "false"},
                                         {"paragraph-hover-color", c.hovered ? "Hov" : ""},
                                         {"paragraph-select-color", c.selectColor},
                                         {"paragraph-select-text-color", "SelInk"}},
                                        nullptr, c.name);
        ASSERT_NE(view, nullptr);
        // Nothing sets a selection here, so this confirms that the single paragraph is selected by
        // itself. Without it, a missing fill would prove nothing.
        ASSERT_EQ(view->getWrapper()->selectedParagraph, 0) << c.name;
        if (c.disabled) {
            ASSERT_TRUE(set(view, "is-disabled", "true").empty());
        }
        if (c.hovered) {
            // Inside the only line but to the right of both glyphs, which end before x 12.
            view->setPendingPointer(30.0, 4.0);
        }
        const auto drawn = marks(*paint(view));
        int blue = 0;
        int green = 0;
        for (const auto& m : drawn) {
            // Entries hold x, y, red, green and blue, so index 4 is blue and index 3 green.
            blue += m[4] == 200 ? 1 : 0;
            green += m[3] == 200 ? 1 : 0;
        }
        EXPECT_EQ(blue > 0, c.filled) << c.name;
        // The hover colour has 200 in green as well, so a hover fill would push the count far
        // above the two glyph pixels.
        EXPECT_EQ(green, 2) << c.name; // glyphs of the selected line: selection text colour, no hover
        if (c.hovered) {
            // Shows that the pointer was taken and the paragraph counted as hovered, so the
            // missing hover fill is a drawing decision and not a missed pointer.
            EXPECT_EQ(view->getWrapper()->hoverParagraph, 0);
        }
    }
}

TEST_F(TextViewDrawTest, HoverFollowsThePendingPointerOncePerFrameAndIgnoresTheOrigin)
{
    valueList("items", {"a", "b", "c"});
    kep::CTextView* view = textView({{"text-source", "ui.items"},
                                     {"text-source-single-value", "-1"},
                                     {"is-paragraph-hoverable", "true"}});
    ASSERT_NE(view, nullptr);
    const kep::CRectD rect{0.0, 0.0, 60.0, 24.0};
    ASSERT_EQ(view->handleViewAreaUpdate(rect, rect), nullptr);
    // With lines of 8 px, y 12 lies between 8 and 16 and so in paragraph 1. The hover index
    // changes when the frame is prepared, not here.
    view->setPendingPointer(5.0, 12.0); // second line of 8 px
    ASSERT_TRUE(view->prepareDraw());
    EXPECT_EQ(view->getWrapper()->hoverParagraph, 1);
    view->setPendingPointer(0.0, 0.0);
    ASSERT_TRUE(view->prepareDraw());
    // A pointer at 0, 0 would fall in paragraph 0 if it were taken as a position, so an index
    // still at 1 shows that it was passed over.
    EXPECT_EQ(view->getWrapper()->hoverParagraph, 1);
    sharedData->prepareImages(0);
}

// Both cases have the same hover colour set. The disabled one must take the "Disabled" colour in
// its place, not lose the fill.
TEST_F(TextViewDrawTest, HoverBackgroundTakesTheHoverColourOrTheDisabledColour)
{
    palette->setColor(kep::CString("PanelHov"), plainColour(200, 200, 0).release());
    palette->setColor(kep::CString("Disabled"), plainColour(90, 90, 90).release());
    valueList("items", {"a", "b"});
    struct Case {
        const char* name;
        bool disabled;
        Pixel fill;
    };
    const Case cases[] = {{"enabled", false, {200, 200, 0, 255}}, {"disabled", true, {90, 90, 90, 255}}};
    for (const Case& c : cases) {
        kep::CTextView* view = textView({{"text-source", "ui.items"},
                                         {"text-source-single-value", "-1"},
                                         {"is-paragraph-hoverable", "true"},
                                         {"paragraph-hover-color", "Hov"}},
                                        nullptr, c.name);
        ASSERT_NE(view, nullptr);
        view->setDrawnDisabled(c.disabled);
        view->setPendingPointer(40.0, 12.0); // over the second 8 px line
        const auto sector = paint(view);
        EXPECT_EQ(pixelOf(sector->bitmap, 40, 12), c.fill) << c.name;
        // The middle of the first line stays background, so the fill is confined to the hovered
        // paragraph.
        EXPECT_EQ(pixelOf(sector->bitmap, 40, 4), kBlack) << c.name;
    }
}

// Guards the clipping of a rule that starts left of the sector: the part inside must still be
// drawn, not the whole rule dropped.
TEST_F(TextViewDrawTest, ARuleLineIsDrawnInSectorsThatBeginRightOfItsStart)
{
    addButtonImageSet();
    palette->setColor(kep::CString("Action"), plainColour(0, 200, 200).release());
    kep::CTextView* view = textView({{"title", kep::CTextWrapper::kSeparatorText}});
    ASSERT_NE(view, nullptr);
    const auto drawn = marks(*paint(view, kep::CRectD{0.0, 0.0, 60.0, 20.0}, 20));
    // Two rows of 30 columns give 60. The sector reaches x 59, so the end at 49 is the rule's own
    // and not the sector's edge.
    ASSERT_EQ(drawn.size(), 60u); // the rule's 2 rows from x 20 to 49
    for (const auto& m : drawn) {
        EXPECT_TRUE(m[0] >= 20 && m[0] < 50) << m[0];
        EXPECT_EQ((std::vector<int>(m.begin() + 2, m.end())), (std::vector<int>{0, 200, 200}));
    }
}

TEST_F(TextViewDrawTest, TheRemovalGlyphHidesTheGlyphsBeforeItOnItsLine)
{
    addButtonImageSet();
    // Ten characters of 6 px fill the 60 px width exactly, so the text runs underneath the place
    // of the removal glyph.
    valueList("items", {"aaaaaaaaaa", "aaaaaaaaaa"}); // glyph pixels at x 0, 6, ... 54
    kep::CTextView* view = textView({{"text-source", "ui.items"},
                                     {"text-source-single-value", "-1"},
                                     {"text-alignment", "left"},
                                     {"text-color", "Ink"},
                                     {"is-paragraph-hoverable", "true"},
                                     {"is-paragraph-removable", "true"},
                                     {"remove-paragraph-image-set", "shared::is.button"},
                                     {"remove-paragraph-glyph", "Remove"}});
    ASSERT_NE(view, nullptr);
    // The pointer is in the second paragraph, which makes that one hovered and gives it the
    // removal glyph. The first serves as the untouched comparison.
    view->setPendingPointer(20.0, 12.0);
    const auto sector = paint(view);
    const std::int32_t* glyph = view->getRemoveGlyphRect();
    // 6 x 8 px, 4 px in from the right edge, centred on the second 8 px paragraph.
    EXPECT_EQ((std::vector<int>(glyph, glyph + 4)), (std::vector<int>{50, 8, 6, 8}));
    std::map<std::int32_t, std::vector<int>> rows; // y -> x of the text-coloured pixels
    for (const auto& m : marks(*sector)) {
        // The removal glyph is drawn in the text colour too, so its pixels are collected together
        // with the letters.
        if (m[2] == 200 && m[3] == 0 && m[4] == 0) {
            rows[m[1]].push_back(m[0]);
        }
    }
    ASSERT_FALSE(rows.empty());
    // The map is ordered by y, so its first key is the first paragraph's pixel row. The glyph
    // starts at y 8 and can't come before it. The same row of the next paragraph is one line
    // height of 8 further down.
    const std::int32_t first = rows.begin()->first;
    const std::int32_t second = first + 8;
    ASSERT_TRUE(second > glyph[1] && second < glyph[1] + glyph[3]) << "the baseline lies in the glyph's band";
    EXPECT_EQ(rows[first], (std::vector<int>{0, 6, 12, 18, 24, 30, 36, 42, 48, 54}));
    // Right of the glyph's x less 16 px nothing of the text is left; the glyph covers 50 to 55.
    EXPECT_EQ(rows[second], (std::vector<int>{0, 6, 12, 18, 24, 30, 50, 51, 52, 53, 54, 55}));
}

TEST_F(TextViewDrawTest, ChildListArrowsTakeTheColourOfTheirLine)
{
    addButtonImageSet();
    palette->setColor(kep::CString("PanelHov"), plainColour(200, 200, 0).release());
    palette->setColor(kep::CString("Action"), plainColour(0, 200, 200).release());
    struct Case {
        const char* name;
        const char* text;
        bool selected;
        const char* selectedText;
        Pixel arrow;
    };
    // The arrow follows the line's text: red when plain, green when selected with a selection text
    // colour. A line whose text brings its own colour gets the hover colour for its arrow when it
    // is not selected.
    const Case cases[] = {
        {"plain", "ab", false, "SelInk", {200, 0, 0, 255}},
        {"selected", "ab", true, "SelInk", {0, 200, 0, 255}},
        {"own-colours", "[IMG=is.button#GlyphClose:Action]", false, "SelInk", {200, 200, 0, 255}},
        // No selection text colour: the text and the arrow keep their own colours, not the hover
        // colour, the highlight's own, on which the arrow did not show.
        {"selected-own", "ab", true, "", {255, 255, 255, 255}},
    };
    for (const Case& c : cases) {
        auto* list = static_cast<TestDynList*>(make(ui, (std::string("list-") + c.name).c_str(), {}, "test:dyn-list"));
        ASSERT_NE(list, nullptr);
        list->items = {"x", c.text};
        // Item 0 opens nothing, which gives each case a line without an arrow to compare with.
        list->opensChild = true; // item 1 opens a child list
        kep::CTextView* view = textView({{"text-source", (std::string("ui.list-") + c.name).c_str()},
                                         {"dynamic-list-parent-id", "-1"},
                                         {"text-alignment", "left"},
                                         {"text-color", "Ink"},
                                         {"paragraph-select-text-color", c.selectedText},
                                         {"paragraph-hover-color", "Hov"},
                                         {"is-paragraph-selectable", "true"},
                                         {"selected-paragraph", c.selected ? "1" : "-1"}},
                                        nullptr, c.name);
        ASSERT_NE(view, nullptr);
        const auto sector = paint(view);
        const auto& lines = view->getLineDraws();
        ASSERT_EQ(lines.count(), 2) << c.name;
        EXPECT_FALSE(lines[0]->hasArrow) << c.name;
        ASSERT_TRUE(lines[1]->hasArrow) << c.name;
        EXPECT_EQ(lines[1]->arrowX, 56) << c.name; // 4 px wide at the right edge
        // Window and bitmap coordinates agree because the sector starts at 0, 0, so the recorded
        // arrow position can be used directly to read its top left pixel.
        EXPECT_EQ(pixelOf(sector->bitmap, lines[1]->arrowX, lines[1]->arrowY), c.arrow) << c.name;
    }
}

TEST_F(TextViewDrawTest, TheCursorInvertsATwoPixelBandOfItsLineAtEveryScale)
{
    const Pixel background{10, 20, 30, 255};
    for (double scale : {1.0, 1.5, 2.0}) {
        // Set before the view is made, so that its layout is computed at this scale from the
        // start.
        setWindowScale(scale);
        // Gives s10, s15 and s20, so the views of the three rounds have different names under the
        // same parent.
        const std::string name = "s" + std::to_string(static_cast<int>(scale * 10));
        kep::CTextView* view =
            textView({{"title", "ab"}, {"text-alignment", "left"}, {"text-color", "Ink"}}, nullptr, name.c_str());
        ASSERT_NE(view, nullptr);
        kep::CTextWrapper* w = view->getWrapper();
        // The layout has to run before the line index is read: the cursor refers to its line by
        // that index's key.
        w->updateLayout();
        const kep::CTextLine& line = *w->lineIndex.first()->value;
        w->cursor.lineY = w->lineIndex.first()->key;
        w->cursor.x = 3.0; // between the glyphs of "a" and "b"
        w->cursorVisible = 1;
        const auto sector = paint(view, kep::CRectD{0.0, 0.0, 60.0, 40.0}, 0, background);
        std::map<std::int32_t, std::vector<int>> columns; // x -> inverted rows
        for (std::int32_t y = 0; y < sector->height; ++y) {
            for (std::int32_t x = 0; x < sector->width; ++x) {
                // Over this background the inverted colour is 245, 235, 94, which differs from
                // both the background and the text colour, so a match identifies the cursor alone.
                const Pixel p = pixelOf(sector->bitmap, x, y);
                // The inversion's mask is 0xFF on red and green, 0x40 on blue.
                if (p[0] == (background[0] ^ 0xFF) && p[1] == (background[1] ^ 0xFF) && p[2] == (background[2] ^ 0x40)) {
                    columns[x].push_back(y);
                }
            }
        }
        // The band stays two pixels wide while the line height grows with the scale.
        ASSERT_EQ(columns.size(), 2u) << scale;
        EXPECT_EQ(columns.begin()->first, 3) << scale;
        for (const auto& [x, rows] : columns) {
            ASSERT_EQ(static_cast<double>(rows.size()), line.height) << scale;
            EXPECT_EQ(rows.front(), static_cast<int>(line.y)) << scale;
            // Last row minus first plus one equals the count only if no row is missing, so the
            // band has no gaps.
            EXPECT_EQ(rows.back() - rows.front() + 1, static_cast<int>(rows.size())) << scale;
        }
    }
}

} // namespace
} // namespace glent::test
