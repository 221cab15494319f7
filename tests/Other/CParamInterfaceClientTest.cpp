// The interface client against a real interface base: id sequences, the five handlers with their
// listeners, preset operations, the unlisten order at deinit, and an edit from one editor seen on
// the audio side and at a second editor.

#include "Other/InterfaceClientTestSupport.h"

namespace glent::test {
namespace {

using Lines = std::vector<std::string>;

class ParamInterfaceClientTest : public InterfaceClientFixture {
protected:
    void SetUp() override
    {
        InterfaceClientFixture::SetUp();
        recorder = makeBase();
    }

    // Queues a block for a client as the base would.
    void deliver(kep::CParamInterfaceClient* client, kep::CParamInterfaceMessage& message)
    {
        message.sendToClient(*baseConnector, client->getClientId());
    }

    EditRecordingBase* recorder = nullptr;
};

TEST_F(ParamInterfaceClientTest, IdsCarryTheClientIdAndCountPerKind)
{
    kep::CParamInterfaceClient* first = openEditor();
    kep::CParamInterfaceClient* second = openEditor();
    ASSERT_EQ(first->getClientId(), 0);
    ASSERT_EQ(second->getClientId(), 1);
    RecordingParamListener params;
    MinimalRegistryListener registry;
    EXPECT_EQ(first->listenParam("plugin.modMain.modReverb.room-size", &params), 1);
    EXPECT_EQ(first->listenParam("plugin.modMain.modReverb.higain", &params), 2);
    EXPECT_EQ(first->createUndoData("Drag", false, -1), 1);
    std::int32_t registryId = 0;
    first->listenRegistry(master->getFullName(), &registry, registryId);
    EXPECT_EQ(registryId, 1);
    EXPECT_EQ(registry.listened, 1);
    EXPECT_EQ(second->listenParam("plugin.modMain.modReverb.room-size", &params), 65537);
    EXPECT_EQ(second->createUndoData("Drag", false, -1), 65537);
    EXPECT_EQ(base->getParamListenerCount(), 3);
}

TEST_F(ParamInterfaceClientTest, AnEditFromOneEditorReachesTheAudioSideAndEveryEditor)
{
    kep::CParamInterfaceClient* a = openEditor();
    kep::CParamInterfaceClient* b = openEditor();
    RecordingParamListener seenByA;
    RecordingParamListener seenByB;
    const std::int32_t idA = a->listenParam("plugin.modMain.modReverb.room-size", &seenByA);
    b->listenParam("plugin.modMain.modReverb.room-size", &seenByB);
    tick();
    // The listen's answer: the info with the whole storage (the default row), then group 0 (program
    // 0's value).
    const Lines listened = {"info 1", "change 9999 0 1 0.25", "change 0 0 1 0.5"};
    EXPECT_EQ(seenByA.calls, listened);
    EXPECT_EQ(seenByB.calls, listened);
    seenByA.calls.clear();
    seenByB.calls.clear();

    kep::CAudioParamEntry* entry = param("modReverb.room-size");
    const std::int32_t undoId = a->createUndoData("Room size", false, -1);
    const std::vector<double> values = {0.8};
    a->changeParam(idA, undoId, change(entry, 0, 0, values));
    a->submitUndoData(undoId, "");
    EXPECT_EQ(value("modReverb.room-size"), 0.8);
    EXPECT_EQ(recorder->edits, (Lines{"begin plugin.modMain.modReverb.room-size 0 0 (1)",
                                      "end plugin.modMain.modReverb.room-size 0 0"}));
    tick();
    EXPECT_EQ(seenByA.calls, Lines{"change 0 0 1 0.8"});
    EXPECT_EQ(seenByB.calls, Lines{"change 0 0 1 0.8"});
    for (kep::CParamInterfaceClient* client : {a, b}) {
        ASSERT_EQ(client->undoHistoryTitles.count(), 2);
        EXPECT_EQ(lowBytes(*client->undoHistoryTitles[1]), "Room size");
        EXPECT_EQ(client->undoHistoryPosition, 1);
    }

    // Undo from the other editor.
    b->setUndoHistoryPos(0);
    EXPECT_EQ(value("modReverb.room-size"), 0.5);
    tick();
    EXPECT_EQ(a->undoHistoryPosition, 0);
    EXPECT_EQ(seenByA.calls.back(), "change 0 0 1 0.5");

    // Once unlistened, later writes do not reach the listener; an unknown id sends nothing.
    a->unlistenParam(idA);
    a->unlistenParam(idA);
    EXPECT_EQ(recorder->unlistens, Lines{"unlisten-param 1"});
    seenByA.calls.clear();
    set("modReverb.room-size", 0.3);
    tick();
    EXPECT_TRUE(seenByA.calls.empty());
    EXPECT_EQ(seenByB.calls.back(), "change 0 0 1 0.3");
}

TEST_F(ParamInterfaceClientTest, HandlersOfCraftedMessages)
{
    kep::CParamInterfaceClient* client = openEditor();
    RecordingParamListener listener;
    const std::int32_t id = client->listenParam("plugin.nowhere", &listener);
    tick();
    EXPECT_EQ(listener.calls, Lines{"info 0"}); // has-values 0: no change

    // An undo history with no titles.
    kep::CParamInterfaceMessage history("update-undo-history");
    history.writeInt32(3).writeInt32(0);
    deliver(client, history);
    // A change for a listen id the client does not hold is ignored, without error.
    kep::CAudioParamEntry* entry = param("modReverb.room-size");
    const std::vector<double> values = {0.1};
    kep::CParamInterfaceMessage stranger("update-param");
    stranger.writeInt32(id + 100);
    stranger.addResult(change(entry, 0, 0, values).save(stranger.stream()));
    deliver(client, stranger);
    // An info that carries values calls both operations.
    kep::CParamInterfaceMessage info("update-param-info");
    info.writeInt32(id).writeInt32(0).writeInt32(1);
    info.addResult(change(entry, 0, 0, values).save(info.stream()));
    deliver(client, info);
    tick();
    EXPECT_EQ(client->undoHistoryTitles.count(), 0);
    EXPECT_EQ(client->undoHistoryPosition, 3);
    EXPECT_EQ(listener.calls, (Lines{"info 0", "info 0", "change 0 0 1 0.1"}));
}

TEST_F(ParamInterfaceClientTest, RegistryListenersGetNamesPresetsAndBanks)
{
    kep::CParamInterfaceClient* client = openEditor();
    RecordingRegistryListener listener;
    std::int32_t id = 0;
    client->listenRegistry(master->getFullName(), &listener, id);
    client->requestPreset(id, 7, true, 2, -1);
    client->requestBank(id, 8, false);
    tick();
    const std::string romName = lowBytes(master->getFactoryRom()->presets[2]->name);
    EXPECT_EQ(listener.calls, (Lines{"listened", "names 0 " + kMasterId + " 0 20",
                                     "names 1 " + kMasterId + " -1 " +
                                         std::to_string(master->getFactoryRom()->presets.count()),
                                     "preset 7 " + romName, "bank 8 20"}));

    // A listener that keeps the default operations takes names and data without error.
    MinimalRegistryListener minimal;
    std::int32_t other = 0;
    client->listenRegistry(master->getFullName(), &minimal, other);
    client->requestPreset(other, 9, false, -1, -1);
    tick();
    EXPECT_EQ(minimal.listened, 1);

    // Program change through the client: every listener of the registry hears the new index.
    listener.calls.clear();
    client->setCurrentProgram(id, 4);
    tick();
    EXPECT_EQ(master->getCurrentProgram(), 4);
    ASSERT_FALSE(listener.calls.empty());
    for (const std::string& call : listener.calls) {
        EXPECT_EQ(call, "names 0 " + kMasterId + " 4 20");
    }
}

TEST_F(ParamInterfaceClientTest, ActivatePresetTellsWhetherTheBaseTookIt)
{
    kep::CParamInterfaceClient* client = openEditor();
    MinimalRegistryListener listener;
    std::int32_t id = 0;
    client->listenRegistry(master->getFullName(), &listener, id);
    set("modReverb.room-size", 0.6);
    kep::CAudioPreset preset;
    master->capturePreset(preset, -1);
    set("modReverb.room-size", 0.1);

    EXPECT_TRUE(client->activatePreset(id, preset, -1));
    EXPECT_EQ(value("modReverb.room-size"), 0.6);

    set("modReverb.room-size", 0.1);
    preset.name = "XXXX:Elsewhere";
    EXPECT_FALSE(client->activatePreset(id, preset, -1));
    EXPECT_EQ(value("modReverb.room-size"), 0.1);
}

TEST_F(ParamInterfaceClientTest, DeinitUnlistensParametersThenRegistriesThenDetaches)
{
    kep::CParamInterfaceClient* client = openEditor();
    RecordingParamListener params;
    MinimalRegistryListener registry;
    client->listenParam("plugin.modMain.modReverb.higain", &params);
    std::int32_t registryId = 0;
    client->listenRegistry(master->getFullName(), &registry, registryId);
    client->listenParam("plugin.modMain.modReverb.room-size", &params);
    ASSERT_EQ(client->deinit(), nullptr);
    EXPECT_EQ(recorder->unlistens, (Lines{"unlisten-param 1", "unlisten-param 2", "unlisten-registry 1"}));
    EXPECT_EQ(editors.back().connector->getClient(), nullptr);
    EXPECT_EQ(base->getParamListenerCount(), 0);
    EXPECT_EQ(base->getRegistryListenerCount(), 0);
}

TEST_F(ParamInterfaceClientTest, ARegistryListenThatCannotBeSentLeavesMinusOne)
{
    // After deinit the client has no connector: nothing can reach the base.
    kep::CParamInterfaceClient* client = openEditor();
    ASSERT_EQ(client->deinit(), nullptr);
    MinimalRegistryListener listener;
    std::int32_t listenId = 5;
    client->listenRegistry(master->getFullName(), &listener, listenId);
    EXPECT_EQ(listenId, -1) << "-1 is the listeners' own \"not listening\"";
    EXPECT_EQ(listener.listened, 0);
    EXPECT_EQ(base->getRegistryListenerCount(), 0);
    client->unlistenRegistry(listenId);
    EXPECT_EQ(recorder->unlistens, Lines{});
}

} // namespace
} // namespace glent::test
