// The drag tracker driven by pointer moves through a window's native view: steps, the fine factor,
// hard and soft limits, the hidden cursor put back at the stop, and warps that never count as
// movement.

#include "UI/CDragInfo.h"

#include "UI/CGlobalSettings.h"
#include "UI/InputTestSupport.h"

#include <gtest/gtest.h>

namespace {

using glent::test::InputView;
using glent::test::RecordingRenderer;
using kep::CDragInfo;
using kep::CString;
using kep::platform::Point;

class DragInfoTest : public glent::test::InputFixture {
protected:
    void SetUp() override
    {
        InputFixture::SetUp();
        // The window's top left at (200, 100) on the screen, scale 1.
        win = inputWindow("w", 200, 100, 400, 300);
        ASSERT_NE(win, nullptr);
        owner = at(win->getRootView(), "knob", 10, 10, 50, 50);
        ASSERT_NE(owner, nullptr);
        relayout(win);
    }
    void addSettings(const char* shiftPrecision = "0.5", const char* tablet = "false")
    {
        ASSERT_NE(make(ui, "global-settings", {{"shift-key-precision", shiftPrecision}, {"tablet-mode", tablet}},
                       "ui:global-settings"),
                  nullptr);
    }
    // Moves the pointer to window pixel (x, y).
    void pointer(double x, double y) { moveTo(win, 200 + x, 100 + y); }

    RecordingRenderer* win = nullptr;
    InputView* owner = nullptr;
};

TEST_F(DragInfoTest, StepsAreThePointersMovementTimesTheFineFactor)
{
    struct Case {
        bool settings;
        bool fine;
        double dx;
    };
    const Case cases[] = {
        {false, false, 10.0},
        {false, true, 10.0}, // no settings object: factor 1
        {true, false, 10.0},
        {true, true, 2.5819889}, // shift precision 0.5
    };
    for (const Case& c : cases) {
        if (c.settings && ui->findChild(CString("global-settings")) == nullptr) {
            addSettings();
        }
        pointer(100, 100);
        CDragInfo drag;
        ASSERT_EQ(drag.startDrag(owner, nullptr, 0, false, false), nullptr);
        EXPECT_EQ(drag.getSpeed(), 1.0);
        pointer(110, 95);
        drag.updateDrag(c.fine, false);
        const kep::CDragItem* item = drag.getItem(0);
        EXPECT_NEAR(item->dx, c.dx, 1e-7) << c.settings << c.fine;
        EXPECT_NEAR(item->dy, -c.dx / 2, 1e-7);
        EXPECT_NEAR(item->posX, c.dx, 1e-7);
        drag.updateDrag(c.fine, false);
        EXPECT_EQ(drag.getItem(0)->dx, 0.0) << "no movement, no step";
        EXPECT_NEAR(drag.getItem(0)->posX, c.dx, 1e-7);
    }
}

TEST_F(DragInfoTest, LimitsStopTheSteps)
{
    struct Step {
        double move; // pointer movement on x
        double dx;   // delivered step
        double posX;
    };
    struct Case {
        const char* name;
        bool soft;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        // Hard limit at the current position 50: further movement that way stops there.
        {"hard", false, {{50, 50, 50}, {30, 30, 50}, {-10, -10, 40}}},
        // Soft limits [0, 10]: the crossing step leaves the position one delta beyond the limit,
        // the next brings it back; going back counts only once the unlimited sum is inside again.
        {"soft", true, {{4, 4, 4}, {4, 4, 8}, {4, 2, 12}, {4, 0, 10}, {4, 0, 10}, {-4, 0, 10}, {-4, 0, 10},
                        {-4, -4, 6}}},
    };
    for (const Case& c : cases) {
        double x = 100;
        pointer(x, 100);
        CDragInfo drag;
        drag.startDrag(owner, nullptr, 0, false, false);
        if (c.soft) {
            drag.setAxisLimits(0, 10);
            EXPECT_TRUE(drag.hasSoftLimits());
        }
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            x += c.steps[i].move;
            pointer(x, 100);
            drag.updateDrag(false, false);
            EXPECT_DOUBLE_EQ(drag.getItem(0)->dx, c.steps[i].dx) << c.name << " step " << i;
            EXPECT_DOUBLE_EQ(drag.getItem(0)->posX, c.steps[i].posX) << c.name << " step " << i;
            if (!c.soft && i == 0) {
                EXPECT_EQ(drag.limitAtCurrent(), 50.0);
                EXPECT_FALSE(drag.hasSoftLimits());
            }
        }
    }
}

TEST_F(DragInfoTest, TheCursorIsPutBackWhileHiddenAndShownAfterTheStop)
{
    for (const char* tablet : {"false", "true"}) {
        SCOPED_TRACE(tablet);
        if (kep::CObject* old = ui->findChild(CString("global-settings"))) {
            old->destroy();
        }
        addSettings("0.5", tablet);
        const int hides = backend.hideCursorCalls();
        const auto warps = backend.warps().size();
        pointer(100, 100);
        CDragInfo drag;
        drag.startDrag(owner, nullptr, 0, true, true);
        pointer(130, 100);
        drag.updateDrag(false, false);
        const bool tabletMode = std::string(tablet) == "true";
        EXPECT_EQ(backend.isCursorHidden(), !tabletMode) << "hidden while dragging";
        drag.stopDrag();
        EXPECT_FALSE(backend.isCursorHidden());
        EXPECT_EQ(sharedData->getHIDInfo().hideCount, 0);
        EXPECT_EQ(backend.hideCursorCalls() - hides, tabletMode ? 0 : 1);
        if (tabletMode) {
            EXPECT_EQ(backend.warps().size(), warps) << "no jump back in tablet mode";
        } else {
            ASSERT_EQ(backend.warps().size(), warps + 1);
            EXPECT_EQ(backend.warps().back(), (Point{300, 200})) << "the start point on the screen";
        }
        EXPECT_TRUE(sharedData->getHIDInfo().receivers.isEmpty());
    }

    // Not hidden yet when it stops: hidden for the jump, then shown.
    ui->findChild(CString("global-settings"))->destroy();
    addSettings();
    pointer(100, 100);
    CDragInfo drag;
    drag.startDrag(owner, nullptr, 0, true, true);
    const int hides = backend.hideCursorCalls();
    drag.stopDrag();
    EXPECT_EQ(backend.hideCursorCalls() - hides, 1);
    EXPECT_FALSE(backend.isCursorHidden());

    // An owner that moved during the drag shifts the point the cursor goes back to.
    pointer(100, 100);
    drag.startDrag(owner, nullptr, 0, true, true);
    drag.moveStart(5, -3);
    EXPECT_EQ(drag.getStart().x, 105.0);
    drag.stopDrag();
    EXPECT_EQ(backend.warps().back(), (Point{305, 197}));
}

TEST_F(DragInfoTest, ARestartEndsTheRunningDragsHiddenCursorFirst)
{
    // A release that never came: the owner starts the next drag on the running one.
    addSettings();
    pointer(100, 100);
    CDragInfo drag;
    drag.startDrag(owner, nullptr, 0, true, true);
    pointer(130, 100);
    drag.updateDrag(false, false);
    ASSERT_TRUE(backend.isCursorHidden());
    pointer(140, 120);
    const auto warps = backend.warps().size();
    drag.startDrag(owner, nullptr, 0, true, true);
    ASSERT_EQ(backend.warps().size(), warps + 1);
    EXPECT_EQ(backend.warps().back(), (Point{300, 200})) << "put back where the first drag started";
    EXPECT_EQ(sharedData->getHIDInfo().hideCount, 0) << "the first drag's hide is undone";
    EXPECT_EQ(sharedData->getHIDInfo().receivers.count(), 1);
    EXPECT_EQ(drag.getStart().x, 100.0) << "the new drag starts where the pointer was put back";
    pointer(150, 100);
    drag.updateDrag(false, false);
    EXPECT_TRUE(backend.isCursorHidden());
    drag.stopDrag();
    EXPECT_EQ(sharedData->getHIDInfo().hideCount, 0);
    EXPECT_FALSE(backend.isCursorHidden());
}

TEST_F(DragInfoTest, AWarpDuringTheDragIsNoMovement)
{
    pointer(100, 100);
    CDragInfo drag;
    drag.startDrag(owner, nullptr, 0, false, false);
    drag.startDrag(owner, nullptr, 0, false, false);
    EXPECT_EQ(sharedData->getHIDInfo().receivers.count(), 1) << "a restart registers once";

    owner->moveMouseCursorRaw(kep::CPointD{500, 300});
    drag.updateDrag(false, false);
    EXPECT_EQ(drag.getItem(0)->dx, 0.0);
    pointer(305, 200);
    drag.updateDrag(false, false);
    EXPECT_EQ(drag.getItem(0)->dx, 5.0) << "measured from the warp's position";

    // Wrapping at the right edge of the 1920-wide screen.
    pointer(1900 - 200, 200);
    drag.updateDrag(false, false);
    const auto warps = backend.warps().size();
    drag.wrapCursor();
    ASSERT_EQ(backend.warps().size(), warps + 1);
    EXPECT_EQ(backend.warps().back().x, 1900 - 1920 + 140);
    drag.updateDrag(false, false);
    EXPECT_EQ(drag.getItem(0)->dx, 0.0);

    drag.stopDrag();
    EXPECT_TRUE(sharedData->getHIDInfo().receivers.isEmpty());
    EXPECT_EQ(drag.getItemCount(), 1);
}

TEST_F(DragInfoTest, ARefusedWarpRebasesOnWhereThePointerReallyIs)
{
    // Some desktops refuse warps: the pointer stays, and the next move must count from there.
    struct Case {
        bool refused;
        Point after; // the pointer record after the put-back, screen points
    };
    const Case cases[] = {{false, {300, 200}}, {true, {330, 200}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refused);
        backend.refuseWarps(c.refused);
        pointer(100, 100);
        CDragInfo drag;
        drag.startDrag(owner, nullptr, 0, false, false);
        pointer(130, 100);
        drag.updateDrag(false, false);
        ASSERT_EQ(drag.getItem(0)->dx, 30.0);
        const auto warps = backend.warps().size();
        drag.restoreCursorPos();
        ASSERT_EQ(backend.warps().size(), warps + 1);
        EXPECT_EQ(backend.warps().back(), (Point{300, 200})) << "the warp was asked for either way";
        const kep::CHIDInfo& hid = sharedData->getHIDInfo();
        EXPECT_EQ((Point{hid.x, hid.y}), c.after);
        EXPECT_EQ((Point{hid.refX, hid.refY}), c.after);
        drag.updateDrag(false, false);
        EXPECT_EQ(drag.getItem(0)->dx, 0.0) << "the put-back is no movement";
        pointer(c.after.x - 200 + 3, 100);
        drag.updateDrag(false, false);
        EXPECT_EQ(drag.getItem(0)->dx, 3.0);
        EXPECT_EQ(drag.getItem(0)->posX, 33.0);
        drag.stopDrag();
    }

    // A pointer within half a point of the target on both axes (a display rounds to whole pixels)
    // counts as arrived; further away, the record takes the pointer's real position.
    const struct {
        Point target;
        double recordX;
    } near[] = {{{300.4, 199.6}, 300.4}, {{300.6, 200}, 300.0}, {{300, 200.6}, 300.0}};
    for (const auto& n : near) {
        backend.setPointerPosition({300, 200});
        owner->moveMouseCursorRaw(kep::CPointD{n.target.x, n.target.y});
        EXPECT_EQ(sharedData->getHIDInfo().x, n.recordX) << n.target.x << ", " << n.target.y;
    }
}

TEST_F(DragInfoTest, ALinkedDragCopiesTheSteps)
{
    pointer(100, 100);
    CDragInfo lead;
    lead.startDrag(owner, nullptr, 0, false, false);
    CDragInfo follower;
    follower.startDrag(owner, &lead, 0, false, false);
    pointer(108, 100);
    lead.updateDrag(false, false);
    follower.updateDrag(false, false);
    EXPECT_EQ(follower.getItem(0)->dx, 8.0);
    EXPECT_EQ(follower.getLast().x, lead.getLast().x);
    EXPECT_EQ(follower.getStart().x, lead.getStart().x);
}

} // namespace
