// The markup tokenizer of the text wrapper: faces, tags, images, glyph measures and word breaking.

#include "UI/CTextWrapper.h"

#include "UI/TextWrapperTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace kep;

class CTextWrapperMarkupTest : public glent::test::TextWrapperFixture {
protected:
    // Lays out text wrapped in width, with alignment.
    void wrap(const char* text, double width, std::int32_t alignment = CTextWrapper::kAlignLeft)
    {
        wrapper.setTextWrapped(true);
        wrapper.setAlignment(alignment);
        wrapper.setWidth(width);
        wrapper.clearParagraphs();
        wrapper.addParagraph(CString(text));
        wrapper.updateLayout();
    }

    const CTextLine& line(std::int32_t j) const { return *wrapper.paragraph(0).lines[j]; }
};

// Metrics of the synthetic font at scale 1: ascent 4.999, descent 1, font height 4; a character's
// shiftY is ceil(ascent + descent) - ceil(descent) = 5.
constexpr double kAscent = 5.0 * 0.9998;
constexpr double kLine = kAscent + 1.0;

TEST_F(CTextWrapperMarkupTest, TagsSwitchFacesAndOtherBracketsStayText)
{
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"[b]x", "[3 b3 ]3 x3"}, // tags are case-sensitive
        {"a[B]b[/B]c", "a3 b0 c3"},
        {"[B][I]x", "x1"},
        {"[I]x[/I]y", "x2 y3"},
        {"[B][SUP]2[/SUP]3", "24 30"},     // superscript ignores bold, which stays on
        {"[B]x[B]y[/B][/B]z", "x0 y0 z3"}, // switches, not pairs
        {"x[BR]", "x3 |"},
        {"x[BR]y", "x3 | y3"},
        {"x\ny", "x3 | y3"},
        {"[x", "[3 x3"},
        {"a[BR", "a3 [3 B3 R3"},
        {"a\tb", "a3 b3"},     // control characters take no space
        {"\xe9\x7f", "~3 ~3"}, // beyond the glyph table, and a missing glyph: the fallback glyph
        {"[IMG=is.nothing#HR]", "[3 I3 M3 G3 =3 i3 s3 .3 n3 o3 t3 h3 i3 n3 g3 #3 H3 R3 ]3"},
        {"[IMG=]", "[3 I3 M3 G3 =3 ]3"},
        {"[IMG=is.button#LMB:HIDIcon]x", "<LMB> x3"},
        {"[IMG=is.button]", "<LMB>"},              // no range: the set's first image
        {"[B][IMG=is.button#Tall]x", "<Tall> x0"}, // images take no face
    };
    for (const Case& c : cases) {
        wrapper.clearParagraphs();
        wrapper.addParagraph(CString(c.text));
        wrapper.updateLayout();
        EXPECT_EQ(describe(), c.expected) << c.text;
    }
}

TEST_F(CTextWrapperMarkupTest, RecordsCarryColoursOffsetsAndShifts)
{
    const CTextLine& colours = layOut("a[C1]b[C2]c[/C1]d[/C2]e[C1][IMG=is.button#LMB]");
    std::vector<std::uint32_t> indices;
    std::vector<std::int32_t> offsets;
    for (const CTextChar& rec : colours.chars) {
        indices.push_back(rec.colorIndex);
        offsets.push_back(rec.textOffset);
    }
    EXPECT_EQ(indices, (std::vector<std::uint32_t>{0, 1, 2, 2, 0, 1})); // colour 2 wins while both are on
    EXPECT_EQ(offsets, (std::vector<std::int32_t>{0, 5, 10, 16, 22, 27}));

    const CTextLine& sup = layOut("2[SUP]2");
    ASSERT_EQ(sup.chars.count(), 2);
    EXPECT_DOUBLE_EQ(sup.chars[0].shiftY, 5.0);
    EXPECT_DOUBLE_EQ(sup.chars[1].shiftY, 5.0 - 2.0); // raised by half the font height
    EXPECT_TRUE(sup.chars[1].isFontChar);
    EXPECT_TRUE(sup.chars[1].hasNoColorName);
    EXPECT_EQ(sup.chars[1].colorNameIndex, -1);
}

TEST_F(CTextWrapperMarkupTest, AdvancesRoundUpExceptBeforeANewlineAndAtTheEnd)
{
    const auto advances = [this](const char* text) {
        wrapper.clearParagraphs();
        wrapper.addParagraph(CString(text));
        wrapper.updateLayout();
        std::vector<double> out;
        for (const CTextLine* line : wrapper.paragraph(0).lines) {
            for (const CTextChar& rec : line->chars) {
                out.push_back(rec.advance);
            }
        }
        return out;
    };
    // "w" advances 6.5 pixels: 7 inside a line, the line's last rounded half away from zero.
    EXPECT_EQ(advances("ww"), (std::vector<double>{7.0, 7.0}));
    EXPECT_EQ(advances("w\nw"), (std::vector<double>{7.0, 7.0}));
    EXPECT_EQ(advances("w[BR]w"), (std::vector<double>{7.0, 7.0}));
    EXPECT_DOUBLE_EQ(layOut("ww").width, 14.0);
    owner.scale = 1.1; // 7.15: 8 inside a line, 7 at its end
    wrapper.requestRetokenize();
    EXPECT_EQ(advances("ww"), (std::vector<double>{8.0, 7.0}));
    owner.scale = 2.0;
    wrapper.requestRetokenize();
    EXPECT_EQ(advances("ww"), (std::vector<double>{13.0, 13.0}));
}

TEST_F(CTextWrapperMarkupTest, RuleLinesAndTheSeparator)
{
    wrapper.setWidth(100.0); // centred: a text line would move
    const CTextLine& rule = layOut("[IMG=is.button#HR]");
    ASSERT_EQ(rule.chars.count(), 1);
    EXPECT_EQ(rule.chars[0].advance, 0.0);
    EXPECT_TRUE(rule.chars[0].isRule);
    EXPECT_EQ(rule.x, 0.0);
    EXPECT_EQ(rule.baselineShift, 0.0);
    EXPECT_DOUBLE_EQ(rule.naturalHeight, kLine);

    const CTextLine& mixed = layOut("a[IMG=is.button#HR]b[IMG=is.button#LMB]");
    ASSERT_EQ(mixed.chars.count(), 4);
    EXPECT_FALSE(mixed.chars[0].isRule);
    EXPECT_TRUE(mixed.chars[1].isRule);
    EXPECT_TRUE(mixed.chars[2].isRule);
    EXPECT_EQ(mixed.chars[3].advance, 0.0); // every image after the rule
    EXPECT_EQ(mixed.x, 0.0);
    EXPECT_DOUBLE_EQ(mixed.naturalHeight, kLine);

    const CTextLine& separator = layOut(CTextWrapper::kSeparatorText);
    EXPECT_DOUBLE_EQ(separator.naturalHeight, 2.0); // as high as the rule image
    ASSERT_EQ(wrapper.paragraph(0).colorNames.count(), 1);
    EXPECT_EQ(glent::test::lowBytes(*wrapper.paragraph(0).colorNames[0]), "Action");
    EXPECT_EQ(separator.chars[0].colorNameIndex, 0);
    EXPECT_FALSE(separator.chars[0].hasNoColorName);
}

TEST_F(CTextWrapperMarkupTest, TallImagesRaiseTheLineAndSmallOnesAreCentred)
{
    const CTextLine& tall = layOut("a[IMG=is.button#Tall]");
    ASSERT_EQ(tall.chars.count(), 2);
    // 15 x 40 pixels made for layer scale 2: 7.5 (truncated) x 20.
    EXPECT_EQ(tall.chars[1].advance, 7.0);
    EXPECT_DOUBLE_EQ(tall.naturalHeight, 20.0);
    EXPECT_DOUBLE_EQ(tall.baselineShift, 4.0 * 0.5 + 20.0 * 0.5 - kAscent);
    EXPECT_DOUBLE_EQ(tall.chars[1].shiftY, kLine * 0.5 - 10.0);
    EXPECT_DOUBLE_EQ(tall.chars[0].shiftY, 5.0);
    EXPECT_DOUBLE_EQ(tall.width, 13.0);

    const CTextLine& small = layOut("[IMG=is.button#LMB]");
    EXPECT_EQ(small.chars[0].advance, 8.0);
    EXPECT_DOUBLE_EQ(small.naturalHeight, kLine);
    EXPECT_EQ(small.baselineShift, 0.0);
    EXPECT_DOUBLE_EQ(small.chars[0].shiftY, kLine * 0.5 - 2.0);
}

TEST_F(CTextWrapperMarkupTest, ImagesOfOneColourNameShareItsEntry)
{
    const CTextLine& line = layOut("[IMG=is.button#LMB:HIDIcon][IMG=is.button#Tall:Other]"
                                   "[IMG=is.button#LMB:HIDIcon][IMG=is.button#LMB]");
    const CStringList& names = wrapper.paragraph(0).colorNames;
    ASSERT_EQ(names.count(), 2);
    EXPECT_EQ(glent::test::lowBytes(*names[0]), "HIDIcon");
    EXPECT_EQ(glent::test::lowBytes(*names[1]), "Other");
    std::vector<std::int32_t> indices;
    for (const CTextChar& rec : line.chars) {
        indices.push_back(rec.colorNameIndex);
        EXPECT_EQ(rec.hasNoColorName, rec.colorNameIndex < 0);
        EXPECT_FALSE(rec.isFontChar);
    }
    EXPECT_EQ(indices, (std::vector<std::int32_t>{0, 1, 0, -1}));

    layOut("x"); // names are emptied at every tokenizing
    EXPECT_EQ(wrapper.paragraph(0).colorNames.count(), 0);
}

TEST_F(CTextWrapperMarkupTest, AlignmentPlacesLines)
{
    struct Case {
        const char* text;
        std::int32_t alignment;
        double scale;
        double x;
    };
    // Width 100, insets 5 (left) and 7 (right); "ab" is 12 wide at scale 1.
    const Case cases[] = {
        {"ab", CTextWrapper::kAlignCentre, 1.0, 44.0},
        {"ab", CTextWrapper::kAlignLeft, 1.0, 5.0},
        {"ab", CTextWrapper::kAlignRight, 1.0, 100.0 - 12.0 - 2.0 - 7.0},
        {"ab", CTextWrapper::kAlignJustify, 1.0, 5.0},
        {"ab", CTextWrapper::kAlignRight, 2.0, 100.0 - 24.0 - 4.0 - 7.0},
        {"", CTextWrapper::kAlignRight, 1.0, 100.0 - 2.0 - 7.0},
        {"", CTextWrapper::kAlignCentre, 1.0, 50.0},
    };
    wrapper.setWidth(100.0);
    wrapper.setInsets(5.0, 7.0, 0.0, 0.0);
    for (const Case& c : cases) {
        owner.scale = c.scale;
        wrapper.setAlignment(c.alignment);
        wrapper.requestRetokenize();
        EXPECT_DOUBLE_EQ(layOut(c.text).x, c.x) << c.text << " alignment " << c.alignment << " scale " << c.scale;
    }
}

TEST_F(CTextWrapperMarkupTest, WrappingBreaksAfterTheLastSpaceThatFits)
{
    wrap("aaa bbb", 30.0, CTextWrapper::kAlignJustify);
    EXPECT_EQ(describe(), "a3 a3 a3 | b3 b3 b3");
    EXPECT_EQ(line(0).width, 19.0); // right edge of the last a, plus one
    EXPECT_EQ(line(1).startOffset, 4);
    EXPECT_EQ(line(1).width, 18.0);
    EXPECT_EQ(line(0).spaceExtra, 0.0); // the space went with the break
    EXPECT_EQ(line(1).spaceExtra, 0.0); // a last line never gets any

    wrap("aaa aaa", 20.0); // the space itself does not fit
    EXPECT_EQ(describe(), "a3 a3 a3 | a3 a3 a3");
    EXPECT_EQ(line(0).width, 19.0);
    EXPECT_EQ(line(1).startOffset, 4);

    wrap("[B]aaa[/B] bbb", 30.0); // a tag before the space drops the extra pixel
    EXPECT_EQ(describe(), "a0 a0 a0 | b3 b3 b3");
    EXPECT_EQ(line(0).width, 18.0);

    wrapper.setInsets(3.0, 2.0, 0.0, 0.0);
    wrap("aa bb cc", 45.0, CTextWrapper::kAlignJustify); // 40 available
    EXPECT_EQ(describe(), "a3 a3  3 b3 b3 | c3 c3");
    EXPECT_EQ(line(0).width, 31.0);
    EXPECT_EQ(line(0).spaceExtra, 40.0 - 31.0);
    EXPECT_EQ(line(0).x, 3.0);
    EXPECT_EQ(line(1).spaceExtra, 0.0);
}

TEST_F(CTextWrapperMarkupTest, ABreakReReadsTheNextWordWithTheSwitchesInForce)
{
    wrap("[B]aaa bbb[/B]ccc", 50.0);
    EXPECT_EQ(describe(), "a0 a0 a0 | b3 b3 b3 c3 c3 c3");
    EXPECT_EQ(line(1).startOffset, 7);
}

TEST_F(CTextWrapperMarkupTest, LongWordsOverflowAndNarrowWidthsGiveNoLines)
{
    wrap("aaaaaaaaaa", 20.0);
    ASSERT_EQ(wrapper.paragraph(0).lines.count(), 1);
    EXPECT_EQ(line(0).width, 60.0);

    wrap("a aaaaaaaaaa", 20.0);
    ASSERT_EQ(wrapper.paragraph(0).lines.count(), 2);
    EXPECT_EQ(line(1).width, 60.0);

    wrapper.setInsets(5.0, 4.5, 0.0, 0.0);
    wrap("abc", 10.0); // 0.5 available
    EXPECT_EQ(wrapper.paragraph(0).lines.count(), 0);
    EXPECT_EQ(wrapper.paragraph(0).height, 0.0);
    EXPECT_DOUBLE_EQ(wrapper.textHeight, kLine);

    wrapper.setTextWrapped(false); // without wrapping the width does not matter
    wrapper.updateLayout();
    EXPECT_EQ(describe(), "a3 b3 c3");
}

TEST_F(CTextWrapperMarkupTest, PasswordsMaskEveryCharacterButNotTheMarker)
{
    wrapper.isPassword = true;
    wrapper.markerPrefix = CString(">>");
    wrapper.addParagraph(CString("[B]ab"));
    wrapper.addParagraph(CString("[B]ab"));
    wrapper.setMarkedParagraph(1);
    wrapper.updateLayout();
    EXPECT_EQ(describe(0), "*3 *3 *3 *3 *3");
    EXPECT_EQ(describe(1), ">3 >3 *3 *3 *3 *3 *3");
}

TEST_F(CTextWrapperMarkupTest, AFontWithOnlyABoldFacePlacesOnlyBoldGlyphs)
{
    ASSERT_EQ(wrapper.setFontObject(boldOnlyFont), nullptr);
    EXPECT_EQ(wrapper.faces[CTextWrapper::kFaceRegular], nullptr);
    wrapper.addParagraph(CString("[B]ab[/B]cd[B][I]e[/I][SUP]f"));
    wrapper.updateLayout();
    EXPECT_EQ(describe(), "a0 b0");
    EXPECT_EQ(wrapper.ascent, 0.0); // no metrics without a regular face
    EXPECT_TRUE(wrapper.isRetokenizePending);
    CStringList dump;
    wrapper.dumpLayout(dump);
    EXPECT_EQ(dump.count(), 0);
}

} // namespace
