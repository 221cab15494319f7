// The product's parameter data in the embedded "SharedData.xml": the plug-in template's registries
// and host-visible parameters, and every factory preset applied over the authored definitions
// without a value outside its parameter's range.

#include "Audio/ProductPluginFixture.h"
#include "Audio/CAudioExtParamList.h"
#include "Audio/CAudioInterfaceBase.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamDef.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/VST/ModuleDescription.h"
#include "Core/CObject.h"
#include "Core/CMemoryReader.h"
#include "Core/CObjectEventRegistry.h"
#include "Core/LogCapture.h"
#include "Core/ObjectTreeFixture.h"
#include "Core/TextTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace glent::test {
namespace {

using namespace kep;

// An empty subclass gives the tests their own suite name; plugin, master, collector and log come
// from the shared fixture.
class ProductParamData : public ProductPluginFixture {};

// Applies the presets one after another to the same instance with no reset between them, then
// decodes each saved entry a second time and compares it with the live entry. Parameters that a
// preset leaves out are not checked for that preset.
TEST_F(ProductParamData, EveryFactoryPresetAppliesWithinTheRanges)
{
    ASSERT_EQ(master->getProgramCount(), 20);
    EXPECT_EQ(lowBytes(master->getId()), std::string(GLENT_PLUGIN_CODE));
    const CAudioPresetBank& rom = *master->getFactoryRom();
    for (std::int32_t i = 0; i < rom.presets.count(); ++i) {
        const CAudioPreset& preset = *rom.presets[i];
        SCOPED_TRACE(lowBytes(preset.name));
        master->activateFactoryPreset(i);
        for (const auto& item : preset.params) {
            const std::string key = lowBytes(item.key);
            const CAudioParamInfo* info = infoOf(key);
            ASSERT_NE(info, nullptr) << key << " has no definition";
            // A preset may hold only parameters that the definition marks for saving, by either
            // flag.
            EXPECT_TRUE(info->isStorable || info->isPersistent) << key;
            CAudioParamEntry* entry = master->findShortParam(item.key);
            ASSERT_NE(entry, nullptr) << key;
            // The range check is for floating-point parameters; for other types the definition,
            // the flag and the live entry are all that is checked.
            if (info->format.dataType != kParamDataFloat) {
                continue;
            }
            // The saved values, and the live ones after the activation: equal unless clamped.
            CAudioParamStorage saved;
            // The storage needs the definition's format before load, which reads the bytes by it.
            saved.format(info->format);
            CMemoryReader in(item.value.data(), item.value.size());
            CString name;
            // A saved entry begins with its full name, so reading that moves the reader on to the
            // storage bytes.
            ASSERT_EQ(in.readString(name), nullptr);
            ASSERT_EQ(saved.load(in), nullptr);
            // The bounds are sorted because a definition may run downwards: a minimum of 10 and a
            // maximum of 0 give lo 0 and hi 10. The first pair of bounds serves for every element.
            const double lo = std::min(info->minValues[0], info->maxValues[0]);
            const double hi = std::max(info->minValues[0], info->maxValues[0]);
            for (std::int32_t e = 0; e < saved.getElementCount(0); ++e) {
                const double v = saved.getValues(0)[e];
                EXPECT_GE(v, lo) << key;
                EXPECT_LE(v, hi) << key;
                // For persistent parameters only the saved value is held to the range; the live
                // one is not compared.
                if (!info->isPersistent) {
                    EXPECT_DOUBLE_EQ(entry->getValues().getValues(0)[e], v) << key;
                }
            }
        }
    }
}

TEST_F(ProductParamData, TheTemplateHoldsTheRegistriesAndTheHostParameters)
{
    auto* routing = dynamic_cast<CAudioParamRegistry*>(plugin->findObject(".param-registry-io"));
    auto* colours = dynamic_cast<CAudioParamRegistry*>(plugin->findObject(".param-registry-uicolor"));
    ASSERT_NE(routing, nullptr);
    ASSERT_NE(colours, nullptr);
    EXPECT_EQ(lowBytes(routing->getId()), "DKIO");
    EXPECT_EQ(lowBytes(colours->getId()), "DKUS");
    EXPECT_TRUE(colours->isGlobalParamStorable());
    // The short name in the registry and the full path in the collector must lead to the same
    // entry object, not just to equal values.
    EXPECT_EQ(routing->findShortParam("in-routing"), collector->getParam("plugin.modMain.io-params.in-routing"));
    // The interface base is the instance's undo history: every registry files its steps there.
    auto* base = dynamic_cast<CAudioInterfaceBase*>(plugin->findObject(".interface-base"));
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(master->getUndo(), base);
    EXPECT_EQ(routing->getUndo(), base);
    EXPECT_EQ(colours->getUndo(), base);
    EXPECT_EQ(base->getUndoCountLimit(), 32);

    auto* list = dynamic_cast<CAudioExtParamList*>(plugin->findObject(".ext-param-list"));
    ASSERT_NE(list, nullptr);
    const std::vector<std::string> titles = {"Bypass", "RoomSiz", "Ambienc", "AmbMode", "PreDly", "Stereo",
                                             "DampLo", "DampHi", "DHiMode", "HiTilt", "RevGain", "RevPolr",
                                             "DryGain", "DryMute", "RoomVar", "Cmplxit"};
    // Stops the test on a mismatch, since the loop indexes the sixteen titles by list position; a
    // seventeenth parameter would read past their end. Order counts too: swapping two parameters
    // fails both positions.
    ASSERT_EQ(list->count(), 16);
    for (std::int32_t i = 0; i < list->count(); ++i) {
        EXPECT_EQ(lowBytes(list->getParam(i)->getExtName()), titles[static_cast<std::size_t>(i)]);
        EXPECT_NE(list->getParam(i)->getEntry()->getInfo(), nullptr) << titles[static_cast<std::size_t>(i)];
    }
    EXPECT_EQ(list->findBypassIndex(), 0);

    // Building the instance's parameter side logged nothing beyond the start and the load time.
    const std::string text = log->text();
    // Only the beginning is compared because the measured time after it varies from run to run.
    // The newline count then catches extra output: one more logged line would make three.
    EXPECT_TRUE(text.starts_with("Initializing application...\nloadXMLData \"SharedData.xml\" init time: ")) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
}

} // namespace
} // namespace glent::test
