/*
 * Drives the headless window backend from both sides: a test creates views and injects pointer,
 * key, drop and window actions, then reads the events the listeners got and the state the backend
 * kept. Injected input reaches the recorder inside the call, while paints, closeWindow() notices
 * and file panel answers wait for a turn of the main loop. The place of each loop.pump() therefore
 * decides what the checks after it may see. Each test gets its own clock, loop and backend from
 * the fixture, and a recorder has to live for as long as its view can still be sent events.
 */
#include "Platform/Clock.h"
#include "Platform/FilePanelAnswerPrinter.h"
#include "Platform/HeadlessWindowBackend.h"
#include "Platform/MainLoop.h"
#include "Platform/PlatformImage.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace kep::platform;
using Arg = WindowEvent::Arg;

// Records every event; optionally runs a reaction inside "paint".
class WindowEventRecorder : public WindowEventListener {
public:
    void windowEvent(const WindowEvent& event) override
    {
        // Stored before the reaction runs, so the paint is already in the log, ahead of whatever
        // the reaction sets off.
        events.push_back(event);
        // An empty std::function throws when called, hence the check of onPaint for tests that set
        // no reaction.
        if (event.kind == WindowEvent::Kind::Paint && onPaint) {
            onPaint(event);
        }
    }

    std::vector<std::string> names() const
    {
        std::vector<std::string> result;
        for (const WindowEvent& event : events) {
            result.emplace_back(event.name());
        }
        return result;
    }
    // The values of one argument over the recorded events of one kind.
    std::vector<double> values(WindowEvent::Kind kind, const char* arg) const
    {
        std::vector<double> result;
        for (const WindowEvent& event : events) {
            if (event.kind == kind) {
                // An event without the argument still adds an entry, -1, so the list stays in step
                // with the events of that kind.
                result.push_back(event.number(arg, -1.0));
            }
        }
        return result;
    }

    std::vector<WindowEvent> events;
    std::function<void(const WindowEvent&)> onPaint;
};

Arg flag(const char* name, bool on)
{
    // The explicit std::int64_t makes this an integer argument. Coordinates in the same lists are
    // doubles, and the whole-list comparisons expect each value in its own type.
    return Arg{name, std::int64_t{on ? 1 : 0}};
}

// The order of the four entries matters, because the result is compared with an event's argument
// list element by element.
std::vector<Arg> paintArgs(double x, double y, double width, double height)
{
    return {{"x", x}, {"y", y}, {"width", width}, {"height", height}};
}

class HeadlessWindows : public ::testing::Test {
protected:
    // An embedded 300 x 200 view in host window 7, drained of its first paint.
    ViewId embedded(WindowEventRecorder& recorder, bool drops = false)
    {
        ViewOptions options;
        options.parent = 7;
        options.frame = {0, 0, 300, 200};
        options.acceptsDrops = drops;
        const ViewId view = backend.createView(options, &recorder);
        // An ASSERT_ macro returns without a value and so would not compile in a function that
        // returns a ViewId. A failed creation is noted here and the test goes on.
        EXPECT_NE(view, 0u);
        loop.pump();
        recorder.events.clear();
        return view;
    }

    // No parent is set, which makes this a window of its own. It is neither ordered in nor pumped
    // here: a test that wants it painted has to call orderFront() and then turn the loop.
    ViewId ownWindow(WindowEventRecorder& recorder, Rect frame, WindowKind kind = WindowKind::Popup, ViewId owner = 0)
    {
        ViewOptions options;
        options.kind = kind;
        options.owner = owner;
        options.frame = frame;
        return backend.createView(options, &recorder);
    }

    // Tests advance this clock by hand to space their clicks, so none has to sleep. The backend is
    // constructed with the loop, so it has to stay declared after it; it is then also destroyed
    // before it.
    FakeClock clock;
    MainLoop loop;
    HeadlessWindowBackend backend{loop};
};

TEST_F(HeadlessWindows, DoubleTripleAndQuadrupleClicksWithTheirReleases)
{
    WindowEventRecorder recorder;
    const ViewId view = embedded(recorder);
    // Sets the place that the following presses report, without sending a move.
    backend.setPointerPosition({50, 60});
    // Presses begin 50 + 100 = 150 ms apart, close enough to stay in one series, so the four
    // rounds count as clicks 1 to 4.
    for (int i = 0; i < 4; ++i) {
        backend.pressButton(view, MouseButton::Left);
        clock.advance(50'000'000);
        backend.releaseButton(view, MouseButton::Left);
        clock.advance(100'000'000);
    }
    // Press and release alternate in the list, and a release repeats the flag of its press. Clicks
    // 2 and 4 are double clicks, click 3 is not: a triple click does not read as another double
    // click.
    EXPECT_EQ(recorder.values(WindowEvent::Kind::MouseButton, "is-double-click"),
              (std::vector<double>{0, 0, 1, 1, 0, 0, 1, 1}));
    EXPECT_EQ(recorder.values(WindowEvent::Kind::MouseButton, "is-button-down"),
              (std::vector<double>{1, 0, 1, 0, 1, 0, 1, 0}));
    // The held buttons as they are after each event.
    EXPECT_EQ(recorder.values(WindowEvent::Kind::MouseButton, "is-button-l"),
              (std::vector<double>{1, 0, 1, 0, 1, 0, 1, 0}));

    const std::vector<Arg> secondPress = {{"button", std::int64_t{76}}, flag("is-button-down", true),
                                          flag("is-double-click", true), flag("is-button-l", true),
                                          flag("is-button-r", false), flag("is-alt", false),
                                          flag("is-ctrl", false),         flag("is-shift", false),
                                          {"x", 50.0},                    {"y", 60.0}};
    // Index 2 is the second press, after the first press and its release. Argument order and types
    // are part of the comparison.
    EXPECT_EQ(recorder.events[2].args, secondPress);

    // A pause ends the series.
    clock.advance(1'000'000'000);
    backend.pressButton(view, MouseButton::Left);
    EXPECT_EQ(recorder.events.back().number("is-double-click"), 0);
}

TEST_F(HeadlessWindows, CtrlClickStaysALeftClick)
{
    WindowEventRecorder recorder;
    const ViewId view = embedded(recorder);
    // The fields are alt, ctrl, shift, so this holds ctrl alone.
    backend.setModifiers({false, true, false});
    backend.pressButton(view, MouseButton::Left);
    backend.releaseButton(view, MouseButton::Left);
    ASSERT_EQ(recorder.events.size(), 2u);
    for (const WindowEvent& event : recorder.events) {
        EXPECT_EQ(event.name(), "mouse-button");
        EXPECT_EQ(event.number("button"), 76);
        EXPECT_EQ(event.number("is-ctrl"), 1);
        // find() is asked because the argument must be absent altogether, not merely 0.
        EXPECT_EQ(event.find("is-right-click-simulated"), nullptr);
    }
}

TEST_F(HeadlessWindows, MiddleAndSideButtons)
{
    struct Case {
        MouseButton button;
        const char* name;
        double code;
        double xbutton; // -1: no "xbutton"
    };
    // The two side buttons come under an event name of their own and carry an extra "xbutton",
    // whose values run against the button codes: Back is 3 with 2, Forward is 4 with 1.
    const Case cases[] = {
        {MouseButton::Middle, "mouse-button", 2, -1},
        {MouseButton::Back, "mouse-xbutton", 3, 2},
        {MouseButton::Forward, "mouse-xbutton", 4, 1},
        {MouseButton::Right, "mouse-button", 82, -1},
    };
    WindowEventRecorder recorder;
    const ViewId view = embedded(recorder);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Starting each row with an empty log lets index 0 below be this row's press.
        recorder.events.clear();
        backend.pressButton(view, c.button);
        backend.releaseButton(view, c.button);
        ASSERT_EQ(recorder.events.size(), 2u);
        for (const WindowEvent& event : recorder.events) {
            EXPECT_EQ(event.name(), c.name);
            EXPECT_EQ(event.number("button"), c.code);
            EXPECT_EQ(event.number("xbutton", -1), c.xbutton);
        }
        // Held state is reported for left and right through their flags; a middle or side button
        // pressed must not show up as the right one.
        EXPECT_EQ(recorder.events[0].number("is-button-r"), c.button == MouseButton::Right ? 1 : 0);
    }
}

TEST_F(HeadlessWindows, WheelAtThePointer)
{
    WindowEventRecorder recorder;
    const ViewId view = embedded(recorder);
    backend.setPointerPosition({12.5, 30});
    // Below the smallest distance that counts, so no event at all is sent, not one with delta 0.
    backend.scrollWheel(view, 0.005);
    EXPECT_TRUE(recorder.events.empty());
    backend.scrollWheel(view, -3.2);
    ASSERT_EQ(recorder.events.size(), 1u);
    // The event carries the pointer's place although no move was sent for it, and the distance of
    // -3.2 is cut down to its sign.
    const std::vector<Arg> expected = {{"delta", std::int64_t{-1}}, flag("is-button-l", false),
                                       flag("is-button-r", false),  flag("is-alt", false),
                                       flag("is-ctrl", false),      flag("is-shift", false),
                                       {"x", 12.5},                 {"y", 30.0}};
    EXPECT_EQ(recorder.events[0].args, expected);
    EXPECT_EQ(recorder.events[0].name(), "mouse-wheel");
}

TEST_F(HeadlessWindows, PlainMovesStopAfterAnExitUntilThePointerEnters)
{
    WindowEventRecorder recorder;
    const ViewId view = embedded(recorder);
    // This move arrives without a pointerEnters() before it: a new embedded view starts out as if
    // the pointer were inside.
    backend.movePointer(view, {1, 1});
    backend.pointerExits(view);
    backend.movePointer(view, {2, 2}); // dropped
    // The exit holds back plain moves, not buttons. While this button is held, moves count as a
    // drag and pass.
    backend.pressButton(view, MouseButton::Left);
    backend.movePointer(view, {3, 3}); // a drag still arrives
    backend.releaseButton(view, MouseButton::Left);
    backend.movePointer(view, {4, 4}); // dropped
    // Entering sends no event of its own; it just lets plain moves through again. The release
    // above did not do that, which is why the move to (4, 4) was lost.
    backend.pointerEnters(view);
    backend.movePointer(view, {5, 5});
    EXPECT_EQ(recorder.names(), (std::vector<std::string>{"mouse-move", "mouse-exit", "mouse-button", "mouse-move",
                                                          "mouse-button", "mouse-move"}));
    // Five moves went in and those to 2 and 4 were dropped. The middle one left is the drag, so it
    // alone has the left button set.
    EXPECT_EQ(recorder.values(WindowEvent::Kind::MouseMove, "x"), (std::vector<double>{1, 3, 5}));
    EXPECT_EQ(recorder.values(WindowEvent::Kind::MouseMove, "is-button-l"), (std::vector<double>{0, 1, 0}));
}

TEST_F(HeadlessWindows, WarpsMoveThePointerWithoutAnEvent)
{
    WindowEventRecorder recorder;
    const ViewId view = embedded(recorder);
    backend.movePointer(view, {10, 10});
    recorder.events.clear();
    // A warp changes the stored position and is logged in warps(), but the listener hears nothing,
    // so code that warps must not wait for a move event.
    backend.warpPointer({300, 400});
    backend.hideCursor();
    backend.hideCursor();
    backend.showCursor();
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_EQ(backend.pointerPosition(), (Point{300, 400}));
    EXPECT_EQ(backend.warps(), (std::vector<Point>{{300, 400}}));
    EXPECT_EQ(backend.hideCursorCalls(), 2);
    EXPECT_EQ(backend.showCursorCalls(), 1);
    // Two hides and one show leave the cursor visible. Calls are counted for the test but not
    // balanced against each other: a nesting count would still stand at 2 - 1 = 1 hide.
    EXPECT_FALSE(backend.isCursorHidden());
}

TEST_F(HeadlessWindows, KeysGoToTheViewMadeKey)
{
    WindowEventRecorder mainRecorder;
    WindowEventRecorder popupRecorder;
    const ViewId main = embedded(mainRecorder);
    const ViewId popup = ownWindow(popupRecorder, {10, 10, 50, 50}, WindowKind::Popup, main);

    // Nobody holds the keyboard: presses and releases stay the host's.
    EXPECT_FALSE(backend.keyDown(main, NamedKey::None, U'a'));
    EXPECT_FALSE(backend.keyUp(main));
    EXPECT_TRUE(mainRecorder.events.empty());

    // keyDown() and keyUp() return whether the key was taken from the host. That depends on a view
    // holding the keyboard, not on an event being sent, as the dead key below shows.
    backend.makeKey(main);
    struct Case {
        NamedKey key;
        char32_t character;
        double code;
    };
    // Keypad Enter comes with the character of Return here and still gives 0xE006, because the
    // named key decides the code.
    const Case cases[] = {{NamedKey::Return, U'\r', 0xE006},
                          {NamedKey::KeypadEnter, U'\r', 0xE006},
                          {NamedKey::None, U'a', 97},
                          {NamedKey::None, U'\U0001F600', 0x1F600}};
    for (const Case& c : cases) {
        EXPECT_TRUE(backend.keyDown(main, c.key, c.character));
    }
    EXPECT_TRUE(backend.keyDown(main, NamedKey::None, 0)) << "a dead key is taken and sends nothing";
    EXPECT_TRUE(backend.keyUp(main)) << "releases are swallowed while we hold the keyboard";
    // Four codes for five presses and a release: the dead key and the release were taken without
    // adding an event.
    EXPECT_EQ(mainRecorder.values(WindowEvent::Kind::KeyPress, "keycode"),
              (std::vector<double>{0xE006, 0xE006, 97, 0x1F600}));

    // Another window holds the keyboard: a key typed where the system put it reaches the holder.
    mainRecorder.events.clear();
    backend.makeKey(popup);
    backend.setModifiers({false, false, true});
    EXPECT_TRUE(backend.keyDown(main, NamedKey::None, U'A'));
    EXPECT_TRUE(mainRecorder.events.empty());
    ASSERT_EQ(popupRecorder.events.size(), 1u);
    // The code is that of the character passed in, 65 for U'A'. Shift is told beside it and does
    // not alter it.
    EXPECT_EQ(popupRecorder.events[0].number("keycode"), 65);
    EXPECT_EQ(popupRecorder.events[0].number("is-shift"), 1);

    // The holder lost its view: keys are dropped, not handed to the host, until it is released.
    backend.destroyView(popup);
    EXPECT_TRUE(backend.keyDown(main, NamedKey::None, U'b'));
    EXPECT_TRUE(mainRecorder.events.empty());
    backend.releaseKey(main); // not the holder: changes nothing
    // destroyView() leaves the holder's id in place, so keyView() can name a view that no longer
    // exists. Whoever destroys the holder has to release the key as well, or the host goes on
    // getting no keys.
    EXPECT_EQ(backend.keyView(), popup);
    backend.releaseKey(popup);
    EXPECT_EQ(backend.keyView(), 0u);
    EXPECT_FALSE(backend.keyDown(main, NamedKey::None, U'b'));
}

TEST_F(HeadlessWindows, FocusLossAndTwoDroppedFiles)
{
    WindowEventRecorder recorder;
    const ViewId view = embedded(recorder, true);
    backend.focusLost(view);
    backend.setPointerPosition({40, 41});
    // The paths arrive as arguments named by their index, followed by their count and the
    // pointer's place. A space in a path or a name made of digits changes nothing: both stay
    // strings.
    EXPECT_TRUE(backend.dropFiles(view, {"/tmp/a b/preset.cpf", "/tmp/123"}));
    ASSERT_EQ(recorder.events.size(), 2u);
    EXPECT_EQ(recorder.events[0].name(), "focus-lost");
    EXPECT_EQ(recorder.events[1].name(), "drop-files");
    const std::vector<Arg> expected = {{"0", std::string("/tmp/a b/preset.cpf")},
                                       {"1", std::string("/tmp/123")},
                                       {"count", std::int64_t{2}},
                                       {"x", 40.0},
                                       {"y", 41.0}};
    EXPECT_EQ(recorder.events[1].args, expected);

    WindowEventRecorder plainRecorder;
    const ViewId plain = embedded(plainRecorder);
    // This view was created without acceptsDrops, so the drop is refused: false is returned and no
    // event sent.
    EXPECT_FALSE(backend.dropFiles(plain, {"/tmp/x"}));
    EXPECT_TRUE(plainRecorder.events.empty());
}

TEST_F(HeadlessWindows, RequestsOfOneTurnGiveOnePaintOfTheirUnion)
{
    WindowEventRecorder recorder;
    ViewOptions options;
    options.parent = 7;
    options.frame = {0, 0, 300, 200};
    const ViewId view = backend.createView(options, &recorder);
    // Creation has already asked for a paint of the whole view, and this smaller request falls
    // inside it, so one full paint covers both.
    backend.setNeedsDisplay(view, {10, 10, 5, 5});
    loop.pump();
    ASSERT_EQ(recorder.events.size(), 1u) << "a new view is painted once, in full";
    EXPECT_EQ(recorder.events[0].args, paintArgs(0, 0, 300, 200));

    recorder.events.clear();
    // The first rectangle starts at (10, 20); the second is cut from (350, 250) to the view's
    // corner (300, 200). The union is 300 - 10 = 290 wide and 200 - 20 = 180 high. Had the empty
    // request counted, its corner (5, 5) would have stretched the area.
    backend.setNeedsDisplay(view, {10, 20, 100, 50});
    backend.setNeedsDisplay(view, {250, 150, 100, 100}); // reaches past the view's bounds
    backend.setNeedsDisplay(view, {5, 5, 0, 10});        // empty: nothing
    loop.pump();
    // A second turn shows that the paint used up the requests; a leftover would add a second
    // event.
    loop.pump();
    ASSERT_EQ(recorder.events.size(), 1u);
    EXPECT_EQ(recorder.events[0].args, paintArgs(10, 20, 290, 180));
    // The count runs over the view's whole life: the first full paint and this one. Clearing the
    // recorder does not touch it.
    EXPECT_EQ(backend.window(view)->paintCount, 2);

    // A request made while painting waits for the next turn.
    recorder.events.clear();
    // Lets the reaction ask for a paint once. Without it each paint would request the next one,
    // turn after turn.
    bool again = true;
    recorder.onPaint = [&](const WindowEvent&) {
        if (again) {
            again = false;
            backend.setNeedsDisplay(view, {0, 0, 1, 1});
        }
    };
    backend.setNeedsDisplay(view, {0, 0, 2, 2});
    loop.pump();
    EXPECT_EQ(recorder.events.size(), 1u);
    loop.pump();
    EXPECT_EQ(recorder.events.size(), 2u);
}

TEST_F(HeadlessWindows, PaintDrawsIntoTheViewsSurfaceInDevicePixels)
{
    backend.setScreens({Screen{{0, 0, 1000, 800}, {0, 0, 1000, 760}, 2.0}});
    WindowEventRecorder recorder;
    recorder.onPaint = [&](const WindowEvent&) {
        // The reaction is set before the view exists, so it uses the id 1 directly; the check on
        // createView() below confirms that the first view of a new backend gets that id.
        PresentTarget* target = backend.presentTarget(1);
        ASSERT_NE(target, nullptr);
        PlatformImage* image = PlatformImage::create(2, 1);
        ASSERT_NE(image, nullptr);
        // Numbers the 8 bytes of the two pixels 1 to 8. Read back, the first pixel is 0x04030201,
        // with its first byte lowest, so a swap of bytes or pixels would show.
        for (int i = 0; i < 8; ++i) {
            image->pixels()[i] = static_cast<std::uint8_t>(i + 1);
        }
        // The target place (5, 3) is in device pixels: the scale of 2 enlarges the surface but
        // neither moves nor stretches what is presented.
        target->present(*image, 0, 0, 2, 1, 5, 3);
        // The image goes right after the present, so the surface needs its own copy of the pixels
        // for the reads after the turn.
        PlatformImage::destroy(image);
    };
    ViewOptions options;
    options.parent = 7;
    options.frame = {0, 0, 30.25, 20};
    ASSERT_EQ(backend.createView(options, &recorder), 1u);
    loop.pump();
    HeadlessPresentTarget* surface = backend.surface(1);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->width(), 61); // 60.5 rounds away from zero
    EXPECT_EQ(surface->height(), 40);
    EXPECT_EQ(surface->pixel(5, 3), 0x04030201u);
    EXPECT_EQ(surface->pixel(6, 3), 0x08070605u);
}

TEST_F(HeadlessWindows, AViewOrBackendGoneBeforeItsTurnGetsNothing)
{
    auto recorder = std::make_unique<WindowEventRecorder>();
    ViewOptions options;
    options.parent = 7;
    options.frame = {0, 0, 100, 100};
    const ViewId view = backend.createView(options, recorder.get());
    backend.setNeedsDisplay(view, {0, 0, 10, 10});
    backend.destroyView(view);
    recorder.reset(); // a call reaching it now would touch freed memory
    // Destroying the view does not take its pending work off the loop. pump() still returns 1, a
    // single piece for both the creation and the extra request, and that piece has to find the
    // view gone.
    EXPECT_EQ(loop.pump(), 1u);
    EXPECT_FALSE(backend.isViewAlive(view));

    // The back-end itself goes with a paint and a file panel answer pending.
    WindowEventRecorder survivor;
    bool answered = false;
    {
        // The inner scope ends this backend while the shared loop lives on with its work pending.
        // The recorder and the flag lie outside it, so a late call would show in the checks below.
        HeadlessWindowBackend doomed(loop);
        doomed.createView(options, &survivor);
        doomed.showFilePanel(FilePanelRequest{}, [&](const WindowBackend::FilePanelAnswer&) { answered = true; });
    }
    loop.pump();
    EXPECT_TRUE(survivor.events.empty());
    EXPECT_FALSE(answered);
}

TEST_F(HeadlessWindows, ADestroyedViewHearsNoCloseWindow)
{
    WindowEventRecorder recorder;
    const ViewId closing = ownWindow(recorder, {100, 100, 50, 50});
    const ViewId destroyed = ownWindow(recorder, {100, 100, 50, 50});
    backend.orderFront(closing);
    backend.orderFront(destroyed);
    // Ordering in makes both windows paint; those events are taken out of the way before the
    // closes are tested.
    loop.pump();
    recorder.events.clear();

    backend.closeWindow(closing);
    backend.closeWindow(destroyed);
    EXPECT_TRUE(recorder.events.empty()) << "the release arrives on a later turn";
    // Destroyed between the request to close and the turn that would report it, so this window's
    // notice is dropped and one "close-window" remains.
    backend.destroyView(destroyed);
    loop.pump();
    EXPECT_EQ(recorder.names(), std::vector<std::string>{"close-window"});
    // Closing ends the view by itself, without a destroyView() call, so its id must not be counted
    // on after the notice.
    EXPECT_FALSE(backend.isViewAlive(closing));

    // Released views take no more input.
    backend.pressButton(closing, MouseButton::Left);
    EXPECT_EQ(recorder.events.size(), 1u);

    WindowEventRecorder embeddedRecorder;
    const ViewId inHost = embedded(embeddedRecorder);
    // Unlike closeWindow(), this reports within the call: the event is there without a turn of the
    // loop.
    backend.releaseView(inHost); // the host let go of its window
    EXPECT_EQ(embeddedRecorder.names(), std::vector<std::string>{"close-window"});
}

TEST_F(HeadlessWindows, OwnWindowsAreRecordsShownWhenOrderedIn)
{
    WindowEventRecorder recorder;
    const ViewId owner = embedded(recorder);
    // Both windows write to the same recorder as the embedded view, so the checks below count
    // events over all three.
    const ViewId popup = ownWindow(recorder, {100, 50, 80, 40}, WindowKind::Popup, owner);
    const ViewId modal = ownWindow(recorder, {300, 300, 80, 40}, WindowKind::Modal);
    loop.pump();
    EXPECT_TRUE(recorder.events.empty()) << "a window not ordered in is not painted";

    backend.orderFront(popup);
    backend.orderFront(modal);
    backend.orderFront(popup);
    // The list runs from front to back. The popup, ordered in first and again last, appears once
    // and at the front.
    EXPECT_EQ(backend.windowOrder(), (std::vector<ViewId>{popup, modal}));
    loop.pump();
    // One paint for each window: ordering the popup in twice does not paint it twice.
    EXPECT_EQ(recorder.values(WindowEvent::Kind::Paint, "width"), (std::vector<double>{80, 80}));

    const auto record = backend.window(popup);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->kind, WindowKind::Popup);
    EXPECT_EQ(record->owner, owner);
    EXPECT_EQ(record->frame, (Rect{100, 50, 80, 40}));
    EXPECT_TRUE(record->visible);

    // Hidden windows keep their requests until they show again.
    recorder.events.clear();
    // Miniaturizing and ordering out both take a window out of windowOrder(), though the view
    // lives on.
    backend.miniaturize(modal);
    backend.orderOut(popup);
    EXPECT_TRUE(backend.windowOrder().empty());
    backend.setNeedsDisplay(popup, {0, 0, 5, 5});
    loop.pump();
    EXPECT_TRUE(recorder.events.empty());
    backend.orderFront(modal);
    // Ordering a miniaturized window to the front also restores it.
    EXPECT_FALSE(backend.window(modal)->miniaturized);
    loop.pump();
    // This is the modal window's paint, which showing it again brought about with no
    // setNeedsDisplay() call. The popup is still ordered out, and its request goes on waiting.
    EXPECT_EQ(recorder.events.size(), 1u);
}

TEST_F(HeadlessWindows, FramesSizesAndARefusedWidth)
{
    WindowEventRecorder recorder;
    const ViewId view = ownWindow(recorder, {100, 100, 200, 100});
    backend.orderFront(view);
    loop.pump();
    recorder.events.clear();

    // Frame, view size and surface change within the call; just the repaint waits for a turn.
    backend.setWindowFrame(view, {120, 90, 250, 150});
    EXPECT_EQ(backend.windowFrame(view), (Rect{120, 90, 250, 150}));
    EXPECT_EQ(backend.viewSize(view), (Size{250, 150}));
    EXPECT_EQ(backend.viewScreenTopLeft(view), (Point{120, 90}));
    EXPECT_EQ(backend.surface(view)->width(), 250);
    loop.pump();
    EXPECT_EQ(recorder.values(WindowEvent::Kind::Paint, "height"), std::vector<double>{150})
        << "a resized view needs display in full";

    // A window system may turn down a size, and this imitates it: asked for 400 the window stays
    // 250 wide, while 399 is accepted. Callers have to read the frame back instead of assuming the
    // one they asked for.
    backend.refuseWidth(view, 400);
    backend.setWindowFrame(view, {120, 90, 400, 150});
    EXPECT_EQ(backend.windowFrame(view).width, 250);
    backend.setWindowFrame(view, {120, 90, 399, 150});
    EXPECT_EQ(backend.windowFrame(view).width, 399);

    // A move keeps the size and a resize keeps the top left corner, so the two together give (10,
    // 20, 60, 70).
    backend.userMoveWindow(view, {10, 20});
    backend.userResizeWindow(view, {60, 70});
    EXPECT_EQ(backend.windowFrame(view), (Rect{10, 20, 60, 70}));

    // An embedded view lies at its host window's place and takes only sizes.
    WindowEventRecorder hostRecorder;
    const ViewId inHost = embedded(hostRecorder);
    backend.setParentOrigin(7, {500, 400});
    // The size 320 x 240 is taken, but the origin (1, 2) is ignored in favour of the host window's
    // (500, 400).
    backend.setWindowFrame(inHost, {1, 2, 320, 240});
    EXPECT_EQ(backend.windowFrame(inHost), (Rect{500, 400, 320, 240}));
    EXPECT_EQ(backend.viewScreenTopLeft(inHost), (Point{500, 400}));
}

TEST_F(HeadlessWindows, AWindowAcrossTwoScreensBelongsToTheOneHoldingMoreOfIt)
{
    const Screen left{{0, 0, 1000, 800}, {0, 25, 1000, 775}, 1.0};
    const Screen right{{1000, 0, 1000, 800}, {1000, 0, 1000, 800}, 2.0};
    backend.setScreens({left, right}, 0);
    // The rectangle spans x 900 to 1200: 100 of its width lies on the left screen and 200 on the
    // right, so index 1 wins. From 850 to 1150 it is 150 on each, the tie below.
    EXPECT_EQ(screenHoldingMost(backend.screens(), {900, 100, 300, 100}), 1u);
    EXPECT_EQ(screenHoldingMost(backend.screens(), {850, 100, 300, 100}), 0u) << "a tie goes to the earlier screen";
    EXPECT_EQ(screenHoldingMost(backend.screens(), {-500, -500, 10, 10}), std::nullopt);
    // A screen's right edge is not part of it: x = 1000 belongs to the right screen alone, and x =
    // 2000 to neither.
    EXPECT_EQ(screenContaining(backend.screens(), {1000, 0}), 1u);
    EXPECT_EQ(screenContaining(backend.screens(), {2000, 0}), std::nullopt);

    WindowEventRecorder recorder;
    // Spans x 700 to 900, wholly on the left screen, hence the scale of 1.
    const ViewId view = ownWindow(recorder, {700, 100, 200, 100});
    EXPECT_EQ(backend.backingScale(view), 1.0);
    backend.orderFront(view);
    loop.pump();
    recorder.events.clear();

    // The user drags it mostly onto the right screen: the scale follows at once.
    backend.userMoveWindow(view, {950, 100});
    EXPECT_EQ(recorder.names(), std::vector<std::string>{"update-pixel-size"});
    EXPECT_EQ(backend.backingScale(view), 2.0);
    EXPECT_EQ(backend.surface(view)->width(), 400);
    loop.pump();
    EXPECT_EQ(recorder.names(), (std::vector<std::string>{"update-pixel-size", "paint"}));

    // Moved back by the window's own call: the change is told on a later turn.
    recorder.events.clear();
    // The listener is not called from inside setWindowFrame(), so code that moves its own window
    // is not re-entered and has to expect the old scale's notice to be replaced a turn later.
    backend.setWindowFrame(view, {100, 100, 200, 100});
    EXPECT_TRUE(recorder.events.empty());
    loop.pump();
    EXPECT_EQ(recorder.names(), std::vector<std::string>{"update-pixel-size"});
    // The paint takes one more turn, after the listener has heard of the new scale. A single
    // pump() would not show both.
    loop.pump();
    EXPECT_EQ(recorder.names(), (std::vector<std::string>{"update-pixel-size", "paint"}));

    // An injected change of the screen's scale.
    recorder.events.clear();
    // No window moves here. The event comes within the call, and the surface is already 100 * 1.5
    // = 150 pixels high.
    backend.changeBackingScale(view, 1.5);
    EXPECT_EQ(recorder.names(), std::vector<std::string>{"update-pixel-size"});
    EXPECT_EQ(backend.surface(view)->height(), 150);
}

TEST_F(HeadlessWindows, FilePanelsAreAnsweredOnALaterTurn)
{
    // Scripted answers are handed out in the order of the panels. This one goes to the first
    // panel; the second finds none left and counts as cancelled.
    backend.queueFilePanelAnswer(std::vector<std::string>{"/home/u/a.cpf", "/home/u/b.cpf"});
    std::vector<WindowBackend::FilePanelAnswer> answers;
    FilePanelRequest open;
    open.multiSelect = true;
    open.filters = {{"cpf", "Compressed preset files"}};
    FilePanelRequest save;
    save.mode = FilePanelRequest::Mode::Save;
    save.proposedName = "Hall.cpf";
    const auto first = backend.showFilePanel(open, [&](const auto& answer) { answers.push_back(answer); });
    const auto second = backend.showFilePanel(save, [&](const auto& answer) { answers.push_back(answer); });
    EXPECT_EQ(second, first + 1);
    // Even an answer that is already queued is not given inside showFilePanel(), so the caller has
    // the returned id before its callback runs.
    EXPECT_TRUE(answers.empty());
    loop.pump();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0], (std::vector<std::string>{"/home/u/a.cpf", "/home/u/b.cpf"}));
    EXPECT_EQ(answers[1], std::nullopt) << "no scripted answer: cancelled";
    // Requests are kept whole and in order, so mode, filters and proposed name can all be checked
    // afterwards.
    EXPECT_EQ(backend.filePanelRequests(), (std::vector<FilePanelRequest>{open, save}));

    EXPECT_TRUE(backend.openUrl("https://example.org/a b").opened);
    EXPECT_EQ(backend.openedUrls(), std::vector<std::string>{"https://example.org/a b"});
    const kep::platform::HelperFailure missing{kep::platform::HelperFailure::Reason::ProgramMissing, "xdg-open",
                                               "xdg-utils", ""};
    backend.setUrlOpenFailure(missing);
    // The scripted failure is handed back in the result, and the address is not added to
    // openedUrls(): the list holds what was opened, not what was tried.
    EXPECT_EQ(backend.openUrl("https://example.org/b"), (kep::platform::UrlOpenResult{false, missing}));
    EXPECT_EQ(backend.openedUrls().size(), 1u);
}

} // namespace
