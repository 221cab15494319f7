// The audio interface client in an editor: figures before and after the base's answers, stale
// sample rates, cut messages, group names and visualisation listens and data.

#include "Audio/AudioInterfaceTestSupport.h"

namespace glent::test {
namespace {

using Lines = std::vector<std::string>;

class AudioInterfaceClientTest : public AudioInterfaceFixture {
protected:
    void deliver(kep::CAudioInterfaceClient* client, kep::CParamInterfaceMessage& message)
    {
        message.sendToClient(*baseConnector, client->getClientId());
    }
};

TEST_F(AudioInterfaceClientTest, FiguresHoldDefaultsUntilThePollBringsTheAnswers)
{
    audioBase->setDataProvider(&provider);
    kep::CAudioInterfaceClient* client = openAudioEditor();
    EXPECT_EQ(client->groupCount, 2);
    EXPECT_EQ(client->sampleRate, 44100.0);
    tick();
    EXPECT_EQ(client->internalChannelCount, 2);
    EXPECT_EQ(client->groupCount, 8);
    EXPECT_EQ(client->inputChannelCount, 4);
    EXPECT_EQ(client->outputChannelCount, 2);
    EXPECT_EQ(client->sidechainChannelCount, 2);
    EXPECT_EQ(client->sampleRate, 48000.0);

    // Counts only: a message cut after its second value changes none of them.
    kep::CParamInterfaceMessage cut("update-io-channel-counts");
    cut.writeInt32(6).writeInt32(6);
    deliver(client, cut);
    tick();
    EXPECT_EQ(client->inputChannelCount, 4);
    EXPECT_EQ(client->outputChannelCount, 2);
}

TEST_F(AudioInterfaceClientTest, AStaleSampleRateIsDroppedAndAnEqualCountApplied)
{
    kep::CAudioInterfaceClient* client = openAudioEditor();
    const struct {
        std::int32_t count;
        double rate;
        double expected;
    } steps[] = {{3, 96000.0, 96000.0}, {2, 22050.0, 96000.0}, {3, 88200.0, 88200.0}};
    for (const auto& step : steps) {
        kep::CParamInterfaceMessage message("update-sample-rate");
        message.writeInt32(step.count).writeDouble(step.rate);
        deliver(client, message);
        tick();
        EXPECT_EQ(client->sampleRate, step.expected) << step.count;
    }
}

TEST_F(AudioInterfaceClientTest, GroupNamesFollowTheGroupNamesParameter)
{
    kep::CAudioParamEntry* names = param("io-params.group-names");
    kep::CAudioParamChangeContext context;
    names->setString(0, 2, "Drums", nullptr, nullptr, context);
    kep::CAudioInterfaceClient* client = openAudioEditor(true);
    EXPECT_EQ(lowBytes(client->getGroupName(2)), "3");
    tick();
    EXPECT_EQ(lowBytes(client->getGroupName(2)), "Drums");
    EXPECT_EQ(lowBytes(client->getGroupName(0)), text("io-params.group-names", 0, 0)); // program 0's name

    // A change of another data type leaves the names as they are.
    const std::vector<double> values = {5.0};
    kep::CAudioParamChange floatShaped;
    floatShaped.elementCount = 1;
    floatShaped.format.elementSize = 1;
    floatShaped.values = values.data();
    kep::CParamInterfaceMessage other("update-param");
    other.writeInt32(1);
    other.addResult(floatShaped.save(other.stream()));
    deliver(client, other);
    tick();
    EXPECT_EQ(lowBytes(client->getGroupName(2)), "Drums");

    // Without a description the numbers come back.
    kep::CParamInterfaceMessage none("update-param-info");
    none.writeInt32(1).writeInt32(0).writeInt32(0);
    deliver(client, none);
    tick();
    EXPECT_EQ(lowBytes(client->getGroupName(2)), "3");
}

TEST_F(AudioInterfaceClientTest, VizListensAndTheProcessor)
{
    openAudioEditor();
    kep::CAudioInterfaceClient* client = openAudioEditor();
    ASSERT_EQ(client->getClientId(), 1);
    EXPECT_EQ(client->listenViz(-1, kMeterName), 65537);
    EXPECT_EQ(client->listenViz(-1, kMeterName), 65538);
    EXPECT_EQ(client->listenViz(-1, "plugin.other"), 65539);
    processingCall();
    EXPECT_EQ(viz->findOrAddViz(kMeterName).listenCount, 2);
    client->unlistenViz(65537);
    client->unlistenViz(65537);
    EXPECT_EQ(audioBase->getVizListenCount(), 2);

    // Without a processor the data is dropped without error; with one it reaches it.
    client->requestVizData(30.0);
    tick();
    RecordingVizProcessor processor;
    client->setVizProcessor(&processor);
    client->requestVizData(30.0);
    audioBase->startViz(-1);
    audioBase->clearClients();
    tick();
    EXPECT_EQ(processor.calls, (Lines{"data", "start", "clear"}));
    client->setVizProcessor(nullptr);

    // Deinit takes back every listen before the parameter listens end.
    ASSERT_EQ(client->deinit(), nullptr);
    processingCall();
    EXPECT_EQ(audioBase->getVizListenCount(), 0);
    EXPECT_EQ(viz->findOrAddViz(kMeterName).listenCount, 0);
}

} // namespace
} // namespace glent::test
