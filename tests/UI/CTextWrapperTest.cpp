// The text wrapper's paragraphs, settings, laziness, stacking and layout dump.

#include "UI/CTextWrapper.h"

#include "UI/TextWrapperTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace kep;
using glent::test::lowBytes;

// Runs one text wrapper through the fixture's wrapper, owner and font, and checks what a layout
// leaves behind: paragraphs, lines, tokenize counters, the line index and a textual dump. A test
// sets scale and settings, adds paragraphs and then has the layout run, either with updateLayout()
// or through a query such as getTextSize(), lineAtY() or dumpLayout(), which catches up on pending
// work itself. Changes queue work instead of laying out at once, so lines read before that point
// still come from the earlier layout. The helpers copy this state into plain vectors, so a test
// can compare a whole layout in one step.
class CTextWrapperTest : public glent::test::TextWrapperFixture {
protected:
    // Needs no updateLayout() before it, because dumpLayout() lays out pending changes first. The
    // lines become std::string so that a failed comparison prints readable text.
    std::vector<std::string> dump()
    {
        CStringList list;
        wrapper.dumpLayout(list);
        std::vector<std::string> out;
        for (const CString* line : list) {
            out.push_back(lowBytes(*line));
        }
        return out;
    }

    // Walks the line index from its first node to its last. The keys are stacking positions, which
    // differ from a line's y once vertical alignment moves the text.
    std::vector<double> indexKeys() const
    {
        std::vector<double> keys;
        for (auto node = wrapper.lineIndex.first(); node != nullptr; node = wrapper.lineIndex.next(node)) {
            keys.push_back(node->key);
        }
        return keys;
    }

    // Paragraph indices of all lines, in order.
    std::vector<std::int32_t> lineParagraphs() const
    {
        std::vector<std::int32_t> out;
        for (std::int32_t i = 0; i < wrapper.paragraphCount(); ++i) {
            for (const CTextLine* line : wrapper.paragraph(i).lines) {
                out.push_back(line->paragraphIndex);
            }
        }
        return out;
    }

    // Snapshot of how often each paragraph was tokenized. It separates a paragraph that was laid
    // out anew from one that was merely stacked at another position.
    std::vector<std::uint32_t> tokenizeCounts() const
    {
        std::vector<std::uint32_t> out;
        for (std::int32_t i = 0; i < wrapper.paragraphCount(); ++i) {
            out.push_back(wrapper.paragraph(i).tokenizeCount);
        }
        return out;
    }

    void addParagraphs(std::initializer_list<const char*> texts)
    {
        for (const char* text : texts) {
            wrapper.addParagraph(CString(text));
        }
    }
};

// 4.999 + 1 = 5.999, just under a whole number, so a test can tell the natural height (5.999) from
// the laid-out height, which is rounded up to 6.
constexpr double kWrapLine = 5.0 * 0.9998 + 1.0; // ascent + descent at scale 1

TEST_F(CTextWrapperTest, DisplayTextsDropTheMarkerAndKeepTheLengthLimit)
{
    struct Case {
        std::int32_t maxLength;
        const char* text;
        const char* display;
        bool unavailable;
    };
    // The limit counts characters of the display text, the decimal point included: "12345.678" at
    // 7 keeps "12345.6". A limit of 0 cuts nothing.
    const Case cases[] = {
        {0, "[N/A]Off", "Off", true},
        {0, "[N/A]", "", true},
        {0, "[n/a]Off", "[n/a]Off", false}, // case-sensitive
        {0, "[N/AOff", "[N/AOff", false},   // the first four characters only
        {0, "[N/", "[N/", false},
        {7, "12345.678", "12345.6", false},
        {7, "[N/A]12345.678", "12345.6", true}, // the marker does not count
        {7, "1234567", "1234567", false},
    };
    for (const Case& c : cases) {
        wrapper.maxParagraphLength = c.maxLength;
        // The limit is changed before the paragraph is made again, so both the first text and its
        // replacement are set under the limit of this case.
        wrapper.clearParagraphs();
        wrapper.addParagraph(CString("[N/A]before")); // a new text clears the flag first
        wrapper.setParagraphText(0, CString(c.text));
        const CTextParagraph& para = wrapper.paragraph(0);
        EXPECT_EQ(lowBytes(para.text), c.display) << c.text;
        // The raw text keeps marker and full length, whatever was dropped for display.
        EXPECT_EQ(lowBytes(para.rawText), c.text);
        EXPECT_EQ(para.isUnavailable, c.unavailable) << c.text;
    }
}

TEST_F(CTextWrapperTest, UpdateParagraphTextComparesWithTheDisplayText)
{
    // With a limit of 3, "abcdef" is displayed as "abc", and "[N/A]x" as "x". Neither given text
    // equals its own display text.
    wrapper.maxParagraphLength = 3;
    addParagraphs({"abc", "[N/A]x", "abcdef"});
    wrapper.updateLayout();

    EXPECT_FALSE(wrapper.updateParagraphText(0, CString("abc")));
    EXPECT_FALSE(wrapper.hasPendingWork());
    EXPECT_TRUE(wrapper.updateParagraphText(0, CString("abd")));
    // A marked or cut text never equals its display text, so it is set again on every call.
    for (int call = 0; call < 2; ++call) {
        EXPECT_TRUE(wrapper.updateParagraphText(1, CString("[N/A]x")));
        EXPECT_TRUE(wrapper.updateParagraphText(2, CString("abcdef")));
    }
    // The queue holds one entry per change, not per paragraph: one for paragraph 0, then two each
    // for paragraphs 1 and 2, which makes 1 + 2 x 2 = 5.
    EXPECT_EQ(wrapper.pendingParagraphs.count(), 5);
    EXPECT_FALSE(wrapper.updateParagraphText(2, CString("abc"))); // equals the cut text
    // An index outside the list returns false and adds no paragraph, so the count stays at 3.
    EXPECT_FALSE(wrapper.updateParagraphText(3, CString("new")));
    EXPECT_FALSE(wrapper.updateParagraphText(-1, CString("new")));
    EXPECT_EQ(wrapper.paragraphCount(), 3);
}

TEST_F(CTextWrapperTest, AnEmptyListGetsOneParagraphUnlessAllowed)
{
    // Start values no layout would produce, so the checks below prove that both outputs were
    // written.
    double w = -1.0;
    double h = -1.0;
    wrapper.getTextSize(w, h); // lays out first
    ASSERT_EQ(wrapper.paragraphCount(), 1);
    ASSERT_EQ(wrapper.paragraph(0).lines.count(), 1);
    EXPECT_DOUBLE_EQ(wrapper.paragraph(0).lines[0]->naturalHeight, kWrapLine);
    EXPECT_EQ(w, 0.0);
    EXPECT_EQ(h, 6.0); // the line's laid-out height

    // A second wrapper with the same owner. It starts without the fixture's font setup, so the
    // font is set here before anything is measured.
    CTextWrapper allowed(&owner);
    allowed.allowNoParagraphs = true;
    ASSERT_EQ(allowed.setFontObject(mainFont), nullptr);
    allowed.getTextSize(w, h);
    EXPECT_EQ(allowed.paragraphCount(), 0);
    // Without a paragraph there is no line to round up, so the height is the plain font line of
    // 5.999, not the 6 seen above.
    EXPECT_DOUBLE_EQ(h, kWrapLine);
    EXPECT_TRUE(allowed.lineIndex.isEmpty());
}

TEST_F(CTextWrapperTest, OnlyWhatChangedIsLaidOutAgain)
{
    addParagraphs({"a", "b", "c", "d", "e", "f"});
    wrapper.updateLayout();
    EXPECT_EQ(wrapper.tokenizeTotal(), 6u);

    // Two equal calls and two layouts must cost one pass: each counter goes from 1 to 2, not to 3.
    wrapper.setWidth(100.0);
    wrapper.setWidth(100.0);
    wrapper.updateLayout();
    wrapper.updateLayout();
    EXPECT_EQ(tokenizeCounts(), (std::vector<std::uint32_t>{2, 2, 2, 2, 2, 2}));
    EXPECT_FALSE(wrapper.hasPendingWork());

    // The modifier re-stacks: the lines grow, the characters keep the shift of their tokenizing.
    wrapper.setLineHeightModifier(4.0);
    wrapper.updateLayout();
    EXPECT_EQ(wrapper.tokenizeTotal(), 12u);
    // 5.999 + 4 = 9.999, rounded up to 10. The second paragraph therefore starts at 10.
    EXPECT_EQ(wrapper.paragraph(1).lines[0]->height, 10.0);
    EXPECT_EQ(wrapper.paragraph(1).y, 10.0);
    EXPECT_EQ(wrapper.paragraph(1).lines[0]->chars[0].shiftY, 5.0);
    wrapper.setParagraphSpacing(2.0);
    wrapper.updateLayout();
    EXPECT_EQ(wrapper.tokenizeTotal(), 12u);
    // The paragraph's line now starts at 10 + 2 = 12. Half of what rounding added to its height,
    // (10 - 9.999) / 2 = 0.0005, moves the text down within the line.
    EXPECT_DOUBLE_EQ(wrapper.paragraph(1).lines[0]->y, 12.0 + (10.0 - (4.0 + kWrapLine)) * 0.5);

    wrapper.setMarkedParagraph(2);
    wrapper.updateLayout();
    // Taken after the first mark is laid out, so the difference below belongs to the move from 2
    // to 5 alone.
    const int updatesBefore = owner.areaUpdates;
    wrapper.setMarkedParagraph(5);
    EXPECT_EQ(owner.areaUpdates, updatesBefore + 1);
    wrapper.setMarkedParagraph(5); // the current index: nothing
    EXPECT_EQ(owner.areaUpdates, updatesBefore + 1);
    // Moving the mark changes two paragraphs, the one that loses it and the one that gains it.
    // Paragraph 2 was also tokenized when it was first marked, hence 4 passes against 3 for
    // paragraph 5.
    EXPECT_EQ(wrapper.pendingParagraphs.count(), 2);
    wrapper.updateLayout();
    EXPECT_EQ(tokenizeCounts(), (std::vector<std::uint32_t>{2, 2, 4, 2, 2, 3}));

    wrapper.setHeight(50.0); // top aligned: the height is only stored
    EXPECT_FALSE(wrapper.hasPendingWork());
    wrapper.setAlignmentV(CTextWrapper::kAlignVCentre);
    wrapper.updateLayout();
    // With centred text the height decides the offset, so the same setter that was free for top
    // alignment now asks for a full pass.
    wrapper.setHeight(60.0);
    EXPECT_TRUE(wrapper.isRetokenizePending);
}

TEST_F(CTextWrapperTest, LineAtYFindsTheLineWhoseBandHoldsY)
{
    // Centred in a tall box, so the lines' laid-out tops lie well below their keys.
    wrapper.setAlignmentV(CTextWrapper::kAlignVCentre);
    wrapper.setHeight(100.0);
    wrapper.addParagraph(CString("a"));
    // Also lays out the new paragraph, as no updateLayout() comes before it. With a single line, a
    // y far above it still finds it; below, the band ends at the line's height.
    const CTextLine* only = wrapper.lineAtY(false, -50.0);
    ASSERT_NE(only, nullptr) << "a single line has no upper bound";
    EXPECT_EQ(wrapper.lineAtY(false, only->height), nullptr);

    wrapper.addParagraph(CString(CTextWrapper::kSeparatorText));
    wrapper.addParagraph(CString("b"));
    // The comma operator runs the layout before the keys are read; otherwise the index would lack
    // the two new lines.
    const std::vector<double> keys = (wrapper.updateLayout(), indexKeys());
    ASSERT_EQ(keys.size(), 3u);
    const CTextLine* first = wrapper.paragraph(0).lines[0];
    const CTextLine* rule = wrapper.paragraph(1).lines[0];
    const CTextLine* last = wrapper.paragraph(2).lines[0];
    // Makes sure that y and key really differ here. If they were equal, a lookup by the wrong one
    // would pass the cases below.
    ASSERT_GT(first->y, 10.0);
    ASSERT_GT(rule->height, 0.0);
    struct Case {
        double y;
        bool includeSeparators;
        const CTextLine* line;
    };
    // A band includes its top key and excludes its bottom edge. With several lines, a y above the
    // first finds nothing, and a separator's band yields its line only on request; -0.0 counts as
    // 0.
    const Case cases[] = {
        {-0.0, false, first},
        {-0.5, false, nullptr},
        {keys[1] - 0.01, false, first},
        {keys[1], false, nullptr},
        {keys[1], true, rule},
        {keys[2], false, last},
        {keys[2] + last->height - 0.01, false, last},
        {keys[2] + last->height, false, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wrapper.lineAtY(c.includeSeparators, c.y), c.line) << c.y << " " << c.includeSeparators;
    }
}

TEST_F(CTextWrapperTest, InsertAndRemoveRenumberTheLinesAndIgnoreIndicesOutsideTheList)
{
    // Gives 1, 2 and 1 lines, since [BR] splits the middle paragraph. After the first is removed,
    // its followers move from indices 1, 1, 2 to 0, 0, 1.
    addParagraphs({"a", "b[BR]b", "c"});
    wrapper.updateLayout();
    wrapper.removeParagraph(0);
    EXPECT_EQ(lineParagraphs(), (std::vector<std::int32_t>{0, 0, 1}));
    // The total is a running count: the pass of the removed paragraph stays in it, so it is 3
    // although two paragraphs remain.
    EXPECT_EQ(wrapper.tokenizeTotal(), 3u); // removing only re-stacks
    wrapper.updateLayout();

    wrapper.insertParagraph(0, CString("x"));
    EXPECT_EQ(lowBytes(wrapper.paragraph(0).text), "x");
    EXPECT_EQ(lineParagraphs(), (std::vector<std::int32_t>{1, 1, 2})); // the new one has no lines yet
    wrapper.updateLayout();
    EXPECT_EQ(lineParagraphs(), (std::vector<std::int32_t>{0, 1, 1, 2}));

    // The lines of all paragraphs form one chain.
    const CTextLine* first = wrapper.paragraph(0).lines[0];
    EXPECT_EQ(first->prev, nullptr);
    std::int32_t count = 1;
    for (const CTextLine* line = first; line->next != nullptr; line = line->next, ++count) {
        EXPECT_EQ(line->next->prev, line);
    }
    // One line of "x", two of "b[BR]b" and one of "c". A chain broken between paragraphs would end
    // the walk early.
    EXPECT_EQ(count, 4);

    // The list has three paragraphs here, so 4 is one past the last index insertParagraph()
    // accepts.
    for (std::int32_t outside : {-1, 4}) {
        wrapper.insertParagraph(outside, CString("y"));
        wrapper.removeParagraph(outside);
        wrapper.setParagraphText(outside, CString("y"));
    }
    // The count itself is a valid place to insert but not to remove: here index 3 is ignored,
    // while the insert at 3 below appends.
    wrapper.removeParagraph(3);
    EXPECT_EQ(wrapper.paragraphCount(), 3);
    EXPECT_FALSE(wrapper.hasPendingWork());
    // Compared by address: any index outside the list yields the same shared placeholder, so
    // callers can read the reference without a range check.
    EXPECT_EQ(&wrapper.paragraph(3), &wrapper.emptyParagraph);
    EXPECT_EQ(&wrapper.paragraph(-1), &wrapper.emptyParagraph);

    wrapper.insertParagraph(3, CString("end")); // at the count: appended
    EXPECT_EQ(lowBytes(wrapper.paragraph(3).text), "end");
}

TEST_F(CTextWrapperTest, SettersIgnoreEqualAndNonFiniteValues)
{
    // Values other than the defaults, so an ignored setter can be told from one that fell back to
    // a default.
    wrapper.setWidth(100.0);
    wrapper.setLineHeightModifier(2.0);
    wrapper.setAlignmentV(CTextWrapper::kAlignVCentre);
    wrapper.addParagraph(CString("a"));
    wrapper.updateLayout();
    ASSERT_FALSE(wrapper.hasPendingWork());

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    wrapper.setWidth(nan);
    // Doubles near 100 lie about 1.4e-14 apart, so this sum is the next double above 100, not 100
    // itself. The exact check of the width below shows that it was not stored.
    wrapper.setWidth(100.0 + 1e-14); // within the equality tolerance
    wrapper.setHeight(inf);
    wrapper.setLineHeightModifier(nan);
    wrapper.setParagraphSpacing(-inf);
    EXPECT_FALSE(wrapper.setInsets(nan, inf, -inf, nan));
    EXPECT_EQ(wrapper.setFontObject(mainFont), nullptr); // the same faces
    wrapper.setTextWrapped(false);
    wrapper.setAlignment(CTextWrapper::kAlignCentre);
    EXPECT_FALSE(wrapper.hasPendingWork());
    EXPECT_EQ(wrapper.width, 100.0);
    EXPECT_EQ(wrapper.lineHeightModifier, 2.0);
    EXPECT_EQ(wrapper.availableHeight, 0.0);
    // One NaN or infinite position would spoil the ordering of the index, which the lookup by y
    // depends on.
    for (double key : indexKeys()) {
        EXPECT_TRUE(std::isfinite(key));
    }

    // One finite inset that differs is enough to report a change, and it asks for a full pass
    // because insets alter the room for text.
    EXPECT_TRUE(wrapper.setInsets(1.0, 0.0, 0.0, 0.0));
    EXPECT_TRUE(wrapper.isRetokenizePending);
}

TEST_F(CTextWrapperTest, AMissingFontObjectIsAnError)
{
    const CFont* regular = wrapper.faces[CTextWrapper::kFaceRegular];
    const std::vector<std::string> lines = glent::test::takeLines(wrapper.setFontObject(nullptr));
    ASSERT_EQ(lines.size(), 2u);
    // The error text has the message on its first line and the place that raised it on the second.
    // rfind() with position 0 tests for a prefix.
    EXPECT_EQ(lines[0], "Font object is empty.");
    EXPECT_EQ(lines[1].rfind("UI/CTextWrapper( ", 0), 0u) << lines[1];
    // The failed call leaves the earlier faces in place, so the wrapper can still lay out text.
    EXPECT_EQ(wrapper.faces[CTextWrapper::kFaceRegular], regular);
    EXPECT_NE(regular, nullptr);
}

TEST_F(CTextWrapperTest, DumpOfAModifierAtScaleTwo)
{
    // The image is 13.5 high at scale 2; the modifier adds 2 x 3: 19.5, rounded up to 20 with
    // the text 0.25 lower.
    owner.scale = 2.0;
    wrapper.setLineHeightModifier(3.0);
    wrapper.addParagraph(CString("x[IMG=is.button#Mid]"));
    // The extra 0.5 from rounding 19.5 up to 20 is split evenly, which gives the line's start of
    // 0.25. The font values are those of scale 1 doubled, such as 5 to 10 for the ascent.
    const std::vector<std::string> expected = {
        "FontAscent 10.00",
        "FontDescent 2.00",
        "FontHeight 8.00",
        "LineHeightModifier 6.00 (original 3.00, winscale 2.00)",
        "TextSize 17.00 x 20.00",
        "AvailableHeight 0.00",
        "AlignOffsetY 0.00",
        "Paragraph[0].StartY 0.00",
        "Paragraph[0].Line[0].StartY 0.25",
        "Paragraph[0].Line[0].Height 20.00",
        "Paragraph[0].Line[0].Char[0].ShiftY 13.00",
        "Paragraph[0].Line[0].Char[1].ShiftY 2.25",
    };
    EXPECT_EQ(dump(), expected);
    // The natural height leaves out both the modifier and the rounding, which appear only in the
    // line's height of 20.
    EXPECT_DOUBLE_EQ(wrapper.paragraph(0).lines[0]->naturalHeight, 13.5);
}

TEST_F(CTextWrapperTest, DumpOfParagraphSpacing)
{
    owner.scale = 1.5;
    wrapper.setParagraphSpacing(10.0);
    addParagraphs({"a", "b"});
    // The spacing scales too: 10 x 1.5 = 15. Paragraph 1 starts at 9, directly below the first,
    // and its line at 9 + 15 = 24; the total is 24 + 9 = 33.
    const std::vector<std::string> expected = {
        "FontAscent 7.50",
        "FontDescent 1.50",
        "FontHeight 6.00",
        "LineHeightModifier 0.00 (original 0.00, winscale 1.50)",
        "TextSize 9.00 x 33.00",
        "AvailableHeight 0.00",
        "AlignOffsetY 0.00",
        "Paragraph[0].StartY 0.00",
        "Paragraph[0].Line[0].StartY 0.00",
        "Paragraph[0].Line[0].Height 9.00",
        "Paragraph[0].Line[0].Char[0].ShiftY 7.00",
        "Paragraph[1].StartY 9.00",
        "Paragraph[1].Line[0].StartY 24.00",
        "Paragraph[1].Line[0].Height 9.00",
        "Paragraph[1].Line[0].Char[0].ShiftY 7.00",
    };
    EXPECT_EQ(dump(), expected);
    EXPECT_EQ(indexKeys(), (std::vector<double>{0.0, 24.0}));
}

TEST_F(CTextWrapperTest, DumpOfCentredText)
{
    wrapper.setAlignmentV(CTextWrapper::kAlignVCentre);
    wrapper.setHeight(100.0);
    addParagraphs({"[IMG=is.button#Tall]", "[IMG=is.button#Tall]"}); // 20 high each
    // The two lines take 40 of 100, so the offset is (100 - 40) / 2 = 30. It is added to the
    // stacking positions 0 and 20, giving 30 and 50.
    const std::vector<std::string> expected = {
        "FontAscent 5.00",
        "FontDescent 1.00",
        "FontHeight 4.00",
        "LineHeightModifier 0.00 (original 0.00, winscale 1.00)",
        "TextSize 7.00 x 40.00",
        "AvailableHeight 100.00",
        "AlignOffsetY 30.00",
        "Paragraph[0].StartY 30.00",
        "Paragraph[0].Line[0].StartY 30.00",
        "Paragraph[0].Line[0].Height 20.00",
        "Paragraph[0].Line[0].Char[0].ShiftY -7.00",
        "Paragraph[1].StartY 50.00",
        "Paragraph[1].Line[0].StartY 50.00",
        "Paragraph[1].Line[0].Height 20.00",
        "Paragraph[1].Line[0].Char[0].ShiftY -7.00",
    };
    EXPECT_EQ(dump(), expected);
    EXPECT_EQ(indexKeys(), (std::vector<double>{0.0, 20.0})); // stacking positions, not centred

    wrapper.setAlignmentV(CTextWrapper::kAlignVTop);
    const std::vector<std::string> top = dump();
    // Stops the test before the fixed positions 6 and 7 are read from a dump that is too short.
    ASSERT_GE(top.size(), 8u);
    EXPECT_EQ(top[6], "AlignOffsetY 0.00");
    EXPECT_EQ(top[7], "Paragraph[0].StartY 0.00");
}

} // namespace
