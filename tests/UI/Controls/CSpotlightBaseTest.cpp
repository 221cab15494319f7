/*
 * Creates spotlights with given attributes, then checks either the pixels they paint over a plain
 * background or the centre and radius they work out. The fixture defines the light's colour before
 * any control refers to it. One helper creates, places and prepares a light, in that order,
 * because the geometry is taken when the area is updated; a second helper adds a fixed centre and
 * radius and paints the result into a 100 x 100 sector. The remaining tests cover when the
 * geometry is refreshed and whether painting with four threads gives the same picture as one.
 */
#include "UI/Controls/CSpotlightBase.h"

#include "UI/Controls/ControlTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace glent::test {
namespace {

const Pixel kSpotlightBlack{0, 0, 0, 255};

class SpotlightBaseTest : public ControlFixture {
protected:
    void SetUp() override
    {
        ControlFixture::SetUp();
        setColour("SpotlightColor", 255, 255, 255);
    }

    // A white spotlight of brightness 1 with attrs added, in a view at (x, y) of width x height.
    kep::CSpotlightBase* spotlight(const Attrs& attrs, const kep::CRectD& rect, const char* name = "s")
    {
        Attrs all{{"brightness", "1"}, {"color", "SpotlightColor"}};
        // Later entries win over earlier ones of the same name, so a test can replace the default
        // brightness by passing its own.
        all.insert(all.end(), attrs.begin(), attrs.end());
        auto* light = control<kep::CSpotlightBase>("ui:spotlight-base", all, name);
        if (light != nullptr) {
            place(light, rect);
            prepareFrame(light);
        }
        return light;
    }

    // The light at 50, 50 with radius 20, painted over 100 x 100 window pixels of background.
    std::unique_ptr<kep::CSector> paintLight(const Attrs& attrs, const Pixel& background = kSpotlightBlack)
    {
        Attrs all{{"center-x", "50"}, {"center-y", "50"}, {"radius", "20"}};
        all.insert(all.end(), attrs.begin(), attrs.end());
        kep::CSpotlightBase* light = spotlight(all, {0.0, 0.0, 100.0, 100.0});
        EXPECT_NE(light, nullptr);
        // The callers use the result without a null check, so a failed creation, already reported
        // above, still gives them a small sector of plain background.
        return light != nullptr ? paintSector(light, 0, 0, 100, 100, background) : testSector(0, 0, 1, 1, background);
    }
};

TEST_F(SpotlightBaseTest, TheLightFallsOffSmoothlyFromItsCentre)
{
    auto sector = paintLight({});
    EXPECT_EQ(pixelOf(sector->bitmap, 50, 50), (Pixel{255, 255, 255, 255}));
    // One radius away the weight is 3434 of 32768; two radii away 56, which leaves black black.
    EXPECT_EQ(pixelOf(sector->bitmap, 70, 50), (Pixel{26, 26, 26, 255}));
    // Over black, the byte is the weight's share of 255: 255 * 3434 / 32768 is 26.7, stored as 26.
    // Straight up must match straight right, since the distance is the same.
    EXPECT_EQ(pixelOf(sector->bitmap, 50, 30), (Pixel{26, 26, 26, 255}));
    // 255 * 56 / 32768 is about 0.4, which falls to 0.
    EXPECT_EQ(pixelOf(sector->bitmap, 90, 50), kSpotlightBlack);
}

TEST_F(SpotlightBaseTest, StrengthComesFromBrightnessAndColourOpacityNotFromDrawOpacity)
{
    const std::vector<std::uint8_t> full = pixelsOf(*paintLight({{"draw-opacity", "1"}}));
    EXPECT_EQ(pixelsOf(*paintLight({{"draw-opacity", "0.45"}})), full);

    // Brightness 2 asks for twice full light: bytes stop at the light's value instead of wrapping.
    const Pixel grey{100, 100, 100, 255};
    EXPECT_EQ(pixelOf(paintLight({{"brightness", "2"}}, grey)->bitmap, 50, 50), (Pixel{255, 255, 255, 255}));
    // A negative brightness leaves the pixels as they were.
    EXPECT_TRUE(changedPixels(paintLight({{"brightness", "-1"}}, grey)->bitmap, grey).empty());
}

TEST_F(SpotlightBaseTest, ARadiusOfZeroOrLessDrawsNothing)
{
    // "abc" does not parse and counts as 0, so it takes the same path as a zero radius.
    for (const char* radius : {"0", "-5", "abc"}) {
        EXPECT_TRUE(changedPixels(paintLight({{"radius", radius}})->bitmap, kSpotlightBlack).empty()) << radius;
    }
}

TEST_F(SpotlightBaseTest, GeometryTextsArePercentagesOfTheirBasesOrLayoutUnits)
{
    setWindowScale(2.0);
    place(window, {0.0, 0.0, 400.0, 300.0});
    // The last three numbers are the expected results in window pixels. In the cases below, 30%
    // across is 90 of the view's 300 or 120 of the window's 400. At scale 2, centre 10 and offset
    // -40 give 20 - 80 = -60. An offset of -75% uses the view's position (100, 40), giving -75 and
    // -30. The radius takes 50% of the larger side, 300. A text with a wrong ending such as "12px"
    // gives 0, not 12.
    struct Case {
        const char* name;
        Attrs attrs;
        double centerX, centerY, radius;
    };
    // The view lies at (100, 40) with 300 x 100 window pixels.
    const Case cases[] = {
        {"centre percentages of the view", {{"center-x", "30%"}, {"center-y", "50%"}}, 90.0, 50.0, 0.0},
        {"centre percentages of the window", {{"center-x", "30%"}, {"center-y", "20%"}, {"use-window-size-center", "true"}}, 120.0, 60.0, 0.0},
        {"layout units at scale 2", {{"center-x", "10"}, {"offset-x", "-40"}, {"radius", "5"}}, -60.0, 0.0, 10.0},
        {"offsets take the view's position", {{"offset-x", "-75%"}, {"offset-y", "-75%"}}, -75.0, -30.0, 0.0},
        {"radius of the larger side", {{"radius", "50%"}}, 0.0, 0.0, 150.0},
        {"texts that do not parse", {{"center-x", "x%"}, {"center-y", "12px"}, {"radius", "%"}}, 0.0, 0.0, 0.0},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "s" + std::to_string(n++);
        kep::CSpotlightBase* light = spotlight(c.attrs, {100.0, 40.0, 300.0, 100.0}, name.c_str());
        ASSERT_NE(light, nullptr) << c.name;
        EXPECT_DOUBLE_EQ(light->getCenterX(), c.centerX) << c.name;
        EXPECT_DOUBLE_EQ(light->getCenterY(), c.centerY) << c.name;
        EXPECT_DOUBLE_EQ(light->getRadius(), c.radius) << c.name;
    }
}

TEST_F(SpotlightBaseTest, TheGeometryFollowsAreaUpdatesOnly)
{
    kep::CSpotlightBase* light = spotlight({{"center-x", "50%"}}, {0.0, 0.0, 100.0, 10.0});
    ASSERT_NE(light, nullptr);
    EXPECT_DOUBLE_EQ(light->getCenterX(), 50.0);
    kep::CErrorPtr err(light->setAttribute(kep::CString("center-x"), kep::CString("10%"), true));
    ASSERT_EQ(err, nullptr);
    prepareFrame(light);
    EXPECT_DOUBLE_EQ(light->getCenterX(), 50.0) << "no area update yet";
    // Placing the view again brings in the new text and the new width together: 10% of 200 is 20,
    // where the old text would have given 100.
    place(light, {0.0, 0.0, 200.0, 10.0});
    prepareFrame(light);
    EXPECT_DOUBLE_EQ(light->getCenterX(), 20.0);
}

TEST_F(SpotlightBaseTest, ParallelSectorsPaintAsOne)
{
    // The light's centre is inside the view and its falloff spans the full height, so the rows
    // differ from one another.
    kep::CSpotlightBase* light =
        spotlight({{"center-x", "30"}, {"center-y", "8"}, {"radius", "20"}}, {0.0, 0.0, 64.0, 16.0});
    ASSERT_NE(light, nullptr);
    expectFourThreadsPaintAsOne(light, 16, Pixel{40, 80, 120, 255});
}

} // namespace
} // namespace glent::test
