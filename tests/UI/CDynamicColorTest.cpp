/*
 * Checks the colour object in the UI tree, which reads its settings from attributes, registers by
 * name with a palette and holds its ramps in a CDynamicColorData, unless it copies its parent
 * colour. The fixture's color() makes such objects, and failures of their init are read from
 * lastError. The tests cover attribute parsing, registration and copy chains, step lookup by
 * position, and updates, which must be enabled before attribute changes reach the ramps. The
 * conversion between hex text and tone numbers is tested without the fixture.
 */
#include "UI/CDynamicColor.h"

#include "UI/CDynamicColorData.h"
#include "UI/CDynamicPalette.h"
#include "UI/ViewTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace glent::test {
namespace {

using DynamicColorLines = std::vector<std::string>;

// Colours registered with the view fixture's palette "ui.palette".
class DynamicColorTest : public ViewFixture {
protected:
    void SetUp() override
    {
        ViewFixture::SetUp();
        static const kep::CreatorEntry creators[] = {
            {"ui:dynamic-color", &kep::createObject<kep::CDynamicColor>, &kep::CDynamicColor::describeClass},
            {"", nullptr, nullptr},
        };
        ASSERT_EQ(registerMissingCreators(creators), nullptr);
    }

    // A colour under parent with the palette "ui.palette" and a gradient size of 1 unless attrs
    // give others; null when its init failed (lines in lastError).
    kep::CDynamicColor* color(kep::CObject* parent, const char* name, Attrs attrs)
    {
        // Put first so that a palette given by the caller comes later and takes effect, as the
        // test with "ui.nowhere" needs.
        attrs.insert(attrs.begin(), {"palette", "ui.palette"});
        bool sized = false;
        for (const auto& attr : attrs) {
            // A copying colour gets no size, as it has no steps of its own. For the others a
            // missing size would make init fail.
            sized = sized || attr.first == "gradient-size" || attr.first == "is-copy-parent-color";
        }
        if (!sized) {
            attrs.push_back({"gradient-size", "1"});
        }
        return static_cast<kep::CDynamicColor*>(make(parent, name, attrs, "ui:dynamic-color"));
    }
    kep::CDynamicColor* child(const char* name) const
    {
        // Looks in the tree instead of using the result of color(), because a colour whose init
        // failed is returned as null but remains a child of the palette.
        return dynamic_cast<kep::CDynamicColor*>(palette->findChild(kep::CString(name)));
    }
    DynamicColorLines failure() const { return errorLines(lastError.get()); }
};

TEST_F(DynamicColorTest, EditableFeaturesSwitchLettersOnAndOffAndRefuseOthers)
{
    struct Case {
        const char* text;
        const char* flags; // b c e o t, set ones as letters
        bool fails;
    };
    // Letters are read from left to right; "-" makes the following ones switch off and "+" on
    // again, so "tco-o" leaves c and t. An unknown character is an error, but letters before it
    // stay set: "b e" stops at the space and keeps just b.
    const Case cases[] = {
        {"tco", "cot", false}, {"tco-o", "ct", false}, {"tco-c", "ot", false}, {"be", "be", false},
        {"", "", false},       {"-b+c", "c", false},   {"btx", "bt", true},   {"b e", "b", true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string name = "C" + std::to_string(n++);
        kep::CDynamicColor* made = color(palette, name.c_str(), {{"editable-features", c.text}});
        EXPECT_EQ(made == nullptr, c.fails);
        if (c.fails) {
            EXPECT_EQ(failure().front(), "Invalid characters in editable-features attribute.");
            EXPECT_NE(failure().back().find("ui.palette." + name), std::string::npos);
        }
        const kep::CDynamicColor* col = child(name.c_str());
        ASSERT_NE(col, nullptr);
        std::string flags;
        flags += col->isBrightnessEditable() ? "b" : "";
        flags += col->isContrastEditable() ? "c" : "";
        flags += col->isSwitch() ? "e" : "";
        flags += col->isOpacityEditable() ? "o" : "";
        flags += col->isToneEditable() ? "t" : "";
        EXPECT_EQ(flags, c.flags);
    }
}

TEST_F(DynamicColorTest, InitRefusesAMissingGradientSizeAndACopyWithoutParentColour)
{
    // The explicit 0 keeps color() from adding its default of 1.
    EXPECT_EQ(color(palette, "Flat", {{"gradient-size", "0"}}), nullptr);
    EXPECT_EQ(failure().front(), "Gradient size not defined.");
    // The parent is the palette, which is not a dynamic colour, so there is nothing to copy.
    EXPECT_EQ(color(palette, "Orphan", {{"is-copy-parent-color", "true"}}), nullptr);
    EXPECT_EQ(failure().front(), "Parent dynamic color not found.");
    EXPECT_EQ(color(palette, "Lost", {{"palette", "ui.nowhere"}}), nullptr);
    EXPECT_EQ(palette->getColors().find(kep::CString("Flat")), nullptr) << "a failed colour does not register";
}

TEST_F(DynamicColorTest, NamesHoverNamesAndCopyChainsLeadToTheRightRamps)
{
    kep::CDynamicColor* button = color(palette, "Button", {{"is-hoverable", "true"}});
    kep::CDynamicColor* hilite = color(palette, "ScrollerBarNeutral_Hilite", {});
    ASSERT_NE(button, nullptr);
    ASSERT_NE(hilite, nullptr);
    // "Button" gains "_Hover", while "ScrollerBarNeutral_Hilite", which already contains an
    // underscore, gains just "Hover".
    EXPECT_EQ(button->getHoverName(), "Button_Hover");
    EXPECT_EQ(hilite->getHoverName(), "ScrollerBarNeutral_HiliteHover");

    // A chain of two copies: alias2 copies alias, which copies button, so a colour lookup on
    // alias2 has to pass through both to reach the data of button.
    kep::CDynamicColor* alias = color(button, "ButtonAlias", {{"is-copy-parent-color", "true"}});
    kep::CDynamicColor* alias2 = color(alias, "ButtonAlias2", {{"is-copy-parent-color", "true"}});
    ASSERT_NE(alias2, nullptr);
    EXPECT_EQ(alias2->getData(), nullptr) << "a copy has no data of its own";
    // The palette entry holds the direct parent, not the end of the chain; the rest of the way is
    // followed at lookup.
    EXPECT_EQ(palette->getColors().find(kep::CString("ButtonAlias2"))->value, alias) << "registered as its parent";

    kep::CDynamicColorData* data = button->getData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(alias2->getStepColor(0.0), data->getStep(0));
    EXPECT_EQ(alias2->getHoverColor(0.0), data->getHover());
    EXPECT_EQ(hilite->getHoverColor(0.0), hilite->getData()->getStep(0)) << "not hoverable: the step";
}

TEST_F(DynamicColorTest, StepLookupRoundsThePositionAndFallsBackToTheFirstStep)
{
    kep::CDynamicColor* alarm = color(palette, "Alarm", {{"gradient-size", "5"}});
    ASSERT_NE(alarm, nullptr);
    const kep::CDynamicColorData* data = alarm->getData();
    ASSERT_EQ(data->getStepCount(), 5);
    // The position is scaled by the last index and rounded: 0.625 * 4 = 2.5 gives step 3.
    // Positions outside 0 to 1 are not clamped to the nearer end: 1.2 gives step 0, not step 4.
    const std::pair<double, int> cases[] = {{0.0, 0}, {0.5, 2}, {0.625, 3}, {1.0, 4}, {1.2, 0}, {-0.5, 0}};
    for (const auto& [x, step] : cases) {
        EXPECT_EQ(alarm->getStepColor(x), data->getStep(step)) << "x = " << x;
    }
}

TEST_F(DynamicColorTest, UpdatesFollowTheAttributesOnlyWhileEnabled)
{
    kep::CDynamicColor* glow = color(palette, "Glow", {{"tone", "454545"}, {"contrast", "0.5"}, {"opacity", "1"},
                                                       {"is-hoverable", "true"}});
    kep::CDynamicColor* flat = color(palette, "Flat", {{"tone", "454545"}, {"contrast", "0.5"}, {"opacity", "1"}});
    ASSERT_NE(flat, nullptr);
    // This pointer stays usable through the whole test because updates recompute the step in
    // place, and its change counter tells how often.
    const kep::CColor* step = glow->getData()->getStep(0);
    EXPECT_EQ(set(glow, "brightness", "3"), DynamicColorLines{});
    EXPECT_EQ(step->changeCount(), 0) << "updates start disabled";

    for (kep::CDynamicColor* c : {glow, flat}) {
        // Attributes set while updates were disabled, here brightness 3, are picked up now;
        // enabling and updating together amount to one rebuild.
        c->setUpdatesEnabled(true);
        ASSERT_EQ(c->update(), nullptr);
    }
    EXPECT_EQ(step->changeCount(), 1);
    EXPECT_EQ(step->entry(255)[0], step->entry(255)[2]) << "a grey tone stays grey";
    ASSERT_EQ(glow->update(), nullptr);
    EXPECT_EQ(step->changeCount(), 1) << "the same inputs compute nothing";

    // With updates enabled, setting the attribute is enough and no call of update is needed.
    EXPECT_EQ(set(glow, "hover-brightness", "6"), DynamicColorLines{});
    EXPECT_EQ(step->changeCount(), 2) << "hoverable: a new hover brightness rebuilds every ramp";
    const kep::CColor* flatStep = flat->getData()->getStep(0);
    EXPECT_EQ(set(flat, "hover-brightness", "6"), DynamicColorLines{});
    EXPECT_EQ(flatStep->changeCount(), 1) << "not hoverable: ignored";

    // Zero itself does not count as positive, while the smallest step above it does.
    const std::pair<const char*, bool> signs[] = {{"0", false}, {"0.001", true}, {"-3", false}};
    for (const auto& [text, positive] : signs) {
        EXPECT_EQ(set(glow, "brightness", text), DynamicColorLines{});
        EXPECT_EQ(glow->isBrightnessPositive(), positive) << text;
    }
}

TEST(DynamicColorHexTest, ParseAndFormatAreInverse)
{
    // Upper and lower case are both accepted; an empty text or a foreign character such as "#" or
    // a space gives -1. Short text is allowed, so "f" is 15, but the way back pads to six digits:
    // the round trip restores the text only for six lower-case digits.
    const std::pair<const char*, std::int32_t> cases[] = {
        {"454545", 0x454545}, {"3f3e2b", 0x3f3e2b}, {"3F3E2B", 0x3f3e2b}, {"#454545", -1},
        {"", -1},             {"45 45", -1},        {"f", 0xf},
    };
    for (const auto& [text, value] : cases) {
        EXPECT_EQ(kep::parseHexColor(kep::CString(text)), value) << text;
    }
    EXPECT_EQ(kep::formatHexColor(0x3f3e2b), "3f3e2b");
    EXPECT_EQ(kep::formatHexColor(0x000001), "000001");
    // The unset tone -1 becomes an empty text, which parses back to -1.
    EXPECT_EQ(kep::formatHexColor(-1), "");
    EXPECT_EQ(kep::parseHexColor(kep::formatHexColor(0xa0b0c0)), 0xa0b0c0);
}

} // namespace
} // namespace glent::test
