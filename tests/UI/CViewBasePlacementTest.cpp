// The placement part of every view: init (parent, root, area, unclip level, flags, z-index), the
// placement and size attributes with their messages, opacities, visibility, the disabled flag,
// redraw requests and the border grammar.

#include "UI/CViewBasePlacement.h"

#include "Core/LogCapture.h"
#include "UI/ViewTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using glent::test::Attrs;
using glent::test::LogCapture;
using glent::test::RecordingView;
using kep::CView;
using A = kep::CViewArea;

class ViewPlacementTest : public glent::test::ViewFixture {
protected:
    // The window at a given scale, as the renderer sets it.
    void setScale(double scale)
    {
        // The window scale and its inverse are written directly and must stay reciprocal, so a
        // scale of 0 is not allowed. Tests call this again in mid-test to see which values follow
        // a new scale.
        A* area = window->getArea();
        area->setScale(scale, 1.0);
        area->scale()->windowScale = scale;
        area->scale()->windowScaleInv = 1.0 / scale;
    }
};

TEST_F(ViewPlacementTest, InitTakesParentRootAndArea)
{
    RecordingView* panel = view(window, "panel", {{"is-scrollable", "true"}, {"is-dynamic", "true"}});
    ASSERT_NE(panel, nullptr);
    // The panel is dynamic, so the child would be expected to follow it; is-force-non-dynamic is
    // what keeps it static, as checked below.
    RecordingView* child = view(panel, "child", {{"is-force-non-dynamic", "true"}, {"debug", "true"}});
    ASSERT_NE(child, nullptr);
    // The root view is its own root and has neither a parent view nor a parent area.
    EXPECT_EQ(window->getRootPlacement(), window);
    EXPECT_EQ(window->getParentPlacement(), nullptr);
    EXPECT_EQ(window->getArea()->parent(), nullptr);
    EXPECT_EQ(panel->getRootPlacement(), window);
    EXPECT_EQ(panel->getArea()->parent(), window->getArea());
    EXPECT_TRUE(panel->getArea()->isScrollable());
    EXPECT_TRUE(panel->isDynamic());
    EXPECT_FALSE(child->isDynamic());
    EXPECT_EQ(child->getParentView(), panel);
    EXPECT_EQ(child->getRootView(), window);
    // The cast turns the view into the handler type that the area stores, so that two pointers of
    // the same type are compared.
    EXPECT_EQ(child->getArea()->owner(), static_cast<kep::CViewAreaUpdateHandler*>(child));
    EXPECT_TRUE(child->isDebug);
    // The debug name is the full object path. The window itself is "ui.main", a prefix that the
    // messages in later tests show as well.
    EXPECT_EQ(glent::test::lowBytes(child->debugName), "ui.main.panel.child");
    EXPECT_EQ(child->getWindowSharedData(), sharedData);

    // A view under a plain object has no parent view.
    kep::CObject* plain = add(window, "plain");
    // A failed init yields a null view, and the cause is kept in lastError, with the message as
    // its first line.
    EXPECT_EQ(view(plain, "orphan"), nullptr);
    ASSERT_NE(lastError, nullptr);
    EXPECT_EQ(glent::test::errorLines(lastError.get())[0], "Unable to locate parent view.");
}

TEST_F(ViewPlacementTest, InitFailsWithoutWindowServices)
{
    // A tree of its own, without "ui".
    auto* other = new kep::CObject();
    other->initAsRoot(new kep::CObjectEventRegistry());
    // Being a root view, it needs no parent, so init gets past the parent lookup and fails on the
    // missing window services instead.
    EXPECT_EQ(view(other, "v", {{"is-root-view", "true"}}), nullptr);
    ASSERT_NE(lastError, nullptr);
    EXPECT_NE(glent::test::errorLines(lastError.get())[0].find("ui.window-shared-data"), std::string::npos);
    // This tree was created here with new and is separate from the fixture's, so the test destroys
    // it itself.
    other->destroy();
}

TEST_F(ViewPlacementTest, UnclipLevelIsInherited)
{
    // A positive level grows by one per generation (2 gives 3), while zero and negative levels are
    // handed down unchanged.
    const struct {
        const char* parentLevel;
        std::int32_t childLevel;
    } cases[] = {{"2", 3}, {"-1", -1}, {"0", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.parentLevel);
        RecordingView* parent = view(window, "p", {{"unclip-level", c.parentLevel}});
        RecordingView* child = view(parent, "c");
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(child->getArea()->unclipLevel(), c.childLevel);
        // A level of its own replaces the inherited one, whatever the parent has.
        RecordingView* own = view(parent, "own", {{"unclip-level", "-2"}});
        EXPECT_EQ(own->getArea()->unclipLevel(), -2);
        // Removing the parent frees the name "p" for the next round.
        parent->destroy();
    }
}

TEST_F(ViewPlacementTest, ZIndex)
{
    LogCapture log;
    // The attribute sets the base for sp's children and does not enter its own z-index. The terms
    // for a static view are the parent's base, its position among the children, its own z-index
    // and 1000; directly under the root, position times 100000 is added.
    RecordingView* staticParent = view(window, "sp", {{"z-index-static-childs", "1000"}});
    ASSERT_NE(staticParent, nullptr);
    // sp is the root's first child: 0 + 1 + 0 + 1000 + 100000.
    EXPECT_EQ(staticParent->getZIndex(), 101001);

    RecordingView* first = view(staticParent, "first");
    RecordingView* second = view(staticParent, "second", {{"z-index", "3"}});
    // The parent's base of 1000 is used, not its z-index of 101001, so first gets 2001. As the
    // second child with a z-index of 3, second gets 1000 + 2 + 3 + 1000 = 2005.
    EXPECT_EQ(first->getZIndex(), 1000 + 1 + 0 + 1000);
    EXPECT_EQ(second->getZIndex(), 2005);

    RecordingView* underRoot = view(window, "under-root", {{"z-index", "3"}});
    EXPECT_EQ(underRoot->getZIndex(), 0 + 2 + 3 + 1000 + 2 * 100000);

    // "topmost" replaces the whole sum: the view's position plays no part, and the result is
    // 902000000.
    EXPECT_EQ(view(window, "top", {{"z-index", "topmost 20"}})->getZIndex(), 900000000 + 20 * 100000);
    // A lone "^" refers to the parent, so this gives 101001 - 1 = 101000. "^first" in the next
    // line names a sibling and gives 2001 + 5 = 2006.
    EXPECT_EQ(view(staticParent, "below", {{"z-index", "-1 ^"}})->getZIndex(), staticParent->getZIndex() - 1);
    EXPECT_EQ(view(staticParent, "above-first", {{"z-index", "5 ^first"}})->getZIndex(), first->getZIndex() + 5);

    // A target-relative -1 under the root gives -1 itself, which falls back to the default.
    EXPECT_EQ(view(window, "minus-one", {{"z-index", "-1 ^"}})->getZIndex(), 0 + 4 + 0 + 1000 + 4 * 100000);

    // Children of this dynamic parent take its dynamic base, and the constant is 1500 instead of
    // 1000: 110001501 for the first child.
    RecordingView* dynamicParent = view(window, "dp", {{"is-dynamic", "true"}, {"z-index-dynamic-childs", "110000000"}});
    EXPECT_EQ(view(dynamicParent, "d")->getZIndex(), 110000000 + 1 + 1500);

    // None of the forms so far may log anything; this also makes the exact comparison below valid.
    EXPECT_EQ(log.text(), "");
    RecordingView* lost = view(staticParent, "lost", {{"z-index", "7 ^nothing"}});
    EXPECT_EQ(log.text(), "Z-index target not found: ^nothing // ui.main.sp.lost\n");
    // With its target missing, the view gets the default for a fifth child, and the 7 from the
    // text is dropped along with the target.
    EXPECT_EQ(lost->getZIndex(), 1000 + 5 + 0 + 1000);

    // Beyond 32 bits the z-index is clamped.
    EXPECT_EQ(view(window, "huge", {{"z-index", "topmost 2000000000"}})->getZIndex(), 2147483647);
    // The lowest 32-bit value is written as a subtraction because 2147483648 does not fit an int
    // literal.
    EXPECT_EQ(view(window, "tiny", {{"z-index", "topmost -2000000000"}})->getZIndex(), -2147483647 - 1);
}

TEST_F(ViewPlacementTest, SizeAttributes)
{
    setScale(2.0);
    // Each row gets a fresh view with the given placement and then sets one size. Words that share
    // a first letter with a keyword ("fill", "bold", "cmp") are refused, yet "abc" passes as an
    // absolute size. A compact fraction moves an inline view to top for a width and to left for a
    // height. With two spaces in "compact  50%" the size fails, but the placement has already
    // changed to top.
    const struct {
        const char* attr;
        const char* placement; // before
        const char* text;
        const char* error;     // message line, or empty
        std::int32_t mode;     // mode afterwards (width or height)
        std::int32_t placementAfter;
    } cases[] = {
        {"width", "top", "", "Width cannot be empty.", A::sizeNone, A::placementTop},
        {"height", "top", "", "Height cannot be empty.", A::sizeNone, A::placementTop},
        {"width", "top", "fill", "Invalid width syntax 'fill'.", A::sizeNone, A::placementTop},
        {"height", "top", "bold", "Invalid width syntax 'bold'.", A::sizeNone, A::placementTop},
        {"width", "top", "cmp", "Invalid width syntax 'cmp'.", A::sizeNone, A::placementTop},
        {"width", "top", "abc", "", A::sizeAbsolute, A::placementTop},
        {"width", "top", "50%", "", A::sizeRelative, A::placementTop},
        {"width", "top", "16.25", "", A::sizeAbsolute, A::placementTop},
        {"width", "inline", "compact 50%", "", A::sizeCompactFraction, A::placementTop},
        {"height", "inline", "compact 100%", "", A::sizeCompactFraction, A::placementLeft},
        {"width", "inline", "compact  50%", "Invalid compact width syntax 'compact  50%'.", A::sizeNone,
         A::placementTop},
        {"height", "top", "compact 1 50%", "Invalid compact height syntax 'compact 1 50%'.", A::sizeNone,
         A::placementTop},
        {"width", "inline", "full-simple", "", A::sizeFull, A::placementTop},
        {"height", "overlay", "full-simple", "", A::sizeFull, A::placementOverlay},
        {"width", "inline", "compact", "", A::sizeCompact, A::placementInline},
        {"height", "top", "balanced", "", A::sizeBalanced, A::placementTop},
    };
    // The views of earlier rows stay under the window, so each row needs a name of its own.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.attr) + " '" + c.text + "'");
        std::string name = "v";
        name.append(std::to_string(n++));
        RecordingView* v = view(window, name.c_str(), {{"placement", c.placement}});
        ASSERT_NE(v, nullptr);
        const std::vector<std::string> lines = set(v, c.attr, c.text);
        const bool width = std::string(c.attr) == "width";
        if (*c.error == 0) {
            // The message operand is evaluated only when the check fails, so lines[0] is not read
            // from an empty list.
            EXPECT_TRUE(lines.empty()) << lines[0];
        } else {
            // Three lines are indexed below: the message, the trace line with the view's path, and
            // the descriptor's trace line.
            ASSERT_GE(lines.size(), 3u) << ::testing::PrintToString(lines);
            EXPECT_EQ(lines[0], c.error);
            // rfind with position 0 can match only at the start, so this is a prefix test. The
            // rest of the trace line is left open.
            EXPECT_EQ(lines[1].rfind("UI/CViewBasePlacement( ", 0), 0u) << lines[1];
            EXPECT_NE(lines[1].find(" // ui.main." + name), std::string::npos) << lines[1];
            EXPECT_EQ(lines[2].rfind("UI/CViewBasePlacement( ", 0), 0u) << "the descriptor's trace line";
        }
        EXPECT_EQ(width ? v->getArea()->widthMode() : v->getArea()->heightMode(), c.mode);
        // The placement is checked for failing rows too, because a refused size may still have
        // changed it.
        EXPECT_EQ(v->getArea()->placement(), c.placementAfter);
    }

    // 16.25 pt at scale 2 is 32.5 px, whose program rounds to 33 (the root rounds to device pixels
    // only).
    RecordingView* w = view(window, "w", {{"width", "16.25"}});
    EXPECT_EQ(w->getArea()->cellValue(A::clipWidth), 33.0);
    // The width is ignored under a match placement.
    RecordingView* m = view(window, "m", {{"placement-match", "^w"}, {"placement", "match"}});
    EXPECT_TRUE(set(m, "width", "compact").empty());
    // Setting the width succeeds but leaves no trace: the placement stays match, no width mode is
    // set, and the area keeps pointing at w.
    EXPECT_EQ(m->getArea()->placement(), A::placementMatch);
    EXPECT_EQ(m->getArea()->widthMode(), A::sizeNone);
    EXPECT_EQ(m->getArea()->matchArea(), w->getArea());
    // "auto" keeps a fixed compact width.
    RecordingView* k = view(window, "k", {{"compact-width", "40"}});
    EXPECT_TRUE(set(k, "compact-width", "auto").empty());
    // The 40 pt given at creation are 80 px at scale 2, and "auto" afterwards does not bring the
    // automatic width back.
    EXPECT_EQ(k->getArea()->cellValue(A::compactWidth), 80.0);
    EXPECT_FALSE(k->getArea()->isAutoCompactWidth());
}

TEST_F(ViewPlacementTest, KeywordAttributes)
{
    LogCapture log;
    RecordingView* v = view(window, "v");
    // Keywords belong to their axis ("left" is not a vertical alignment) and are case-sensitive
    // ("Center" fails). The last row fails because v has no placement-match, so the message quotes
    // that empty target and not the word "match".
    const struct {
        const char* attr;
        const char* text;
        const char* error;
    } failures[] = {
        {"alignment-h", "middle", "Invalid alignment-h 'middle'."},
        {"alignment-v", "left", "Invalid alignment-v 'left'."},
        {"inline-alignment-h", "top", "Invalid inline-alignment-h 'top'."},
        {"inline-alignment-v", "Center", "Invalid inline-alignment-v 'Center'."},
        {"placement", "stacked", "Invalid placement 'stacked'."},
        {"placement", "match", "Invalid match ''."},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.attr);
        const std::vector<std::string> lines = set(v, f.attr, f.text);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], f.error);
    }
    // The refused placements left the initial value untouched.
    EXPECT_EQ(v->getArea()->placement(), A::placementNone);

    kep::CObject* plain = add(window, "plain");
    (void)plain;
    // Here the target path leads to an existing object, but one that is not a view, so the match
    // is refused as well.
    RecordingView* m = view(window, "m", {{"placement-match", "^plain"}});
    EXPECT_EQ(set(m, "placement", "match")[0], "Invalid match '^plain'.");

    EXPECT_TRUE(set(v, "alignment-h", "right").empty());
    EXPECT_TRUE(set(v, "inline-alignment-v", "bottom").empty());
    EXPECT_EQ(v->getArea()->alignmentH(), 1);
    EXPECT_EQ(v->getArea()->inlineAlignmentV(), 1);

    // The root accepts the attribute without an error and still keeps its full placement.
    EXPECT_TRUE(set(window, "placement", "top").empty());
    EXPECT_EQ(window->getArea()->placement(), A::placementFull);

    // The window is not scrollable, so a scroller placement falls back to inline. That is logged
    // and not returned as an error, and the log holds just this line: the failures above were
    // reported through their return values alone.
    EXPECT_TRUE(set(v, "placement", "scroller-v").empty());
    EXPECT_EQ(v->getArea()->placement(), A::placementInline);
    EXPECT_EQ(log.text(), "Invalid placement 11, parent view does not support scrolling\n");
}

TEST_F(ViewPlacementTest, NumberAttributesFallBack)
{
    RecordingView* s = view(window, "s", {{"is-scrollable", "true"}});
    RecordingView* plainView = view(window, "p");
    // Unreadable text and zero both end at 0.0001, so the minimum ratio does not become 0.
    EXPECT_TRUE(set(s, "min-ratio-x", "abc").empty());
    EXPECT_EQ(s->getArea()->minRatioX(), 0.0001);
    EXPECT_TRUE(set(s, "min-ratio-y", "0").empty());
    EXPECT_EQ(s->getArea()->minRatioY(), 0.0001);
    set(s, "ratio-x", "0.25");
    EXPECT_EQ(s->getArea()->cellValue(A::ratioX), 0.25);
    set(s, "ratio-x", "abc");
    // For ratio-x the fallback is 1.0, and the 0.25 set before is not kept.
    EXPECT_EQ(s->getArea()->cellValue(A::ratioX), 1.0);
    set(s, "offset-y", "0.5");
    EXPECT_EQ(s->getArea()->cellValue(A::offsetY), 0.5);
    set(s, "scroller-width", "7");
    EXPECT_EQ(s->getArea()->cellValue(A::scrollerWidth), 7.0);
    // A view that is not scrollable accepts the scroll ratio without an error.
    EXPECT_TRUE(set(plainView, "ratio-x", "0.5").empty());
    EXPECT_TRUE(set(plainView, "max-width", "50%").empty());
    EXPECT_EQ(plainView->getArea()->maxWidthMode(), A::sizeRelative);
    EXPECT_TRUE(set(plainView, "min-width", "compact").empty());
    EXPECT_EQ(plainView->getArea()->minWidthMode(), A::sizeCompact);
    // Text that is no number still selects the absolute mode, as "abc" does for width.
    EXPECT_TRUE(set(plainView, "min-height", "x").empty());
    EXPECT_EQ(plainView->getArea()->minHeightMode(), A::sizeAbsolute);
}

TEST_F(ViewPlacementTest, Opacities)
{
    RecordingView* v = view(window, "v");
    // Values are limited to 0 to 1, so "2" becomes 1 and "-1" becomes 0. Unreadable text differs
    // by attribute: opacity becomes 0, draw-opacity becomes 1.
    const struct {
        const char* attr;
        const char* text;
        double expected;
    } cases[] = {
        {"opacity", "50%", 0.5}, {"opacity", "2", 1.0},       {"opacity", "x", 0.0},
        {"opacity", "0.3", 0.3}, {"draw-opacity", "x", 1.0},  {"draw-opacity", "-1", 0.0},
        {"draw-opacity", "0.4", 0.4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.attr) + " " + c.text);
        EXPECT_TRUE(set(v, c.attr, c.text).empty());
        const bool draw = std::string(c.attr) == "draw-opacity";
        EXPECT_DOUBLE_EQ(draw ? v->getDrawOpacity() : v->getOpacity(), c.expected);
    }

    RecordingView* parent = view(window, "parent", {{"opacity", "0.5"}});
    RecordingView* child = view(parent, "child", {{"opacity", "0.5"}});
    RecordingView* grandchild = view(child, "grandchild");
    // The effective value is the product along the parents, 0.5 * 0.5. The grandchild sets none of
    // its own and so gets the same 0.25.
    EXPECT_DOUBLE_EQ(child->getEffectiveOpacity(), 0.25);
    EXPECT_DOUBLE_EQ(grandchild->getEffectiveOpacity(), 0.25);
    set(parent, "opacity", "1");
    // The parent's change reaches both levels below without their being set again, and the child's
    // own opacity stays 0.5.
    EXPECT_DOUBLE_EQ(child->getEffectiveOpacity(), 0.5);
    EXPECT_DOUBLE_EQ(grandchild->getEffectiveOpacity(), 0.5);
    EXPECT_DOUBLE_EQ(child->getOpacity(), 0.5);

    // A change asks for a redraw; setting the same value does not.
    window->getArea()->processUpdates();
    // Taking the queue passes it to the caller, which must delete it. Pending updates, queue and
    // dirty flag are all cleared first, so that the next checks see just the effect of the set
    // calls.
    delete window->getArea()->network()->takeRedrawQueue();
    parent->clearDirty();
    set(parent, "opacity", "1");
    EXPECT_FALSE(parent->isWholeDirty());
    set(parent, "draw-opacity", "0.5");
    EXPECT_TRUE(parent->isWholeDirty());
    // The child's opacity of 0.5 does not enter here, or the result would be 0.25: opacity and
    // draw opacity are multiplied separately.
    EXPECT_DOUBLE_EQ(grandchild->getEffectiveDrawOpacity(), 0.5);
}

TEST_F(ViewPlacementTest, HideShowAndWeakHide)
{
    RecordingView* v = view(window, "v");
    RecordingView* dyn = view(window, "dyn", {{"is-dynamic", "true"}});
    RecordingView* weak = view(window, "weak", {{"is-weak-hide", "true"}});

    set(v, "is-hidden", "true");
    EXPECT_FALSE(v->getArea()->isShown());
    // Hiding unregisters the view from the window, and the recorded entry names the view that was
    // hidden.
    ASSERT_EQ(window->unregistered.size(), 1u);
    EXPECT_EQ(window->unregistered[0].view, v);
    EXPECT_EQ(v->visibilityChanges, 1);
    set(v, "is-hidden", "true");
    EXPECT_EQ(window->unregistered.size(), 1u) << "hiding a hidden view does nothing";
    EXPECT_EQ(v->visibilityChanges, 1);
    set(v, "is-visible", "true");
    EXPECT_TRUE(v->getArea()->isShown());
    EXPECT_EQ(v->visibilityChanges, 2);
    set(v, "is-visible", "maybe");
    EXPECT_FALSE(v->getArea()->isShown()) << "a text that is not a boolean hides";
    // The view had been shown again in between, so this hide is a real change and unregisters it a
    // second time.
    EXPECT_EQ(window->unregistered.size(), 2u);

    set(dyn, "is-hidden", "true");
    EXPECT_FALSE(dyn->getArea()->isShown());
    EXPECT_EQ(window->unregistered.size(), 2u) << "a dynamic view is not unregistered";
    // The dynamic view is still told about the change, although the window is not.
    EXPECT_EQ(dyn->visibilityChanges, 1);

    set(weak, "is-hidden", "true");
    EXPECT_FALSE(weak->getArea()->isShown());
    // A weak hide changes the area's shown state but does not notify the view.
    EXPECT_EQ(weak->visibilityChanges, 0);
}

TEST_F(ViewPlacementTest, DisabledFlagAndRedrawRequests)
{
    RecordingView* v = view(window, "v");
    RecordingView* child = view(v, "child");
    kep::CExprNetwork& net = *window->getArea()->network();
    // Creating the views leaves updates and redraw requests behind; they are flushed so that the
    // queue below holds just what disabling causes.
    window->getArea()->processUpdates();
    delete net.takeRedrawQueue();

    EXPECT_TRUE(set(v, "is-disabled", "true").empty());
    EXPECT_TRUE(v->isDisabled());
    // Disabling also runs the view's mouse exit once and marks the child for redraw, which is why
    // the queue holds two areas, v and child.
    EXPECT_EQ(v->mouseExits, 1);
    EXPECT_TRUE(v->isWholeDirty());
    EXPECT_TRUE(child->isWholeDirty());
    ASSERT_NE(net.redrawQueue(), nullptr);
    EXPECT_EQ(net.redrawQueue()->areas.count(), 2);
    delete net.takeRedrawQueue();
    v->clearDirty();
    child->clearDirty();
    EXPECT_EQ(v->setDisabled(true), nullptr);
    EXPECT_EQ(v->mouseExits, 1) << "the second call does nothing";
    // The queue was taken above and the repeated call asked for nothing, so no new one exists.
    EXPECT_EQ(net.redrawQueue(), nullptr);

    // Requests while the view prepares, for a hidden view or of an empty rectangle are dropped.
    v->setPreparedFrame(-1);
    v->invalidate();
    v->invalidateRect(kep::CRectD{0, 0, 5, 5});
    EXPECT_FALSE(v->isWholeDirty());
    EXPECT_EQ(v->dirtyRects().count(), 0);
    // With a frame number other than -1 requests are accepted again.
    v->setPreparedFrame(7);
    // A width of 0.000001 already counts as empty, so the test is not a plain comparison with
    // zero.
    v->invalidateRect(kep::CRectD{0, 0, 0.000001, 5});
    EXPECT_EQ(v->dirtyRects().count(), 0);
    v->invalidateRect(kep::CRectD{1, 2, 3, 4});
    ASSERT_EQ(v->dirtyRects().count(), 1);
    // An accepted request sets the prepared frame from 7 back to 0.
    EXPECT_EQ(v->getPreparedFrame(), 0);
    v->invalidate();
    v->invalidateRect(kep::CRectD{1, 2, 3, 4});
    EXPECT_EQ(v->dirtyRects().count(), 1) << "nothing is added while the whole view is dirty";
    v->clearDirty();
    set(child, "is-hidden", "true");
    // The flag is cleared after hiding, so a dirty flag found below could come from invalidate
    // alone.
    child->clearDirty();
    child->invalidate();
    EXPECT_FALSE(child->isWholeDirty());
}

TEST_F(ViewPlacementTest, BorderGrammar)
{
    LogCapture log;
    // A number without letters sets all four sides, and letters in either case pick sides. Later
    // parts replace earlier ones ("T1 B-3 B0" ends with bottom 0), while "*" adds: "2 L*1" gives
    // left 2 + 1 = 3. An invalid part is logged and stops the parse, keeping what came before: "T4
    // X1 L2" keeps top 4 but does not reach L2. Letters without a usable number, as in "LT" or
    // "T1.2.3", change nothing and are not logged. A tab does not separate parts.
    const struct {
        const char* text;
        double left, top, right, bottom;
        bool logged;
    } cases[] = {
        {"4", 4, 4, 4, 4, false},
        {"LR5", 5, 0, 5, 0, false},
        {"T3 B-5", 0, 3, 0, -5, false},
        {"R22 B2", 0, 0, 22, 2, false},
        {"T1 B-3 B0", 0, 1, 0, 0, false},
        {"4 LR6", 6, 4, 6, 4, false},
        {"0 *LT-0.9 *RB0.9", -0.9, -0.9, 0.9, 0.9, false},
        {" TB4", 0, 4, 0, 4, false},
        {"2 L*1", 3, 2, 2, 2, false},
        {"tb2 l1", 1, 2, 0, 2, false},
        {"T4 X1 L2", 0, 4, 0, 0, true},
        {"5T", 0, 0, 0, 0, true},
        {"LT", 0, 0, 0, 0, false},
        {"*", 0, 0, 0, 0, false},
        {"*4", 4, 4, 4, 4, false},
        {"+3", 3, 3, 3, 3, false},
        {"T+", 0, 0, 0, 0, false},
        {"T1.2.3", 0, 0, 0, 0, false},
        {"1\t2", 0, 0, 0, 0, true},
        {"2 L", 2, 2, 2, 2, false},
    };
    RecordingView* v = view(window, "v");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // One log collects the output of all rows, so each row compares just the text added since
        // this point.
        const std::string before = log.text();
        // Starting from -1 shows that the parser writes all four sides, including those that end
        // as 0.
        double l = -1, t = -1, r = -1, b = -1;
        v->parseBorder(kep::CString(c.text), l, t, r, b, false, false);
        EXPECT_DOUBLE_EQ(l, c.left);
        EXPECT_DOUBLE_EQ(t, c.top);
        EXPECT_DOUBLE_EQ(r, c.right);
        EXPECT_DOUBLE_EQ(b, c.bottom);
        const std::string added = log.text().substr(before.size());
        if (c.logged) {
            EXPECT_EQ(added, "Invalid border syntax: '" + std::string(c.text) + "' (2) // ui.main.v\n");
        } else {
            EXPECT_EQ(added, "");
        }
    }
}

TEST_F(ViewPlacementTest, BorderUnits)
{
    setScale(1.5);
    RecordingView* v = view(window, "v", {{"inner-border", "LR5"}, {"outer-border", "2.5"}, {"spread", "11"}});
    A& area = *v->getArea();
    // 5 pt at scale 1.5 are 7.5 px, rounded to 8. The spread of 11 pt is not rounded and stays
    // 16.5.
    EXPECT_EQ(area.cellValue(A::innerBorderLeft), 8.0);
    EXPECT_EQ(area.cellValue(A::innerBorderRight), 8.0);
    EXPECT_EQ(area.cellValue(A::innerBorderTop), 0.0);
    EXPECT_EQ(area.cellValue(A::outerBorderTop), 4.0) << "2.5 pt is 3.75 px, rounded to 4";
    EXPECT_DOUBLE_EQ(area.getSpreadLeft(), 16.5);
    setScale(2.0);
    // The inner border is computed anew from its 5 pt: starting from the rounded 8 px it would be
    // 10.67, which rounds to 11.
    EXPECT_EQ(area.cellValue(A::innerBorderLeft), 10.0);
    EXPECT_EQ(area.cellValue(A::outerBorderTop), 5.0) << "the rounded 4 px (2.67 pt) at scale 2";
    EXPECT_DOUBLE_EQ(area.getSpreadLeft(), 22.0);

    set(v, "outer-border", "-2.5");
    EXPECT_EQ(area.cellValue(A::outerBorderLeft), -5.0);
    set(v, "outer-border", "2 L*1");
    // The "*" adds before scaling: (2 + 1) pt at scale 2 is 6 px on the left, against 4 px on the
    // right.
    EXPECT_EQ(area.cellValue(A::outerBorderLeft), 6.0);
    EXPECT_EQ(area.cellValue(A::outerBorderRight), 4.0);

    set(v, "opaque-border", "T2");
    // A border makes the area opaque, and an empty text takes that away again.
    EXPECT_TRUE(area.isOpaque());
    set(v, "opaque-border", "");
    EXPECT_FALSE(area.isOpaque());

    LogCapture log;
    set(v, "spread", "2 L");
    // The unfinished "L" is ignored without a log line, and the 2 pt still apply to the other
    // sides, 4 px at scale 2.
    EXPECT_DOUBLE_EQ(area.getSpreadTop(), 4.0);
    EXPECT_EQ(log.text(), "");
}

TEST_F(ViewPlacementTest, LayoutRunsThroughTheView)
{
    // The root's size is set by hand, since layout of the child depends on it.
    window->getArea()->setWidth(300);
    window->getArea()->setHeight(200);
    RecordingView* v = view(window, "v", {{"placement", "top"}, {"width", "full-simple"}, {"height", "20"}});
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->updateLayout(), nullptr);
    // full-simple takes the window's whole width of 300, while the height is the view's own 20 and
    // not the window's 200.
    EXPECT_EQ(v->getClipRect().width, 300.0);
    EXPECT_EQ(v->getClipRect().height, 20.0);
    EXPECT_EQ(v->getTotalRect().width, 300.0);
}

} // namespace
