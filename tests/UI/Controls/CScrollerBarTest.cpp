// The scroll bar over a scrollable view: the offset and ratio model with its write-back, the
// enlarged thumb, the container's "shown" state, snapshots, the UI parameters; pointer gestures,
// paging and stepping on the fake clock with manual timer ticks, the wheel, popup move-drags, and
// drags that end without their release.

#include "UI/Controls/CScrollerBar.h"

#include "Core/CResourceReader.h"
#include "Platform/Clock.h"
#include "UI/CHIDInfo.h"
#include "UI/CUIParam.h"
#include "UI/CUpdateTimer.h"
#include "UI/CViewArea.h"
#include "UI/Controls/ControlTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Has to be declared outside the namespaces below; inside them it would name a different variable.
extern const kep::CResourceTableEntry glentTestObjectData[];

namespace glent::test {
namespace {

using kep::CScrollerBar;

// Bar images along a horizontal axis: body 2 wide, caps 4, resize handles 10 (so the grab edges
// are 6 px).
TestImageSetSpec scrollerBarSet()
{
    // Images 0 to 4 serve the horizontal bar and 5 to 9 the vertical one. The length along the bar
    // is the same in both halves, but it goes into the width for the first and into the height for
    // the second; the other side is 8. The ranges at the end name the first and last image, both
    // included.
    TestImageSetSpec spec;
    const std::int32_t widths[] = {2, 4, 4, 10, 10, 2, 4, 4, 10, 10};
    for (std::int32_t i = 0; i < 10; ++i) {
        const bool vertical = i >= 5;
        spec.images.push_back(TestImageSpec{i, vertical ? 8 : widths[i], vertical ? widths[i] : 8, {TestLayerSpec{}}});
    }
    spec.ranges = {{"HBar", 0, 4}, {"VBar", 5, 9}};
    return spec;
}

// Places a bar in a scrollable list and drives it by direct calls to its handlers. Time comes from
// a fake clock and the timer is ticked by hand, so paging and stepping can be checked to the exact
// tick.
class ScrollerBarTest : public ControlFixture {
protected:
    void SetUp() override
    {
        // The fake clock has to exist before the base set-up builds anything that reads the time.
        // It starts at 5 seconds, and the module start is moved to 1 second to lie before it. The
        // old start is kept, because it is shared by the whole process.
        clock = std::make_unique<kep::platform::FakeClock>(5'000'000'000);
        previousStart = kep::platform::moduleStartNanos();
        kep::platform::setModuleStartNanos(1'000'000'000);
        ControlFixture::SetUp();
        // The test's own resources must be registered before the timers' XML can be loaded by
        // name.
        kep::CResourceReader::registerResources(glentTestObjectData);
        ASSERT_EQ(kep::CErrorPtr(shared->loadXMLData(kep::CString("UpdateTimers.xml"), true)), nullptr);
        ASSERT_NE(addImageSet("scrollbar", scrollerBarSet()), nullptr);
    }
    void TearDown() override
    {
        // Goes backwards through the set-up: the views are taken down while the fake clock is
        // still there, then the module start is put back.
        ControlFixture::TearDown();
        kep::platform::setModuleStartNanos(previousStart);
        clock.reset();
    }

    // A scrollable view "ui.main.list" holding the container "scroller" (scrolled view "^") with
    // the bar; the bar is 200 px long and 10 px across, the list 100 px high with 40 px visible
    // unless the test places them again. barAttrs add to the bar's.
    CScrollerBar* makeBar(Attrs barAttrs = {}, Attrs listAttrs = {}, std::vector<NodeSpec> barChildren = {})
    {
        // Values that the numbers in the tests rest on: a page is 0.9 of the visible part, a step
        // is 0.1 of it, repeats start after 0.2 s and pages then follow 8 times a second. barAttrs
        // are put behind these and win over an entry of the same name.
        Attrs bar{{"is-vertical", "true"},         {"image-set", "shared::is.scrollbar"},
                  {"image-set-range", "VBar"},     {"scroll-timer", ".scroll-timer"},
                  {"scroll-fast-fps", "8"},        {"scroll-frame-size", "0.9"},
                  {"scroll-hold-time", "0.2"},     {"scroll-screens-per-second", "4"},
                  {"scroll-step-size", "0.1"}};
        bar.insert(bar.end(), barAttrs.begin(), barAttrs.end());
        // The bar finds its timer as its own child ".scroll-timer". At 40 fps one tick stands for
        // 25 ms.
        barChildren.push_back({"ui:update-timer", "scroll-timer", {{"fps", "40"}}, {}});
        listAttrs.push_back({"is-scrollable", "true"});
        // Three levels are built in one go: the list, the container in it and the bar in the
        // container. The container's "^" leads to its parent, the list, so the bar scrolls the
        // very view that holds it.
        kep::CObject* made =
            build(window, {"ui:view", "list", listAttrs,
                           {{"ui:view", "scroller", {{"scrolled-view", "^"}, {"has-view-states", "true"}},
                             {{"ui:scroller-bar", "bar", bar, barChildren}}}}});
        EXPECT_NE(made, nullptr) << (lastError ? kep::errorToText(lastError.get()).data8() : "");
        if (made == nullptr) {
            // ASSERT cannot be used in a function that returns a pointer, so a failed build is
            // reported and null returned; callers check for it.
            return nullptr;
        }
        // From here on the helpers work on this list, container and timer. Calling makeBar again
        // points them at the new objects.
        list = static_cast<kep::CView*>(made);
        container = static_cast<kep::CView*>(made->findChild(kep::CString("scroller")));
        auto* b = dynamic_cast<CScrollerBar*>(container->findChild(kep::CString("bar")));
        timer = dynamic_cast<kep::CUpdateTimer*>(b->findChild(kep::CString("scroll-timer")));
        // With 200 px, one pixel along the bar is 0.005 of the content. The pixel numbers in the
        // tests follow from this.
        place(b, kep::CRectD{0.0, 0.0, 10.0, 200.0});
        return b;
    }

    // The list's scroll state as the layout would report it, then its "update-scroller".
    void scrollList(double offset, double ratio)
    {
        // The values are written into the list without the bar's knowledge; the bar takes them
        // over at sendUpdateScroller.
        ASSERT_EQ(kep::CErrorPtr(list->setAttrDouble(kep::CString("ratio-y"), ratio, true)), nullptr);
        ASSERT_EQ(kep::CErrorPtr(list->setAttrDouble(kep::CString("offset-y"), offset, true)), nullptr);
        ASSERT_EQ(kep::CErrorPtr(list->sendUpdateScroller()), nullptr);
    }
    // Reads the list's own cell and not the bar's copy, which is how the tests see whether the bar
    // wrote a value back.
    double listCell(kep::CViewArea::Cell cell) const { return list->getArea()->cellValue(cell); }
    bool shown() const
    {
        // A container without any state set counts as not shown.
        const kep::CViewStateSet* states = container->getStates();
        return states != nullptr && states->activeStates.find(kep::CString("shown")) != nullptr;
    }

    kep::CHIDInfo& hid() { return sharedData->getHIDInfo(); }
    // The pointer at window pixel y (the bar's pixels: it lies at the origin).
    void pointerAt(double y, double x = 5.0)
    {
        // Current and reference position are set alike, as for a pointer that was not warped.
        hid().x = hid().refX = x;
        hid().y = hid().refY = y;
    }
    static kep::CAttrMap at(double y, Attrs more = {}, double x = 5.0)
    {
        kep::CAttrMap args;
        args.setDouble("x", x);
        args.setDouble("y", y);
        // Extra arguments are set last, so they can add button states to an event. Their values
        // come as strings and are converted on setting.
        for (const auto& [k, v] : more) {
            args.setFromString(kep::CString(k.c_str()), kep::CString(v.c_str()));
        }
        return args;
    }
    void press(CScrollerBar* bar, double y, Attrs more = {})
    {
        // The HID position is set before the event and agrees with the event's own y, because the
        // bar lies at the origin.
        pointerAt(y);
        kep::CAttrMap args = at(y, std::move(more));
        ASSERT_EQ(kep::CErrorPtr(bar->onMousePress(args)), nullptr);
    }
    void pressR(CScrollerBar* bar, double y)
    {
        pointerAt(y);
        kep::CAttrMap args = at(y);
        ASSERT_EQ(kep::CErrorPtr(bar->onMousePressR(args)), nullptr);
    }
    // Without extra arguments the event says nothing about buttons, and a running drag goes on. A
    // drag or paging ends when the event states that the button is up, as in the test for lost
    // releases.
    void move(CScrollerBar* bar, double y, Attrs more = {})
    {
        pointerAt(y);
        kep::CAttrMap args = at(y, std::move(more));
        ASSERT_EQ(kep::CErrorPtr(bar->onMouseMove(args)), nullptr);
    }
    void release(CScrollerBar* bar)
    {
        kep::CAttrMap args;
        ASSERT_EQ(kep::CErrorPtr(bar->onMouseRelease(args)), nullptr);
    }
    void wheel(CScrollerBar* bar, double delta)
    {
        // The position, 300, is beyond the bar's 200 px: the wheel must work without the pointer
        // being over a part of the bar.
        kep::CAttrMap args = at(300.0);
        args.setDouble("delta", delta);
        ASSERT_EQ(kep::CErrorPtr(bar->onMouseWheel(args)), nullptr);
    }
    // Advances the fake clock by seconds and ticks the scroll timer.
    void tickAfter(double seconds)
    {
        // The timer is ticked once, however much time has passed, so a long wait still gives the
        // bar a single chance to page or step.
        clock->advance(static_cast<std::uint64_t>(seconds * 1e9));
        ASSERT_EQ(kep::CErrorPtr(timer->tick()), nullptr);
    }

    std::unique_ptr<kep::platform::FakeClock> clock;
    std::uint64_t previousStart = 0;
    // Plain pointers into the view tree, filled by makeBar; a test that destroys the list must not
    // use them until the next makeBar.
    kep::CView* list = nullptr;
    kep::CView* container = nullptr;
    kep::CUpdateTimer* timer = nullptr;
};

// With a ratio of 0.25 the last offset at which the visible part still fits is 0.75. The test also
// fixes that a value that is not a number leaves the bar as it was.
TEST_F(ScrollerBarTest, OffsetClampsToTheVisibleRangeAndAnEqualOffsetWritesNothing)
{
    CScrollerBar* bar = makeBar();
    ASSERT_NE(bar, nullptr);
    scrollList(0.0, 0.25);
    ASSERT_DOUBLE_EQ(bar->getRatio(), 0.25);
    struct Case {
        double value;
        double expected;
    };
    // The last row is infinity, which is clamped like any other large value. As the offset is then
    // already 0.75, the list simply keeps it.
    for (const Case& c : {Case{-0.2, 0.0}, Case{0.5, 0.5}, Case{0.9, 0.75}, Case{1.0 / 0.0, 0.75}}) {
        ASSERT_EQ(kep::CErrorPtr(bar->setOffset(true, true, c.value)), nullptr);
        EXPECT_DOUBLE_EQ(bar->getOffset(), c.expected) << c.value;
        EXPECT_DOUBLE_EQ(listCell(kep::CViewArea::offsetY), c.expected) << "written back for " << c.value;
    }
    // Changes the list behind the bar's back. The bar still holds 0.75, so setting 0.75 is no
    // change for it, and the 0.3 in the list shows that nothing was written.
    ASSERT_EQ(kep::CErrorPtr(list->setAttrDouble(kep::CString("offset-y"), 0.3, true)), nullptr);
    ASSERT_EQ(kep::CErrorPtr(bar->setOffset(true, true, 0.75)), nullptr);
    EXPECT_DOUBLE_EQ(listCell(kep::CViewArea::offsetY), 0.3) << "an unchanged offset writes nothing back";
    // Every comparison with such a value is false, so clamping by comparisons alone would not stop
    // it.
    ASSERT_EQ(kep::CErrorPtr(bar->setOffset(true, true, 0.0 / 0.0)), nullptr);
    EXPECT_DOUBLE_EQ(bar->getOffset(), 0.75) << "not a number is refused";
    ASSERT_EQ(kep::CErrorPtr(bar->setRatio(0, true, 0.0 / 0.0)), nullptr);
    EXPECT_DOUBLE_EQ(bar->getRatio(), 0.25) << "not a number is refused";
    EXPECT_DOUBLE_EQ(listCell(kep::CViewArea::ratioY), 0.25);
}

TEST_F(ScrollerBarTest, ABarShorterThanATenthOfAPixelNeitherPagesNorTakesRatios)
{
    CScrollerBar* bar = makeBar();
    ASSERT_NE(bar, nullptr);
    scrollList(0.5, 0.25);
    // Shrunk after the list was scrolled, so the bar already holds 0.5 and 0.25, and both must
    // survive the press and the new ratio.
    place(bar, kep::CRectD{0.0, 0.0, 10.0, 0.05});
    press(bar, 0.04);
    EXPECT_FALSE(bar->isScrolling()) << "the press point cannot be a fraction of the bar";
    EXPECT_DOUBLE_EQ(bar->getOffset(), 0.5);
    ASSERT_EQ(kep::CErrorPtr(bar->setRatio(0, true, 0.5)), nullptr);
    EXPECT_DOUBLE_EQ(bar->getRatio(), 0.25);
}

TEST_F(ScrollerBarTest, TheContainerIsShownOnlyWhileTheContentDoesNotFit)
{
    CScrollerBar* bar = makeBar();
    ASSERT_NE(bar, nullptr);
    scrollList(0.0, 0.5);
    EXPECT_TRUE(shown());
    // At a ratio of 1 everything is visible and there is nothing to scroll.
    scrollList(0.0, 1.0);
    EXPECT_FALSE(shown());
    EXPECT_DOUBLE_EQ(bar->getOffset(), 0.0);
}

// The thumb may not get shorter than 40 points. At a ratio of 0.01 it would be 2, so it is
// enlarged to 0.2 of the bar and its start no longer equals the offset. Each offset below is set
// from the one before it, and the thumb's place depends on that order.
TEST_F(ScrollerBarTest, AThinRatioGetsTheMinimumThumbThatMovesAtHalfSpeed)
{
    CScrollerBar* bar = makeBar();
    ASSERT_NE(bar, nullptr);
    scrollList(0.0, 0.01);
    EXPECT_DOUBLE_EQ(bar->getRatio(), 0.01);
    EXPECT_DOUBLE_EQ(bar->getThumbLength(), 0.2) << "40 of 200 points";
    EXPECT_DOUBLE_EQ(bar->getThumbStart(), 0.0);
    // The offset moves by 0.2 and the thumb by half of that.
    ASSERT_EQ(kep::CErrorPtr(bar->setOffset(true, true, 0.2)), nullptr);
    EXPECT_DOUBLE_EQ(bar->getThumbStart(), 0.1);
    // Half the way would put the thumb at 0.3 to 0.5, while the visible part is 0.6 to 0.61. The
    // thumb is pushed on until its end covers it: 0.61 - 0.2 = 0.41.
    ASSERT_EQ(kep::CErrorPtr(bar->setOffset(true, true, 0.6)), nullptr);
    EXPECT_DOUBLE_EQ(bar->getThumbStart(), 0.41) << "half of 0.4 would leave the visible part's end behind";
    // Back by 0.1, so the thumb goes back by 0.05, from 0.41 to 0.36. It still covers the visible
    // part, 0.5 to 0.51, and needs no correction.
    ASSERT_EQ(kep::CErrorPtr(bar->setOffset(true, true, 0.5)), nullptr);
    EXPECT_DOUBLE_EQ(bar->getThumbStart(), 0.36);
    // The visible part now ends at 1, which puts the thumb's end at the end of the bar: 0.8 of 200
    // points is 160, and 40 points remain.
    ASSERT_EQ(kep::CErrorPtr(bar->setOffset(true, true, 0.99)), nullptr);
    EXPECT_DOUBLE_EQ(bar->getThumbStart(), 0.8) << "clamped to the bar";
    EXPECT_DOUBLE_EQ(bar->getPartRect(CScrollerBar::partBody).y, 160.0);
    EXPECT_DOUBLE_EQ(bar->getPartRect(CScrollerBar::partBody).height, 40.0);
}

TEST_F(ScrollerBarTest, TheThumbIsDrawnOverTheVisiblePartAndHighlightedWhileHovered)
{
    setColour("ScrollerBar", 255, 0, 0);
    setColour("ScrollerBar_Hilite", 0, 255, 0);
    CScrollerBar* bar = makeBar({{"color", "ScrollerBar"}});
    ASSERT_NE(bar, nullptr);
    scrollList(0.5, 0.25); // thumb 100 .. 150: start cap 4, body 42 (tiled), end cap 4
    // The rows of the bar's middle column in the thumb's colour, as "first-last".
    const auto thumbRows = [&](char colour) {
        // Paints anew at every call, so the result follows the hover state of that moment. Column
        // 5 is the middle of the 10 px across.
        auto sector = paintControl(bar, kep::CRectD{0.0, 0.0, 10.0, 200.0});
        const std::vector<std::string> rows =
            pixelMap(*sector, {{Pixel{255, 0, 0, 255}, 'r'}, {Pixel{0, 255, 0, 255}, 'g'}});
        // A colour that does not occur leaves both numbers at -1, which gives the text "-1--1"
        // used below.
        int first = -1;
        int last = -1;
        for (int y = 0; y < static_cast<int>(rows.size()); ++y) {
            if (rows[y][5] == colour) {
                first = first < 0 ? y : first;
                last = y;
            }
        }
        return std::to_string(first) + "-" + std::to_string(last);
    };
    EXPECT_EQ(thumbRows('r'), "100-149");
    // A move without a press before it: the bar hovers and does not drag.
    move(bar, 120.0);
    EXPECT_EQ(bar->getHoveredPart(), CScrollerBar::partBody);
    // The whole thumb, caps included, has to change its colour, and no row may stay in the old
    // one.
    EXPECT_EQ(thumbRows('g'), "100-149");
    EXPECT_EQ(thumbRows('r'), "-1--1");
    ASSERT_EQ(kep::CErrorPtr(bar->onMouseExit()), nullptr);
    EXPECT_EQ(thumbRows('r'), "100-149");
}

TEST_F(ScrollerBarTest, RatioClampsToTheScrolledViewsMinimumAndOneAndModeZeroKeepsTheCentre)
{
    // The minimum belongs to the scrolled view and not to the bar; the bar has to look it up
    // there.
    CScrollerBar* bar = makeBar({}, {{"min-ratio-y", "0.05"}});
    ASSERT_NE(bar, nullptr);
    scrollList(0.2, 0.4);
    // The visible part 0.2 to 0.6 has its centre at 0.4. Half of the new ratio is 0.025, which
    // gives the offset 0.375.
    ASSERT_EQ(kep::CErrorPtr(bar->setRatio(0, true, 0.01)), nullptr);
    EXPECT_DOUBLE_EQ(bar->getRatio(), 0.05);
    EXPECT_DOUBLE_EQ(bar->getOffset(), 0.375) << "the centre 0.4 stays";
    EXPECT_DOUBLE_EQ(listCell(kep::CViewArea::ratioY), 0.05);
    ASSERT_EQ(kep::CErrorPtr(bar->setRatio(0, true, 3.0)), nullptr);
    EXPECT_DOUBLE_EQ(bar->getRatio(), 1.0);
    EXPECT_DOUBLE_EQ(bar->getOffset(), 0.0);

    // Here the centre is 0.85 and half of the new ratio 0.25, so the offset would be 0.6. The
    // visible part would then end at 1.1, and the offset becomes 0.5.
    scrollList(0.7, 0.3);
    ASSERT_EQ(kep::CErrorPtr(bar->setRatio(0, true, 0.5)), nullptr);
    EXPECT_DOUBLE_EQ(bar->getOffset(), 0.5) << "near the end the offset is pulled back to 1 - ratio";
    EXPECT_DOUBLE_EQ(listCell(kep::CViewArea::offsetY), 0.5);
}

TEST_F(ScrollerBarTest, SwitchingSnapshotsTwiceReturnsToTheFirstView)
{
    CScrollerBar* bar = makeBar({{"is-snapshots-enabled", "true"}});
    ASSERT_NE(bar, nullptr);
    scrollList(0.3, 0.5);
    // The second snapshot has not been used yet and shows everything: offset 0, ratio 1. The view
    // left behind is kept for the way back, and the list must follow each switch.
    ASSERT_EQ(kep::CErrorPtr(bar->onSwitchSnapshot()), nullptr);
    EXPECT_DOUBLE_EQ(bar->getOffset(), 0.0);
    EXPECT_DOUBLE_EQ(bar->getRatio(), 1.0);
    ASSERT_EQ(kep::CErrorPtr(bar->switchSnapshot()), nullptr);
    EXPECT_DOUBLE_EQ(bar->getOffset(), 0.3);
    EXPECT_DOUBLE_EQ(bar->getRatio(), 0.5);
    EXPECT_DOUBLE_EQ(listCell(kep::CViewArea::offsetY), 0.3);

    // A double click switches and starts no drag.
    press(bar, 190.0, {{"is-double-click", "true"}});
    EXPECT_DOUBLE_EQ(bar->getRatio(), 1.0);
    EXPECT_EQ(bar->getDraggedPart(), CScrollerBar::partNone);
    EXPECT_FALSE(bar->isScrolling());
}

TEST_F(ScrollerBarTest, UIParametersMirrorTheStateAndOnlyWholeParameterChangesAreTakenOver)
{
    // Builds a parameter with a range of 0 to 1 that holds its value itself. The bar finds the two
    // by their names among its children.
    const auto simple = [](const char* name, const char* value) {
        return NodeSpec{"ui:ui-param",
                        name,
                        {{"is-simple-attr", "true"},
                         {"simple-min-value", "0"},
                         {"simple-max-value", "1"},
                         {"shared-attribute-value", value}},
                        {}};
    };
    CScrollerBar* bar = makeBar({}, {}, {simple("ui-param-offset", "0"), simple("ui-param-ratio", "1")});
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(bar->isHandlerActive());
    kep::CUIParam* offset = dynamic_cast<kep::CUIParam*>(bar->findChild(kep::CString("ui-param-offset")));
    kep::CUIParam* ratio = dynamic_cast<kep::CUIParam*>(bar->findChild(kep::CString("ui-param-ratio")));
    ASSERT_NE(offset, nullptr);
    ASSERT_NE(ratio, nullptr);

    // First direction: whatever is set on the bar must appear in the parameters.
    scrollList(0.0, 0.5);
    ASSERT_EQ(kep::CErrorPtr(bar->setRatio(0, true, 0.4)), nullptr);
    ASSERT_EQ(kep::CErrorPtr(bar->setOffset(true, true, 0.25)), nullptr);
    EXPECT_DOUBLE_EQ(ratio->getValue(0)[0], 0.4);
    EXPECT_DOUBLE_EQ(offset->getValue(0)[0], 0.25);

    // Second direction: the new values wait in the parameters, and the bar keeps its own until a
    // change is reported to it.
    ASSERT_EQ(kep::CErrorPtr(offset->setSimpleValue(0.1)), nullptr);
    ASSERT_EQ(kep::CErrorPtr(ratio->setSimpleValue(0.2)), nullptr);
    // The two reports differ in their second number alone: 1 stands for a range of elements, 0 for
    // the whole parameter.
    kep::UIParamChange range{0, 1, ratio, 1};
    ASSERT_EQ(kep::CErrorPtr(bar->onUIParamChangedById(range)), nullptr);
    EXPECT_DOUBLE_EQ(bar->getRatio(), 0.4) << "an element range is not taken over";
    // The report names the ratio, yet the offset is taken over with it. It becomes the parameter's
    // 0.1 and not the 0.35 that keeping the centre would give.
    kep::UIParamChange whole{0, 0, ratio, 1};
    ASSERT_EQ(kep::CErrorPtr(bar->onUIParamChangedById(whole)), nullptr);
    EXPECT_DOUBLE_EQ(bar->getRatio(), 0.2);
    EXPECT_DOUBLE_EQ(bar->getOffset(), 0.1);
    EXPECT_DOUBLE_EQ(listCell(kep::CViewArea::ratioY), 0.2);
    EXPECT_DOUBLE_EQ(listCell(kep::CViewArea::offsetY), 0.1);
}

// One page is 0.9 x 0.2 = 0.18, so the offsets run 0.8, 0.62, 0.44, 0.26, 0.08.
TEST_F(ScrollerBarTest, PressingTheTrackPagesAndRepeatsUntilThePressPointIsVisible)
{
    CScrollerBar* bar = makeBar();
    ASSERT_NE(bar, nullptr);
    scrollList(0.8, 0.2); // thumb from 160 to 200
    press(bar, 20.0);     // 0.1 of the bar
    EXPECT_NEAR(bar->getOffset(), 0.62, 1e-12) << "back by 0.9 x ratio at once";
    EXPECT_TRUE(bar->isScrolling());
    tickAfter(0.1);
    EXPECT_NEAR(bar->getOffset(), 0.62, 1e-12) << "nothing before the hold time";
    // 0.21 s after the press, just past the hold time of 0.2 s, the first repeat comes.
    tickAfter(0.11);
    EXPECT_NEAR(bar->getOffset(), 0.44, 1e-12);
    tickAfter(0.1);
    EXPECT_NEAR(bar->getOffset(), 0.44, 1e-12) << "the next page 1/8 s later";
    // 0.13 s since the last page. At 8 pages a second one is due every 0.125 s, so 0.1 s was too
    // early and this is enough.
    tickAfter(0.03);
    EXPECT_NEAR(bar->getOffset(), 0.26, 1e-12);
    tickAfter(0.13);
    EXPECT_NEAR(bar->getOffset(), 0.08, 1e-12);
    // The visible part is now 0.08 to 0.28 and holds the pressed point 0.1. Another page is due by
    // time but must not come; the bar goes on scrolling until the release, though.
    tickAfter(0.13);
    EXPECT_NEAR(bar->getOffset(), 0.08, 1e-12) << "0.1 is visible: paging waits";
    EXPECT_TRUE(bar->isScrolling());
    release(bar);
    EXPECT_FALSE(bar->isScrolling());
}

// A step is 0.1 of the visible part, here 0.02. Unlike paging, stepping has no target and goes on
// until it is stopped or an end is reached.
TEST_F(ScrollerBarTest, ArrowStepsMoveByTheStepSizeThenEveryTickAndStopAtTheEnds)
{
    CScrollerBar* bar = makeBar();
    ASSERT_NE(bar, nullptr);
    scrollList(0.5, 0.2);
    // Puts the timer to sleep first, so that the check after the start shows the bar waking it.
    tickAfter(0.025);
    EXPECT_TRUE(timer->isAsleep()) << "a bar that does not scroll lets its timer sleep";
    kep::CAttrMap forwards;
    forwards.setDouble("delta", 1.0);
    ASSERT_EQ(kep::CErrorPtr(bar->runEvent(kep::CString("scroll-start"), forwards)), nullptr);
    EXPECT_FALSE(timer->isAsleep()) << "the arrow wakes it";
    EXPECT_NEAR(bar->getOffset(), 0.52, 1e-12);
    // Past the hold time of 0.2 s the first repeat comes. Although 0.21 s went by, it is one step
    // and not several.
    tickAfter(0.21);
    EXPECT_NEAR(bar->getOffset(), 0.54, 1e-12) << "25 ms x 4 screens a second is one step a tick";
    // After the hold time a tick moves a full step even if just 1 ms has passed: the amount
    // depends on the ticks and not on the time between them.
    tickAfter(0.001);
    EXPECT_NEAR(bar->getOffset(), 0.56, 1e-12);
    // 30 steps would be 0.6, while just 0.24 is left up to 1 - 0.2. The extra ticks must leave the
    // offset at 0.8.
    for (int i = 0; i < 30; ++i) {
        tickAfter(0.025);
    }
    EXPECT_DOUBLE_EQ(bar->getOffset(), 0.8);
    ASSERT_EQ(kep::CErrorPtr(bar->runEvent(kep::CString("scroll-stop"))), nullptr);
    EXPECT_FALSE(bar->isScrolling());
    tickAfter(0.025);
    EXPECT_TRUE(timer->isAsleep());

    kep::CAttrMap none;
    ASSERT_EQ(kep::CErrorPtr(bar->runEvent(kep::CString("scroll-start"), none)), nullptr);
    EXPECT_NEAR(bar->getOffset(), 0.78, 1e-12) << "without a delta the bar steps backwards";
}

// The pointer may run past the end of the thumb's way. The thumb must then wait until the pointer
// is back where the end was reached and not turn round at once.
TEST_F(ScrollerBarTest, ADraggedThumbStopsAtTheEndsAndComesBackOnlyWithThePointer)
{
    CScrollerBar* bar = makeBar();
    ASSERT_NE(bar, nullptr);
    scrollList(0.5, 0.25); // thumb 100 .. 150
    press(bar, 120.0);
    EXPECT_EQ(bar->getDraggedPart(), CScrollerBar::partBody);
    EXPECT_EQ(hid().hideCount, 0) << "a thumb that follows the pointer keeps it";
    // 20 of 200 px is 0.1. From 0.5 the end at 0.75 is therefore 50 px away, which is pointer
    // position 170.
    move(bar, 140.0);
    EXPECT_DOUBLE_EQ(bar->getOffset(), 0.6);
    move(bar, 260.0);
    EXPECT_DOUBLE_EQ(bar->getOffset(), 0.75);
    move(bar, 200.0);
    move(bar, 172.0);
    EXPECT_DOUBLE_EQ(bar->getOffset(), 0.75) << "back only past where the end was reached (170)";
    move(bar, 168.0);
    EXPECT_LT(bar->getOffset(), 0.75);
    // 30 px beyond the press point gives 0.5 + 0.15. The tolerance allows for about two pixels
    // lost at the turn.
    move(bar, 150.0);
    EXPECT_NEAR(bar->getOffset(), 0.65, 0.011);
    release(bar);
    EXPECT_EQ(bar->getDraggedPart(), CScrollerBar::partNone);

    // A right drag of a bar that is not resizeable moves the offset too, with the cursor hidden.
    const double before = bar->getOffset();
    // The thumb now covers about 130 to 180, so the right press lands on it. 20 px back is then
    // 0.1 less, and the cursor comes back with the release.
    pressR(bar, 150.0);
    EXPECT_EQ(bar->getDraggedPart(), CScrollerBar::partBody);
    move(bar, 130.0, {{"button", "82"}, {"is-button-r", "1"}});
    EXPECT_EQ(hid().hideCount, 1);
    EXPECT_DOUBLE_EQ(bar->getOffset(), before - 0.1);
    kep::CAttrMap args;
    ASSERT_EQ(kep::CErrorPtr(bar->onMouseReleaseR(args)), nullptr);
    EXPECT_EQ(hid().hideCount, 0);
}

// Three ways to change the ratio: by an edge, where the other edge stays; by a right drag and by
// the wheel, which zoom.
TEST_F(ScrollerBarTest, ResizeableBarsResizeByTheirEdgesAndZoomWithTheRightButton)
{
    CScrollerBar* bar = makeBar({{"is-resizeable", "true"}});
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(shown()) << "a resizeable bar's container is always shown";
    scrollList(0.25, 0.5); // thumb 50 .. 150, edges 6 px
    EXPECT_DOUBLE_EQ(bar->getPartRect(CScrollerBar::partStart).y, 50.0);
    EXPECT_DOUBLE_EQ(bar->getPartRect(CScrollerBar::partEnd).y, 144.0);
    press(bar, 147.0);
    EXPECT_EQ(bar->getDraggedPart(), CScrollerBar::partEnd);
    // 20 px is 0.1, which goes to the ratio alone. The thumb then covers 50 to 170.
    move(bar, 167.0);
    EXPECT_DOUBLE_EQ(bar->getRatio(), 0.6);
    EXPECT_DOUBLE_EQ(bar->getOffset(), 0.25) << "the start stays";
    release(bar);

    press(bar, 53.0);
    EXPECT_EQ(bar->getDraggedPart(), CScrollerBar::partStart);
    // The start moves from 0.25 to 0.35 while the end stays at 0.85, so the ratio has to give up
    // the same 0.1.
    move(bar, 73.0);
    EXPECT_DOUBLE_EQ(bar->getOffset(), 0.35);
    EXPECT_DOUBLE_EQ(bar->getRatio(), 0.5) << "the end stays";
    release(bar);

    pressR(bar, 100.0);
    // 20 px up adds 0.1 to the ratio. The centre of 0.35 to 0.85 is 0.6, and keeping it puts the
    // offset at 0.6 - 0.3.
    move(bar, 80.0, {{"button", "82"}, {"is-button-r", "1"}});
    EXPECT_DOUBLE_EQ(bar->getRatio(), 0.6) << "up zooms out on a vertical bar";
    EXPECT_DOUBLE_EQ(bar->getOffset(), 0.3);
    kep::CAttrMap args;
    ASSERT_EQ(kep::CErrorPtr(bar->onMouseReleaseR(args)), nullptr);

    // On a resizeable bar a notch changes the ratio by 0.1 and does not scroll.
    wheel(bar, 1.0);
    EXPECT_DOUBLE_EQ(bar->getRatio(), 0.7);
}

TEST_F(ScrollerBarTest, TheWheelStepsByHalfTheVisibleHeight)
{
    CScrollerBar* bar = makeBar();
    ASSERT_NE(bar, nullptr);
    // The content is 400 high and 100 of it is visible. Half of that, 50, is 0.125 of the content,
    // the size of one notch.
    place(list, kep::CRectD{0.0, 0.0, 100.0, 400.0}, kep::CRectD{0.0, 0.0, 100.0, 100.0});
    scrollList(0.5, 0.25);
    wheel(bar, 1.0);
    EXPECT_DOUBLE_EQ(bar->getOffset(), 0.375) << "a positive notch scrolls backwards";
    wheel(bar, -1.0);
    EXPECT_DOUBLE_EQ(bar->getOffset(), 0.5);

    // Without a height there is nothing to divide by, so the step has to be left out.
    place(list, kep::CRectD{0.0, 0.0, 100.0, 0.0}, kep::CRectD{0.0, 0.0, 100.0, 0.0});
    scrollList(0.5, 0.25);
    wheel(bar, 1.0);
    EXPECT_DOUBLE_EQ(bar->getOffset(), 0.5) << "a view without height does not step";
}

TEST_F(ScrollerBarTest, APopupMoveDragEndsWhenThePointerLeaves)
{
    CScrollerBar* bar = makeBar();
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(set(window, "is-popup-window", "true").empty());
    scrollList(0.5, 0.25);
    // No press came before: in a popup window a move with the left button held is enough to take
    // hold of the thumb. Such a drag is the bar's only while the pointer is over it.
    move(bar, 120.0, {{"button", "76"}, {"is-button-l", "1"}});
    EXPECT_TRUE(bar->isPopupDrag());
    EXPECT_EQ(bar->getDraggedPart(), CScrollerBar::partBody);
    // 10 of 200 px gives 0.05, counted from where the first move took hold.
    move(bar, 130.0, {{"button", "76"}, {"is-button-l", "1"}});
    EXPECT_DOUBLE_EQ(bar->getOffset(), 0.55);
    ASSERT_EQ(kep::CErrorPtr(bar->onMouseExit()), nullptr);
    EXPECT_FALSE(bar->isPopupDrag());
    EXPECT_EQ(bar->getDraggedPart(), CScrollerBar::partNone);

    // A drag begun by a press goes on outside the bar.
    ASSERT_TRUE(set(window, "is-popup-window", "false").empty());
    press(bar, 120.0);
    ASSERT_EQ(kep::CErrorPtr(bar->onMouseExit()), nullptr);
    EXPECT_EQ(bar->getDraggedPart(), CScrollerBar::partBody);
}

// How a drag can end without its release: the window cancels the press, a move reports the button
// as no longer held, or the same button is pressed again. Escape is not one of them.
TEST_F(ScrollerBarTest, ADragOrPagingEndsOnceWhenItsReleaseIsLost)
{
    struct Case {
        const char* name;
        bool right;
        std::function<void(CScrollerBar*)> end;
    };
    // Each row says which button begins the drag and what ends it. The repeated presses are at
    // 300, beyond the bar's 200 px, so they end the old drag without starting a new one.
    const std::vector<Case> cases = {
        {"mouse-cancel", false, [](CScrollerBar* b) { ASSERT_EQ(kep::CErrorPtr(b->runEvent(kep::CString("mouse-cancel"))), nullptr); }},
        {"mouse-cancel-r", true, [](CScrollerBar* b) { ASSERT_EQ(kep::CErrorPtr(b->runEvent(kep::CString("mouse-cancel-r"))), nullptr); }},
        {"move without the left button", false, [this](CScrollerBar* b) { move(b, 60.0, {{"button", "0"}, {"is-button-l", "0"}, {"is-button-r", "0"}}); }},
        {"move without the right button", true, [this](CScrollerBar* b) { move(b, 60.0, {{"button", "0"}, {"is-button-l", "0"}, {"is-button-r", "0"}}); }},
        {"second press", false, [this](CScrollerBar* b) { press(b, 300.0); }},
        {"second right press", true, [this](CScrollerBar* b) { pressR(b, 300.0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CScrollerBar* bar = makeBar({{"is-resizeable", "true"}}, {}, {});
        ASSERT_NE(bar, nullptr);
        scrollList(0.5, 0.25); // thumb 100 .. 150, end edge from 144
        // An edge drag hides the cursor.
        if (c.right) {
            pressR(bar, 120.0);
        } else {
            press(bar, 147.0);
        }
        // Moves that report the drag's own button as held; the drag has to go on under them.
        const Attrs held = c.right ? Attrs{{"button", "82"}, {"is-button-r", "1"}} : Attrs{{"button", "76"}, {"is-button-l", "1"}};
        move(bar, 140.0, held);
        ASSERT_NE(bar->getDraggedPart(), CScrollerBar::partNone);
        ASSERT_EQ(hid().hideCount, 1);
        // Escape is tried before the real end in every row, to show that the drag is still running
        // when that end comes.
        kep::CAttrMap escape;
        escape.setInt("key", 27);
        ASSERT_EQ(kep::CErrorPtr(bar->runEvent(kep::CString("key-press"), escape)), nullptr);
        ASSERT_NE(bar->getDraggedPart(), CScrollerBar::partNone) << "escape leaves the drag alone";
        const double ratio = bar->getRatio();
        c.end(bar);
        EXPECT_EQ(bar->getDraggedPart(), CScrollerBar::partNone);
        EXPECT_EQ(hid().hideCount, 0) << "the cursor is shown again";
        // The button is reported as held once more. That must not revive the drag, change the
        // ratio or hide the cursor again.
        move(bar, 100.0, held);
        EXPECT_DOUBLE_EQ(bar->getRatio(), ratio) << "later moves drag nothing";
        EXPECT_EQ(hid().hideCount, 0);
        // The next pass builds its views under the same names in the same window, so the old ones
        // have to go first.
        list->destroy();
    }

    // Paging stops the same ways.
    for (const char* way : {"cancel", "move", "press"}) {
        SCOPED_TRACE(way);
        CScrollerBar* bar = makeBar();
        ASSERT_NE(bar, nullptr);
        scrollList(0.8, 0.2);
        press(bar, 20.0);
        ASSERT_TRUE(bar->isScrolling());
        if (std::string(way) == "cancel") {
            ASSERT_EQ(kep::CErrorPtr(bar->runEvent(kep::CString("mouse-cancel"))), nullptr);
        } else if (std::string(way) == "move") {
            // The pointer stays at 20, so it is the missing button that ends the paging and not a
            // movement.
            move(bar, 20.0, {{"button", "0"}, {"is-button-l", "0"}});
        } else {
            press(bar, 140.0); // on the thumb, which paged to 124 .. 164
            EXPECT_EQ(bar->getDraggedPart(), CScrollerBar::partBody) << "the new press takes the thumb";
        }
        if (std::string(way) != "press") {
            EXPECT_FALSE(bar->isScrolling());
        }
        const double offset = bar->getOffset();
        // One second is well past both the hold time and the time for a page, so paging that was
        // still on would move the offset now.
        tickAfter(1.0);
        EXPECT_DOUBLE_EQ(bar->getOffset(), offset) << "no page after the end";
        list->destroy();
    }
}

} // namespace
} // namespace glent::test
