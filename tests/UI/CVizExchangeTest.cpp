// The visualisation exchange on a real audio interface client and base: the timer and the
// inactivity limit from its attributes, the frame-rate estimate sent with each request, records
// delivered at once or held until their time, the listener filters, inactivity resets, the
// client's start, stop and clear, export slot names, and read errors.

#include "UI/CVizExchange.h"

#include "Audio/AudioInterfaceTestSupport.h"
#include "Core/CMemoryReader.h"
#include "UI/CUpdateTimer.h"
#include "UI/ViewTestSupport.h"
#include "UI/VizExchangeTestSupport.h"

namespace glent::test {
namespace {

using Lines = std::vector<std::string>;

std::string vizExchangeErrorText(const Lines& lines)
{
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

// The instance's base, keeping the rate of every "request-viz-data" and answering only when asked.
class VizExchangeRecordingBase : public kep::CAudioInterfaceBase {
public:
    kep::CError* onRequestVizData() override
    {
        kep::CMemoryReader& in = getMessageReader();
        std::int64_t position = 0;
        std::int32_t clientId = 0;
        double rate = 0.0;
        EXPECT_EQ(in.getPosition(position), nullptr);
        EXPECT_EQ(in.readValue(clientId), nullptr);
        EXPECT_EQ(in.readValue(rate), nullptr);
        rates.push_back(rate);
        kep::freeError(in.setPosition(position));
        return answer ? CAudioInterfaceBase::onRequestVizData() : nullptr;
    }
    std::vector<double> rates;
    bool answer = false;
};

class VizExchangeTest : public AudioInterfaceFixture {
protected:
    void SetUp() override
    {
        AudioInterfaceFixture::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        static const kep::CreatorEntry creators[] = {
            {"ui:viz-exchange", &kep::createObject<kep::CVizExchange>, &kep::CVizExchange::describeClass},
            // A timer that ticks only when the test sends its "tick".
            {"test:viz-exchange-timer", &kep::createObject<kep::CObject>, &kep::describeObject},
            {"test:probe", &kep::createObject<ProbeObject>, &ProbeObject::describeClass},
            {"ui:update-timer", &kep::createObject<kep::CUpdateTimer>, &kep::CUpdateTimer::describeClass},
            {"", nullptr, nullptr},
        };
        ASSERT_EQ(registerMissingCreators(creators), nullptr);
        client = openAudioEditor();
        ASSERT_NE(client, nullptr);
        ui = client->getParent();
    }

    kep::CAudioInterfaceBase* makeAudioBase() override
    {
        static const kep::CreatorEntry creators[] = {
            {"test:viz-exchange-base", &kep::createObject<VizExchangeRecordingBase>,
             &kep::CAudioInterfaceBase::describeClass},
            {"", nullptr, nullptr},
        };
        EXPECT_EQ(registerMissingCreators(creators), nullptr);
        recordingBase = makeAudioBaseAs<VizExchangeRecordingBase>("test:viz-exchange-base");
        return recordingBase;
    }

    // The exchange "viz-exchange" under "ui", its attributes set in the order given with their
    // setters run at once, as the loader does; init's error lines go to initLines.
    kep::CVizExchange* makeExchange(const Attrs& attrs, Lines* initLines = nullptr)
    {
        kep::CObject* object = nullptr;
        kep::CError* err = ui->addChild(object, kep::CString("ui:viz-exchange"), kep::CString("viz-exchange"), false);
        for (const auto& [name, value] : attrs) {
            if (err == nullptr) {
                err = object->setAttribute(kep::CString(name.c_str()), kep::CString(value.c_str()), true);
            }
        }
        if (err == nullptr) {
            err = runInitPhases(object);
        }
        const Lines lines = takeLines(err);
        if (initLines != nullptr) {
            *initLines = lines;
        } else {
            EXPECT_EQ(lines, Lines{});
        }
        return dynamic_cast<kep::CVizExchange*>(object);
    }

    kep::CVizExchange* makeStandardExchange()
    {
        return makeExchange({{"timer-tag", "test:viz-exchange-timer"},
                             {"fps", "40"},
                             {"inactive-timeout", "1.0"},
                             {"interface-client", "^interface-client"}});
    }

    // A message from the base to the editor, delivered by the client's next poll.
    void deliver(kep::CParamInterfaceMessage& message)
    {
        message.sendToClient(*baseConnector, client->getClientId());
        tick();
    }
    void deliverBody(double batchTime, const std::vector<VizBlock>& blocks)
    {
        kep::CParamInterfaceMessage message("viz-data");
        writeVizBody(message.stream(), batchTime, blocks);
        deliver(message);
    }
    void deliverPlain(const char* event)
    {
        kep::CParamInterfaceMessage message(event);
        deliver(message);
    }
    static void tickExchange(kep::CVizExchange* exchange, int count = 1)
    {
        for (int i = 0; i < count; ++i) {
            ASSERT_EQ(exchange->getTimer()->sendEvent(kep::CString("tick"), false), nullptr);
        }
    }

    kep::CAudioInterfaceClient* client = nullptr;
    kep::CObject* ui = nullptr;
    VizExchangeRecordingBase* recordingBase = nullptr;
    RecordingVizListener first;
    RecordingVizListener second;
};

TEST_F(VizExchangeTest, RateAndInactiveLimitFollowTheAttributes)
{
    const struct {
        const char* fps;
        const char* timeout; // null: not set
        double expectedFps;
        std::int32_t expectedLimit;
    } cases[] = {
        {"0", nullptr, 1.0, 1},          // ceil(0.5 x 1)
        {"0.25", "0.005", 1.0, 1},       // a timeout below 0.01 s counts as 0.5 s
        {"40", "1.0", 40.0, 40},         // the product's order: timeout after fps
        {"25", nullptr, 25.0, 13},       // ceil(12.5)
        {"not a number", "2", 1.0, 2},
    };
    for (const auto& c : cases) {
        Attrs attrs = {{"timer-tag", "test:viz-exchange-timer"}, {"fps", c.fps}};
        if (c.timeout != nullptr) {
            attrs.emplace_back("inactive-timeout", c.timeout);
        }
        attrs.emplace_back("interface-client", "^interface-client");
        kep::CVizExchange* exchange = makeExchange(attrs);
        ASSERT_NE(exchange, nullptr);
        EXPECT_EQ(exchange->getFps(), c.expectedFps) << c.fps;
        EXPECT_EQ(exchange->getInactiveTickLimit(), c.expectedLimit) << c.fps;
        ASSERT_NE(exchange->getTimer(), nullptr);
        EXPECT_EQ(exchange->getTimer()->getAttrDouble("fps"), c.expectedFps);
        EXPECT_EQ(exchange->getTimer()->getAttrInt("order-asc"), -1000);
        EXPECT_EQ(client->getVizProcessor(), exchange);
        exchange->destroy();
        EXPECT_EQ(client->getVizProcessor(), nullptr);
    }

    // "fps" before "timer-tag": init still makes the timer; a later rate reaches it.
    kep::CVizExchange* late = makeExchange(
        {{"fps", "30"}, {"timer-tag", "test:viz-exchange-timer"}, {"interface-client", "^interface-client"}});
    ASSERT_NE(late->getTimer(), nullptr);
    EXPECT_EQ(lowBytes(late->getTimer()->getTag()), "test:viz-exchange-timer");
    EXPECT_EQ(late->getTimer()->getAttrDouble("fps"), 30.0);
    ASSERT_EQ(late->setAttribute(kep::CString("fps"), kep::CString("60"), true), nullptr);
    EXPECT_EQ(late->getTimer()->getAttrDouble("fps"), 60.0);
    EXPECT_EQ(late->getInactiveTickLimit(), 30);
}

TEST_F(VizExchangeTest, TimerAndClientFailures)
{
    // The product's update timer needs the window services, which this editor lacks.
    Lines lines;
    kep::CVizExchange* badTimer = makeExchange(
        {{"timer-tag", "ui:update-timer"}, {"fps", "40"}, {"interface-client", "^interface-client"}}, &lines);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(vizExchangeErrorText(lines).find("UI/CVizExchange"), std::string::npos);
    EXPECT_EQ(badTimer->getTimer(), nullptr);
    badTimer->destroy();

    kep::CVizExchange* noClient = makeExchange(
        {{"timer-tag", "test:viz-exchange-timer"}, {"fps", "40"}, {"interface-client", "^nowhere"}}, &lines);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].find("Interface client"), std::string::npos) << lines[0];
    tickExchange(noClient);
    tick();
    EXPECT_TRUE(recordingBase->rates.empty());
    EXPECT_EQ(client->getVizProcessor(), nullptr);
}

TEST_F(VizExchangeTest, TheFrameRateEstimateFollowsTheRealTickRate)
{
    kep::CVizExchange* exchange = makeStandardExchange();
    tick(); // the first answers and the export slot names request
    recordingBase->rates.clear();

    // Nominal 40, real 20: the estimate moves towards 20 and every request carries it rounded.
    std::vector<double> estimates;
    for (int i = 0; i < 60; ++i) {
        clock.advance(50'000'000);
        tickExchange(exchange);
        estimates.push_back(exchange->getFrameRateEstimate());
    }
    tick();
    ASSERT_EQ(recordingBase->rates.size(), 60u);
    for (std::size_t i = 0; i < estimates.size(); ++i) {
        EXPECT_EQ(recordingBase->rates[i], std::round(estimates[i])) << i;
        if (i > 0) {
            EXPECT_LE(estimates[i], estimates[i - 1] + 1e-12) << i;
        }
    }
    EXPECT_NEAR(estimates.back(), 20.0, 0.5);

    // A stalled editor (one tick after 10 s) never asks for less than 1 a second; a burst never
    // beyond 144 is measured.
    clock.advance(10'000'000'000);
    for (int i = 0; i < 200; ++i) {
        tickExchange(exchange);
        clock.advance(i < 40 ? 10'000'000'000 : 1'000);
    }
    tick();
    for (double rate : recordingBase->rates) {
        EXPECT_GE(rate, 1.0);
        EXPECT_LE(rate, 144.0);
    }
}

TEST_F(VizExchangeTest, RecordsAreDeliveredAtOnceOrHeldUntilTheirTime)
{
    kep::CVizExchange* exchange = makeStandardExchange();
    exchange->addListener(&first, kep::CString("meter"), -1, -1, -1);
    exchange->addListener(&first, kep::CString("meter"), -1, -1, -1); // once only
    ASSERT_NE(exchange->findListeners(kep::CString("meter")), nullptr);
    EXPECT_EQ(exchange->findListeners(kep::CString("meter"))->count(), 1);

    deliverBody(10.0, {{"meter", {{.time = 10.5, .level = 1}, {.time = 9.0, .level = 2}, {.time = 10.5, .level = 3}}},
                       {"other", {{.time = 1.0, .level = 4}}}});
    EXPECT_EQ(first.take(), (Lines{"meter ch0 g0 b0 t9 l2 s-1"}));
    EXPECT_EQ(exchange->getPendingCount(), 2);

    // The next batch at their time delivers them first, in arrival order, then its own.
    deliverBody(10.5, {{"meter", {{.time = 10.5, .level = 5}}, true}});
    EXPECT_EQ(first.take(), (Lines{"meter ch0 g0 b0 t10.5 l1 s-1", "meter ch0 g0 b0 t10.5 l3 s-1",
                                   "meter ch0 g0 b0 t10.5 l5 s-1"}));
    EXPECT_EQ(exchange->getPendingCount(), 0);

    // A batch time that goes back (the audio clock started again) releases what waits.
    deliverBody(20.0, {{"meter", {{.time = 25.0, .level = 6}}}});
    deliverBody(0.5, {{"meter", {{.time = 0.25, .level = 7}}}});
    EXPECT_EQ(first.take(), (Lines{"meter ch0 g0 b0 t25 l6 s-1", "meter ch0 g0 b0 t0.25 l7 s-1"}));

    // "clear-client" resets every listener and drops what waits.
    exchange->addListener(&second, kep::CString("other"), -1, -1, -1);
    deliverBody(30.0, {{"meter", {{.time = 31.0, .level = 8}}}});
    deliverPlain("clear-client");
    EXPECT_EQ(first.take(), Lines{"reset"});
    EXPECT_EQ(second.take(), Lines{"reset"});
    EXPECT_EQ(exchange->getPendingCount(), 0);
    deliverBody(40.0, {});
    EXPECT_EQ(first.take(), Lines{});

    // A removed listener receives nothing; its name goes with its last listener.
    exchange->removeListener(&second, kep::CString("other"));
    EXPECT_EQ(exchange->findListeners(kep::CString("other")), nullptr);
    deliverBody(41.0, {{"other", {{.time = 41.0}}}});
    EXPECT_EQ(second.take(), Lines{});
}

TEST_F(VizExchangeTest, ListenerFiltersAndExportSlots)
{
    kep::CVizExchange* exchange = makeStandardExchange();
    exchange->addListener(&first, kep::CString("meter"), -1, 1, 0); // group 1, channel 0
    exchange->addListener(&second, kep::CString("meter"), 3, 1, -1); // export slot 3, group 1
    deliverBody(5.0, {{"meter",
                       {{.channel = 0, .group = 1, .level = 1},
                        {.channel = 0, .group = 2, .level = 2},
                        {.channel = 1, .group = 1, .level = 3},
                        {.channel = -1, .group = 1, .level = 4},
                        {.channel = 0, .group = 5, .level = 5, .slot = 3},
                        {.channel = 0, .group = 1, .level = 6, .slot = 4}}}});
    EXPECT_EQ(first.take(), (Lines{"meter ch0 g1 b0 t0 l1 s-1", "meter ch-1 g1 b0 t0 l4 s-1"}));
    // The group filter does not hold back export slot records.
    EXPECT_EQ(second.take(), Lines{"meter ch0 g5 b0 t0 l5 s3"});
}

TEST_F(VizExchangeTest, IdleListenersAreResetOnceWhileTheVisualisationRuns)
{
    kep::CVizExchange* exchange = makeExchange({{"timer-tag", "test:viz-exchange-timer"},
                                                {"fps", "4"},
                                                {"inactive-timeout", "1.0"},
                                                {"interface-client", "^interface-client"}});
    ASSERT_EQ(exchange->getInactiveTickLimit(), 4);
    exchange->addListener(&first, kep::CString("meter"), -1, -1, -1);
    tick();
    recordingBase->rates.clear();

    // Never fed: expired from the start, so no reset.
    tickExchange(exchange, 10);
    EXPECT_EQ(first.take(), Lines{});

    deliverBody(1.0, {{"meter", {{.time = 1.0}}}});
    first.take();
    tickExchange(exchange, 4);
    EXPECT_EQ(first.take(), Lines{});
    tickExchange(exchange, 1); // the (limit + 1)-th tick
    EXPECT_EQ(first.take(), Lines{"reset"});
    tickExchange(exchange, 10);
    EXPECT_EQ(first.take(), Lines{});

    // "stop-viz": no resets, yet the requests go on; "start-viz" counts again.
    deliverBody(2.0, {{"meter", {{.time = 2.0}}}});
    first.take();
    deliverPlain("stop-viz");
    EXPECT_FALSE(exchange->isVizActive());
    recordingBase->rates.clear();
    tickExchange(exchange, 10);
    tick();
    EXPECT_EQ(first.take(), Lines{});
    EXPECT_EQ(recordingBase->rates.size(), 10u);
    deliverPlain("start-viz");
    EXPECT_TRUE(exchange->isVizActive());
    tickExchange(exchange, 5);
    EXPECT_EQ(first.take(), Lines{"reset"});
}

TEST_F(VizExchangeTest, ExportSlotNamesAndReadErrors)
{
    kep::CVizExchange* exchange = makeStandardExchange();
    tick();
    auto* probe = createTagged<ProbeObject>(ui, "test:probe", "probe", {});
    ASSERT_NE(probe, nullptr);
    probe->listenObject(exchange->getFullName(), kep::CString("export-slot-names-changed"), kep::CString("probe"));

    kep::CParamInterfaceMessage names("export-slot-names");
    names.writeInt32(2).writeInt32(4).writeString(kep::CString("Bus A")).writeInt32(1).writeString(kep::CString("Bus B"));
    deliver(names);
    ASSERT_EQ(exchange->getExportSlotNames().count(), 2);
    EXPECT_EQ(lowBytes(exchange->getExportSlotNames().find(4)->value), "Bus A");
    EXPECT_EQ(probe->calls.size(), 1u);

    // Cut after the first pair: the error is returned, the pair read stays.
    kep::CWriteSeqBuffer body;
    std::int32_t count = 3;
    std::int32_t slot = 7;
    ASSERT_EQ(body.write(&count, 4), nullptr);
    ASSERT_EQ(body.write(&slot, 4), nullptr);
    ASSERT_EQ(body.writeString(kep::CString("Bus C")), nullptr);
    std::string bytes(static_cast<std::size_t>(body.getSize()), '\0');
    body.copyTo(bytes.data());
    kep::CMemoryReader cut(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    const Lines lines = takeLines(exchange->onExportSlotNames(cut));
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("UI/CVizExchange"), std::string::npos);
    ASSERT_EQ(exchange->getExportSlotNames().count(), 1);
    EXPECT_EQ(lowBytes(exchange->getExportSlotNames().find(7)->value), "Bus C");
    EXPECT_EQ(probe->calls.size(), 1u);

    // A "viz-data" body cut inside its second record: the first was delivered, the error returned.
    exchange->addListener(&first, kep::CString("meter"), -1, -1, -1);
    kep::CWriteSeqBuffer data;
    writeVizBody(data, 3.0, {{"meter", {{.time = 1.0, .level = 1}, {.time = 2.0, .level = 2}}}});
    std::string dataBytes(static_cast<std::size_t>(data.getSize()), '\0');
    data.copyTo(dataBytes.data());
    kep::CMemoryReader short1(dataBytes.data(), static_cast<std::int32_t>(dataBytes.size()) - 20);
    const Lines dataLines = takeLines(exchange->onVizData(short1));
    ASSERT_FALSE(dataLines.empty());
    EXPECT_NE(dataLines.back().find("UI/CVizExchange"), std::string::npos);
    EXPECT_EQ(first.take(), Lines{"meter ch0 g0 b0 t1 l1 s-1"});
}

} // namespace
} // namespace glent::test
