// The rotary knob's model and drawing: value tracking, disabled state, hover and glow, the min/max
// captions and the pointer colour over synthetic image sets; the draw lists of the three layout
// kinds and of the product's knob set; the zero line over real parameters.

#include "UI/Controls/CKnob.h"

#include "Other/CImageSet.h"
#include "Other/CLayerDraw.h"
#include "Other/GfxRound.h"
#include "UI/CColorSwatch.h"
#include "UI/CGlobalSettings.h"
#include "UI/CUIParam.h"
#include "UI/CValueList.h"
#include "UI/CViewColorSet.h"
#include "UI/Controls/ControlTestSupport.h"
#include "UI/ParamBindingTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace glent::test {
namespace {

using KnobLines = std::vector<std::string>;

// One image of size x size pixels: one 1-byte layer per colour slot in slots.
TestImageSpec knobImage(std::int32_t index, std::vector<std::int32_t> slots = {0}, std::int32_t size = 8)
{
    // The layer list starts empty and gets one entry for each slot, so an empty slots list gives
    // an image without layers.
    TestImageSpec image{index, size, size, {}};
    for (std::int32_t slot : slots) {
        // A layer's place in slots becomes the layer index that the draw list prints. The slots
        // {0, 1, 2} give layers 0, 1 and 2, while {4} gives a single layer 0 coloured by slot 4.
        image.layers.push_back(TestLayerSpec{1, slot, Pixel{255, 255, 255, 255}, {}});
    }
    return image;
}

// Images first .. last, each as knobImage makes it.
void addKnobImages(TestImageSetSpec& spec, std::int32_t first, std::int32_t last, std::vector<std::int32_t> slots = {0})
{
    // Both ends are included, and a first above last adds nothing.
    for (std::int32_t i = first; i <= last; ++i) {
        spec.images.push_back(knobImage(i, slots));
    }
}

// "BG" family: body 0, Base 1-10, Indicator 11-21, LED 22-32, Color 33, ColorHover 34 (slot 4),
// Hairlines 35, HairlineZero 36.
TestImageSetSpec knobBgSet()
{
    // The images go in as 0 to 33, then 34, then 35 and 36. Image 34 is added by hand because it
    // alone uses slot 4.
    TestImageSetSpec spec;
    addKnobImages(spec, 0, 33);
    spec.images.push_back(knobImage(34, {4}));
    addKnobImages(spec, 35, 36);
    // Indicator and LED hold 11 images, so value 0.5 lands exactly five frames in, on 16 and 27.
    // Base holds ten, one for each remainder of a division by 10.
    spec.ranges = {{"BG", 0, 0},     {"Base", 1, 10},       {"Indicator", 11, 21},     {"LED", 22, 32},
                   {"Color", 33, 33}, {"ColorHover", 34, 34}, {"Hairlines", 35, 35}, {"HairlineZero", 36, 36}};
    return spec;
}

// The plain layout: image 0, the range "Turn" of images 10-20 with three layers each, image 200.
TestImageSetSpec knobPlainSet()
{
    TestImageSetSpec spec;
    spec.images.push_back(knobImage(0));
    // Three layers are needed to tell apart which image each drawn layer comes from: layers 0 and
    // 1 follow the value, layer 2 does not.
    addKnobImages(spec, 10, 20, {0, 1, 2});
    spec.images.push_back(knobImage(200));
    spec.ranges = {{"Turn", 10, 20}};
    return spec;
}

// "KnobTeeth" family: KnobStatic 0, KnobTeeth teethFirst..teethLast, KnobPointer 4-14,
// KnobStaticColor 15, KnobLight 16-26.
TestImageSetSpec knobTeethSet(std::int32_t teethFirst, std::int32_t teethLast)
{
    TestImageSetSpec spec;
    // All 27 images exist whatever the teeth range is, so a test can vary that range alone without
    // leaving another range short of images.
    addKnobImages(spec, 0, 26);
    spec.ranges = {{"KnobStatic", 0, 0},
                   {"KnobTeeth", teethFirst, teethLast},
                   {"KnobPointer", 4, 14},
                   {"KnobStaticColor", 15, 15},
                   {"KnobLight", 16, 26}};
    return spec;
}

// Fixture for knobs over image sets made in memory. A test makes a knob with knob() or knobOver(),
// changes it through its UI parameter, mouse events or render ticks, then reads the draw list,
// which is only looked at after a frame preparation. The glow depends on the clock in sharedData,
// which move() leaves as it is and render() sets.
class KnobTest : public ControlFixture {
protected:
    void SetUp() override
    {
        // The base fixture goes first, because the lines below already use its ui and window
        // objects.
        ControlFixture::SetUp();
        settings = dynamic_cast<kep::CGlobalSettings*>(make(ui, "global-settings", {}, "ui:global-settings"));
        ASSERT_NE(settings, nullptr);
        // The probe takes the renderer's place: the window is given its path, and render() later
        // sends the "render" events from it that move the glow.
        renderer = static_cast<ProbeObject*>(add(ui, "renderer", "test:probe"));
        ASSERT_TRUE(set(window, "window", "ui.renderer").empty());
        // The opacity 0.8 enters the expected numbers of the hover ring: at a glow of 0.5 the ring
        // is drawn at 0.5 x 0.8 = 40%.
        setColour("KnobHoverGlow", 250, 250, 250, 0.8);
        ASSERT_NE(addImageSet("knobbg", knobBgSet()), nullptr);
        ASSERT_NE(addImageSet("knobplain", knobPlainSet()), nullptr);
        ASSERT_NE(addImageSet("knobteeth", knobTeethSet(1, 3)), nullptr);
        // A last image below the first makes a range of 4 - 5 + 1 = 0 images, the empty teeth
        // case.
        ASSERT_NE(addImageSet("knobnoteeth", knobTeethSet(5, 4)), nullptr);
    }

    // A knob "ui.main.<name>" (centre in the middle, radii 0.1 and 0.25 of the width) with a
    // controller child and the children given.
    kep::CKnob* knob(const Attrs& attrs, const char* name = "knob", std::vector<NodeSpec> children = {})
    {
        Attrs all{{"center-x", "0.5"}, {"center-y", "0.5"}, {"inner-radius", "0.1"}, {"outer-radius", "0.25"},
                  {"color", "Panel"}};
        all.insert(all.end(), attrs.begin(), attrs.end());
        // A knob does not initialise without this child, so the helper puts it in for every
        // caller. The "lonely" case calls control() directly in order to leave it out.
        children.insert(children.begin(), NodeSpec{"ui:ui-param-controller", "ui-param-controller", {}, {}});
        return control<kep::CKnob>("ui:knob", all, name, nullptr, std::move(children));
    }

    // A UI parameter of its own value (normalised, as text).
    static NodeSpec simpleParam(const char* value)
    {
        // With the range 0 to 1 the text given here is the number that getValue() returns. The
        // parameter has no bridge, which is why image 36, the zero line, is absent from the lists
        // expected of these knobs.
        return {"ui:ui-param",
                "ui-param",
                {{"is-simple-attr", "true"},
                 {"simple-min-value", "0"},
                 {"simple-max-value", "1"},
                 {"shared-attribute-value", value}},
                {}};
    }

    // A knob over image set "shared::is.<set>" at value (text; null: no UI parameter), 40 x 40
    // pixels at the window's top left, so its 8 x 8 images sit at (16, 16).
    kep::CKnob* knobOver(const char* set, const char* value, const char* name = "knob", Attrs more = {})
    {
        // The sets added in SetUp are found under this path. A set made by a test itself has to be
        // a child of the same "is" object to be reached through this helper.
        const std::string path = std::string("shared::is.") + set;
        Attrs attrs{{"image-set", path}};
        attrs.insert(attrs.end(), more.begin(), more.end());
        std::vector<NodeSpec> children;
        // A null value leaves the parameter out altogether, which is a different case from a
        // parameter at 0: the knob then reports the value -1.
        if (value != nullptr) {
            children.push_back(simpleParam(value));
        }
        kep::CKnob* k = knob(attrs, name, children);
        // A knob that could not be made is returned as null for the test's own assertion to catch.
        // Otherwise the 40 x 40 area puts the centre at (20, 20) and the outer radius at 0.25 x 40
        // = 10 pixels, the numbers the hover cases count on.
        if (k != nullptr) {
            place(k, {0.0, 0.0, 40.0, 40.0});
        }
        return k;
    }

    // The draw list after a preparation: "image/layer@x,y opacity%".
    KnobLines drawList(kep::CKnob* k)
    {
        // The preparation has to come before the list is read, so that the entries match the
        // current value and glow.
        prepareFrame(k);
        KnobLines out;
        for (const kep::CKnob::DrawEntry& e : k->getDrawList()) {
            // opacity15 is a fixed-point number with 32768 for fully opaque. An opacity of 0.4 is
            // stored as about 13107, which gives 39.999 and is rounded to 40. An entry without a
            // layer prints as -1%.
            const int percent = e.layer != nullptr ? kep::roundToInt32(e.layer->opacity15 * 100.0 / 32768.0) : -1;
            out.push_back(std::to_string(e.image) + "/" + std::to_string(e.layerIndex) + "@" + std::to_string(e.x) +
                          "," + std::to_string(e.y) + " " + std::to_string(percent) + "%");
        }
        return out;
    }

    // The images of the draw list, in order.
    std::vector<std::int32_t> images(kep::CKnob* k)
    {
        // This prepares the frame itself, so callers need not. An image drawn with two layers
        // appears twice in the result, once for each entry.
        prepareFrame(k);
        std::vector<std::int32_t> out;
        for (const kep::CKnob::DrawEntry& e : k->getDrawList()) {
            out.push_back(e.image);
        }
        return out;
    }

    // The text goes to the UI parameter and not to the knob, so this also exercises the path by
    // which the knob follows its parameter. The knob must have one. A failed assertion here ends
    // only this helper, and the calling test runs on.
    static void setValue(kep::CKnob* k, const std::string& text)
    {
        ASSERT_TRUE(set(k->getUIParam(), "shared-attribute-value", text.c_str()).empty());
    }

    // The event runs directly on the knob. For a knob placed by knobOver(), (20, 20) is the
    // centre. The tests expect no lines back.
    std::vector<std::string> move(kep::CKnob* k, double x, double y, bool fromLevelMeter = false)
    {
        kep::CAttrMap args;
        args.setDouble("x", x);
        args.setDouble("y", y);
        args.setBool("is-from-level-meter", fromLevelMeter);
        return takeLines(k->runEvent(kep::CString("mouse-move"), args));
    }

    // The clock is set before the event is sent, because the glow reached at a tick is worked out
    // from the time at that tick.
    std::vector<std::string> render(double t)
    {
        sharedData->setClock(t);
        return takeLines(renderer->sendEvent(kep::CString("render"), false));
    }

    kep::CGlobalSettings* settings = nullptr;
    ProbeObject* renderer = nullptr;
};

TEST_F(KnobTest, TheBgFamilyStacksItsRangesForTheValue)
{
    kep::CKnob* k = knobOver("knobbg", "0.5");
    ASSERT_NE(k, nullptr);
    // The kinds seen in these tests are 2 for the "BG" family, 1 for a plain range or no image
    // set, and 4 for the teeth family.
    EXPECT_EQ(k->getLayoutKind(), 2);
    EXPECT_DOUBLE_EQ(k->getValue(), 0.5);
    // deg 135: Base t = (180 mod 10) / 9 = 0, its first frame; LED and Indicator at t 0.5. No
    // parameter bridge, so no zero line; glow 0, so no "ColorHover".
    EXPECT_EQ(drawList(k), (KnobLines{"35/0@16,16 100%", "0/0@16,16 100%", "1/0@16,16 100%", "27/0@16,16 100%",
                                      "33/0@16,16 100%", "16/0@16,16 100%"}));

    // Without a UI parameter the value is -1 and the frames of value 0 are drawn.
    kep::CKnob* bare = knobOver("knobbg", nullptr, "bare");
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->getValue(), -1.0);
    // LED and Indicator show their first frames, 22 and 11, as they would at value 0. Base
    // differs: -1 gives image 1 here, whereas a real value of 0 gives image 6 in the next test.
    EXPECT_EQ(images(bare), (std::vector<std::int32_t>{35, 0, 1, 22, 33, 11}));
}

TEST_F(KnobTest, TheBaseRimAdvancesOneImagePerDegreeAndWraps)
{
    kep::CKnob* k = knobOver("knobbg", "0");
    ASSERT_NE(k, nullptr);
    // The Base image is 1 + (deg + 45) mod 10. At 135 degrees 180 mod 10 = 0 gives image 1, at 144
    // the remainder 9 gives image 10, and at 145 it is back at 0 and image 1. Both ends of the
    // travel, 45 and 315, leave 5 and so image 6.
    const struct {
        int deg;
        std::int32_t base;
    } cases[] = {{135, 1}, {136, 2}, {140, 6}, {144, 10}, {145, 1}, {146, 2}, {0, 6}, {270, 6}};
    for (const auto& c : cases) {
        char text[64];
        // Seventeen significant digits carry a double through text unchanged, so the knob gets the
        // very quotient computed here and not one rounded towards a neighbouring degree.
        std::snprintf(text, sizeof text, "%.17g", c.deg / 270.0);
        setValue(k, text);
        const std::vector<std::int32_t> drawn = images(k);
        // The size is asserted before the list is indexed. Base is at position 2, after Hairlines
        // and the body.
        ASSERT_EQ(drawn.size(), 6u) << c.deg;
        EXPECT_EQ(drawn[2], c.base) << "deg " << c.deg;
    }
}

TEST_F(KnobTest, TheGlowAddsTheHoverRingAtItsLevelTimesTheSlotOpacity)
{
    kep::CKnob* k = knobOver("knobbg", "0.5");
    ASSERT_NE(k, nullptr);
    // The fade is timed from the clock at the moment of the move, so the start time is set first.
    sharedData->setClock(1.0);
    EXPECT_TRUE(move(k, 20.0, 20.0).empty());
    EXPECT_TRUE(k->isHovered());
    EXPECT_EQ(k->getGlow(), 0.0);
    EXPECT_EQ(drawList(k).size(), 6u) << "a glow of exactly 0 adds no hover ring";

    // A full fade takes 0.15 s, so 0.075 s after the move the glow is at one half.
    EXPECT_TRUE(render(1.075).empty());
    EXPECT_NEAR(k->getGlow(), 0.5, 1e-12);
    const KnobLines list = drawList(k);
    ASSERT_EQ(list.size(), 7u);
    EXPECT_EQ(list[2], "34/0@16,16 40%") << "0.5 x the opacity 0.8 of colour slot 4, after the body";
    // The entry is read directly because the text form rounds to whole percent and would hide a
    // small error in the opacity.
    const kep::CKnob::DrawEntry& ring = k->getDrawList()[2];
    ASSERT_NE(ring.layer, nullptr);
    EXPECT_EQ(ring.layer->opacity15, kep::opacityToO15(0.4));
}

// The value picks image 10 + value x 10, which is 15 at 0.5, and that image gives layers 0 and 1.
// Layer 2 is taken from image 10, the first of the range, at every value. Image 200 leads the list
// and image 0 is not drawn.
TEST_F(KnobTest, APlainRangeShowsItsOwnFramesAndTheOffsetImagesThirdLayer)
{
    const struct {
        const char* value;
        KnobLines expected;
    } cases[] = {
        {"0.5", {"200/0@16,16 100%", "15/0@16,16 100%", "15/1@16,16 100%", "10/2@16,16 100%"}},
        {"0", {"200/0@16,16 100%", "10/0@16,16 100%", "10/1@16,16 100%", "10/2@16,16 100%"}},
        {"1", {"200/0@16,16 100%", "20/0@16,16 100%", "20/1@16,16 100%", "10/2@16,16 100%"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each knob gets a name of its own, since the knobs of all cases stay in the same window.
        const std::string name = "plain" + std::to_string(n++);
        kep::CKnob* k = knobOver("knobplain", c.value, name.c_str(), {{"image-set-range", "Turn"}});
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(k->getLayoutKind(), 1);
        // In the plain layout the range named by "image-set-range" is the one found under
        // rangeBase.
        EXPECT_EQ(k->getRange(kep::CKnob::rangeBase).first, 10);
        EXPECT_EQ(drawList(k), c.expected) << c.value;
    }
    // Without an image set: kind 1, nothing drawn.
    kep::CKnob* none = knob({}, "none", {simpleParam("0.5")});
    ASSERT_NE(none, nullptr);
    place(none, {0.0, 0.0, 40.0, 40.0});
    EXPECT_EQ(none->getLayoutKind(), 1);
    EXPECT_TRUE(drawList(none).empty());
}

TEST_F(KnobTest, TheTeethFamilyRepeatsItsTeethWithEveryPointerFrame)
{
    // The value gives n = value x 10, and n moves the teeth, pointer and light together. At 0.1, n
    // = 1 gives teeth 2, pointer 5 and light 17. For n = -10 pointer and light stay at their first
    // frames, 4 and 16, while the teeth use the remainder 2 and show image 3; the plain C++
    // remainder of -1 would pick image 0, outside the range. With an empty range there is no
    // length to divide by.
    const struct {
        const char* set;
        const char* value; // null: no UI parameter (value -1)
        std::vector<std::int32_t> expected;
    } cases[] = {
        // n = 5 pointer frames: teeth 1 + 5 mod 3.
        {"knobteeth", "0.5", {0, 3, 9, 15, 21}},
        {"knobteeth", "0.1", {0, 2, 5, 15, 17}},
        // n = -10: the remainder is taken non-negative, so the teeth stay inside their range.
        {"knobteeth", nullptr, {0, 3, 4, 15, 16}},
        // A teeth range of no image adds nothing.
        {"knobnoteeth", "0.5", {0, 9, 15, 21}},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string name = "teeth" + std::to_string(n++);
        kep::CKnob* k = knobOver(c.set, c.value, name.c_str());
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(k->getLayoutKind(), 4);
        EXPECT_EQ(images(k), c.expected) << c.set << " " << (c.value != nullptr ? c.value : "none");
    }
}

TEST_F(KnobTest, TheProductKnobSetDrawsTheBgFamilyWithEveryRange)
{
    kep::CObject* is = shared->findObject(kep::CString("is"));
    ASSERT_NE(is, nullptr);
    // The set is added under "is" so that the path knobOver() builds, "shared::is.knob3", leads to
    // it.
    kep::CObject* product = addInitialisedChild(is, "knob3", "imageset");
    ASSERT_NE(product, nullptr);
    ASSERT_TRUE(set(product, "file", "../../../Gfx/Imagesets/knob3.is").empty());

    // Naming the range "BG" leads to the same kind 2 as the knobs over "knobbg", which name no
    // range.
    kep::CKnob* k = knobOver("knob3", "0.5", "knob", {{"image-set-range", "BG"}});
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->getLayoutKind(), 2);
    // These numbers are tied to the image file: renumbering its images means changing this table
    // and the list at the end. Indicator and LED hold 91 images each, so value 0.5 is 45 frames
    // in, at 11 + 45 = 56 and 102 + 45 = 147.
    const struct {
        kep::CKnob::Range range;
        std::int32_t first;
        std::int32_t last;
    } ranges[] = {
        {kep::CKnob::rangeBase, 1, 10},      {kep::CKnob::rangeIndicator, 11, 101}, {kep::CKnob::rangeLED, 102, 192},
        {kep::CKnob::rangeColor, 193, 193},   {kep::CKnob::rangeColorHover, 194, 194},
        {kep::CKnob::rangeHairlines, 195, 195}, {kep::CKnob::rangeHairlineZero, 196, 196},
    };
    for (const auto& r : ranges) {
        EXPECT_EQ(k->getRange(r.range).first, r.first) << r.range;
        EXPECT_EQ(k->getRange(r.range).last, r.last) << r.range;
    }
    // Hairlines, body, Base (deg 135: its first frame), LED and Indicator at their middle, Color.
    EXPECT_EQ(images(k), (std::vector<std::int32_t>{195, 0, 1, 147, 193, 56}));
}

TEST_F(KnobTest, ValuesWithinTheRelativeToleranceAreIgnored)
{
    kep::CKnob* k = knobOver("knobbg", "0.5");
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->getValue(), 0.5);
    // 0.5 + one step of the doubles: within (|0.5| + |new|) x 2.2204461e-16.
    setValue(k, "0.50000000000000011");
    // This proves that the parameter itself has moved. If the text were read as 0.5 again, the
    // next check would pass without testing the tolerance.
    ASSERT_NE(k->getUIParam()->getValue(0)[0], 0.5) << "the text must reach a neighbouring double";
    EXPECT_EQ(k->getValue(), 0.5);
    // This text reads as about 4.4e-16 above 0.5, four steps of the doubles, and so lies outside
    // the tolerance of about 2.2e-16.
    setValue(k, "0.5000000000000004");
    // The comparison is with the parameter's own double, so it asks for the exact value and not
    // just one close to it.
    EXPECT_EQ(k->getValue(), k->getUIParam()->getValue(0)[0]);
    EXPECT_NE(k->getValue(), 0.5);
    setValue(k, "0.25");
    EXPECT_EQ(k->getValue(), 0.25);
}

TEST_F(KnobTest, ANegativeElementOrAnInactiveParameterDisablesTheKnob)
{
    // Three ways of showing no value, with different outcomes: a usable parameter with a negative
    // element, and a parameter with neither a value of its own nor a bridge, both disable the
    // knob, while having no parameter leaves it enabled.
    kep::CKnob* negative = knob({{"element", "-1"}}, "negative", {simpleParam("0.5")});
    kep::CKnob* inactive = knob({}, "inactive", {{"ui:ui-param", "ui-param", {}, {}}});
    kep::CKnob* bare = knob({}, "bare");
    ASSERT_NE(negative, nullptr);
    ASSERT_NE(inactive, nullptr);
    ASSERT_NE(bare, nullptr);
    EXPECT_TRUE(negative->isDisabled());
    EXPECT_EQ(negative->getValue(), -1.0) << "element < 0 reads nothing";
    EXPECT_TRUE(inactive->isDisabled());
    EXPECT_FALSE(bare->isDisabled()) << "no UI parameter: enabled, value -1";
    EXPECT_EQ(bare->getValue(), -1.0);

    // The element can change while the knob is live: the knob becomes enabled and takes up the
    // parameter's value without a further change of that value.
    ASSERT_TRUE(set(negative, "element", "0").empty());
    EXPECT_FALSE(negative->isDisabled());
    EXPECT_EQ(negative->getValue(), 0.5) << "a new element reads its value";

    // A disabled knob (or one under a disabled view) does not hover.
    place(inactive, {0.0, 0.0, 40.0, 40.0});
    // The point is the knob's centre, where an enabled knob would hover, so only the disabled
    // state can keep it from doing so.
    EXPECT_TRUE(move(inactive, 20.0, 20.0).empty());
    EXPECT_FALSE(inactive->isHovered());

    // A knob without its controller fails to initialise.
    EXPECT_EQ(control<kep::CKnob>("ui:knob", {}, "lonely"), nullptr);
    ASSERT_NE(lastError, nullptr);
    // The error has to name the missing child, so that a failure for some other reason does not
    // pass for this one.
    EXPECT_NE(std::string(kep::errorToText(lastError.get()).data8()).find("ui-param-controller"), std::string::npos);
}

TEST_F(KnobTest, HoverIsStrictlyInsideTheOuterRadiusOrFromALevelMeter)
{
    kep::CKnob* k = knobOver("knobbg", "0.5");
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->getOuterRadius(), 10.0);
    // The cases run in order on one knob, so each also tests the change from the state before it.
    // At x = 29.9 the distance from the centre is 9.9 and counts as inside; at 30.0 it is exactly
    // 10 and does not. A move from a level meter hovers at any distance, and the plain move to (0,
    // 0) after it ends that hover.
    const struct {
        double x;
        double y;
        bool fromLevelMeter;
        bool hovered;
    } cases[] = {
        {29.9, 20.0, false, true}, {30.0, 20.0, false, false}, {20.0, 10.0, false, false},
        {20.0, 10.1, false, true}, {100.0, 100.0, true, true},  {0.0, 0.0, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(move(k, c.x, c.y, c.fromLevelMeter).empty());
        EXPECT_EQ(k->isHovered(), c.hovered) << c.x << "," << c.y;
    }
}

TEST_F(KnobTest, TheGlowFadesOverRenderTicksAndReversesFromTheLevelReached)
{
    kep::CKnob* k = knobOver("knobbg", "0.5");
    ASSERT_NE(k, nullptr);
    sharedData->setClock(2.0);
    EXPECT_TRUE(move(k, 20.0, 20.0).empty());
    EXPECT_TRUE(k->isGlowAnimating());
    EXPECT_TRUE(k->isListeningToRender());

    // Only the clock moves here, with no render event, to separate the passing of time from the
    // tick that applies it.
    sharedData->setClock(2.05);
    EXPECT_EQ(k->getGlow(), 0.0) << "the glow moves on render ticks only";
    // 0.05 s of the 0.15 s fade have passed, which is one third.
    EXPECT_TRUE(render(2.05).empty());
    EXPECT_NEAR(k->getGlow(), 1.0 / 3.0, 1e-12);

    // Leaving reverses the fade from 1/3: it reaches 0 after another 0.05 s.
    EXPECT_TRUE(takeLines(k->runEvent(kep::CString("mouse-exit"))).empty());
    EXPECT_FALSE(k->isHovered());
    EXPECT_NEAR(k->getGlow(), 1.0 / 3.0, 1e-12);
    // The fade out starts at 2.05 from 1/3 and runs at the same speed: 0.025 / 0.15 = 1/6 is lost,
    // which leaves 1/6.
    EXPECT_TRUE(render(2.075).empty());
    EXPECT_NEAR(k->getGlow(), 1.0 / 6.0, 1e-12);
    EXPECT_TRUE(k->isListeningToRender());
    // The remaining 1/6 takes another 0.025 s. The glow must be exactly 0 here, because any
    // remainder would still add the hover ring to the draw list.
    EXPECT_TRUE(render(2.1).empty());
    EXPECT_EQ(k->getGlow(), 0.0);
    EXPECT_FALSE(k->isGlowAnimating());
    EXPECT_FALSE(k->isListeningToRender()) << "no render listening once the fade ends";
    // A late tick must not start the glow again. It also leaves the clock at 3.0, which is the
    // start time of the next fade.
    EXPECT_TRUE(render(3.0).empty());
    EXPECT_EQ(k->getGlow(), 0.0);

    // Over the readout the glow fades out although the knob stays hovered.
    EXPECT_TRUE(move(k, 20.0, 20.0).empty());
    // 0.2 s is longer than the whole fade, so the glow is held at exactly 1.
    EXPECT_TRUE(render(3.2).empty());
    EXPECT_EQ(k->getGlow(), 1.0);
    EXPECT_TRUE(takeLines(k->runEvent(kep::CString("readout-enter"))).empty());
    EXPECT_TRUE(k->isHovered());
    // 0.075 s after the pointer entered the readout, half of the glow is gone.
    EXPECT_TRUE(render(3.275).empty());
    EXPECT_NEAR(k->getGlow(), 0.5, 1e-12);
    EXPECT_TRUE(takeLines(k->runEvent(kep::CString("readout-exit"))).empty());
    EXPECT_TRUE(render(3.35).empty());
    EXPECT_NEAR(k->getGlow(), 1.0, 1e-12) << "back on the knob, the glow returns from 0.5 in 0.075 s";
}

TEST_F(KnobTest, MinAndMaxCaptionsTakeExactlyTwoValueTexts)
{
    kep::CObject* labels = build(window, {"ui:view",
                                          "labels",
                                          {},
                                          {{"ui:view", "label-min", {{"title", "min"}}, {}},
                                           {"ui:view", "label-max", {{"title", "max"}}, {}},
                                           {"ui:value-list-manual", "values", {}, {}}}});
    ASSERT_NE(labels, nullptr);
    auto* values = dynamic_cast<kep::CValueList*>(labels->findChild(kep::CString("values")));
    ASSERT_NE(values, nullptr);
    kep::CKnob* k = knob({{"knob-path-label-min", "^labels.label-min"},
                          {"knob-path-label-max", "^labels.label-max"},
                          {"knob-path-label-values", "^labels.values"}});
    ASSERT_NE(k, nullptr);
    // The label is looked up again and its title read at every call, so the checks see the current
    // caption.
    const auto title = [&](const char* name) {
        return lowBytes(labels->findChild(kep::CString(name))->getAttrString("title"));
    };
    // The texts go in through the value list and the knob is not called at all, so a caption can
    // change only if the knob follows the list.
    const auto setTexts = [&](std::vector<const char*> texts) {
        kep::CStringList list;
        for (const char* t : texts) {
            kep::addText(list, t);
        }
        EXPECT_EQ(values->setValues(list), nullptr);
    };
    // The first text goes to the min label and the second to the max label.
    setTexts({"-60", "12"});
    EXPECT_EQ(title("label-min"), "-60");
    EXPECT_EQ(title("label-max"), "12");
    // Both lists are set before the captions are read. Had either been applied, the min caption
    // would no longer be "-60".
    setTexts({"0"});
    setTexts({"1", "2", "3"});
    EXPECT_EQ(title("label-min"), "-60") << "one or three texts change nothing";
    EXPECT_EQ(title("label-max"), "12");
}

TEST_F(KnobTest, ThePointerColourIsRebuiltOnlyWhenItsPaletteColourChanges)
{
    setColour("Pointer", 200, 40, 20);
    // The knobs refer to this entry by its "index" attribute, 3, and the entry in turn names the
    // palette colour "Pointer".
    kep::CObject* swatch = build(ui, {"ui:color-swatch",
                                      "color-swatch",
                                      {},
                                      {{"core:object", "c3", {{"is-color", "true"}, {"index", "3"}, {"color", "Pointer"}}, {}}}});
    ASSERT_NE(swatch, nullptr);
    kep::CKnob* k = knobOver("knobbg", "0.5", "knob",
                             {{"color-swatch", "ui.color-swatch"}, {"color-index", "3"}, {"is-use-knob-pointer-color", "true"}});
    // This knob differs only in lacking the pointer colour flag. It shows that slot 2 then refers
    // to the palette colour by name and not to a colour the knob builds.
    kep::CKnob* named = knobOver("knobbg", "0.5", "named", {{"color-swatch", "ui.color-swatch"}, {"color-index", "3"}});
    ASSERT_NE(k, nullptr);
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(lowBytes(*named->getColorSet()->getColorSlotNames()[2]), "/Pointer");
    EXPECT_EQ(k->getPointerColor().changeCount(), 0) << "built at the first preparation";

    prepareFrame(k);
    EXPECT_EQ(k->getPointerColor().changeCount(), 1);
    EXPECT_EQ(lowBytes(*k->getColorSet()->getColorSlotNames()[2]), "RAW");
    // The addresses are compared: the colour set refers to the colour inside the knob and holds no
    // copy of it, so a rebuilt ramp is seen through the set.
    EXPECT_EQ(k->getColorSet()->getColor(2), &k->getPointerColor());
    kep::CColor expected;
    // buildSaturatedRamp takes channels from 0 to 1, while the palette colour was given as 0 to
    // 255, hence the divisions.
    expected.buildSaturatedRamp(200 / 255.0, 40 / 255.0, 20 / 255.0);
    // Both ramps are copied into vectors so that their 1024 bytes are compared and not the two
    // pointers.
    EXPECT_EQ(std::vector<std::uint8_t>(k->getPointerColor().ramp(), k->getPointerColor().ramp() + 1024),
              std::vector<std::uint8_t>(expected.ramp(), expected.ramp() + 1024));

    prepareFrame(k);
    EXPECT_EQ(k->getPointerColor().changeCount(), 1) << "an unchanged palette colour";

    kep::CColor* pointer = palette->findColor(kep::CString("Pointer"), 0.0);
    // The palette colour is changed in place, with nothing said to the knob, so the knob has to
    // find the change at its next preparation.
    pointer->buildLinearRamp(20, 40, 200);
    // The first preparation rebuilds the pointer colour and the second must find nothing new,
    // which takes the count from 1 to 2 and no further.
    prepareFrame(k);
    prepareFrame(k);
    EXPECT_EQ(k->getPointerColor().changeCount(), 2) << "one rebuild for one palette change";
    expected.buildSaturatedRamp(20 / 255.0, 40 / 255.0, 200 / 255.0);
    EXPECT_EQ(std::vector<std::uint8_t>(k->getPointerColor().ramp(), k->getPointerColor().ramp() + 1024),
              std::vector<std::uint8_t>(expected.ramp(), expected.ramp() + 1024));
}

// ---- over real parameters ----

class KnobParamTest : public ParamBindingFixture {
protected:
    void SetUp() override
    {
        ParamBindingFixture::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so this one has to
        // stop by itself before it uses objects that may not exist.
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_EQ(registerMissingCreators(kep::glentUICreators), nullptr);
        // The three ranges place zero differently: "gain" crosses it at 60 / 72 of its travel,
        // "sym" exactly in the middle, and "pct" begins at it.
        loadShared(R"(<root><core:object obj:name="knobs">
            <audio:param obj:name="gain" element-size="1" converter="shared::audio.paramcvt.real"
                         min-values="-60" max-values="12" def-values="0" visual-name="Gain" is-single-group="true"
                         is-storable="true"/>
            <audio:param obj:name="sym" element-size="1" converter="shared::audio.paramcvt.real"
                         min-values="-12" max-values="12" def-values="0" visual-name="Sym" is-single-group="true"
                         is-storable="true"/>
            <audio:param obj:name="pct" element-size="1" converter="shared::audio.paramcvt.real"
                         min-values="0" max-values="100" def-values="50" visual-name="Pct" is-single-group="true"
                         is-storable="true"/></core:object></root>)",
                   audio->findObject(kep::CString(".modMain")));
        // Each parameter gets a bridge of the same short name, which knobOn() then refers to as
        // "ui.<name>".
        for (const char* name : {"gain", "sym", "pct"}) {
            param(std::string("knobs.") + name);
            bridge(name, (std::string("plugin.modMain.knobs.") + name).c_str());
        }
        messages();
    }

    // A 40 x 40 knob (outer radius 10 px) whose UI parameter uses the bridge "ui.<bridgeName>"
    // (null: a UI parameter without a source).
    kep::CKnob* knobOn(const char* name, const char* bridgeName)
    {
        Attrs paramAttrs;
        if (bridgeName != nullptr) {
            paramAttrs.push_back({"bridge", std::string("ui.") + bridgeName});
        }
        kep::CObject* made = build(window, {"ui:knob",
                                            name,
                                            {{"center-x", "0.5"}, {"center-y", "0.5"}, {"outer-radius", "0.25"}},
                                            {{"ui:ui-param", "ui-param", paramAttrs, {}},
                                             {"ui:ui-param-controller", "ui-param-controller", {}, {}}}});
        // EXPECT is used because ASSERT cannot be used in a function that returns a value. The
        // cast below turns a null into a null, and the caller checks for it.
        EXPECT_NE(made, nullptr) << (lastError ? kep::errorToText(lastError.get()).data8() : "");
        auto* k = dynamic_cast<kep::CKnob*>(made);
        if (k != nullptr) {
            // This gives the knob its pixel area, from which the outer radius becomes 0.25 x 40 =
            // 10, the offset expected of the zero line.
            kep::CErrorPtr err(k->handleViewAreaUpdate({0.0, 0.0, 40.0, 40.0}, {0.0, 0.0, 40.0, 40.0}));
            EXPECT_EQ(err, nullptr);
        }
        return k;
    }
};

TEST_F(KnobParamTest, TheZeroLineMarksWhereTheDisplayRangeCrossesZero)
{
    kep::CKnob* gain = knobOn("gain", "gain");
    ASSERT_NE(gain, nullptr);
    // The start of the travel shows -60, which confirms that the bridge supplies the real range on
    // which the zero line depends.
    EXPECT_DOUBLE_EQ(gain->getUIParam()->toDisplayValue(0, 0.0), -60.0);
    // l = 60 / 72: the angle 0.8333 x -270 + 225 = 0 degrees, straight right on the outer radius.
    EXPECT_EQ(gain->getZeroLineX(), gain->getImageX() + 10);
    EXPECT_EQ(gain->getZeroLineY(), gain->getImageY());
    EXPECT_DOUBLE_EQ(gain->getValue(), 60.0 / 72.0) << "the parameter's value at 0 dB";

    // None of these gets a zero line: zero is in the middle of "sym", at 12 / 24 = 0.5, and at the
    // very start of "pct", while the last has no source to give a range. Both coordinates then
    // read 0.
    const char* none[][2] = {{"sym", "sym"}, {"pct", "pct"}, {"sourceless", nullptr}};
    for (const auto& n : none) {
        kep::CKnob* k = knobOn(n[0], n[1]);
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(k->getZeroLineX(), 0) << n[0];
        EXPECT_EQ(k->getZeroLineY(), 0) << n[0];
    }
}

} // namespace
} // namespace glent::test
