// The text wrapper's editing model driven by key and mouse scripts: moves, editing keys, limits,
// undo and redo, the clipboard conversions, mouse placement and selection.

#include "UI/CTextWrapper.h"

#include "Core/CClipboard.h"
#include "UI/TextWrapperTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace kep;
using glent::test::lowBytes;

// Framework key codes.
constexpr std::int32_t kEsc = 0xE001, kDel = 0xE003, kBksp = 0xE004, kTab = 0xE005, kRet = 0xE006,
                       kHome = 0xE007, kEnd = 0xE008, kPgUp = 0xE009, kPgDn = 0xE00A, kLeft = 0xE00B,
                       kRight = 0xE00C, kUp = 0xE00D, kDown = 0xE00E, kAll = 0xE014, kCut = 0xE015,
                       kCopy = 0xE016, kPaste = 0xE017, kUndo = 0xE018, kRedo = 0xE019;

constexpr double kGlyph = 6.0;      // advance of every glyph of the fixture font but "w"
constexpr double kLineHeight = 6.0; // ceil(ascent x 0.9998 + descent)

struct Key {
    std::int32_t code;
    bool ctrl = false;
    bool shift = false;
};

// Records the redraw requests as well.
class RedrawRecorder : public glent::test::TextOwnerRecorder {
public:
    void redrawTextRect(const CRectD& rect) override { rects.push_back(rect); }
    void redrawWholeText() override { ++wholeRedraws; }
    std::vector<CRectD> rects;
    int wholeRedraws = 0;
};

class CTextWrapperEditingTest : public glent::test::TextWrapperFixture {
protected:
    void SetUp() override
    {
        TextWrapperFixture::SetUp();
        wrapper.owner = &recorder;
        wrapper.setAlignment(CTextWrapper::kAlignLeft);
        wrapper.setWidth(200.0);
        CClipboard::setText(CString());
    }

    void setTexts(const std::vector<std::string>& texts)
    {
        wrapper.clearParagraphs();
        for (const std::string& text : texts) {
            wrapper.addParagraph(CString(text.c_str()));
        }
        wrapper.updateLayout();
    }

    // Editing with the cursor at character c of paragraph p.
    void editAt(std::int32_t p, std::int32_t c)
    {
        wrapper.beginEditing(false, false);
        wrapper.setPositionAtChar(p, c, wrapper.cursor, true, true, false);
        wrapper.collapseSelection(true);
    }

    bool press(const Key& key)
    {
        bool finished = false;
        wrapper.handleKey(key.code, key.ctrl, key.shift, finished);
        return finished;
    }

    void type(const char* text)
    {
        for (; *text != '\0'; ++text) {
            press({static_cast<unsigned char>(*text)});
        }
    }

    std::vector<std::string> texts() const
    {
        std::vector<std::string> out;
        for (std::int32_t i = 0; i < wrapper.paragraphCount(); ++i) {
            out.push_back(lowBytes(wrapper.paragraph(i).text));
        }
        return out;
    }

    // (paragraph, character) of a position; paragraph -1 when it lies on no line.
    std::pair<std::int32_t, std::int32_t> at(const CTextPosition& position)
    {
        const CTextLine* line = wrapper.lineOf(position);
        return {line != nullptr ? line->paragraphIndex : -1, position.charIndex};
    }

    static std::string clipboard()
    {
        CString text;
        CClipboard::getText(text);
        return lowBytes(text);
    }

    RedrawRecorder recorder;
};

using Texts = std::vector<std::string>;
using Place = std::pair<std::int32_t, std::int32_t>;

// ---- key scripts ----------------------------------------------------------------------------------

struct KeyScript {
    const char* name;
    Texts before;
    Place start;
    std::vector<Key> keys;
    Texts after;
    Place cursor;
};

TEST_F(CTextWrapperEditingTest, KeyScripts)
{
    const KeyScript scripts[] = {
        {"backspace merges into the previous paragraph", {"ab", "cd"}, {1, 0}, {{kBksp}}, {"abcd"}, {0, 2}},
        {"delete at the end merges the next paragraph", {"ab", "cd"}, {0, 2}, {{kDel}}, {"abcd"}, {0, 2}},
        {"backspace at the very start changes nothing", {"ab", "cd"}, {0, 0}, {{kBksp}}, {"ab", "cd"}, {0, 0}},
        {"delete at the very end changes nothing", {"ab"}, {0, 2}, {{kDel}}, {"ab"}, {0, 2}},
        {"backspace inside a paragraph", {"abc"}, {0, 2}, {{kBksp}}, {"ac"}, {0, 1}},
        {"ctrl+backspace removes the word before", {"one two"}, {0, 7}, {{kBksp, true}}, {"one "}, {0, 4}},
        {"right across a paragraph boundary", {"ab", "cd"}, {0, 2}, {{kRight}}, {"ab", "cd"}, {1, 0}},
        {"right at the very end stays", {"ab", "cd"}, {1, 2}, {{kRight}}, {"ab", "cd"}, {1, 2}},
        {"left across a paragraph boundary", {"ab", "cd"}, {1, 0}, {{kLeft}}, {"ab", "cd"}, {0, 2}},
        {"ctrl+right stops on the next space", {"one two three"}, {0, 0}, {{kRight, true}}, {"one two three"}, {0, 3}},
        {"ctrl+left lands after the previous space", {"one two"}, {0, 7}, {{kLeft, true}}, {"one two"}, {0, 4}},
        {"up on the first line goes to its start", {"abc", "def"}, {0, 2}, {{kUp}}, {"abc", "def"}, {0, 0}},
        {"down on the last line goes to its end", {"abc", "def"}, {1, 1}, {{kDown}}, {"abc", "def"}, {1, 3}},
        {"down keeps the column", {"abcd", "efgh"}, {0, 2}, {{kDown}}, {"abcd", "efgh"}, {1, 2}},
        {"page down stops at the last line", {"a", "b", "c"}, {0, 0}, {{kPgDn}}, {"a", "b", "c"}, {2, 0}},
        {"page up stops at the first line", {"a", "b", "c"}, {2, 1}, {{kPgUp}}, {"a", "b", "c"}, {0, 1}},
        {"end goes to the end of the line", {"abc"}, {0, 1}, {{kEnd}}, {"abc"}, {0, 3}},
        {"ctrl+home goes to the first line", {"abc", "def"}, {1, 2}, {{kHome, true}}, {"abc", "def"}, {0, 0}},
        {"return splits the paragraph", {"abcd"}, {0, 2}, {{kRet}}, {"ab", "cd"}, {1, 0}},
        {"ctrl+return inserts a line feed", {"abcd"}, {0, 2}, {{kRet, true}}, {"ab\ncd"}, {0, 3}},
        {"tab inserts four spaces", {"ab"}, {0, 1}, {{kTab}}, {"a    b"}, {0, 5}},
        {"typing replaces the selection", {"abcd"}, {0, 1}, {{kRight, false, true}, {kRight, false, true}, {'x'}},
         {"axd"}, {0, 2}},
        {"select all then delete", {"ab", "cd"}, {0, 1}, {{kAll}, {kDel}}, {""}, {0, 0}},
        {"a selection across paragraphs is deleted as one", {"abc", "def"}, {0, 1},
         {{kDown, false, true}, {kBksp}}, {"aef"}, {0, 1}},
        {"codes between the moves and select all do nothing", {"ab"}, {0, 1}, {{0xE010}, {0xE002}, {0xE01F}}, {"ab"},
         {0, 1}},
    };
    for (const KeyScript& script : scripts) {
        SCOPED_TRACE(script.name);
        setTexts(script.before);
        editAt(script.start.first, script.start.second);
        for (const Key& key : script.keys) {
            press(key);
        }
        EXPECT_EQ(texts(), script.after);
        EXPECT_EQ(at(wrapper.cursor), script.cursor);
    }
}

TEST_F(CTextWrapperEditingTest, EscapeAndAnUnacceptedReturnAskToFinish)
{
    setTexts({"ab"});
    editAt(0, 1);
    EXPECT_FALSE(press({kRet}));
    EXPECT_EQ(texts(), (Texts{"a", "b"}));

    wrapper.allowParagraphSplit = 0;
    wrapper.allowLineFeed = 0;
    EXPECT_TRUE(press({kRet}));
    EXPECT_TRUE(press({kRet, true}));
    EXPECT_EQ(texts(), (Texts{"a", "b"}));
    EXPECT_EQ(wrapper.isCancelled, 0);

    EXPECT_TRUE(press({kEsc}));
    EXPECT_EQ(wrapper.isCancelled, 1);
    wrapper.beginEditing(false, false);
    EXPECT_EQ(wrapper.isCancelled, 0);
}

TEST_F(CTextWrapperEditingTest, KeysDoNothingOutsideEditingOrWhenReadOnly)
{
    setTexts({"ab"});
    wrapper.endEditing();
    type("x");
    press({kBksp});
    EXPECT_EQ(texts(), (Texts{"ab"}));

    editAt(0, 2);
    wrapper.isReadOnly = 1;
    type("x");
    press({kBksp});
    EXPECT_EQ(texts(), (Texts{"ab"}));
}

TEST_F(CTextWrapperEditingTest, ShiftMovesExtendTheSelectionAndItsRectangles)
{
    setTexts({"abcd", "efgh"});
    editAt(0, 1);
    press({kRight, false, true});
    press({kRight, false, true});
    EXPECT_EQ(at(wrapper.selAnchor), (Place{0, 1}));
    EXPECT_EQ(at(wrapper.selEnd), (Place{0, 3}));
    const CTextLine& first = *wrapper.paragraph(0).lines[0];
    EXPECT_DOUBLE_EQ(wrapper.selectionRects[0].x, kGlyph);
    EXPECT_DOUBLE_EQ(wrapper.selectionRects[0].y, first.y);
    EXPECT_DOUBLE_EQ(wrapper.selectionRects[0].width, 2 * kGlyph + 1.0);
    EXPECT_DOUBLE_EQ(wrapper.selectionRects[0].height, kLineHeight);
    EXPECT_TRUE(wrapper.selectionRects[1].isEmpty());

    // Down to the next line: the first line to its right end, none between, the last to the end.
    press({kDown, false, true});
    EXPECT_DOUBLE_EQ(wrapper.selectionRects[0].width, 200.0 - kGlyph);
    EXPECT_TRUE(wrapper.selectionRects[1].isEmpty());
    EXPECT_DOUBLE_EQ(wrapper.selectionRects[2].x, 0.0);
    EXPECT_DOUBLE_EQ(wrapper.selectionRects[2].width, 3 * kGlyph + 1.0);

    // A move without shift collapses it; read-only wrappers draw no selection.
    press({kLeft});
    EXPECT_TRUE(wrapper.selectionRects[0].isEmpty());
    EXPECT_FALSE(recorder.rects.empty());
}

// ---- insertion limits ----------------------------------------------------------------------------

TEST_F(CTextWrapperEditingTest, LengthLimitCutsPastesAndStopsTyping)
{
    wrapper.maxParagraphLength = 5;
    setTexts({""});
    editAt(0, 0);
    CClipboard::setText(CString("12345678"));
    press({kPaste});
    EXPECT_EQ(texts(), (Texts{"12345"}));
    EXPECT_EQ(at(wrapper.cursor), (Place{0, 5}));
    EXPECT_EQ(recorder.wholeRedraws, 1);

    type("9");
    press({kTab});
    EXPECT_EQ(texts(), (Texts{"12345"}));

    // After a deletion there is room for one again.
    press({kBksp});
    type("ab");
    EXPECT_EQ(texts(), (Texts{"1234a"}));
}

TEST_F(CTextWrapperEditingTest, AcceptCharsFiltersTypingAndPastes)
{
    wrapper.setAcceptChars(CString("0123456789"));
    setTexts({""});
    editAt(0, 0);
    type("1a2 3");
    EXPECT_EQ(texts(), (Texts{"123"}));

    // The line feed is not accepted either, so two lines of digits become one paragraph.
    CClipboard::setText(CString("45\n67"));
    press({kPaste});
    EXPECT_EQ(texts(), (Texts{"1234567"}));

    // Editing keys are not characters and still work.
    press({kBksp});
    EXPECT_EQ(texts(), (Texts{"123456"}));

    // Only 1 to 0xDFFF counts; an empty text accepts everything again.
    CString text("7");
    text.appendChar(0xE001);
    wrapper.setAcceptChars(text);
    EXPECT_EQ(wrapper.acceptChars.count(), 1);
    wrapper.setAcceptChars(CString());
    type("x");
    EXPECT_EQ(texts(), (Texts{"123456x"}));
}

// ---- undo and redo -------------------------------------------------------------------------------

TEST_F(CTextWrapperEditingTest, UndoStepsByWordsAndRedoComesBack)
{
    setTexts({""});
    editAt(0, 0);
    type("word");
    press({kUndo}); // typing without a space took no snapshot
    EXPECT_EQ(texts(), (Texts{"word"}));

    type(" word");
    press({kUndo});
    EXPECT_EQ(texts(), (Texts{"word"}));
    EXPECT_EQ(at(wrapper.cursor), (Place{0, 4}));
    press({kRedo});
    EXPECT_EQ(texts(), (Texts{"word word"}));
    EXPECT_EQ(at(wrapper.cursor), (Place{0, 9}));
    press({kRedo}); // nothing further
    EXPECT_EQ(texts(), (Texts{"word word"}));

    press({kUndo});
    press({kUndo}); // back before the first word: the snapshot at the space was the first
    EXPECT_EQ(texts(), (Texts{"word"}));
    press({kRedo});
    EXPECT_EQ(texts(), (Texts{"word word"}));
    EXPECT_GE(recorder.wholeRedraws, 3);
}

TEST_F(CTextWrapperEditingTest, TypingAfterUndoDropsTheRedoStates)
{
    setTexts({""});
    editAt(0, 0);
    type("one two three");
    press({kUndo});
    EXPECT_EQ(texts(), (Texts{"one two"}));
    type("x");
    EXPECT_EQ(texts(), (Texts{"one twox"}));
    press({kRedo});
    EXPECT_EQ(texts(), (Texts{"one twox"}));
    press({kUndo});
    EXPECT_EQ(texts(), (Texts{"one two"}));
    press({kUndo});
    EXPECT_EQ(texts(), (Texts{"one"}));
    press({kRedo});
    press({kRedo});
    EXPECT_EQ(texts(), (Texts{"one twox"}));

    // A snapshot key after an undo drops them too.
    press({kUndo});
    press({kBksp});
    EXPECT_EQ(texts(), (Texts{"one tw"}));
    press({kRedo});
    EXPECT_EQ(texts(), (Texts{"one tw"}));
    press({kUndo});
    EXPECT_EQ(texts(), (Texts{"one two"}));
}

TEST_F(CTextWrapperEditingTest, UndoRestoresParagraphsAndTheHistoryIsBounded)
{
    setTexts({"ab", "cd"});
    editAt(1, 0);
    press({kBksp});
    EXPECT_EQ(texts(), (Texts{"abcd"}));
    press({kUndo});
    EXPECT_EQ(texts(), (Texts{"ab", "cd"}));
    EXPECT_EQ(at(wrapper.cursor), (Place{1, 0}));

    for (int i = 0; i < 150; ++i) {
        type(" ");
    }
    EXPECT_EQ(wrapper.undoSnapshots.count(), CTextWrapper::kMaxUndoSnapshots);
    EXPECT_EQ(wrapper.undoPos, CTextWrapper::kMaxUndoSnapshots - 1);
    for (int i = 0; i < 150; ++i) {
        press({kUndo});
    }
    // The oldest steps are gone: the undo stops 99 spaces back, never reaching the merge.
    EXPECT_EQ(texts(), (Texts{"ab", std::string(51, ' ') + "cd"}));
    EXPECT_LE(wrapper.undoSnapshots.count(), CTextWrapper::kMaxUndoSnapshots);
}

// ---- clipboard ------------------------------------------------------------------------------------

TEST_F(CTextWrapperEditingTest, PastedLinesBecomeParagraphs)
{
    const struct {
        const char* clipboard;
        Texts after;
    } cases[] = {
        {"ab\n\ncd", {"ab", "cd"}},              // line feeds only: empty lines are dropped
        {"ab\r\n\r\ncd", {"ab", "", "cd"}},      // CR LF: the middle line is an empty paragraph
        {"x[BR]y\r\nz", {"x\ny", "z"}},          // "[BR]" is a line feed inside a paragraph
        {"", {""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clipboard);
        setTexts({""});
        editAt(0, 0);
        CClipboard::setText(CString(c.clipboard));
        press({kPaste});
        EXPECT_EQ(texts(), c.after);
    }
}

TEST_F(CTextWrapperEditingTest, PasteInsertsAtTheCursorAndTakesAtMostTheLimit)
{
    setTexts({"ab"});
    editAt(0, 1);
    CClipboard::setText(CString("1\n2"));
    press({kPaste});
    EXPECT_EQ(texts(), (Texts{"a1", "2b"}));
    EXPECT_EQ(at(wrapper.cursor), (Place{1, 1}));

    CString huge;
    huge.setLength(CTextWrapper::kMaxPasteLength + 1000, false);
    std::fill_n(huge.data8(), huge.length(), 'q');
    CClipboard::setText(huge);
    setTexts({""});
    editAt(0, 0);
    press({kPaste});
    EXPECT_EQ(wrapper.paragraph(0).text.length(), CTextWrapper::kMaxPasteLength);
}

TEST_F(CTextWrapperEditingTest, PastedLinesLandBetweenTheHeadAndTheTailInOneStep)
{
    const struct {
        const char* name;
        std::int32_t limit;
        const char* clipboard;
        Texts after;
        Place cursor;
    } cases[] = {
        {"three lines inside a paragraph", 0, "1\n2\n3", {"<", "a1", "2", "3b", ">"}, {3, 1}},
        {"empty middle line", 0, "1\r\n\r\n3", {"<", "a1", "", "3b", ">"}, {3, 1}},
        // Each line is cut to the room left beside the text it joins: the first beside the old
        // text, the rest beside the tail.
        {"length limit", 4, "123\n4567\n89", {"<", "a12", "456", "89b", ">"}, {3, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        wrapper.maxParagraphLength = c.limit;
        setTexts({"<", "ab", ">"});
        editAt(1, 1);
        CClipboard::setText(CString(c.clipboard));
        press({kPaste});
        EXPECT_EQ(texts(), c.after);
        EXPECT_EQ(at(wrapper.cursor), c.cursor);
        for (std::int32_t p = 0; p < wrapper.paragraphCount(); ++p) {
            for (const CTextLine* line : wrapper.paragraph(p).lines) {
                EXPECT_EQ(line->paragraphIndex, p);
            }
        }
        // One undo step takes the whole paste back.
        press({kUndo});
        EXPECT_EQ(texts(), (Texts{"<", "ab", ">"}));
    }
}

TEST_F(CTextWrapperEditingTest, APasteOfManyLinesLaysEachParagraphOutOnce)
{
    constexpr int kLines = 4000;
    std::string many;
    for (int i = 0; i < kLines; ++i) {
        many += "a\n";
    }
    CClipboard::setText(CString(many.c_str()));
    setTexts({"<", ">"});
    editAt(0, 1);
    const std::uint32_t tokenized = wrapper.tokenizeTotal();
    press({kPaste});
    ASSERT_EQ(wrapper.paragraphCount(), kLines + 1);
    EXPECT_EQ(texts().front(), "<a");
    EXPECT_EQ(texts()[kLines - 1], "a");
    EXPECT_EQ(texts().back(), ">");
    EXPECT_EQ(at(wrapper.cursor), (Place{kLines - 1, 1}));
    EXPECT_LE(wrapper.tokenizeTotal() - tokenized, static_cast<std::uint32_t>(kLines + 2));
    EXPECT_EQ(wrapper.lineIndex.count(), kLines + 1);
    EXPECT_EQ(wrapper.paragraph(kLines).lines[0]->paragraphIndex, kLines);
    EXPECT_EQ(wrapper.paragraph(kLines).y, kLines * kLineHeight) << "stacked below every pasted line";
}

TEST_F(CTextWrapperEditingTest, APasswordFieldNeverCopiesOrCutsItsText)
{
    wrapper.isPassword = true;
    setTexts({"secret"});
    editAt(0, 0);
    CClipboard::setText(CString("kept"));
    press({kAll});
    press({kCopy});
    EXPECT_EQ(clipboard(), "kept");
    press({kCut});
    EXPECT_EQ(clipboard(), "kept");
    EXPECT_EQ(texts(), (Texts{"secret"})) << "a cut that copies nothing deletes nothing";
    wrapper.selectAll(false);
    wrapper.copyToClipboard();
    EXPECT_EQ(clipboard(), "kept");
    // Pasting into it still works.
    press({kPaste});
    EXPECT_EQ(texts(), (Texts{"kept"}));
}

TEST_F(CTextWrapperEditingTest, CopyKeepsLineFeedsInsideAParagraphAndMarksThemAcross)
{
    setTexts({"a\nbc", "de\nf", "g"});
    editAt(0, 0);
    press({kRight, false, true});
    press({kRight, false, true});
    press({kRight, false, true});
    press({kCopy});
    EXPECT_EQ(clipboard(), "a\nb");

    press({kAll});
    press({kCopy});
    EXPECT_EQ(clipboard(), "a[BR]bc\r\nde[BR]f\r\ng");

    // Round trip: the copied text pastes back as the same paragraphs.
    press({kCut});
    EXPECT_EQ(texts(), (Texts{""}));
    press({kPaste});
    EXPECT_EQ(texts(), (Texts{"a\nbc", "de\nf", "g"}));

    // An empty selection leaves the clipboard alone.
    CClipboard::setText(CString("kept"));
    press({kCopy});
    EXPECT_EQ(clipboard(), "kept");
}

// ---- mouse ----------------------------------------------------------------------------------------

TEST_F(CTextWrapperEditingTest, PressPlacesTheCursorNearestTheClick)
{
    const struct {
        const char* name;
        Texts texts;
        double x, y;
        Place cursor;
    } cases[] = {
        {"before the middle of a glyph", {"abcd"}, 8.9, 3.0, {0, 1}},
        {"past the middle of a glyph", {"abcd"}, 9.1, 3.0, {0, 2}},
        {"beyond the end", {"abcd"}, 150.0, 3.0, {0, 4}},
        {"one line: any y above its bottom, negative too", {"abcd"}, 13.0, -40.0, {0, 2}},
        {"one line: below it is nothing", {"abcd"}, 13.0, kLineHeight, {-1, 0}},
        {"two lines: negative y is nothing", {"ab", "cd"}, 7.0, -1.0, {-1, 0}},
        {"two lines: the second", {"ab", "cd"}, 7.0, kLineHeight + 1.0, {1, 1}},
        {"an unavailable paragraph is nothing", {"ab", "[N/A]cd"}, 7.0, kLineHeight + 1.0, {-1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setTexts(c.texts);
        wrapper.endEditing();
        wrapper.beginEditing(false, false);
        wrapper.mousePressAt(false, c.x, c.y);
        EXPECT_EQ(at(wrapper.cursor), c.cursor);
    }
}

TEST_F(CTextWrapperEditingTest, DoubleClickSelectsAllOnlyWhenEditable)
{
    setTexts({"ab", "cd"});
    wrapper.beginEditing(false, false);
    wrapper.mousePressAt(true, 3.0, 3.0);
    EXPECT_EQ(at(wrapper.selAnchor), (Place{0, 0}));
    EXPECT_EQ(at(wrapper.selEnd), (Place{1, 2}));
    EXPECT_FALSE(wrapper.selectionRects[0].isEmpty());

    wrapper.endEditing();
    wrapper.isReadOnly = 1;
    wrapper.beginEditing(true, true);
    wrapper.mousePressAt(true, 3.0, 3.0);
    EXPECT_TRUE(CTextWrapper::isSamePosition(wrapper.selAnchor, wrapper.selEnd));
    for (const CRectD& rect : wrapper.selectionRects) {
        EXPECT_TRUE(rect.isEmpty());
    }
}

TEST_F(CTextWrapperEditingTest, DragExtendsFromThePressUnlessTheSelectAllIsSticky)
{
    setTexts({"abcd", "efgh"});
    wrapper.beginEditing(false, false);
    wrapper.mousePressAt(false, 7.0, 3.0);
    wrapper.mouseMoveAt(true, 19.0, kLineHeight + 2.0);
    EXPECT_EQ(at(wrapper.cursor), (Place{0, 1}));
    EXPECT_EQ(at(wrapper.selEnd), (Place{1, 3}));
    wrapper.mouseMoveAt(true, 19.0, 500.0); // no line there: the selection stays
    EXPECT_EQ(at(wrapper.selEnd), (Place{1, 3}));

    // Focus with sticky select-all: the first press keeps everything, dragging changes nothing;
    // the release (selectParagraphAt) ends the sticky state and presses place the cursor again.
    wrapper.endEditing();
    wrapper.beginEditing(true, true);
    wrapper.mousePressAt(false, 7.0, 3.0);
    wrapper.mouseMoveAt(true, 7.0, 3.0);
    EXPECT_EQ(at(wrapper.selAnchor), (Place{0, 0}));
    EXPECT_EQ(at(wrapper.selEnd), (Place{1, 4}));
    wrapper.selectParagraphAt(7.0, 3.0);
    EXPECT_EQ(wrapper.selectAllSticky, 0);
    wrapper.mousePressAt(false, 7.0, 3.0);
    EXPECT_TRUE(CTextWrapper::isSamePosition(wrapper.selAnchor, wrapper.selEnd));
    EXPECT_EQ(at(wrapper.cursor), (Place{0, 1}));
}

TEST_F(CTextWrapperEditingTest, ParagraphHoverAndSelection)
{
    setTexts({"ab", "[N/A]cd", "[IMG=is.button#HR:Action]", "ef"});
    wrapper.isParagraphHoverable = 1;
    wrapper.isParagraphSelectable = 1;
    const double y3 = wrapper.paragraph(3).lines[0]->indexKey + 1.0;

    wrapper.mouseMoveAt(false, 3.0, 1.0);
    EXPECT_EQ(wrapper.hoverParagraph, 0);
    wrapper.mouseMoveAt(false, 3.0, kLineHeight + 1.0); // unavailable
    EXPECT_EQ(wrapper.hoverParagraph, -1);
    wrapper.mouseMoveAt(false, 201.0, y3); // right of the text
    EXPECT_EQ(wrapper.hoverParagraph, -1);
    wrapper.mouseMoveAt(false, 3.0, y3);
    EXPECT_EQ(wrapper.hoverParagraph, 3);

    wrapper.selectParagraphAt(3.0, y3);
    EXPECT_EQ(wrapper.selectedParagraph, 3);
    wrapper.selectParagraphAt(3.0, kLineHeight + 1.0); // unavailable: stays
    EXPECT_EQ(wrapper.selectedParagraph, 3);
    EXPECT_FALSE(wrapper.selectParagraph(1));
    EXPECT_FALSE(wrapper.selectParagraph(9)); // beyond the list
    EXPECT_TRUE(wrapper.selectParagraph(-1));
    EXPECT_EQ(wrapper.selectedParagraph, -1);

    wrapper.isParagraphSelectable = 0;
    EXPECT_FALSE(wrapper.selectParagraph(0));
}

TEST_F(CTextWrapperEditingTest, CentredTextIsHitWhereItIsDrawn)
{
    wrapper.setAlignmentV(CTextWrapper::kAlignVCentre);
    wrapper.setHeight(40.0);
    setTexts({"ab", "cd"});
    const CTextLine& second = *wrapper.paragraph(1).lines[0];
    ASSERT_GT(wrapper.alignOffsetY, 10.0);
    wrapper.beginEditing(false, false);
    wrapper.mousePressAt(false, 7.0, second.y + 1.0);
    EXPECT_EQ(at(wrapper.cursor), (Place{1, 1}));
    EXPECT_TRUE(wrapper.isUnavailableAt(1.0));
}

// ---- focus period ---------------------------------------------------------------------------------

TEST_F(CTextWrapperEditingTest, BlinkSkipsOneTickAfterAKeyThenToggles)
{
    setTexts({"ab"});
    editAt(0, 1);
    EXPECT_EQ(wrapper.cursorVisible, 1);
    wrapper.blinkCursor();
    EXPECT_EQ(wrapper.cursorVisible, 1);
    wrapper.blinkCursor();
    EXPECT_EQ(wrapper.cursorVisible, 0);
    press({kLeft});
    EXPECT_EQ(wrapper.cursorVisible, 1);
    wrapper.blinkCursor();
    wrapper.blinkCursor();
    EXPECT_EQ(wrapper.cursorVisible, 0);

    const std::size_t before = recorder.rects.size();
    wrapper.endEditing();
    EXPECT_EQ(wrapper.cursorVisible, 0);
    EXPECT_DOUBLE_EQ(wrapper.cursor.lineY, CTextPosition::kNotEditing);
    EXPECT_GT(recorder.rects.size(), before);
}

TEST_F(CTextWrapperEditingTest, PositionsSnapToGlyphsAndNormaliseAcrossParagraphs)
{
    setTexts({"a[B]b", "cd"});
    // Inside the markup: forward to the next glyph, or back with snapBack.
    CTextPosition p;
    wrapper.setPositionAtChar(0, 2, p, false, true, false);
    EXPECT_EQ(p.charIndex, 4);
    EXPECT_DOUBLE_EQ(p.x, kGlyph);
    wrapper.setPositionAtChar(0, 2, p, false, true, true);
    EXPECT_EQ(p.charIndex, 0);
    EXPECT_DOUBLE_EQ(p.preferredX, 0.0);

    const struct {
        std::int32_t p, c, wantP, wantC;
    } cases[] = {{0, -1, 0, 0}, {1, -1, 0, 5}, {0, 6, 1, 0}, {0, 9, 1, 2}, {1, 3, 1, 2}, {5, 0, 1, 0}};
    for (const auto& c : cases) {
        std::int32_t pi = c.p;
        std::int32_t ci = c.c;
        wrapper.normalizePosition(pi, ci);
        EXPECT_EQ(pi, c.wantP) << c.p << "," << c.c;
        EXPECT_EQ(ci, c.wantC) << c.p << "," << c.c;
    }
}

} // namespace
