#pragma once
// The audio interface base ("audio:interface-base") of the registry test instance with its
// visualisation collector, editors with audio interface clients ("audio:interface-client"), and
// stand-ins for the plug-in frame (data provider) and the editor's visualisation exchange.

#include "Audio/CAudioInterfaceBase.h"
#include "Audio/CAudioInterfaceClient.h"
#include "Audio/CAudioInterfaceDataProvider.h"
#include "Audio/CAudioInterfaceVizProcessor.h"
#include "Audio/CAudioVizCollector.h"
#include "Audio/CAudioVizSlotManager.h"
#include "Audio/VizCollectorTestSupport.h"
#include "Other/InterfaceClientTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace glent::test {

// The frame's side: fixed figures, and a record of gestures and imports.
class FakeDataProvider : public kep::CAudioInterfaceDataProvider {
public:
    std::int32_t getInternalChannelCount() override { return 2; }
    std::int32_t getGroupCount() override { return 8; }
    std::int32_t getInputChannelCount() override { return inputs; }
    std::int32_t getOutputChannelCount() override { return 2; }
    std::int32_t getSidechainChannelCount() override { return sidechain; }
    double getSampleRate() override { return rate; }
    void beginParamEdit(kep::CAudioParamEntry* entry, std::int32_t group, std::int32_t element) override
    {
        calls.push_back("begin " + lowBytes(entry->getName()) + " " + std::to_string(group) + " " +
                        std::to_string(element));
    }
    void endParamEdit(kep::CAudioParamEntry* entry, std::int32_t group, std::int32_t element) override
    {
        calls.push_back("end " + lowBytes(entry->getName()) + " " + std::to_string(group) + " " +
                        std::to_string(element));
    }
    void importChannelLabels() override { calls.push_back("import"); }

    std::int32_t inputs = 4;
    std::int32_t sidechain = 2;
    double rate = 48000.0;
    std::vector<std::string> calls;
};

// The editor's visualisation exchange: records what reaches it.
class RecordingVizProcessor : public kep::CAudioInterfaceVizProcessor {
public:
    void onStartViz() override { calls.push_back("start"); }
    void onStopViz() override { calls.push_back("stop"); }
    void clearClient() override { calls.push_back("clear"); }
    kep::CError* onVizData(kep::CInputStream& in) override
    {
        double time = 0.0;
        kep::CError* err = in.read(&time, 8);
        calls.push_back("data");
        return err;
    }
    kep::CError* onExportSlotNames(kep::CInputStream&) override
    {
        calls.push_back("names");
        return nullptr;
    }
    std::vector<std::string> calls;
};

inline constexpr const char* kAudioClientTag = "audio:interface-client";

class AudioInterfaceFixture : public InterfaceClientFixture {
protected:
    void SetUp() override
    {
        InterfaceClientFixture::SetUp();
        kep::CAudioVizSlotManager::initStatics();
        loadShared(withEnableVizDefinition(""), audio);
        std::vector<std::string> lines;
        viz = makeDef<kep::CAudioVizCollector>("audio:viz-collector", "viz-collector",
                                               {{"env", "^audio-env"}, {"param-collector", "^param-collector"}},
                                               lines, {}, plugin);
        ASSERT_EQ(lines, std::vector<std::string>{});
        audioBase = makeAudioBase();
        ASSERT_NE(audioBase, nullptr);
    }

    // The instance's base with its registries and parameters; fixtures that record the base's
    // traffic make a derived class here.
    virtual kep::CAudioInterfaceBase* makeAudioBase() { return makeAudioBaseAs<kep::CAudioInterfaceBase>("audio:interface-base"); }

    template <typename T>
    T* makeAudioBaseAs(const char* tag)
    {
        return makeBase<T>(tag, true, {{"viz-collector", "^viz-collector"}});
    }

    void TearDown() override
    {
        InterfaceClientFixture::TearDown();
        kep::CAudioVizSlotManager::finalizeStatics();
    }

    // An editor with an audio client; group names from the product's parameter when asked.
    kep::CAudioInterfaceClient* openAudioEditor(bool withGroupNames = false)
    {
        std::vector<std::pair<const char*, const char*>> attributes;
        if (withGroupNames) {
            attributes.emplace_back("group-names-param", "plugin.modMain.io-params.group-names");
        }
        return openEditor<kep::CAudioInterfaceClient>(kAudioClientTag, attributes);
    }

    void processingCall() { frameProcessingCall(viz, env); }

    kep::CAudioVizCollector* viz = nullptr;
    kep::CAudioInterfaceBase* audioBase = nullptr;
    FakeDataProvider provider;
};

} // namespace glent::test
