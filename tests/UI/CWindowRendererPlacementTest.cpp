// Native windows of the renderer: when "content-ready" shows a window, where it goes (alignment to
// the opener, the pointer, the host window), how an own window is kept on its screen, and when a
// new frame reaches the back-end.

#include "UI/RenderTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace kep;
using glent::test::Attrs;
using glent::test::fillNode;
using glent::test::RecordingRenderer;
using platform::Point;
using platform::Rect;

// Each test opens windows through the fixture, steers them with named events and attribute
// changes, and compares what the renderer reports with the frames the recorder holds. pump()
// brings a shown window to its first paint, while tick() runs the render-timer event by hand, so a
// test can look at the state just before and just after one frame.
class WindowPlacementTest : public glent::test::RenderFixture {
protected:
    static CError* tick(RecordingRenderer* w) { return w->runEvent(CString("render-timer")); }
};

TEST_F(WindowPlacementTest, ARootWithoutSizeIsShownByTheFirstContentReadyAfterItGotOne)
{
    // Opening succeeds without a size; the window just stays unshown, so a null pointer here would
    // mean a real failure, not a missing size.
    RecordingRenderer* w = openWindow(ui, "w");
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(w->isShown());
    EXPECT_EQ(w->getContentView(), 0u);
    EXPECT_FALSE(recorder.window(1).has_value()) << "no native view was made";

    ASSERT_TRUE(set(w->getRootView(), "width", "200").empty());
    ASSERT_TRUE(set(w->getRootView(), "height", "100").empty());
    // The layout has to run before content-ready, because it turns the two attributes into the
    // size the show works with.
    ASSERT_EQ(w->getRootView()->updateLayout(), nullptr);
    ASSERT_EQ(w->runEvent(CString("content-ready")), nullptr);
    ASSERT_TRUE(w->isShown());
    const Rect frame = recorder.windowFrame(w->getContentView());
    EXPECT_EQ(frame.width, 200);
    EXPECT_EQ(frame.height, 100);
}

TEST_F(WindowPlacementTest, AnInvalidAlignmentLeavesTheWindowUnshown)
{
    // Case counts as well: "Center" is refused like an unknown word.
    for (const char* alignment : {"middle", "", "Center"}) {
        const std::string name = std::string("bad-") + (alignment[0] != '\0' ? alignment : "empty");
        EXPECT_EQ(openWindow(ui, name.c_str(), {{"window-alignment", alignment}, {"width", "200"}, {"height", "100"}}),
                  nullptr);
        // release() hands the error over and empties lastError, so the next round can't read the
        // message of this one.
        const auto lines = glent::test::takeLines(lastError.release());
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], std::string("Invalid window alignment '") + alignment + "'");
        // openWindow returned null, yet the root view stays in the tree, so the renderer can still
        // be reached by name and checked for leftovers.
        CObject* rootView = ui->findChild(CString(name.c_str()));
        ASSERT_NE(rootView, nullptr);
        auto* renderer = static_cast<RecordingRenderer*>(rootView->findChild(CString("window-renderer")));
        EXPECT_FALSE(renderer->isShown()) << alignment;
        EXPECT_EQ(renderer->getContentView(), 0u) << alignment;
    }
    EXPECT_TRUE(recorder.windowOrder().empty());
}

TEST_F(WindowPlacementTest, ABottomPopupOpensAboveItsOpenerNearTheScreenBottomOrFromTheLowerHalf)
{
    // The screen's visible frame is 0, 0, 1920 x 1040: a popup may reach down to 990 and up to 50.
    struct Case {
        const char* what;
        double hostY;   // the editor's top on the screen
        int openerY;    // the opener's top in the editor (300 high)
        // A screen coordinate, not an offset in the editor: the second case asks for 500 with the
        // editor at 100 and gets 500.
        int windowY;    // where the popup was asked to open
        // Above means the opener's top on the screen less the popup's height of 100. In the first
        // case 900 + 100 = 1000 passes 990, so the popup goes to 800 + 50 - 100 = 750. In the
        // fourth 960 + 100 = 1060 passes it too, but above would be 0 + 100 - 100 = 0, less than
        // 50, so 960 stays.
        double expectedY;
    } cases[] = {
        {"too close to the bottom: above", 800, 50, 900, 800 + 50 - 100},
        {"room below, opener in the upper half: below", 100, 50, 500, 500},
        {"opener in the lower half: above despite room", 100, 250, 400, 100 + 250 - 100},
        {"above would come within 50 of the top: below", 0, 100, 960, 960},
        {"lower half, top exactly 50 points down", 0, 250, 300, 150},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The name is part of the opener's path built below, so the popup of each round finds the
        // opener of its own editor.
        const std::string name = "editor" + std::to_string(n++);
        // The host's origin is set before anything opens, since it enters the opener's place on
        // the screen.
        recorder.setParentOrigin(kHostWindow, Point{0, c.hostY});
        RecordingRenderer* main = openEditor(400, 300, {fillNode("opener", 10, c.openerY, 100, 20)}, {}, false,
                                             name.c_str());
        ASSERT_NE(main, nullptr);
        const std::string opener = "ui." + name + ".opener";
        RecordingRenderer* popup = openWindow(main->getRootView(), "popup",
                                              {{"is-popup-window", "true"},
                                               {"window-alignment", "bottom"},
                                               {"opener", opener},
                                               {"window-x", "30"},
                                               {"window-y", std::to_string(c.windowY)},
                                               {"width", "150"},
                                               {"height", "100"}});
        ASSERT_NE(popup, nullptr);
        EXPECT_EQ(popup->getY(), c.expectedY);
        EXPECT_EQ(recorder.windowFrame(popup->getContentView()).y, c.expectedY);
        // The popup hangs below the editor's root view, so destroying that view takes both along.
        // The pump then lets deferred work finish before the next editor opens.
        main->getRootView()->destroy();
        pump();
    }
}

TEST_F(WindowPlacementTest, ACursorWindowOpensBesideThePointer)
{
    // The pointer is placed before the window opens; the window lands 5 to the right of it and 3
    // below.
    sharedData->getHIDInfo().x = 300;
    sharedData->getHIDInfo().y = 400;
    RecordingRenderer* w = openWindow(ui, "w", {{"window-alignment", "cursor"}, {"width", "120"}, {"height", "80"}});
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->getX(), 305);
    EXPECT_EQ(w->getY(), 403);
    // The chosen place is written back to the attributes, so they agree with the native frame.
    EXPECT_EQ(w->getAttrDouble("x"), 305);
    EXPECT_EQ(w->getAttrDouble("y"), 403);
    EXPECT_EQ(recorder.windowFrame(w->getContentView()), (Rect{305, 403, 120, 80}));
}

TEST_F(WindowPlacementTest, AnOwnWindowIsPulledBackOnlyWhenMostOfItLeftTheScreen)
{
    // Visible frame 0, 0, 1920 x 1040; 80 % of it is 1536 x 832.
    RecordingRenderer* small = openWindow(ui, "small", {{"width", "300"}, {"height", "200"}});
    RecordingRenderer* wide = openWindow(ui, "wide", {{"width", "1600"}, {"height", "200"}});
    RecordingRenderer* tall = openWindow(ui, "tall", {{"width", "300"}, {"height", "900"}});
    ASSERT_NE(small, nullptr);
    ASSERT_NE(wide, nullptr);
    ASSERT_NE(tall, nullptr);
    struct Case {
        RecordingRenderer* window;
        Point at;
        // With a width of 300, x = -200 leaves 100 points visible, exactly a third, and stays;
        // -201 leaves 99 and snaps flush to 0. On the right the flush place is 1920 - 300 = 1620.
        // With a height of 200, y = 973 leaves 67 points, just over a third, and 974 leaves 66, so
        // it returns to 1040 - 200 = 840. The top edge has no such tolerance: -1 is already
        // corrected.
        Point expected;
        const char* what;
    } cases[] = {
        {small, {100, 100}, {100, 100}, "on the screen"},
        {small, {-200, 100}, {-200, 100}, "two thirds off the left edge"},
        {small, {-201, 100}, {0, 100}, "more than two thirds off the left edge"},
        {small, {1820, 100}, {1820, 100}, "two thirds off the right edge"},
        {small, {1821, 100}, {1620, 100}, "more than two thirds off the right edge"},
        {small, {100, 973}, {100, 973}, "less than two thirds below the bottom"},
        {small, {100, 974}, {100, 840}, "more than two thirds below the bottom"},
        {small, {100, -1}, {100, 0}, "above the top"},
        {wide, {-1000, -50}, {-1000, -50}, "wider than 80 %"},
        {tall, {-250, 500}, {-250, 500}, "higher than 80 %"},
    };
    for (const Case& c : cases) {
        const platform::ViewId view = c.window->getContentView();
        // The recorder moves the native frame first, as a user's drag would; moveWindow() then
        // decides whether that place may stay.
        recorder.userMoveWindow(view, c.at);
        ASSERT_EQ(c.window->moveWindow(), nullptr) << c.what;
        const Rect frame = recorder.windowFrame(view);
        EXPECT_EQ(frame.x, c.expected.x) << c.what;
        EXPECT_EQ(frame.y, c.expected.y) << c.what;
    }
}

TEST_F(WindowPlacementTest, ASizeChangeWaitsForTheNextTickOnceShownAndAMoveIsAppliedAtOnce)
{
    RecordingRenderer* w = openWindow(ui, "w", {{"width", "300"}, {"height", "200"}, {"window-x", "40"}, {"window-y", "50"}});
    ASSERT_NE(w, nullptr);
    const platform::ViewId view = w->getContentView();
    ASSERT_EQ(recorder.windowFrame(view), (Rect{40, 50, 300, 200}));

    // Not painted yet: the frame follows at once.
    ASSERT_TRUE(set(w->getRootView(), "width", "310").empty());
    ASSERT_EQ(w->getRootView()->updateLayout(), nullptr);
    EXPECT_EQ(recorder.windowFrame(view), (Rect{40, 50, 310, 200}));

    // The first paint is the turning point: before it a layout changes the native frame directly,
    // after it a new size is held back until a render tick.
    pump();
    ASSERT_EQ(w->getPaintCount(), 1);
    ASSERT_TRUE(set(w->getRootView(), "width", "330").empty());
    ASSERT_EQ(w->getRootView()->updateLayout(), nullptr);
    EXPECT_EQ(recorder.windowFrame(view).width, 310) << "painted: the size waits for the tick";
    ASSERT_EQ(tick(w), nullptr);
    EXPECT_EQ(recorder.windowFrame(view), (Rect{40, 50, 330, 200}));

    ASSERT_EQ(w->setAttrDouble(CString("x"), 70, true), nullptr);
    EXPECT_EQ(recorder.windowFrame(view), (Rect{70, 50, 330, 200})) << "a move needs no tick";
}

TEST_F(WindowPlacementTest, TheEmbeddedMainWindowSitsAtTheHostWindowsOrigin)
{
    // The requested 300, 200 has no effect on an embedded window, whose frame is relative to its
    // host.
    RecordingRenderer* w = openEditor(300, 200, {}, {{"window-x", "300"}, {"window-y", "200"}});
    ASSERT_NE(w, nullptr);
    const platform::ViewId view = w->getContentView();
    const auto record = recorder.window(view);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->parent, kHostWindow);
    EXPECT_EQ(record->frame, (Rect{0, 0, 300, 200}));

    pump(); // the first paint applies the frame
    EXPECT_EQ(w->getAppliedFrame(), (CIntRect{0, 0, 300, 200}));
    // Setting the attribute later succeeds without an error, but neither the applied nor the
    // native frame follows.
    ASSERT_EQ(w->setAttrDouble(CString("x"), 500, true), nullptr);
    EXPECT_EQ(w->getAppliedFrame(), (CIntRect{0, 0, 300, 200}));
    EXPECT_EQ(recorder.window(view)->frame, (Rect{0, 0, 300, 200}));
}

TEST_F(WindowPlacementTest, TearingDownReleasesTheViewTheTimersAndTheKeyboardAndAShowStartsAfresh)
{
    RecordingRenderer* w = openWindow(ui, "w", {{"width", "300"}, {"height", "200"}});
    ASSERT_NE(w, nullptr);
    pump();
    ASSERT_EQ(w->getPaintCount(), 1);
    // The id is kept because the renderer forgets it on teardown, and the checks below need it to
    // tell the old view from the new one.
    const platform::ViewId view = w->getContentView();
    // The window takes the keyboard first, so the teardown has a slot to clear; otherwise the
    // check for an empty slot would prove nothing.
    CWindowSharedData::grabKeyboard(w);

    w->destroyNativeWindow(true);
    EXPECT_FALSE(w->isShown());
    EXPECT_EQ(w->getContentView(), 0u);
    EXPECT_FALSE(recorder.isViewAlive(view));
    EXPECT_EQ(w->getPaintCount(), 0);
    EXPECT_EQ(w->getRenderTimer(), nullptr);
    EXPECT_EQ(CWindowSharedData::getKeyboardWindow(), nullptr);

    // The same event that showed the window the first time shows it again, with a new native view
    // and a paint count that starts from 0.
    ASSERT_EQ(w->runEvent(CString("content-ready")), nullptr);
    ASSERT_TRUE(w->isShown());
    EXPECT_NE(w->getContentView(), view);
    pump();
    EXPECT_EQ(w->getPaintCount(), 1) << "the next paint is a first paint again";
}

} // namespace
