// The single-line field's measuring, placing, scrolling and drawing (through the control fixture's
// frames), and its binding to a real instance's parameter (through the binding fixture).

#include "UI/Controls/CReadOutAlt.h"

#include "Core/CClipboard.h"
#include "Other/CFont.h"
#include "UI/CUIParam.h"
#include "UI/Controls/ControlTestSupport.h"
#include "UI/KeyCode.h"
#include "UI/ParamBindingTestSupport.h"
#include "UI/TextWrapperTestSupport.h"
#include "UI/ValueListTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace glent::test {
namespace {

// A font of glyphs 32 to 126 (1 x 1 pixel) of one advance, ascent 7 and descent 1, with or
// without the "." glyph.
void readOutAltFont(kep::CFont& font, double advance, bool withDot)
{
    // Glyphs without "." let a test see what the field does when it cannot draw its three dots.
    // The loop still sets the other 94 glyphs, so the measuring of letters is the same in both
    // variants.
    for (std::int32_t c = 32; c < 127; ++c) {
        if (c != '.' || withDot) {
            font.setImage(c, makeLayerImage(1, 1, advance));
        }
    }
    // Ascent and descent add up to the height of 8. The tests rely on that figure: a compact
    // height of 8, and caret and selection rectangles 8 tall.
    font.ascent = 7.0;
    font.descent = 1.0;
    font.height = 8.0;
}

// Typed characters and named keys travel the same way, as the "keycode" of a "key-press" event, so
// 'X' and kKeyEnd are both passed as code. A null result means the key was handled without error;
// callers that do not assert null hold the result in a CErrorPtr.
kep::CError* readOutAltKey(kep::CReadOutAlt* f, std::int32_t code, bool shift = false, bool ctrl = false)
{
    kep::CAttrMap args;
    args.setInt("keycode", code);
    args.setInt("is-shift", shift ? 1 : 0);
    args.setInt("is-ctrl", ctrl ? 1 : 0);
    return f->runEvent(kep::CString("key-press"), args);
}

kep::CError* readOutAltFocus(kep::CReadOutAlt* f, bool isTab)
{
    kep::CAttrMap args;
    args.setInt("is-tab", isTab ? 1 : 0);
    return f->runEvent(kep::CString("focus"), args);
}

// Turns a rectangle into x, y, width, height in that order, so that one EXPECT_EQ compares all
// four and prints them when they differ.
std::vector<double> readOutAltRect(const kep::CRectD& r)
{
    return {r.x, r.y, r.width, r.height};
}

// Counts the "editbox-text-changed" events of the fields it watches.
class ReadOutAltCounter : public kep::CObject {
public:
    static void describeClass(kep::CObjectClassInfo& info)
    {
        kep::CObject::describeClass(info);
        // The name "changed" ties this entry to the handler name that watch() passes to
        // listenObject(); the two strings must stay equal or the count stays at 0.
        info.addEvent<&ReadOutAltCounter::onChanged>("changed");
    }
    kep::CError* onChanged()
    {
        ++count;
        return nullptr;
    }
    // Listens by the field's full name, so the field must already be built and named when this is
    // called.
    void watch(const kep::CObject* field)
    {
        listenObject(field->getFullName(), kep::CString("editbox-text-changed"), kep::CString("changed"));
    }
    // A running total that is not reset between steps, so the tests compare it with the number of
    // commits since watch().
    int count = 0;
};

class ReadOutAltTest : public ControlFixture {
protected:
    // The base SetUp runs first because shared and dir, used for the fonts below, come from it. A
    // failed ASSERT here makes gtest skip the test body.
    void SetUp() override
    {
        ControlFixture::SetUp();
        kep::CFont fine;
        // The fraction matters: 5.6 floors to 5 but rounds to 6, so the two ways of measuring give
        // different offsets.
        readOutAltFont(fine, 5.6, true);
        ASSERT_NE(addTestFont(shared, dir, "fine", fine), nullptr);
        kep::CFont noDot;
        readOutAltFont(noDot, 6.0, false);
        ASSERT_NE(addTestFont(shared, dir, "nodot", noDot), nullptr);
        // Both entries get the same green, so the pixel comparisons find one glyph colour
        // whichever of the two the field draws with.
        setColour("Ink", 0, 200, 0);
        setColour("Ink_Hover", 0, 200, 0);
    }

    // Builds a field with a shared font and the test colour, then appends the attributes of the
    // test. The default font "main" advances 6 pixels per character, which is the step behind the
    // positions expected below.
    kep::CReadOutAlt* field(const Attrs& more, const char* font = "main")
    {
        Attrs attrs{{"font-name", std::string("shared::fonts.") + font}, {"text-color", "/Ink"}};
        attrs.insert(attrs.end(), more.begin(), more.end());
        return control<kep::CReadOutAlt>("ui:readout-alt", attrs);
    }

    // One entry more than there are measured characters: entry i is the left edge of character i
    // and the last is the right end of the text. "ab" gives three entries; an unmeasured text
    // gives the single entry 0.
    static std::vector<double> offsets(const kep::CReadOutAlt* f)
    {
        std::vector<double> out;
        for (std::int32_t i = 0; i < f->getGlyphOffsetCount(); ++i) {
            out.push_back(f->getGlyphOffset(i));
        }
        return out;
    }
    // Keeps the order of drawing, so a comparison checks the sequence of glyphs as well as their
    // places.
    static std::vector<std::int32_t> runsX(const kep::CReadOutAlt* f)
    {
        std::vector<std::int32_t> out;
        for (std::int32_t i = 0; i < f->getGlyphDrawCount(); ++i) {
            out.push_back(f->getGlyphDraw(i).x);
        }
        return out;
    }
};

TEST_F(ReadOutAltTest, AdvancesAreFlooredButTheLastIsRoundedAndCompactSizesStayUnscaled)
{
    kep::CReadOutAlt* f = field({{"title", "ab"}, {"width", "compact"}, {"height", "compact"}}, "fine");
    ASSERT_NE(f, nullptr);
    place(f, kep::CRectD{0.0, 0.0, 100.0, 20.0});
    // With advance 5.6 "a" takes floor(5.6) = 5 and the last character "b" takes round(5.6) = 6,
    // so "b" starts at 5 and the text ends at 11.
    EXPECT_EQ(offsets(f), (std::vector<double>{0.0, 5.0, 11.0}));
    EXPECT_DOUBLE_EQ(f->getTextWidth(), 11.0);
    EXPECT_DOUBLE_EQ(f->getAttrDouble("compact-width"), 11.0);
    EXPECT_DOUBLE_EQ(f->getAttrDouble("compact-height"), 8.0);

    // At scale 2 each advance is 11.2: 11 + 11 pixels, reported as 11 layout units.
    EXPECT_DOUBLE_EQ(f->getArea()->cellValue(kep::CViewArea::compactWidth), 11.0);
    // The rectangle placed next is doubled along with the scale, since place() takes pixels.
    setWindowScale(2.0);
    place(f, kep::CRectD{0.0, 0.0, 200.0, 40.0});
    EXPECT_EQ(offsets(f), (std::vector<double>{0.0, 11.0, 22.0}));
    // The scale change queued a new report for the next layout pass.
    kep::CErrorPtr laidOut(f->updateLayout());
    EXPECT_EQ(laidOut, nullptr);
    // The attributes stay in layout units while the cells of the area hold pixels: 11 x 2 = 22 and
    // 8 x 2 = 16.
    EXPECT_DOUBLE_EQ(f->getAttrDouble("compact-width"), 11.0);
    EXPECT_DOUBLE_EQ(f->getAttrDouble("compact-height"), 8.0);
    EXPECT_DOUBLE_EQ(f->getArea()->cellValue(kep::CViewArea::compactWidth), 22.0);
    EXPECT_DOUBLE_EQ(f->getArea()->cellValue(kep::CViewArea::compactHeight), 16.0);
}

TEST_F(ReadOutAltTest, WithoutARegularFaceNothingIsMeasuredOrDrawnAndMissingFontsAreErrors)
{
    kep::CFont font;
    readOutAltFont(font, 6.0, true);
    const std::string path = dir.file("bold.fnt");
    kep::CErrorPtr saved(font.save(kep::CString(path.c_str())));
    ASSERT_EQ(saved, nullptr);
    // Registers a font whose one face is "bold", so the font itself is found but the regular face
    // the field measures with is not.
    ASSERT_NE(addTestFontFiles(shared, "boldonly", {{"bold", path}}), nullptr);
    kep::CReadOutAlt* f = field({{"title", "abc"}}, "boldonly");
    ASSERT_NE(f, nullptr);
    place(f, kep::CRectD{0.0, 0.0, 60.0, 10.0});
    kep::CErrorPtr focused(readOutAltFocus(f, true));
    EXPECT_EQ(offsets(f), std::vector<double>{0.0});
    // The caret goes to the length of the text, 3, although there is just one offset. Caret
    // positions are therefore bounded by the characters, not by what was measured.
    EXPECT_EQ(f->getCursorPosition(), 3);
    // Every position lies at the text origin: left of it is 0, right of it the length.
    EXPECT_EQ(f->caretIndexAt(-1.0), 0);
    EXPECT_EQ(f->caretIndexAt(50.0), 3);
    // Preparing the frame still succeeds; a missing face leaves the text undrawn rather than
    // failing the frame.
    EXPECT_TRUE(prepareFrame(f));
    EXPECT_EQ(f->getGlyphDrawCount(), 0);

    const struct {
        const char* name;
        const char* message;
    } bad[] = {{"", "Attribute 'font-name' is empty"}, {"shared::fonts.none", "Font 'shared::fonts.none' not found."}};
    for (const auto& b : bad) {
        kep::CErrorPtr err(f->setAttribute(kep::CString("font-name"), kep::CString(b.name), true));
        ASSERT_NE(err, nullptr) << b.name;
        // The copy into a std::string is made while the temporary returned by errorToText() still
        // exists; keeping the data8() pointer instead would leave it dangling after this
        // statement.
        const std::string text(kep::errorToText(err.get()).data8());
        EXPECT_NE(text.find(b.message), std::string::npos) << text;
    }
}

TEST_F(ReadOutAltTest, UnfocusedClippedTextShowsThreeDotsAndSkipsTheCharactersUnderThem)
{
    // Room 40 wide between borders of 4: the 60 pixels of text are right-aligned at
    // 4 + 40 - 60 - 2 = -18, so characters start at -18, -12, ... 36.
    const Attrs attrs{{"title", "abcdefghij"}, {"inner-border", "L4 R4"}, {"text-alignment", "left"}};
    // The x of 10 separates the two coordinate systems: getTextLeft() counts from the field's left
    // edge, while the glyph runs include the 10.
    const kep::CRectD rect{10.0, 20.0, 48.0, 10.0};
    kep::CReadOutAlt* f = field(attrs);
    ASSERT_NE(f, nullptr);
    place(f, rect);
    EXPECT_DOUBLE_EQ(f->getTextLeft(), -18.0);
    EXPECT_DOUBLE_EQ(f->getClipInset(), 4.0);
    ASSERT_TRUE(prepareFrame(f));
    // Dots 6 wide: characters left of 4 + 18 = 22 are dropped; dots right to left before "h".
    EXPECT_EQ(runsX(f), (std::vector<std::int32_t>{34, 40, 46, 28, 22, 16}));

    // Without a "." glyph only the characters left of the room are dropped.
    kep::CReadOutAlt* g = control<kep::CReadOutAlt>(
        "ui:readout-alt", {{"font-name", "shared::fonts.nodot"}, {"title", "abcdefghij"}, {"inner-border", "L4 R4"}}, "g");
    // g stands beside f, which is used again below, and so is given a name of its own.
    ASSERT_NE(g, nullptr);
    place(g, rect);
    ASSERT_TRUE(prepareFrame(g));
    // The limit is now the room's left edge at 4. "d" at 0 is dropped and "e" at 6 is kept, which
    // gives 16 in the frame and six characters in all.
    EXPECT_EQ(runsX(g), (std::vector<std::int32_t>{16, 22, 28, 34, 40, 46}));

    // A text that fits keeps its alignment and draws every character.
    kep::CErrorPtr err(f->setAttribute(kep::CString("title"), kep::CString("abc"), true));
    ASSERT_EQ(err, nullptr);
    ASSERT_TRUE(prepareFrame(f));
    // "abc" is 18 wide and fits in 40, so it starts at the room's left edge: 4 + 10 = 14.
    EXPECT_EQ(runsX(f), (std::vector<std::int32_t>{14, 20, 26}));
    const struct {
        const char* alignment;
        std::vector<std::int32_t> runs;
    } aligned[] = {{"right", {34, 40, 46}}, {"center", {25, 31, 37}}, {"anything", {14, 20, 26}}};
    // Right alignment keeps the 2 pixels free at the end: 4 + 40 - 18 - 2 = 24, drawn at 34.
    // Centring gives 4 + (40 - 18) / 2 = 15, drawn at 25. An unknown word falls back to left.
    for (const auto& a : aligned) {
        kep::CErrorPtr set(f->setAttribute(kep::CString("text-alignment"), kep::CString(a.alignment), true));
        ASSERT_TRUE(prepareFrame(f));
        EXPECT_EQ(runsX(f), a.runs) << a.alignment;
    }
}

TEST_F(ReadOutAltTest, FocusedScrollingKeepsTheCaretAndTheNextCharacterInTheRoom)
{
    kep::CReadOutAlt* f = field({{"title", "abcdefghij"}, {"inner-border", "L4 R4"}});
    ASSERT_NE(f, nullptr);
    place(f, kep::CRectD{0.0, 0.0, 48.0, 10.0});
    kep::CErrorPtr focused(readOutAltFocus(f, false));
    // Home gives the walk a known start at position 0, wherever the focus put the caret.
    ASSERT_EQ(readOutAltKey(f, kep::kKeyHome), nullptr);
    // The field is 48 wide with a right border of 4, so the room runs from 4 to 44.
    const double roomRight = 44.0;
    // An ASSERT inside this lambda leaves the lambda alone, so after a wrong position the walk
    // goes on with the next key.
    auto check = [&](std::int32_t expected) {
        ASSERT_EQ(f->getCursorPosition(), expected);
        const kep::CRectD& caret = f->getCursorRect();
        EXPECT_GT(caret.width, 0.0) << "caret at " << expected;
        // The caret is 2 wide and starts 1 pixel left of its position, so at the room's left edge
        // it lies at 3. The bound of 2 leaves one more pixel of slack.
        EXPECT_GE(caret.x, 4.0 - 2.0) << "caret at " << expected;
        // Takes the right edge of the character after the caret, so the check demands that this
        // character is fully visible. At position 10 there is no next character and the end of the
        // text stands in.
        const double next = expected < 10 ? f->getGlyphOffset(expected + 1) : f->getTextWidth();
        EXPECT_LE(f->getTextLeft() + f->getScrollX() + next, roomRight) << "caret at " << expected;
    };
    check(0);
    // The unscrolled text starts at -18, so showing its first character at the room's left edge
    // takes a scroll of 4 + 18 = 22.
    EXPECT_DOUBLE_EQ(f->getScrollX(), 22.0);
    EXPECT_DOUBLE_EQ(f->getCursorRect().x, 3.0);
    for (std::int32_t p = 1; p <= 10; ++p) {
        ASSERT_EQ(readOutAltKey(f, kep::kKeyRight), nullptr);
        check(p);
    }
    // Walking back is a check of its own: here the text has to scroll right again to uncover
    // characters on the left.
    for (std::int32_t p = 9; p >= 0; --p) {
        ASSERT_EQ(readOutAltKey(f, kep::kKeyLeft), nullptr);
        check(p);
    }
    ASSERT_TRUE(prepareFrame(f));
    EXPECT_EQ(f->getGlyphDrawCount(), 10) << "no dots and no character dropped while focused";

    // The blur scrolls back.
    kep::CErrorPtr blurred(f->runEvent(kep::CString("blur")));
    EXPECT_DOUBLE_EQ(f->getScrollX(), 0.0);
    // -1 stands for no caret, which keeps an unfocused field apart from one with its caret at 0.
    EXPECT_EQ(f->getCursorPosition(), -1);
}

TEST_F(ReadOutAltTest, CaretAndSelectionInvertTheirRectangles)
{
    kep::CReadOutAlt* f = field({{"title", "abc"}});
    ASSERT_NE(f, nullptr);
    const kep::CRectD rect{0.0, 0.0, 24.0, 10.0};
    place(f, rect);
    kep::CErrorPtr focused(readOutAltFocus(f, false));
    kep::CAttrMap press;
    press.setDouble("x", 7.0); // on "b" before its 60 %: the caret stands before "b" at 6
    kep::CErrorPtr pressed(f->runEvent(kep::CString("mouse-press"), press));
    EXPECT_EQ(f->getCursorPosition(), 1);
    // The caret straddles its position: 2 wide around 6, so from 5 to 7.
    EXPECT_EQ(readOutAltRect(f->getCursorRect()), (std::vector<double>{5.0, 0.0, 2.0, 8.0}));
    // Inverting XORs red, green, blue, alpha with 255, 255, 64, 255: the background becomes '#',
    // the green glyph 'x'.
    const std::map<Pixel, char> legend{
        {Pixel{0, 200, 0, 255}, 'g'}, {Pixel{255, 255, 64, 0}, '#'}, {Pixel{255, 55, 64, 0}, 'x'}};
    // XOR turns the black opaque background into 255, 255, 64, 0 and the green 200 into 55, hence
    // the legend. The glyphs are single pixels in row 7, so "b" at column 6 lies under the caret's
    // right half, while rows 8 and 9 lie below the caret.
    const std::vector<std::string> caret = pixelMap(*paintControl(f, rect), legend);
    EXPECT_EQ(caret, (std::vector<std::string>{
                         ".....##.................", ".....##.................", ".....##.................",
                         ".....##.................", ".....##.................", ".....##.................",
                         ".....##.................", "g....#x.....g...........", "........................",
                         "........................"}));

    // Shift+End selects "bc": 6 to 18, and the caret is not drawn.
    ASSERT_EQ(readOutAltKey(f, kep::kKeyEnd, true), nullptr);
    // The selection runs from the caret's old position 1 to the end: offset 6 to 18, which is 12
    // wide. Column 5, where the caret was, is plain background in the rows below.
    EXPECT_EQ(readOutAltRect(f->getSelectionRect()), (std::vector<double>{6.0, 0.0, 12.0, 8.0}));
    const std::vector<std::string> selection = pixelMap(*paintControl(f, rect), legend);
    EXPECT_EQ(selection[0], "......############......");
    EXPECT_EQ(selection[7], "g.....x#####x#####......");

    // The blink tick hides the caret; a caret move shows it at once.
    ASSERT_EQ(readOutAltKey(f, kep::kKeyLeft), nullptr);
    EXPECT_TRUE(f->isCursorShown());
    kep::CErrorPtr tick1(f->runEvent(kep::CString("cursor-timer")));
    EXPECT_TRUE(f->isCursorShown()) << "the tick after a move is skipped";
    kep::CErrorPtr tick2(f->runEvent(kep::CString("cursor-timer")));
    EXPECT_FALSE(f->isCursorShown());
    ASSERT_TRUE(prepareFrame(f));
    EXPECT_EQ(pixelMap(*paintSector(f, 0, 0, 24, 10), legend)[0], "........................");
}

// ---- binding --------------------------------------------------------------------------------------

class ReadOutAltBindingTest : public ParamBindingFixture {
protected:
    void SetUp() override
    {
        ParamBindingFixture::SetUp();
        // An ASSERT that fails in the base SetUp returns from that function alone, so the failure
        // has to be tested for here before its objects are used.
        if (HasFatalFailure()) {
            return;
        }
        // The entry with the empty name ends the table. Static storage keeps the entries valid
        // after SetUp returns.
        static const kep::CreatorEntry creators[] = {
            {"ui:readout-alt", &kep::createObject<kep::CReadOutAlt>, &kep::CReadOutAlt::describeClass},
            {"test:alt-counter", &kep::createObject<ReadOutAltCounter>, &ReadOutAltCounter::describeClass},
            {"", nullptr, nullptr},
        };
        ASSERT_EQ(registerMissingCreators(creators), nullptr);
        bridge("label-bridge", kBindLabel);
        // The template bears the name that the tests pass as "ui-param-tag".
        ASSERT_EQ(loadXmlText(ui, R"(<root><template obj:name="ui:ui-param"><ui:ui-param/></template></root>)", dir),
                  std::vector<std::string>{});
        // Reading the messages also removes them, so those caused by the setup do not show up in a
        // test's first writes().
        messages();
    }

    // The lines of messages() that change the parameter or file an undo step.
    std::vector<std::string> writes()
    {
        std::vector<std::string> out;
        for (const std::string& line : messages()) {
            if (line.rfind("change-param", 0) == 0 || line.rfind("submit-undo-data", 0) == 0) {
                out.push_back(line.substr(0, line.find(' ')));
            }
        }
        return out;
    }
    // Focus and blur as the window gives and takes the keyboard focus.
    static void focus(kep::CReadOutAlt* f)
    {
        kep::CErrorPtr err(readOutAltFocus(f, false));
        EXPECT_EQ(err, nullptr);
    }
    void blur(kep::CReadOutAlt* f)
    {
        kep::CErrorPtr err(f->runEvent(kep::CString("blur")));
        EXPECT_EQ(err, nullptr);
        // The tick follows the event so that the tests read messages and values after the next
        // round of the window, as they also do after a paste.
        tick();
    }
    void typeKeys(kep::CReadOutAlt* f, const std::vector<std::int32_t>& codes)
    {
        for (std::int32_t code : codes) {
            kep::CErrorPtr err(readOutAltKey(f, code));
            EXPECT_EQ(err, nullptr);
        }
    }

    TempDir dir;
};

TEST_F(ReadOutAltBindingTest, TheBlurCommitsAChangedTextOnceAsOneUndoStep)
{
    auto* f = dynamic_cast<kep::CReadOutAlt*>(build(window, {"ui:readout-alt",
                                                             "f",
                                                             {{"bridge", "ui.label-bridge"},
                                                              {"ui-param-tag", "ui:ui-param"},
                                                              {"default-value", "Init"},
                                                              {"is-focusable", "true"}},
                                                             {}}));
    ASSERT_NE(f, nullptr);
    ASSERT_NE(f->getUIParam(), nullptr);
    EXPECT_EQ(f->getElementIndex(), 0);
    EXPECT_EQ(lowBytes(f->getText()), "Init");
    EXPECT_FALSE(f->isDisabled());
    auto* events = static_cast<ReadOutAltCounter*>(make(ui, "counter", {}, "test:alt-counter"));
    // Watching starts before the first edit, so the count covers every commit of this test.
    events->watch(f);

    focus(f);
    // End puts the caret behind "Init" so that the typed character is appended, whatever position
    // the focus chose.
    typeKeys(f, {kep::kKeyEnd, 'X'});
    EXPECT_TRUE(writes().empty()) << "typing writes nothing";
    blur(f);
    EXPECT_EQ(writes(), (std::vector<std::string>{"change-param", "submit-undo-data"}));
    EXPECT_EQ(lowBytes(f->getUIParam()->getValueText(0)), "InitX");
    EXPECT_EQ(lowBytes(f->getText()), "InitX");

    // Unchanged, or changed and restored by Escape: nothing is committed.
    focus(f);
    blur(f);
    focus(f);
    typeKeys(f, {'Y', kep::kKeyEscape});
    EXPECT_EQ(lowBytes(f->getText()), "InitX");
    blur(f);
    // One check covers both rounds, the untouched one and the one undone by Escape, since messages
    // pile up until they are read.
    EXPECT_TRUE(writes().empty());

    // An empty text commits the default value.
    focus(f);
    typeKeys(f, {kep::kKeySelectAll, kep::kKeyBackspace});
    blur(f);
    EXPECT_EQ(writes(), (std::vector<std::string>{"change-param", "submit-undo-data"}));
    EXPECT_EQ(lowBytes(f->getUIParam()->getValueText(0)), "Init");
    // The two events come from committing "InitX" and from committing the default; the two rounds
    // without a change added none.
    EXPECT_EQ(events->count, 2);

    // The paste event commits at once, without the blur's event; copy takes the whole text.
    kep::CClipboard::setText(kep::CString("Pasted"));
    kep::CErrorPtr pasted(f->runEvent(kep::CString("paste")));
    tick();
    // The field has no focus here, and the pasted text replaces the whole of "Init" instead of
    // being inserted into it.
    EXPECT_EQ(writes(), (std::vector<std::string>{"change-param", "submit-undo-data"}));
    EXPECT_EQ(lowBytes(f->getUIParam()->getValueText(0)), "Pasted");
    // Emptying the clipboard first makes sure that the "Pasted" read below was put there by the
    // copy event and is not left from the paste.
    kep::CClipboard::setText(kep::CString());
    kep::CErrorPtr copied(f->runEvent(kep::CString("copy")));
    kep::CString clip;
    kep::CClipboard::getText(clip);
    EXPECT_EQ(lowBytes(clip), "Pasted");
    EXPECT_EQ(events->count, 2);

    // The field is disabled while its UI parameter is inactive.
    kep::CErrorPtr off(f->getUIParam()->setAttribute(kep::CString("element"), kep::CString("-1"), true));
    EXPECT_TRUE(f->isDisabled());
    kep::CErrorPtr on(f->getUIParam()->setAttribute(kep::CString("element"), kep::CString("0"), true));
    EXPECT_FALSE(f->isDisabled());
}

// A field of a value drops none of the characters typed or pasted, whatever its accepted ones:
// "0.1e1" is read whole as 1, never as the 0.11 its other characters make, a paste is read beyond
// the length the field shows, and a text that is no number leaves the value.
TEST_F(ReadOutAltBindingTest, AFieldOfAValueTakesEveryCharacterAndTheValueReadsTheTextWhole)
{
    bridge("room-bridge", kBindRoom);
    auto* f = dynamic_cast<kep::CReadOutAlt*>(build(window, {"ui:readout-alt",
                                                             "f",
                                                             {{"bridge", "ui.room-bridge"},
                                                              {"ui-param-tag", "ui:ui-param"},
                                                              {"accept-chars", "0123456789.,-"},
                                                              {"max-paragraph-length", "5"},
                                                              {"is-focusable", "true"}},
                                                             {}}));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(lowBytes(f->getText()), "0.25");
    // Discards the messages from building the field, so that the next writes() shows the commit
    // alone.
    messages();

    focus(f);
    // 'e' is not among the accepted characters, so its presence in the text shows that the filter
    // is not applied to a field bound to a value.
    typeKeys(f, {kep::kKeySelectAll, '0', '.', '1', 'e', '1'});
    EXPECT_EQ(lowBytes(f->getText()), "0.1e1");
    blur(f);
    EXPECT_EQ(writes(), (std::vector<std::string>{"change-param", "submit-undo-data"}));
    EXPECT_DOUBLE_EQ(values(kBindRoom)[0], 1.0);

    // Seven characters against a limit of 5: the value 1000 * 10^-4 = 0.1 comes out only if the
    // exponent at the end is read too.
    kep::CClipboard::setText(kep::CString("1000e-4"));
    kep::CErrorPtr pasted(f->runEvent(kep::CString("paste")));
    tick();
    EXPECT_EQ(writes(), (std::vector<std::string>{"change-param", "submit-undo-data"}));
    EXPECT_DOUBLE_EQ(values(kBindRoom)[0], 0.1);

    // Dropping the "k" would give 40; read whole, the text is no number and the value stays at
    // 0.1.
    kep::CClipboard::setText(kep::CString("4k0"));
    kep::CErrorPtr refused(f->runEvent(kep::CString("paste")));
    tick();
    EXPECT_DOUBLE_EQ(values(kBindRoom)[0], 0.1);
    const std::vector<std::string> after = writes();
    // Counts the parameter changes alone and leaves open whether an undo step is filed for a
    // refused text.
    EXPECT_EQ(std::count(after.begin(), after.end(), "change-param"), 0);
}

TEST_F(ReadOutAltBindingTest, WithoutBridgeTheFieldEditsItsTitleAndFiltersIt)
{
    auto* f = dynamic_cast<kep::CReadOutAlt*>(
        build(window, {"ui:readout-alt",
                       "f",
                       {{"title", "a1b2c3"}, {"accept-chars", "abc"}, {"max-paragraph-length", "2"}},
                       {}}));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->getUIParam(), nullptr);
    EXPECT_EQ(f->getElementIndex(), -1);
    // The filter runs before the limit: "a1b2c3" becomes "abc" and is then cut to "ab". Cutting
    // first would leave "a1" and so just "a".
    EXPECT_EQ(lowBytes(f->getText()), "ab");
    kep::CErrorPtr err(f->setAttribute(kep::CString("max-paragraph-length"), kep::CString("0"), true));
    // "c9ba" is filtered to "cba" and cut to "cb", so the limit of 2 still holds after the
    // attribute was set to 0.
    EXPECT_EQ(f->setText(kep::CString("c9ba")), nullptr);
    EXPECT_EQ(lowBytes(f->getText()), "cb") << "a limit is read at init only";
}

} // namespace
} // namespace glent::test
