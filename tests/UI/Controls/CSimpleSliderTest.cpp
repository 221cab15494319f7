// The slider over real parameters in an open headless window: value to handle position, the hit
// box, drags at the slider's own speed as one undo step, reset by double click, the disabled state,
// the cursor put back on the handle, drags that end without their release, and the shadow.

#include "UI/Controls/CSimpleSlider.h"

#include "UI/CGlobalSettings.h"
#include "UI/CHIDInfo.h"
#include "UI/CUIParam.h"
#include "UI/Controls/CUIParamController.h"
#include "UI/Controls/ControlTestSupport.h"
#include "UI/ParamBindingTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace glent::test {
namespace {

using kep::CSimpleSlider;
using SliderLines = std::vector<std::string>;

// The slider's images: handle 10 x 14 (dragged too), caps 3 wide, middle 2, shadow 12 x 16.
TestImageSetSpec sliderImageSet()
{
    // The slider helper asks for these images through image-set-range, so the range name below and
    // the one in its attributes have to stay equal. The tests' numbers come from these sizes: a 10
    // wide handle on a 100 wide slider leaves 90 points of travel.
    TestImageSetSpec spec;
    const std::int32_t sizes[][2] = {{10, 14}, {10, 14}, {3, 14}, {2, 14}, {3, 14}, {12, 16}};
    for (std::int32_t i = 0; i < 6; ++i) {
        spec.images.push_back(TestImageSpec{i, sizes[i][0], sizes[i][1], {TestLayerSpec{}}});
    }
    spec.ranges = {{"HSlider", 0, 5}};
    return spec;
}

// Holds the image set, settings, bound room size and window that the slider tests share. The tests
// call the slider's mouse handlers directly instead of sending raw input, so the helpers have to
// fill in both the event's arguments and the shared pointer state that a real event would bring.
class SimpleSliderTest : public ControlFixtureOn<ParamBindingWindowFixture> {
protected:
    void SetUp() override
    {
        ControlFixtureOn<ParamBindingWindowFixture>::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so without this
        // check the code below would run on a half-built fixture.
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_NE(addImageSet("slider", sliderImageSet()), nullptr);
        // The drag test computes its expected speed from the literal 0.8 and from this object's
        // factors, so a new precision here means new numbers there.
        settings = dynamic_cast<kep::CGlobalSettings*>(
            make(ui, "global-settings", {{"drag-precision", "0.8"}, {"shift-key-precision", "0.5"}},
                 "ui:global-settings"));
        ASSERT_NE(settings, nullptr);
        bridge("room", kBindRoom);
        renderer = openWindow(ui, "win", {{"width", "400"}, {"height", "200"}});
        ASSERT_NE(renderer, nullptr);
        // Drops the messages sent during setup, so that a test's first look at them shows what the
        // test itself caused.
        messages();
    }

    // A 100 x 14 slider at (100, 100) of the window (away from the screen edges, where the
    // controller wraps the pointer) bound to the room size (paramAttrs replace the
    // binding), with a controller of the given sensitivity.
    CSimpleSlider* slider(Attrs more = {}, Attrs paramAttrs = {{"bridge", "ui.room"}}, const char* sensitivity = "1.0",
                          const char* name = "slider")
    {
        Attrs attrs{{"placement", "overlay"},          {"width", "100"},
                    {"height", "14"},                  {"outer-border", "L100 T100"},
                    {"image-set", "shared::is.slider"}, {"image-set-range", "HSlider"}};
        // The extra attributes go behind the defaults, and a later entry wins over an earlier one
        // of the same name: the vertical test passes width 14 and height 100 this way and gets a
        // travel of 86.
        attrs.insert(attrs.end(), more.begin(), more.end());
        kep::CObject* made = build(
            ui->findChild(kep::CString("win")),
            {"ui:simple-slider",
             name,
             attrs,
             {{"ui:ui-param", "ui-param", paramAttrs, {}},
              {"ui:ui-param-controller",
               "ui-param-controller",
               {{"ui-param", "^ui-param"},
                {"interface-client", "ui.interface-client"},
                {"is-vertical", "false"},
                {"sensitivity", sensitivity}},
               {}}}});
        EXPECT_NE(made, nullptr) << (lastError ? kep::errorToText(lastError.get()).data8() : "");
        auto* s = dynamic_cast<CSimpleSlider*>(made);
        if (s != nullptr) {
            // The tests read the handle's position and press on it as soon as this helper returns,
            // so layout, draw preparation and link resolution are run here by hand. A slider of
            // the wrong type skips them and comes back as null, which the callers assert on.
            EXPECT_TRUE(takeLines(s->updateLayout()).empty());
            s->prepareDraw();
            s->getController()->resolveLinks();
            // The window settles its position now, not in the middle of a drag.
            tick();
        }
        return s;
    }

    // The pointer at (x, y) of the slider (window px = points here).
    void pointerAt(CSimpleSlider* s, double x, double y)
    {
        // The pointer state is in screen coordinates: window origin, plus the slider's place in
        // the window, plus the local point. Local (5, 7) on the slider at (100, 100) becomes
        // origin + (105, 107). The reference point is set to the same place, so an event starts
        // with no distance between the two.
        const kep::CPointD origin = s->getWindowOrigin();
        kep::CHIDInfo* hid = s->getHIDInfo();
        hid->x = hid->refX = origin.x + s->getTotalRect().x + x;
        hid->y = hid->refY = origin.y + s->getTotalRect().y + y;
    }
    // The arguments carry the point relative to the slider while the HID info carries it on the
    // screen. Both come from the same x and y here, so they cannot disagree.
    kep::CAttrMap event(CSimpleSlider* s, double x, double y, Attrs more = {})
    {
        pointerAt(s, x, y);
        kep::CAttrMap args;
        args.setDouble("x", x);
        args.setDouble("y", y);
        for (const auto& [k, v] : more) {
            args.setFromString(kep::CString(k.c_str()), kep::CString(v.c_str()));
        }
        return args;
    }
    void press(CSimpleSlider* s, double x, double y, Attrs more = {})
    {
        kep::CAttrMap args = event(s, x, y, std::move(more));
        EXPECT_TRUE(takeLines(s->onMousePress(args)).empty());
    }
    // The left button is reported as held by default, since a move with is-button-l at 0 ends the
    // drag. A caller's own attributes replace this default instead of adding to it, which is why
    // the shift move repeats is-button-l.
    void move(CSimpleSlider* s, double x, double y, Attrs more = {{"is-button-l", "1"}})
    {
        kep::CAttrMap args = event(s, x, y, std::move(more));
        EXPECT_TRUE(takeLines(s->onMouseMove(args)).empty());
    }
    // The pointer is not moved first: a release happens wherever the last press or move left it.
    void release(CSimpleSlider* s)
    {
        kep::CAttrMap args;
        EXPECT_TRUE(takeLines(s->onMouseRelease(args)).empty());
    }
    // The handle centre relative to the slider.
    static double handleX(const CSimpleSlider* s) { return s->getHandleX() - s->getTotalRect().x; }
    // The slider reports its handle in window coordinates, while press and move take points
    // relative to the slider, hence the subtraction.
    static double handleY(const CSimpleSlider* s) { return s->getHandleY() - s->getTotalRect().y; }
    static double value(CSimpleSlider* s)
    {
        return s->getController()->getUIParam()->getValue(0)[0];
    }
    // Counts the undo steps sent since the messages were last read. Reading takes them out of the
    // record, so a second call in a row would not see the same steps again.
    std::size_t submits()
    {
        std::size_t n = 0;
        for (const std::string& line : messages()) {
            // rfind with position 0 can match at the start of the line and nowhere else, which
            // makes it a prefix test.
            n += line.rfind("submit-undo-data", 0) == 0 ? 1 : 0;
        }
        return n;
    }
    int hideCount() { return sharedData->getHIDInfo().hideCount; }

    kep::CGlobalSettings* settings = nullptr;
    RecordingRenderer* renderer = nullptr;
};

TEST_F(SimpleSliderTest, TheValuePlacesTheHandleBetweenTheTrackEnds)
{
    CSimpleSlider* s = slider({}, {{"is-simple-attr", "true"},
                                  {"simple-min-value", "0"},
                                  {"simple-max-value", "1"},
                                  {"shared-attribute-value", "0"}});
    ASSERT_NE(s, nullptr);
    // The travel is the slider's length less the handle's: 100 - 10 = 90. The centre therefore
    // runs from 105 to 195 in the window, half a handle inside either end.
    EXPECT_DOUBLE_EQ(s->getTravel(), 90.0);
    EXPECT_EQ(s->getTrackOriginX(), 100);
    EXPECT_EQ(s->getHandleX(), 100 + 5) << "0: origin + half the handle";
    EXPECT_EQ(s->getHandleY(), 100 + 7);
    kep::CUIParam* param = s->getController()->getUIParam();
    ASSERT_TRUE(set(param, "shared-attribute-value", "1").empty());
    s->prepareDraw();
    EXPECT_DOUBLE_EQ(s->getValue(), 1.0);
    EXPECT_EQ(s->getHandleX(), 100 + 90 + 5) << "1: origin + travel + half the handle";

    CSimpleSlider* v = slider({{"is-vertical", "true"}, {"width", "14"}, {"height", "100"}},
                              {{"is-simple-attr", "true"}, {"shared-attribute-value", "0"}}, "1.0", "vertical");
    ASSERT_NE(v, nullptr);
    // Along the vertical axis the handle's 14 point height counts: 100 - 14 = 86. The slider is 14
    // wide, so the centre sits 7 points in on both axes at value 0.
    EXPECT_DOUBLE_EQ(v->getTravel(), 86.0);
    EXPECT_EQ(v->getHandleY(), 100 + 7) << "a vertical slider puts 0 at the top";
    EXPECT_EQ(v->getHandleX(), 100 + 7);
}

// The images are placed by their centres: the handle shows whole at either end of the track and in
// between, and the caps and the middle cover the whole track.
TEST_F(SimpleSliderTest, TheHandleShowsWholeAndTheTrackCoversTheSliderAtEveryValue)
{
    // Track and handle get plain colours that the pixel map can tell apart, and the shadow is
    // switched off because it would tint the track beside the handle.
    setColour("CSSliderBarPit", 255, 0, 0);
    setColour("CSSliderBar", 0, 0, 255);
    CSimpleSlider* s = slider({{"ui-style-shadow-hidden", "true"}}, {{"is-simple-attr", "true"},
                                                                     {"simple-min-value", "0"},
                                                                     {"simple-max-value", "1"},
                                                                     {"shared-attribute-value", "0"}});
    ASSERT_NE(s, nullptr);
    struct Case {
        const char* value;
        int handleLeft; // px from the slider's left edge
    };
    // The left edge is the value times the travel of 90, so 0.5 gives 45 and the expected row is
    // 45 track, 10 handle and 45 track pixels, 100 in total.
    for (const Case& c : {Case{"0", 0}, Case{"0.5", 45}, Case{"1", 90}}) {
        SCOPED_TRACE(c.value);
        ASSERT_TRUE(set(s->getController()->getUIParam(), "shared-attribute-value", c.value).empty());
        prepareFrame(s);
        const auto sector = paintSector(s, 100, 100, 100, 14);
        const std::vector<std::string> rows =
            pixelMap(*sector, {{Pixel{255, 0, 0, 255}, 't'}, {Pixel{0, 0, 255, 255}, 'h'}});
        const std::string handle =
            std::string(c.handleLeft, 't') + std::string(10, 'h') + std::string(90 - c.handleLeft, 't');
        for (const std::string& row : rows) {
            EXPECT_EQ(row, handle);
        }
    }
}

TEST_F(SimpleSliderTest, OnlyPressesWithinFourTenthsOfTheHandleStartADrag)
{
    CSimpleSlider* s = slider();
    ASSERT_NE(s, nullptr);
    // The box reaches 4 points to either side of the centre and 5.6 above and below it. The first
    // two presses miss by a little on one axis, at 4.1 and 5.74; the third lies on the corner and
    // shows that the limit itself still counts as a hit.
    const double cx = handleX(s);
    const double cy = handleY(s);
    press(s, cx + 0.41 * 10.0, cy);
    EXPECT_FALSE(s->getController()->isDragActive());
    press(s, cx, cy + 0.41 * 14.0);
    EXPECT_FALSE(s->getController()->isDragActive());
    press(s, cx + 0.4 * 10.0, cy - 0.4 * 14.0);
    EXPECT_TRUE(s->getController()->isDragActive());
    release(s);
}

TEST_F(SimpleSliderTest, ADragMovesTwiceTheDragCoefficientPerPointAsOneUndoStep)
{
    for (const char* sensitivity : {"1.0", "5.0"}) {
        SCOPED_TRACE(sensitivity);
        // Both sliders live in the same window, so they need different names. They also share the
        // room size, so the start value is read again for the second one. The expected numbers do
        // not contain the sensitivity: 1.0 and 5.0 must drag alike.
        CSimpleSlider* s = slider({}, {{"bridge", "ui.room"}}, sensitivity, sensitivity[0] == '1' ? "one" : "five");
        ASSERT_NE(s, nullptr);
        const double start = value(s);
        messages();
        press(s, handleX(s), handleY(s));
        ASSERT_TRUE(s->getController()->isDragActive());
        // The offsets add up to 10 and then 20 points from the press only while handleX keeps
        // returning the same position. No draw is prepared during this drag, and adding one could
        // shift the later targets.
        move(s, handleX(s) + 5.0, handleY(s));
        // The 30 points downwards must add nothing, because a horizontal slider follows the x
        // distance alone.
        move(s, handleX(s) + 10.0, handleY(s) + 30.0);
        EXPECT_NEAR(value(s) - start, 10.0 * 2.0 * kep::CGlobalSettings::dragFactorOf(0.8), 1e-9);
        EXPECT_NEAR(10.0 * 2.0 * kep::CGlobalSettings::dragFactorOf(0.8), 0.0437, 1e-4);
        // Shift scales the 10 points moved while it is held and leaves the 10 before it at full
        // speed, so the sum is 10 + 10 * shiftKeyFactor and the value does not jump when the key
        // goes down.
        move(s, handleX(s) + 20.0, handleY(s), {{"is-button-l", "1"}, {"is-shift", "1"}});
        EXPECT_NEAR(value(s) - start, (10.0 + 10.0 * settings->shiftKeyFactor) * 2.0 * settings->dragFactor, 1e-9)
            << "shift applies the fine factor";
        EXPECT_EQ(hideCount(), 1);
        release(s);
        EXPECT_EQ(hideCount(), 0);
        EXPECT_EQ(submits(), 1u);
    }
}

TEST_F(SimpleSliderTest, TheReleasePutsThePointerBackOnTheHandleWhereItWasGrabbed)
{
    CSimpleSlider* s = slider();
    ASSERT_NE(s, nullptr);
    const std::size_t warpsBefore = backend.warps().size();
    kep::CAttrMap none;
    EXPECT_TRUE(takeLines(s->onMouseRelease(none)).empty());
    EXPECT_EQ(backend.warps().size(), warpsBefore) << "a release without a press moves no cursor";

    // The grab point is 2 right of the centre and 1 below it, inside the hit box. The drag ends
    // far from the handle, so the cursor must go to the handle's new centre plus this same (2, 1),
    // not stay where the pointer was.
    press(s, handleX(s) + 2.0, handleY(s) + 1.0);
    move(s, handleX(s) + 40.0, handleY(s));
    release(s);
    s->prepareDraw();
    ASSERT_GT(backend.warps().size(), warpsBefore);
    const kep::platform::Point last = backend.warps().back();
    const kep::CPointD origin = s->getWindowOrigin();
    // Warps are recorded in screen coordinates and the handle in window coordinates, so the origin
    // is taken off before comparing.
    EXPECT_DOUBLE_EQ(last.x - origin.x, s->getHandleX() + 2.0);
    EXPECT_DOUBLE_EQ(last.y - origin.y, s->getHandleY() + 1.0);
    EXPECT_TRUE(s->isHovered());
}

TEST_F(SimpleSliderTest, ADoubleClickOnTheHandleResetsAndBesideItDoesNothing)
{
    CSimpleSlider* s = slider();
    ASSERT_NE(s, nullptr);
    messages();
    press(s, handleX(s) + 30.0, handleY(s), {{"is-double-click", "1"}});
    EXPECT_EQ(messages(), SliderLines{});
    press(s, handleX(s), handleY(s), {{"is-double-click", "1"}});
    EXPECT_FALSE(s->getController()->isDragActive());
    const SliderLines sent = messages();
    // The reset is looked for in the second message, so the size is asserted first to keep the
    // index in range.
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[1].rfind("reset-param", 0), 0u) << ::testing::PrintToString(sent);
}

TEST_F(SimpleSliderTest, DeactivationDisablesAndActivationRestoresTheDataState)
{
    for (const char* disabled : {"false", "true"}) {
        SCOPED_TRACE(disabled);
        CSimpleSlider* s = slider({{"is-disabled", disabled}}, {{"bridge", "ui.room"}}, "1.0",
                                  disabled[0] == 't' ? "off" : "on");
        ASSERT_NE(s, nullptr);
        kep::CUIParam* param = s->getController()->getUIParam();
        s->onUIParamDeactivated(param);
        // Deactivation disables the slider whatever its is-disabled attribute says. Activation
        // then goes back to that attribute instead of simply enabling, so the slider created with
        // "true" stays disabled.
        EXPECT_TRUE(s->isDisabled());
        s->onUIParamActivated(param);
        EXPECT_EQ(s->isDisabled(), disabled[0] == 't');
    }
}

// How a drag can end without its release: the window cancels the press, a move reports the left
// button as no longer held, or a new press comes.
TEST_F(SimpleSliderTest, ADragEndsOnceWhenItsReleaseIsLostAndEscapeChangesNothing)
{
    const char* ways[] = {"mouse-cancel", "move", "press"};
    int n = 0;
    for (const char* way : ways) {
        SCOPED_TRACE(way);
        CSimpleSlider* s = slider({}, {{"bridge", "ui.room"}}, "1.0", (std::string("s") + std::to_string(n++)).c_str());
        ASSERT_NE(s, nullptr);
        messages();
        press(s, handleX(s), handleY(s));
        move(s, handleX(s) + 10.0, handleY(s));
        kep::CAttrMap key;
        key.setInt("key", 27);
        EXPECT_TRUE(takeLines(s->runEvent(kep::CString("key-press"), key)).empty());
        EXPECT_TRUE(s->getController()->isDragActive()) << "escape leaves the drag alone";
        const double moved = value(s);
        if (std::string(way) == "mouse-cancel") {
            EXPECT_TRUE(takeLines(s->runEvent(kep::CString("mouse-cancel"))).empty());
        } else if (std::string(way) == "move") {
            move(s, handleX(s) + 30.0, handleY(s), {{"is-button-l", "0"}});
        } else {
            // This press has to miss the handle. At 95, near the right end, it ends the old drag
            // without starting another; on the handle, the drag would be active again and the next
            // check would fail.
            press(s, 95.0, handleY(s));
        }
        EXPECT_FALSE(s->getController()->isDragActive());
        EXPECT_EQ(hideCount(), 0) << "the cursor is shown";
        EXPECT_DOUBLE_EQ(value(s), moved) << "the value written so far stays";
        // A later move with the button held must not pick the ended drag up again, and the late
        // release must not send a second undo step.
        move(s, handleX(s) + 60.0, handleY(s));
        EXPECT_DOUBLE_EQ(value(s), moved);
        release(s);
        EXPECT_EQ(submits(), 1u) << "one undo step";
    }
}

TEST_F(SimpleSliderTest, TheShadowIsHiddenByTheStyleAndWhileDragging)
{
    setColour("CSSliderBarPit", 255, 0, 0);
    setColour("Shadow", 0, 255, 0);
    setColour("CSSliderBar", 0, 0, 255);
    CSimpleSlider* s = slider();
    ASSERT_NE(s, nullptr);
    // Pixels of the shadow's colour: the 12 x 16 shadow, centred on the 10 x 14 handle, shows in a
    // column on either side of it over the slider's 14 rows.
    const auto shadowPixels = [&] {
        prepareFrame(s);
        // The area reaches past the slider on every side, so shadow pixels painted outside its 14
        // rows would be counted too and break the total of 28.
        auto sector = paintSector(s, 0, 0, 220, 130);
        std::size_t n = 0;
        for (const std::string& row : pixelMap(*sector, {{Pixel{0, 255, 0, 255}, 's'}})) {
            for (char c : row) {
                n += c == 's' ? 1 : 0;
            }
        }
        return n;
    };
    EXPECT_EQ(shadowPixels(), 2u * 14u);
    press(s, handleX(s), handleY(s));
    EXPECT_EQ(shadowPixels(), 0u) << "not while dragging";
    release(s);
    EXPECT_EQ(shadowPixels(), 2u * 14u);
    ASSERT_TRUE(set(s, "ui-style-shadow-hidden", "true").empty());
    EXPECT_EQ(shadowPixels(), 0u);
}

} // namespace
} // namespace glent::test
