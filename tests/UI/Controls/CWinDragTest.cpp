// Window drag frames on a headless window scripted through raw input: the window follows the
// pointer from where both were at the press, a release keeps it on screen, a non-draggable window
// only runs the frame's press and release commands, and a drag whose release went elsewhere (a
// cancel, or a move without the left button) ends as a release ends it. Also the error message
// window's copy to the clipboard.

#include "UI/Controls/CWinDrag.h"
#include "UI/Controls/CWinErrorMessage.h"

#include "Core/CClipboard.h"
#include "Core/TextTestSupport.h"
#include "UI/CHIDInfo.h"
#include "UI/Controls/ControlTestSupport.h"
#include "UI/InputTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using glent::test::Attrs;
using glent::test::ProbeObject;
using glent::test::RecordingRenderer;
using glent::test::takeLines;
using kep::CString;
using kep::platform::Rect;

class WinDragTest : public glent::test::ControlFixtureOn<glent::test::InputFixture> {
protected:
    void SetUp() override
    {
        ControlFixtureOn::SetUp();
        for (const char* name : {"presses", "moves", "releases", "cancels"}) {
            ASSERT_NE(add(ui, name, "test:probe"), nullptr);
        }
    }

    ProbeObject* probe(const char* name) { return static_cast<ProbeObject*>(ui->findChild(CString(name))); }

    // A 200 x 100 window at (x, y) whose root is a frame of tag, intercepting the pointer as the
    // window templates' roots do, with view commands that note its mouse events on the probes.
    RecordingRenderer* dragWindow(double x, double y, bool draggable, const char* tag = "ui:window-drag",
                                  Attrs more = {})
    {
        Attrs attrs{{"is-window-draggable", draggable ? "true" : "false"}, {"is-intercepting", "true"}};
        attrs.insert(attrs.end(), more.begin(), more.end());
        RecordingRenderer* w = inputWindow("w", x, y, 200, 100, attrs, {}, tag);
        if (w == nullptr) {
            return nullptr;
        }
        const std::pair<const char*, const char*> commands[] = {
            {"mouse-press", "ui.presses"}, {"mouse-move", "ui.moves"}, {"mouse-release", "ui.releases"},
            {"mouse-cancel", "ui.cancels"}};
        for (const auto& [event, target] : commands) {
            EXPECT_NE(make(w->getRootView(), event, {{"on-event", event}, {"run-event", "probe"}, {"run-event-target", target}},
                           "ui:view-command"),
                      nullptr);
        }
        w->events.clear();
        return w;
    }

    kep::CWinDrag* frameOf(RecordingRenderer* w) { return dynamic_cast<kep::CWinDrag*>(w->getRootView()); }
    Rect frame(RecordingRenderer* w) { return backend.window(nativeView(w))->frame; }
    static long constrains(RecordingRenderer* w)
    {
        return std::count(w->events.begin(), w->events.end(), "constrain-window");
    }
    std::size_t calls(const char* probeName) { return probe(probeName)->calls.size(); }
};

TEST_F(WinDragTest, TheWindowFollowsThePointerFromThePressPositionsAndIsConstrainedOnRelease)
{
    RecordingRenderer* w = dragWindow(300, 200, true);
    ASSERT_NE(w, nullptr);
    ASSERT_NE(frameOf(w), nullptr);
    moveTo(w, 310, 210);
    press(w);
    ASSERT_TRUE(frameOf(w)->isDragging());
    // Intermediate moves, one far outside the window where only the capture keeps them coming.
    moveTo(w, 320, 215);
    EXPECT_EQ(frame(w), (Rect{310, 205, 200, 100}));
    moveTo(w, 900, 700);
    moveTo(w, 335, 220);
    EXPECT_EQ(frame(w), (Rect{325, 210, 200, 100}));
    EXPECT_EQ(w->getAttrDouble("x"), 325);
    EXPECT_EQ(w->getAttrDouble("y"), 210);
    EXPECT_EQ(calls("moves"), 3u);
    EXPECT_EQ(constrains(w), 0);

    release(w);
    EXPECT_FALSE(frameOf(w)->isDragging());
    EXPECT_EQ(constrains(w), 1);
    EXPECT_EQ(frame(w), (Rect{325, 210, 200, 100})) << "on screen: constraining keeps it";
    EXPECT_EQ(calls("presses"), 1u);
    EXPECT_EQ(calls("releases"), 1u);
    EXPECT_TRUE(errorsOf(w).empty());

    moveTo(w, 400, 260);
    EXPECT_EQ(frame(w), (Rect{325, 210, 200, 100})) << "the drag is over";
    EXPECT_EQ(calls("moves"), 3u);
}

TEST_F(WinDragTest, AClickWithoutMovementConstrainsTheWindow)
{
    // Above the top of the only screen: constraining brings it down to the screen's top.
    RecordingRenderer* w = dragWindow(300, -40, true);
    ASSERT_NE(w, nullptr);
    click(w, 350, 20);
    EXPECT_EQ(constrains(w), 1);
    EXPECT_EQ(frame(w), (Rect{300, 0, 200, 100}));
    EXPECT_EQ(calls("moves"), 0u);
    EXPECT_TRUE(errorsOf(w).empty());
}

TEST_F(WinDragTest, ANonDraggableWindowOnlyRunsThePressAndReleaseCommands)
{
    RecordingRenderer* w = dragWindow(300, -40, false);
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(frameOf(w)->isWindowDraggableAtInit());
    moveTo(w, 350, 20);
    press(w);
    EXPECT_FALSE(frameOf(w)->isDragging());
    moveTo(w, 380, 40);
    release(w);
    EXPECT_EQ(frame(w), (Rect{300, -40, 200, 100}));
    EXPECT_EQ(constrains(w), 0);
    EXPECT_EQ(calls("presses"), 1u);
    EXPECT_EQ(calls("releases"), 1u);
    EXPECT_EQ(calls("moves"), 0u);
    EXPECT_TRUE(errorsOf(w).empty());
}

TEST_F(WinDragTest, AMoveWithoutAPressDoesNothing)
{
    RecordingRenderer* w = dragWindow(300, 200, true);
    ASSERT_NE(w, nullptr);
    moveTo(w, 310, 210);
    moveTo(w, 350, 250);
    EXPECT_EQ(frame(w), (Rect{300, 200, 200, 100}));
    EXPECT_EQ(calls("moves"), 0u);
    EXPECT_EQ(constrains(w), 0);
}

TEST_F(WinDragTest, ADragWhoseReleaseWentElsewhereEndsAsAReleaseDoes)
{
    struct Case {
        const char* how;
        bool cancel; // "mouse-cancel" from the renderer; else a move without the left button
    };
    for (const Case c : {Case{"cancel", true}, Case{"button no longer held", false}}) {
        SCOPED_TRACE(c.how);
        RecordingRenderer* w = dragWindow(300, 200, true);
        ASSERT_NE(w, nullptr);
        moveTo(w, 310, 210);
        press(w);
        moveTo(w, 315, 212);
        ASSERT_EQ(frame(w), (Rect{305, 202, 200, 100}));
        const std::size_t moves = calls("moves");
        if (c.cancel) {
            ASSERT_EQ(frameOf(w)->runEvent(CString("mouse-cancel")), nullptr);
            EXPECT_EQ(calls("cancels"), 1u) << "the cancel's commands still run";
        } else {
            backend.setPressedButtons(0);
            moveTo(w, 330, 230);
            EXPECT_EQ(calls("moves"), moves) << "the ending move is no drag step";
        }
        EXPECT_FALSE(frameOf(w)->isDragging());
        EXPECT_EQ(constrains(w), 1);
        EXPECT_EQ(frame(w), (Rect{305, 202, 200, 100}));

        backend.setPressedButtons(0);
        moveTo(w, 360, 260);
        EXPECT_EQ(frame(w), (Rect{305, 202, 200, 100}));
        EXPECT_EQ(constrains(w), 1);
        EXPECT_TRUE(errorsOf(w).empty());

        w->getRootView()->destroy();
        for (const char* name : {"presses", "moves", "releases", "cancels"}) {
            probe(name)->calls.clear();
        }
    }
}

TEST_F(WinDragTest, AnEmbeddedWindowStaysAtItsHostWindowsOrigin)
{
    // The editor's main window in the host's window, should its root allow dragging.
    RecordingRenderer* w = dragWindow(300, 200, true);
    ASSERT_NE(w, nullptr);
    const kep::platform::ViewId view = giveView(w, {0, 0}, true);
    kep::CWinDrag* dragFrame = frameOf(w);
    kep::CHIDInfo* hid = dragFrame->getHIDInfo();
    ASSERT_NE(hid, nullptr);
    kep::CAttrMap args;
    hid->x = 50;
    hid->y = 40;
    ASSERT_EQ(dragFrame->runEvent(CString("mouse-press"), args), nullptr);
    hid->x = 75;
    hid->y = 50;
    ASSERT_EQ(dragFrame->runEvent(CString("mouse-move"), args), nullptr);
    EXPECT_EQ(backend.window(view)->frame, (Rect{0, 0, 200, 100}));
    ASSERT_EQ(dragFrame->runEvent(CString("mouse-release"), args), nullptr);
    EXPECT_EQ(constrains(w), 1);
    EXPECT_EQ(backend.window(view)->frame, (Rect{0, 0, 200, 100}));
}

TEST_F(WinDragTest, TheErrorWindowCopiesItsMessageToTheClipboard)
{
    for (const char* message : {"", "Unable to open 'a.cpf'\nsecond line"}) {
        SCOPED_TRACE(message);
        kep::CClipboard::setText(CString("before"));
        auto* errorWindow = control<kep::CWinErrorMessage>("ui:win-error-message", {{"title-message", message}}, "err");
        ASSERT_NE(errorWindow, nullptr);
        EXPECT_EQ(errorWindow->runEvent(CString("copy-to-clipboard")), nullptr);
        CString text;
        kep::CClipboard::getText(text);
        EXPECT_EQ(glent::test::lowBytes(text), message);
        errorWindow->destroy();
    }
}

} // namespace
