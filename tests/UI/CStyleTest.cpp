// The style switches: the fourteen values written on "ui.style" from the global switches and the
// palette's switch colours, and the redraw of every registered window.

#include "UI/CStyle.h"

#include "Audio/VST/ModuleDescription.h"
#include "Core/CObjectEventRegistry.h"
#include "Core/CSharedAttribute.h"
#include "Core/LogCapture.h"
#include "UI/CDynamicColor.h"
#include "UI/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace glent::test {
namespace {

// The product's wiring with the test's own switches: "ui.global-data" holds the three shared
// switches, "ui.style" refers to them, and the palette holds the three switch colours.
class StyleTest : public WindowFixture {
protected:
    // Order matters here: the creators are registered before anything is made by type name, and
    // the shared attributes and switch colours exist before the style whose attributes refer to
    // them. A fatal assertion in this method keeps the test body from running, so the tests use
    // the style without checking it again.
    void SetUp() override
    {
        WindowFixture::SetUp();
        ASSERT_EQ(registerMissingCreators(kep::glentCoreCreators), nullptr);
        ASSERT_EQ(registerMissingCreators(kep::glentUICreators), nullptr);
        // Loaded as in the product, so colour edits reach the palette's listeners.
        palette->setInitState(4);
        kep::CObject* globalData = add(ui, "global-data");
        for (const char* name : {"ui-shadows", "ui-spotlight", "ui-textures"}) {
            ASSERT_NE(make(globalData, name, {{"storage-type", "global"}, {"attribute", name}, {"def-value", "false"}},
                           "core:shared-attribute"),
                      nullptr);
        }
        for (const char* name : {"FlatPanels", "LargerPanelBorder", "MeterInnerBorder"}) {
            // A brightness of -5 is not above 0, so all three colour switches start off.
            ASSERT_NE(switchColor(name, "-5"), nullptr);
        }
        // The panel colour is given a marker value that no application writes. The first test
        // checks that it is gone, which shows that the style applied the switches while it was
        // being set up.
        style = static_cast<kep::CStyle*>(make(ui, "style",
                                               {{"ui-shadows", "{*/ui.global-data.ui-shadows ui-shadows}"},
                                                {"ui-spotlight", "{*/ui.global-data.ui-spotlight ui-spotlight}"},
                                                {"ui-textures", "{*/ui.global-data.ui-textures ui-textures}"},
                                                {"panel-color", "initial"}},
                                               "ui:style"));
        ASSERT_NE(style, nullptr);
    }

    // A switch colour ("e", as the product's) of the palette, computed at brightness.
    kep::CDynamicColor* switchColor(const char* name, const char* brightness)
    {
        // The editable range of -5 to 60 spans both sides of the threshold at 0, and every
        // brightness the tests write lies within it.
        auto* color = static_cast<kep::CDynamicColor*>(make(palette, name,
                                                            {{"palette", "ui.palette"},
                                                             {"editable-features", "e"},
                                                             {"editable-brightness-min", "-5"},
                                                             {"editable-brightness-max", "60"},
                                                             {"tone", "808080"},
                                                             {"brightness", brightness},
                                                             {"contrast", "0.5"},
                                                             {"opacity", "1"},
                                                             {"gradient-size", "1"}},
                                                            "ui:dynamic-color"));
        // A failed creation is passed on as null for the caller to assert on, since a function
        // that returns a value can't use the fatal assertions.
        if (color != nullptr) {
            color->setUpdatesEnabled(true);
            // The update hands back an error object or null. It is released unread, so a colour
            // that could not be computed shows up later as a wrong style value.
            kep::freeError(color->update());
        }
        return color;
    }
    kep::CDynamicColor* colour(const char* name) const
    {
        // Null if the palette has no child of that name or the child is of another type.
        return dynamic_cast<kep::CDynamicColor*>(palette->findChild(kep::CString(name)));
    }
    // Turns one global switch through its shared attribute, as the settings do.
    void setSwitch(const char* name, bool on)
    {
        // The path is built from the switch's name, so "ui-shadows" looks up
        // "ui.global-data.ui-shadows". A fatal assertion in this helper leaves the helper and not
        // the test that called it.
        auto* attr = dynamic_cast<kep::CSharedAttribute*>(ui->findObject(kep::CString(("ui.global-data." + std::string(name)).c_str())));
        ASSERT_NE(attr, nullptr);
        ASSERT_EQ(takeLines(attr->setValue(kep::CString(on ? "true" : "false"))), std::vector<std::string>{});
        // The store tells its listeners on the main loop.
        while (kep::platform::MainLoop::instance().hasPostedCalls()) {
            // Pumps until nothing is posted, because a listener may post further calls while it
            // runs. Without this the values would be read before the style heard of the change.
            kep::platform::MainLoop::instance().pump();
        }
    }

    // The fourteen values in their order, "|" between them.
    std::string values() const
    {
        // Six strings, two integers, four doubles and two strings make the fourteen. The getter
        // differs by group, so a value added to the wrong loop would be read as another type.
        std::string out;
        for (const char* name : {"title-frame-spread", "title-frame-caption-border", "title-frame-spread-overlays",
                                 "meter-inner-border", "meter-inner-border-spread", "meter-inner-border-spread2"}) {
            out += lowBytes(style->getAttrString(name)) + "|";
        }
        for (const char* name : {"is-global-light-hidden", "is-shadow-hidden"}) {
            out += std::to_string(style->getAttrInt(name)) + "|";
        }
        for (const char* name : {"overlay-gradient-opacity", "scroller-shadow-opacity", "overlay-texture-opacity",
                                 "overlay-texture-opacity-bg"}) {
            char text[32];
            // The %g format drops trailing zeros, which is why the expected texts hold "1" and
            // "0.33" and not a fixed number of decimals.
            std::snprintf(text, sizeof text, "%g|", style->getAttrDouble(name));
            out += text;
        }
        return out + lowBytes(style->getAttrString("panel-color")) + "|" +
               lowBytes(style->getAttrString("panel-gradient-color"));
    }

    // Made under "ui" by the setup and borrowed here, so the tests don't delete it.
    kep::CStyle* style = nullptr;
};

// The cases run in turn on one style, each starting from the switches the case before it left. All
// six switches are therefore written every time, including those that keep their value.
TEST_F(StyleTest, SwitchCombinationsGiveTheFourteenValues)
{
    EXPECT_NE(lowBytes(style->getAttrString("panel-color")), "initial") << "the switches' first values applied";
    struct Case {
        const char* flat;
        const char* larger;
        const char* meter;
        bool shadows;
        bool spotlight;
        bool textures;
        const char* expected;
    };
    // The last case, traced: the larger border gives 0.25, B4 and -1.75, and the meter border 1, 3
    // and 5. Spotlight and shadows are on, so both hidden flags are 0. Flat panels make the
    // overlay gradient 0, shadows make the scroller shadow 0.33, and flat panels without textures
    // make both texture opacities 0. Flat panels pick "Panel", and missing textures pick
    // "RealisticPanelGradient".
    const Case cases[] = {
        // Flat panels on: no overlay gradient whatever the spotlight; "Panel" with or without textures.
        {"60", "-5", "-5", false, true, false, "1|B5.5|-1|0|2|4|0|1|0|0|0|0|Panel|RealisticPanelGradient"},
        {"60", "-5", "-5", true, false, true, "1|B5.5|-1|0|2|4|1|0|0|0.33|0.75|1|Panel|PanelGradient"},
        // Flat panels off: the realistic panel without textures, the plain one with them.
        {"-5", "-5", "-5", false, true, false, "1|B5.5|-1|0|2|4|0|1|0.66|0|0.33|0|RealisticPanel|RealisticPanelGradient"},
        {"-5", "-5", "-5", false, false, true, "1|B5.5|-1|0|2|4|1|1|1|0|1|1|Panel|PanelGradient"},
        // A brightness of exactly 0 is off.
        {"0", "0", "0", false, false, false, "1|B5.5|-1|0|2|4|1|1|1|0|0.33|0|RealisticPanel|RealisticPanelGradient"},
        {"60", "10", "3", true, true, false, "0.25|B4|-1.75|1|3|5|0|0|0|0.33|0|0|Panel|RealisticPanelGradient"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // The colour edits arrive as palette updates, the switches as attribute changes: both apply.
        for (const auto& [name, brightness] : {std::pair{"FlatPanels", c.flat}, std::pair{"LargerPanelBorder", c.larger},
                                               std::pair{"MeterInnerBorder", c.meter}}) {
            ASSERT_EQ(set(colour(name), "brightness", brightness), std::vector<std::string>{});
        }
        setSwitch("ui-shadows", c.shadows);
        setSwitch("ui-spotlight", c.spotlight);
        setSwitch("ui-textures", c.textures);
        EXPECT_EQ(values(), c.expected);
    }
}

// Covers two triggers of a new application: an edit of a palette colour, and a write to the
// style's own flat panels attribute.
TEST_F(StyleTest, PaletteEditsReapplyAndFlatPanelsAttributeReappliesWithoutChange)
{
    setSwitch("ui-textures", false);
    ASSERT_EQ(set(colour("FlatPanels"), "brightness", "60"), std::vector<std::string>{});
    EXPECT_EQ(lowBytes(style->getAttrString("panel-color")), "Panel");
    ASSERT_EQ(set(colour("FlatPanels"), "brightness", "-5"), std::vector<std::string>{});
    EXPECT_EQ(lowBytes(style->getAttrString("panel-color")), "RealisticPanel") << "the palette's notice re-applied";

    const std::string before = values();
    // Spoils one result with 7, a value no combination gives, so that the comparison below can
    // succeed only if the style wrote it again.
    ASSERT_EQ(style->setAttribute(kep::CString("overlay-gradient-opacity"), kep::CString("7"), true), nullptr);
    // The written "1" acts as a trigger and not as the switch: the FlatPanels colour is still at
    // -5, so the panel colour stays "RealisticPanel".
    ASSERT_EQ(set(style, "ui-flat-panels", "1"), std::vector<std::string>{});
    EXPECT_EQ(values(), before) << "re-applied from the unchanged switches";
}

// Each switch is first left opposite to its expected fallback: the borders are turned on and
// FlatPanels stays off at -5. The expected values can then come only from the colours' absence and
// not from a remembered state.
TEST_F(StyleTest, MissingSwitchColoursCountAsFlatPanelsOnAndTheBordersOff)
{
    ASSERT_EQ(set(colour("LargerPanelBorder"), "brightness", "10"), std::vector<std::string>{});
    ASSERT_EQ(set(colour("MeterInnerBorder"), "brightness", "10"), std::vector<std::string>{});
    for (const char* name : {"FlatPanels", "LargerPanelBorder", "MeterInnerBorder"}) {
        colour(name)->destroy();
    }
    // Applied by a direct call, so the result does not depend on whether destroying a colour sends
    // a notice.
    ASSERT_EQ(takeLines(style->applyStyle()), std::vector<std::string>{});
    EXPECT_EQ(values(), "1|B5.5|-1|0|2|4|1|1|0|0|0|0|Panel|RealisticPanelGradient");
}

// Two rounds show that the redraw is repeated and not limited to the first application.
TEST_F(StyleTest, EveryRegisteredWindowIsRedrawnAtEachApplication)
{
    RecordingRenderer* first = openWindow(ui, "first", {{"width", "100"}, {"height", "50"}});
    RecordingRenderer* second = openWindow(ui, "second", {{"width", "80"}, {"height", "40"}});
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(sharedData->getWindowList().count(), 2);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        for (RecordingRenderer* w : {first, second}) {
            // Cleared before the switch is turned, so that a dirty view can be put down to this
            // round's application.
            w->getRootView()->clearDirty();
        }
        // On in round 0 and off in round 1. The switch starts off, so each round is a real change
        // that reaches the style.
        setSwitch("ui-shadows", round == 0);
        for (RecordingRenderer* w : {first, second}) {
            EXPECT_TRUE(w->getRootView()->isWholeDirty()) << lowBytes(w->getFullName());
        }
    }
}

// The style still has to work when it can't reach the windows: values first, then one log line in
// place of the redraw.
TEST_F(StyleTest, WithoutWindowSharedDataTheValuesAreWrittenAndTheRedrawSkippedWithOneLine)
{
    // A tree of its own, whose "ui" has neither palette nor window shared data.
    auto* other = new kep::CObject();
    other->initAsRoot(new kep::CObjectEventRegistry());
    kep::CObject* otherUi = add(other, "ui");
    auto* lonely = static_cast<kep::CStyle*>(make(otherUi, "style", {}, "ui:style"));
    ASSERT_NE(lonely, nullptr);
    {
        // Opened after the style is made, so that only the output of the one attribute write is
        // compared. The exact match also rules out a second line.
        LogCapture log;
        ASSERT_EQ(set(lonely, "ui-spotlight", "true"), std::vector<std::string>{});
        // The spotlight is set here as a plain value with no shared attribute behind it, and 0
        // shows that it took effect.
        EXPECT_EQ(lonely->getAttrInt("is-global-light-hidden"), 0);
        EXPECT_EQ(lowBytes(lonely->getAttrString("panel-gradient-color")), "RealisticPanelGradient");
        EXPECT_EQ(log.text(), "Window shared data not found: ui.window-shared-data; windows not redrawn // " +
                                  lowBytes(lonely->getFullName()) + "\n");
    }
    // The fixture knows nothing of this separate tree, so the test has to destroy it itself.
    other->destroy();
}

} // namespace
} // namespace glent::test
