#include "UI/CCaptionGlyphRun.h"

#include "Core/LogCapture.h"
#include "UI/CDynList.h"
#include "UI/CTextWrapper.h"
#include "UI/TextViewTestSupport.h"
#include "UI/ViewPaintTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace glent::test {
namespace {

TEST(MarkUnavailableTest, MarksPlainItemsOnly)
{
    const std::string separator = kep::CTextWrapper::kSeparatorText;
    const std::pair<std::string, std::string> cases[] = {
        {"Bank A", "[N/A]Bank A"},
        {"", "[N/A]"},
        {"[N/A]Bank A", "[N/A]Bank A"},
        {separator, separator},
        {separator + " ", "[N/A]" + separator + " "},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(std::string(kep::markUnavailable(kep::CString(text.c_str())).data8()), expected) << text;
        EXPECT_EQ(kep::isListItemEnabled(kep::CString(text.c_str())), text != expected) << text;
    }
}

// A run over the fixture's font ("fonts.main": advance 6, ascent 7, descent 1) owned by a test
// view, with the fixture's image set "is.button" ("GlyphClose" 8 x 4, "HR" 50 x 2).
class CaptionGlyphRunTest : public TextViewFixture {
protected:
    void SetUp() override
    {
        TextViewFixture::SetUp();
        addButtonImageSet();
        owner = view(window, "owner");
        ASSERT_NE(owner, nullptr);
        run.owner = owner;
        run.font = dynamic_cast<kep::CFontObject*>(shared->findObject(kep::CString("fonts.main")));
        ASSERT_NE(run.font, nullptr);
    }

    static int count(const std::string& text, const std::string& what)
    {
        int n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
            ++n;
        }
        return n;
    }

    const kep::CFont* face() const { return run.font->font(kep::CTextWrapper::kFaceRegular); }

    RecordingView* owner = nullptr;
    kep::CCaptionGlyphRun run;
};

TEST_F(CaptionGlyphRunTest, OtherBracketTextIsLoggedOncePerCaptionAndLeftOut)
{
    LogCapture log;
    run.text = kep::CString("[B]Word");
    ASSERT_TRUE(run.layout());
    ASSERT_TRUE(run.layout());
    EXPECT_EQ(count(log.text(), "Errors in caption: [B]Word\n"), 1);
    EXPECT_EQ(run.placements.count(), 4);

    run.text = kep::CString("[B]Other");
    ASSERT_TRUE(run.layout());
    EXPECT_EQ(count(log.text(), "Errors in caption: "), 2);
}

TEST_F(CaptionGlyphRunTest, ImageTagsTakeTheirRangeWithinTheTag)
{
    struct Case {
        const char* text;
        const char* range;
        std::int32_t end; // position after parsing
    };
    const Case cases[] = {
        {"[IMG=is.button#GlyphClose]", "Text", 25},
        {"[IMG=is.button#HR:Action]", "Action", 24},
        {"[IMG=is.button#GlyphClose] a:b]", "Text", 25}, // a later ':' is not the tag's
    };
    for (const Case& c : cases) {
        run.text = kep::CString(c.text);
        std::int32_t pos = 0;
        kep::CImageLayer* layer = nullptr;
        kep::CString range;
        run.parseGlyph(face(), pos, layer, range);
        EXPECT_NE(layer, nullptr) << c.text;
        EXPECT_EQ(std::string(range.data8()), c.range) << c.text;
        EXPECT_EQ(pos, c.end) << c.text;
    }
}

TEST_F(CaptionGlyphRunTest, TextRangeImagesTakeTheTextColourAndNamedRangesThePalettes)
{
    palette->setColor(kep::CString("PanelInk"), plainColour(200, 0, 0).release());
    palette->setColor(kep::CString("Action"), plainColour(0, 0, 200).release());
    run.textColourIndex = 0; // the caption's text colour lives in colour slot 0
    owner->getColorSet()->setColorSlotName(0, kep::CString("Ink"));
    run.text = kep::CString("[IMG=is.button#GlyphClose][IMG=is.button#HR:Action]");
    run.alignH = -1;
    run.availWidth = 100.0;
    run.availHeight = 10.0;
    ASSERT_TRUE(run.layout());
    ASSERT_EQ(run.placements.count(), 2);
    sharedData->prepareImages(0);
    auto sector = testSector(0, 0, 100, 10, Pixel{0, 0, 0, 255});
    run.draw(sector.get());
    EXPECT_EQ(pixelOf(sector->bitmap, run.placements[0].x, run.placements[0].y), (Pixel{200, 0, 0, 255}));
    EXPECT_EQ(pixelOf(sector->bitmap, run.placements[1].x, run.placements[1].y), (Pixel{0, 0, 200, 255}));
    EXPECT_EQ(run.placements[1].x, 8); // after the 8 px wide first image
}

TEST_F(CaptionGlyphRunTest, MissingCharactersFallBackToTheReplacementGlyph)
{
    run.text = kep::CString::initWideText(U"\u0400");
    std::int32_t pos = 0;
    kep::CImageLayer* layer = nullptr;
    kep::CString range;
    run.parseGlyph(face(), pos, layer, range);
    EXPECT_EQ(layer, face()->images()[164]->layers()[0]);
    EXPECT_TRUE(range.isEmpty());
}

TEST_F(CaptionGlyphRunTest, MissingCharactersWithoutAReplacementGlyphAreSkippedWithoutAdvance)
{
    struct Case {
        const char* name;
        std::int32_t lastCode; // a glyph past 164 keeps the table longer than 164 codes
    };
    const Case cases[] = {{"short", 'b'}, {"gap", 200}};
    for (const Case& c : cases) {
        kep::CFont font;
        font.setImage('a', makeLayerImage(1, 1, 6.0));
        font.setImage('b', makeLayerImage(1, 1, 6.0));
        font.setImage(c.lastCode, makeLayerImage(1, 1, 6.0));
        font.ascent = 7.0;
        font.descent = 1.0;
        font.height = 8.0;
        run.font = addFont(c.name, font);
        ASSERT_NE(run.font, nullptr) << c.name;
        run.text = kep::CString::initWideText(U"a\u0400b");
        run.alignH = -1;
        ASSERT_TRUE(run.layout()) << c.name;
        ASSERT_EQ(run.placements.count(), 2) << c.name;
        EXPECT_EQ(run.placements[1].x - run.placements[0].x, 6) << c.name;
        double width = 0.0;
        double height = 0.0;
        run.measure(width, height, false);
        EXPECT_DOUBLE_EQ(width, 12.0) << c.name;
    }
}

TEST_F(CaptionGlyphRunTest, ShadowAddsOutlineAndDiagonalPassesBelowTheText)
{
    run.text = kep::CString("ab");
    run.shadowColourIndex = 1;
    const std::pair<double, std::int32_t> cases[] = {{2.0, 7}, {0.4, 5}};
    for (const auto& [scale, passes] : cases) {
        run.scale = scale;
        ASSERT_TRUE(run.layout());
        EXPECT_EQ(run.placements.count(), passes * 2) << scale;
    }
    run.shadowColourIndex = -1;
    ASSERT_TRUE(run.layout());
    EXPECT_EQ(run.placements.count(), 2);
}

TEST_F(CaptionGlyphRunTest, AlignmentKeepsTheGapAndInsetAndNeverCentresLeftOfTheOrigin)
{
    run.text = kep::CString("a");
    run.scale = 2.0;
    run.originX = 10.0;
    run.availWidth = 100.0;
    run.measuredWidth = 30.0;
    run.rightSideGap = 2.0;
    run.rightInset = 3.0;
    run.alignH = 1;
    ASSERT_TRUE(run.layout());
    EXPECT_EQ(run.placements[0].x, 10 + 100 - 30 - 4 - 3);

    run.alignH = 0;
    run.measuredWidth = 140.0;
    ASSERT_TRUE(run.layout());
    EXPECT_EQ(run.placements[0].x, 10);
}

TEST_F(CaptionGlyphRunTest, PreciseMeasureKeepsTheLastAdvanceToAThousandth)
{
    run.text = kep::CString("ab");
    run.scale = 1.3; // advances of 7.8 px
    double width = 0.0;
    double height = 0.0;
    run.measure(width, height, true);
    EXPECT_DOUBLE_EQ(width, 8.0 + 7.8); // the first rounded up, the last kept
    EXPECT_DOUBLE_EQ(height, 1.3 * 7.0 + 1.3 * 1.0);
    run.measure(width, height, false);
    EXPECT_DOUBLE_EQ(width, 8.0 + 8.0);
}

TEST_F(CaptionGlyphRunTest, NoFontLaysNothingOut)
{
    run.text = kep::CString("ab");
    ASSERT_TRUE(run.layout());
    run.font = nullptr;
    EXPECT_FALSE(run.layout());
    EXPECT_EQ(run.placements.count(), 2); // unchanged
}

} // namespace
} // namespace glent::test
