// Layout areas: their cells in the window's network, the scaled lengths and size programs, the
// settings and the work they queue, visibility, construction and destruction.

#include "UI/CViewArea.h"

#include "Core/LogCapture.h"
#include "UI/CExprNetwork.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using glent::test::LogCapture;
using kep::CExprNetwork;
using kep::CViewArea;
using A = CViewArea;

// Given to setters to see what they do with input that is not a number: a border falls back to 0,
// a ratio keeps its old value.
constexpr double kAreaNaN = std::numeric_limits<double>::quiet_NaN();

// A window's root area with child areas; the children are destroyed before the root.
struct Tree {
    // Without a parent the area brings its own network, which every area added below it then
    // shares. The network must therefore outlive them.
    std::unique_ptr<CViewArea> root = std::make_unique<CViewArea>(nullptr, nullptr, false);
    std::vector<std::unique_ptr<CViewArea>> areas; // destroyed last-made first

    // The order in which a vector destroys its elements is left to the library, so the areas are
    // popped one by one. A child is made after its parent and thus goes before it.
    ~Tree()
    {
        while (!areas.empty()) {
            areas.pop_back();
        }
    }
    CViewArea& add(CViewArea& parent, bool scrollable = false)
    {
        // The vector holds pointers, so the reference returned stays valid when later additions
        // make it grow.
        areas.push_back(std::make_unique<CViewArea>(nullptr, &parent, scrollable));
        return *areas.back();
    }
    CExprNetwork& net() { return *root->network(); }
    // Writes a cell past the setters. The cases use it to supply values such as the available
    // width, since no layout runs here to provide them.
    void set(CViewArea& area, A::Cell cell, double value) { net().setValue(area.cellIndex(cell), value); }
    // A missing queue means that nothing is waiting. Otherwise find gives the position, negative
    // if the area is not there.
    bool rebuildQueued(const CViewArea& area)
    {
        return net().rebuildQueue() != nullptr && net().rebuildQueue()->find(&area) >= 0;
    }
    // Taking a queue passes it to the caller, who must delete it; deleting null is harmless. The
    // work is discarded unrun, so checks that follow see only what the next setter queued.
    void dropQueues()
    {
        delete net().takeRebuildQueue();
        delete net().takeCompactQueue();
        delete net().takeRedrawQueue();
        delete net().takeApplyQueue();
    }
};

struct AreaCase {
    const char* name;
    std::function<void(Tree&)> run;
};

TEST(CViewAreaTest, CellsSettersAndQueues)
{
    const std::vector<AreaCase> cases = {
        {"inner border in points follows the scale; 0 stays a constant",
         [](Tree& t) {
             t.root->setScale(2.0, 1.0);
             CViewArea& a = t.add(*t.root);
             a.setInnerBorderLeft(2.0);
             a.setInnerBorderRight(0.0);
             EXPECT_EQ(a.cellValue(A::innerBorderLeft), 4.0);
             t.root->setScale(1.5, 1.0);
             EXPECT_EQ(a.cellValue(A::innerBorderLeft), 3.0);
             EXPECT_EQ(a.cellValue(A::innerBorderRight), 0.0);
             // A program of length 0 means a plain constant, which costs no evaluation when the
             // scale changes. 2 points, by contrast, give 4 at scale 2 and 3 at scale 1.5.
             EXPECT_EQ(t.net().programLength(a.cellIndex(A::innerBorderRight)), 0);
             a.setInnerBorderTop(kAreaNaN);
             EXPECT_EQ(a.cellValue(A::innerBorderTop), 0.0);
         }},
        {"outer border in pixels is held in points",
         [](Tree& t) {
             t.root->setScale(2.0, 1.0);
             CViewArea& a = t.add(*t.root);
             // 3 pixels at scale 2 are stored as 1.5 points. At scale 1.5 that is 2.25, rounded to
             // 2.
             a.setOuterBorderTop(3.0);
             EXPECT_EQ(a.cellValue(A::outerBorderTop), 3.0);
             t.root->setScale(1.5, 1.0);
             EXPECT_EQ(a.cellValue(A::outerBorderTop), 2.0);
         }},
        {"root width 101 at scales 2/2 is 102, and the clip width is written at once",
         [](Tree& t) {
             t.root->setScale(2.0, 2.0);
             t.root->setWidth(101.0);
             // No layout has run, so the rectangle shows the value as passed while the cell
             // already holds the solved length, 102.
             EXPECT_EQ(t.root->clipRect().width, 101.0);
             EXPECT_EQ(t.root->cellValue(A::clipWidth), 102.0);
             EXPECT_EQ(t.root->widthMode(), A::sizeAbsolute);
         }},
        {"compact fraction 0.5 is not rounded, 1 is",
         [](Tree& t) {
             t.root->setCompactWidth(101.0);
             CViewArea& a = t.add(*t.root);
             // The fraction applies to the larger of the available width and the parent's compact
             // width: 0.5 * 150.3 = 75.15. A fraction of 1 rounds 150.3 to 150.
             t.set(a, A::availWidth, 150.3);
             a.setWidthCompactFraction(0.5);
             EXPECT_DOUBLE_EQ(a.cellValue(A::clipWidth), 75.15);
             a.setWidthCompactFraction(1.0);
             EXPECT_EQ(a.cellValue(A::clipWidth), 150.0);
             t.set(a, A::availWidth, 20.0);
             EXPECT_EQ(a.cellValue(A::clipWidth), 101.0) << "the parent's compact width is the larger";
             EXPECT_EQ(a.widthMode(), A::sizeCompactFraction);
         }},
        {"compact fraction on the root measures against the root's own compact size",
         [](Tree& t) {
             t.root->setCompactHeight(101.0);
             // The root has no parent to measure against, so the result is 0.5 * 101 with the
             // fraction kept.
             t.root->setHeightCompactFraction(0.5);
             EXPECT_DOUBLE_EQ(t.root->cellValue(A::clipHeight), 50.5);
         }},
        {"scroller placement under a parent that does not scroll",
         [](Tree& t) {
             LogCapture log;
             CViewArea& a = t.add(*t.root);
             // The refused placement is replaced by inline, but the area is marked as part of a
             // scroller all the same. The mark outlasts a later valid placement and passes to
             // children added afterwards.
             a.setPlacement(A::placementScrollerV);
             EXPECT_EQ(log.text(), "Invalid placement 11, parent view does not support scrolling\n");
             EXPECT_EQ(a.placement(), A::placementInline);
             EXPECT_TRUE(a.isInScroller());
             a.setPlacement(A::placementTop);
             EXPECT_TRUE(a.isInScroller());
             EXPECT_TRUE(t.add(a).isInScroller());
             // The root keeps its full placement whatever is asked for.
             t.root->setPlacement(A::placementTop);
             EXPECT_EQ(t.root->placement(), A::placementFull);
         }},
        {"scroller placement under a scrolling parent",
         [](Tree& t) {
             LogCapture log;
             CViewArea& s = t.add(*t.root, true);
             CViewArea& a = t.add(s);
             a.setPlacement(A::placementScrollerH);
             EXPECT_EQ(a.placement(), A::placementScrollerH);
             EXPECT_TRUE(a.isInScroller());
             // Only the bar is marked; the scrolling area that owns it is not.
             EXPECT_FALSE(s.isInScroller());
             EXPECT_EQ(log.text(), "");
         }},
        {"hiding an area hides its subtree",
         [](Tree& t) {
             CViewArea& a = t.add(*t.root);
             CViewArea& b = t.add(a);
             CViewArea& c = t.add(b);
             // c gets its own hidden flag first, so that showing a again later can be told apart
             // from showing everything.
             c.setVisible(false);
             t.dropQueues();
             a.setVisible(false);
             EXPECT_FALSE(a.isShown());
             EXPECT_FALSE(b.isShown());
             // Both ends need a rebuild: the parent because a child leaves its placement, and the
             // area itself because its subtree changed state.
             EXPECT_TRUE(t.rebuildQueued(*t.root));
             EXPECT_TRUE(t.rebuildQueued(a));
             // Setting the flag under a hidden parent does not show the area, but it is remembered
             // and counts once a returns.
             b.setVisible(true);
             EXPECT_FALSE(b.isShown());
             a.setVisible(true);
             EXPECT_TRUE(a.isShown());
             EXPECT_TRUE(b.isShown());
             EXPECT_FALSE(c.isShown()) << "its own flag is still clear";
             EXPECT_TRUE(t.add(b).isShown());
             t.root->setVisible(false);
             EXPECT_TRUE(t.root->isShown());
         }},
        {"minimum ratios are limited and apply with the next ratio",
         [](Tree& t) {
             CViewArea& s = t.add(*t.root, true);
             EXPECT_EQ(s.cellValue(A::ratioX), 1.0);
             // Minimum ratios are held between 0.0001 and 1, which keeps the division by the ratio
             // away from zero.
             s.setMinRatioX(5.0);
             EXPECT_EQ(s.minRatioX(), 1.0);
             s.setMinRatioX(0.0);
             EXPECT_EQ(s.minRatioX(), 0.0001);
             // Raising the minimum leaves the current ratio alone. The limit bites at the next
             // setter call, where 0.2 becomes 0.5.
             s.setMinRatioY(0.5);
             EXPECT_EQ(s.cellValue(A::ratioY), 1.0);
             s.setRatioY(0.2);
             EXPECT_EQ(s.cellValue(A::ratioY), 0.5);
             // Input that is not finite is ignored, and the earlier values stay.
             s.setRatioY(kAreaNaN);
             s.setOffsetY(std::numeric_limits<double>::infinity());
             EXPECT_EQ(s.cellValue(A::ratioY), 0.5);
             EXPECT_EQ(s.cellValue(A::offsetY), 0.0);
             s.setOffsetY(0.25);
             EXPECT_EQ(s.cellValue(A::offsetY), 0.25);
         }},
        {"scroll setters do nothing on an area that does not scroll",
         [](Tree& t) {
             CViewArea& a = t.add(*t.root);
             t.dropQueues();
             // An unchanged free list and constant count show that the setters stopped before
             // taking a cell or a constant, not merely that the result looks the same.
             const std::int32_t freeHead = t.net().freeHead();
             const std::int32_t constants = t.net().constantCount();
             a.setOffsetX(0.5);
             a.setRatioX(0.5);
             a.setScrollerWidth(12.0);
             EXPECT_EQ(t.net().applyQueue(), nullptr);
             EXPECT_EQ(t.net().freeHead(), freeHead);
             EXPECT_EQ(t.net().constantCount(), constants);
         }},
        {"balanced width divides by the parent's flow children, all of it for none",
         [](Tree& t) {
             CViewArea& a = t.add(*t.root);
             // With no flow children the divisor counts as 1: 200 - 3 - 2 = 195. With four it is
             // 200 / 4 - 5 = 45, which the maximum then cuts to 40.
             t.set(a, A::availWidth, 200.0);
             a.setOuterBorderLeft(3.0);
             a.setOuterBorderRight(2.0);
             a.setWidthBalanced();
             EXPECT_EQ(a.cellValue(A::clipWidth), 195.0);
             t.set(*t.root, A::flowChildCount, 4.0);
             EXPECT_EQ(a.cellValue(A::clipWidth), 45.0);
             a.setMaxWidth(40.0);
             EXPECT_EQ(a.cellValue(A::clipWidth), 40.0);
         }},
        {"compact width: negative is 0 and the automatic size goes off; full turns off the width only",
         [](Tree& t) {
             CViewArea& a = t.add(*t.root);
             EXPECT_TRUE(a.isAutoCompactWidth());
             // An explicit compact size, even one clamped to 0, ends the automatic one. Otherwise
             // the next rebuild could replace it.
             a.setCompactWidth(-5.0);
             EXPECT_EQ(a.cellValue(A::compactWidth), 0.0);
             EXPECT_FALSE(a.isAutoCompactWidth());
             CViewArea& b = t.add(*t.root);
             b.setPlacement(A::placementFull);
             EXPECT_FALSE(b.isAutoCompactWidth());
             EXPECT_TRUE(b.isAutoCompactHeight());
         }},
        {"size programs: compact, full, relative and the bound programs",
         [](Tree& t) {
             CViewArea& s = t.add(*t.root, true);
             t.set(s, A::availWidth, 300.0);
             t.set(s, A::availHeight, 100.0);
             s.setOuterBorderLeft(4.0);
             s.setOuterBorderRight(6.0);
             s.setInnerBorderLeft(1.0);
             s.setInnerBorderRight(2.0);
             s.setScrollerWidth(10.0);
             s.setCompactWidth(50.0);
             // The compact width is wrapped in the inner borders and the scroller: 50 + 1 + 2 + 10
             // = 63. The outer borders are not part of it.
             s.setWidthCompact();
             EXPECT_EQ(s.cellValue(A::clipWidth), 63.0);
             s.setWidthFull();
             EXPECT_EQ(s.cellValue(A::clipWidth), 300.0);
             // Relative sizes take off the outer borders, 4 + 6, after the fraction: 0.5 * 300 -
             // 10 = 140. The full size above is the available 300 unreduced.
             s.setWidthRelative(0.5);
             EXPECT_EQ(s.cellValue(A::clipWidth), 140.0);
             // 0.75 * 300 - 10 = 215 exceeds the 140, so the minimum now decides the width.
             s.setMinWidthRelative(0.75);
             EXPECT_EQ(s.cellValue(A::minWidth), 215.0);
             EXPECT_EQ(s.cellValue(A::clipWidth), 215.0);
             s.setMaxWidthRelative(2.0); // limited to 1
             EXPECT_EQ(s.cellValue(A::maxWidth), 290.0);
             EXPECT_EQ(s.maxWidthMode(), A::sizeRelative);
             s.setMinWidthCompact();
             EXPECT_EQ(s.cellValue(A::minWidth), 63.0);
             EXPECT_EQ(s.minWidthMode(), A::sizeCompact);
             // Negative lengths become 0, and the minimum set next still lifts the result.
             s.setHeight(-20.0);
             EXPECT_EQ(s.cellValue(A::clipHeight), 0.0);
             s.setMinHeight(30.0);
             EXPECT_EQ(s.cellValue(A::clipHeight), 30.0);
         }},
        {"alignment queues the parent only on a change, inline alignment always the area",
         [](Tree& t) {
             CViewArea& a = t.add(*t.root);
             t.dropQueues();
             // 0 is already the alignment, so nothing is queued. A real change goes to the parent,
             // whose rebuild places the area.
             a.setAlignmentH(0);
             EXPECT_EQ(t.net().rebuildQueue(), nullptr);
             a.setAlignmentH(1);
             EXPECT_TRUE(t.rebuildQueued(*t.root));
             t.dropQueues();
             // Here the same value still queues work, and for the area itself, since it arranges
             // its own inline rows.
             a.setInlineAlignmentH(0);
             EXPECT_TRUE(t.rebuildQueued(a));
             EXPECT_FALSE(t.rebuildQueued(*t.root));
             t.dropQueues();
             // A row break changes the rows of the parent, so the parent is queued and not the
             // area.
             a.setNewInlineRow(true);
             EXPECT_TRUE(t.rebuildQueued(*t.root));
         }},
        {"spreads are held in points, the opaque border too",
         [](Tree& t) {
             t.root->setScale(2.0, 1.0);
             CViewArea& a = t.add(*t.root);
             t.dropQueues();
             // 3 pixels at scale 2 are 1.5 points, read back at scale 3 as 4.5 without rounding.
             a.setSpreadLeft(3.0);
             EXPECT_EQ(t.net().applyQueue()->find(&a), 0);
             t.root->setScale(3.0, 1.0);
             EXPECT_EQ(a.getSpreadLeft(), 4.5);
             // The order is left, top, right, bottom. At scale 3 they are 3, 6, 9 and 12 pixels,
             // so the width shrinks to 100 - 12 = 88 and the height to 50 - 18 = 32.
             a.setOpaqueBorder(true, 1.0, 2.0, 3.0, 4.0);
             kep::CRectD r{10.0, 20.0, 100.0, 50.0};
             a.applyOpaqueBorder(r);
             EXPECT_EQ(r.x, 13.0);
             EXPECT_EQ(r.y, 26.0);
             EXPECT_EQ(r.width, 88.0);
             EXPECT_EQ(r.height, 32.0);
         }},
        {"debug dump prints the borders top, right, bottom, left",
         [](Tree& t) {
             CViewArea& a = t.add(*t.root);
             a.setInnerBorderTop(1.0);
             a.setInnerBorderRight(2.0);
             a.setInnerBorderBottom(3.0);
             a.setInnerBorderLeft(4.0);
             a.setOuterBorderTop(5.0);
             a.setOuterBorderLeft(8.0);
             // Also turns the automatic height off, which is why the dump shows the flags as 1 and
             // 0.
             a.setCompactHeight(7.0);
             LogCapture log;
             a.debugDump("  ");
             EXPECT_EQ(log.text(), "  * COMPACT-SIZE: 0.0 7.0 (AUTO 1 0)\n"
                                   "  * CLIP-AREA: 0.0 0.0 0.0 0.0\n"
                                   "  * INNER-BORDER: 1.0 2.0 3.0 4.0\n"
                                   "  * OUTER-BORDER: 5.0 0.0 0.0 8.0\n"
                                   "  * PLACEMENT: 0.0 0.0 0.0 0.0 | 0.0 0.0\n");
         }},
    };
    for (const AreaCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case changes scales and queues, so none may share a tree with another.
        Tree tree;
        c.run(tree);
    }
}

TEST(CViewAreaTest, ConstructionTakesTheWindowFromTheParent)
{
    CViewArea root(nullptr, nullptr, false);
    CExprNetwork& net = *root.network();
    EXPECT_EQ(root.root(), &root);
    EXPECT_EQ(root.placement(), A::placementFull);
    // The two scale cells come first in the network and the root's own cells follow from index 2.
    EXPECT_EQ(root.windowScaleCell(), 0);
    EXPECT_EQ(root.pixelScaleCell(), 1);
    EXPECT_EQ(root.cellIndex(A::clipX), 2);
    EXPECT_EQ(root.cellIndex(A::availHeight), 26);
    EXPECT_EQ(root.cellValue(A::maxWidth), 999999.0);
    EXPECT_EQ(root.maxHeightMode(), A::sizeAbsolute);
    EXPECT_EQ(root.scale()->windowScale, 1.0);

    // Drops what the root's construction queued, so that the entry found below must come from
    // adding the child.
    delete net.takeRebuildQueue();
    {
        CViewArea scroller(nullptr, &root, true);
        EXPECT_EQ(scroller.network(), &net);
        EXPECT_EQ(scroller.root(), &root);
        EXPECT_EQ(scroller.windowScaleCell(), root.windowScaleCell());
        EXPECT_EQ(scroller.placement(), A::placementNone);
        EXPECT_EQ(scroller.cellIndex(A::clipX), 27);
        // A scrolling area uses cells 27 to 57, six more than the root's 2 to 26, for its scroll
        // state.
        EXPECT_EQ(scroller.cellIndex(A::scrollerHeight), 57);
        EXPECT_EQ(scroller.cellValue(A::ratioX), 1.0);
        ASSERT_EQ(root.children().count(), 1);
        ASSERT_NE(net.rebuildQueue(), nullptr);
        EXPECT_EQ(net.rebuildQueue()->find(&root), 0);

        // Destruction leaves every queue and the parent, and frees the cells.
        net.queueRedraw(&scroller);
        net.queueCompactSizeUpdate(&scroller);
        // The rebuild queue is emptied just before the area goes, so finding the root in it
        // afterwards shows that the destructor queued the parent.
        delete net.takeRebuildQueue();
    }
    EXPECT_EQ(root.children().count(), 0);
    // The queue objects remain; only the entry of the destroyed area is removed from them.
    EXPECT_EQ(net.redrawQueue()->areas.count(), 0);
    EXPECT_EQ(net.compactQueue()->areas.count(), 0);
    EXPECT_EQ(net.rebuildQueue()->find(&root), 0);
    EXPECT_EQ(net.freeHead(), 57) << "the last cell freed is taken first";
}

TEST(CViewAreaTest, AFollowerLosesItsTargetWhenTheTargetGoes)
{
    Tree t;
    CViewArea& follower = t.add(*t.root);
    // Held outside the tree so that it can go while its follower lives. Declared after the tree,
    // it would also be destroyed before the root if the test ended early.
    auto target = std::make_unique<CViewArea>(nullptr, t.root.get(), false);
    follower.setMatchArea(target.get());
    follower.setPlacement(A::placementMatch);
    EXPECT_EQ(follower.matchArea(), target.get());
    t.dropQueues();
    target.reset();
    EXPECT_EQ(follower.matchArea(), nullptr);
    // The parent has to rebuild, because the follower's placement program was built for a target
    // that no longer exists.
    EXPECT_TRUE(t.rebuildQueued(*t.root));
}

} // namespace
