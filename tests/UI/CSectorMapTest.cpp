// The sector map: grids by scale step, resizes that keep or reuse sectors, sector ranges, the hit
// test's order and filters, and the static cache kept honest by invalidation, hiding and moves.

#include "UI/CSectorMap.h"

#include "UI/ViewTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

namespace {

using glent::test::RecordingView;
using kep::CRectD;
using kep::CSectorMap;
using kep::CString;

// Builds sector maps for given window sizes and scales, then checks the grid, the dirty marks and
// the registered views. The first three tests pass no window, so they need no view tree. The
// others create overlay views in a fixture window, lay them out and only then build the map, since
// the build registers views by their laid-out areas. From there they call the map directly and
// read the outcome from its hit tests or from the view groups, cached views and dirty marks of its
// sectors. Sectors are addressed as (column, row).
TEST(SectorMapTest, GridsFollowTheScaleStepAndTheWindowsOrientation)
{
    struct Case {
        double width, height, scale;
        int step, sectorWidth, sectorHeight, columns, rows, lastWidth, lastHeight;
    };
    // In these rows each sector side is the smallest multiple of the step that reaches 240 or 144:
    // step 15 turns 144 into 150, and step 125 turns both into 250. The last column takes the
    // rest, as in 958 - 3 * 240 = 238. A window taller than wide swaps the two sides. The width of
    // 1.0e12 ends up as 34 * 240 + 32 = 8192.
    const Case cases[] = {
        {958, 192, 1, 1, 240, 144, 4, 2, 238, 48},
        {1916, 384, 2, 2, 240, 144, 8, 3, 236, 96},
        {958, 192, 1.5, 15, 240, 150, 4, 2, 238, 42},
        {958, 192, 1.25, 125, 250, 250, 4, 1, 208, 192},
        {300, 500, 1, 1, 144, 240, 3, 3, 12, 20},
        // Broken sizes and scales: clamped sides, a scale of 1, never a step of 0.
        {1.0e12, -5, std::numeric_limits<double>::quiet_NaN(), 1, 240, 144, 35, 1, 32, 1},
        {100, 100, 0.004, 1, 240, 144, 1, 1, 100, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " @ " << c.scale);
        CSectorMap map;
        map.build(nullptr, c.width, c.height, c.scale);
        EXPECT_EQ(map.scaleStep(), c.step);
        EXPECT_EQ(map.sectorWidth(), c.sectorWidth);
        EXPECT_EQ(map.sectorHeight(), c.sectorHeight);
        ASSERT_EQ(map.columns(), c.columns);
        ASSERT_EQ(map.rows(), c.rows);
        EXPECT_EQ(map.sectorAt(c.columns - 1, 0)->extent.width, c.lastWidth);
        EXPECT_EQ(map.sectorAt(0, c.rows - 1)->extent.height, c.lastHeight);
        EXPECT_EQ(map.sectorAt(0, 0)->bitmap.scaleStep(), c.step);
        EXPECT_EQ(map.dirtySectors().count(), c.columns * c.rows);
    }

    CSectorMap map;
    map.build(nullptr, 958, 192, 1);
    EXPECT_EQ(map.windowExtent(), (kep::CIntRect{0, 0, 958, 192}));
    std::vector<int> keys;
    for (const auto& node : map.dirtySectors()) {
        keys.push_back(node.key);
    }
    // A key is row * 65536 + column, and iteration runs in ascending key order, so row 0 comes
    // before row 1.
    EXPECT_EQ(keys, (std::vector<int>{0, 1, 2, 3, 65536, 65537, 65538, 65539}));
    const kep::CSector* s = map.sectorAt(3, 1);
    EXPECT_EQ(s->x, 720);
    EXPECT_EQ(s->y, 144);
    // The bitmap covers the full sector even where the window ends earlier: the extent here is
    // only 238 x 48.
    EXPECT_EQ(s->bitmap.coveredArea(), (kep::CIntRect{720, 144, 240, 144}));
}

TEST(SectorMapTest, AResizeKeepsOrReusesTheGrid)
{
    CSectorMap map;
    map.build(nullptr, 958, 192, 1);
    kep::CSector* first = map.sectorAt(0, 0);
    // The first build leaves its sectors dirty, so the marks are cleared to show only what the
    // next build adds.
    map.dirtySectors().clear();
    map.dirtyRect() = CRectD{};
    map.sectorAt(3, 0)->cachedViews.add(nullptr);
    map.sectorAt(2, 0)->cachedViews.add(nullptr);

    // A width of 950 still needs 4 columns, so the grid stays and only the last column shrinks, to
    // 950 - 720 = 230. Its two sectors, keys 3 and 65539, are the only ones marked dirty.
    map.build(nullptr, 950, 192, 1);
    EXPECT_EQ(map.sectorAt(0, 0), first);
    EXPECT_EQ(map.sectorAt(3, 0)->extent.width, 230);
    EXPECT_EQ(map.sectorAt(3, 1)->extent.width, 230);
    EXPECT_TRUE(map.sectorAt(3, 0)->cachedViews.isEmpty());
    EXPECT_EQ(map.sectorAt(2, 0)->cachedViews.count(), 1) << "other sectors keep their caches";
    std::vector<int> keys;
    for (const auto& node : map.dirtySectors()) {
        keys.push_back(node.key);
    }
    EXPECT_EQ(keys, (std::vector<int>{3, 65539}));

    // A width of 1000 needs a fifth column of 1000 - 960 = 40. The new grid marks all 5 * 2
    // sectors dirty, the reused ones included.
    map.build(nullptr, 1000, 192, 1);
    ASSERT_EQ(map.columns(), 5);
    EXPECT_EQ(map.sectorAt(0, 0), first) << "old sectors are reused at their places";
    EXPECT_EQ(map.dirtySectors().count(), 10);
    EXPECT_EQ(map.dirtyRect().width, 1000);
    EXPECT_EQ(map.dirtyRect().height, 192);
    EXPECT_EQ(map.sectorAt(4, 0)->extent.width, 40);
}

TEST(SectorMapTest, SectorRanges)
{
    CSectorMap map;
    map.build(nullptr, 958, 192, 1);
    struct Case {
        CRectD rect;
        int c0, c1, r0, r1;
    };
    // The far edge is exclusive: 239.5 + 1 passes 240 and touches column 1, while 240 + 240 ends
    // at 480 without touching column 2. A sliver of 0.000001 gives the empty range 0..-1, over
    // which a loop does nothing. A rectangle beyond the window is cut to the grid.
    const Case cases[] = {
        {{239.5, 0, 1, 1}, 0, 1, 0, 0},
        {{240, 0, 240, 144}, 1, 1, 0, 0},
        {{10, 10, 0.000001, 5}, 0, -1, 0, -1},
        {{-500, -500, 5000, 5000}, 0, 3, 0, 1},
    };
    for (const Case& c : cases) {
        // The nines match no expected bound, so an output that the call leaves unset shows up.
        int c0 = 9, c1 = 9, r0 = 9, r1 = 9;
        map.getSectorRange(c.rect, c0, c1, r0, r1);
        EXPECT_EQ((std::vector<int>{c0, c1, r0, r1}), (std::vector<int>{c.c0, c.c1, c.r0, c.r1}));
    }
}

class SectorMapViewTest : public glent::test::ViewFixture {
protected:
    void SetUp() override
    {
        ViewFixture::SetUp();
        set(window, "width", "958");
        set(window, "height", "192");
    }

    // An overlay view at (x, y) of size w x h in the window.
    RecordingView* at(kep::CObject* parent, const char* name, int x, int y, int w, int h, glent::test::Attrs more = {})
    {
        char border[64];
        std::snprintf(border, sizeof border, "L%d T%d", x, y);
        glent::test::Attrs attrs = {{"placement", "overlay"},
                                    {"width", std::to_string(w)},
                                    {"height", std::to_string(h)},
                                    {"outer-border", border}};
        attrs.insert(attrs.end(), more.begin(), more.end());
        return view(parent, name, attrs);
    }

    // Call this after the test's views exist: the layout gives them the areas under which the
    // build registers them.
    void layout(CSectorMap& map)
    {
        ASSERT_TRUE(glent::test::takeLines(window->updateLayout()).empty());
        map.build(window, 958, 192, 1);
    }
};

TEST_F(SectorMapViewTest, HitTestsFindTheTopmostVisibleView)
{
    RecordingView* a = at(window, "a", 10, 10, 100, 100);
    // This z-index expression gives b the index of a, as asserted below, so only the order of
    // registration can decide between the two.
    RecordingView* b = at(window, "b", 10, 10, 100, 100, {{"z-index", "0 ^.a"}});
    RecordingView* faint = at(window, "faint", 300, 10, 50, 50, {{"opacity", "0.0001"}});
    RecordingView* clear = at(window, "clear", 400, 10, 50, 50, {{"opacity", "0"}});
    RecordingView* deco = at(window, "deco", 500, 10, 50, 50, {{"is-decorative", "true"}, {"hint", "D"}});
    RecordingView* parent = at(window, "parent", 600, 10, 100, 100, {{"hint", "P"}});
    ASSERT_NE(parent, nullptr);
    RecordingView* child = at(parent, "child", 0, 0, 50, 50);
    ASSERT_NE(child, nullptr);
    CSectorMap map;
    layout(map);
    ASSERT_EQ(a->getZIndex(), b->getZIndex());

    EXPECT_EQ(map.hitTest(false, false, -300, 20), nullptr);
    EXPECT_EQ(map.hitTest(false, false, std::nan(""), 20), nullptr);
    EXPECT_EQ(map.hitTest(false, false, 50, 50), b) << "the later registration of one z-index";
    EXPECT_EQ(map.hitTest(false, false, 320, 20), faint);
    // Passed over: the window under them is found.
    EXPECT_EQ(map.hitTest(false, false, 420, 20), window) << "opacity 0";
    (void)clear;
    EXPECT_EQ(map.hitTest(false, false, 520, 20), window) << "decorative";
    // With the first flag set, the test wants a view with a hint: deco is found although
    // decorative, and child, which has none, gives way to its parent.
    EXPECT_EQ(map.hitTest(true, false, 520, 20), deco);
    EXPECT_EQ(map.hitTest(false, false, 620, 20), child);
    EXPECT_EQ(map.hitTest(true, false, 620, 20), parent);
    set(b, "is-click-through", "true");
    EXPECT_EQ(map.hitTest(false, true, 50, 50), a);
}

TEST_F(SectorMapViewTest, TheStaticCacheIsDroppedOnlyForStaticViews)
{
    RecordingView* still = at(window, "still", 10, 10, 100, 100);
    RecordingView* moving = at(window, "moving", 10, 10, 100, 100, {{"is-dynamic", "true"}});
    CSectorMap map;
    layout(map);
    kep::CSector* s = map.sectorAt(0, 0);
    s->cachedViews.add(still);
    s->cachedViews.add(moving);
    // Being listed is not enough: moving is in cachedViews too, but as a dynamic view it does not
    // count as cached.
    EXPECT_TRUE(map.isViewCached(s, still));
    EXPECT_FALSE(map.isViewCached(s, moving));
    map.invalidateRect(CRectD{20, 20, 5, 5}, moving);
    EXPECT_EQ(s->cachedViews.count(), 2);
    // A change of one static view empties the whole set, the entry of moving included.
    map.invalidateRect(CRectD{20, 20, 5, 5}, still);
    EXPECT_TRUE(s->cachedViews.isEmpty());
    EXPECT_EQ(s->dirtyRect.x, 20);
}

TEST_F(SectorMapViewTest, AHiddenViewStaysUntilItsEmptyRectangleArrives)
{
    RecordingView* v = at(window, "v", 200, 10, 100, 100);
    CSectorMap map;
    layout(map);
    // The view spans x 200 to 300 and so crosses the sector border at 240, which registers it in
    // columns 0 and 1. The rectangle is kept because addView later needs it to find those sectors.
    const CRectD old = v->getArea()->clipRect();
    auto registered = [&](int column) {
        const auto* group = map.sectorAt(column, 0)->views.find(v->getZIndex());
        return group != nullptr && group->value.count() == 1 && group->value[0] == v;
    };
    ASSERT_TRUE(registered(0));
    ASSERT_TRUE(registered(1));
    map.sectorAt(1, 0)->cachedViews.add(v);
    map.dirtySectors().clear();
    // Invalidating marks all 4 * 2 sectors dirty and drops the cache, but does not touch the
    // registration.
    map.invalidateView(CRectD{0, 0, 958, 192}, v);
    EXPECT_TRUE(registered(1));
    EXPECT_TRUE(map.sectorAt(1, 0)->cachedViews.isEmpty());
    EXPECT_EQ(map.dirtySectors().count(), 8);

    // addView takes the old rectangle, then the new one. An empty new one only unregisters the
    // view, and an empty old one, as in the next call, only registers it.
    map.addView(v, old, CRectD{});
    EXPECT_FALSE(registered(0));
    EXPECT_FALSE(registered(1));
    map.addView(v, CRectD{}, CRectD{500, 150, 10, 10});
    EXPECT_TRUE(map.sectorAt(2, 1)->views.find(v->getZIndex())->value[0] == v);

    // Removal leaves the group of this z-index in the sector with an empty list, so the lookup
    // below still finds it.
    map.removeViewAt(v, CRectD{500, 150, 10, 10});
    EXPECT_TRUE(map.sectorAt(2, 1)->views.find(v->getZIndex())->value.isEmpty());
}

} // namespace
