#include "UI/CTextView.h"

#include "Audio/VST/ModuleDescription.h"
#include "UI/CHIDInfo.h"
#include "UI/CViewArea.h"
#include "UI/Controls/CScrollerBar.h"
#include "UI/TextViewTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace glent::test {
namespace {

class TextViewLayoutTest : public TextViewFixture {
protected:
    // Hands the view a total and a clip rectangle as the layout pass would.
    static void deliver(kep::CTextView* view, const kep::CRectD& total, const kep::CRectD& clip)
    {
        kep::CErrorPtr err(view->handleViewAreaUpdate(total, clip));
        EXPECT_EQ(err, nullptr);
    }
    static double attr(const kep::CObject* object, const char* name)
    {
        return object->getAttrDouble(name);
    }
    // The product's scroller container below a scrollable view: "scroller-v" (scrolled view "^")
    // holding the vertical bar "bar".
    NodeSpec scrollerV()
    {
        EXPECT_EQ(registerMissingCreators(kep::glentUICreators), nullptr);
        return NodeSpec{"ui:view",
                        "scroller-v",
                        {{"scrolled-view", "^"}, {"has-view-states", "true"}},
                        {NodeSpec{"ui:scroller-bar", "bar", {{"is-vertical", "true"}}, {}}}};
    }
};

TEST_F(TextViewLayoutTest, CompactSizeLeavesCursorRoomUnlessReadOnlyAndSkipsWidthWhenWrapped)
{
    setWindowScale(2.0);
    struct Case {
        const char* name;
        Attrs attrs;
        double extra; // px added to the text width; < 0: no compact width
    };
    const Case cases[] = {
        {"editable", {}, 2.0},
        {"readonly", {{"is-read-only", "true"}}, 0.0},
        {"wrapped", {{"is-text-wrapped", "true"}}, -1.0},
    };
    for (const Case& c : cases) {
        Attrs attrs = c.attrs;
        attrs.push_back({"title", "abc def"});
        kep::CTextView* view = textView(attrs, nullptr, c.name);
        ASSERT_NE(view, nullptr);
        double w = 0.0;
        double h = 0.0;
        view->getWrapper()->getTextSize(w, h);
        if (c.extra < 0.0) {
            EXPECT_EQ(view->attributes().get("compact-width"), nullptr) << c.name;
        } else {
            ASSERT_GT(w, 0.0);
            EXPECT_DOUBLE_EQ(attr(view, "compact-width"), (w + c.extra) / 2.0) << c.name;
        }
        EXPECT_DOUBLE_EQ(attr(view, "compact-height"), std::ceil(h) / 2.0) << c.name;
    }
}

TEST_F(TextViewLayoutTest, MaxTextHeightShowsASlightlyTallerTextWholeAndCutsATallerOne)
{
    // Two paragraphs of one 8 px line: 16 px plus the spacing.
    kep::CValueList* list = valueList("items", {"a", "b"});
    kep::CTextView* view = textView(
        {{"text-source", "ui.items"}, {"text-source-single-value", "-1"}, {"paragraph-spacing", "89"},
         {"max-text-height", "100"}});
    ASSERT_NE(view, nullptr);
    const kep::CRectD rect{0.0, 0.0, 200.0, 100.0};
    deliver(view, rect, rect);
    EXPECT_DOUBLE_EQ(view->getWrapper()->textHeight, 105.0);
    EXPECT_DOUBLE_EQ(attr(view, "height"), 105.3);

    // The same content height again changes nothing.
    ASSERT_EQ(view->setAttrDouble(kep::CString("height"), 50.0, false), nullptr);
    deliver(view, rect, rect);
    EXPECT_DOUBLE_EQ(attr(view, "height"), 50.0);

    // A taller text is cut to the whole rows that fit under the maximum: of rows 8 px high and 92
    // apart, one (two take 108 px); of twenty rows 8 px high, twelve (96 px).
    EXPECT_TRUE(set(view, "paragraph-spacing", "92").empty());
    deliver(view, rect, rect);
    EXPECT_DOUBLE_EQ(view->getWrapper()->textHeight, 108.0);
    EXPECT_DOUBLE_EQ(attr(view, "height"), 8.0);

    EXPECT_TRUE(set(view, "paragraph-spacing", "0").empty());
    setValues(list, std::vector<std::string>(20, "a"));
    deliver(view, rect, rect);
    EXPECT_DOUBLE_EQ(view->getWrapper()->textHeight, 160.0);
    EXPECT_DOUBLE_EQ(attr(view, "height"), 96.0);
}

TEST_F(TextViewLayoutTest, ScrollRatiosCutTheOffsetAndRoundNearlyWholeRatiosUp)
{
    kep::CTextView* view = textView({{"title", "abcdefghijklmnopqrstuvwxyz0123456789"}, {"is-scrollable", "true"}});
    ASSERT_NE(view, nullptr);
    kep::CTextWrapper* w = view->getWrapper();
    w->updateLayout();
    const double cw = std::round(w->textWidth);
    const kep::CRectD total{0.0, 0.0, cw, 50.0};

    ASSERT_EQ(view->setAttrDouble(kep::CString("offset-x"), 0.7, false), nullptr);
    deliver(view, total, kep::CRectD{0.0, 0.0, cw * 0.4, 50.0});
    ASSERT_EQ(view->updateScrollRatios(), nullptr);
    EXPECT_NEAR(attr(view, "ratio-x"), 0.4, 1e-12);
    EXPECT_NEAR(attr(view, "offset-x"), 0.6, 1e-12);

    deliver(view, total, kep::CRectD{0.0, 0.0, cw * 0.995, 50.0});
    ASSERT_EQ(view->updateScrollRatios(), nullptr);
    EXPECT_DOUBLE_EQ(attr(view, "ratio-x"), 1.0);
    EXPECT_DOUBLE_EQ(attr(view, "offset-x"), 0.0);
}

TEST_F(TextViewLayoutTest, ScrollStepIsOneLineOfTheVisibleHeight)
{
    setWindowScale(2.0);
    kep::CTextView* view =
        textView({{"title", "abc"}, {"is-scrollable", "true"}, {"line-height-modifier", "1"}}, nullptr, "t",
                 {scrollerV()});
    ASSERT_NE(view, nullptr);
    kep::CView* bar = view->getVScroller();
    ASSERT_NE(bar, nullptr);
    deliver(view, kep::CRectD{0.0, 0.0, 100.0, 90.0}, kep::CRectD{0.0, 0.0, 100.0, 90.0});
    ASSERT_EQ(view->updateScrollRatios(), nullptr);
    EXPECT_DOUBLE_EQ(attr(bar, "scroll-step-size"), 18.0 / 90.0);
}

TEST_F(TextViewLayoutTest, TheWheelOnAListAndItsThumbMoveTheSameOffset)
{
    std::vector<std::string> items;
    for (int i = 0; i < 20; ++i) {
        items.push_back("item " + std::to_string(i));
    }
    valueList("items", items);
    kep::CTextView* view = textView(
        {{"text-source", "ui.items"}, {"text-source-single-value", "-1"}, {"is-scrollable", "true"}}, nullptr, "t",
        {scrollerV()});
    ASSERT_NE(view, nullptr);
    auto* bar = dynamic_cast<kep::CScrollerBar*>(view->getVScroller());
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(kep::CErrorPtr(bar->handleViewAreaUpdate({0.0, 0.0, 10.0, 200.0}, {0.0, 0.0, 10.0, 200.0})), nullptr);
    deliver(view, kep::CRectD{0.0, 0.0, 100.0, 160.0}, kep::CRectD{0.0, 0.0, 100.0, 40.0});
    ASSERT_EQ(view->updateScrollRatios(), nullptr);
    EXPECT_DOUBLE_EQ(bar->getRatio(), 0.25) << "the bar follows the list's update-scroller";
    const auto offset = [&] { return view->getArea()->cellValue(kep::CViewArea::offsetY); };

    kep::CAttrMap wheel;
    wheel.setDouble("delta", -1.0);
    ASSERT_EQ(kep::CErrorPtr(view->forwardMouseWheel(wheel)), nullptr);
    EXPECT_DOUBLE_EQ(offset(), 0.5 * 40.0 / 160.0) << "half the visible height down";
    EXPECT_DOUBLE_EQ(bar->getOffset(), offset());

    kep::CHIDInfo& hid = sharedData->getHIDInfo();
    const auto pointer = [&](double y) {
        hid.x = hid.refX = 5.0;
        hid.y = hid.refY = y;
        kep::CAttrMap args;
        args.setDouble("x", 5.0);
        args.setDouble("y", y);
        return args;
    };
    kep::CAttrMap press = pointer(50.0); // the thumb spans 25 .. 75
    ASSERT_EQ(kep::CErrorPtr(bar->onMousePress(press)), nullptr);
    kep::CAttrMap move = pointer(70.0);
    ASSERT_EQ(kep::CErrorPtr(bar->onMouseMove(move)), nullptr);
    EXPECT_DOUBLE_EQ(offset(), 0.125 + 20.0 / 200.0);
    kep::CAttrMap release;
    ASSERT_EQ(kep::CErrorPtr(bar->onMouseRelease(release)), nullptr);
    ASSERT_EQ(kep::CErrorPtr(view->forwardMouseWheel(wheel)), nullptr);
    EXPECT_DOUBLE_EQ(offset(), 0.225 + 0.125);
}

// A list capped at a maximum text height scrolls in whole rows: an offset goes to the nearest row,
// but never past the last one; an uncapped view takes it as it is.
TEST_F(TextViewLayoutTest, AListCappedAtAMaximumTextHeightScrollsInWholeRows)
{
    std::vector<std::string> items;
    for (int i = 0; i < 20; ++i) {
        items.push_back("item " + std::to_string(i));
    }
    valueList("items", items);
    const Attrs attrs = {{"text-source", "ui.items"}, {"text-source-single-value", "-1"}, {"is-scrollable", "true"}};
    Attrs capped = attrs;
    capped.push_back({"max-text-height", "40"});
    kep::CTextView* list = textView(capped, nullptr, "capped");
    kep::CTextView* free = textView(attrs, nullptr, "free");
    ASSERT_NE(list, nullptr);
    ASSERT_NE(free, nullptr);
    for (kep::CTextView* view : {list, free}) {
        deliver(view, kep::CRectD{0.0, 0.0, 100.0, 160.0}, kep::CRectD{0.0, 0.0, 100.0, 40.0});
        ASSERT_EQ(view->updateScrollRatios(), nullptr);
        ASSERT_DOUBLE_EQ(attr(view, "ratio-y"), 0.25) << "rows of 8 px, five of twenty shown";
    }
    const auto offset = [](kep::CTextView* view) { return view->getArea()->cellValue(kep::CViewArea::offsetY); };
    struct Case {
        double set, expected; // a row is 0.05 of the content; the last top row is the 15th
    };
    const Case cases[] = {{0.33, 0.35}, {0.024, 0.0}, {0.74, 0.75}, {0.9, 0.75}, {-0.2, 0.0}};
    for (const Case& c : cases) {
        for (kep::CTextView* view : {list, free}) {
            ASSERT_EQ(view->setAttrDouble(kep::CString("offset-y"), c.set, true), nullptr);
        }
        EXPECT_NEAR(offset(list), c.expected, 1e-12) << c.set;
        EXPECT_DOUBLE_EQ(offset(free), c.set) << c.set;
    }
}

TEST_F(TextViewLayoutTest, ScrollTargetsCentreTheParagraphOrGoToTheEnd)
{
    std::vector<std::string> items;
    for (int i = 0; i < 20; ++i) {
        items.push_back("item " + std::to_string(i));
    }
    valueList("items", items);
    kep::CTextView* view =
        textView({{"text-source", "ui.items"}, {"text-source-single-value", "-1"}, {"is-scrollable", "true"}});
    ASSERT_NE(view, nullptr);
    kep::CTextWrapper* w = view->getWrapper();
    w->updateLayout();
    ASSERT_DOUBLE_EQ(w->textHeight, 160.0);
    deliver(view, kep::CRectD{0.0, 0.0, 100.0, 160.0}, kep::CRectD{0.0, 0.0, 100.0, 40.0});
    ASSERT_EQ(view->updateScrollRatios(), nullptr);
    ASSERT_DOUBLE_EQ(attr(view, "ratio-y"), 0.25);

    view->setScrollTarget(10); // 80 .. 88: its middle at 84 is the clip's middle
    ASSERT_EQ(view->scrollToSelection(false), nullptr);
    EXPECT_DOUBLE_EQ(attr(view, "offset-y"), (84.0 - 20.0) / 160.0);

    view->setScrollTarget(25);
    ASSERT_EQ(view->scrollToSelection(false), nullptr);
    EXPECT_DOUBLE_EQ(attr(view, "offset-y"), 0.75);

    view->setScrollTarget(0);
    ASSERT_EQ(view->scrollToSelection(true), nullptr);
    EXPECT_DOUBLE_EQ(attr(view, "offset-y"), 0.75);
    ASSERT_EQ(view->scrollToSelection(false), nullptr);
    EXPECT_DOUBLE_EQ(attr(view, "offset-y"), 0.0);
}

} // namespace
} // namespace glent::test
