// The text view's input handlers driven through its events: focus and blur, keys and tab groups,
// the mouse on lists (removal glyph, selection results, popups), copy and paste, the edit box round
// trip and the virtual keyboard.

#include "UI/CTextView.h"

#include "Core/CClipboard.h"
#include "Core/CObjectEventRegistry.h"
#include "UI/KeyCode.h"
#include "UI/TextViewTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace glent::test {
namespace {

// Typed characters and named keys share the one "keycode" argument. These codes lie in Unicode's
// private use area, U+E000 to U+F8FF, so they cannot be mistaken for ordinary characters.
constexpr std::int32_t kKeyEscape = 0xE001;
constexpr std::int32_t kKeyTab = 0xE005;
constexpr std::int32_t kKeyReturn = 0xE006;
constexpr double kLine = 8.0; // line height of the fixture font (ascent 7, descent 1)

// Stands in for the window renderer named by the root view's "window": records key focus
// changes, focus losses and auto-click resets.
class TextWindowProbe : public kep::CObject {
public:
    static void describeClass(kep::CObjectClassInfo& info)
    {
        // The base class adds its own entries first; the four events below then lead the text
        // view's requests to the recording handlers.
        kep::CObject::describeClass(info);
        info.addEvent<&TextWindowProbe::onChangeKeyFocus>("change-key-focus");
        info.addEvent<&TextWindowProbe::onFocusLost>("focus-lost");
        info.addEvent<&TextWindowProbe::onResetAutoClick>("reset-auto-click");
        info.addEvent<&TextWindowProbe::onPopupResult>("popup-result");
    }
    kep::CError* onPopupResult(kep::CAttrMap& args)
    {
        // Keeps a copy, so a test can look at the result after the event has returned and its
        // arguments are gone.
        results.push_back(args);
        return nullptr;
    }
    kep::CError* onChangeKeyFocus(kep::CAttrMap& args)
    {
        // Name and tab flag are joined into one string, so one vector comparison checks target,
        // order and cause. A request to drop the focus shows up as an empty string.
        focus.push_back(std::string(args.getString("key-focus-view").data8()) +
                        (args.getInt("is-tab") != 0 ? " (tab)" : ""));
        return nullptr;
    }
    kep::CError* onFocusLost()
    {
        // Counts the request and does nothing else: the view gets no blur in return. A test that
        // needs the end of editing has to run "blur" itself.
        ++focusLost;
        return nullptr;
    }
    kep::CError* onResetAutoClick()
    {
        ++autoClickResets;
        return nullptr;
    }
    std::vector<std::string> focus;
    std::vector<kep::CAttrMap> results;
    int focusLost = 0;
    int autoClickResets = 0;
};

// A text view that records what it asks of its window: closing and popup toggles.
class RecordingTextView : public kep::CTextView {
public:
    // Does not call the base class, so the window stays as it is and a test can go on clicking
    // after a close was asked for.
    kep::CError* onCloseWindow() override
    {
        ++closes;
        return nullptr;
    }
    // Records the arguments in order and opens nothing. An empty map stands for a request to
    // close, a filled one for a request to open.
    kep::CError* onPopupToggle(kep::CAttrMap& args) override
    {
        toggles.push_back(args);
        return nullptr;
    }
    int closes = 0;
    std::vector<kep::CAttrMap> toggles;
};

// Runs events straight on the view, without the window's dispatch. What the view asks of its
// window ends in probe, while closing and popup toggles end in RecordingTextView. No real focus
// change follows, so each test plays the window's part and sends focus and blur by hand.
class TextViewInputTest : public TextViewFixture {
protected:
    void SetUp() override
    {
        TextViewFixture::SetUp();
        static const kep::CreatorEntry creators[] = {
            {"test:text-window", &kep::createObject<TextWindowProbe>, &TextWindowProbe::describeClass},
            {"test:textview", &kep::createObject<RecordingTextView>, &kep::CTextView::describeClass},
            {"", nullptr, nullptr},
        };
        ASSERT_EQ(kep::CObjectClassInfo::registerCreators(creators), nullptr);
        // The static_cast holds because "test:text-window" was registered just above to create a
        // TextWindowProbe; the tag and the type must change together.
        probe = static_cast<TextWindowProbe*>(make(ui, "text-window", {}, "test:text-window"));
        ASSERT_NE(probe, nullptr);
        set(window, "window", "ui.text-window");
        // The clipboard is reached through static calls and is shared by the tests of one process,
        // so text left by an earlier test must go.
        kep::CClipboard::setText(kep::CString());
    }

    // Builds a view below the window and gives it its area by hand. The area is 60 x 40 pixels,
    // room for five lines of 8. Returns null when the build fails, so callers assert on the
    // result.
    RecordingTextView* recordingView(const Attrs& attrs, const char* name = "t")
    {
        Attrs all{{"font-name", "shared::fonts.main"}, {"text-alignment", "left"}};
        all.insert(all.end(), attrs.begin(), attrs.end());
        auto* view = static_cast<RecordingTextView*>(build(window, NodeSpec{"test:textview", name, all, {}}));
        if (view != nullptr) {
            const kep::CRectD rect{0.0, 0.0, 60.0, 40.0};
            // The first rectangle is the whole text area and the second the visible part. Passing
            // the same one for both means nothing is scrolled.
            kep::CErrorPtr err(view->handleViewAreaUpdate(rect, rect));
            EXPECT_EQ(err, nullptr);
        }
        return view;
    }

    // The map goes in by reference, and a handler may change it. The double-click test relies on
    // this and reads "is-double-click" back after the press.
    static void run(kep::CObject* object, const char* event, kep::CAttrMap& args)
    {
        kep::CErrorPtr err(object->runEvent(kep::CString(event), args));
        EXPECT_EQ(err, nullptr) << event;
    }
    static void run(kep::CObject* object, const char* event)
    {
        kep::CAttrMap args;
        run(object, event, args);
    }
    static void key(kep::CObject* view, std::int32_t code, bool ctrl = false, bool shift = false)
    {
        kep::CAttrMap args;
        args.setInt("keycode", code);
        args.setInt("is-ctrl", ctrl ? 1 : 0);
        args.setInt("is-shift", shift ? 1 : 0);
        run(view, "key-press", args);
    }
    static void type(kep::CObject* view, const char* text)
    {
        for (; *text != '\0'; ++text) {
            key(view, static_cast<unsigned char>(*text));
        }
    }
    // Describes the left button held down; a plain move has to reset "is-button-l" afterwards.
    static kep::CAttrMap mouse(double x, double y, bool isDouble = false)
    {
        kep::CAttrMap args;
        args.setDouble("x", x);
        args.setDouble("y", y);
        args.setInt("is-button-l", 1);
        args.setInt("is-double-click", isDouble ? 1 : 0);
        return args;
    }
    // The pointer moves there, presses and releases.
    static void click(kep::CObject* view, double x, double y, bool isDouble = false)
    {
        kep::CAttrMap move = mouse(x, y);
        move.setInt("is-button-l", 0);
        // The move comes first because it is what sets the hovered item, and the list handling of
        // the press and release builds on that.
        run(view, "mouse-move", move);
        // Only the press carries the double-click flag; the release is built without it.
        kep::CAttrMap press = mouse(x, y, isDouble);
        run(view, "mouse-press", press);
        kep::CAttrMap release = mouse(x, y);
        run(view, "mouse-release", release);
    }
    ProbeObject* listenTo(kep::CObject* view, const char* event)
    {
        auto* listener = static_cast<ProbeObject*>(make(ui, event, {}, "test:probe"));
        // The listener's "probe" event collects the arguments of each call in calls, so a test can
        // check both how often and with what the event ran.
        listener->listenObject(view->getFullName(), kep::CString(event), kep::CString("probe"));
        return listener;
    }
    // With byTab the view selects its whole text, so the next typed character replaces it. Tests
    // use this to start from a known selection.
    static void focus(kep::CObject* view, bool byTab = false)
    {
        kep::CAttrMap args;
        args.setInt("is-tab", byTab ? 1 : 0);
        run(view, "focus", args);
    }

    TextWindowProbe* probe = nullptr;
};

// ---- focus, keys, edit box ------------------------------------------------------------------------

TEST_F(TextViewInputTest, EscapeRestoresTheTextAndTheOwnerChangesNothing)
{
    valueList("names", {"first", "second"});
    RecordingTextView* list = recordingView({{"text-source", "ui.names"}, {"text-source-single-value", "-1"}}, "list");
    ASSERT_NE(list, nullptr);
    // Index 1 ties the box to the second item of the list, the one it would edit.
    RecordingTextView* box = recordingView({{"title", "abc"}, {"paragraph-index", "1"}}, "box");
    ASSERT_NE(box, nullptr);
    // Makes the list the owner of the box: the box's report runs the list's event of the same
    // name, which stores the text.
    list->listenObject(box->getFullName(), kep::CString("editbox-text-changed"), kep::CString("editbox-text-changed"));
    ProbeObject* results = listenTo(box, "editbox-text-changed");
    ProbeObject* textChanges = listenTo(box, "text-changed");

    focus(box, true); // by tab: everything selected
    type(box, "xy");
    EXPECT_EQ(texts(box), (std::vector<std::string>{"xy"}));
    key(box, kKeyEscape);
    EXPECT_EQ(probe->focusLost, 1);
    // The probe has only counted the focus loss, so the blur that a window would send is run here.
    // Text and report are checked after it.
    run(box, "blur");
    EXPECT_EQ(texts(box), (std::vector<std::string>{"abc"}));
    ASSERT_EQ(results->calls.size(), 1u);
    // A cancelled edit is still reported, with the restored text and its paragraph index, so the
    // owner needs this flag to tell it from a real change.
    EXPECT_EQ(results->calls[0].getInt("is-cancelled"), 1);
    EXPECT_EQ(results->calls[0].getInt("paragraph-index"), 1);
    EXPECT_STREQ(results->calls[0].getString("text").data8(), "abc");
    EXPECT_TRUE(textChanges->calls.empty());
    EXPECT_EQ(texts(list), (std::vector<std::string>{"first", "second"}));

    // Without Escape the new text is reported and the owner stores it in that paragraph.
    ProbeObject* paragraphChanges = listenTo(list, "paragraph-text-changed");
    focus(box, true);
    type(box, "new");
    run(box, "blur");
    // The count runs on from the cancelled round, hence the second entry at index 1.
    ASSERT_EQ(results->calls.size(), 2u);
    EXPECT_EQ(results->calls[1].getInt("is-cancelled"), 0);
    EXPECT_EQ(textChanges->calls.size(), 1u);
    // The paragraph index sent by the box picks the entry: "second" becomes "new" and "first"
    // stays.
    EXPECT_EQ(texts(list), (std::vector<std::string>{"first", "new"}));
    ASSERT_EQ(paragraphChanges->calls.size(), 1u);
    EXPECT_EQ(paragraphChanges->calls[0].getInt("paragraph-index"), 1);
}

TEST_F(TextViewInputTest, SelectAllOnFocusHoldsThroughTheFirstPressUntilTheRelease)
{
    RecordingTextView* view = recordingView({{"title", "abcd"}, {"is-select-all-on-focus", "true"}});
    ASSERT_NE(view, nullptr);
    kep::CTextWrapper* w = view->getWrapper();
    focus(view);
    // An ordinary focus, not one by tab, selects everything here because of
    // "is-select-all-on-focus".
    EXPECT_FALSE(kep::CTextWrapper::isSamePosition(w->selAnchor, w->selEnd));

    // Without the hold, this press would put the caret at index 1 and lose the selection that the
    // focus has just made.
    kep::CAttrMap press = mouse(7.0, 3.0);
    run(view, "mouse-press", press);
    EXPECT_EQ(w->selAnchor.charIndex, 0);
    EXPECT_EQ(w->selEnd.charIndex, 4);
    kep::CAttrMap release = mouse(7.0, 3.0);
    run(view, "mouse-release", release);
    // The release ends the hold, so the next press is an ordinary one.
    EXPECT_EQ(w->selectAllSticky, 0);

    // The same point now collapses the selection and sets the caret, here after "a".
    run(view, "mouse-press", press);
    EXPECT_TRUE(kep::CTextWrapper::isSamePosition(w->selAnchor, w->selEnd));
    EXPECT_EQ(w->cursor.charIndex, 1);
}

TEST_F(TextViewInputTest, ReturnInAnAcceptEnterViewDropsTheFocusAndAnUnacceptedKeyCodeIsIgnored)
{
    RecordingTextView* view = recordingView({{"title", "ab"}, {"is-accept-enter", "true"}});
    ASSERT_NE(view, nullptr);
    // Everything is selected at this point, so a Return treated as text would replace "ab". The
    // check of the text below would show that.
    focus(view, true);
    key(view, kKeyReturn);
    // The empty name asks the window for no focused view at all, and it does not count as a move
    // by tab.
    EXPECT_EQ(probe->focus, (std::vector<std::string>{""}));
    EXPECT_EQ(texts(view), (std::vector<std::string>{"ab"}));
    key(view, 0xE0F0); // above the framework's characters and no key of its own
    key(view, 0xF123);
    EXPECT_EQ(texts(view), (std::vector<std::string>{"ab"}));
}

TEST_F(TextViewInputTest, TabMovesThroughTheGroupSkippingDisabledAndHiddenViews)
{
    const Attrs group{{"tab-group", "g"}, {"value-list-manual-tag", "test:value-list"}};
    RecordingTextView* a = recordingView(group, "a");
    RecordingTextView* b = recordingView(group, "b");
    RecordingTextView* c = recordingView(group, "c");
    RecordingTextView* d = recordingView(group, "d");
    ASSERT_TRUE(a && b && c && d);
    set(b, "is-disabled", "true");
    set(c, "is-hidden", "true");
    kep::CErrorPtr laid(window->updateLayout());
    ASSERT_EQ(laid, nullptr);

    // From a the move passes b, which is disabled, and c, which is hidden, and asks for d. The
    // probe moves no focus, so each key goes to the view where the step is meant to start.
    key(a, kKeyTab);
    key(a, kKeyTab, false, true); // backwards wraps around to the last
    key(d, kKeyTab);              // forwards wraps around to the first
    EXPECT_EQ(probe->focus, (std::vector<std::string>{"ui.main.d (tab)", "ui.main.d (tab)", "ui.main.a (tab)"}));

    // Ctrl+Tab is a key for the wrapper, not a move.
    probe->focus.clear();
    key(a, kKeyTab, true);
    EXPECT_TRUE(probe->focus.empty());

    // A lone member and a view that is not in its group's list stay where they are.
    RecordingTextView* lone = recordingView({{"tab-group", "solo"}, {"value-list-manual-tag", "test:value-list"}}, "lone");
    ASSERT_NE(lone, nullptr);
    key(lone, kKeyTab);
    // The group's list holds the full names of its members in tab order. The test rewrites it
    // below to set up the special cases.
    auto* list = kep::CObject::castObject<kep::CValueList>(window->findObject(a->getTabGroupPath()));
    ASSERT_NE(list, nullptr);
    // The list now lacks a, so there is no position to step from, although d could take the focus.
    setValues(list, {"ui.main.b", "ui.main.c", "ui.main.d"});
    key(a, kKeyTab);
    EXPECT_TRUE(probe->focus.empty());

    // Only disabled and hidden candidates: nothing after trying them all.
    setValues(list, {"ui.main.a", "ui.main.b", "ui.main.c"});
    // Here a is in the list, but b is disabled and c hidden. The search has to end after one round
    // instead of circling.
    key(a, kKeyTab);
    EXPECT_TRUE(probe->focus.empty());
}

TEST_F(TextViewInputTest, VirtualKeyboardTypesLowerCaseUnlessCapsAndOkActsAsReturn)
{
    RecordingTextView* view = recordingView({{"title", ""}});
    ASSERT_NE(view, nullptr);
    // The caps button is an ordinary object whose "is-active" holds the state. Each key press
    // names it, so the state outlives the single events.
    kep::CObject* caps = make(ui, "caps", {{"is-active", "0"}}, "test:probe");
    ASSERT_NE(caps, nullptr);
    focus(view, true);
    const auto press = [&](const char* text) {
        kep::CAttrMap args;
        args.setLiteral("key", kep::CString(text));
        args.setLiteral("caps-button", kep::CString("ui.caps"));
        run(view, "virtual-keyboard-press", args);
    };
    // Traced: "A" types "a", CAPS turns capitals on, "B" types "B", then "7" and a space follow.
    // Bkspace takes the space away, OK starts a second paragraph, and "C" stays a capital there.
    press("A");
    press("CAPS");
    EXPECT_TRUE(caps->getAttrBool("is-active"));
    press("B");
    press("7");
    press(" ");
    press("Bkspace");
    press("OK");
    press("C");
    EXPECT_EQ(texts(view), (std::vector<std::string>{"aB7", "C"}));
    press("CAPS");
    EXPECT_FALSE(caps->getAttrBool("is-active"));
    // An empty key and Cancel together ask for exactly one focus loss.
    press("");
    press("Cancel");
    EXPECT_EQ(probe->focusLost, 1);
}

TEST_F(TextViewInputTest, WheelEndsEditingInTheWindowAndCursorTimerBlinks)
{
    RecordingTextView* view = recordingView({{"title", "ab"}});
    ASSERT_NE(view, nullptr);
    focus(view);
    run(view, "cursor-timer");
    // The first tick after the focus shows the cursor and the second hides it, so each tick flips
    // the state.
    EXPECT_EQ(view->getWrapper()->cursorVisible, 1);
    run(view, "cursor-timer");
    EXPECT_EQ(view->getWrapper()->cursorVisible, 0);
    kep::CAttrMap wheel;
    wheel.setDouble("delta", -1.0);
    // The view does not end the editing itself; it asks the window to, and the probe counts that.
    run(view, "mouse-wheel", wheel);
    EXPECT_EQ(probe->focusLost, 1);
}

// Only an editable text shows a cursor: a focused list (read-only) takes no blink ticks, which
// would wake its window three times a second for nothing.
TEST_F(TextViewInputTest, OnlyAFocusedEditableTextListensToTheCursorBlink)
{
    for (const bool readOnly : {false, true}) {
        SCOPED_TRACE(readOnly ? "read-only" : "editable");
        // The two rounds use different names because the first view still exists when the second
        // is built.
        RecordingTextView* view = recordingView({{"title", "ab"}, {"is-read-only", readOnly ? "true" : "false"}},
                                                readOnly ? "list" : "field");
        ASSERT_NE(view, nullptr);
        // Falls back to the view when it has no root view, so the timer's relative name can be
        // resolved in either case.
        const kep::CView* root = view->getRootView() != nullptr ? view->getRootView() : view;
        const kep::CString blink = root->resolveFullName(kep::CString(".window-renderer.cursor-timer"));
        // Asks the registry anew at each call, since the answer has to change between focus and
        // blur.
        const auto listens = [&] {
            kep::CArray<kep::CObject*> listeners;
            view->getEventRegistry()->getListeners(blink, kep::CString("tick"), listeners);
            for (kep::CObject* listener : listeners) {
                if (listener == view) {
                    return true;
                }
            }
            return false;
        };
        focus(view);
        EXPECT_EQ(listens(), !readOnly);
        run(view, "blur");
        // Holds for both rounds: the editable view has stopped listening and the read-only one
        // never appeared in the list.
        EXPECT_FALSE(listens());
    }
}

TEST_F(TextViewInputTest, CopyTakesTheWholeTextAndPasteReplacesIt)
{
    RecordingTextView* view = recordingView({{"title", "abc"}});
    ASSERT_NE(view, nullptr);
    // The line break inside this paragraph must stay distinct from the break between paragraphs.
    // In the copied text the first becomes [BR] and the second a CR LF pair.
    view->getWrapper()->addParagraph(kep::CString("d\ne"));
    ProbeObject* changes = listenTo(view, "text-changed");
    run(view, "copy");
    kep::CString text;
    kep::CClipboard::getText(text);
    EXPECT_STREQ(text.data8(), "abc\r\nd[BR]e");
    // Copying takes the whole text without leaving it selected.
    EXPECT_TRUE(kep::CTextWrapper::isSamePosition(view->getWrapper()->selAnchor, view->getWrapper()->selEnd));

    kep::CClipboard::setText(kep::CString("x\r\ny"));
    run(view, "paste");
    EXPECT_EQ(texts(view), (std::vector<std::string>{"x", "y"}));
    // Two paragraphs came in, but listeners hear of one change for the whole paste.
    EXPECT_EQ(changes->calls.size(), 1u);

    RecordingTextView* readOnly = recordingView({{"title", "keep"}, {"is-read-only", "true"}}, "ro");
    ASSERT_NE(readOnly, nullptr);
    ProbeObject* readOnlyChanges = listenTo(readOnly, "text-changed");
    run(readOnly, "paste");
    EXPECT_EQ(texts(readOnly), (std::vector<std::string>{"keep"}));
    // The paste leaves a read-only text alone, while "text-changed" is still reported once.
    EXPECT_EQ(readOnlyChanges->calls.size(), 1u);
}

// An edit box (Return commits) reports one paragraph: pasted lines go into it side by side, so
// neither they nor the text after the cursor are lost.
TEST_F(TextViewInputTest, AnEditBoxTakesPastedLinesIntoItsOneLine)
{
    RecordingTextView* box = recordingView({{"title", "old"}, {"is-accept-enter", "true"}}, "box");
    ASSERT_NE(box, nullptr);
    ProbeObject* results = listenTo(box, "editbox-text-changed");
    focus(box, true);
    type(box, "abcdef");
    for (int i = 0; i < 3; ++i) {
        // Three steps back from the end of "abcdef" put the caret between "c" and "d", so text on
        // both sides has to survive the paste.
        key(box, kep::kKeyLeft);
    }
    // Mixes the break forms: CR LF and [BR] each become one space, and the final line feed adds
    // nothing. "X Y Z" goes in at the caret.
    kep::CClipboard::setText(kep::CString("X\r\nY[BR]Z\n"));
    // The paste comes as a key code of its own, so no Ctrl flag is set.
    key(box, kep::kKeyPaste); // Ctrl+V
    EXPECT_EQ(texts(box), (std::vector<std::string>{"abcX Y Zdef"}));
    run(box, "blur");
    ASSERT_EQ(results->calls.size(), 1u);
    EXPECT_STREQ(results->calls[0].getString("text").data8(), "abcX Y Zdef");
}

// ---- lists ----------------------------------------------------------------------------------------

class TextViewListTest : public TextViewInputTest {
protected:
    // A list that shows all values of ui.items, since the single value is -1. A test creates
    // "items" before calling this and can add further attributes through extra.
    RecordingTextView* listView(const Attrs& extra)
    {
        Attrs attrs{{"text-source", "ui.items"},
                    {"text-source-single-value", "-1"},
                    {"is-paragraph-hoverable", "true"},
                    {"is-paragraph-selectable", "true"}};
        attrs.insert(attrs.end(), extra.begin(), extra.end());
        return recordingView(attrs, "list");
    }
    // Gives a y inside the row, counted from the top of the text and not of the visible part: row
    // 1 is 8 + 3 = 11, within pixels 8 to 16.
    static double rowY(std::int32_t row) { return row * kLine + 3.0; }
};

TEST_F(TextViewListTest, ReleaseSelectsAndDeliversTheResultOncePerChangeUnlessAskedForEveryClick)
{
    valueList("items", {"one", "two", "[N/A]three", "four"});
    auto* target = static_cast<ProbeObject*>(make(ui, "target", {}, "test:probe"));
    // A window probe serves as the receiver because it already records "popup-result".
    auto* receiver = static_cast<TextWindowProbe*>(make(ui, "receiver", {}, "test:text-window"));
    ASSERT_TRUE(target && receiver);
    set(target, "opener", "ui.receiver");
    for (const bool sendSame : {false, true}) {
        SCOPED_TRACE(sendSame);
        receiver->results.clear();
        // Both rounds build a view named "list", so the one from the first round has to go before
        // the next is made.
        if (kep::CObject* previous = window->findChild(kep::CString("list"))) {
            previous->destroy();
        }
        // The chosen index goes into the target's "chosen". The result itself goes on to the
        // object that the target's "opener" names, which is ui.receiver.
        RecordingTextView* view = listView({{"result-target", "ui.target"},
                                            {"result-target-index-attr", "chosen"},
                                            {"result-target-redirect-attr", "opener"},
                                            {"do-send-same-result", sendSame ? "true" : "false"}});
        ASSERT_NE(view, nullptr);
        ProbeObject* changes = listenTo(view, "selected-paragraph-changed");

        click(view, 5.0, rowY(1));
        EXPECT_EQ(view->getWrapper()->selectedParagraph, 1);
        EXPECT_EQ(target->getAttrInt("chosen"), 1);
        ASSERT_EQ(receiver->results.size(), 1u);
        const kep::CAttrMap& result = receiver->results[0];
        EXPECT_EQ(result.getInt("index"), 1);
        EXPECT_EQ(result.getInt("list-id"), -1);
        EXPECT_STREQ(result.getString("text").data8(), "two");
        // The result names the window that holds the list, not the list itself.
        EXPECT_STREQ(result.getString("source-popup").data8(), "ui.main");

        click(view, 5.0, rowY(1)); // the same item again
        click(view, 5.0, rowY(2)); // unavailable: nothing at all
        click(view, 5.0, 200.0);   // below the text: nothing at all
        EXPECT_EQ(view->getWrapper()->selectedParagraph, 1);
        // Of the three clicks, only the repeated one on "two" can add a result: 1 + 1 = 2 when
        // same results are sent, otherwise the count stays 1. The [N/A] item and the empty space
        // add nothing in either round.
        EXPECT_EQ(receiver->results.size(), sendSame ? 2u : 1u);
        EXPECT_EQ(changes->calls.size(), sendSame ? 2u : 1u);
    }
}

TEST_F(TextViewListTest, DoubleOnTheRemovalGlyphOrAnUnavailableItemIsASinglePress)
{
    // The image set is put in place before the view that refers to it as "shared::is.button" is
    // built.
    addButtonImageSet();
    valueList("items", {"aaaaaaaaaa", "[N/A]bbbbbbbbbb", "cccccccccc"});
    RecordingTextView* view = listView({{"is-read-only", "true"},
                                        {"is-paragraph-removable", "true"},
                                        {"remove-paragraph-image-set", "shared::is.button"},
                                        {"remove-paragraph-glyph", "Remove"}});
    ASSERT_NE(view, nullptr);
    ProbeObject* doubles = listenTo(view, "paragraph-dbl-clicked");
    view->getWrapper()->selectParagraph(0);

    kep::CAttrMap onUnavailable = mouse(5.0, rowY(1), true);
    run(view, "mouse-press", onUnavailable);
    // The handler clears the flag in the caller's map, so whoever sent the press sees it as a
    // single one.
    EXPECT_EQ(onUnavailable.getInt("is-double-click"), 0);

    // The glyph belongs to the hovered item, so the pointer has to move there before the press. At
    // x 52 it is near the right edge of the 60 pixel wide view, where the glyph is.
    kep::CAttrMap move = mouse(52.0, rowY(2));
    move.setInt("is-button-l", 0);
    run(view, "mouse-move", move);
    EXPECT_EQ(view->getWrapper()->hoverParagraph, 2);
    kep::CAttrMap onGlyph = mouse(52.0, rowY(2), true);
    run(view, "mouse-press", onGlyph);
    EXPECT_EQ(onGlyph.getInt("is-double-click"), 0);
    EXPECT_TRUE(doubles->calls.empty());

    kep::CAttrMap onText = mouse(5.0, rowY(0), true);
    run(view, "mouse-move", onText);
    run(view, "mouse-press", onText);
    EXPECT_EQ(onText.getInt("is-double-click"), 1);
    // The two earlier double presses reported nothing, so this single call comes from the press on
    // the text.
    EXPECT_EQ(doubles->calls.size(), 1u);
    EXPECT_GE(probe->autoClickResets, 2);
}

TEST_F(TextViewListTest, ReleasingOnTheRemovalGlyphRemovesTheItemAndMovesTheSelection)
{
    addButtonImageSet();
    kep::CValueList* items = valueList("items", {"aaaa", "bbbb", "cccc"});
    RecordingTextView* view = listView({{"is-paragraph-removable", "true"},
                                        {"remove-paragraph-image-set", "shared::is.button"},
                                        {"remove-paragraph-glyph", "Remove"}});
    ASSERT_NE(view, nullptr);
    // Selects the last item, so that removing one above it has to shift the selected index.
    view->getWrapper()->selectParagraph(2);
    ProbeObject* scroller = listenTo(view, "update-scroller");

    kep::CAttrMap move = mouse(52.0, rowY(0));
    move.setInt("is-button-l", 0);
    run(view, "mouse-move", move);
    kep::CAttrMap press = mouse(52.0, rowY(0));
    run(view, "mouse-press", press);
    kep::CAttrMap release = mouse(52.0, rowY(0));
    // The item goes on the release; press and release are both on the glyph of row 0.
    run(view, "mouse-release", release);

    EXPECT_EQ(values(items), (std::vector<std::string>{"bbbb", "cccc"}));
    EXPECT_EQ(texts(view), (std::vector<std::string>{"bbbb", "cccc"}));
    // The selection stays on "cccc", whose index falls from 2 to 1 with the removal of "aaaa".
    EXPECT_EQ(view->getWrapper()->selectedParagraph, 1);
    // The row under the pointer now holds another item, so the old hover is dropped until the next
    // move.
    EXPECT_EQ(view->getWrapper()->hoverParagraph, -1);
    EXPECT_EQ(view->getAttrDouble("offset-y"), 0.0);
    EXPECT_EQ(scroller->calls.size(), 1u);
}

TEST_F(TextViewListTest, RemovingAnItemKeepsTheScrollPositionInPixels)
{
    addButtonImageSet();
    std::vector<std::string> items;
    for (int i = 0; i < 20; ++i) {
        items.push_back("item" + std::to_string(i));
    }
    kep::CValueList* list = valueList("items", items);
    RecordingTextView* view = listView({{"is-scrollable", "true"},
                                        {"is-paragraph-removable", "true"},
                                        {"remove-paragraph-image-set", "shared::is.button"},
                                        {"remove-paragraph-glyph", "Remove"}});
    ASSERT_NE(view, nullptr);
    // Scrolled half-way: the text's pixels 80 to 120 are in view.
    const kep::CRectD total{0.0, -80.0, 60.0, 160.0};
    // Replaces the area set by recordingView. The 20 lines of 8 pixels make a text 160 high, moved
    // up by 80 behind a visible part of 40.
    kep::CErrorPtr laid(view->handleViewAreaUpdate(total, kep::CRectD{0.0, 0.0, 60.0, 40.0}));
    ASSERT_EQ(laid, nullptr);
    ASSERT_EQ(view->updateScrollRatios(), nullptr);
    // The ratio is the visible share of the text: 40 / 160 = 0.25.
    ASSERT_DOUBLE_EQ(view->getAttrDouble("ratio-y"), 0.25);
    ASSERT_EQ(view->setAttrDouble(kep::CString("offset-y"), 0.5, true), nullptr); // 80 of 160 px

    // Row 11 is at y 91, inside the visible pixels 80 to 120, so the pointer can reach it.
    kep::CAttrMap move = mouse(52.0, rowY(11));
    move.setInt("is-button-l", 0);
    run(view, "mouse-move", move);
    kep::CAttrMap press = mouse(52.0, rowY(11));
    run(view, "mouse-press", press);
    kep::CAttrMap release = mouse(52.0, rowY(11));
    run(view, "mouse-release", release);
    ASSERT_EQ(values(list).size(), 19u);
    // "item11" is gone and its follower has taken index 11.
    EXPECT_EQ(values(list)[11], "item12");
    // The offset is a share of the text height, which is now 19 * 8 = 152. To stay at pixel 80 it
    // has to grow from 0.5 to about 0.526; left at 0.5, the view would jump to pixel 76.
    EXPECT_DOUBLE_EQ(view->getAttrDouble("offset-y"), 80.0 / 152.0);
}

TEST_F(TextViewListTest, SecondClickOnTheSelectedItemClosesThePopupUnlessItOpensASubList)
{
    valueList("items", {"one", "two"});
    RecordingTextView* view = listView({{"is-selected-paragraph-click-cancels", "true"}});
    ASSERT_NE(view, nullptr);
    // The first click only selects. The item must already be selected for a click to cancel, so
    // the same click repeated closes the popup.
    click(view, 5.0, rowY(1));
    EXPECT_EQ(view->closes, 0);
    click(view, 5.0, rowY(1));
    EXPECT_EQ(view->closes, 1);
}

TEST_F(TextViewListTest, SubListPopupOpensWithItsArgumentsOnAutoClick)
{
    auto* dyn = static_cast<TestDynList*>(make(ui, "dyn", {}, "test:dyn-list"));
    ASSERT_NE(dyn, nullptr);
    // The items are filled in before the view is built, because the view has read them by the time
    // its texts are counted below.
    dyn->items = {"zero", "one", "two"};
    dyn->opensChild = true;
    RecordingTextView* view = recordingView({{"text-source", "ui.dyn"},
                                             {"is-paragraph-hoverable", "true"},
                                             {"is-paragraph-selectable", "true"},
                                             {"is-selected-paragraph-click-cancels", "true"}},
                                            "dynlist");
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(texts(view).size(), 3u);

    kep::CAttrMap at = mouse(5.0, rowY(1));
    // Auto-click comes without a press or release and has to open the sub-list on its own.
    run(view, "auto-click", at);
    ASSERT_EQ(view->toggles.size(), 2u);
    EXPECT_TRUE(view->toggles[0].isEmpty()); // closes what is open first
    const kep::CAttrMap& open = view->toggles[1];
    EXPECT_STREQ(open.getString("popup-tag").data8(), "ui:window-app-popup-list");
    // Tells the new popup which item it belongs to, here the one in row 1.
    EXPECT_EQ(open.getInt("popup-dynamic-list-parent-item"), 1);
    EXPECT_EQ(open.getInt("shift-x"), 0) << "beside the list's window, not over its edge";
    // The shift equals the top of the item's row, 1 * 8 = 8, so the sub-list starts level with the
    // item that opened it.
    EXPECT_DOUBLE_EQ(open.getDouble("shift-y"), kLine);
    EXPECT_STREQ(open.getString("popup-result-target-redirect-attr").data8(), "original-opener");

    // A second click on an item with a sub-list keeps the popup open.
    click(view, 5.0, rowY(1));
    // "is-selected-paragraph-click-cancels" is set here as well, but the item's sub-list takes
    // precedence over closing.
    EXPECT_EQ(view->closes, 0);
}

} // namespace
} // namespace glent::test
