// The view classes: plain views made by tag, their class descriptor, the three child classes,
// destruction before init, and the area update hook's debug line.

#include "UI/CView.h"

#include "Core/LogCapture.h"
#include "Other/CColor.h"
#include "UI/CImageSlot.h"
#include "UI/CSectorMap.h"
#include "UI/CViewColorSet.h"
#include "UI/ViewTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <algorithm>
#include <cstdio>
#include <typeinfo>
#include <vector>

namespace {

using glent::test::LogCapture;
using kep::CRectD;
using glent::test::RecordingView;
using kep::CView;

class ViewTest : public glent::test::ViewFixture {};

TEST_F(ViewTest, APlainViewDrawsNothingAndCostsOnlyAPreparation)
{
    for (const char* tag : {"ui:view", "ui:multichange-display-item"}) {
        SCOPED_TRACE(tag);
        // Skipping the three characters of "ui:" gives each view its own name under the same
        // window.
        kep::CObject* object = make(window, tag + 3, {}, tag);
        ASSERT_NE(object, nullptr);
        // Compares the dynamic type exactly; a cast would also accept a class derived from CView.
        EXPECT_EQ(typeid(*object), typeid(CView)) << "both tags make exactly a CView";
        auto* v = static_cast<CView*>(object);
        EXPECT_EQ(v->getOpacity(), 1.0);
        EXPECT_EQ(v->getEffectiveOpacity(), 1.0);
        EXPECT_EQ(v->getDrawOpacity(), 1.0);
        EXPECT_EQ(v->getEffectiveDrawOpacity(), 1.0);
        EXPECT_FALSE(v->isDisabled());
        EXPECT_FALSE(v->isDynamic());
        EXPECT_EQ(v->getImageSet(), nullptr);
        EXPECT_EQ(v->getOpaqueness(CRectD{0, 0, 10, 10}), 0.0);
        EXPECT_TRUE(v->prepareDraw());
        // The null sector shows that a plain view's draw does not touch its argument.
        v->draw(nullptr);
        // The same descriptor: every name of the chain is bound.
        for (const char* attr : {"alignment-h", "height", "is-click-through", "color", "is-gradient-animated"}) {
            EXPECT_NE(v->getAttrHandlers()->find(kep::CString(attr)), nullptr) << attr;
        }
    }
}

TEST_F(ViewTest, EventsAreBoundWithOrWithoutArguments)
{
    CView* v = static_cast<CView*>(make(window, "v", {}, "ui:view"));
    ASSERT_NE(v, nullptr);
    // These events are run without an argument map and the next group with one. A null result
    // means that the event was found and its handler reported no error.
    for (const char* plain : {"blur", "mouse-enter", "mouse-exit", "timer", "close-window", "popup-closed"}) {
        EXPECT_EQ(v->runEvent(kep::CString(plain)), nullptr) << plain;
    }
    kep::CAttrMap args;
    for (const char* withArgs : {"focus", "key-press", "mouse-press", "set-state", "unset-state", "drop-files",
                                 "popup-result", "release-child-bridged"}) {
        EXPECT_EQ(v->runEvent(kep::CString(withArgs), args), nullptr) << withArgs;
    }
    // Still false after all the events above, so the flag checked next can only come from the
    // request itself.
    EXPECT_FALSE(v->isAreaUpdateRequested());
    EXPECT_EQ(v->runEvent(kep::CString("request-view-area-updates")), nullptr);
    EXPECT_TRUE(v->isAreaUpdateRequested());
    // An unknown name yields an error object, which the smart pointer takes over and frees.
    kep::CErrorPtr unknown(v->runEvent(kep::CString("no-such-event")));
    EXPECT_NE(unknown, nullptr);
}

TEST_F(ViewTest, AViewDestroyedBeforeInitDestroysCleanly)
{
    // A view that was constructed but not initialised has no area, and its destructor must cope
    // with that.
    CView* v = new CView();
    EXPECT_EQ(v->getArea(), nullptr);
    delete v;

    kep::CObject* child = nullptr;
    // The second way to the same state: the view already hangs below a parent and is ended through
    // destroy instead of delete.
    ASSERT_EQ(window->addChild(child, kep::CString("ui:view"), kep::CString("never-initialised"), false), nullptr);
    child->destroy();
}

TEST_F(ViewTest, ChildObjectsRefuseAParentThatIsNoView)
{
    kep::CObject* plain = add(window, "plain");
    const struct {
        const char* tag;
    } cases[] = {{"ui:view-color-slot"}, {"ui:view-command"}, {"ui:view-state"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        // One attribute list serves all three tags, though the state name and its attributes
        // matter to the view state. This success shows that the failure below comes from the
        // parent alone.
        EXPECT_NE(make(window, "ok", {{"state-name", "s"}, {"state-attrs", "label"}}, c.tag), nullptr);
        EXPECT_EQ(make(plain, "bad", {}, c.tag), nullptr);
        ASSERT_NE(lastError, nullptr);
        EXPECT_EQ(glent::test::errorLines(lastError.get())[0], "Parent object is not a view.");
        // Removes the good child so that the next tag can use the name "ok" again.
        window->findObject(kep::CString(".ok"))->destroy();
    }
}

TEST_F(ViewTest, TheDebugLineShowsBothRectangles)
{
    // Two decimals, with ties going away from zero: 0.125 is an exact tie and becomes 0.13, not
    // 0.12. Negative values keep their sign, even for a size.
    EXPECT_EQ(glent::test::lowBytes(kep::formatRect(CRectD{10, 20.5, 300, 40})), "(10.00 20.50; 300.00 x 40.00)");
    EXPECT_EQ(glent::test::lowBytes(kep::formatRect(CRectD{-0.005, 1.004, 0.125, -2})),
              "(-0.01 1.00; 0.13 x -2.00)");

    CView* v = static_cast<CView*>(make(window, "dbg", {{"debug", "true"}}, "ui:view"));
    ASSERT_NE(v, nullptr);
    LogCapture log;
    const CRectD total{10, 20.5, 300, 40};
    EXPECT_EQ(v->handleViewAreaUpdate(total, total), nullptr);
    // Equal up to the 16th significant digit counts as unclipped.
    EXPECT_EQ(v->handleViewAreaUpdate(total, CRectD{10, 20.500000000000004, 300, 40}), nullptr);
    // Ten pixels less in width is a real clip, so the line now prints the second rectangle instead
    // of "no".
    EXPECT_EQ(v->handleViewAreaUpdate(total, CRectD{10, 20.5, 290, 40}), nullptr);
    EXPECT_EQ(log.text(), "handleViewAreaUpdate \"ui.main.dbg\" Total=(10.00 20.50; 300.00 x 40.00) Clip=no\n"
                          "handleViewAreaUpdate \"ui.main.dbg\" Total=(10.00 20.50; 300.00 x 40.00) Clip=no\n"
                          "handleViewAreaUpdate \"ui.main.dbg\" Total=(10.00 20.50; 300.00 x 40.00) "
                          "Clip=(10.00 20.50; 290.00 x 40.00)\n");
    // The delivered clip is also stored in the view, not just logged.
    EXPECT_EQ(v->getClipRect().width, 290.0);

    // Without "debug" nothing is written.
    CView* quiet = static_cast<CView*>(make(window, "quiet", {}, "ui:view"));
    // The capture already holds the three lines from above, so silence is shown by comparing with
    // this copy and not with an empty text.
    const std::string before = log.text();
    EXPECT_EQ(quiet->handleViewAreaUpdate(total, total), nullptr);
    EXPECT_EQ(log.text(), before);
}

// ---- life cycle -------------------------------------------------------------------------------

class ViewLifeCycleTest : public glent::test::ViewFixture {
protected:
    // A second window root view "ui.win" with a recording renderer as its window.
    RecordingView* rootWithRenderer()
    {
        // The renderer is built as a child of the root, so it is already there while the root
        // initialises.
        auto* root = static_cast<RecordingView*>(
            build(ui, {"test:view", "win", {{"is-root-view", "true"}}, {rendererNode()}}));
        // If the build failed, the field stays null and so does the result; the renderer may be
        // used only once the root is known to exist.
        if (root != nullptr) {
            renderer = static_cast<glent::test::RecordingRenderer*>(root->findChild(kep::CString("window-renderer")));
        }
        return root;
    }

    // Walks all sectors of the root's map and their view groups. The view is only compared as a
    // pointer and not read, so the search also works for a view that has been destroyed. The root
    // must own a sector map, since a child view returns null for it.
    static bool inAnySector(CView* root, const CView* v)
    {
        const kep::CSectorMap* map = root->getSectorMap();
        for (int r = 0; r < map->rows(); ++r) {
            for (int c = 0; c < map->columns(); ++c) {
                for (const auto& group : map->sectorAt(c, r)->views) {
                    for (const CView* listed : group.value) {
                        if (listed == v) {
                            return true;
                        }
                    }
                }
            }
        }
        return false;
    }

    // Set by rootWithRenderer and owned by the root view as its child, so it is valid only while
    // that root lives.
    glent::test::RecordingRenderer* renderer = nullptr;
};

TEST_F(ViewLifeCycleTest, OnlyARootViewOwnsASectorMapAndNeedsThePalette)
{
    EXPECT_NE(window->getSectorMap(), nullptr);
    RecordingView* child = view(window, "child");
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->getSectorMap(), nullptr);
    EXPECT_EQ(child->getRootView(), window);
    EXPECT_EQ(child->getParentView(), window);
    // Slots 0 and 1 exist from the start, and slots added by a test come after them.
    EXPECT_EQ(child->getImageSlotCount(), 2);
    EXPECT_EQ(window->getColorSet()->getPalette(), palette);
    EXPECT_EQ(child->getColorSet()->getRootColors(), window->getColorSet());
    EXPECT_EQ(glent::test::lowBytes(child->getColorSet()->getBaseName()), "Panel");

    palette->destroy();
    // Keeps the fixture from holding a pointer to the destroyed palette.
    palette = nullptr;
    EXPECT_NE(view(window, "still-fine"), nullptr) << "a view under a root never looks for the palette";
    EXPECT_EQ(view(ui, "other", {{"is-root-view", "true"}}), nullptr);
    ASSERT_NE(lastError, nullptr);
    std::string text;
    // The lines are joined because the palette may be named in any line of the error, not just in
    // the first.
    for (const std::string& line : glent::test::errorLines(lastError.get())) {
        text += line + "\n";
    }
    EXPECT_NE(text.find("palette"), std::string::npos) << text;
}

TEST_F(ViewLifeCycleTest, SharedColourSetsAreBorrowedButNeverByTheRoot)
{
    // The lender has to exist first: the borrower resolves the path while it is created, and a
    // path that leads nowhere makes the creation fail, as the "lost" case shows.
    RecordingView* lender = view(window, "lender", {{"color", "Knob"}});
    RecordingView* borrower = view(window, "borrower", {{"shared-color", "^.lender"}, {"disabled-color", "Grey"}});
    ASSERT_NE(borrower, nullptr);
    EXPECT_TRUE(borrower->isColorSetShared());
    EXPECT_EQ(borrower->getColorSet(), lender->getColorSet());
    // The borrower's own "disabled-color" ends up in the lender's set, for images and texts alike,
    // since both views share one object.
    EXPECT_EQ(glent::test::lowBytes(lender->getColorSet()->getDisabledName()), "Grey");
    EXPECT_EQ(glent::test::lowBytes(lender->getColorSet()->getDisabledTextName()), "Grey");
    // "color" on a borrower neither renames the lender's set nor asks for a redraw.
    borrower->setPreparedFrame(5);
    EXPECT_TRUE(set(borrower, "color", "Other").empty());
    EXPECT_EQ(glent::test::lowBytes(lender->getColorSet()->getBaseName()), "Knob");
    EXPECT_EQ(borrower->getPreparedFrame(), 5);

    // The path is valid here, but a root view ignores it and keeps a set of its own.
    RecordingView* root = view(ui, "win", {{"is-root-view", "true"}, {"shared-color", "ui.main"}});
    ASSERT_NE(root, nullptr);
    EXPECT_FALSE(root->isColorSetShared());
    EXPECT_NE(root->getColorSet(), window->getColorSet());

    EXPECT_EQ(view(window, "lost", {{"shared-color", "^.nothing"}}), nullptr);
    EXPECT_EQ(glent::test::errorLines(lastError.get())[0], "Unable to find shared color.");
    kep::CObject* plain = add(window, "plain");
    // This object can be found but is no view, so it has no colour set to lend and the creation
    // fails as well.
    EXPECT_EQ(view(window, "not-a-view", {{"shared-color", "^.plain"}}), nullptr);
    (void)plain;

    // The lender goes first: the borrower's set stays alive and usable.
    kep::CViewColorSet* shared = borrower->getColorSet();
    lender->destroy();
    EXPECT_EQ(borrower->getColorSet(), shared);
    EXPECT_EQ(glent::test::lowBytes(shared->getBaseName()), "Knob");
    EXPECT_NE(shared->getColor(0), nullptr);
    borrower->destroy();
}

TEST_F(ViewLifeCycleTest, ColorSlotsSkipEmptyPartsAndTakeADotAsTheEmptyName)
{
    // Empty parts between or around bars are dropped, and a single dot stands for a slot with an
    // empty name. A wholly empty text is the exception: it gives one slot with an empty name, not
    // none.
    struct Case {
        const char* text;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"Glyph|.|Frame", {"Glyph", "", "Frame"}},
        {"Glyph||Frame", {"Glyph", "Frame"}},
        {"|Glyph|", {"Glyph"}},
        {"", {""}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        char name[16];
        // All the views stay in the same window, so each needs a name of its own, v0 to v3.
        std::snprintf(name, sizeof name, "v%d", n++);
        RecordingView* v = view(window, name, {{"color-slots", c.text}});
        ASSERT_NE(v, nullptr);
        std::vector<std::string> names;
        for (int i = 0; i < v->getColorSet()->getImageSlotNames().count(); ++i) {
            names.push_back(glent::test::lowBytes(*v->getColorSet()->getImageSlotNames()[i]));
        }
        EXPECT_EQ(names, c.names);
    }
}

TEST_F(ViewLifeCycleTest, TheRootLaysOutThenAsksForItsWindowThenIsReady)
{
    // The probe listens before the root exists, because "view-ready" is sent while the root is
    // being built and a later listener would miss it.
    auto* probe = static_cast<glent::test::ProbeObject*>(add(ui, "probe", "test:probe"));
    probe->hook = [this](kep::CAttrMap&) {
        // Looked up by path, because the fixture's renderer field is filled only after the build
        // has returned.
        auto* r = dynamic_cast<glent::test::RecordingRenderer*>(ui->findObject(kep::CString(".win.window-renderer")));
        EXPECT_NE(r, nullptr);
        if (r != nullptr) {
            // Writes into the renderer's own list, so one sequence shows the order of events from
            // two sources.
            r->events.push_back("view-ready");
        }
        return static_cast<kep::CError*>(nullptr);
    };
    probe->listenObject(kep::CString("ui.win"), kep::CString("view-ready"), kep::CString("probe"));
    RecordingView* root = rootWithRenderer();
    ASSERT_NE(root, nullptr);
    // Stops the test before size() - 2 could wrap around on a shorter list.
    ASSERT_GE(renderer->events.size(), 2u);
    EXPECT_EQ(renderer->events[renderer->events.size() - 2], "content-ready");
    EXPECT_EQ(renderer->events.back(), "view-ready");
    EXPECT_EQ(root->getWindowRenderer(), renderer);
    RecordingView* child = view(root, "child");
    EXPECT_EQ(child->getWindowRenderer(), renderer) << "found through the root view";
    EXPECT_EQ(window->getWindowRenderer(), nullptr) << "no \"window\" yet";
}

TEST_F(ViewLifeCycleTest, TheRootTellsItsWindowOfEveryDeliveryButChangesOnlyWhenAsked)
{
    RecordingView* root = rootWithRenderer();
    RecordingView* child = view(root, "child");
    auto* probe = static_cast<glent::test::ProbeObject*>(add(ui, "probe", "test:probe"));
    probe->listenObject(kep::CString("ui.win.child"), kep::CString("view-area-update"), kep::CString("probe"));
    // Drops what the start of the window has recorded, so the counts below begin at zero.
    renderer->events.clear();

    const CRectD r{0, 0, 300, 200};
    // The second delivery repeats the same rectangle and must still reach the window; for the
    // root, an unchanged size is no reason to stay silent.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(root->handleViewAreaUpdate(r, r), nullptr);
    }
    EXPECT_EQ(renderer->events, (std::vector<std::string_view>{"update-window-bounds", "update-window-bounds"}));

    EXPECT_EQ(child->handleViewAreaUpdate(CRectD{1, 1, 10, 10}, CRectD{1, 1, 10, 10}), nullptr);
    EXPECT_TRUE(probe->calls.empty()) << "not requested";
    // Asking for updates does not send one by itself, and the repeated rectangle after it does not
    // count as a change.
    EXPECT_EQ(child->runEvent(kep::CString("request-view-area-updates")), nullptr);
    EXPECT_EQ(child->handleViewAreaUpdate(CRectD{1, 1, 10, 10}, CRectD{1, 1, 10, 10}), nullptr);
    EXPECT_TRUE(probe->calls.empty()) << "unchanged";
    // Only the total height changes, from 10 to 12, while the clip stays the same; that is enough
    // for one event.
    EXPECT_EQ(child->handleViewAreaUpdate(CRectD{1, 1, 10, 12}, CRectD{1, 1, 10, 10}), nullptr);
    EXPECT_EQ(probe->calls.size(), 1u);
    EXPECT_EQ(renderer->events.size(), 2u) << "only the root speaks to the window";
}

TEST_F(ViewLifeCycleTest, ImageSlotsFollowTheDeliveredRectangles)
{
    RecordingView* v = view(window, "v", {{"opaque-border", "L10 T5"}});
    ASSERT_NE(v, nullptr);
    const int custom = v->addImageSlot();
    // Only the full rectangle is set by hand; the visible one is worked out by the next area
    // update.
    v->getImageSlot(custom)->fullRect = kep::CIntRect{70, 0, 50, 50};

    EXPECT_EQ(v->handleViewAreaUpdate(CRectD{10, 20, 100, 50}, CRectD{0, 0, 80, 60}), nullptr);
    EXPECT_EQ(v->getImageSlot(0)->rect, (kep::CIntRect{0, 0, 80, 60}));
    EXPECT_EQ(v->getImageSlot(1)->fullRect, (kep::CIntRect{10, 20, 100, 50}));
    // The view spans 10 to 110 by 20 to 70 and the clip ends at 80 by 60, which leaves 70 x 40.
    EXPECT_EQ(v->getImageSlot(1)->rect, (kep::CIntRect{10, 20, 70, 40}));
    ASSERT_TRUE(v->getImageSlot(1)->hasOpaqueRect);
    // The border moves the left edge to 20 and the top to 25. Cut to the clip, 20 to 80 by 25 to
    // 60 remains, which is 60 x 35.
    EXPECT_EQ(v->getImageSlot(1)->opaqueRect, (kep::CIntRect{20, 25, 60, 35}));
    EXPECT_EQ(v->getImageSlot(custom)->rect, (kep::CIntRect{70, 0, 10, 50})) << "custom slots clip to slot 0";

    // Snapping: 10.498 -> 11 and 10.496 -> 10 at the edges.
    EXPECT_EQ(v->handleViewAreaUpdate(CRectD{10.498, 10.496, 20, 20}, CRectD{10.498, 10.496, 20, 20}), nullptr);
    // The border between down and up lies a little under one half, so an edge that falls just
    // short of .5 still goes up.
    EXPECT_EQ(v->getImageSlot(0)->rect.x, 11);
    EXPECT_EQ(v->getImageSlot(0)->rect.y, 10);

    // A border wider than the view leaves no opaque part.
    EXPECT_TRUE(set(v, "opaque-border", "L60 R60").empty());
    // Left and right borders add up to 120 in a view 100 wide. The flag must then be cleared,
    // since the earlier update had set it.
    EXPECT_EQ(v->handleViewAreaUpdate(CRectD{0, 0, 100, 50}, CRectD{0, 0, 100, 50}), nullptr);
    EXPECT_FALSE(v->getImageSlot(1)->hasOpaqueRect);
    // Without the flag there is none either.
    EXPECT_TRUE(set(v, "opaque-border", "").empty());
    EXPECT_EQ(v->handleViewAreaUpdate(CRectD{0, 0, 100, 50}, CRectD{0, 0, 100, 50}), nullptr);
    EXPECT_FALSE(v->getImageSlot(1)->hasOpaqueRect);
}

TEST_F(ViewLifeCycleTest, AutoRatiosFollowTheContentAndPullTheOffsetBack)
{
    // The ratio is shown divided by content, at most 1, and the offset may not exceed 1 minus the
    // ratio. For 100 of 200 the ratio is 0.5, so an offset of 0.7 is pulled back to 0.5 while 0.3
    // stays. For 300 of 100 the ratio is capped at 1, which leaves only offset 0.
    struct Case {
        double content, shown, offset;
        double ratio, newOffset;
    };
    const Case cases[] = {
        {0.5, 100, 0.0, 1.0, 0.0},   // content narrower than a pixel
        {200, 199, 0.0, 1.0, 0.0},   // 0.995 counts as whole
        {200, 100, 0.7, 0.5, 0.5},   // the offset is pulled back
        {200, 100, 0.3, 0.5, 0.3},   // and kept when it fits
        {100, 300, 0.2, 1.0, 0.0},   // more room than content
    };
    // Wide enough for the largest view of 300, so the window does not clip it and distort the
    // ratio.
    EXPECT_TRUE(set(window, "width", "1000").empty());
    EXPECT_TRUE(set(window, "height", "500").empty());
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.content << " in " << c.shown << " at " << c.offset);
        // The layout pass delivers the rectangles, and with them the ratio.
        char name[16];
        std::snprintf(name, sizeof name, "s%d", n++);
        RecordingView* v = view(window, name,
                                {{"is-scrollable", "true"},
                                 {"is-auto-ratio-x", "true"},
                                 {"placement", "overlay"},
                                 {"width", std::to_string(c.shown)},
                                 {"height", "50"},
                                 {"compact-width", std::to_string(c.content)},
                                 {"offset-x", std::to_string(c.offset)}});
        ASSERT_NE(v, nullptr);
        ASSERT_TRUE(glent::test::takeLines(window->updateLayout()).empty());
        // Guards the premise of the case: the ratio means something only if the layout gave the
        // view the width asked for.
        ASSERT_EQ(v->getArea()->clipRect().width, c.shown);
        EXPECT_DOUBLE_EQ(v->getAttrDouble("ratio-x"), c.ratio);
        EXPECT_DOUBLE_EQ(v->getAttrDouble("offset-x"), c.newOffset);
    }
}

TEST_F(ViewLifeCycleTest, AHiddenViewLeavesEverySectorAndADetachedOneTheMap)
{
    EXPECT_TRUE(set(window, "width", "958").empty());
    EXPECT_TRUE(set(window, "height", "192").empty());
    RecordingView* v = view(window, "v", {{"placement", "overlay"}, {"width", "500"}, {"height", "100"}});
    // The layout comes before the map is built, so that the view already has rectangles to be
    // sorted into sectors.
    ASSERT_TRUE(glent::test::takeLines(window->updateLayout()).empty());
    window->getSectorMap()->build(window, 958, 192, 1);
    EXPECT_TRUE(inAnySector(window, v));

    EXPECT_TRUE(set(v, "is-hidden", "true").empty());
    // Checked before the next layout pass, because the report must not wait for it.
    ASSERT_EQ(window->unregistered.size(), 1u) << "the root is told at once";
    EXPECT_EQ(window->unregistered[0].view, v);
    ASSERT_TRUE(glent::test::takeLines(window->updateLayout()).empty());
    EXPECT_FALSE(inAnySector(window, v));
    // An empty rectangle could still have an old corner, so x and y are checked along with it.
    EXPECT_TRUE(v->getClipRect().isEmpty() && v->getClipRect().x == 0 && v->getClipRect().y == 0);
    EXPECT_TRUE(v->getTotalRect().isEmpty() && v->getTotalRect().x == 0 && v->getTotalRect().y == 0);
    EXPECT_EQ(v->getImageSlot(0)->rect.width, 0);

    EXPECT_TRUE(set(v, "is-hidden", "false").empty());
    // Showing the view again is not enough by itself; the test runs a layout pass before it looks
    // for the view in the sectors.
    ASSERT_TRUE(glent::test::takeLines(window->updateLayout()).empty());
    EXPECT_TRUE(inAnySector(window, v));
    v->destroy();
    EXPECT_FALSE(inAnySector(window, v)) << "no sector keeps a destroyed view";
}

TEST_F(ViewLifeCycleTest, ColourAttributesRenameTheOwnSetAndAskForARedraw)
{
    RecordingView* v = view(window, "v", {{"color", "ScrollerButton"}});
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(glent::test::lowBytes(v->getColorSet()->getBaseName()), "ScrollerButton") << "the attribute wins";

    // This local name hides the attribute setter for the rest of the test.
    kep::CViewColorSet* set = v->getColorSet();
    // Updating clears the dirty flag. After that the palette's notice is sent, and the root's set
    // must be marked as out of date.
    set->update();
    EXPECT_FALSE(set->isDirty());
    EXPECT_EQ(palette->notifyUpdated(), nullptr);
    EXPECT_TRUE(window->getColorSet()->isDirty()) << "the root hears the palette";
}

TEST_F(ViewLifeCycleTest, GradientAnimationRunsOnRenderTicksAndStopsAtTheNextOne)
{
    RecordingView* root = rootWithRenderer();
    RecordingView* a = view(root, "a");
    RecordingView* b = view(a, "b");
    ASSERT_NE(b, nullptr);
    // The clock is set before the animation starts, because the phase is counted from that moment.
    sharedData->setClock(10.0);
    EXPECT_TRUE(set(a, "is-gradient-animated", "true").empty());
    EXPECT_TRUE(b->isGradientAnimated()) << "children follow";

    struct Tick {
        double t, phase;
    };
    // Period pi^2/10 s; the phase starts at 0 and is 1 half a period later.
    const double half = 3.14159265358979 * 3.14159265358979 / 20.0;
    // The last tick goes back in time to a quarter period, so the phase must follow from the clock
    // alone and not add up from tick to tick.
    for (const Tick& tick : {Tick{10.0, 0.0}, Tick{10.0 + half, 1.0}, Tick{10.0 + half / 2, 0.5}}) {
        sharedData->setClock(tick.t);
        // Moving the clock changes nothing by itself; the renderer's event is what makes the views
        // read it.
        EXPECT_EQ(renderer->sendEvent(kep::CString("render"), false), nullptr);
        EXPECT_NEAR(a->getColorSet()->getGradientPhase(), tick.phase, 1e-9) << tick.t;
        EXPECT_NEAR(b->getColorSet()->getGradientPhase(), tick.phase, 1e-9) << tick.t;
    }

    EXPECT_TRUE(set(a, "is-gradient-animated", "false").empty());
    EXPECT_NEAR(a->getColorSet()->getGradientPhase(), 0.5, 1e-9) << "untouched until the next tick";
    // The first tick after switching off puts the phase back to 0 and ends the listening.
    EXPECT_EQ(renderer->sendEvent(kep::CString("render"), false), nullptr);
    EXPECT_EQ(a->getColorSet()->getGradientPhase(), 0.0);
    // A value set by hand works as a marker: a view that still listened would overwrite it at the
    // next tick.
    a->getColorSet()->setGradientPhase(0.25);
    EXPECT_EQ(renderer->sendEvent(kep::CString("render"), false), nullptr);
    EXPECT_EQ(a->getColorSet()->getGradientPhase(), 0.25) << "no longer listening";
}

TEST_F(ViewLifeCycleTest, DebugDumpPrintsTheTreeIndented)
{
    RecordingView* d = view(window, "d");
    add(d, "plain");
    glent::test::LogCapture log;
    // Lines handed in by the caller are printed right after the opening tag, one level deeper.
    kep::CStringList extra;
    kep::addText(extra, "EXTRA");
    EXPECT_EQ(d->debugDump(nullptr, 0, &extra), nullptr);
    const std::string text = log.text();
    std::vector<std::string> lines;
    // Splits at line breaks; text after the last break would be dropped, so the dump has to end
    // with one.
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "<test:view> // ui.main.d");
    EXPECT_EQ(lines[1], "    EXTRA");
    // Searching backwards from position 0 matches only at the start of the line, so the values
    // after the prefix are left open.
    EXPECT_EQ(lines[2].rfind("    * COMPACT-SIZE: ", 0), 0u) << lines[2];
    EXPECT_EQ(lines[6].rfind("    * PLACEMENT: ", 0), 0u) << lines[6];
    // Attributes in name order, then the child with its own attributes one level deeper.
    const auto at = [&](const std::string& line) {
        // A line that is not found gives the number of lines, which is larger than any real
        // position and makes one of the order checks below fail.
        return std::find(lines.begin(), lines.end(), line) - lines.begin();
    };
    const auto open = at("    <core:object>    ");
    const auto close = at("    </core:object>    ");
    EXPECT_LT(at("    full-name=\"ui.main.d\""), open);
    EXPECT_LT(open, at("        full-name=\"ui.main.d.plain\""));
    EXPECT_LT(at("        full-name=\"ui.main.d.plain\""), close);
    // Only the closing tag of the dumped view may follow the child's closing tag.
    EXPECT_EQ(close, static_cast<std::ptrdiff_t>(lines.size()) - 2);
    EXPECT_EQ(lines.back(), "</test:view>");
}

} // namespace
