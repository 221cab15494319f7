// The colour picker: the selected colour's values on the controls, the field and strip under the
// pointer, the readout, and the write-back of edits on the timer's ticks.

#include "UI/Controls/CColorPicker.h"

#include "Audio/VST/ModuleDescription.h"
#include "Core/LogCapture.h"
#include "UI/CDynamicColor.h"
#include "UI/CTextWrapper.h"
#include "UI/CUIParam.h"
#include "UI/CValueList.h"
#include "UI/InputTestSupport.h"
#include "UI/ParamBindingTestSupport.h"
#include "UI/Controls/CButton.h"
#include "UI/Controls/CColorFill.h"
#include "UI/Controls/CReadOut.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace glent::test {
namespace {

using ColorPickerLines = std::vector<std::string>;

// Screen position of the picker's window; the picker fills the window's root view.
constexpr double kColorPickerWindowX = 100.0;
constexpr double kColorPickerWindowY = 80.0;
// Window points of the field's and the strip's top-left corners.
constexpr double kColorPickerFieldX = 10.0;
constexpr double kColorPickerFieldY = 10.0;
constexpr double kColorPickerStripX = 300.0;
constexpr double kColorPickerStripY = 10.0;

// A picker wired as in the product, its neighbours bare: the list "ui.colors" (a heading, then the
// items of Accent, FlatPanels and Fixed), simple-mode UI parameters under recording owners, a
// checkbox, a readout without binding, and a plain object as its timer. The palette's colours:
//   Accent      btco, tone 3f3e2b, brightness 30 in the editable range -25..25, contrast 0.25,
//               opacity 0.8
//   FlatPanels  be (a switch), brightness 60 in -5..60
//   Fixed       bc, brightness 4 in a range without width (3..3)
// A probe counts the palette's "dynamic-palette-updated": one per colour edit that changed it.
class ColorPickerTest : public InputFixture {
protected:
    void SetUp() override
    {
        InputFixture::SetUp();
        ASSERT_EQ(registerMissingCreators(kep::glentCoreCreators), nullptr);
        ASSERT_EQ(registerMissingCreators(kep::glentUICreators), nullptr);
        static const kep::CreatorEntry creators[] = {
            {"test:param-owner", &kep::createObject<RecordingParamOwner>, &kep::CView::describeClass},
            {"", nullptr, nullptr},
        };
        ASSERT_EQ(registerMissingCreators(creators), nullptr);
        // Loaded as in the product, so colour edits reach the palette's listeners.
        palette->setInitState(4);
        ASSERT_NE(colour("Accent", {{"editable-features", "btco"},
                                    {"editable-brightness-min", "-25"},
                                    {"editable-brightness-max", "25"},
                                    {"tone", "3f3e2b"},
                                    {"brightness", "30"},
                                    {"contrast", "0.25"},
                                    {"opacity", "0.8"}}),
                  nullptr);
        ASSERT_NE(colour("FlatPanels", {{"editable-features", "be"},
                                        {"editable-brightness-min", "-5"},
                                        {"editable-brightness-max", "60"},
                                        {"tone", "808080"},
                                        {"brightness", "60"},
                                        {"contrast", "0.5"},
                                        {"opacity", "1"}}),
                  nullptr);
        ASSERT_NE(colour("Fixed", {{"editable-features", "bc"},
                                   {"editable-brightness-min", "3"},
                                   {"editable-brightness-max", "3"},
                                   {"tone", "102030"},
                                   {"brightness", "4"},
                                   {"contrast", "0.5"},
                                   {"opacity", "1"}}),
                  nullptr);
        list = static_cast<kep::CValueList*>(make(ui, "colors", {}, "ui:value-list-manual"));
        ASSERT_NE(list, nullptr);
        kep::CStringList items;
        for (const char* item : {"[N/A]Base colours", "[IMG=is.button#Color:Accent] Accent;Accent",
                                 "[IMG=is.button#Color:FlatPanels] Flat panels;FlatPanels", "Fixed;Fixed"}) {
            items.add(kep::CString(item));
        }
        ASSERT_EQ(takeLines(list->setValues(items)), ColorPickerLines{});
        timer = add(ui, "timer");
        notices = static_cast<ProbeObject*>(add(ui, "notices", "test:probe"));
        notices->listenObject(kep::CString("ui.palette"), kep::CString("dynamic-palette-updated"),
                              kep::CString("probe"));
        renderer = inputWindow("win", kColorPickerWindowX, kColorPickerWindowY, 420, 400);
        ASSERT_NE(renderer, nullptr);
        listView = dynamic_cast<kep::CTextView*>(make(renderer->getRootView(), "list",
                                                      {{"placement", "overlay"},
                                                       {"width", "80"},
                                                       {"height", "60"},
                                                       {"outer-border", "L335 T10"}},
                                                      "ui:textview"));
        ASSERT_NE(listView, nullptr);
    }

    // A colour of the palette, computed from its attributes.
    kep::CDynamicColor* colour(const char* name, Attrs attrs)
    {
        attrs.insert(attrs.begin(), {"palette", "ui.palette"});
        attrs.push_back({"gradient-size", "1"});
        auto* made = static_cast<kep::CDynamicColor*>(make(palette, name, attrs, "ui:dynamic-color"));
        if (made != nullptr) {
            made->setUpdatesEnabled(true);
            EXPECT_EQ(takeLines(made->update()), ColorPickerLines{});
        }
        return made;
    }
    kep::CDynamicColor* colour(const char* name) const
    {
        return dynamic_cast<kep::CDynamicColor*>(palette->findChild(kep::CString(name)));
    }

    static NodeSpec placedNode(const char* tag, const char* name, int x, int y, int w, int h, Attrs more = {},
                               std::vector<NodeSpec> children = {})
    {
        Attrs attrs = {{"placement", "overlay"},
                       {"width", std::to_string(w)},
                       {"height", std::to_string(h)},
                       {"outer-border", "L" + std::to_string(x) + " T" + std::to_string(y)}};
        attrs.insert(attrs.end(), more.begin(), more.end());
        return NodeSpec{tag, name, attrs, std::move(children)};
    }
    static NodeSpec sliderNode(const char* name, int y)
    {
        return placedNode("test:param-owner", name, 10, y, 80, 10, {},
                          {{"ui:ui-param",
                            "ui-param",
                            {{"is-simple-attr", "true"}, {"simple-min-value", "0"}, {"simple-max-value", "1"}},
                            {}}});
    }

    // The picker in the window, loaded with the list's item index selected (-1: none), as the
    // data's selection is in place before the picker's first load; the attributes in skip are left
    // out, so their links find nothing.
    kep::CColorPicker* openPicker(std::int32_t index, const std::vector<std::string>& skip = {})
    {
        listView->getWrapper()->selectedParagraph = index;
        const Attrs links = {{"color-list", "ui.colors"},
                             {"color-list-object", "^.list"},
                             {"color-fill", ".grad.fill"},
                             {"color-readout", ".tone.readout"},
                             {"grad", ".grad"},
                             {"grad-selector", ".grad.selector"},
                             {"spec", ".spec"},
                             {"spec-selector", ".spec.selector"},
                             {"update-timer", "ui.timer"},
                             {"brightness-param", ".brightness.ui-param"},
                             {"contrast-param", ".contrast.ui-param"},
                             {"opacity-param", ".opacity.ui-param"},
                             {"enabled-checkbox", ".enabled.button"},
                             {"edit-group-brightness", ".brightness"},
                             {"edit-group-contrast", ".contrast"},
                             {"edit-group-enabled", ".enabled"},
                             {"edit-group-opacity", ".opacity"},
                             {"edit-group-tone", ".tone"}};
        Attrs attrs = {{"placement", "overlay"}, {"width", "330"}, {"height", "400"}};
        for (const auto& link : links) {
            if (std::find(skip.begin(), skip.end(), link.first) == skip.end()) {
                attrs.push_back(link);
            }
        }
        const Attrs clickThrough = {{"is-click-through", "true"}};
        std::vector<NodeSpec> children = {
            placedNode("ui:picture", "grad", 10, 10, 256, 256, clickThrough,
                       {placedNode("ui:color-fill", "fill", 0, 0, 256, 256, clickThrough),
                        placedNode("ui:picture", "selector", 0, 0, 30, 30, clickThrough)}),
            placedNode("ui:picture", "spec", 300, 10, 20, 256, clickThrough,
                       {placedNode("ui:picture", "selector", 0, 0, 20, 512, clickThrough)}),
            placedNode("ui:view", "tone", 10, 270, 80, 20, {}, {placedNode("ui:readout", "readout", 0, 0, 80, 20)}),
            sliderNode("brightness", 300),
            sliderNode("contrast", 320),
            sliderNode("opacity", 340),
            placedNode("ui:view", "enabled", 100, 270, 80, 20, {},
                       {placedNode("ui:button-base", "button", 0, 0, 20, 20, {{"is-checkbox", "true"}})}),
        };
        picker = dynamic_cast<kep::CColorPicker*>(
            build(renderer->getRootView(), NodeSpec{"ui:color-picker", "picker", attrs, std::move(children)}));
        EXPECT_NE(picker, nullptr) << (lastError ? kep::errorToText(lastError.get()).data8() : "");
        if (picker != nullptr) {
            relayout(renderer);
        }
        return picker;
    }

    kep::CObject* child(const char* path) const { return picker->findObject(kep::CString(path)); }
    kep::CView* view(const char* path) const { return dynamic_cast<kep::CView*>(child(path)); }
    kep::CUIParam* param(const char* name) const
    {
        return dynamic_cast<kep::CUIParam*>(child((std::string(".") + name + ".ui-param").c_str()));
    }
    kep::CReadOut* readout() const { return dynamic_cast<kep::CReadOut*>(child(".tone.readout")); }
    kep::CButton* checkbox() const { return dynamic_cast<kep::CButton*>(child(".enabled.button")); }
    std::string tone() const { return lowBytes(readout()->getAttrString("title")); }

    // Selects list item index as the list view does.
    void select(std::int32_t index)
    {
        listView->getWrapper()->selectedParagraph = index;
        ASSERT_EQ(takeLines(listView->sendEvent(kep::CString("selected-paragraph-changed"), false)),
                  ColorPickerLines{});
    }
    // A slider moved by the user.
    void slide(const char* name, double x) { ASSERT_EQ(takeLines(param(name)->setSimpleValue(x)), ColorPickerLines{}); }
    void tick() { ASSERT_EQ(takeLines(timer->sendEvent(kep::CString("tick"), false)), ColorPickerLines{}); }
    // The palette's notices since the last call.
    std::size_t takeNotices()
    {
        const std::size_t n = notices->calls.size();
        notices->calls.clear();
        return n;
    }
    // What the readout's edit box reports when the user typed text and closed it.
    void type(const char* text)
    {
        kep::CAttrMap args;
        args.setLiteral("text", kep::CString(text));
        args.setInt("paragraph-index", 0);
        args.setInt("is-cancelled", 0);
        ASSERT_EQ(takeLines(readout()->runEvent(kep::CString("editbox-text-changed"), args)), ColorPickerLines{});
    }
    // A selector's top left relative to its field or strip, after the layout.
    kep::CPointD selectorAt(const char* owner)
    {
        relayout(renderer);
        const kep::CRectD& outer = view(owner)->getArea()->totalRect();
        const kep::CRectD& inner = view((std::string(owner) + ".selector").c_str())->getArea()->totalRect();
        return kep::CPointD{inner.x - outer.x, inner.y - outer.y};
    }
    // Pointer steps at window points.
    void moveAt(double x, double y) { moveTo(renderer, kColorPickerWindowX + x, kColorPickerWindowY + y); }
    void pressAt(double x, double y)
    {
        moveAt(x, y);
        press(renderer);
    }
    std::vector<int> fillRgb()
    {
        auto* fill = dynamic_cast<kep::CColorFill*>(child(".grad.fill"));
        const std::uint8_t* e = fill->getColor().entry(255);
        return {e[0], e[1], e[2]};
    }

    kep::CValueList* list = nullptr;
    kep::CTextView* listView = nullptr;
    kep::CObject* timer = nullptr;
    ProbeObject* notices = nullptr;
    RecordingRenderer* renderer = nullptr;
    kep::CColorPicker* picker = nullptr;
};

// Opacity and hidden flags of the views the picker drives, one word each: "grad:<opacity>"
// "spec:<opacity>" "gsel:<hidden>" "ssel:<hidden>" and per row "<row>:<opacity>/<hidden>".
std::string colorPickerShown(const kep::CColorPicker* picker)
{
    auto flag = [&](const char* path, const char* attr) {
        const kep::CObject* o = picker->findObject(kep::CString(path));
        return o != nullptr ? std::to_string(o->getAttrInt(attr)) : std::string("?");
    };
    std::string out = "grad:" + flag(".grad", "opacity") + " spec:" + flag(".spec", "opacity") +
                      " gsel:" + flag(".grad.selector", "is-hidden") + " ssel:" + flag(".spec.selector", "is-hidden");
    for (const char* row : {"brightness", "contrast", "enabled", "opacity", "tone"}) {
        const std::string path = std::string(".") + row;
        out += std::string(" ") + row + ":" + flag(path.c_str(), "opacity") + "/" + flag(path.c_str(), "is-hidden");
    }
    return out;
}

TEST_F(ColorPickerTest, LoadingShowsTheSelectedColourAndHeadingsChangeNothing)
{
    ASSERT_NE(openPicker(1), nullptr);
    struct Case {
        std::int32_t index;
        const char* colour; // the colour bound afterwards
        const char* tone;
        double brightness, contrast, opacity;
        int checked;
        const char* shown;
    };
    const Case cases[] = {
        // 30 lies above the editable range -25..25: the slider shows its top.
        {1, "Accent", "3f3e2b", 1.0, 0.75, 0.8, 1,
         "grad:1 spec:1 gsel:0 ssel:0 brightness:1/0 contrast:1/0 enabled:1/1 opacity:1/0 tone:1/0"},
        {2, "FlatPanels", "808080", 1.0, 0.5, 1.0, 1,
         "grad:0 spec:0 gsel:1 ssel:1 brightness:1/1 contrast:0/0 enabled:1/0 opacity:0/0 tone:0/0"},
        // A range without width puts the slider at 0.
        {3, "Fixed", "102030", 0.0, 0.5, 1.0, 1,
         "grad:0 spec:0 gsel:1 ssel:1 brightness:1/0 contrast:1/0 enabled:1/1 opacity:0/0 tone:0/0"},
        {0, "Fixed", "102030", 0.0, 0.5, 1.0, 1,
         "grad:0 spec:0 gsel:1 ssel:1 brightness:1/0 contrast:1/0 enabled:1/1 opacity:0/0 tone:0/0"},
        {-1, "Fixed", "102030", 0.0, 0.5, 1.0, 1,
         "grad:0 spec:0 gsel:1 ssel:1 brightness:1/0 contrast:1/0 enabled:1/1 opacity:0/0 tone:0/0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        if (c.index != 1) {
            select(c.index);
        }
        EXPECT_EQ(picker->getSelectedColor(), colour(c.colour));
        EXPECT_EQ(tone(), c.tone);
        EXPECT_DOUBLE_EQ(param("brightness")->getAttrDouble("shared-attribute-value"), c.brightness);
        EXPECT_DOUBLE_EQ(param("contrast")->getAttrDouble("shared-attribute-value"), c.contrast);
        EXPECT_DOUBLE_EQ(param("opacity")->getAttrDouble("shared-attribute-value"), c.opacity);
        EXPECT_EQ(checkbox()->isActive(), c.checked == 1);
        EXPECT_EQ(child(".enabled")->getAttrInt("checked"), c.checked);
        EXPECT_EQ(colorPickerShown(picker), c.shown);
    }
}

TEST_F(ColorPickerTest, OpeningAndSelectingWriteNothingIntoTheColour)
{
    ASSERT_NE(openPicker(1), nullptr);
    takeNotices();
    tick();
    select(3);
    tick();
    select(2);
    tick();
    EXPECT_EQ(takeNotices(), 0u) << "no colour changed, so the palette filed no undo step";
    EXPECT_EQ(colour("Accent")->getAttrDouble("brightness"), 30.0) << "not clamped into the range";
    EXPECT_EQ(colour("Fixed")->getAttrDouble("brightness"), 4.0);
    EXPECT_EQ(colour("FlatPanels")->getAttrDouble("brightness"), 60.0);
}

TEST_F(ColorPickerTest, SliderEditsAreWrittenOncePerTick)
{
    ASSERT_NE(openPicker(1), nullptr);
    struct Case {
        double slider;
        double brightness; // in -25..25, rounded half away from zero
    };
    for (const Case c : {Case{0.5, 0.0}, Case{0.51, 1.0}, Case{0.49, -1.0}, Case{1.0, 25.0}, Case{0.0, -25.0}}) {
        SCOPED_TRACE(c.slider);
        slide("brightness", c.slider);
        tick();
        EXPECT_EQ(colour("Accent")->getAttrDouble("brightness"), c.brightness);
    }
    takeNotices();
    slide("brightness", 0.9);
    slide("brightness", 0.7);
    slide("contrast", 0.1);
    slide("opacity", 0.4);
    EXPECT_EQ(colour("Accent")->getAttrDouble("contrast"), 0.25) << "nothing before the tick";
    tick();
    EXPECT_EQ(takeNotices(), 3u) << "brightness, contrast and opacity, each once";
    EXPECT_EQ(colour("Accent")->getAttrDouble("brightness"), 10.0);
    EXPECT_DOUBLE_EQ(colour("Accent")->getAttrDouble("contrast"), 0.9);
    EXPECT_DOUBLE_EQ(colour("Accent")->getAttrDouble("opacity"), 0.4);
    tick();
    EXPECT_EQ(takeNotices(), 0u) << "nothing changed since";
}

TEST_F(ColorPickerTest, TheSwitchCheckboxWritesTheEditableEnds)
{
    ASSERT_NE(openPicker(2), nullptr);
    for (const auto& [active, brightness] : {std::pair{0, -5.0}, std::pair{1, 60.0}}) {
        ASSERT_EQ(takeLines(checkbox()->setAttrInt(kep::CString("is-active"), active, true)), ColorPickerLines{});
        tick();
        EXPECT_EQ(colour("FlatPanels")->getAttrDouble("brightness"), brightness);
        EXPECT_EQ(colour("FlatPanels")->isBrightnessPositive(), active == 1);
    }
}

TEST_F(ColorPickerTest, DragsInTheFieldAndTheStripFollowThePointerAndReachTheColour)
{
    ASSERT_NE(openPicker(1), nullptr);
    struct Step {
        bool press;
        double x, y; // window points
        double saturation, value;
    };
    const Step field[] = {
        {true, kColorPickerFieldX + 128, kColorPickerFieldY + 64, 0.5, 0.75},
        {false, kColorPickerFieldX - 8, kColorPickerFieldY - 8, 0.0, 1.0},
        {false, kColorPickerFieldX + 300, kColorPickerFieldY + 300, 1.0, 0.0},
        {false, kColorPickerFieldX + 300, kColorPickerFieldY - 5, 1.0, 1.0},
    };
    for (const Step& s : field) {
        SCOPED_TRACE(s.x);
        s.press ? pressAt(s.x, s.y) : moveAt(s.x, s.y);
        EXPECT_TRUE(picker->isDraggingField());
        EXPECT_DOUBLE_EQ(picker->getSaturation(), s.saturation);
        EXPECT_DOUBLE_EQ(picker->getValue(), s.value);
    }
    release(renderer);
    EXPECT_FALSE(picker->isDraggingField());
    const kep::CPointD ring = selectorAt(".grad");
    EXPECT_EQ(ring.x, 241.0) << "the reference point sits 15 units inside the ring";
    EXPECT_EQ(ring.y, -15.0);

    struct StripStep {
        bool press;
        double y;
        std::vector<double> hue; // the hue's pure colour
        double selectorY;
    };
    const StripStep strip[] = {
        {true, kColorPickerStripY + 128, {0, 1, 1}, -128.0},
        {false, kColorPickerStripY + 300, {1, 0, 0}, 0.0},
        {false, kColorPickerStripY - 1, {1, 0, 0}, -256.0},
    };
    for (const StripStep& s : strip) {
        SCOPED_TRACE(s.y);
        s.press ? pressAt(kColorPickerStripX + 5, s.y) : moveAt(kColorPickerStripX + 5, s.y);
        EXPECT_TRUE(picker->isDraggingStrip());
        EXPECT_EQ((std::vector<double>{picker->getHueRed(), picker->getHueGreen(), picker->getHueBlue()}), s.hue);
        EXPECT_EQ(fillRgb(), (std::vector<int>{static_cast<int>(s.hue[0] * 255), static_cast<int>(s.hue[1] * 255),
                                               static_cast<int>(s.hue[2] * 255)}));
        EXPECT_EQ(selectorAt(".spec").y, s.selectorY);
    }
    release(renderer);
    EXPECT_EQ(errorsOf(renderer), ColorPickerLines{});

    takeNotices();
    tick();
    EXPECT_EQ(tone(), "ff0000");
    EXPECT_EQ(lowBytes(colour("Accent")->getAttrString("tone")), "ff0000");
    EXPECT_EQ(takeNotices(), 1u);
}

TEST_F(ColorPickerTest, PressesOnAColourWithoutToneOrWithoutColourAreSwallowed)
{
    for (std::int32_t index : {3, 0}) {
        SCOPED_TRACE(index);
        ASSERT_NE(openPicker(index), nullptr);
        const std::vector<double> before = {picker->getSaturation(), picker->getValue(), picker->getHueRed(),
                                            picker->getHueGreen(), picker->getHueBlue()};
        for (double x : {kColorPickerFieldX + 128, kColorPickerStripX + 5}) {
            pressAt(x, kColorPickerFieldY + 64);
            EXPECT_FALSE(picker->isDraggingField() || picker->isDraggingStrip());
            moveAt(x + 3, kColorPickerFieldY + 70);
            release(renderer);
        }
        EXPECT_EQ((std::vector<double>{picker->getSaturation(), picker->getValue(), picker->getHueRed(),
                                       picker->getHueGreen(), picker->getHueBlue()}),
                  before);
        EXPECT_EQ(errorsOf(renderer), ColorPickerLines{});
        picker->destroy();
        picker = nullptr;
    }
}

TEST_F(ColorPickerTest, TheReadoutShowsTheSelectorPositionsAndPlacesThem)
{
    ASSERT_NE(openPicker(1), nullptr);
    // Positions to text: the hue at the bottom of the strip is red.
    struct Case {
        double x, y; // field pixels
        const char* tone;
    };
    picker->setHueFromPoint(0.0, 256.0);
    for (const Case& c : {Case{256, 0, "ff0000"}, Case{0, 0, "ffffff"}, Case{256, 128, "800000"}}) {
        picker->setShadeFromPoint(c.x, c.y);
        ASSERT_EQ(takeLines(picker->writeToneReadout()), ColorPickerLines{});
        EXPECT_EQ(tone(), c.tone);
    }

    // Text to positions and back: the load placed the selectors at 3f3e2b.
    select(2);
    select(1);
    EXPECT_NEAR(picker->getSaturation(), 0.31746, 1e-5);
    EXPECT_NEAR(picker->getValue(), 0.24706, 1e-5);
    EXPECT_NEAR(selectorAt(".spec").y, -256.0 * 0.15833, 1.0);
    ASSERT_EQ(takeLines(readout()->setAttribute(kep::CString("title"), kep::CString("000000"), true)),
              ColorPickerLines{});
    ASSERT_EQ(takeLines(picker->writeToneReadout()), ColorPickerLines{});
    EXPECT_EQ(tone(), "3f3e2b");

    // A grey has hue 0: the fill turns red, the text stays.
    ASSERT_EQ(takeLines(readout()->setAttribute(kep::CString("title"), kep::CString("454545"), true)),
              ColorPickerLines{});
    picker->syncSelectorsFromReadout();
    EXPECT_EQ(picker->getSaturation(), 0.0);
    EXPECT_EQ(fillRgb(), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(tone(), "454545");

    // Text that is no tone leaves the selectors.
    ASSERT_EQ(takeLines(readout()->setAttribute(kep::CString("title"), kep::CString("#12"), true)),
              ColorPickerLines{});
    picker->syncSelectorsFromReadout();
    EXPECT_NEAR(picker->getValue(), 0x45 / 255.0, 1e-9);
}

TEST_F(ColorPickerTest, PositionsAreLayoutUnitsTimesTheWindowScale)
{
    ASSERT_EQ(root->setAttrDouble(kep::CString("VisualScale"), 2.0, false), nullptr);
    ASSERT_EQ(takeLines(renderer->updateScale(false)), ColorPickerLines{});
    ASSERT_NE(openPicker(1), nullptr);
    // Pixels relative to the field: 256 px are half of its 256 units at scale 2.
    picker->setShadeFromPoint(256.0, 128.0);
    EXPECT_DOUBLE_EQ(picker->getSaturation(), 0.5);
    EXPECT_DOUBLE_EQ(picker->getValue(), 0.75);
    const kep::CPointD ring = selectorAt(".grad");
    EXPECT_EQ(ring.x, (128.0 - 15.0) * 2.0);
    EXPECT_EQ(ring.y, (64.0 - 15.0) * 2.0);
    picker->setHueFromPoint(0.0, 256.0);
    EXPECT_EQ((std::vector<double>{picker->getHueRed(), picker->getHueGreen(), picker->getHueBlue()}),
              (std::vector<double>{0.0, 1.0, 1.0}));
    EXPECT_EQ(selectorAt(".spec").y, -256.0);
}

TEST_F(ColorPickerTest, ATypedToneIsWrittenAtOnceAndTheSelectorsFollowThePalettesNotice)
{
    ASSERT_NE(openPicker(1), nullptr);
    takeNotices();
    type("00ff00");
    EXPECT_EQ(lowBytes(colour("Accent")->getAttrString("tone")), "00ff00") << "before any tick";
    EXPECT_EQ(takeNotices(), 1u);
    ASSERT_EQ(takeLines(palette->sendEvent(kep::CString("palette-updated-from-param"), false)), ColorPickerLines{});
    EXPECT_NEAR(selectorAt(".spec").y, -256.0 / 3.0, 1.0);
    const kep::CPointD ring = selectorAt(".grad");
    EXPECT_EQ(ring.x, 241.0);
    EXPECT_EQ(ring.y, -15.0);
    tick();
    EXPECT_EQ(takeNotices(), 0u) << "the load left nothing to write";
}

TEST_F(ColorPickerTest, WithoutAColourTypedTonesAreDroppedAndTicksLogTargetNull)
{
    ASSERT_NE(openPicker(0), nullptr);
    EXPECT_EQ(picker->getSelectedColor(), nullptr);
    takeNotices();
    type("00ff00");
    LogCapture capture;
    tick();
    tick();
    const std::string line = "target null // " + lowBytes(picker->getFullName()) + "\n";
    EXPECT_EQ(capture.text(), line + line) << "every tick until a colour is bound";
    EXPECT_EQ(takeNotices(), 0u);
    for (const char* name : {"Accent", "FlatPanels", "Fixed"}) {
        EXPECT_NE(lowBytes(colour(name)->getAttrString("tone")), "00ff00") << name;
    }
}

TEST_F(ColorPickerTest, NeighboursThatCannotBeFoundAreLoggedAndSkipped)
{
    LogCapture capture;
    ASSERT_NE(openPicker(1, {"contrast-param", "color-fill", "edit-group-tone", "grad-selector"}), nullptr);
    EXPECT_NE(capture.text().find("Target object not found"), std::string::npos) << capture.text();
    EXPECT_EQ(tone(), "3f3e2b") << "the rest of the load ran";
    EXPECT_EQ(colorPickerShown(picker),
              "grad:1 spec:1 gsel:0 ssel:0 brightness:1/0 contrast:1/0 enabled:1/1 opacity:1/0 tone:0/0")
        << "the tone row and the ring were not found, so not written";
    pressAt(kColorPickerFieldX + 128, kColorPickerFieldY + 128);
    release(renderer);
    pressAt(kColorPickerStripX + 5, kColorPickerStripY + 128);
    release(renderer);
    tick();
    EXPECT_EQ(tone(), "408080");
    EXPECT_EQ(errorsOf(renderer), ColorPickerLines{});
}


// The picker against a palette whose parameter lives in a real instance: what an edit files as
// undo steps and how the parameter's echo comes back to the controls.
class ColorPickerUndoTest : public ParamBindingFixture {
protected:
    void SetUp() override
    {
        ParamBindingFixture::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_EQ(registerMissingCreators(kep::glentCoreCreators), nullptr);
        ASSERT_EQ(registerMissingCreators(kep::glentUICreators), nullptr);
        bridge("blob-bridge", kBindBlob);
        // The palette's parameter, and the palette as the product's loader leaves it.
        ASSERT_NE(make(palette, "ui-param-palette", {{"bridge", "ui.blob-bridge"}}, "ui:ui-param"), nullptr);
        palette->setInitState(4);
        ASSERT_NE(palette->getPaletteParam(), nullptr);
        accent = static_cast<kep::CDynamicColor*>(make(palette, "Accent",
                                                       {{"palette", "ui.palette"},
                                                        {"editable-features", "btco"},
                                                        {"editable-brightness-min", "-25"},
                                                        {"editable-brightness-max", "25"},
                                                        {"tone", "3f3e2b"},
                                                        {"brightness", "30"},
                                                        {"contrast", "0.5"},
                                                        {"opacity", "1"},
                                                        {"gradient-size", "1"}},
                                                       "ui:dynamic-color"));
        ASSERT_NE(accent, nullptr);
        accent->setUpdatesEnabled(true);
        ASSERT_EQ(takeLines(accent->update()), ColorPickerLines{});
        auto* list = static_cast<kep::CValueList*>(make(ui, "colors", {}, "ui:value-list-manual"));
        kep::CStringList items;
        items.add(kep::CString("Accent;Accent"));
        ASSERT_EQ(takeLines(list->setValues(items)), ColorPickerLines{});
        timer = add(ui, "timer");
        listView = static_cast<kep::CTextView*>(make(window, "list", {}, "ui:textview"));
        ASSERT_NE(listView, nullptr);
        listView->getWrapper()->selectedParagraph = 0;
        picker = static_cast<kep::CColorPicker*>(
            build(window, {"ui:color-picker",
                           "picker",
                           {{"color-list", "ui.colors"},
                            {"color-list-object", "^.list"},
                            {"color-readout", ".readout"},
                            {"brightness-param", ".brightness.ui-param"},
                            {"update-timer", "ui.timer"}},
                           {{"ui:readout", "readout", {}, {}},
                            {"test:param-owner",
                             "brightness",
                             {},
                             {{"ui:ui-param",
                               "ui-param",
                               {{"is-simple-attr", "true"}, {"simple-min-value", "0"}, {"simple-max-value", "1"}},
                               {}}}}}}));
        ASSERT_NE(picker, nullptr) << (lastError ? kep::errorToText(lastError.get()).data8() : "");
        slider = dynamic_cast<kep::CUIParam*>(picker->findObject(kep::CString(".brightness.ui-param")));
        ASSERT_NE(slider, nullptr);
    }

    void timerTick() { ASSERT_EQ(takeLines(timer->sendEvent(kep::CString("tick"), false)), ColorPickerLines{}); }
    // The undo steps filed since the last call.
    int filedSteps()
    {
        int n = 0;
        for (const std::string& line : messages()) {
            n += line.rfind("submit-undo-data", 0) == 0 ? 1 : 0;
        }
        return n;
    }

    kep::CDynamicColor* accent = nullptr;
    kep::CObject* timer = nullptr;
    kep::CTextView* listView = nullptr;
    kep::CColorPicker* picker = nullptr;
    kep::CUIParam* slider = nullptr;
};

TEST_F(ColorPickerUndoTest, OpeningFilesNothingAndEachTickedEditOneStepThatComesBackToTheControls)
{
    EXPECT_DOUBLE_EQ(slider->getAttrDouble("shared-attribute-value"), 1.0) << "30 shows the top of -25..25";
    messages();
    timerTick();
    tick();
    EXPECT_EQ(filedSteps(), 0) << "opening the picker is no edit";
    EXPECT_EQ(accent->getAttrDouble("brightness"), 30.0);

    ASSERT_EQ(takeLines(slider->setSimpleValue(0.25)), ColorPickerLines{});
    ASSERT_EQ(takeLines(slider->setSimpleValue(0.51)), ColorPickerLines{});
    timerTick();
    EXPECT_EQ(filedSteps(), 1);
    EXPECT_EQ(accent->getAttrDouble("brightness"), 1.0);
    // The parameter's echo reloads the picker: the slider shows the stored, rounded brightness.
    tick();
    EXPECT_DOUBLE_EQ(slider->getAttrDouble("shared-attribute-value"), 26.0 / 50.0);
    timerTick();
    tick();
    EXPECT_EQ(filedSteps(), 0) << "the reload left nothing to write";
}

} // namespace
} // namespace glent::test
