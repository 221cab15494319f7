// The render loop of a window: the tick, the paint of the dirty sectors (occlusion, the static
// cache under dynamic views, opacity cut-offs), the copy to the headless surface, the window
// frame, and the thread counts of a paint.

#include "UI/RenderTestSupport.h"

#include "Platform/Clock.h"
#include "UI/CIntervalTimer.h"
#include "UI/CUpdateTimer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace kep;
using glent::test::FillView;
using glent::test::fillNode;
using glent::test::ProbeObject;
using glent::test::RecordingRenderer;

// Masks off the top byte of a pixel, so that comparisons with colourValue() look at the three
// colour bytes alone.
constexpr std::uint32_t kRgb = 0xffffff;

// Tests change a view, invalidate it, call tick() to lay out and request a redraw, and then pump()
// to let the paint happen. The recorder keeps what the window asked of the platform, while the
// surface and the views' draw counters show what was painted.
class RenderLoopTest : public glent::test::RenderFixture {
protected:
    // The surface pixel's colour bytes.
    std::uint32_t at(RecordingRenderer* w, int x, int y) { return surface(w)->pixel(x, y) & kRgb; }

    // Runs one frame by the timer's event name, so a test decides when a frame happens. A null
    // result means no error.
    static CError* tick(RecordingRenderer* w) { return w->runEvent(CString("render-timer")); }

    // Counts the window's "render" events.
    ProbeObject* renderProbe(RecordingRenderer* w)
    {
        // The cast holds because "test:probe" creates this type. Each "render" event adds one
        // entry to the probe's calls.
        auto* probe = static_cast<ProbeObject*>(add(ui, "render-probe", "test:probe"));
        probe->listenObject(w->getFullName(), CString("render"), CString("probe"));
        return probe;
    }
};

// The processor rows sit on both sides of the steps: 5 processors give 1 extra thread and 6 give
// 2. A paint then uses none below a cost of 300000, and a costlier one uses more, up to the extra
// threads there are: 900000 takes 2 of 8, but 1 of 1.
TEST(RenderThreadCountTest, ExtraThreadsFollowTheProcessorsAndTheCost)
{
    struct Cpus {
        int cpus, extra;
    } byCpus[] = {{1, 0},  {2, 0},  {3, 1},  {5, 1},  {6, 2},  {8, 2},  {9, 3},  {10, 3}, {11, 4},
                  {13, 4}, {14, 5}, {16, 5}, {17, 6}, {18, 6}, {19, 7}, {21, 7}, {22, 8}, {24, 8}};
    for (const Cpus& c : byCpus) {
        EXPECT_EQ(CWindowRenderer::extraThreadCount(c.cpus), c.extra) << c.cpus << " processors";
    }
    struct Cost {
        int extra;
        std::int64_t cost;
        int threads;
    } byCost[] = {{8, 299999, 0}, {8, 300000, 1}, {8, 900000, 2}, {1, 900000, 1}, {0, 900000, 0},
                  {8, 5000000, 8}};
    for (const Cost& c : byCost) {
        EXPECT_EQ(CWindowRenderer::renderThreadCount(c.extra, c.cost), c.threads) << c.cost << " with " << c.extra;
    }
}

TEST_F(RenderLoopTest, TheFirstPaintShowsTheLaidOutWindowAndLogsItsTime)
{
    // Four sectors (256 x 128 px): b crosses all of them, c lies on b across the corner.
    RecordingRenderer* w = openEditor(300, 200,
                                      {fillNode("bg", 0, 0, 300, 200), fillNode("a", 10, 20, 100, 50),
                                       fillNode("b", 60, 40, 200, 120), fillNode("c", 250, 150, 40, 40)});
    ASSERT_NE(w, nullptr);
    const char* names[] = {"bg", "a", "b", "c"};
    // Colours are set before pump(), because opening the window has not painted anything yet and
    // the first paint must already show them.
    for (int i = 0; i < 4; ++i) {
        fill(w, names[i])->colour = colours[static_cast<std::size_t>(i)].get();
    }
    ASSERT_TRUE(w->isShown());
    EXPECT_EQ(w->getPaintCount(), 0);
    pump();
    ASSERT_EQ(w->getPaintCount(), 1);

    // The expected picture: each view's rectangle in z-order.
    struct Box {
        int x, y, w, h, colour;
    } boxes[] = {{0, 0, 300, 200, 0}, {10, 20, 100, 50, 1}, {60, 40, 200, 120, 2}, {250, 150, 40, 40, 3}};
    std::vector<std::uint32_t> expected(300 * 200, 0);
    // Later boxes overwrite earlier ones, which gives the same result as drawing opaque views from
    // bottom to top. The array is row by row, 300 pixels each.
    for (const Box& b : boxes) {
        for (int y = b.y; y < b.y + b.h; ++y) {
            for (int x = b.x; x < b.x + b.w; ++x) {
                expected[static_cast<std::size_t>(y * 300 + x)] = colourValue(b.colour);
            }
        }
    }
    std::vector<std::uint32_t> got = pixels(w);
    for (std::uint32_t& p : got) {
        p &= kRgb;
    }
    EXPECT_EQ(got, expected);
    // Single points that name the place of a failure: (255, 127) and (256, 128) lie on either side
    // of the corner where the four sectors meet, (259, 149) is in the last column of b just above
    // c, and (289, 189) is the last pixel of c.
    struct Probe {
        int x, y, colour;
    } probes[] = {{0, 0, 0}, {15, 25, 1}, {70, 50, 2}, {255, 127, 2}, {256, 128, 2}, {259, 149, 2}, {260, 160, 3},
                  {289, 189, 3}, {299, 199, 0}};
    for (const Probe& p : probes) {
        EXPECT_EQ(at(w, p.x, p.y), colourValue(p.colour)) << p.x << ", " << p.y;
    }
    EXPECT_NE(appData->log.text().find("First render time: "), std::string::npos);
    EXPECT_NE(appData->log.text().find(" s // ui.editor.window-renderer"), std::string::npos);
}

TEST_F(RenderLoopTest, TheTickWaitsForTheFirstPaintAndRepeatsItsRequestUntilTheNextPaint)
{
    RecordingRenderer* w = openEditor(300, 200, {fillNode("bg", 0, 0, 300, 200), fillNode("a", 11, 21, 30, 10)});
    ASSERT_NE(w, nullptr);
    ProbeObject* probe = renderProbe(w);
    // Before the first paint a tick does nothing visible. The first paint renders by itself, which
    // is why the probe stands at 1 after pump() and at 2 after the next tick.
    ASSERT_EQ(tick(w), nullptr);
    EXPECT_EQ(probe->calls.size(), 0u) << "no render before the first paint";
    EXPECT_TRUE(recorder.redraws.empty()) << "nor a redraw request";

    pump();
    EXPECT_EQ(probe->calls.size(), 1u) << "the first paint renders once";
    ASSERT_EQ(tick(w), nullptr);
    EXPECT_EQ(probe->calls.size(), 2u);
    EXPECT_TRUE(recorder.redraws.empty()) << "nothing is dirty";

    fill(w, "a")->invalidate();
    // No paint runs between these two ticks, so the area stays dirty and the same rectangle is
    // requested again. A request the platform lost is thus made up for by the next tick.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(tick(w), nullptr);
        ASSERT_EQ(recorder.redraws.size(), static_cast<std::size_t>(i + 1));
        EXPECT_EQ(recorder.redraws.back(), (platform::Rect{11, 21, 30, 10})) << "tick " << i;
    }
    pump();
    recorder.forget();
    ASSERT_EQ(tick(w), nullptr);
    EXPECT_TRUE(recorder.redraws.empty()) << "the paint cleared the dirty state";
}

// A window whose only work is the next tick of an interval timer (a text cursor's blink) sleeps
// until that tick is due instead of rendering every frame, and the tick comes then.
TEST_F(RenderLoopTest, AnIntervalTimersNextTickIsAllThatWakesAnIdleWindow)
{
    // Created before the window, so the timers run on this clock. It moves only when the test sets
    // it, which lets the wake times be compared exactly.
    platform::FakeClock clock;
    RecordingRenderer* w = openEditor(300, 200, {fillNode("bg", 0, 0, 300, 200)});
    ASSERT_NE(w, nullptr);
    auto* blink = static_cast<CIntervalTimer*>(make(w, "cursor-timer", {{"interval", "0.3"}}, "ui:interval-timer"));
    ASSERT_NE(blink, nullptr);
    // The listener is what makes the timer matter: once it is removed at the end, the blink no
    // longer wakes the window.
    auto* caret = static_cast<ProbeObject*>(add(ui, "caret", "test:probe"));
    caret->listenObject(blink->getFullName(), CString("tick"), CString("probe"));
    pump();
    CUpdateTimer* renderTimer = w->getRenderTimer();
    ASSERT_NE(renderTimer, nullptr);

    // The clock counts nanoseconds, so the interval of 0.3 seconds is 300'000'000.
    const std::uint64_t due = clock.now() + 300'000'000;
    ASSERT_EQ(tick(w), nullptr);
    EXPECT_TRUE(renderTimer->isAsleep()) << "nothing to draw before the blink";
    EXPECT_EQ(renderTimer->getWakeAt(), due);
    EXPECT_TRUE(caret->calls.empty());

    // The wake at that time ticks the render timer, and the blink with it; then it sleeps again
    // until the next blink.
    clock.set(due);
    ASSERT_EQ(tick(w), nullptr);
    EXPECT_EQ(caret->calls.size(), 1u);
    EXPECT_TRUE(renderTimer->isAsleep());
    // The next wake is one interval after the tick that was just delivered.
    EXPECT_EQ(renderTimer->getWakeAt(), due + 300'000'000);

    // Without a listener the timer needs no ticks at all.
    caret->unlistenObject(blink->getFullName(), CString("tick"));
    ASSERT_EQ(tick(w), nullptr);
    EXPECT_TRUE(renderTimer->isAsleep());
    // The largest value means that no wake is planned.
    EXPECT_EQ(renderTimer->getWakeAt(), UINT64_MAX);
}

TEST_F(RenderLoopTest, ARedrawRequestCoversWholePointsAtAnyScale)
{
    // Display scale 2 (retina mode), window scale 3.
    ASSERT_EQ(root->setAttrDouble(CString("VisualScale"), 1.5, false), nullptr);
    RecordingRenderer* w = openEditor(100, 60, {fillNode("bg", 0, 0, 100, 60), fillNode("a", 11, 7, 30, 5)});
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->setAttrInt(CString("is-retina-mode"), 1, true), nullptr);
    pump();
    // The sector map works at the display scale of 2, not at the window's 3, so it is 2 that turns
    // dirty pixels back into points.
    ASSERT_EQ(w->getSectorMap()->scale(), 2.0);
    FillView* a = fill(w, "a");
    recorder.forget();
    // 35 .. 45 x 23 .. 28 px: rounded point by point it would be 18, 12, 5 x 3.
    a->invalidateRect(CRectD{35 - a->getTotalRect().x, 23 - a->getTotalRect().y, 10, 5});
    ASSERT_EQ(tick(w), nullptr);
    ASSERT_EQ(recorder.redraws.size(), 1u);
    // The start is rounded down and the end up: 35 / 2 = 17.5 becomes 17 and 45 / 2 = 22.5 becomes
    // 23, so the width is 6. Vertically 11.5 becomes 11 and 28 / 2 is 14, a height of 3. Rounding
    // to the nearest point would cut off dirty pixels.
    EXPECT_EQ(recorder.redraws[0], (platform::Rect{17, 11, 6, 3})) << "34 .. 46 x 22 .. 28 px";
}

TEST_F(RenderLoopTest, AnEmptyPaintRectangleStillShowsTheSectorsItRendered)
{
    RecordingRenderer* w = openEditor(300, 200, {fillNode("bg", 0, 0, 300, 200), fillNode("a", 10, 20, 100, 50)});
    ASSERT_NE(w, nullptr);
    fill(w, "bg")->colour = colours[0].get();
    fill(w, "a")->colour = colours[1].get();
    pump();
    fill(w, "a")->colour = colours[3].get();
    fill(w, "a")->invalidate();
    // Laid out directly and not through tick(), so no redraw request is made and the paint event
    // below is the only thing that can bring the change to the screen.
    ASSERT_EQ(w->updateLayout(), nullptr);
    // With the surface blank, any pixel that is not 0 afterwards was copied by this paint.
    surface(w)->clear(0);

    CAttrMap none; // no rectangle: every argument counts as 0
    ASSERT_EQ(w->runEvent(CString("paint"), none), nullptr);
    EXPECT_EQ(at(w, 15, 25), colourValue(3)) << "the dirty area reached the screen";
    // The last pixel of a, which covers 10 to 109 by 20 to 69, so the whole dirty area was copied
    // and not just its start.
    EXPECT_EQ(at(w, 109, 69), colourValue(3));
    EXPECT_EQ(at(w, 5, 5), 0u) << "nothing beyond it was copied";
    EXPECT_EQ(at(w, 200, 150), 0u);
    EXPECT_TRUE(w->getSectorMap()->dirtySectors().isEmpty());
    EXPECT_TRUE(w->getSectorMap()->dirtyRect().isEmpty());
}

// The limit lies between 0.004, which is skipped, and 0.005, which is drawn. The rows alternate so
// that each skipped one follows a state in which the view was drawn.
TEST_F(RenderLoopTest, OpacityBelowTheCutOffIsNeverDrawn)
{
    RecordingRenderer* w = openEditor(300, 200, {fillNode("bg", 0, 0, 300, 200), fillNode("v", 10, 10, 50, 50)});
    ASSERT_NE(w, nullptr);
    FillView* v = fill(w, "v");
    v->colour = colours[1].get();
    pump();
    struct Case {
        const char* opacity;
        bool drawn;
    } cases[] = {{"0.004", false}, {"0.005", true}, {"0", false}, {"1", true}};
    for (const Case& c : cases) {
        ASSERT_TRUE(set(v, "opacity", c.opacity).empty());
        v->invalidate();
        ASSERT_EQ(tick(w), nullptr);
        // Read after the tick and before pump(), so the difference counts the draws of the paint
        // alone.
        const int before = v->draws;
        pump();
        EXPECT_EQ(v->draws > before, c.drawn) << c.opacity;
    }
}

TEST_F(RenderLoopTest, OnlyAFullyOpaqueViewHidesWhatLiesBelowIt)
{
    // A view hides what is below it only if both its opacity and its own opaqueness are full and
    // it has an opaque border value. The lower view of 100 x 100 then skips 40 x 40 pixels,
    // leaving 8400, or 30 x 30 with a border of 5 on each side, leaving 9100.
    struct Case {
        const char* opacity;
        double opaqueness;
        const char* opaqueBorder;
        int lowArea; // pixels the lower view draws
    } cases[] = {
        {"1", 1.0, "0", 100 * 100 - 40 * 40},
        {"1", 1.0, "5", 100 * 100 - 30 * 30}, // the opaque part is inset by the border
        {"0.98", 1.0, "0", 100 * 100},
        {"1", 0.98, "0", 100 * 100},
        {"1", 1.0, "", 100 * 100}, // no opaque region
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "editor" + std::to_string(n++);
        RecordingRenderer* w = openEditor(
            300, 200,
            {fillNode("low", 0, 0, 100, 100), fillNode("top", 20, 20, 40, 40, {{"opacity", c.opacity}, {"opaque-border", c.opaqueBorder}})},
            {}, false, name.c_str());
        ASSERT_NE(w, nullptr);
        // Opaqueness and clip recording must be set before the first paint, as that is the paint
        // being measured.
        fill(w, "top")->opaqueness = c.opaqueness;
        fill(w, "low")->recordClips = true;
        fill(w, "low")->colour = colours[0].get();
        pump();
        int area = 0;
        // Adding up the areas works only if the clips do not overlap; a pixel drawn twice would
        // show as too large a sum.
        for (const CIntRect& r : fill(w, "low")->clips) {
            area += r.width * r.height;
        }
        EXPECT_EQ(area, c.lowArea) << c.opacity << " / " << c.opaqueness << " / '" << c.opaqueBorder << "'";
        EXPECT_EQ(at(w, 10, 10), colourValue(0)) << "beside the view above";
        // The window is removed and the queue emptied before the next case opens its own.
        w->getRootView()->destroy();
        pump();
    }
}

// The view "above" covers 90 to 129 across and the dynamic one ends at 109, so they overlap in
// part. A change of the dynamic view must redraw it and the overlap, while the background comes
// from the cache.
TEST_F(RenderLoopTest, ADynamicViewRedrawsOverTheCachedStaticViews)
{
    RecordingRenderer* w = openEditor(300, 200,
                                      {fillNode("bg", 0, 0, 300, 200), fillNode("dyn", 50, 50, 60, 40, {{"is-dynamic", "true"}}),
                                       fillNode("above", 90, 60, 40, 20)});
    ASSERT_NE(w, nullptr);
    FillView* bg = fill(w, "bg");
    FillView* dyn = fill(w, "dyn");
    FillView* above = fill(w, "above");
    bg->colour = colours[0].get();
    dyn->colour = colours[1].get();
    above->colour = colours[2].get();
    pump();
    EXPECT_EQ(at(w, 55, 55), colourValue(1));
    // The counts after the first paint are the base for the next one, so the checks below do not
    // depend on how often that first paint drew each view.
    const int bgDraws = bg->draws;
    const int dynDraws = dyn->draws;
    const int aboveDraws = above->draws;

    // The dynamic view now draws nothing: what shows in its place comes from the cache.
    dyn->colour = nullptr;
    dyn->invalidate();
    ASSERT_EQ(tick(w), nullptr);
    pump();
    EXPECT_EQ(bg->draws, bgDraws) << "the static view below is not drawn again";
    EXPECT_EQ(dyn->draws, dynDraws + 1);
    EXPECT_EQ(above->draws, aboveDraws + 1) << "a view above the dynamic one is drawn again";
    EXPECT_EQ(at(w, 55, 55), colourValue(0)) << "the cached background shows";
    // This point is in the overlap and had to be drawn again over the restored background; the
    // next one, at x 120, lies outside the dynamic view and was left as it was.
    EXPECT_EQ(at(w, 95, 65), colourValue(2));
    EXPECT_EQ(at(w, 120, 70), colourValue(2)) << "the rest of the view above stays on the screen";

    // Invalidating the static view drops the cache: the next render redraws the whole sector.
    bg->invalidate();
    ASSERT_EQ(tick(w), nullptr);
    pump();
    EXPECT_GT(bg->draws, bgDraws);
}

TEST_F(RenderLoopTest, TheFrameGoesToTheViewOnlyWhenItChanged)
{
    RecordingRenderer* w = openEditor(300, 200, {fillNode("bg", 0, 0, 300, 200)});
    ASSERT_NE(w, nullptr);
    pump();
    // Forgets what opening and the first paint have sent, so the lists below hold only what
    // applyWindowFrame() does with an unchanged frame.
    recorder.forget();
    w->applyWindowFrame();
    EXPECT_TRUE(recorder.sizes.empty());
    EXPECT_TRUE(recorder.frames.empty());
    EXPECT_TRUE(recorder.redraws.empty());

    // A size change waits for the tick, which applies it and asks for no redraw of its own.
    ASSERT_TRUE(set(w->getRootView(), "width", "320").empty());
    // The layout only marks the frame as pending. The platform hears of it with the next tick, so
    // several changes before that tick need a single resize.
    ASSERT_EQ(w->getRootView()->updateLayout(), nullptr);
    EXPECT_TRUE(w->isFramePending());
    EXPECT_TRUE(recorder.sizes.empty());
    ASSERT_EQ(tick(w), nullptr);
    EXPECT_FALSE(w->isFramePending());
    ASSERT_EQ(recorder.sizes.size(), 1u);
    EXPECT_EQ(recorder.sizes[0], (platform::Size{320, 200}));
    ASSERT_EQ(recorder.redraws.size(), 1u) << "only the resized view's own full redraw";
    EXPECT_EQ(recorder.redraws[0], (platform::Rect{0, 0, 320, 200}));
    // The tick that applies the frame does not handle the dirty area as well, so it must still be
    // there for the following one.
    EXPECT_FALSE(w->getSectorMap()->dirtySectors().isEmpty()) << "the dirty sectors wait for the next tick";
}

TEST_F(RenderLoopTest, AnOwnWindowThatKeepsItsWidthIsAskedOnceMoreWithOnePointLess)
{
    RecordingRenderer* w = openEditor(300, 200, {fillNode("bg", 0, 0, 300, 200)}, {}, true);
    ASSERT_NE(w, nullptr);
    pump();
    ASSERT_EQ(w->getPaintCount(), 1);
    const platform::Rect before = recorder.windowFrame(w->getContentView());
    // Makes the recorder's window keep its old width when asked for 340, which is what sets off
    // the second request.
    recorder.refuseWidth(w->getContentView(), 340);
    recorder.forget();
    ASSERT_TRUE(set(w->getRootView(), "width", "340").empty());
    ASSERT_EQ(tick(w), nullptr); // lays out, and applies the frame that became pending
    // The first request asks for 340 and is not followed, the second asks for 340 - 1 = 339.
    // Exactly two are expected, so the window does not go on trying; position and height are the
    // same in both.
    ASSERT_EQ(recorder.frames.size(), 2u);
    EXPECT_EQ(recorder.frames[0], (platform::Rect{before.x, before.y, 340, 200}));
    EXPECT_EQ(recorder.frames[1], (platform::Rect{before.x, before.y, 339, 200}));
}

} // namespace
