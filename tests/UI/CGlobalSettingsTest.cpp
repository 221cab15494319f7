// Global settings: the three precision curves between their end points (and beyond), the fallback
// for a value that is no number, and the switches following their attributes.

#include "UI/CGlobalSettings.h"

#include "Core/ObjectTreeFixture.h"

#include <gtest/gtest.h>

namespace {

using kep::CGlobalSettings;
using kep::CString;

// Creates one settings object through its registered creator, sets attributes on it as text and
// reads the resulting public fields. The object lives for a whole test, so a later attribute
// change has to replace what an earlier one left.
class GlobalSettingsTest : public glent::test::ObjectTreeFixture {
protected:
    void SetUp() override
    {
        ObjectTreeFixture::SetUp();
        // The entry with an empty name and null functions ends the table. Being static, the table
        // outlives this function.
        static const kep::CreatorEntry creators[] = {
            {"ui:global-settings", &kep::createObject<CGlobalSettings>, &CGlobalSettings::describeClass},
            {"", nullptr, nullptr},
        };
        ASSERT_EQ(kep::CObjectClassInfo::registerCreators(creators), nullptr);
        settings = static_cast<CGlobalSettings*>(add(root, "global-settings", "ui:global-settings"));
    }
    void apply(const char* name, const char* text)
    {
        // Unreadable texts are expected to succeed as well: a bad value leads to a fallback, not
        // to an error.
        EXPECT_EQ(settings->setAttribute(CString(name), CString(text), true), nullptr);
    }

    CGlobalSettings* settings = nullptr;
};

TEST_F(GlobalSettingsTest, PrecisionsBecomeGeometricFactors)
{
    struct Case {
        const char* attr;
        const char* text;
        // A pointer to member lets one table and one loop check three different fields.
        double CGlobalSettings::*field;
        double factor;
    };
    // The factor is start * (end / start)^p. For dragging the ratio is 0.001 / 0.05 = 0.02, so p =
    // 0.5 gives 0.05 * 0.141421 = 0.0070711 and p = 2 gives 0.05 * 0.0004 = 0.00002.
    const Case cases[] = {
        {"drag-precision", "0", &CGlobalSettings::dragFactor, 0.05},
        {"drag-precision", "1", &CGlobalSettings::dragFactor, 0.001},
        {"drag-precision", "0.5", &CGlobalSettings::dragFactor, 0.0070711},
        {"drag-precision", "0.8", &CGlobalSettings::dragFactor, 0.0021867},
        {"drag-precision", "2", &CGlobalSettings::dragFactor, 0.00002}, // extrapolated, not clamped
        {"mouse-wheel-precision", "0", &CGlobalSettings::wheelFactor, 0.2},
        {"mouse-wheel-precision", "1", &CGlobalSettings::wheelFactor, 0.005},
        {"mouse-wheel-precision", "0.5", &CGlobalSettings::wheelFactor, 0.0316228},
        {"shift-key-precision", "0", &CGlobalSettings::shiftKeyFactor, 0.6666667},
        {"shift-key-precision", "1", &CGlobalSettings::shiftKeyFactor, 0.1},
        {"shift-key-precision", "0.5", &CGlobalSettings::shiftKeyFactor, 0.2581989},
        // Not a number: p = 0, the end-point factor.
        {"drag-precision", "fast", &CGlobalSettings::dragFactor, 0.05},
        {"mouse-wheel-precision", "", &CGlobalSettings::wheelFactor, 0.2},
        {"shift-key-precision", "x", &CGlobalSettings::shiftKeyFactor, 0.6666667},
    };
    // Row order matters for the fallbacks: the drag factor stands at 0.00002 when "fast" arrives,
    // so reading 0.05 proves it was set anew and not merely left alone.
    for (const Case& c : cases) {
        apply(c.attr, c.text);
        // The tolerance is half a unit of the seventh decimal.
        EXPECT_NEAR(settings->*c.field, c.factor, 5e-8) // the table holds 7 decimals
            << c.attr << " " << c.text;
    }
}

TEST_F(GlobalSettingsTest, SwitchesAndTheFrameRateFollowTheirAttributes)
{
    // These two are checked before any attribute is set, so they pin the defaults.
    EXPECT_TRUE(settings->showKnobLabels);
    EXPECT_FALSE(settings->tabletMode);
    apply("tablet-mode", "true");
    apply("show-knob-labels", "false");
    apply("radial-knob-mode", "true");
    apply("is-mouse-wheel-on-lists", "true");
    apply("show-virtual-keyboard", "nonsense");
    apply("frames-per-second", "40");
    EXPECT_TRUE(settings->tabletMode);
    EXPECT_FALSE(settings->showKnobLabels);
    EXPECT_TRUE(settings->radialKnobMode);
    EXPECT_TRUE(settings->isMouseWheelOnLists);
    EXPECT_FALSE(settings->showVirtualKeyboard) << "a value that is no bool counts as false";
    EXPECT_EQ(settings->framesPerSecond, 40);
    // Switching back shows that the attribute works in both directions.
    apply("tablet-mode", "false");
    EXPECT_FALSE(settings->tabletMode);
}

} // namespace
