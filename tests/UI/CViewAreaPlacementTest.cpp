// The placement programs a rebuild gives the children: stacked children as a dock, inline rows
// with their alignment, overlays, matches and scroll bars, and the automatic compact size. Each
// case lays out a small tree in a 1000 x 1000 px window and compares the solved rectangles.

#include "UI/CViewArea.h"

#include "Core/LogCapture.h"
#include "UI/ViewAreaTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using glent::test::AreaTree;
using kep::CRectD;
using A = kep::CViewArea;
using Areas = std::map<std::string, A*>;

// Pairs a name the build step registered with the clip rectangle expected after one layout, in
// window pixels.
struct Expected {
    const char* area;
    CRectD clip;
};

// One row of the table. The build step fills the map by name, and the rectangles and the check
// look areas up under the same names.
struct PlacementCase {
    const char* name;
    std::function<void(AreaTree&, Areas&)> build;
    std::vector<Expected> rects;
    std::function<void(AreaTree&, Areas&)> check; // further expectations, may be empty
};

// Hands the area back so that adding, sizing and storing its address fit in one expression. The
// lengths are in points, which equal pixels at the scale these trees start with.
A& sized(A& a, double w, double h)
{
    a.setWidth(w);
    a.setHeight(h);
    return a;
}

TEST(CViewAreaPlacementTest, SolvedRectangles)
{
    const std::vector<PlacementCase> cases = {
        {"three top children",
         [](AreaTree& t, Areas& m) {
             // The order of adding is the order of stacking, so t1 is on top.
             for (const char* name : {"t1", "t2", "t3"}) {
                 m[name] = &t.add(*t.root, A::placementTop);
                 m[name]->setWidthFull();
             }
             m["t1"]->setHeight(10);
             // The outer borders take part in the stack: t1 starts at 2, and t2 at 2 + 10 + 3 =
             // 15. t3 then follows at 15 + 20 = 35.
             m["t1"]->setOuterBorderTop(2);
             m["t1"]->setOuterBorderBottom(3);
             m["t2"]->setHeight(20);
             m["t3"]->setHeight(30);
         },
         {{"t1", {0, 2, 1000, 10}}, {"t2", {0, 15, 1000, 20}}, {"t3", {0, 35, 1000, 30}}},
         [](AreaTree&, Areas& m) {
             for (const char* name : {"t1", "t2", "t3"}) {
                 // Top children in a row are each offered the whole height, not what those above
                 // them leave over. The next case shows the offer shrinking once a left child is
                 // involved.
                 EXPECT_EQ(m[name]->cellValue(A::availHeight), 1000.0) << name;
             }
         }},
        {"top, left, top",
         [](AreaTree& t, Areas& m) {
             m["a"] = &t.add(*t.root, A::placementTop);
             m["a"]->setWidthFull();
             m["a"]->setHeight(100);
             // The left child takes its strip from what a leaves: 1000 - 100 = 900 high, starting
             // at y 100. c then gets the remaining 1000 - 200 = 800 of width.
             m["b"] = &t.add(*t.root, A::placementLeft);
             m["b"]->setWidth(200);
             m["b"]->setHeightFull();
             m["c"] = &t.add(*t.root, A::placementTop);
             m["c"]->setWidthFull();
             m["c"]->setHeight(50);
         },
         {{"a", {0, 0, 1000, 100}}, {"b", {0, 100, 200, 900}}, {"c", {200, 100, 800, 50}}},
         [](AreaTree&, Areas& m) {
             EXPECT_EQ(m["b"]->cellValue(A::availHeight), 900.0);
             EXPECT_EQ(m["c"]->cellValue(A::availWidth), 800.0);
             EXPECT_EQ(m["c"]->cellValue(A::availHeight), 900.0);
         }},
        {"full then bottom: a full child consumes nothing",
         [](AreaTree& t, Areas& m) {
             // Centred at (1000 - 100) / 2 = 450 on both axes. The bottom child added after it
             // still spans the full width and ends at the window's lower edge.
             m["f"] = &sized(t.add(*t.root, A::placementFull), 100, 100);
             m["b"] = &t.add(*t.root, A::placementBottom);
             m["b"]->setWidthFull();
             m["b"]->setHeight(50);
         },
         {{"f", {450, 450, 100, 100}}, {"b", {0, 950, 1000, 50}}},
         nullptr},
        {"inline rows [A] [B, C]",
         [](AreaTree& t, Areas& m) {
             // An alignment of -1 packs the rows against the left and top edges, which keeps the
             // expected positions free of centring.
             t.root->setInlineAlignmentH(-1);
             t.root->setInlineAlignmentV(-1);
             for (const char* name : {"a", "b", "c"}) {
                 m[name] = &sized(t.add(*t.root, A::placementInline), 100, 20);
             }
             // The flag breaks before the area that carries it, so b opens the second row at y 20
             // and c follows it at x 100.
             m["b"]->setNewInlineRow(true);
         },
         {{"a", {0, 0, 100, 20}}, {"b", {0, 20, 100, 20}}, {"c", {100, 20, 100, 20}}},
         [](AreaTree& t, Areas&) { EXPECT_EQ(t.root->inlineRows().count(), 2); }},
        {"a hidden inline child with a row break still splits",
         [](AreaTree& t, Areas& m) {
             t.root->setInlineAlignmentH(-1);
             t.root->setInlineAlignmentV(-1);
             m["a"] = &sized(t.add(*t.root, A::placementInline), 100, 20);
             A& hidden = sized(t.add(*t.root, A::placementInline), 100, 20);
             // The hidden area takes no room, so c starts at x 0, but its break still counts and
             // puts c at y 20, under a.
             hidden.setNewInlineRow(true);
             hidden.setVisible(false);
             m["c"] = &sized(t.add(*t.root, A::placementInline), 100, 20);
         },
         {{"a", {0, 0, 100, 20}}, {"c", {0, 20, 100, 20}}},
         [](AreaTree& t, Areas&) { EXPECT_EQ(t.root->inlineRows().count(), 2); }},
        {"a top child with a row break does not split; inline children follow it",
         [](AreaTree& t, Areas& m) {
             t.root->setInlineAlignmentH(-1);
             t.root->setInlineAlignmentV(-1);
             m["a"] = &sized(t.add(*t.root, A::placementInline), 100, 20);
             m["top"] = &t.add(*t.root, A::placementTop);
             m["top"]->setWidthFull();
             m["top"]->setHeight(10);
             // The flag has no effect here because the area is not an inline child. a and c share
             // one row, and that row starts at y 10 below the top child although a was added
             // before it.
             m["top"]->setNewInlineRow(true);
             m["c"] = &sized(t.add(*t.root, A::placementInline), 100, 20);
         },
         {{"top", {0, 0, 1000, 10}}, {"a", {0, 10, 100, 20}}, {"c", {100, 10, 100, 20}}},
         [](AreaTree& t, Areas&) { EXPECT_EQ(t.root->inlineRows().count(), 1); }},
        {"a row of 50 centred in 101 and two rows centred in 100",
         [](AreaTree& t, Areas& m) {
             // Odd remainders round up. The first row is 3 + 44 + 3 = 50 long, (101 - 50) / 2 =
             // 25.5 becomes 26, and the border puts a at 29. Vertically (100 - 20 - 31) / 2 = 24.5
             // becomes 25, so the second row is at 45.
             t.root->setWidth(101);
             t.root->setHeight(100);
             m["a"] = &sized(t.add(*t.root, A::placementInline), 44, 20);
             m["a"]->setOuterBorderLeft(3);
             m["a"]->setOuterBorderRight(3);
             m["b"] = &sized(t.add(*t.root, A::placementInline), 10, 31);
             m["b"]->setNewInlineRow(true);
         },
         {{"a", {29, 25, 44, 20}}, {"b", {46, 45, 10, 31}}},
         nullptr},
        {"balanced children count in the row but not in its fixed cells",
         [](AreaTree& t, Areas& m) {
             m["k"] = &t.add(*t.root, A::placementTop);
             // A compact container with a balanced child could chase its own width: y's share
             // comes from k, and k's width from its children. Leaving y out of the fixed length
             // breaks that circle.
             m["k"]->setWidthCompact();
             m["k"]->setHeight(30);
             m["x"] = &sized(t.add(*m["k"], A::placementInline), 40, 20);
             m["y"] = &t.add(*m["k"], A::placementInline);
             m["y"]->setWidthBalanced();
             m["y"]->setHeight(10);
         },
         {{"k", {480, 0, 40, 30}}},
         [](AreaTree& t, Areas& m) {
             ASSERT_EQ(m["k"]->inlineRows().count(), 1);
             const kep::CInlineRow& row = m["k"]->inlineRows()[0];
             // Half of k's 40, as x and y both count in the flow. The row is then 40 + 20 = 60
             // long, while its fixed length and k's compact width stay at 40.
             EXPECT_EQ(m["y"]->cellValue(A::clipWidth), 20.0);
             EXPECT_EQ(t.net().value(row.lengthCell), 60.0);
             EXPECT_EQ(t.net().value(row.fixedLengthCell), 40.0);
             EXPECT_EQ(t.net().value(row.thicknessCell), 20.0);
             EXPECT_EQ(m["k"]->cellValue(A::compactWidth), 40.0);
         }},
        {"one top and three balanced inline children share by four",
         [](AreaTree& t, Areas& m) {
             t.root->setInlineAlignmentH(-1);
             t.root->setInlineAlignmentV(-1);
             m["top"] = &t.add(*t.root, A::placementTop);
             m["top"]->setWidthFull();
             m["top"]->setHeight(100);
             for (const char* name : {"i1", "i2", "i3"}) {
                 m[name] = &t.add(*t.root, A::placementInline);
                 // The top child counts in the division too: 1000 / 4 = 250 for each share, less
                 // borders of 2 + 3, gives 245. The shares begin at 0, 250 and 500, so the last
                 // quarter of the row stays empty.
                 m[name]->setWidthBalanced();
                 m[name]->setHeight(10);
                 m[name]->setOuterBorderLeft(2);
                 m[name]->setOuterBorderRight(3);
             }
         },
         {{"i1", {2, 100, 245, 10}}, {"i2", {252, 100, 245, 10}}, {"i3", {502, 100, 245, 10}}},
         [](AreaTree& t, Areas&) { EXPECT_EQ(t.root->cellValue(A::flowChildCount), 4.0); }},
        {"an overlay ignores its alignment",
         [](AreaTree& t, Areas& m) {
             m["o"] = &sized(t.add(*t.root, A::placementOverlay), 100, 50);
             m["o"]->setOuterBorderLeft(7);
             // Alignment 1 on both axes would push the overlay to the far edges. Only the left
             // border of 7 is expected to move it.
             m["o"]->setAlignmentH(1);
             m["o"]->setAlignmentV(1);
         },
         {{"o", {7, 0, 100, 50}}},
         nullptr},
        {"match with and without target",
         [](AreaTree& t, Areas& m) {
             m["target"] = &t.add(*t.root, A::placementTop);
             m["target"]->setWidthFull();
             m["target"]->setHeight(40);
             // Its own 5 x 5 size must give way to the target's rectangle.
             m["m"] = &sized(t.add(*t.root, 0), 5, 5);
             m["m"]->setMatchArea(m["target"]);
             m["m"]->setPlacement(A::placementMatch);
             // With no target the program leaves the area's own position and size alone, so the x
             // written below survives. The available width still comes from the parent.
             m["lost"] = &sized(t.add(*t.root, A::placementMatch), 70, 10);
             t.set(*m["lost"], A::clipX, 33);
         },
         {{"m", {0, 0, 1000, 40}}, {"lost", {33, 0, 70, 10}}},
         [](AreaTree&, Areas& m) { EXPECT_EQ(m["lost"]->cellValue(A::availWidth), 1000.0); }},
        {"scroll bars sit at the scrolling parent's edges",
         [](AreaTree& t, Areas& m) {
             // Centred at 400, 450. The two scrollers take 10 each, leaving 190 x 90 for the
             // content, so the bars start at 400 + 190 = 590 and 450 + 90 = 540, and the corner
             // piece sits where both meet.
             m["s"] = &sized(t.add(*t.root, A::placementFull, true), 200, 100);
             m["s"]->setScrollerWidth(10);
             m["s"]->setScrollerHeight(10);
             m["h"] = &t.add(*m["s"], A::placementScrollerH);
             m["h"]->setWidthFull();
             m["h"]->setHeight(10);
             m["v"] = &t.add(*m["s"], A::placementScrollerV);
             m["v"]->setWidth(10);
             m["v"]->setHeightFull();
             m["p"] = &sized(t.add(*m["s"], A::placementScrollerP), 10, 10);
         },
         {{"s", {400, 450, 190, 90}}, {"h", {400, 540, 190, 10}}, {"v", {590, 450, 10, 90}}, {"p", {590, 540, 10, 10}}},
         nullptr},
        {"children of a scrolled area sit in the scrolled content",
         [](AreaTree& t, Areas& m) {
             m["s"] = &t.add(*t.root, 0, true);
             t.setBox(*m["s"], 0, 0, 200, 100);
             // The content is 200 / 0.5 = 400 wide and begins at -0.25 * 400 = -100. The inner
             // border belongs to the content, so c runs from -96 over 396, and the visible part is
             // cut to the box.
             m["s"]->setRatioX(0.5);
             m["s"]->setOffsetX(0.25);
             m["s"]->setInnerBorderLeft(4);
             m["c"] = &t.add(*m["s"], A::placementTop);
             m["c"]->setWidthFull();
             m["c"]->setHeight(30);
         },
         {{"c", {0, 0, 200, 30}}},
         [](AreaTree&, Areas& m) {
             EXPECT_EQ(m["c"]->totalRect().x, -96.0);
             EXPECT_EQ(m["c"]->totalRect().width, 396.0);
         }},
        {"a window overlay covers the window",
         [](AreaTree& t, Areas& m) {
             A& box = sized(t.add(*t.root, A::placementFull), 100, 100);
             // Its parent is a small centred box, yet neither that box's position nor its clipping
             // may show in the result.
             m["w"] = &t.add(box, A::placementWindowOverlay);
             m["w"]->setWidthFull();
             m["w"]->setHeightFull();
         },
         {{"w", {0, 0, 1000, 1000}}},
         nullptr},
        {"automatic compact sizes",
         [](AreaTree& t, Areas& m) {
             m["empty"] = &t.add(*t.root, A::placementTop);
             m["s"] = &t.add(*t.root, A::placementTop, true);
             // Overlays and scroll bars do not ask for room, so s must come out as 0 x 0 despite
             // these two children.
             sized(t.add(*m["s"], A::placementOverlay), 50, 50);
             sized(t.add(*m["s"], A::placementScrollerV), 10, 10);
             m["leftTop"] = &t.add(*t.root, A::placementTop);
             // The order of docking matters. Left before top places them side by side, 30 + 50 =
             // 80 wide; top before left, as in topLeft below, needs the larger width, 50, and
             // heights of 10 + 20 = 30.
             sized(t.add(*m["leftTop"], A::placementLeft), 30, 20);
             sized(t.add(*m["leftTop"], A::placementTop), 50, 10);
             m["topLeft"] = &t.add(*t.root, A::placementTop);
             sized(t.add(*m["topLeft"], A::placementTop), 50, 10);
             sized(t.add(*m["topLeft"], A::placementLeft), 30, 20);
         },
         {},
         [](AreaTree&, Areas& m) {
             EXPECT_EQ(m["empty"]->cellValue(A::compactWidth), 0.0);
             EXPECT_EQ(m["empty"]->cellValue(A::compactHeight), 0.0);
             EXPECT_EQ(m["s"]->cellValue(A::compactWidth), 0.0);
             EXPECT_EQ(m["s"]->cellValue(A::compactHeight), 0.0);
             EXPECT_EQ(m["leftTop"]->cellValue(A::compactWidth), 80.0);
             EXPECT_EQ(m["topLeft"]->cellValue(A::compactWidth), 50.0);
             EXPECT_EQ(m["topLeft"]->cellValue(A::compactHeight), 30.0);
         }},
    };
    for (const PlacementCase& c : cases) {
        SCOPED_TRACE(c.name);
        AreaTree tree;
        Areas areas;
        c.build(tree, areas);
        tree.layout();
        for (const Expected& e : c.rects) {
            SCOPED_TRACE(e.area);
            // The lookup throws for a name the build step did not register, so a misspelt case
            // cannot pass unnoticed.
            const CRectD& r = areas.at(e.area)->clipRect();
            EXPECT_DOUBLE_EQ(r.x, e.clip.x);
            EXPECT_DOUBLE_EQ(r.y, e.clip.y);
            EXPECT_DOUBLE_EQ(r.width, e.clip.width);
            EXPECT_DOUBLE_EQ(r.height, e.clip.height);
        }
        // Cases without further checks pass nullptr, which leaves the function empty; calling it
        // then would throw.
        if (c.check) {
            c.check(tree, areas);
        }
    }
}

TEST(CViewAreaPlacementTest, ProgramsFollowChangesWithoutARebuild)
{
    AreaTree t;
    A& a = t.add(*t.root, A::placementTop);
    a.setWidthFull();
    a.setHeight(100);
    A& b = t.add(*t.root, A::placementTop);
    b.setWidthFull();
    b.setHeight(50);
    t.layout();
    ASSERT_EQ(b.clipRect().y, 100.0);

    // A size change flows through the network: no rebuild is queued, the apply moves b.
    a.setHeight(120);
    // Looked at before the layout, which would drain the queue and hide a rebuild.
    EXPECT_EQ(t.net().rebuildQueue(), nullptr);
    t.layout();
    EXPECT_EQ(b.clipRect().y, 120.0);

    // So does the window scale: lengths in points follow it.
    t.root->setScale(2.0, 1.0);
    t.layout();
    EXPECT_EQ(a.clipRect().height, 240.0);
    EXPECT_EQ(b.clipRect().y, 240.0);
    EXPECT_EQ(b.clipRect().width, 2000.0);
}

TEST(CViewAreaPlacementTest, WideContainersBuildMaximaWithinTheStack)
{
    // 300 top children: the compact width is a maximum over 301 entries, beyond one opMaxN. The
    // containers stay where they are (placement none): moving one would propagate through a chain
    // of 300 slots, deeper than the network's limit.
    AreaTree t;
    A& box = t.add(*t.root, 0);
    for (int i = 0; i < 300; ++i) {
        // The widths repeat from 1 to 97, so the largest falls inside the list, at index 96 and
        // again later, and not on its last entry.
        sized(t.add(box, A::placementTop), 1 + i % 97, 1);
    }
    A& row = t.add(*t.root, 0);
    for (int i = 0; i < 300; ++i) {
        // No child breaks the row, so all 300 share it and the compact height is the tallest of
        // them, 89.
        sized(t.add(row, A::placementInline), 1, 1 + i % 89);
    }
    // Capture starts before the layout because the programs are built and run there, and a stack
    // overflow would leave a line in the log.
    glent::test::LogCapture log;
    t.layout();
    EXPECT_EQ(box.cellValue(A::compactWidth), 97.0);
    EXPECT_EQ(row.cellValue(A::compactHeight), 89.0);
    EXPECT_EQ(log.text(), "") << "no program overflowed the stack";
}

} // namespace
