// The product's start-up in this process: the module's own description, with its creator tables,
// its steps and the embedded "SharedData.xml".

#include "Audio/VST/ModuleDescription.h"

#include "Audio/Processes/CModBypass.h"
#include "Audio/Processes/CModDualMono.h"
#include "Audio/Processes/CModGain.h"
#include "Audio/Processes/CModNode.h"
#include "Audio/Processes/CModOutput.h"

#include "Core/CObject.h"
#include "Core/CObjectClassInfo.h"
#include "Core/LogCapture.h"
#include "Other/CImageLayer.h"
#include "Other/CImageResampler.h"
#include "Other/LayerTestSupport.h"
#include "Platform/Notice.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace kep;

template <typename Node> bool makes(const char* tag)
{
    const CCreatorRecord* record = findCreator(tag);
    if (record == nullptr) {
        return false;
    }
    CObject* object = record->creator();
    auto* def = dynamic_cast<CAudioProcessDefBase*>(object);
    CAudioProcessBase* node = def != nullptr ? def->createProcess() : nullptr;
    const bool right = dynamic_cast<Node*>(node) != nullptr;
    delete node;
    delete object;
    return right;
}

void expectModuleTagsMakeTheirNodes()
{
    EXPECT_TRUE(makes<CModGain>("audio:modGain"));
    EXPECT_TRUE(makes<CModBypass>("audio:modBypass"));
    EXPECT_TRUE(makes<CModNode>("audio:modNode"));
    EXPECT_TRUE(makes<CModOutput>("audio:modOutput"));
    EXPECT_TRUE(makes<CModDualMono>("audio:modDualMono"));
}

TEST(ModuleDescription, TheProductStartsRegistersItsTagsAndLoadsItsSharedData)
{
    glent::test::TempDir config;
    glent::test::ScopedEnv configHome("XDG_CONFIG_HOME", config.path());
    // Records that earlier tests in this process left in the audio-thread queue are theirs.
    CAudioLogQueue::process().drain();
    glent::test::LogCapture log;

    for (int round = 0; round < 2; ++round) {
        initModuleStatics(glentModuleDescription(nullptr));
        std::int32_t tags = 0;
        for (const CreatorEntry* const* table = glentCreatorTables; *table != nullptr; ++table) {
            for (const CreatorEntry* row = *table; row->creator != nullptr; ++row, ++tags) {
                EXPECT_NE(findCreator(row->tag), nullptr) << row->tag;
                if (row[1].creator != nullptr) {
                    EXPECT_LT(std::string(row->tag), std::string(row[1].tag)) << "tags in order";
                }
            }
        }
        EXPECT_EQ(creatorRegistry().count(), tags) << "no tag twice";
        // A table left out of the list would go unnoticed by the walk above.
        for (const char* tag : {"core:timer", "font", "imageset", "audio:cvt-freq", "audio:viz-collector", "ui:view"}) {
            EXPECT_NE(findCreator(tag), nullptr) << tag;
        }
        EXPECT_NE(CObject::getSharedRoot(), nullptr);
        EXPECT_TRUE(CInstanceSeed::isInitialised()) << "the seed step ran";
        expectModuleTagsMakeTheirNodes();
        ASSERT_NE(CAudioParamStorage::staticEmpty(), nullptr);
        EXPECT_EQ(CAudioParamStorage::staticEmpty()->getGroupCount(), 0);
        // The export slots start empty in every round: instance numbers begin at 1 again.
        EXPECT_EQ(CAudioVizSlotManager::current(), nullptr);
        std::int32_t instance = 0;
        ASSERT_NE(CAudioVizSlotManager::acquire(instance), nullptr);
        EXPECT_EQ(instance, 1);
        // A scaled image copy leaves its resampler cached, in pooled memory: the teardown frees it
        // before the pools go, so a module unloaded and loaded again finds nothing released in use.
        {
            CImageLayer layer;
            glent::test::makeRawLayer(layer, 8, 6, 4, 1.0, std::vector<std::uint8_t>(8 * 6 * 4, 200));
            ASSERT_NE(layer.getScaled(1.5), nullptr);
        }
        EXPECT_GE(CImageResampler::liveCount(), 1);
        finalizeModuleStatics();
        EXPECT_EQ(CImageResampler::liveCount(), 0);
        EXPECT_EQ(creatorRegistry().count(), 0);
        EXPECT_EQ(CAudioParamStorage::staticEmpty(), nullptr);
        EXPECT_EQ(CAudioVizSlotManager::current(), nullptr);
        EXPECT_FALSE(CInstanceSeed::isInitialised());
    }
    platform::Notice::setWriter(nullptr);

    // Nothing but the start, the shared data's load time and the finish, twice.
    const std::string text = log.text();
    std::size_t lines = 0;
    for (char c : text) {
        lines += c == '\n' ? 1 : 0;
    }
    EXPECT_EQ(lines, 6u) << text;
    EXPECT_TRUE(text.starts_with("Initializing application...\nloadXMLData \"SharedData.xml\" init time: ")) << text;
    EXPECT_TRUE(text.ends_with("Finalizing application...\n")) << text;
}

} // namespace
