#pragma once
// The simple level meter for tests: meters built by their tag in an editor bound to a real
// instance, with synthetic lamp image sets and palette colours, their listener fed as the
// visualisation exchange feeds it, their prepared items summarised per lamp and their frames
// painted as pixel maps.

#include "UI/Controls/CLevelMeterSimple.h"
#include "UI/Controls/ControlTestSupport.h"
#include "UI/LevelMeterTestSupport.h"
#include "UI/ParamBindingTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace glent::test {

using LevelMeterSimpleRows = std::vector<std::string>;

inline const Pixel kLevelMeterSimpleBack{40, 40, 40, 255};
inline const Pixel kLevelMeterSimpleRed{201, 0, 0, 255};
inline const Pixel kLevelMeterSimpleZone1{1, 200, 0, 255};
inline const Pixel kLevelMeterSimpleZone2{201, 200, 0, 255};
// The halos: red / 2 + 127.5, green / 2 + 120, blue / 2 of their lamp colours (odd reds keep the
// halves off the rounding edge).
inline const Pixel kLevelMeterSimpleRedHalo{228, 120, 0, 255};
inline const Pixel kLevelMeterSimpleZone1Halo{128, 220, 0, 255};
inline const Pixel kLevelMeterSimpleZone2Halo{228, 220, 0, 255};

inline double levelMeterSimpleLinear(double db)
{
    return std::pow(10.0, db / 20.0);
}

// "shared::is.levelmetersimple": "Back" and "Halo" 4 x 4, "Lamp" 2 x 2 (all opaque, one-byte
// layers tinted by their colour); "shared::is.levelmeternolamp" lacks the "Lamp" range;
// "shared::is.levelmeterproduct" has the product's 12 x 10 lamp images. The palette holds the
// meter's colours under the base colour "LevelMeter".
class LevelMeterSimpleFixture : public LevelMeterFixtureOn<ControlFixtureOn<ParamBindingWindowFixture>> {
protected:
    void SetUp() override
    {
        LevelMeterFixtureOn<ControlFixtureOn<ParamBindingWindowFixture>>::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        const auto solid = [](std::int32_t index, std::int32_t w, std::int32_t h) {
            return TestImageSpec{index, w, h, {TestLayerSpec{1, 0, Pixel{255, 255, 255, 255}, {}}}};
        };
        const std::vector<TestImageSpec> lamps = {solid(0, 4, 4), solid(1, 4, 4), solid(2, 2, 2)};
        ASSERT_NE(addImageSet("levelmetersimple", {lamps, {{"Back", 0, 0}, {"Halo", 1, 1}, {"Lamp", 2, 2}}}), nullptr);
        ASSERT_NE(addImageSet("levelmeternolamp", {lamps, {{"Back", 0, 0}, {"Halo", 1, 1}}}), nullptr);
        ASSERT_NE(addImageSet("levelmeterproduct", {{solid(0, 12, 10), solid(1, 12, 10), solid(2, 12, 10)},
                                                    {{"Back", 0, 0}, {"Halo", 1, 1}, {"Lamp", 2, 2}}}),
                  nullptr);
        setColour("Action", 40, 40, 40);
        setColour("LevelMeterPeakRed", 201, 0, 0);
        setColour("LevelMeterZone1", 1, 200, 0);
        setColour("LevelMeterZone2", 201, 200, 0);
        setColour("LevelMeterZone3", 0, 0, 200);
        setColour("Disabled", 90, 90, 90);
        setColour("DisabledText", 30, 30, 30);
    }

    // A meter of thresholds with 2-point labels between the columns and rows 1.5 lamps apart.
    kep::CLevelMeterSimple* meter(const char* thresholds, Attrs more = {}, const char* set = "levelmetersimple")
    {
        Attrs attrs = {{"image-set", std::string("shared::is.") + set},
                       {"color", "LevelMeter"},
                       {"label-tag", "ui:caption"},
                       {"label-width", "2"},
                       {"lamp-distance-y", "1.5"},
                       {"thresholds", thresholds},
                       {"combo-mode", "sum"},
                       {"combo-mode-peak", "max"},
                       {"accept-single-band", "-1"},
                       {"group-selector", "ui.groupsel"}};
        attrs.insert(attrs.end(), more.begin(), more.end());
        last = control<kep::CLevelMeterSimple>(
            "ui:level-meter-simple", attrs, "meter", nullptr,
            {levelMeterListenerNode()});
        return last;
    }

    // Hands the channel's level and peak (dB) to the meter's listener.
    void feed(std::int32_t channel, double levelDb, double peakDb)
    {
        feedLevelMeter(*last, {.channel = channel, .level = levelMeterSimpleLinear(levelDb),
                               .peak = levelMeterSimpleLinear(peakDb)});
    }

    // Each lamp's prepared items, left column then right: "B" the background, then "H" and "L"
    // with their opacities.
    LevelMeterSimpleRows lampItems()
    {
        prepareFrame(last);
        LevelMeterSimpleRows out;
        for (const kep::CLevelMeterSimple::DrawItem& item : last->getDrawItems()) {
            if (item.part == kep::CLevelMeterSimple::kPartBack) {
                out.emplace_back("B");
                continue;
            }
            char text[32];
            // Rounded to 1e-6: levels pass through dB conversions.
            std::snprintf(text, sizeof text, "%c%g", item.part == kep::CLevelMeterSimple::kPartHalo ? 'H' : 'L',
                          std::round(item.opacity * 1e6) / 1e6);
            out.back() += text;
        }
        return out;
    }

    static std::vector<std::string> titles(const kep::CLevelMeterSimple& m)
    {
        std::vector<std::string> out;
        for (const kep::CObject* label : m.getLabels()) {
            EXPECT_EQ(lowBytes(label->getName()).rfind("label", 0), 0u) << "made under the name \"label\"";
            out.push_back(lowBytes(label->getAttrString("title")));
        }
        return out;
    }

    std::vector<std::string> paintMap(const kep::CRectD& total)
    {
        return pixelMap(*paintControl(last, total),
                        {{kLevelMeterSimpleBack, 'b'},
                         {kLevelMeterSimpleRed, 'R'},
                         {kLevelMeterSimpleRedHalo, 'r'},
                         {kLevelMeterSimpleZone1, 'G'},
                         {kLevelMeterSimpleZone1Halo, 'g'},
                         {kLevelMeterSimpleZone2, 'Y'},
                         {kLevelMeterSimpleZone2Halo, 'y'}});
    }

    kep::CLevelMeterSimple* last = nullptr;
};

// Left column: level -3 dB and peak +1 dB light the overload lamp (red, with its halo), half of
// lamp 1 (yellow, no halo) and all of lamp 2 (green with its halo); the right column has no data.
inline const LevelMeterSimpleRows kLevelMeterSimpleFrame = {
    "..........", "RRrr..bbbb", "RRrr..bbbb", "rrrr..bbbb", "rrrr..bbbb", "..........",
    "..........", "YYbb..bbbb", "YYbb..bbbb", "bbbb..bbbb", "bbbb..bbbb", "..........",
    "..........", "GGgg..bbbb", "GGgg..bbbb", "gggg..bbbb", "gggg..bbbb", "..........",
};

} // namespace glent::test
