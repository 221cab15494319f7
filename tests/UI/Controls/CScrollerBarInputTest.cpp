// The scroll bar under real pointer input in a headless window: a hidden-cursor drag that leaves
// the bar while the desktop refuses cursor warps.

#include "UI/Controls/CScrollerBar.h"

#include "UI/CHIDInfo.h"
#include "UI/InputTestSupport.h"
#include "UI/Controls/ControlTestSupport.h"

#include <gtest/gtest.h>

namespace glent::test {
namespace {

using kep::platform::MouseButton;

// Runs the control fixture on top of the input fixture, so pointer events travel through a window
// instead of being handed to the bar.
class ScrollerBarInputTest : public ControlFixtureOn<InputFixture> {};

TEST_F(ScrollerBarInputTest, ADragThatLeavesTheBarUnderRefusedWarpsMovesByThePointersRealMovement)
{
    // The window's corner is at 300, 200, and pointer positions are given in the same outer
    // coordinates: 350, 210 is 50, 10 inside the window, which lies on the bar at 45 to 55 across.
    RecordingRenderer* w = inputWindow("w", 300, 200, 60, 200);
    ASSERT_NE(w, nullptr);
    kep::CView* root = w->getRootView();
    auto* list = dynamic_cast<kep::CView*>(build(
        root, {"ui:view",
               "list",
               {{"placement", "overlay"}, {"width", "40"}, {"height", "100"}, {"outer-border", "L0 T0"}, {"is-scrollable", "true"}},
               {}}));
    ASSERT_NE(list, nullptr);
    kep::CObject* container = build(
        root, {"ui:view",
               "scroller",
               {{"placement", "overlay"},
                {"width", "10"},
                {"height", "100"},
                {"outer-border", "L45 T0"},
                {"scrolled-view", "^list"},
                {"has-view-states", "true"}},
               {{"ui:scroller-bar",
                 "bar",
                 {{"placement", "overlay"}, {"width", "10"}, {"height", "100"}, {"is-vertical", "true"}, {"is-intercepting", "true"}},
                 {}}}});
    ASSERT_NE(container, nullptr) << (lastError ? kep::errorToText(lastError.get()).data8() : "");
    auto* bar = dynamic_cast<kep::CScrollerBar*>(container->findChild(kep::CString("bar")));
    ASSERT_NE(bar, nullptr);
    relayout(w);
    // A ratio of 0.01 leaves room for offsets up to 0.99, so none of the offsets expected below is
    // a clamped value.
    ASSERT_EQ(kep::CErrorPtr(list->setAttrDouble(kep::CString("ratio-y"), 0.01, true)), nullptr);
    ASSERT_EQ(kep::CErrorPtr(list->sendUpdateScroller()), nullptr);
    ASSERT_DOUBLE_EQ(bar->getRatio(), 0.01);
    ASSERT_DOUBLE_EQ(bar->getOffset(), 0.0);

    // From here on a warp is still recorded as a request, but the pointer stays where the test put
    // it.
    backend.refuseWarps(true);
    moveTo(w, 350, 210); // 10 points down the bar, on the enlarged thumb
    press(w, MouseButton::Right);
    ASSERT_EQ(bar->getDraggedPart(), kep::CScrollerBar::partBody);
    moveTo(w, 350, 290);
    // The pointer went 80 points along a bar of 100, from 210 to 290, so the offset grows by 0.8.
    EXPECT_DOUBLE_EQ(bar->getOffset(), 0.8);
    EXPECT_TRUE(backend.isCursorHidden());
    const std::size_t warps = backend.warps().size();
    moveTo(w, 350, 305); // past the bar's end: the cursor is to go back to the start
    EXPECT_DOUBLE_EQ(bar->getOffset(), 0.95);
    EXPECT_GT(backend.warps().size(), warps);
    // The pointer never went back, so the movement has to be measured from 305, where it really
    // is: 0.95 plus 3 of 100 points. The offset must not jump as if the warp had worked.
    moveTo(w, 350, 308);
    EXPECT_DOUBLE_EQ(bar->getOffset(), 0.98) << "3 points of real movement, not 98 from the start point";
    release(w, MouseButton::Right);
    EXPECT_EQ(bar->getDraggedPart(), kep::CScrollerBar::partNone);
    EXPECT_FALSE(backend.isCursorHidden());
    EXPECT_TRUE(errorsOf(w).empty());
}

} // namespace
} // namespace glent::test
