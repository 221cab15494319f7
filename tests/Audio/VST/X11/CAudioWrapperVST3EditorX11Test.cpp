// The product's editor view in-process inside a real X11 window (this program's Xvfb): the X11
// platform type is served after start-up, opens on the frame's run loop, and `removed` leaves no
// registration, window or shared-memory segment behind, also when it is attached again or when the
// host destroyed its window first.

#include "EditorX11Fixture.h"

#include <gtest/gtest.h>

namespace glent::test {
namespace {

using namespace Steinberg;

class EditorX11Test : public EditorX11Fixture {
protected:
    int childWindows() const { return int(childrenOf(hostWindow).size()); }
};

TEST_F(EditorX11Test, AttachedOnTheFramesLoopAndRemovedWithoutATrace)
{
    EXPECT_EQ(view->isPlatformTypeSupported(kX11Type), kResultTrue);
    const int segmentsBefore = ourSegments();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(view->attached(parentOf(hostWindow), kX11Type), kResultTrue);
        // The X connection, the wake-up and the clock descriptor are watched by the host's loop,
        // and the instance's wake-up for what it owes the host (the host context's loop is
        // another), and no timer of ours wakes it.
        EXPECT_EQ(editorLoop->eventHandlerCount(), 4u);
        EXPECT_EQ(editorLoop->timerCount(), 0u);
        editorLoop->runFor(50);
        EXPECT_EQ(view->removed(), kResultOk);
        EXPECT_EQ(editorLoop->eventHandlerCount(), 0u);
        EXPECT_EQ(editorLoop->timerCount(), 0u);
        EXPECT_EQ(childWindows(), 0);
        EXPECT_EQ(ourSegments(), segmentsBefore);
    }
}

TEST_F(EditorX11Test, AWindowThatDoesNotExistIsRefusedWithNothingLeftRegistered)
{
    EXPECT_EQ(view->attached(parentOf(0x7FFFFFF), kX11Type), kResultFalse);
    EXPECT_EQ(editorLoop->eventHandlerCount(), 0u);
    EXPECT_EQ(editorLoop->timerCount(), 0u);
    // The refusal leaves the view ready for a usable parent.
    EXPECT_EQ(view->attached(parentOf(hostWindow), kX11Type), kResultTrue);
    EXPECT_EQ(view->removed(), kResultOk);
}

TEST_F(EditorX11Test, AHostThatDestroysItsWindowFirstStillClosesTheEditorCleanly)
{
    ASSERT_NO_FATAL_FAILURE(openEditor({placed("test:probe-view", "panel", 10, 10, 300, 200, {{"fill", "200 40 30"}})}));
    XDestroyWindow(host, hostWindow);
    XSync(host, False);
    hostWindow = 0;
    // The editor keeps drawing into a window that is gone until the host removes it.
    auto* panel = dynamic_cast<kep::CView*>(editor()->getUIRoot()->findObject(kep::CString("ui.main-window.panel")));
    ASSERT_NE(panel, nullptr);
    panel->invalidate();
    settle(100);
    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_EQ(editorLoop->eventHandlerCount(), 0u);
    EXPECT_EQ(log->text().find("X error"), std::string::npos) << log->text();
}

} // namespace
} // namespace glent::test
