// The single-line field edited end to end: raw presses and keys on a headless native view pass the
// window's input dispatch (Ctrl mapping included) and reach the field's handlers.

#include "UI/Controls/CReadOutAlt.h"

#include "Core/CClipboard.h"
#include "Other/CFont.h"
#include "UI/CTextWrapper.h"
#include "UI/CWindowSharedData.h"
#include "UI/InputTestSupport.h"
#include "UI/Resources/CFontObject.h"
#include "UI/TextWrapperTestSupport.h"
#include "UI/ValueListTestSupport.h"
#include "UI/ViewResourceTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace glent::test {
namespace {

using kep::platform::Modifiers;
using kep::platform::NamedKey;

// One key of a script: modifiers, the named key or a character.
struct ReadOutAltKey {
    // Either key or ch carries the input: a named key leaves ch at 0, and a character leaves key
    // at None.
    Modifiers mods;
    NamedKey key = NamedKey::None;
    char32_t ch = 0;
};

// The flags are filled by position, with Ctrl second and Shift third. The redo key of the undo
// test sets both as {false, true, true}.
constexpr Modifiers kReadOutAltShift{false, false, true};
constexpr Modifiers kReadOutAltCtrl{false, true, false};

ReadOutAltKey altKey(NamedKey key, Modifiers mods = {})
{
    return ReadOutAltKey{mods, key, 0};
}
ReadOutAltKey altChar(char32_t ch, Modifiers mods = {})
{
    return ReadOutAltKey{mods, NamedKey::None, ch};
}

// Records the field's "editbox-text-changed" texts.
class ReadOutAltListener : public kep::CObject {
public:
    static void describeClass(kep::CObjectClassInfo& info)
    {
        kep::CObject::describeClass(info);
        // Binds the name "changed" to onChanged(). field() forwards each field's
        // "editbox-text-changed" to that name, so the two strings have to stay equal.
        info.addEvent<&ReadOutAltListener::onChanged>("changed");
    }
    kep::CError* onChanged(kep::CAttrMap& args)
    {
        texts.push_back(lowBytes(args.getString("text")));
        return nullptr;
    }
    // The committed texts in order of arrival. One listener serves the fields of a test, so the
    // list mixes them if several commit.
    std::vector<std::string> texts;
};

// A field whose popup toggles make a stand-in keyboard window ("ui.kb-<field>") that records
// "close-window".
class ReadOutAltKeyboardField : public kep::CReadOutAlt {
public:
    // An empty tag is the request to close, which is only counted. With a tag the window counts as
    // opened at once: the field's own onPopupCreated() is called with the name "ui.kb-" plus the
    // field's name, without building a window.
    kep::CError* onPopupToggle(kep::CAttrMap& args) override
    {
        if (args.getString("popup-tag").isEmpty()) {
            ++closes;
            return nullptr;
        }
        kep::CAttrMap created;
        created.setLiteral("window-tag", args.getString("popup-tag"));
        created.setInt("is-local-popup", 1);
        created.setLiteral("window", kep::CString(("ui.kb-" + lowBytes(getName())).c_str()));
        return onPopupCreated(created);
    }
    int closes = 0;
};

// Takes the place of an opened keyboard and counts how often it is told to close.
class ReadOutAltKeyboardProbe : public kep::CObject {
public:
    static void describeClass(kep::CObjectClassInfo& info)
    {
        kep::CObject::describeClass(info);
        info.addEvent<&ReadOutAltKeyboardProbe::onCloseWindow>("close-window");
    }
    kep::CError* onCloseWindow()
    {
        ++closes;
        return nullptr;
    }
    int closes = 0;
};

class ReadOutAltInputTest : public InputFixture {
protected:
    void SetUp() override
    {
        InputFixture::SetUp();
        registerListCreators();
        // The keyboard field uses the description of its base class: it adds no events and only
        // overrides a virtual handler. The entry with the empty tag ends the table.
        static const kep::CreatorEntry creators[] = {
            {"font", &kep::createObject<kep::CFontObject>, &kep::CFontObject::describeClass},
            {"ui:readout-alt", &kep::createObject<kep::CReadOutAlt>, &kep::CReadOutAlt::describeClass},
            {"test:alt-keyboard-field", &kep::createObject<ReadOutAltKeyboardField>, &kep::CReadOutAlt::describeClass},
            {"test:alt-keyboard", &kep::createObject<ReadOutAltKeyboardProbe>, &ReadOutAltKeyboardProbe::describeClass},
            {"test:alt-listener", &kep::createObject<ReadOutAltListener>, &ReadOutAltListener::describeClass},
            {"", nullptr, nullptr},
        };
        ASSERT_EQ(registerMissingCreators(creators), nullptr);
        ASSERT_NE(addMainTestFont(shared, dir), nullptr);
        // The tab groups make their value lists from this template, which the Tab test names in
        // "value-list-manual-tag".
        ASSERT_EQ(loadXmlText(ui, R"(<root><template obj:name="test:tab-list"><ui:value-list-manual/></template></root>)",
                              dir),
                  std::vector<std::string>{});
        sharedData->setClock(10.0); // focus losses count only after the focus guard time
        win = inputWindow("w", 100, 100, 200, 100);
        ASSERT_NE(win, nullptr);
        listener = static_cast<ReadOutAltListener*>(make(ui, "listener", {}, "test:alt-listener"));
        // The clipboard is static and outlives a test, so text from an earlier one could otherwise
        // be pasted here.
        kep::CClipboard::setText(kep::CString());
    }

    // A field at (x, y) of the window, 80 x 12 (the font: 6 px per character, lines 8 high).
    kep::CReadOutAlt* field(const char* name, int x, int y, Attrs more = {}, const char* tag = "ui:readout-alt")
    {
        // With overlay placement the outer border acts as the field's offset, so several fields
        // can lie in the window without moving one another. The space as word break character is
        // what the Ctrl+arrow cases count on.
        Attrs attrs{{"placement", "overlay"},
                    {"outer-border", border(x, y)},
                    {"width", "80"},
                    {"height", "12"},
                    {"font-name", "shared::fonts.main"},
                    {"word-break-chars", " "},
                    {"is-focusable", "true"}};
        attrs.insert(attrs.end(), more.begin(), more.end());
        auto* f = dynamic_cast<kep::CReadOutAlt*>(make(win->getRootView(), name, attrs, tag));
        EXPECT_NE(f, nullptr) << name;
        // The field gets its rectangle in the layout pass; clickIn() reads that rectangle and
        // would miss the field without it.
        relayout(win);
        if (f != nullptr) {
            listener->listenObject(f->getFullName(), kep::CString("editbox-text-changed"), kep::CString("changed"));
        }
        return f;
    }
    static std::string border(int x, int y) { return "L" + std::to_string(x) + " T" + std::to_string(y); }

    // Clicks a field at (x, y) of the field.
    void clickIn(const kep::CReadOutAlt* f, double x, double y)
    {
        // The window is at (100, 100), the field's rectangle is relative to the window, and x and
        // y are relative to the field, so the three add up to the click's position.
        const kep::CRectD& r = f->getTotalRect();
        click(win, 100 + r.x + x, 100 + r.y + y);
    }
    void keyIn(const ReadOutAltKey& k)
    {
        // The modifiers hold for this one key and are cleared afterwards, so that a later click or
        // key does not inherit Ctrl or Shift.
        backend.setModifiers(k.mods);
        EXPECT_TRUE(backend.keyDown(nativeView(win), k.key, k.ch));
        backend.setModifiers({});
    }
    void script(const std::vector<ReadOutAltKey>& keys)
    {
        for (const ReadOutAltKey& k : keys) {
            keyIn(k);
        }
    }
    // Sends each byte as a key of its own, through the same path as real typing, so limits,
    // accepted characters and undo steps apply. Suitable for single-byte characters only.
    void type(const char* text)
    {
        for (; *text != '\0'; ++text) {
            keyIn(altChar(static_cast<unsigned char>(*text)));
        }
    }
    static std::string text(const kep::CReadOutAlt* f) { return lowBytes(f->getText()); }

    RecordingRenderer* win = nullptr;
    ReadOutAltListener* listener = nullptr;
    TempDir dir;
};

TEST_F(ReadOutAltInputTest, KeyScriptsEditMoveAndSelect)
{
    struct Case {
        const char* what;
        const char* title;
        std::vector<ReadOutAltKey> keys;
        const char* text;
        std::int32_t cursor;
        // The anchor is the end of the selection that stays in place and the end is the one that
        // moves, so the end may be smaller than the anchor. -1 for both means no selection.
        std::int32_t anchor;
        std::int32_t end;
    };
    const auto home = altKey(NamedKey::Home);
    const auto end = altKey(NamedKey::End);
    const auto right = altKey(NamedKey::Right);
    const auto left = altKey(NamedKey::Left);
    const auto shiftRight = altKey(NamedKey::Right, kReadOutAltShift);
    // In "ab cd" the second word starts at 3. Ctrl+Backspace at 4 does not stop there but deletes
    // back to 0, leaving "d"; at 3 it deletes "ab " and leaves "cd". Ctrl+Left from 8 in "ab cd
    // ef" goes to 6 and then 3. Shift+Home from 3 gives anchor 3 and end 0, and Shift+End then
    // keeps the anchor 3 and moves the end to 6.
    const std::vector<Case> cases = {
        {"Backspace at 0", "abc", {home, altKey(NamedKey::Backspace)}, "abc", 0, -1, -1},
        {"Delete at the end", "abc", {end, altKey(NamedKey::ForwardDelete)}, "abc", 3, -1, -1},
        {"Backspace and Delete", "abcd", {home, right, right, altKey(NamedKey::Backspace), altKey(NamedKey::ForwardDelete)},
         "ad", 1, -1, -1},
        {"ctrl+Backspace between c and d", "ab cd", {end, left, altKey(NamedKey::Backspace, kReadOutAltCtrl)}, "d", 0,
         -1, -1},
        {"ctrl+Backspace at a word start", "ab cd", {end, left, left, altKey(NamedKey::Backspace, kReadOutAltCtrl)},
         "cd", 0, -1, -1},
        {"ctrl+Delete at 0", "ab cd", {home, altKey(NamedKey::ForwardDelete, kReadOutAltCtrl)}, "cd", 0, -1, -1},
        {"ctrl+Left twice", "ab cd ef", {end, altKey(NamedKey::Left, kReadOutAltCtrl), altKey(NamedKey::Left, kReadOutAltCtrl)},
         "ab cd ef", 3, -1, -1},
        {"ctrl+Right", "ab cd", {home, altKey(NamedKey::Right, kReadOutAltCtrl)}, "ab cd", 3, -1, -1},
        {"Left collapses to the start", "abcdef", {home, right, shiftRight, shiftRight, left}, "abcdef", 1, -1, -1},
        {"Right collapses to the end", "abcdef", {home, right, shiftRight, shiftRight, right}, "abcdef", 3, -1, -1},
        {"Shift+Home from 3", "abcdef", {home, right, right, right, altKey(NamedKey::Home, kReadOutAltShift)}, "abcdef", 0,
         3, 0},
        {"then Shift+End", "abcdef",
         {home, right, right, right, altKey(NamedKey::Home, kReadOutAltShift), altKey(NamedKey::End, kReadOutAltShift)},
         "abcdef", 6, 3, 6},
        {"typing replaces the selection", "abcdef", {home, shiftRight, shiftRight, altChar(U'X')}, "Xcdef", 1, -1, -1},
        {"select all and Backspace", "abc", {altChar(U'a', kReadOutAltCtrl), altKey(NamedKey::Backspace)}, "", 0, -1, -1},
        {"Up and Down go to the ends", "abc", {home, altKey(NamedKey::Down)}, "abc", 3, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kep::CReadOutAlt* f = field("f", 10, 10, {{"title", c.title}});
        ASSERT_NE(f, nullptr);
        // The click is there to give the field the focus. Where it puts the caret does not matter,
        // because each script starts with Home, End or select all.
        clickIn(f, 2.0, 4.0);
        ASSERT_EQ(sharedData->getKeyFocusView(), f);
        script(c.keys);
        EXPECT_EQ(text(f), c.text);
        EXPECT_EQ(f->getCursorPosition(), c.cursor);
        EXPECT_EQ(f->getSelectionStart(), c.anchor);
        EXPECT_EQ(f->getSelectionEnd(), c.end);
        EXPECT_TRUE(errorsOf(win).empty());
        // The next case builds another field with the same name at the same place, so this one is
        // removed and the window laid out again.
        f->destroy();
        relayout(win);
    }
}

TEST_F(ReadOutAltInputTest, UndoStepsFollowWordsAndSkipEqualTexts)
{
    kep::CReadOutAlt* f = field("f", 10, 10);
    ASSERT_NE(f, nullptr);
    clickIn(f, 2.0, 4.0);
    type("ab cd");
    const auto undo = altChar(U'z', kReadOutAltCtrl);
    const auto redo = altChar(U'y', kReadOutAltCtrl);
    std::vector<std::string> seen;
    // The typed text makes two steps, "ab " and "cd", the space belonging to the word before it.
    // The third undo and the third redo find nothing further and leave the text as it is.
    for (const ReadOutAltKey& k : {undo, undo, undo, redo, redo, redo}) {
        keyIn(k);
        seen.push_back(text(f));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"ab ", "", "", "ab ", "ab cd", "ab cd"}));
    // Ctrl+Shift+Z is redo too.
    keyIn(undo);
    // With Shift held the key arrives as a capital Z, so the shortcut has to accept that letter
    // too.
    keyIn(altChar(U'Z', Modifiers{false, true, true}));
    EXPECT_EQ(text(f), "ab cd");

    // "ab" deleted word-wise (a step), "c" typed (a step) and deleted: the entry equal to the empty
    // text is skipped and the undo goes back to "ab".
    kep::CReadOutAlt* g = field("g", 10, 40);
    ASSERT_NE(g, nullptr);
    clickIn(g, 2.0, 4.0);
    type("ab");
    keyIn(altKey(NamedKey::Backspace, kReadOutAltCtrl));
    type("c");
    keyIn(altKey(NamedKey::Backspace));
    ASSERT_EQ(text(g), "");
    keyIn(undo);
    EXPECT_EQ(text(g), "ab");

    // Every earlier entry equals the text: nothing happens.
    kep::CReadOutAlt* h = field("h", 10, 70);
    ASSERT_NE(h, nullptr);
    clickIn(h, 2.0, 4.0);
    type("x");
    keyIn(altKey(NamedKey::Backspace));
    // Typing and deleting "x" brings the text back to the empty start, so the undo finds no
    // differing entry. It has stored the current state by then, which moves the index up by one.
    const std::int32_t index = h->getHistory().index;
    keyIn(undo);
    EXPECT_EQ(text(h), "");
    EXPECT_EQ(h->getHistory().index, index + 1) << "only the current state was stored";
}

TEST_F(ReadOutAltInputTest, LengthLimitAndAcceptedCharactersHoldForTypingAndPasting)
{
    kep::CReadOutAlt* f = field("f", 10, 10, {{"title", "abcd"}, {"max-paragraph-length", "4"}});
    ASSERT_NE(f, nullptr);
    clickIn(f, 2.0, 4.0);
    keyIn(altChar(U'a', kReadOutAltCtrl));
    type("x");
    EXPECT_EQ(text(f), "abcd") << "typing at the limit does nothing, even over a selection";

    // A paste replaces the selection, then the text's end is cut to the limit.
    kep::CClipboard::setText(kep::CString("12345"));
    // The selection is "bc", so the paste first gives "a12345d" and the cut to 4 characters leaves
    // "a123". The caret would stand at 6 behind the pasted text and is held to the new end, 4.
    script({altKey(NamedKey::Home), altKey(NamedKey::Right), altKey(NamedKey::Right, kReadOutAltShift),
            altKey(NamedKey::Right, kReadOutAltShift), altChar(U'v', kReadOutAltCtrl)});
    EXPECT_EQ(text(f), "a123");
    EXPECT_EQ(f->getCursorPosition(), 4);

    kep::CReadOutAlt* g = field("g", 10, 40, {{"accept-chars", "0123456789"}});
    ASSERT_NE(g, nullptr);
    clickIn(g, 2.0, 4.0);
    type("1a2");
    EXPECT_EQ(text(g), "12");
    // The paste is filtered and not refused as a whole: the "b" drops out and "34" goes in at the
    // caret. A clipboard with no accepted character, as next, changes nothing.
    kep::CClipboard::setText(kep::CString("3b4"));
    keyIn(altChar(U'v', kReadOutAltCtrl));
    EXPECT_EQ(text(g), "1234");
    kep::CClipboard::setText(kep::CString("xyz"));
    keyIn(altChar(U'v', kReadOutAltCtrl));
    EXPECT_EQ(text(g), "1234");

    // One paste takes at most 65 536 characters of the clipboard.
    kep::CReadOutAlt* h = field("h", 10, 70);
    ASSERT_NE(h, nullptr);
    clickIn(h, 2.0, 4.0);
    kep::CClipboard::setText(kep::CString(std::string(70000, 'w').c_str()));
    keyIn(altChar(U'v', kReadOutAltCtrl));
    EXPECT_EQ(h->getText().length(), kep::CTextWrapper::kMaxPasteLength);
    // The field "h" has the focus after its paste, so "g" has to be clicked again before the keys
    // below can reach it.
    clickIn(g, 2.0, 4.0);

    // Cut and copy take the selection.
    script({altKey(NamedKey::Home), altKey(NamedKey::Right, kReadOutAltShift), altKey(NamedKey::Right, kReadOutAltShift),
            altChar(U'x', kReadOutAltCtrl)});
    EXPECT_EQ(text(g), "34");
    kep::CString clip;
    kep::CClipboard::getText(clip);
    EXPECT_EQ(lowBytes(clip), "12");
}

TEST_F(ReadOutAltInputTest, ClicksPlaceTheCaretAtSixtyPercentAndDragsSelect)
{
    kep::CReadOutAlt* f = field("f", 10, 10, {{"title", "abcd"}});
    ASSERT_NE(f, nullptr);
    // Characters start at 0, 6, 12, 18 of the field; 60 % of 6 is 3.6. Neighbouring clicks lie
    // apart, so that none counts as a double click.
    const std::vector<std::pair<double, std::int32_t>> clicks = {
        {0.5, 0}, {9.7, 2}, {3.4, 0}, {23.7, 4}, {3.7, 1}, {70.0, 4}, {9.4, 1}};
    // The limit within "b" is 6 + 3.6 = 9.6, so 9.4 gives caret 1 and 9.7 gives 2. In "d" it is 18
    // + 3.6 = 21.6, so 23.7 gives 4, as does 70, which lies behind the text.
    for (const auto& [x, expected] : clicks) {
        clickIn(f, x, 4.0);
        EXPECT_EQ(f->getCursorPosition(), expected) << "x " << x;
    }
    // A drag from before "b" to after "c" selects "bc".
    const kep::CRectD& r = f->getTotalRect();
    // The pointer moves first, as the press acts where it stands. 5.0 is past 3.6 and starts the
    // selection at 1; 17.0 is past 12 + 3.6 = 15.6 and ends it at 3.
    moveTo(win, 100 + r.x + 5.0, 100 + r.y + 4.0);
    press(win);
    moveTo(win, 100 + r.x + 17.0, 100 + r.y + 4.0);
    release(win);
    EXPECT_EQ(f->getSelectionStart(), 1);
    EXPECT_EQ(f->getSelectionEnd(), 3);
    EXPECT_EQ(f->getCursorPosition(), 3);
}

TEST_F(ReadOutAltInputTest, EscapeRestoresTheTextAndTheBlurCommitsOnlyChanges)
{
    kep::CReadOutAlt* f = field("f", 10, 10, {{"title", "abc"}});
    ASSERT_NE(f, nullptr);
    clickIn(f, 2.0, 4.0);
    // Escape gives up the focus even when nothing was typed, and an unchanged text is not
    // announced to the listener.
    keyIn(altKey(NamedKey::Escape));
    EXPECT_EQ(sharedData->getKeyFocusView(), nullptr);
    EXPECT_EQ(text(f), "abc");
    EXPECT_TRUE(listener->texts.empty());

    clickIn(f, 2.0, 4.0);
    type("XY");
    keyIn(altKey(NamedKey::Escape));
    EXPECT_EQ(sharedData->getKeyFocusView(), nullptr);
    EXPECT_EQ(text(f), "abc");
    EXPECT_TRUE(listener->texts.empty()) << "the restored text equals the text at focus";

    // Typed braces are text: the title mirrors them as typed, never as a reference.
    clickIn(f, 20.0, 4.0);
    type("Z{x y}");
    keyIn(altKey(NamedKey::Return));
    EXPECT_EQ(sharedData->getKeyFocusView(), nullptr);
    // One text after three losses of focus: the first two left the text as it was at the focus.
    EXPECT_EQ(listener->texts, std::vector<std::string>{"abcZ{x y}"});
    EXPECT_EQ(lowBytes(f->getAttrString("title")), "abcZ{x y}");
    // Without the focus the field has no caret position.
    EXPECT_EQ(f->getCursorPosition(), -1);
}

TEST_F(ReadOutAltInputTest, TheCaretBlinksWithTheWindowsCursorTimerOnlyWhileFocused)
{
    // With interval 0 the timer ticks at each render of the window, so the test counts renders and
    // does not depend on time.
    ASSERT_NE(make(win, "cursor-timer", {{"interval", "0"}}, "ui:interval-timer"), nullptr);
    kep::CReadOutAlt* f = field("f", 10, 10, {{"title", "abc"}});
    ASSERT_NE(f, nullptr);
    const auto render = [&] {
        kep::CErrorPtr err(win->sendEvent(kep::CString("render"), false));
        EXPECT_EQ(err, nullptr);
    };
    clickIn(f, 2.0, 4.0);
    std::vector<bool> shown;
    for (int i = 0; i < 4; ++i) {
        render();
        shown.push_back(f->isCursorShown());
    }
    // The tick after the click's caret move is skipped, then the caret toggles.
    EXPECT_EQ(shown, (std::vector<bool>{true, false, true, false}));
    // The last render left the caret hidden, so this shows that moving it makes it visible at
    // once, without waiting for a tick.
    keyIn(altKey(NamedKey::Right));
    EXPECT_TRUE(f->isCursorShown());

    // Return ends the editing and takes the focus away. The caret's state is read after that,
    // because losing the focus may itself change it.
    keyIn(altKey(NamedKey::Return));
    const bool before = f->isCursorShown();
    render();
    EXPECT_EQ(f->isCursorShown(), before) << "no blinking without the focus";
}

TEST_F(ReadOutAltInputTest, TabMovesThroughTheGroupAcrossTextViewsSkippingDisabledFields)
{
    // The two fields and the text view share this group name and list template, which puts them
    // into one Tab order. "solo" uses the same template under another group name.
    const Attrs group{{"tab-group", "form.one"}, {"value-list-manual-tag", "test:tab-list"}};
    kep::CReadOutAlt* a = field("a", 10, 10, [&] {
        Attrs attrs = group;
        attrs.push_back({"title", "first"});
        return attrs;
    }());
    Attrs textAttrs = group;
    textAttrs.insert(textAttrs.end(), {{"font-name", "shared::fonts.main"}, {"is-focusable", "true"}, {"title", "tv"}});
    InputTextView* t = textAt(win->getRootView(), "t", 10, 30, 80, 12, textAttrs);
    kep::CReadOutAlt* b = field("b", 10, 50, [&] {
        Attrs attrs = group;
        attrs.push_back({"title", "third"});
        return attrs;
    }());
    kep::CReadOutAlt* solo = field("solo", 10, 70, {{"tab-group", "solo"}, {"value-list-manual-tag", "test:tab-list"}});
    ASSERT_TRUE(a != nullptr && t != nullptr && b != nullptr && solo != nullptr);
    relayout(win);
    // The dot in "form.one" becomes two dashes in the list's name, as a dot separates the parts of
    // an object path.
    EXPECT_EQ(lowBytes(a->getTabGroupPath()), ".tab-group-value-list-form--one");

    clickIn(a, 2.0, 4.0);
    keyIn(altKey(NamedKey::Tab));
    EXPECT_EQ(sharedData->getKeyFocusView(), t);
    keyIn(altKey(NamedKey::Tab));
    EXPECT_EQ(sharedData->getKeyFocusView(), b);
    EXPECT_EQ(b->getSelectionStart(), 0) << "Tab focus selects the whole text";
    EXPECT_EQ(b->getSelectionEnd(), 5);
    // Shift+Tab goes through the group in the other direction, from the third member back to the
    // text view.
    keyIn(altKey(NamedKey::Tab, kReadOutAltShift));
    EXPECT_EQ(sharedData->getKeyFocusView(), t);

    // A disabled field is passed over.
    clickIn(a, 2.0, 4.0);
    // The view stays in the group's list while disabled and is passed over when Tab looks for the
    // next member, so Tab from "a" reaches "b".
    kep::CErrorPtr disabled(t->setDisabled(true));
    keyIn(altKey(NamedKey::Tab));
    EXPECT_EQ(sharedData->getKeyFocusView(), b);

    // Alone in its group the field keeps the focus.
    clickIn(solo, 2.0, 4.0);
    keyIn(altKey(NamedKey::Tab));
    EXPECT_EQ(sharedData->getKeyFocusView(), solo);

    // Leaving the window's tree leaves the group.
    b->destroy();
    // The list is looked up by the path that "a" reports. After "b" is destroyed it must hold the
    // full names of "a" and the text view, in that order; a name left behind would lead Tab to an
    // object that is gone.
    auto* list = kep::CObject::castObject<kep::CValueList>(win->getRootView()->findObject(a->getTabGroupPath()));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(toStrings(list->getValues()), (std::vector<std::string>{lowBytes(a->getFullName()), lowBytes(t->getFullName())}));
    EXPECT_TRUE(errorsOf(win).empty());
}

TEST_F(ReadOutAltInputTest, VirtualKeyboardOnePerWindowAndCapsLowersLetters)
{
    make(ui, "global-settings", {}, "ui:global-settings");
    // Has the name that the field "a" reports for its keyboard, "ui.kb-a", so that a close request
    // sent to that name arrives here and is counted.
    make(ui, "kb-a", {}, "test:alt-keyboard");
    auto* kbA = dynamic_cast<ReadOutAltKeyboardProbe*>(ui->findObject(kep::CString(".kb-a")));
    ASSERT_NE(kbA, nullptr);
    // Serves as the keyboard's caps button: the presses below pass its path, and its "is-active"
    // attribute holds the caps state, off at first.
    make(ui, "caps", {{"is-active", "0"}}, "test:alt-keyboard");
    const Attrs keyboard{{"is-virtual-keyboard-allowed", "true"}, {"virtual-keyboard-tag", "test:keys"}};
    auto* a = dynamic_cast<ReadOutAltKeyboardField*>(field("a", 10, 10, keyboard, "test:alt-keyboard-field"));
    auto* b = dynamic_cast<ReadOutAltKeyboardField*>(field("b", 10, 40, keyboard, "test:alt-keyboard-field"));
    ASSERT_TRUE(a != nullptr && b != nullptr);

    clickIn(a, 2.0, 4.0);
    relayout(win); // the keyboard opens in the layout pass after the focus
    EXPECT_EQ(lowBytes(win->getAttrString("last-virtual-keyboard")), "ui.kb-a");
    // Sends a key of the virtual keyboard straight to the field's event, along with the path of
    // the caps button.
    const auto vk = [&](kep::CReadOutAlt* f, const char* key) {
        kep::CAttrMap args;
        args.setLiteral("key", kep::CString(key));
        args.setLiteral("caps-button", kep::CString("ui.caps"));
        kep::CErrorPtr err(f->runEvent(kep::CString("virtual-keyboard-press"), args));
        EXPECT_EQ(err, nullptr);
    };
    // Letters arrive as capitals and are lowered while caps is off: "A" gives "a". CAPS turns it
    // on, so "B" stays, and a second CAPS turns it off again, so "C" gives "c".
    vk(a, "A");
    vk(a, "CAPS");
    vk(a, "B");
    vk(a, "CAPS");
    vk(a, "C");
    EXPECT_EQ(text(a), "aBc");

    // The click moves the focus from "a" to "b": "a" commits its text and closes its popup at
    // once, while the keyboard of "b" waits for the next layout pass.
    clickIn(b, 2.0, 4.0);
    EXPECT_EQ(a->closes, 1) << "the blur closes the field's own popup";
    relayout(win);
    // The window remembers its last keyboard by name, which is how the second field can close one
    // it did not open.
    EXPECT_EQ(kbA->closes, 1) << "the second field closes the keyboard the first one opened";
    EXPECT_EQ(lowBytes(win->getAttrString("last-virtual-keyboard")), "ui.kb-b");
    // OK ends the editing of "b". Its text is unchanged, so the listener has just the text that
    // "a" committed when it lost the focus.
    vk(b, "OK");
    EXPECT_EQ(sharedData->getKeyFocusView(), nullptr);
    EXPECT_EQ(listener->texts, std::vector<std::string>{"aBc"});
}

} // namespace
} // namespace glent::test
