// The window renderer's input dispatch, scripted through the headless back-end's raw input: press
// and release pairing, capture, popups, the wheel, positions in view pixels, keys with their Ctrl
// translation, focus loss, auto-click, dropped files and cursor wrapping.

#include "UI/CWindowRenderer.h"

#include "UI/CUpdateTimer.h"
#include "UI/InputTestSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using glent::test::Attrs;
using glent::test::InputTextView;
using glent::test::InputView;
using glent::test::RecordingRenderer;
using kep::CString;
using kep::platform::Modifiers;
using kep::platform::MouseButton;
using kep::platform::NamedKey;
using kep::platform::Point;
using Texts = std::vector<std::string>;

// The names that buttons() picks out of the log. Pointer moves and focus events are left out, so
// the scripted moves do not disturb an expected list, while "close-window" is kept in so that a
// test sees whether a popup was closed before or after the press was delivered.
const Texts kButtonEvents = {"mouse-press",   "mouse-press-r", "mouse-release", "mouse-release-r",
                             "mouse-cancel",  "mouse-cancel-r", "close-window", "mouse-xbutton-press",
                             "mouse-xbutton-release"};

// A test moves the pointer in screen points, presses and releases through the headless back-end,
// and then reads the log, whose entries have the form "view:event". Views keep their pressed,
// focus and capture state in sharedData between steps, so clearing the log between cases resets
// the record but not that state.
class RendererInputTest : public glent::test::InputFixture {
protected:
    void SetUp() override
    {
        InputFixture::SetUp();
        // Window "m" at (100, 100): views a (with child a1) and b, 50 x 50 each.
        win = inputWindow("m", 100, 100, 400, 300);
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so the tests can
        // use win without checking it again.
        ASSERT_NE(win, nullptr);
        a = at(win->getRootView(), "a", 10, 10, 50, 50, {{"is-focusable", "true"}});
        // Positions are relative to the parent: a1 covers window points 20 to 40 both ways. A
        // press at (15, 15) therefore hits a itself, and (25, 25) lies over the child.
        a1 = at(a, "a1", 10, 10, 20, 20);
        b = at(win->getRootView(), "b", 100, 10, 50, 50);
        relayout(win);
        // Whatever building and laying out the window has logged is dropped, so each test starts
        // from an empty record.
        log.clear();
    }
    // Screen points of a place in window "m".
    static double sx(double x) { return 100 + x; }
    static double sy(double y) { return 100 + y; }

    Texts buttons() const { return log.texts(kButtonEvents); }

    RecordingRenderer* win = nullptr;
    InputView* a = nullptr;
    InputView* a1 = nullptr;
    InputView* b = nullptr;
};

// A release over the pressed view ends the pair normally. Over another view the pressed one gets a
// cancel instead, and that other view hears nothing of the release. Over a child of the pressed
// view the cancel is followed by a release to the pressed view as well.
TEST_F(RendererInputTest, PressesAndReleasesArePairedOnThePressedView)
{
    struct Case {
        const char* name;
        Point pressAt;   // window points
        Point releaseAt;
        Texts events;
    };
    const Case cases[] = {
        {"on one view", {15, 20}, {50, 50}, {"a:mouse-press", "a:mouse-release"}},
        {"released elsewhere", {15, 20}, {115, 20}, {"a:mouse-press", "a:mouse-cancel"}},
        {"released on a child", {15, 15}, {25, 25}, {"a:mouse-press", "a:mouse-cancel", "a:mouse-release"}},
    };
    // The cases share one window and run in order, so a button left held by one case would spoil
    // the next. The check that getPressedButton() is back at 63 guards against that.
    for (const Case& c : cases) {
        log.clear();
        moveTo(win, sx(c.pressAt.x), sy(c.pressAt.y));
        press(win);
        moveTo(win, sx(c.releaseAt.x), sy(c.releaseAt.y));
        release(win);
        EXPECT_EQ(buttons(), c.events) << c.name;
        EXPECT_EQ(sharedData->getPressedButton(), 63) << c.name;
        // Positions in the receiving view's pixels.
        const auto* pressEvent = log.last("a:mouse-press");
        ASSERT_NE(pressEvent, nullptr);
        // View a starts at (10, 10) in the window, so a press at (15, 20) must arrive as (5, 10).
        EXPECT_EQ(pressEvent->num("x"), c.pressAt.x - 10) << c.name;
        EXPECT_EQ(pressEvent->num("y"), c.pressAt.y - 10) << c.name;
        // The "released elsewhere" case has no release event, hence the condition. In the child
        // case the release at (25, 25) must read (15, 15), relative to a and not to a1.
        if (const auto* releaseEvent = log.last("a:mouse-release")) {
            EXPECT_EQ(releaseEvent->num("x"), c.releaseAt.x - 10) << c.name;
        }
    }
    EXPECT_TRUE(errorsOf(win).empty());
    // The pointer traffic must not have shifted the window itself.
    EXPECT_EQ(win->getAttrDouble("actual-x"), 100.0);
    EXPECT_EQ(win->getAttrDouble("actual-y"), 100.0);
}

TEST_F(RendererInputTest, OtherButtonsAndCtrlClicks)
{
    // Window point (15, 15) lies in a but short of a1, which begins at 20, so every event of this
    // test belongs to a.
    moveTo(win, sx(15), sy(15));

    // Ctrl-click stays a left click.
    backend.setModifiers(Modifiers{false, true, false});
    press(win);
    release(win);
    backend.setModifiers(Modifiers{});
    EXPECT_EQ(buttons(), (Texts{"a:mouse-press", "a:mouse-release"}));
    // The modifier is reported through this argument; the event names stay those of a plain left
    // click.
    EXPECT_EQ(log.last("a:mouse-press")->args.getInt("is-ctrl"), 1);

    // A second button while one is held is ignored, its release too.
    log.clear();
    // The left button owns the press until its own release. If the right button's release ended
    // it, the list would show a release too early or an "-r" event.
    press(win);
    press(win, MouseButton::Right);
    release(win, MouseButton::Right);
    release(win);
    EXPECT_EQ(buttons(), (Texts{"a:mouse-press", "a:mouse-release"}));

    // Middle: the "-r" events, with 2 held meanwhile.
    log.clear();
    press(win, MouseButton::Middle);
    EXPECT_EQ(sharedData->getPressedButton(), 2);
    // Two points to the side is still inside a, so the move reaches the same view and carries the
    // held button in its "button" argument.
    moveTo(win, sx(17), sy(15));
    EXPECT_EQ(log.last("a:mouse-move")->args.getInt("button"), 2);
    release(win, MouseButton::Middle);
    EXPECT_EQ(buttons(), (Texts{"a:mouse-press-r", "a:mouse-release-r"}));

    // Side buttons.
    log.clear();
    press(win, MouseButton::Forward);
    release(win, MouseButton::Forward);
    EXPECT_EQ(buttons(), (Texts{"a:mouse-xbutton-press", "a:mouse-xbutton-release"}));
    EXPECT_EQ(log.last("a:mouse-xbutton-press")->args.getInt("xbutton"), 1);

    // A press of the held button (its release was lost) starts over.
    log.clear();
    // Written directly into the shared state, this imitates a press that never got its release.
    // The following press must then count as a new one and not be ignored as a second button would
    // be.
    sharedData->setPressedButton(76);
    press(win);
    release(win);
    EXPECT_EQ(buttons(), (Texts{"a:mouse-press", "a:mouse-release"}));
}

// Key focus follows the press and is also taken away by it: clicking a view that cannot have the
// focus leaves no focus view at all, and the old one gets its blur.
TEST_F(RendererInputTest, APressGivesTheKeyFocus)
{
    click(win, sx(15), sy(15));
    EXPECT_EQ(sharedData->getKeyFocusView(), a);
    // The click also records which window the input belongs to, by full name and not by pointer.
    EXPECT_EQ(sharedData->getCaptureWindowPath(), win->getFullName());
    EXPECT_EQ(log.texts({"focus"}), (Texts{"a:focus"}));
    click(win, sx(115), sy(15));
    EXPECT_EQ(sharedData->getKeyFocusView(), nullptr) << "b is not focusable";
    EXPECT_EQ(log.texts({"blur"}), (Texts{"a:blur"}));
}

// While an intercepting view holds the pointer, moves go to it wherever the pointer is, and the
// window ignores the back-end's exit. The release ends the hold and empties the capture path.
TEST_F(RendererInputTest, AnInterceptingViewHoldsThePointerUntilItsRelease)
{
    ASSERT_NE(at(win->getRootView(), "grip", 200, 10, 100, 100, {{"is-intercepting", "true"}}), nullptr);
    InputView* box = at(win->getRootView(), "box", 200, 150, 100, 100,
                        {{"is-intercepting", "true"}, {"is-intercepting-allow-childs", "true"}});
    // Relative to box, so inner covers window points 210 to 240 by 160 to 190. The moves below are
    // chosen around these edges.
    InputView* inner = at(box, "inner", 10, 10, 30, 30);
    relayout(win);
    log.clear();

    moveTo(win, sx(210), sy(20));
    press(win);
    moveTo(win, 50, 50); // outside the window
    backend.pointerExits(nativeView(win));
    // The first move is the one onto the grip before the press, the second the one outside the
    // window. A missing second entry would mean the capture was lost at the window's edge.
    EXPECT_EQ(log.texts({"mouse-move", "mouse-exit"}), (Texts{"grip:mouse-move", "grip:mouse-move"}))
        << "moves anywhere reach the grip; the window's exit is ignored";
    EXPECT_TRUE(win->isPointerInside());
    const auto* outside = log.last("grip:mouse-move");
    // Screen 50 less the window's 100 and the grip's 200 gives -250: positions outside the view
    // are passed on as they are, not clamped to its bounds.
    EXPECT_EQ(outside->num("x"), 50 - 100 - 200.0);
    release(win);
    EXPECT_EQ(log.last("grip:mouse-release") != nullptr, true);
    EXPECT_TRUE(sharedData->getCaptureViewPath().isEmpty());

    // With children allowed, moves over a child reach the child.
    backend.pointerEnters(nativeView(win));
    // Window point (205, 155) is in box but before inner, so the press is captured by box and not
    // by its child.
    moveTo(win, sx(205), sy(155));
    press(win);
    log.clear();
    // The three moves go over inner, over box beside inner, and over a. The last one still belongs
    // to box, since only its own children may receive moves during its hold.
    moveTo(win, sx(215), sy(165));
    moveTo(win, sx(280), sy(230));
    moveTo(win, sx(15), sy(15));
    EXPECT_EQ(log.texts({"mouse-move"}), (Texts{"inner:mouse-move", "box:mouse-move", "box:mouse-move"}));
    release(win);
    (void)inner;
}

TEST_F(RendererInputTest, PopupsCloseOnOutsidePressesAndKeepTheirDropDownRelease)
{
    // A press on the drop-down button a opens its popup while the button is held; the pointer is
    // dragged into the list and released over an item: the item gets the release, the button no
    // cancel.
    moveTo(win, sx(15), sy(15));
    press(win);
    // The popup opens while the button is still down. Its "opener" attribute is a path to a, and
    // the release rule depends on that path, which is why the opener is checked before going on.
    RecordingRenderer* pop = inputWindow("pop", 600, 100, 100, 100,
                                         {{"is-popup-window", "true"}, {"opener", "ui.m.a"}});
    ASSERT_NE(pop, nullptr);
    ASSERT_EQ(sharedData->getActivePopup(), pop);
    ASSERT_EQ(sharedData->getOpenerPath(), a->getFullName());
    at(pop->getRootView(), "item", 0, 0, 100, 30);
    relayout(pop);
    // The moves and the release still come through window "m", where the press began, although the
    // pointer is over the popup: screen (610, 110) is (10, 10) inside it, on the item.
    moveTo(win, 610, 110);
    release(win);
    EXPECT_EQ(buttons(), (Texts{"a:mouse-press", "item:mouse-release"}));

    struct Case {
        const char* name;
        Point at; // window points of the click
        Texts events;
    };
    const Case cases[] = {
        // A press outside the open popup closes it; the release on the button stays with the popup.
        {"on the drop-down button", {15, 15}, {"pop:close-window", "a:mouse-press"}},
        {"elsewhere", {110, 20}, {"pop:close-window", "b:mouse-press", "b:mouse-release"}},
    };
    // Nothing reopens the popup between the cases, and each still expects a "close-window" for it,
    // so in this setup the event alone leaves the popup the active one. The close must come before
    // the press is delivered.
    for (const Case& c : cases) {
        log.clear();
        click(win, sx(c.at.x), sy(c.at.y));
        EXPECT_EQ(buttons(), c.events) << c.name;
    }

    // With the drop-down behaviour off, the release on the button arrives.
    ASSERT_TRUE(glent::test::takeLines(a->setAttribute(CString("is-drop-down-behavior-disabled"), CString("true"), true))
                    .empty());
    // The same click as in the first case; only the attribute differs, so the added release is its
    // effect.
    log.clear();
    click(win, sx(15), sy(15));
    EXPECT_EQ(buttons(), (Texts{"pop:close-window", "a:mouse-press", "a:mouse-release"}));
    EXPECT_TRUE(errorsOf(win).empty());
}

// The inner border belongs to the window but to no view. The press there must still dismiss the
// popup, even though there is no view to deliver it to.
TEST_F(RendererInputTest, APressWhereNoViewIsOnlyClosesThePopup)
{
    RecordingRenderer* framed = inputWindow("framed", 600, 400, 100, 100, {{"inner-border", "10"}});
    RecordingRenderer* pop = inputWindow("pop", 800, 100, 100, 100, {{"is-popup-window", "true"}});
    ASSERT_NE(pop, nullptr);
    // Made active directly, with a as the opener, so the test needs no press that would itself add
    // events.
    sharedData->setActivePopup(a, pop);
    log.clear();
    // Three points inside a border ten points wide.
    moveTo(framed, 603, 403); // on the inner border
    press(framed);
    release(framed);
    EXPECT_EQ(buttons(), (Texts{"pop:close-window"}));
}

// Only the direction of a scroll counts, not its distance: -3.0 arrives as a delta of -1.
// runMouseWheel gets just a flag for a negative distance, so a distance of 0.0 comes out as 1.
TEST_F(RendererInputTest, WheelsFromTheViewAndFromTheHost)
{
    moveTo(win, sx(120), sy(20));
    backend.scrollWheel(nativeView(win), -3.0);
    ASSERT_NE(log.last("b:mouse-wheel"), nullptr);
    EXPECT_EQ(log.last("b:mouse-wheel")->args.getInt("delta"), -1);

    struct Case {
        double distance;
        int delta;
    };
    for (const Case c : {Case{-2.0, -1}, Case{0.5, 1}, Case{0.0, 1}}) {
        log.clear();
        EXPECT_TRUE(win->runMouseWheel(c.distance < 0));
        ASSERT_EQ(log.texts({"mouse-wheel"}), (Texts{"b:mouse-wheel"})) << c.distance;
        EXPECT_EQ(log.events.back().args.getInt("delta"), c.delta) << c.distance;
        // No position is passed in, so it comes from where the pointer last was: window x 120 less
        // the 100 of b.
        EXPECT_EQ(log.events.back().num("x"), 20.0);
    }
}

// Window points are turned into view pixels by taking off the view's origin and multiplying by the
// display scale. Screen (150, 260) is (50, 60) in the window, (30, 50) in v, and (60, 100) at
// scale 2.
TEST_F(RendererInputTest, PositionsAreInTheViewsPixels)
{
    RecordingRenderer* hi = inputWindow("hi", 100, 200, 200, 200);
    backend.changeBackingScale(nativeView(hi), 2.0);
    ASSERT_EQ(hi->getDisplayScale(), 2.0);
    at(hi->getRootView(), "v", 20, 10, 50, 60);
    relayout(hi);
    moveTo(hi, 150, 260);
    press(hi);
    const auto* e = log.last("v:mouse-press");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->num("x"), 60.0);
    EXPECT_EQ(e->num("y"), 100.0);
    // The window's own position stays in points and is not multiplied by the scale.
    EXPECT_EQ(hi->getAttrDouble("actual-x"), 100.0);
    EXPECT_EQ(hi->getAttrDouble("actual-y"), 200.0);
    release(hi);
}

TEST_F(RendererInputTest, DoubleClicksTakeAScreenshotOnlyThroughANamedObject)
{
    // The target of b exists under this name, whereas "ui.none", given to a, names nothing. Both
    // values are accepted when set; the difference shows only at the double-click.
    ASSERT_NE(make(ui, "shooter", {}, "test:screenshot"), nullptr);
    ASSERT_TRUE(glent::test::takeLines(b->setAttribute(CString("is-screenshot-on-double-click"), CString("ui.shooter"),
                                                       true))
                    .empty());
    ASSERT_TRUE(glent::test::takeLines(a->setAttribute(CString("is-screenshot-on-double-click"), CString("ui.none"),
                                                       true))
                    .empty());
    for (InputView* v : {a, b}) {
        const double x = v == a ? sx(15) : sx(120);
        moveTo(win, x, sy(15));
        log.clear();
        // Two press and release pairs at one spot form the double-click. They must give exactly
        // one screenshot on b, and on a none and no error either.
        press(win);
        release(win);
        press(win);
        release(win);
        EXPECT_EQ(log.texts({"take-screenshot"}).size(), v == b ? 1u : 0u) << glent::test::lowBytes(v->getName());
    }
    EXPECT_TRUE(errorsOf(win).empty());
}

// With Ctrl held, a known letter or named key is replaced by an edit code and other keys are
// dropped. Letter case does not matter for Ctrl+C, and Ctrl+Shift+Z gives the same code as Ctrl+Y.
TEST_F(RendererInputTest, CtrlKeysBecomeEditCodes)
{
    ASSERT_EQ(sharedData->setKeyFocusView(a, false), nullptr);
    // A row uses either a named key, with ch 0, or a character, with NamedKey::None.
    struct Case {
        Modifiers mods;
        NamedKey key;
        char32_t ch;
        std::optional<int> code; // none: dropped
    };
    const Modifiers ctrl{false, true, false};
    const Modifiers ctrlShift{false, true, true};
    const Modifiers shift{false, false, true};
    const Case cases[] = {
        {ctrl, NamedKey::None, U'c', 0xE016},
        {ctrl, NamedKey::None, U'C', 0xE016},
        {ctrlShift, NamedKey::None, U'Z', 0xE019},
        {ctrl, NamedKey::None, U'z', 0xE018},
        {ctrl, NamedKey::None, U'a', 0xE014},
        {ctrl, NamedKey::None, U'x', 0xE015},
        {ctrl, NamedKey::None, U'v', 0xE017},
        {ctrl, NamedKey::None, U'y', 0xE019},
        {ctrl, NamedKey::Left, 0, 0xE00B},
        {ctrl, NamedKey::Backspace, 0, 0xE004},
        {ctrl, NamedKey::Up, 0, std::nullopt},
        {ctrl, NamedKey::None, U'q', std::nullopt},
        {ctrl, NamedKey::Return, 0, std::nullopt},
        {shift, NamedKey::None, U'A', 65},
        {Modifiers{}, NamedKey::Escape, 0, 0xE001},
        {Modifiers{}, NamedKey::None, U'x', 'x'},
    };
    for (const Case& c : cases) {
        log.clear();
        backend.setModifiers(c.mods);
        // The back-end reports the key as handled even when it is dropped, so the return value
        // does not tell the two outcomes apart; the log does.
        EXPECT_TRUE(backend.keyDown(nativeView(win), c.key, c.ch));
        const Texts keys = log.texts({"key-press"});
        if (!c.code) {
            EXPECT_TRUE(keys.empty()) << static_cast<int>(c.ch) << "/" << static_cast<int>(c.key);
            continue;
        }
        ASSERT_EQ(keys, (Texts{"a:key-press"})) << static_cast<int>(c.ch);
        const auto& args = log.events.back().args;
        EXPECT_EQ(args.getInt("keycode"), *c.code) << static_cast<int>(c.ch);
        EXPECT_EQ(args.getInt("is-ctrl"), c.mods.ctrl ? 1 : 0);
        EXPECT_EQ(args.getInt("is-shift"), c.mods.shift ? 1 : 0);
    }
    // The last row was sent without modifiers, so the shift state of the earlier rows must not
    // have stuck.
    EXPECT_EQ(sharedData->getHIDInfo().isShift, 0);

    // Releases reach the view as "key-release"; without a focus view or while blocked keys are dropped.
    kep::CAttrMap key;
    key.setInt("keycode", 'k');
    log.clear();
    ASSERT_EQ(win->runEvent(CString("key-release"), key), nullptr);
    EXPECT_EQ(log.texts({"key-press", "key-release"}), (Texts{"a:key-release"}));
    // Blocking is undone before the focus is cleared, so each of the two dropped presses has a
    // single reason. One look at the log at the end covers both.
    ASSERT_EQ(win->getRootView()->setAttrInt(CString("is-blocked"), 1, true), nullptr);
    ASSERT_EQ(win->runEvent(CString("key-press"), key), nullptr);
    ASSERT_EQ(win->getRootView()->setAttrInt(CString("is-blocked"), 0, true), nullptr);
    ASSERT_EQ(sharedData->setKeyFocusView(nullptr, false), nullptr);
    ASSERT_EQ(win->runEvent(CString("key-press"), key), nullptr);
    EXPECT_EQ(log.texts({"key-press"}), Texts{});
}

// The event names the view by path and passes "is-tab" on to the view's focus event. Focus loss is
// then ignored up to the guard time: at 10.0 with a guard of 10.2 a keeps the focus, at 10.3 it
// loses it with one blur.
TEST_F(RendererInputTest, FocusChangesByPathAndFocusLossWithItsGuard)
{
    kep::CAttrMap args;
    args.setFromString("key-focus-view", a->getFullName());
    args.setInt("is-tab", 1);
    ASSERT_EQ(win->runEvent(CString("change-key-focus"), args), nullptr);
    EXPECT_EQ(sharedData->getKeyFocusView(), a);
    EXPECT_EQ(log.last("a:focus")->args.getInt("is-tab"), 1);

    // A text view that opened the virtual keyboard guards its focus for a moment.
    sharedData->setClock(10.0);
    win->setFocusGuardTime(10.2);
    backend.focusLost(nativeView(win));
    EXPECT_EQ(sharedData->getKeyFocusView(), a);
    sharedData->setClock(10.3);
    backend.focusLost(nativeView(win));
    EXPECT_EQ(sharedData->getKeyFocusView(), nullptr);
    EXPECT_EQ(log.texts({"blur"}), (Texts{"a:blur"}));
}

TEST_F(RendererInputTest, AutoClicksRepeatWhileThePointerRestsOnATextView)
{
    RecordingRenderer* w = inputWindow("ac", 600, 100, 200, 200, {{"auto-click-timeout", "0.5"}});
    ASSERT_NE(w, nullptr);
    ASSERT_NE(w->getAutoClickTimer(), nullptr);
    InputTextView* t = textAt(w->getRootView(), "t", 10, 10, 100, 100);
    ASSERT_NE(t, nullptr);
    relayout(w);
    // This is (20, 30) in the window and so (10, 20) in t, the position the auto-clicks must
    // report.
    moveTo(w, 620, 130);
    struct Tick {
        double clock;
        int clicks; // auto-clicks so far
    };
    // With a timeout of 0.5 the clicks fall at 10.5 and 11.0, while 10.2 and 10.6 are too early.
    // The counts are running totals, as the log is not cleared.
    const Tick ticks[] = {{10.0, 0}, {10.2, 0}, {10.5, 1}, {10.6, 1}, {11.0, 2}};
    for (const Tick& tick : ticks) {
        sharedData->setClock(tick.clock);
        ASSERT_EQ(w->runEvent(CString("auto-click-timer")), nullptr);
        EXPECT_EQ(log.texts({"auto-click"}).size(), static_cast<std::size_t>(tick.clicks)) << tick.clock;
    }
    EXPECT_EQ(log.last("t:auto-click")->num("x"), 10.0);
    EXPECT_EQ(log.last("t:auto-click")->num("y"), 20.0);

    // The view saw the pointer move: the next click is one delay away.
    sharedData->setClock(11.1);
    ASSERT_EQ(w->runEvent(CString("reset-auto-click")), nullptr);
    // Counted from the click at 11.0, a new one would be due at 11.5. The reset at 11.1 moves it
    // to 11.6, so the tick at 11.5 must add nothing.
    for (const Tick& tick : {Tick{11.5, 2}, Tick{11.6, 3}}) {
        sharedData->setClock(tick.clock);
        ASSERT_EQ(w->runEvent(CString("auto-click-timer")), nullptr);
        EXPECT_EQ(log.texts({"auto-click"}).size(), static_cast<std::size_t>(tick.clicks)) << tick.clock;
    }

    // Not on a text view: no click.
    moveTo(w, 780, 280);
    sharedData->setClock(13.0);
    ASSERT_EQ(w->runEvent(CString("auto-click-timer")), nullptr);
    EXPECT_EQ(log.texts({"auto-click"}).size(), 3u);
}

TEST_F(RendererInputTest, AWindowWithoutAPositiveTimeoutNeverAutoClicks)
{
    // Every window of the product has the timer child and "auto-click-timeout" -1; a window
    // without the attribute reads 0. A popup list's rows are text views, and an auto-click on the
    // row under a resting pointer would take the user's click away.
    const std::pair<const char*, Attrs> cases[] = {{"unset", {}},
                                                   {"zero", {{"auto-click-timeout", "0"}}},
                                                   {"minus one", {{"auto-click-timeout", "-1"}}}};
    // Each window is 200 wide and the next one starts 250 further on, so the windows of the three
    // cases do not overlap and the pointer meets just the one under test.
    double left = 600;
    for (const auto& [name, attrs] : cases) {
        SCOPED_TRACE(name);
        RecordingRenderer* w = inputWindow(name, left, 100, 200, 200, attrs);
        ASSERT_NE(w, nullptr);
        // The timer child exists in each case, yet getAutoClickTimer() returns null: the timeout
        // decides whether it is used, not its presence.
        auto* timer = dynamic_cast<kep::CUpdateTimer*>(w->findChild(CString("auto-click-timer")));
        ASSERT_NE(timer, nullptr);
        EXPECT_EQ(w->getAutoClickTimer(), nullptr);
        ASSERT_NE(textAt(w->getRootView(), "t", 10, 10, 100, 100), nullptr);
        relayout(w);
        moveTo(w, left + 20, 130);
        // The clock well past its first second, the pointer resting over several frames; ticks
        // come from the timer and by the event's name.
        for (const double clock : {5.0, 5.1, 7.5, 9.0}) {
            sharedData->setClock(clock);
            // Ticked both ways, because a guard on only one of the two routes would still let
            // clicks through.
            ASSERT_EQ(timer->tick(), nullptr);
            ASSERT_EQ(w->runEvent(CString("auto-click-timer")), nullptr);
        }
        EXPECT_EQ(log.texts({"auto-click"}), Texts{});
        left += 250;
    }
}

// The search starts at the view under the pointer and goes up through its parents: a1 does not
// take files, so they go to a. Files are numbered from "0", which makes "1" the second.
TEST_F(RendererInputTest, DroppedFilesGoToTheNearestViewThatTakesThem)
{
    ASSERT_TRUE(glent::test::takeLines(a->setAttribute(CString("is-drop-files-enabled"), CString("true"), true)).empty());
    moveTo(win, sx(25), sy(25)); // over a1
    ASSERT_TRUE(backend.dropFiles(nativeView(win), {"/tmp/one.wav", "/tmp/two.wav"}));
    const auto* e = log.last("a:drop-files");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->args.getInt("count"), 2);
    EXPECT_EQ(glent::test::lowBytes(e->args.getString("1")), "/tmp/two.wav");
    EXPECT_EQ(e->num("x"), sx(25)) << "screen points, as received";

    log.clear();
    moveTo(win, sx(120), sy(20)); // over b: nobody takes files
    // The drop is reported as accepted even though no view wanted it, and it leaves no error
    // behind.
    ASSERT_TRUE(backend.dropFiles(nativeView(win), {"/tmp/one.wav"}));
    EXPECT_TRUE(log.texts({"drop-files"}).empty());
    EXPECT_TRUE(errorsOf(win).empty());
}

// Only the coordinate near an edge changes. On this screen x 1400 lands at 100 and x 30 at 1330;
// vertically the visible frame from 25 to 900 counts, so y 880 lands at 145 and y 60 at 795.
TEST_F(RendererInputTest, APointerNearAScreenEdgeWrapsToTheOppositeEdge)
{
    kep::platform::Screen screen;
    screen.frame = kep::platform::Rect{0, 0, 1440, 900};
    screen.visibleFrame = kep::platform::Rect{0, 25, 1440, 875};
    backend.setScreens({screen});
    struct Case {
        Point pointer;
        std::optional<Point> to;
    };
    const Case cases[] = {
        {{1400, 500}, Point{100, 500}},
        {{30, 500}, Point{1330, 500}},
        {{700, 880}, Point{700, 145}},
        {{700, 60}, Point{700, 795}},
        {{700, 500}, std::nullopt},
    };
    for (const Case& c : cases) {
        moveTo(win, c.pointer.x, c.pointer.y);
        // The back-end's list of warps grows over the cases, so each case compares with the count
        // taken just before its event.
        const auto warps = backend.warps().size();
        ASSERT_EQ(win->runEvent(CString("wrap-around-mouse-cursor")), nullptr);
        if (!c.to) {
            EXPECT_EQ(backend.warps().size(), warps) << c.pointer.x << ", " << c.pointer.y;
            continue;
        }
        ASSERT_EQ(backend.warps().size(), warps + 1);
        EXPECT_EQ(backend.warps().back(), *c.to) << c.pointer.x << ", " << c.pointer.y;
        // The stored reference position moves along with the pointer.
        EXPECT_EQ(sharedData->getHIDInfo().refX, c.to->x);
    }
}

} // namespace
