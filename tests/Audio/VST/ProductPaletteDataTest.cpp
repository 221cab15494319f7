// The product's palette as the editor opens it: the colours, their kinds and groups, the switch
// colours the style reads, the two gradient colours, the colour list the colour editor shows, and
// the colour parameters the palette and the colour presets work on.

#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamData.h"
#include "Audio/CAudioParamStorage.h"
#include "Audio/VST/EditorTestSupport.h"
#include "UI/CDynamicColor.h"
#include "UI/CDynamicColorData.h"
#include "UI/CDynamicPalette.h"
#include "UI/CValueList.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace glent::test {
namespace {

class ProductPaletteDataTest : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        makeView();
        ASSERT_EQ(attachHeadless(), Steinberg::kResultTrue);
        ASSERT_TRUE(runUntil(10000, [&] { return parent.frames >= 1; })) << "the main window shows";
        ASSERT_NE(editor()->getUIRoot(), nullptr);
        palette = kep::CObject::castObject<kep::CDynamicPalette>(
            editor()->getUIRoot()->findObject(kep::CString("ui.palette")));
        ASSERT_NE(palette, nullptr);
    }

    // Every dynamic colour below the palette, in tree order.
    std::vector<kep::CDynamicColor*> colors() const
    {
        std::vector<kep::CDynamicColor*> found;
        std::function<void(kep::CObject*)> walk = [&](kep::CObject* o) {
            for (kep::CObject* child : o->getChildren()) {
                if (auto* color = kep::CObject::castObject<kep::CDynamicColor>(child)) {
                    found.push_back(color);
                }
                walk(child);
            }
        };
        walk(palette);
        return found;
    }

    kep::CDynamicColor* color(const char* name) const
    {
        return kep::CObject::castObject<kep::CDynamicColor>(palette->findObject(kep::CString(name)));
    }

    kep::CDynamicPalette* palette = nullptr;
};

TEST_F(ProductPaletteDataTest, HoldsTheColoursOfEachKindInTheNineGroups)
{
    int copies = 0;
    int editable = 0;
    std::vector<std::string> wrongSteps;
    const std::vector<kep::CDynamicColor*> all = colors();
    for (kep::CDynamicColor* c : all) {
        copies += c->isCopyParentColor() ? 1 : 0;
        editable += c->hasEditableValues() || c->isSwitch() ? 1 : 0;
        if (c->isCopyParentColor()) {
            EXPECT_EQ(c->getData(), nullptr) << c->getFullName().data8();
            continue;
        }
        const std::string name = c->getColorName().data8();
        const int expected = name == "Alarm" || name == "OfflineRender_Active" ? 16 : 1;
        if (c->getData() == nullptr || c->getData()->getStepCount() != expected) {
            wrongSteps.push_back(name);
        }
    }
    EXPECT_EQ(all.size(), 272u);
    EXPECT_EQ(copies, 115);
    EXPECT_EQ(editable, 90);
    EXPECT_EQ(wrongSteps, std::vector<std::string>{}) << "Alarm and OfflineRender_Active have 16 steps, all others one";

    std::vector<std::string> titles;
    for (kep::CObject* child : palette->getChildren()) {
        if (child->getTag() == "core:object" && !child->getAttrString("title").isEmpty()) {
            titles.push_back(child->getAttrString("title").data8());
        }
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Base colors", "Action control", "Selection", "Rulers",
                                                 "Control surface", "Knob", "Level meter", "Color modifiers",
                                                 "Visual features"}));
}

// The colour editor reaches a listed colour as "ui.palette.<name>": every editable colour is a
// direct child, and the list holds one item for each and a heading for each group.
TEST_F(ProductPaletteDataTest, ListsEveryEditableColourUnderItsGroupHeading)
{
    auto* list = kep::CObject::castObject<kep::CValueList>(palette->findObject(kep::CString("ui.palette.color-list")));
    ASSERT_NE(list, nullptr);
    int items = 0;
    int headings = 0;
    std::vector<std::string> unreachable;
    for (const kep::CString* text : list->getValues()) {
        const std::string item = text->data8();
        const std::size_t cut = item.rfind(';');
        if (cut == std::string::npos) {
            ++headings;
            continue;
        }
        ++items;
        const std::string name = item.substr(cut + 1);
        kep::CDynamicColor* c = color(("ui.palette." + name).c_str());
        if (c == nullptr || c->getParent() != palette) {
            unreachable.push_back(name);
        }
    }
    EXPECT_EQ(items, 90);
    EXPECT_EQ(headings, 9);
    EXPECT_EQ(unreachable, std::vector<std::string>{});
}

// The three switches the style reads: brightness 60 is on, -5 off, each edited within -5..60.
TEST_F(ProductPaletteDataTest, SwitchColoursAreOnOffFeaturesOfTheLastGroup)
{
    struct Row {
        const char* name;
        double brightness;
    };
    for (const Row& row : {Row{"ui.palette.FlatPanels", 60.0}, Row{"ui.palette.LargerPanelBorder", -5.0},
                           Row{"ui.palette.MeterInnerBorder", -5.0}}) {
        SCOPED_TRACE(row.name);
        kep::CDynamicColor* c = color(row.name);
        ASSERT_NE(c, nullptr);
        EXPECT_TRUE(c->isSwitch());
        EXPECT_TRUE(c->isBrightnessEditable());
        EXPECT_FALSE(c->isToneEditable() || c->isContrastEditable() || c->isOpacityEditable());
        EXPECT_DOUBLE_EQ(c->getInitialBrightness(), row.brightness);
        EXPECT_DOUBLE_EQ(c->getEditableBrightnessMin(), -5.0);
        EXPECT_DOUBLE_EQ(c->getEditableBrightnessMax(), 60.0);
    }
}

// The colour parameters are the instance's, global, and the palette's data item is what the
// palette's UI parameter edits.
TEST_F(ProductPaletteDataTest, ColourParametersAreGlobalParametersOfTheInstance)
{
    for (const char* name : {"plugin.modMain.uicolor-params.mode-name", "plugin.modMain.uicolor-params.palette"}) {
        SCOPED_TRACE(name);
        kep::CAudioParamEntry* entry = instance->getCollector()->getParam(kep::CString(name));
        ASSERT_NE(entry, nullptr);
        ASSERT_NE(entry->getInfo(), nullptr);
        EXPECT_TRUE(entry->getInfo()->isGlobal);
    }
    EXPECT_EQ(instance->getCollector()->getParam(kep::CString("plugin.modMain.uicolor-params.palette"))
                  ->getInfo()
                  ->format.dataType,
              kep::kParamDataRaw);
    kep::CObject* uiParam = palette->findObject(kep::CString(".ui-param-palette"));
    ASSERT_NE(uiParam, nullptr);
    EXPECT_EQ(uiParam->getAttrString("bridge"), kep::CString("ui.uicolor-palette-bridge"));
}

// A first start (an empty store) takes the "Gray" colours: the embedded palette data names every
// editable colour and no other, and the colours are computed from it.
TEST_F(ProductPaletteDataTest, AFreshStoreShowsTheGrayColours)
{
    kep::CAudioParamEntry* name = instance->getCollector()->getParam(kep::CString("plugin.modMain.uicolor-params.mode-name"));
    ASSERT_NE(name, nullptr);
    const kep::CAudioParamStorage& values = name->getValues();
    EXPECT_EQ(values.getData().getString(kep::paramKeyFromValue(values.getValues(0)[0])), kep::CString("Gray"));

    std::vector<std::string> unseen;
    for (kep::CDynamicColor* c : colors()) {
        if ((c->hasEditableValues() || c->isSwitch()) && !c->isSeenInPaletteData()) {
            unseen.push_back(c->getColorName().data8());
        }
    }
    EXPECT_EQ(unseen, std::vector<std::string>{});

    kep::CDynamicColor* panel = color("ui.palette.Panel");
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isUpdatesEnabled());
    // Tone 454545 at brightness 0 and contrast 0.5 is reached at the ramp's top entry.
    const std::uint8_t* top = panel->getStepColor(0.0)->entry(255);
    EXPECT_EQ((std::vector<int>{top[0], top[1], top[2]}), (std::vector<int>{0x45, 0x45, 0x45}));
    EXPECT_TRUE(color("ui.palette.FlatPanels")->isBrightnessPositive());
    EXPECT_FALSE(color("ui.palette.MeterInnerBorder")->isBrightnessPositive());
    // The gradient colours run from their tone to black.
    const std::uint8_t* last = color("ui.palette.LevelMeterPeakRed.Alarm")->getStepColor(1.0)->entry(255);
    EXPECT_EQ((std::vector<int>{last[0], last[1], last[2]}), (std::vector<int>{0, 0, 0}));
}

} // namespace
} // namespace glent::test
