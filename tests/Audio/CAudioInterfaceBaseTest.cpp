// The audio interface base: figures with and without the frame, counted sample-rate updates,
// visualisation listens, and the bridge to the frame's edit gestures and label import.

#include "Audio/AudioInterfaceTestSupport.h"

namespace glent::test {
namespace {

using Lines = std::vector<std::string>;

class AudioInterfaceBaseTest : public AudioInterfaceFixture {
protected:
    // The figures a raw client id receives for the four requests: "<event> <values>".
    Lines figures(std::int32_t client)
    {
        for (const char* event : {"request-internal-channel-count", "request-group-count", "request-io-channel-counts",
                                  "request-sample-rate"}) {
            EXPECT_EQ(sendInts(event, {client}), Lines{}) << event;
        }
        Lines out;
        for (Received& r : take(client)) {
            std::string text = r.name;
            if (r.name == "update-io-channel-counts") {
                for (int i = 0; i < 3; ++i) {
                    text += " " + std::to_string(r.i32());
                }
            } else if (r.name == "update-sample-rate") {
                r.i32();
                text += " " + std::to_string(static_cast<int>(r.f64()));
            } else {
                text += " " + std::to_string(r.i32());
            }
            out.push_back(text);
        }
        return out;
    }
};

TEST_F(AudioInterfaceBaseTest, FiguresAreDefaultsUntilTheFrameIsSet)
{
    const std::int32_t client = addClient();
    EXPECT_EQ(figures(client), (Lines{"update-internal-channel-count 1", "update-group-count 1",
                                      "update-io-channel-counts 1 1 0", "update-sample-rate 44100"}));
    audioBase->setDataProvider(&provider);
    EXPECT_EQ(figures(client), (Lines{"update-internal-channel-count 2", "update-group-count 8",
                                      "update-io-channel-counts 4 2 2", "update-sample-rate 48000"}));
}

TEST_F(AudioInterfaceBaseTest, SampleRateUpdatesAreCountedAcrossAnswersAndBroadcasts)
{
    const std::int32_t first = addClient();
    const std::int32_t second = addClient();
    audioBase->setDataProvider(&provider);
    ASSERT_EQ(sendInts("request-sample-rate", {first}), Lines{});
    ASSERT_EQ(sendInts("request-sample-rate", {first}), Lines{});
    provider.rate = 96000.0;
    audioBase->updateSampleRate(-1);
    std::vector<Received> got = take(first);
    ASSERT_EQ(got.size(), 3u);
    for (std::int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(got[i].i32(), i + 1);
    }
    EXPECT_EQ(got[2].f64(), 96000.0);
    got = take(second);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].i32(), 3);
}

TEST_F(AudioInterfaceBaseTest, VizListensAddUpPerIdAndGoWithTheirClient)
{
    const std::int32_t c0 = addClient();
    const std::int32_t c1 = addClient();
    auto listen = [this](std::int32_t slot, const char* name, std::int32_t id) {
        auto m = msg("listen-viz");
        m->writeInt32(slot).writeString(name).writeInt32(id);
        return send(*m);
    };
    ASSERT_EQ(listen(-1, kMeterName, 1), Lines{});
    ASSERT_EQ(listen(-1, "plugin.other", 1), Lines{}); // a repeated id counts only its first name
    ASSERT_EQ(listen(-1, kMeterName, 65537), Lines{});
    ASSERT_EQ(listen(3, kMeterName, 65538), Lines{}); // an export slot's data, not this instance's
    processingCall();
    kep::CAudioVizCollector::CVizEntry& meter = viz->findOrAddViz(kMeterName);
    EXPECT_EQ(meter.listenCount, 2);
    EXPECT_EQ(viz->findOrAddViz("plugin.other").listenCount, 0);

    ASSERT_EQ(sendInts("unlisten-viz", {1}), Lines{});
    ASSERT_EQ(sendInts("unlisten-viz", {77}), Lines{}); // never listened: nothing, no error
    processingCall();
    EXPECT_EQ(meter.listenCount, 1);

    // A client that goes away takes its listens with it.
    baseConnector->unregisterClient(c1);
    processingCall();
    EXPECT_EQ(meter.listenCount, 0);
    EXPECT_EQ(audioBase->getVizListenCount(), 0);

    // A message that ends after the slot adds nothing.
    auto cut = msg("listen-viz");
    cut->writeInt32(-1);
    EXPECT_FALSE(send(*cut).empty());
    EXPECT_EQ(audioBase->getVizListenCount(), 0);
    (void)c0;
}

TEST_F(AudioInterfaceBaseTest, VizDataGoesToTheClientNamedInTheRequest)
{
    const std::int32_t c0 = addClient();
    addClient();
    const std::int32_t c2 = addClient();
    auto m = msg("request-viz-data");
    m->writeInt32(c2).writeDouble(30.0);
    ASSERT_EQ(send(*m), Lines{});
    EXPECT_TRUE(take(c0).empty());
    EXPECT_EQ(names(c2), Lines{"viz-data"});
}

TEST_F(AudioInterfaceBaseTest, EditGesturesAndLabelImportReachTheFrameOnceItIsSet)
{
    ASSERT_EQ(sendInts("import-channel-labels", {}), Lines{}); // no frame: nothing, no error
    kep::CAudioParamEntry* entry = param("modReverb.room-size");
    const std::vector<double> values = {0.7};
    ASSERT_EQ(listenParam("plugin.modMain.modReverb.room-size", 1), Lines{});
    ASSERT_EQ(createUndo(1, "Before"), Lines{});
    ASSERT_EQ(changeParam(1, 1, change(entry, 0, 0, values)), Lines{});
    ASSERT_EQ(submitUndo(1), Lines{});
    EXPECT_TRUE(provider.calls.empty());

    audioBase->setDataProvider(&provider);
    ASSERT_EQ(sendInts("import-channel-labels", {}), Lines{});
    ASSERT_EQ(createUndo(2, "After"), Lines{});
    ASSERT_EQ(changeParam(1, 2, change(entry, 0, 0, values)), Lines{});
    ASSERT_EQ(submitUndo(2), Lines{});
    // A record still open when the base de-initialises ends its gesture there.
    ASSERT_EQ(createUndo(3, "Open"), Lines{});
    ASSERT_EQ(changeParam(1, 3, change(entry, 0, 0, values)), Lines{});
    EXPECT_EQ(audioBase->deinit(), nullptr);
    const std::string name = "plugin.modMain.modReverb.room-size";
    EXPECT_EQ(provider.calls, (Lines{"import", "begin " + name + " 0 0", "end " + name + " 0 0", "begin " + name + " 0 0",
                                     "end " + name + " 0 0"}));
}

} // namespace
} // namespace glent::test
