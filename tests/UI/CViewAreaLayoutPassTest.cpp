// The layout pass: queues drained in order, rectangles applied with scrolling, spreads and
// ancestor clipping, owners notified only on change, failures stopping the pass, owners that
// change or destroy areas from their callbacks.

#include "UI/CViewArea.h"

#include "Core/LogCapture.h"
#include "Core/TextTestSupport.h"
#include "UI/ViewAreaTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using glent::test::AreaTree;
using glent::test::errorLines;
using glent::test::LogCapture;
using kep::CError;
using kep::CRectD;
using A = kep::CViewArea;

// Non-fatal checks, so one wrong edge still lets the other three be reported. Values match within
// four units in the last place, which absorbs rounding in the solved cells.
void expectRect(const CRectD& r, double x, double y, double w, double h)
{
    EXPECT_DOUBLE_EQ(r.x, x);
    EXPECT_DOUBLE_EQ(r.y, y);
    EXPECT_DOUBLE_EQ(r.width, w);
    EXPECT_DOUBLE_EQ(r.height, h);
}

// The caller of the callback receives the raw error, and a test ends up owning it through the
// CErrorPtr around processUpdates. The text passed in carries a key in front, which errorLines is
// expected to leave out.
CError* failure(const char* text)
{
    return kep::makeError(nullptr, "Test/Owner", 1, kep::emptyString, text);
}

// Every line after the message is a trace line of the pass.
void expectPassTrace(const CError* err, std::size_t traceLines)
{
    const std::vector<std::string> lines = errorLines(err);
    ASSERT_EQ(lines.size(), traceLines + 2) << "message, the owner's trace, then the pass";
    EXPECT_EQ(lines[0], "owner failed");
    for (std::size_t i = 2; i < lines.size(); ++i) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(lines[i].rfind("UI/CViewArea( ", 0), 0u) << lines[i];
    }
}

// Each test starts from a tree whose construction work has already been laid out. Without that,
// the first pass of a test would mix the root's own updates and redraws into its records.
class LayoutPassTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        t.layout();
        t.takeRedraws();
        t.clearRecords();
    }
    AreaTree t;
};

TEST_F(LayoutPassTest, EmptyQueuesDoNothing)
{
    // A drained queue is expected to read as null rather than as an empty object, so tests can
    // compare the pointer directly.
    kep::CExprNetwork& net = t.net();
    EXPECT_EQ(net.rebuildQueue(), nullptr);
    EXPECT_EQ(net.applyQueue(), nullptr);
    EXPECT_EQ(net.compactQueue(), nullptr);
    t.layout();
    EXPECT_TRUE(t.calls.empty());
    EXPECT_EQ(net.redrawQueue(), nullptr);
    expectRect(t.root->clipRect(), 0, 0, 1000, 1000);
}

TEST_F(LayoutPassTest, HiddenAreaGetsOneZeroRectangleTwiceAndNoRedraw)
{
    A& a = t.add(*t.root, 0);
    t.setBox(a, 10, 20, 30, 40);
    t.layout();
    t.takeRedraws();
    a.setVisible(false);
    t.net().queueApply(&a);
    t.clearRecords();
    t.layout();
    // The pass reaches the hidden area but notifies its owner once, with both rectangles zeroed.
    ASSERT_EQ(t.owner(a).updates.size(), 1u);
    expectRect(t.owner(a).updates[0].total, 0, 0, 0, 0);
    expectRect(t.owner(a).updates[0].clip, 0, 0, 0, 0);
    expectRect(a.totalRect(), 0, 0, 0, 0);
    // The area and its owner are told different things: the owner got a zero clip, while the area
    // keeps the clip rectangle it had when last shown.
    expectRect(a.clipRect(), 10, 20, 30, 40);
    // Other areas may have asked for a redraw, so a queue may exist. The null test comes first
    // because find needs one, and a negative index means the area is not in it.
    EXPECT_TRUE(t.net().redrawQueue() == nullptr || t.net().redrawQueue()->find(&a) < 0);
}

TEST_F(LayoutPassTest, RectanglesAsApplied)
{
    // Each case: an area below the root (placement none, so only its own cells count), the
    // expected clip and total rectangles.
    struct Case {
        const char* name;
        bool scrollable;
        // Runs after the area exists, because whether it scrolls is fixed at construction and
        // passed separately.
        std::function<void(AreaTree&, A&)> setUp;
        CRectD clip;
        CRectD total;
    };
    const std::vector<Case> cases = {
        {"a width of 0.000009 is neither spread nor clipped", false,
         [](AreaTree& t, A& a) {
             // At x 5000 the area lies outside the 1000 px window, and a spread of 1 would move it
             // to 4999. Both expected rectangles stay as set, so such a thin area skips both
             // steps.
             t.setBox(a, 5000, 10, 0.000009, 10);
             a.setSpreadLeft(1.0);
         },
         {5000, 10, 0.000009, 10}, {5000, 10, 0.000009, 10}},
        {"spread of 1.5 pt adds 2 px", false,
         [](AreaTree& t, A& a) {
             // 1.5 rounds to 2. The left spread moves x from 10 to 8 and widens 100 to 102; the
             // bottom spread only adds height, so y stays 10.
             t.setBox(a, 10, 10, 100, 100);
             a.setSpreadLeft(1.5);
             a.setSpreadBottom(1.5);
         },
         {8, 10, 102, 102}, {8, 10, 102, 102}},
        {"spread of -1.5 pt takes 2 px", false,
         [](AreaTree& t, A& a) {
             // -1.5 rounds away from zero to -2. The right edge moves in, so the width is 98 at
             // the same x; the top edge moves down, so y is 12 and the height 98.
             t.setBox(a, 10, 10, 100, 100);
             a.setSpreadRight(-1.5);
             a.setSpreadTop(-1.5);
         },
         {10, 12, 98, 98}, {10, 12, 98, 98}},
        {"scrolled content", true,
         [](AreaTree& t, A& a) {
             // The scroller takes 10 of the 200, leaving a clip of 190. The content is 190 / 0.5 =
             // 380 wide and starts at 100 - 0.25 * 380 = 5.
             t.setBox(a, 100, 0, 200, 50);
             a.setScrollerWidth(10);
             a.setRatioX(0.5);
             a.setOffsetX(0.25);
         },
         {100, 0, 190, 50}, {5, 0, 380, 50}},
        {"clipped by the root window", false, [](AreaTree& t, A& a) { t.setBox(a, 900, -50, 300, 100); },
         {900, 0, 100, 50}, {900, -50, 300, 100}},
        {"an empty intersection keeps its position", false,
         [](AreaTree& t, A& a) { t.setBox(a, 1200, 10, 300, 100); }, {1200, 10, 0, 0}, {1200, 10, 300, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh tree for each case, so exactly one update can be expected from the first layout.
        AreaTree tree;
        A& a = tree.add(*tree.root, 0, c.scrollable);
        c.setUp(tree, a);
        tree.layout();
        expectRect(a.clipRect(), c.clip.x, c.clip.y, c.clip.width, c.clip.height);
        expectRect(a.totalRect(), c.total.x, c.total.y, c.total.width, c.total.height);
        // The owner must be handed the same clip the area stores, including the clips already cut
        // by the window.
        ASSERT_EQ(tree.owner(a).updates.size(), 1u);
        expectRect(tree.owner(a).updates[0].clip, c.clip.x, c.clip.y, c.clip.width, c.clip.height);
    }
}

TEST_F(LayoutPassTest, AParentWaitingInTheSameQueueIsAppliedFirstAndOnce)
{
    A& parent = t.add(*t.root, 0, false, "parent");
    A& child = t.add(parent, 0, false, "child");
    t.layout();
    t.clearRecords();
    t.setBox(child, 0, 0, 100, 100); // queued first
    t.setBox(parent, 20, 30, 50, 40);
    // Guards the premise: the child really is ahead of its parent in the queue. Otherwise the
    // order checked below would prove nothing.
    ASSERT_EQ(t.net().applyQueue()->areas[0], &child);
    t.layout();
    EXPECT_EQ(t.calls, (std::vector<std::string>{"parent.update", "child.update"}));
    // The child's own box is 0, 0, 100, 100, so the result is exactly the parent's new box. It
    // could not be right if the child were applied against the parent's old rectangle.
    expectRect(child.clipRect(), 20, 30, 50, 40);
    EXPECT_EQ(t.owner(child).updates.size(), 1u);
}

TEST_F(LayoutPassTest, UnchangedCellsCallNothingUnlessForced)
{
    A& a = t.add(*t.root, 0);
    t.setBox(a, 1, 2, 3, 4);
    t.layout();
    t.takeRedraws();
    t.clearRecords();
    // Queueing alone is not a change: the apply finds the same rectangles as before and leaves out
    // both the owner call and the redraw.
    t.net().queueApply(&a);
    t.layout();
    EXPECT_TRUE(t.calls.empty());
    EXPECT_EQ(t.net().redrawQueue(), nullptr);

    // Setting the level marks the area as forced, so the owner hears of it even though the
    // rectangle is still 1, 2, 3, 4. The apply clears the mark again.
    a.setUnclipLevel(0);
    EXPECT_TRUE(a.isForceApply());
    t.layout();
    ASSERT_EQ(t.owner(a).updates.size(), 1u);
    expectRect(t.owner(a).updates[0].clip, 1, 2, 3, 4);
    EXPECT_FALSE(a.isForceApply());
    EXPECT_EQ(t.net().redrawQueue()->find(&a), 0);
}

TEST_F(LayoutPassTest, AncestorClippingFollowsTheUnclipLevel)
{
    const struct {
        std::int32_t level;
        CRectD clip;
    } cases[] = {
        {0, {0, 0, 50, 10}},     // the parent clips
        {1, {0, 0, 100, 10}},    // the grandparent clips, the parent does not
        {-1, {0, 0, 2000, 10}},  // only scrolling ancestors: none here
        {-2, {0, 0, 1000, 10}},  // only the window
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        AreaTree tree;
        A& grand = tree.add(*tree.root, 0);
        A& parent = tree.add(grand, 0);
        A& child = tree.add(parent, 0);
        tree.setBox(grand, 0, 0, 100, 100);
        tree.setBox(parent, 0, 0, 50, 50);
        // The height of 10 fits in every ancestor, so the clipped width alone tells which one did
        // the clipping: 50, 100 or 1000, or 2000 for none.
        tree.setBox(child, 0, 0, 2000, 10);
        child.setUnclipLevel(c.level);
        tree.layout();
        expectRect(child.clipRect(), c.clip.x, c.clip.y, c.clip.width, c.clip.height);
        expectRect(child.totalRect(), 0, 0, 2000, 10);
    }
}

TEST_F(LayoutPassTest, ScrollBarsAndOverlaysEscapeTheContentBox)
{
    A& frame = t.add(*t.root, 0);
    t.setBox(frame, 0, 0, 100, 100);
    // The borders shrink the frame's content box from 100 x 100 to 10, 10, 80, 80.
    frame.setInnerBorderLeft(10);
    frame.setInnerBorderRight(10);
    frame.setInnerBorderTop(10);
    frame.setInnerBorderBottom(10);
    A& overlay = t.add(frame, A::placementOverlay);
    overlay.setWidthFull();
    overlay.setHeightFull();
    // Centred on the 80 x 80 content box, a 100 x 100 child overhangs it by 10 on each side and is
    // cut back to it, unlike the overlay.
    A& full = t.add(frame, A::placementFull);
    full.setWidth(100);
    full.setHeight(100);

    A& scroll = t.add(*t.root, 0, true);
    t.setBox(scroll, 200, 0, 200, 100);
    scroll.setScrollerWidth(10);
    scroll.setScrollerHeight(10);
    // Content would end at 400 - 10 - 20 = 370, left of the bar at 390. A bar clipped to the
    // content box would vanish.
    scroll.setInnerBorderRight(20);
    A& bar = t.add(scroll, A::placementScrollerV);
    bar.setWidth(10);
    bar.setHeightFull();
    t.layout();

    expectRect(overlay.clipRect(), 0, 0, 100, 100);
    expectRect(full.clipRect(), 10, 10, 80, 80);
    expectRect(bar.totalRect(), 390, 0, 10, 90);
    expectRect(bar.clipRect(), 390, 0, 10, 90);
}

TEST_F(LayoutPassTest, AFailingCompactSizeStopsThePass)
{
    A& a = t.add(*t.root, 0, false, "a");
    A& b = t.add(*t.root, 0, false, "b");
    t.layout();
    t.net().queueCompactSizeUpdate(&a);
    t.net().queueCompactSizeUpdate(&b);
    // b was queued last and is therefore asked first, so its failure comes before a has had a
    // turn.
    t.owner(b).onCompact = [] { return failure("@kepstr_Test_x owner failed"); };
    t.clearRecords();
    // The pass is called directly here because the returned error has to be kept and examined.
    kep::CErrorPtr err(t.root->processUpdates());
    ASSERT_NE(err, nullptr);
    expectPassTrace(err.get(), 2); // drain step, processUpdates
    EXPECT_EQ(t.calls, (std::vector<std::string>{"b.compact"}));
    // The area that was never reached must not stay tied to the abandoned drain.
    EXPECT_EQ(a.compactDrain(), nullptr);

    // The area left out is queued again normally and asked in the next pass.
    t.owner(b).onCompact = nullptr;
    t.net().queueCompactSizeUpdate(&a);
    t.layout();
    EXPECT_EQ(t.owner(a).compactCalls, 1);
}

TEST_F(LayoutPassTest, AFailingUpdateStopsThePassAndDropsTheQueue)
{
    A& a = t.add(*t.root, 0, false, "a");
    A& b = t.add(*t.root, 0, false, "b");
    t.layout();
    t.setBox(a, 1, 1, 10, 10);
    t.setBox(b, 2, 2, 10, 10);
    t.owner(a).onUpdate = [] { return failure("@kepstr_Test_x owner failed"); };
    t.clearRecords();
    kep::CErrorPtr err(t.root->processUpdates());
    ASSERT_NE(err, nullptr);
    expectPassTrace(err.get(), 3); // apply step, drain step, processUpdates
    EXPECT_EQ(t.calls, (std::vector<std::string>{"a.update"}));
    EXPECT_EQ(b.applyDrain(), nullptr);

    t.owner(a).onUpdate = nullptr;
    // b's cells already hold the new box. Only its place in the queue was lost, so queueing it
    // again is enough.
    t.net().queueApply(&b);
    t.layout();
    expectRect(b.clipRect(), 2, 2, 10, 10);
}

TEST_F(LayoutPassTest, AnOwnerMayDestroyAnAreaStillWaitingInTheQueue)
{
    A& a = t.add(*t.root, 0, false, "a");
    A& b = t.add(*t.root, 0, false, "b");
    A& c = t.add(*t.root, 0, false, "c");
    t.layout();
    t.setBox(a, 1, 1, 10, 10);
    t.setBox(b, 2, 2, 10, 10);
    t.setBox(c, 3, 3, 10, 10);
    // b is destroyed while the drain still has it ahead. The drain must skip it and still reach c
    // behind it.
    t.owner(a).onUpdate = [this, &b] {
        t.destroy(b);
        return nullptr;
    };
    t.clearRecords();
    t.layout();
    EXPECT_EQ(t.calls, (std::vector<std::string>{"a.update", "c.update"}));
}

TEST_F(LayoutPassTest, ChangesFromCallbacksRunAgainUpToALimit)
{
    A& a = t.add(*t.root, 0, false, "a");
    A& b = t.add(*t.root, 0, false, "b");
    t.layout();
    // a's owner moves b once: the pass runs again and applies b in the same call.
    t.owner(a).onUpdate = [this, &b] {
        // The write queues b in the middle of the apply. a's cells stay as they are, so a is not
        // called a second time.
        t.set(b, A::clipX, 7);
        return nullptr;
    };
    t.setBox(a, 0, 0, 5, 5);
    t.clearRecords();
    t.layout();
    EXPECT_EQ(t.calls, (std::vector<std::string>{"a.update", "b.update"}));

    // An owner that changes its own area on every update stops after 64 runs, with one line.
    t.owner(a).onUpdate = [this, &a] {
        // Each run moves a one pixel further right, still well inside the window, so the next run
        // always finds a changed rectangle and calls back again.
        t.set(a, A::clipX, a.cellValue(A::clipX) + 1);
        return nullptr;
    };
    t.set(a, A::clipY, 1);
    t.clearRecords();
    LogCapture log;
    t.layout();
    EXPECT_EQ(t.owner(a).updates.size(), 64u);
    EXPECT_EQ(log.text(), "Layout pass stopped after 64 runs; the remaining work waits for the next pass\n");
    // Fatal, because the next check goes through this pointer.
    ASSERT_NE(t.net().applyQueue(), nullptr);
    EXPECT_EQ(t.net().applyQueue()->find(&a), 0) << "the rest waits for the next call";
    // With the callback gone, the change left over from run 64 is applied once and nothing new is
    // queued, hence 65 updates.
    t.owner(a).onUpdate = nullptr;
    t.layout();
    EXPECT_EQ(t.owner(a).updates.size(), 65u);
}

TEST_F(LayoutPassTest, CompactSizesAreAskedLastRequestFirstAndThePassRunsAgain)
{
    A& a = t.add(*t.root, A::placementTop, false, "a");
    A& b = t.add(*t.root, A::placementTop, false, "b");
    t.layout();
    t.net().queueCompactSizeUpdate(&a);
    t.net().queueCompactSizeUpdate(&b);
    // b's compact size changes a's height: the pass runs again and places b below a.
    t.owner(b).onCompact = [&a] {
        a.setHeight(30);
        return nullptr;
    };
    t.clearRecords();
    t.layout();
    // Only the first two calls are compared, since rectangle updates may follow them in the
    // record.
    EXPECT_EQ(t.calls[0], "b.compact");
    EXPECT_EQ(t.calls[1], "a.compact");
    EXPECT_EQ(b.clipRect().y, 30.0);
}

} // namespace
