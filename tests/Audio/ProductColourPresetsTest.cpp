// The product's ready-made colour presets, the embedded default of the global store's
// "uicolor-presets": one unnamed bank of fifteen presets named with the colour registry's own id,
// Gray first and equal to the palette a first start shows; in the editor each one lists in a quick
// preset selector over the colour registry and applies both colour parameters through it.

#include "Audio/CAudioParamData.h"
#include "Audio/CAudioParamStorage.h"
#include "Audio/ProductPluginFixture.h"
#include "Audio/VST/EditorTestSupport.h"
#include "Core/CAppData.h"
#include "Core/CAppDataGlobal.h"
#include "Core/CAppDataLocal.h"
#include "Core/CAttrMap.h"
#include "Core/CMemoryReader.h"
#include "UI/CDynamicColor.h"
#include "UI/CPresetManager.h"
#include "UI/CWindowSharedData.h"
#include "UI/Controls/CQuickPresetSelector.h"
#include "support/ColourParamSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace glent::test {
namespace {

constexpr int kColourPresetCount = 15;

std::string colourPresetsBytes(const kep::CBuffer<std::uint8_t>& buffer)
{
    return std::string(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(buffer.size()));
}

// The one value of a saved entry (its full name, then a one-element storage): the text of
// "mode-name", the bytes of "palette".
std::string colourPresetsEntryValue(const kep::CAudioPreset& preset, const char* key)
{
    const auto* node = preset.params.find(kep::CString(key));
    if (node == nullptr) {
        ADD_FAILURE() << "no entry " << key << " in " << preset.name.data8();
        return std::string();
    }
    kep::CMemoryReader reader(node->value.data(), node->value.size());
    kep::CString name;
    const bool isText = std::string(key) == "mode-name";
    kep::CAudioParamStorage storage;
    storage.format(kep::CAudioParamFormat{1, isText ? kep::kParamDataString : kep::kParamDataRaw, false, false});
    if (reader.readString(name) != nullptr || storage.load(reader) != nullptr || storage.getGroupCount() < 1 ||
        storage.getElementCount(0) < 1) {
        ADD_FAILURE() << "entry " << key << " of " << preset.name.data8() << " does not read";
        return std::string();
    }
    const std::int32_t item = kep::paramKeyFromValue(storage.getValues(0)[0]);
    return isText ? storage.getData().getString(item).data8() : colourPresetsBytes(storage.getData().getRaw(item));
}

// The tones of palette data by colour name, read as the palette reads them (version 1, records up
// to the empty name).
std::map<std::string, std::int32_t> colourPresetsTones(const std::string& data)
{
    std::map<std::string, std::int32_t> tones;
    kep::CMemoryReader reader(data.data(), static_cast<std::int32_t>(data.size()));
    std::uint32_t version = 0;
    EXPECT_EQ(reader.readValue(version), nullptr);
    EXPECT_EQ(version, 1u);
    for (;;) {
        kep::CString name;
        double numbers[3] = {};
        std::int32_t tone[3] = {};
        if (reader.readString(name) != nullptr || name.isEmpty()) {
            break;
        }
        for (double& n : numbers) {
            EXPECT_EQ(reader.readValue(n), nullptr);
        }
        for (std::int32_t& t : tone) {
            EXPECT_EQ(reader.readValue(t), nullptr);
        }
        tones[name.data8()] = tone[0];
    }
    return tones;
}

// The embedded list as the preset windows read it into banks.
void colourPresetsEmbedded(kep::CObjArray<kep::CAudioPresetBank>& banks)
{
    bool replaced = false;
    kep::CErrorPtr err(kep::CPresetManager::loadStoredBanks(kep::CAppData::globalStore(),
                                                            kep::CString("uicolor-presets"), true, banks, replaced));
    EXPECT_EQ(err, nullptr) << kep::errorToText(err.get()).data8();
    EXPECT_TRUE(replaced) << "the global store answers its embedded default";
}

using ProductColourPresets = ProductPluginFixture;

TEST_F(ProductColourPresets, AreOneUnnamedBankOfFifteenNamedWithTheColourRegistrysIdGrayFirst)
{
    auto* colours = dynamic_cast<kep::CAudioParamRegistry*>(plugin->findObject(".param-registry-uicolor"));
    ASSERT_NE(colours, nullptr);
    const std::string id = lowBytes(colours->getId());
    ASSERT_FALSE(id.empty());

    kep::CObjArray<kep::CAudioPresetBank> banks;
    colourPresetsEmbedded(banks);
    ASSERT_EQ(banks.count(), 1);
    EXPECT_TRUE(banks[0]->name.isEmpty());
    ASSERT_EQ(banks[0]->presets.count(), kColourPresetCount);
    std::set<std::string> names;
    for (const kep::CAudioPreset* preset : banks[0]->presets) {
        const std::string stored = preset->name.data8();
        SCOPED_TRACE(stored);
        const std::string display = kep::CPresetManager::presetDisplayName(preset->name).data8();
        EXPECT_EQ(stored, id + ":" + display) << "the registry's id before the colon";
        EXPECT_TRUE(names.insert(display).second) << "names differ";
        EXPECT_EQ(preset->params.count(), 2);
        EXPECT_EQ(colourPresetsEntryValue(*preset, "mode-name"), display);
        EXPECT_FALSE(colourPresetsTones(colourPresetsEntryValue(*preset, "palette")).empty());
    }
    EXPECT_EQ(std::string(banks[0]->presets[0]->name.data8()), id + ":Gray");

    // Gray is the palette a first start shows.
    kep::CBuffer<std::uint8_t> firstStart;
    kep::CAppData::localStore()->load(kep::CString("uicolor-palette"), firstStart, kep::kBlockIdData, true);
    EXPECT_GT(firstStart.size(), 0);
    EXPECT_EQ(colourPresetsEntryValue(*banks[0]->presets[0], "palette"), colourPresetsBytes(firstStart));
}

// The settings window's colour row (a quick preset selector over the colour registry): its rows are
// the fifteen names in order, and choosing one sets both colour parameters to that preset's values
// (no entry refused) and the palette's colours to its tones.
class ProductColourPresetsEditor : public EditorTest {};

TEST_F(ProductColourPresetsEditor, EachListsInAQuickPresetSelectorAndAppliesThroughTheColourRegistry)
{
    makeView();
    ASSERT_EQ(attachHeadless(), Steinberg::kResultTrue);
    ASSERT_TRUE(runUntil(10000, [&] { return parent.frames >= 1; })) << "the main window shows";
    kep::CView* mainWindow = editor()->getRenderer()->getRootView();
    ASSERT_NE(mainWindow, nullptr);

    kep::CErrorPtr err(mainWindow->getWindowSharedData()->openWindow(
        mainWindow->getFullName(), kep::CString("ui:win-settings"), kep::CString("settings"), kep::CAttrMap(),
        kep::CString(), false));
    ASSERT_EQ(err, nullptr) << kep::errorToText(err.get()).data8();
    kep::CQuickPresetSelector* selector = nullptr;
    ASSERT_TRUE(runUntil(5000, [&] {
        selector = dynamic_cast<kep::CQuickPresetSelector*>(
            editor()->getUIRoot()->findObject(kep::CString("ui.main-window.settings.colors.selector")));
        return selector != nullptr && selector->getPresetNames().count() > 0;
    })) << "the settings window's colour row lists the stored presets";

    kep::CObjArray<kep::CAudioPresetBank> banks;
    colourPresetsEmbedded(banks);
    ASSERT_EQ(banks.count(), 1);
    ASSERT_EQ(banks[0]->presets.count(), kColourPresetCount);
    std::vector<std::string> names;
    for (const kep::CAudioPreset* preset : banks[0]->presets) {
        names.push_back(kep::CPresetManager::presetDisplayName(preset->name).data8());
    }
    std::vector<std::string> rows;
    for (const kep::CString* name : selector->getPresetNames()) {
        rows.push_back(name->data8());
    }
    EXPECT_EQ(rows, names);

    kep::CAudioParamEntry* modeName = colourParam(instance->getCollector(), "mode-name");
    kep::CAudioParamEntry* palette = colourParam(instance->getCollector(), "palette");
    ASSERT_NE(modeName, nullptr);
    ASSERT_NE(palette, nullptr);
    auto* panel =
        dynamic_cast<kep::CDynamicColor*>(editor()->getUIRoot()->findObject(kep::CString("ui.palette.Panel")));
    ASSERT_NE(panel, nullptr);
    std::set<std::string> panelTones;
    // Back to Gray at the end: the last choice changes something too.
    for (int i : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0}) {
        const kep::CAudioPreset& preset = *banks[0]->presets[i];
        SCOPED_TRACE(names[static_cast<std::size_t>(i)]);
        const std::string data = colourPresetsEntryValue(preset, "palette");
        kep::CAttrMap args;
        args.setFromString("selected-list", kep::CString(kep::CQuickPresetSelector::kPresetList));
        args.setInt("selected-index", i);
        err.reset(selector->runEvent(kep::CString("popup-result"), args));
        ASSERT_EQ(err, nullptr) << kep::errorToText(err.get()).data8();
        EXPECT_TRUE(runUntil(5000, [&] {
            return firstParamValue(modeName) == names[static_cast<std::size_t>(i)] && firstParamValue(palette) == data;
        })) << "both parameters take the preset's values";
        const std::int32_t tone = colourPresetsTones(data).at("Panel");
        char hex[8];
        std::snprintf(hex, sizeof hex, "%06x", static_cast<unsigned>(tone));
        EXPECT_TRUE(runUntil(2000, [&] { return std::string(panel->getAttrString("tone").data8()) == hex; }))
            << "the palette shows the preset's Panel " << hex;
        panelTones.insert(hex);
    }
    EXPECT_EQ(panelTones.size(), static_cast<std::size_t>(kColourPresetCount)) << "every preset has its own panels";
}

} // namespace
} // namespace glent::test
