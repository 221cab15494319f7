// The simple level meter built by its tag in an editor bound to a real instance, its listener fed
// as the visualisation exchange feeds it: thresholds, labels and colour codes, the lit fraction of
// every lamp in both modes, the layout, the painted frame at window scale 1 and 2, and the halo
// ramps.

#include "UI/Controls/CLevelMeterSimple.h"

#include "UI/Controls/LevelMeterSimpleTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace glent::test {
namespace {

using LevelMeterSimpleTest = LevelMeterSimpleFixture;

// Without gain reduction a lamp spans from the threshold before it to its own, so lamp 0 is the
// overload lamp and labels run one place behind: -96 is stored but never printed. With gain
// reduction the stored values lose their minus sign, every lamp shows its own threshold and the
// colour order is reversed.
TEST_F(LevelMeterSimpleTest, ThresholdsGiveLabelsAndLampColours)
{
    // An empty or unreadable piece counts as 0 and still makes a lamp, as the trailing semicolon
    // of 0;-6; and the x show. Labels are rounded, stored thresholds are not: -6.5 is kept but
    // shown as -7.
    const struct {
        const char* thresholds;
        const char* gainReduction;
        std::vector<double> stored;
        std::vector<std::string> labels;
        std::vector<std::int32_t> lampCodes;
    } cases[] = {
        {"0;-6;-12;-24;-48;-96", "false", {0, -6, -12, -24, -48, -96}, {"OL", "0", "-6", "-12", "-24", "-48"},
         {1, 5, 3, 3, 3, 3}},
        {"0;-6;", "false", {0, -6, 0}, {"OL", "0", "-6"}, {1, 5, 3}},
        {"0;-6.5;-12.4;x", "false", {0, -6.5, -12.4, 0}, {"OL", "0", "-7", "-12"}, {1, 5, 3, 3}},
        {"", "false", {}, {}, {}},
        {"0;-3;-6;-12", "true", {0, 3, 6, 12}, {"0", "-3", "-6", "-12"}, {3, 3, 5, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.thresholds);
        ASSERT_NE(meter(c.thresholds, {{"is-gain-reduction", c.gainReduction}}), nullptr);
        EXPECT_EQ(last->getThresholds(), c.stored);
        EXPECT_EQ(titles(*last), c.labels);
        EXPECT_EQ(last->getLampColorCodes(), c.lampCodes);
        // A halo's colour code is its lamp's code plus one: lamps 1, 5, 3 have halos 2, 6, 4.
        std::vector<std::int32_t> haloCodes;
        for (std::int32_t code : c.lampCodes) {
            haloCodes.push_back(code + 1);
        }
        EXPECT_EQ(last->getHaloColorCodes(), haloCodes);
        last->destroy();
    }

    // No thresholds: nothing to draw and no size.
    ASSERT_NE(meter(""), nullptr);
    place(last, {0.0, 0.0, 10.0, 10.0});
    EXPECT_EQ(last->getAttrDouble("compact-height"), 0.0);
    EXPECT_EQ(lampItems(), LevelMeterSimpleRows{});
}

// The lit fraction f of a lamp sets two opacities: L is 2f capped at 1, and H is 2f - 1 and never
// below 0, so the halo starts where the lamp reaches full strength. At -9 dB lamp 2 has f = 3/6,
// giving L1 and H0.
TEST_F(LevelMeterSimpleTest, LampsLightByWhereTheLevelLiesBetweenTheirThresholds)
{
    ASSERT_NE(meter("0;-6;-12;-24;-48;-96"), nullptr);
    place(last, {0.0, 0.0, 10.0, 40.0});
    const LevelMeterSimpleRows dark(6, "B");
    auto columns = [&]() {
        const LevelMeterSimpleRows items = lampItems();
        EXPECT_EQ(items.size(), 12u);
        return std::make_pair(LevelMeterSimpleRows(items.begin(), items.begin() + 6),
                              LevelMeterSimpleRows(items.begin() + 6, items.end()));
    };
    EXPECT_EQ(columns(), std::make_pair(dark, dark));

    // -9 dB: lamp 1 (0 to -6 dB) dark, lamp 2 (-6 to -12) half lit, the lamps below fully; a mono
    // signal leaves the right column dark.
    feed(0, -9.0, -9.0);
    EXPECT_EQ(columns(), std::make_pair(LevelMeterSimpleRows{"B", "B", "BH0L1", "BH1L1", "BH1L1", "BH1L1"}, dark));
    // A quarter into lamp 1 shows at half opacity without a halo; -60 dB lies three quarters into
    // the bottom lamp, whose halo shows at half opacity.
    feed(1, -4.5, -60.0);
    // From -6 up to -4.5 dB is 1.5 of 6 dB, f = 0.25, so L is 0.5 and no halo appears.
    EXPECT_EQ(columns().second, (LevelMeterSimpleRows{"B", "BL0.5", "BH1L1", "BH1L1", "BH1L1", "BH1L1"}));
    // The bottom lamp spans 48 dB, from -48 to -96, so -60 dB gives f = 36/48 = 0.75 and H = 0.5.
    feed(1, -60.0, -60.0);
    EXPECT_EQ(columns().second, (LevelMeterSimpleRows{"B", "B", "B", "B", "B", "BH0.5L1"}));

    // The overload lamp follows the peak: above 0 dB it lights, at exactly 0 dB it does not.
    feed(0, -9.0, 0.5);
    EXPECT_EQ(columns().first[0], "BH1L1");
    // Fed in linear units so that the converted peak lands on 0 dB exactly, which tells a strict
    // comparison from one that includes 0.
    feedLevelMeter(*last, {.channel = 0, .level = 0.1, .peak = 1.0 - 1e-15});
    ASSERT_EQ(last->getChannelPeak(0), 0.0) << "with the converter's 1e-15 this reads exactly 0 dB";
    EXPECT_EQ(columns().first[0], "B");

    // Without fresh data both columns go dark.
    last->getListeners()[0]->onVizReset();
    EXPECT_EQ(columns(), std::make_pair(dark, dark));
}

// The steps build on one another, so their order matters: each record is compared with what the
// meter already shows. From -9 to -9.5 dB the L of lamp 2 falls from 1 to 2 * 2.5/6 = 0.83 and the
// meter redraws, while -100 and -130 dB both lie below -96 and leave the same dark lamps.
TEST_F(LevelMeterSimpleTest, ARecordRedrawsTheMeterOnlyWhenALampShowsDifferently)
{
    ASSERT_NE(meter("0;-6;-12;-24;-48;-96"), nullptr);
    place(last, {0.0, 0.0, 10.0, 40.0});
    const struct {
        const char* what;
        double level; // linear
        double peak;
        bool redraws;
    } steps[] = {
        {"silence on a dark meter", 0.0, 0.0, false},
        {"silence again", 0.0, 0.0, false},
        {"-9 dB", levelMeterSimpleLinear(-9.0), levelMeterSimpleLinear(-9.0), true},
        {"the same level again", levelMeterSimpleLinear(-9.0), levelMeterSimpleLinear(-9.0), false},
        {"a peak that moves below 0 dB", levelMeterSimpleLinear(-9.0), levelMeterSimpleLinear(-2.0), false},
        {"a level 0.5 dB lower", levelMeterSimpleLinear(-9.5), levelMeterSimpleLinear(-2.0), true},
        {"below the lowest lamp", levelMeterSimpleLinear(-100.0), levelMeterSimpleLinear(-100.0), true},
        {"further below it", levelMeterSimpleLinear(-130.0), levelMeterSimpleLinear(-130.0), false},
        {"a peak over 0 dB", levelMeterSimpleLinear(-130.0), levelMeterSimpleLinear(1.0), true},
        {"the peak held", levelMeterSimpleLinear(-130.0), levelMeterSimpleLinear(1.0), false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        // Cleared before each record, so the flag read afterwards comes from this record alone.
        last->clearDirty();
        feedLevelMeter(*last, {.channel = 0, .level = step.level, .peak = step.peak});
        EXPECT_EQ(last->isWholeDirty(), step.redraws);
    }
    // The data going away darkens the overload lamp.
    last->clearDirty();
    // The last step left only lamp 0 lit, by a peak of 1 dB, so this redraw comes from that lamp
    // alone.
    last->getListeners()[0]->onVizReset();
    EXPECT_TRUE(last->isWholeDirty());
    last->clearDirty();
    last->getListeners()[0]->onVizReset();
    EXPECT_FALSE(last->isWholeDirty()) << "a dark meter reset again";
}

// Lamp 0 is lit even in a column without data. The 5.25 dB fill the 0 to 3 dB lamp, reach (5.25 -
// 3) / 3 = 0.75 of the next, hence H0.5, and stop short of the 6 to 12 dB lamp.
TEST_F(LevelMeterSimpleTest, GainReductionFillsFromTheTopWithTheTopLampAlwaysLit)
{
    ASSERT_NE(meter("0;-3;-6;-12", {{"is-gain-reduction", "true"}}), nullptr);
    place(last, {0.0, 0.0, 10.0, 40.0});
    feed(0, -5.25, -5.25); // 5.25 dB of reduction: three quarters of the -3 to -6 dB lamp
    const LevelMeterSimpleRows items = lampItems();
    EXPECT_EQ(items, (LevelMeterSimpleRows{"BH1L1", "BH1L1", "BH0.5L1", "B", "BH1L1", "B", "B", "B"}))
        << "the right column has no data: only its top lamp";
    // The colours run the other way: the bottom lamp is the red one.
    EXPECT_EQ(last->getLampColorCodes().back(), 1);
}

// The compact size and the labels' sizes and borders stay in unscaled units, while steps and
// origins grow with the window scale. The Y origin is top 20 plus spread 2, moved by half the
// difference between the row step 8.7 and the image height 10: 21.35 at scale 1 and 42.7 at scale
// 2.
TEST_F(LevelMeterSimpleTest, LayoutFollowsTheBackImageLabelWidthAndLampDistance)
{
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        setWindowScale(scale);
        ASSERT_NE(meter("0;-6;-12;-24;-48;-96",
                        {{"label-width", "16"}, {"lamp-distance-y", "0.87"}, {"spread", "2"}},
                        "levelmeterproduct"),
                  nullptr);
        place(last, {10.0 * scale, 20.0 * scale, 44.0 * scale, 60.0 * scale});
        EXPECT_NEAR(last->getAttrDouble("compact-width"), (2.0 * 12.0 + 16.0), 1e-9);
        EXPECT_NEAR(last->getAttrDouble("compact-height"), 0.87 * 10.0 * 6.0, 1e-9);
        EXPECT_NEAR(last->getColumnStep(), 28.0 * scale, 1e-9);
        EXPECT_NEAR(last->getRowStep(), 8.7 * scale, 1e-9);
        EXPECT_NEAR(last->getXOrigin(), 12.0 * scale, 1e-9);
        EXPECT_NEAR(last->getYOrigin(), 22.0 * scale + (8.7 - 10.0) * scale / 2.0, 1e-9);
        std::vector<std::string> borders;
        for (const kep::CObject* label : last->getLabels()) {
            borders.push_back(lowBytes(label->getAttrString("outer-border")));
            EXPECT_NEAR(label->getAttrDouble("height"), 8.7, 1e-9);
            EXPECT_NEAR(label->getAttrDouble("width"), 40.0, 1e-9);
        }
        EXPECT_EQ(borders, (std::vector<std::string>{"T0.0000", "T8.7000", "T17.4000", "T26.1000", "T34.8000",
                                                     "T43.5000"}));
        last->destroy();
    }
}

TEST_F(LevelMeterSimpleTest, AFrameAtWindowScaleOneAndTwo)
{
    ASSERT_NE(meter("0;-6;-12"), nullptr);
    feed(0, -3.0, 1.0);
    EXPECT_EQ(paintMap({0.0, 0.0, 10.0, 18.0}), kLevelMeterSimpleFrame);
    EXPECT_EQ(last->getAttrDouble("compact-width"), 10.0);
    EXPECT_EQ(last->getAttrDouble("compact-height"), 18.0);
    last->destroy();

    setWindowScale(2.0);
    ASSERT_NE(meter("0;-6;-12"), nullptr);
    feed(0, -3.0, 1.0);
    // Every pixel of the scale 1 frame must become a 2 x 2 block, so each character and then each
    // row is doubled.
    LevelMeterSimpleRows doubled;
    for (const std::string& row : kLevelMeterSimpleFrame) {
        std::string wide;
        for (const char c : row) {
            wide += std::string(2, c);
        }
        doubled.push_back(wide);
        doubled.push_back(wide);
    }
    EXPECT_EQ(paintMap({0.0, 0.0, 20.0, 36.0}), doubled);
}

// The level and the peak light the whole left column, yet the rows around its lamps stay empty: no
// halo is painted.
TEST_F(LevelMeterSimpleTest, AMissingRangeDrawsImageZero)
{
    ASSERT_NE(meter("0;-6;-12", {}, "levelmeternolamp"), nullptr);
    feed(0, -3.0, 1.0);
    const LevelMeterSimpleRows expected = {
        "..........", "RRRR..bbbb", "RRRR..bbbb", "RRRR..bbbb", "RRRR..bbbb", "..........",
        "..........", "YYYY..bbbb", "YYYY..bbbb", "YYYY..bbbb", "YYYY..bbbb", "..........",
        "..........", "GGGG..bbbb", "GGGG..bbbb", "GGGG..bbbb", "GGGG..bbbb", "..........",
    };
    EXPECT_EQ(paintMap({0.0, 0.0, 10.0, 18.0}), expected);
}

// The change count tells a rebuild from reuse: preparing twice with one colour must leave it at 1,
// and writing the same colour into the palette again must not raise it.
TEST_F(LevelMeterSimpleTest, AHaloRampIsRebuiltOnlyWhenItsColourChanges)
{
    ASSERT_NE(meter("0;-6;-12"), nullptr);
    place(last, {0.0, 0.0, 10.0, 18.0});
    feed(0, -3.0, 1.0); // the red lamp and its halo lit
    const kep::CColor& redHalo = last->getHaloRamp(0);
    EXPECT_EQ(redHalo.ramp(), nullptr);
    prepareFrame(last);
    prepareFrame(last);
    EXPECT_EQ(redHalo.changeCount(), 1);
    const auto top = [&] {
        const std::uint8_t* e = redHalo.entry(255);
        return Pixel{e[0], e[1], e[2], e[3]};
    };
    EXPECT_EQ(top(), kLevelMeterSimpleRedHalo);

    // The palette entry is changed in place and the meter is not told; the next prepareFrame has
    // to find the new colour by itself.
    kep::CColor* red = palette->findColor(kep::CString("LevelMeterPeakRed"), 0.0);
    red->buildLinearRamp(1, 0, 200);
    prepareFrame(last);
    prepareFrame(last);
    EXPECT_EQ(redHalo.changeCount(), 2);
    EXPECT_EQ(top(), (Pixel{128, 120, 100, 255}));
    red->buildLinearRamp(1, 0, 200); // the same colour again
    prepareFrame(last);
    EXPECT_EQ(redHalo.changeCount(), 2);
}

} // namespace
} // namespace glent::test
