// The product's editor view in-process inside a real X11 window (this program's Xvfb): the X11
// platform type is served after start-up, opens on the frame's run loop, and `removed` leaves no
// registration, window or shared-memory segment behind, also when it is attached again.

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
        // The X connection and the wake-up descriptor are watched by the host's loop.
        EXPECT_EQ(editorLoop->eventHandlerCount(), 2u);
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

} // namespace
} // namespace glent::test
