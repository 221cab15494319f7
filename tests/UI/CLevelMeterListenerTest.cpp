// Level meter listeners inside a meter view (a test owner) beside the visualisation exchange of an
// editor with a real audio interface client: record intake per channel and band, channel routing,
// group and band filters, dB conversion, resets, expiry, freezing, and the owner's set-up of its
// listeners and combo modes.

#include "UI/CLevelMeterListener.h"

#include "UI/CLevelMeterListenerOwner.h"
#include "UI/CValueList.h"
#include "UI/CView.h"
#include "UI/CVizExchange.h"
#include "UI/ParamBindingTestSupport.h"
#include "UI/VizExchangeTestSupport.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace glent::test {
namespace {

using Lines = std::vector<std::string>;

// A meter view that records every notification of its listeners.
class LevelMeterListenerTestOwner : public kep::CView, public kep::CLevelMeterListenerOwner {
public:
    kep::CError* initChilds() override
    {
        // The children must be built before initListeners runs, because it collects the listeners
        // from among them. An error from the base class is passed on and leaves the set-up
        // unfinished.
        if (kep::CError* err = kep::CView::initChilds()) {
            return err;
        }
        return initListeners(this);
    }
    kep::CError* onLevelsChanged() override
    {
        calls.push_back("levels");
        // A null error means success.
        return nullptr;
    }
    void onBandLevelChanged(std::int32_t index, std::int32_t band, double time) override
    {
        calls.push_back(line("band", index, band, time));
    }
    void onChannelLevelChanged(std::int32_t index, std::int32_t channel, double time) override
    {
        calls.push_back(line("channel", index, channel, time));
    }
    void onRawVizData(std::int32_t index, std::int32_t channel, double time, double level, double peak) override
    {
        calls.push_back(line("raw", index, channel, time) + " " + num(level) + " " + num(peak));
    }
    void onChannelCountChanged(std::int32_t index) override { calls.push_back("count " + std::to_string(index)); }
    void onGroupPerChannelChanged() override { calls.push_back("groups"); }
    bool isRawData() const override { return rawData; }

    // Swapping with an empty list hands over the log and clears it in one step, so each
    // expectation covers just the notifications since the previous take.
    Lines take()
    {
        Lines out;
        out.swap(calls);
        return out;
    }

    Lines calls;
    // The listener can ask this through isRawData. It stays false in these tests, so the raw line
    // expected in the routing test comes from the listener's own is-raw-mode attribute.
    bool rawData = false;

private:
    static std::string num(double x)
    {
        std::ostringstream text;
        // Default stream formatting drops trailing zeros: 2.5 gives "2.5", 1.0 gives "1" and -1.0
        // gives "-1". The expected log lines rely on this form.
        text << x;
        return text.str();
    }
    static std::string line(const char* what, std::int32_t index, std::int32_t which, double time)
    {
        return std::string(what) + " " + std::to_string(index) + " " + std::to_string(which) + " " + num(time);
    }
};

constexpr const char* kLevelMeterName = "meter";

class LevelMeterListenerTest : public ParamBindingFixture {
protected:
    void SetUp() override
    {
        ParamBindingFixture::SetUp();
        // A fatal assertion in the base SetUp leaves just that function, so its failure has to be
        // checked here before the fixture is used further.
        if (HasFatalFailure()) {
            return;
        }
        // The entry with the empty tag ends the table. The test owner reuses the class description
        // of CView, and the timer is a plain object, so time passes for a listener only when a
        // test asks for it.
        static const kep::CreatorEntry creators[] = {
            {"ui:viz-exchange", &kep::createObject<kep::CVizExchange>, &kep::CVizExchange::describeClass},
            {"ui:level-meter-listener", &kep::createObject<kep::CLevelMeterListener>,
             &kep::CLevelMeterListener::describeClass},
            {"ui:value-list-manual", &kep::createObject<kep::CValueList>, &kep::CValueList::describeClass},
            {"test:level-meter-owner", &kep::createObject<LevelMeterListenerTestOwner>, &kep::CView::describeClass},
            // Timers that tick only when the test sends their "tick".
            {"test:level-meter-timer", &kep::createObject<kep::CObject>, &kep::describeObject},
            {"", nullptr, nullptr},
        };
        ASSERT_EQ(registerMissingCreators(creators), nullptr);
        exchange = static_cast<kep::CVizExchange*>(make(ui, "viz-exchange",
                                                        {{"timer-tag", "test:level-meter-timer"},
                                                         {"fps", "40"},
                                                         {"interface-client", "^interface-client"}},
                                                        "ui:viz-exchange"));
        ASSERT_NE(exchange, nullptr);
        // With group 0 selected, records that leave their group unset pass the filter, while a
        // record of group 1 is dropped.
        selector = make(ui, "groupsel", {{"group-index", "0"}}, "ui:param-group-selector");
        ASSERT_NE(selector, nullptr);
    }

    // The owner view "meter" with its combo modes, holding children (listeners and others).
    LevelMeterListenerTestOwner* makeOwner(Attrs attrs, std::vector<NodeSpec> children)
    {
        // Both modes are appended to the caller's attributes, since the owner refuses to
        // initialise without valid ones. With max, bands of 0.1 and 0.5 in one channel combine to
        // 0.5. Tests of other modes have to call build themselves.
        attrs.emplace_back("combo-mode", "max");
        attrs.emplace_back("combo-mode-peak", "max");
        // A failed build returns null, which the cast passes through. The expectation then prints
        // the first line of the stored error, and the caller gets null and must assert on it.
        auto* owner = dynamic_cast<LevelMeterListenerTestOwner*>(
            build(window, NodeSpec{"test:level-meter-owner", "meter", attrs, std::move(children)}));
        EXPECT_NE(owner, nullptr) << (lastError ? takeLines(lastError.release()).front() : "");
        lastOwner = owner;
        return owner;
    }

    static NodeSpec listenerSpec(Attrs more = {})
    {
        Attrs attrs = {{"viz-name", kLevelMeterName},
                       {"group-selector", "ui.groupsel"},
                       {"inactive-timeout", "0.35"},
                       {"interval-timer-tag", "test:level-meter-timer"}};
        // The extra attributes go after the defaults, and for a repeated key the later entry wins:
        // passing inactive-timeout "0" replaces 0.35 and yields a listener without a timer.
        attrs.insert(attrs.end(), more.begin(), more.end());
        return NodeSpec{"ui:level-meter-listener", "listener", attrs, {}};
    }

    // The only listener of the first owner made.
    kep::CLevelMeterListener* listenerOf(LevelMeterListenerTestOwner* owner, std::size_t i = 0)
    {
        // This check doesn't stop the test, so the next line guards the access itself and returns
        // null for an index out of range.
        EXPECT_GT(owner->getListeners().size(), i);
        return owner->getListeners().size() > i ? owner->getListeners()[i] : nullptr;
    }

    // Hands a record to the listeners of the last owner made, in their order.
    void feed(const VizMeterSpec& spec, const char* name = kLevelMeterName)
    {
        // One record is shared by all listeners and released once after the loop. The exchange is
        // bypassed here, so each listener has to filter by name itself. An owner must have been
        // made successfully before this is called.
        kep::CAudioVizDataMeter* record = makeVizMeter(spec);
        for (kep::CLevelMeterListener* listener : lastOwner->getListeners()) {
            listener->onVizData(kep::CString(name), *record);
        }
        kep::CAudioVizData::release(record);
    }

    static double level(kep::CLevelMeterListener* listener, std::int32_t channel, bool peak = false)
    {
        // An improbable start value exposes a call that fails to write its result. The returned
        // flag is ignored on purpose: a channel without a fresh record still reports -300 dB
        // through the out parameter.
        double value = 12345.0;
        listener->getChannelLevel(channel, peak, value);
        return value;
    }
    // Fresh means that the listener holds a record for the channel that hasn't expired or been
    // reset; the level itself is of no interest here.
    static bool fresh(kep::CLevelMeterListener* listener, std::int32_t channel)
    {
        double value = 0.0;
        return listener->getChannelLevel(channel, false, value);
    }

    kep::CVizExchange* exchange = nullptr;
    kep::CObject* selector = nullptr;
    LevelMeterListenerTestOwner* lastOwner = nullptr;
};

TEST_F(LevelMeterListenerTest, RecordsBecomeChannelAndBandLevelsInDb)
{
    LevelMeterListenerTestOwner* owner = makeOwner({}, {listenerSpec()});
    ASSERT_NE(owner, nullptr);
    kep::CLevelMeterListener* listener = listenerOf(owner);
    ASSERT_NE(listener, nullptr);
    EXPECT_EQ(listener->getIndexInOwner(), 0);
    ASSERT_NE(listener->getTimer(), nullptr);
    // The timer takes its interval from inactive-timeout, in seconds.
    EXPECT_NEAR(listener->getTimer()->getAttrDouble("interval"), 0.35, 1e-12);
    EXPECT_FALSE(fresh(listener, -1));
    EXPECT_EQ(level(listener, -1), -300.0); // no channels yet
    // Drops whatever was logged during set-up, so that the next take starts with the first record.
    owner->take();

    // Channel 3 first: channels 0 to 3 exist, the others at -300 dB and not fresh.
    feed({.channel = 3, .band = 1, .time = 2.5, .level = 0.1, .peak = 1.0});
    EXPECT_EQ(listener->getChannelCount(), 4);
    // Bands grow like channels: a record for band 1 alone creates bands 0 and 1.
    EXPECT_EQ(listener->getBandCount(), 2);
    EXPECT_TRUE(fresh(listener, 3));
    // Levels arrive linear and are read in dB: 20 * log10(0.1) is -20, and the peak of 1.0 gives
    // 0.
    EXPECT_NEAR(level(listener, 3), -20.0, 1e-9);
    EXPECT_NEAR(level(listener, 3, true), 0.0, 1e-9);
    for (std::int32_t c = 0; c < 3; ++c) {
        EXPECT_FALSE(fresh(listener, c)) << c;
        EXPECT_EQ(level(listener, c), -300.0) << c;
    }
    EXPECT_FALSE(fresh(listener, 4));
    // Each line starts with the listener's index in its owner, here 0, then the channel or band
    // and the record's time. The growth to four channels is announced before the levels that need
    // them.
    EXPECT_EQ(owner->take(), (Lines{"count 0", "channel 0 3 2.5", "band 0 1 2.5", "levels"}));
    EXPECT_EQ(listener->getBandLevel(1), 0.1); // bands stay linear

    // Bands of one channel combine with the owner's modes (max here); an all-zero record reads as
    // the floor.
    feed({.channel = 3, .band = 0, .level = 0.5, .peak = 0.25});
    // Band 0 now holds 0.5 and band 1 still holds 0.1, so max gives 0.5, about -6.02 dB. For the
    // peak, the older 1.0 of band 1 beats 0.25 and the result stays at 0 dB.
    EXPECT_NEAR(level(listener, 3), 20.0 * std::log10(0.5), 1e-9);
    EXPECT_NEAR(level(listener, 3, true), 0.0, 1e-9);
    feed({.channel = 0, .band = 0});
    // A silent record still counts as one: the channel reads the same floor as before, but is now
    // fresh.
    EXPECT_TRUE(fresh(listener, 0));
    EXPECT_NEAR(level(listener, 0), -300.0, 1e-6);

    // Records that name a negative channel or band, or carry no number, do no harm.
    feed({.channel = -1, .band = 0, .level = 1.0});
    feed({.channel = 0, .band = -1, .level = 1.0});
    feed({.channel = 64, .band = 0, .level = 1.0});
    feed({.channel = 0, .band = 5000, .level = 1.0});
    // Had the records above been accepted, channel 64 would have grown the count to 65 and band
    // 5000 to 5001. Out-of-range indices on either side must leave the sizes alone.
    EXPECT_EQ(listener->getChannelCount(), 4);
    EXPECT_EQ(listener->getBandCount(), 2);
    feed({.channel = 1, .band = 0, .level = std::nan(""), .peak = std::nan("")});
    // A NaN that got through to the result would fail this comparison, since NaN is near nothing.
    // The channel has to read as the floor instead.
    EXPECT_NEAR(level(listener, 1), -300.0, 1e-6);

    // Other names and, with the selector on group 0, other groups are ignored.
    feed({.channel = 2, .group = 1, .level = 1.0});
    feed({.channel = 2, .level = 1.0}, "other");
    EXPECT_FALSE(fresh(listener, 2));
    // The flag is read as records arrive, so it takes effect without a new set-up: the same group
    // 1 record that was ignored above is now accepted.
    owner->showAllChannels = true;
    feed({.channel = 2, .group = 1, .level = 1.0});
    EXPECT_TRUE(fresh(listener, 2));
}

TEST_F(LevelMeterListenerTest, ChannelRoutingSingleBandAndRawMode)
{
    // The lists have to exist before the owner is built, because the owner looks them up by path
    // during its set-up and fails when the channel list is missing.
    make(ui, "channels", {}, "ui:value-list-manual");
    make(ui, "labels", {}, "ui:value-list-manual");
    auto* channels = static_cast<kep::CValueList*>(ui->findObject(kep::CString(".channels")));
    ASSERT_NE(channels, nullptr);
    kep::CStringList values;
    // List values count channels from one while records count from zero. "2" at position 0
    // therefore stands for record channel 1, and "1" at position 1 for channel 0.
    kep::addText(values, "2");
    kep::addText(values, "1");
    ASSERT_EQ(channels->setValues(values), nullptr);
    LevelMeterListenerTestOwner* owner = makeOwner(
        {{"use-channel-routing", "true"}, {"audio-channels-list", "ui.channels"}, {"audio-in-channel-labels", "ui.labels"}},
        {listenerSpec(), NodeSpec{"ui:value-list-manual", "list", {}, {}}, listenerSpec({{"is-raw-mode", "true"}})});
    ASSERT_NE(owner, nullptr);
    ASSERT_EQ(owner->getListeners().size(), 2u); // the value list takes no index
    kep::CLevelMeterListener* listener = listenerOf(owner, 0);
    kep::CLevelMeterListener* raw = listenerOf(owner, 1);
    // The raw listener is the third child but has index 1, as indices count listeners and not
    // children.
    EXPECT_EQ(raw->getIndexInOwner(), 1);
    EXPECT_EQ(listener->getChannelCount(), 2); // sized by the list at attachment
    EXPECT_EQ(exchange->findListeners(kep::CString(kLevelMeterName))->count(), 2);
    owner->take();

    // Channel 1 is shown where "2" stands (position 0), channel 0 at position 1; channel 5 has no
    // place.
    owner->acceptSingleBand = 2;
    feed({.channel = 1, .band = 2, .time = 1.0, .level = 1.0});
    feed({.channel = 0, .band = 1, .time = 1.5, .level = 1.0}); // not the accepted band
    feed({.channel = 5, .band = 2, .time = 2.0, .level = 1.0});
    EXPECT_TRUE(fresh(listener, 0));
    EXPECT_FALSE(fresh(listener, 1));
    EXPECT_EQ(listener->getBandCount(), 1); // band 2 kept as band 0
    EXPECT_EQ(listener->getBandLevel(0), 1.0);
    // Of the three records just the first leaves a trace. The ordinary listener reports routed
    // channel 0 and band 0; the raw one reports index 1, channel 0, time 1, level 1 and peak 0,
    // without level notifications. No count line appears, since the list had already sized the
    // channels.
    EXPECT_EQ(owner->take(), (Lines{"channel 0 0 1", "band 0 0 1", "levels", "raw 1 0 1 1 0"}));

    // A new list resets and resizes.
    kep::addText(values, "3");
    ASSERT_EQ(channels->setValues(values), nullptr);
    // The list's change reaches the listener directly: three values give three channels, and the
    // level shown at position 0 is dropped because the routing it was stored under has been
    // replaced.
    EXPECT_EQ(listener->getChannelCount(), 3);
    EXPECT_FALSE(fresh(listener, 0));
}

TEST_F(LevelMeterListenerTest, ExpiryResetsAndFreezing)
{
    LevelMeterListenerTestOwner* owner =
        makeOwner({}, {listenerSpec({{"init-band-count", "2"}}), listenerSpec({{"inactive-timeout", "0"}})});
    ASSERT_NE(owner, nullptr);
    kep::CLevelMeterListener* listener = listenerOf(owner, 0);
    kep::CLevelMeterListener* lasting = listenerOf(owner, 1);
    // A timeout of 0 creates no timer, which makes this listener the control for the expiry
    // checks.
    EXPECT_EQ(lasting->getTimer(), nullptr);
    EXPECT_EQ(listener->getBandCount(), 2);
    auto expire = [&](std::uint64_t nanos) {
        // The clock has to move before the tick, because the tick compares the age of each level
        // with the current time. The tick goes to the first listener's timer alone.
        clock.advance(nanos);
        ASSERT_EQ(listener->getTimer()->sendEvent(kep::CString("tick"), false), nullptr);
    };

    feed({.channel = 0, .band = 0, .time = 1.0, .level = 0.5});
    feed({.channel = 1, .band = 1, .time = 1.0, .level = 0.5});
    owner->take();
    expire(200'000'000);
    // The levels are 0.2 s old, still within the timeout of 0.35 s.
    EXPECT_EQ(owner->take(), Lines{});
    feed({.channel = 1, .band = 1, .time = 2.0, .level = 0.5});
    owner->take();
    // Band 0 and channel 0 expire; band 1 and channel 1 stay: nothing to tell.
    expire(200'000'000);
    // The clock stands at 0.4 s. Channel 0 was last fed at 0 s and is past 0.35 s; channel 1 was
    // fed again at 0.2 s and is just 0.2 s old.
    EXPECT_FALSE(fresh(listener, 0));
    EXPECT_TRUE(fresh(listener, 1));
    EXPECT_EQ(owner->take(), Lines{});
    // Then the rest: the owner is told once that no band is left, then the listener resets.
    expire(400'000'000);
    // At 0.8 s the last record is 0.6 s old. An index of -1 in place of a channel or band means
    // that no single one is named.
    EXPECT_EQ(owner->take(), (Lines{"band 0 -1 -1", "levels", "channel 0 -1 0", "band 0 -1 -1", "levels"}));
    expire(400'000'000);
    // With nothing left to expire, further ticks must stay silent, or an idle meter would notify
    // its owner at every interval.
    EXPECT_EQ(owner->take(), Lines{});
    EXPECT_TRUE(fresh(lasting, 1)); // no timer: never expires

    // While the visualisation is stopped nothing expires.
    feed({.channel = 0, .band = 0, .time = 3.0, .level = 0.5});
    exchange->onStopViz();
    // One second is far beyond the timeout, so the level survives just because the exchange is
    // stopped.
    expire(1'000'000'000);
    EXPECT_TRUE(fresh(listener, 0));
    exchange->onStartViz();

    // Frozen: records and resets are ignored and the shown values stay; releasing clears them.
    const double shown = level(listener, 0);
    listener->setFrozen(true);
    // This record would move the display from about -6.02 dB to -40 dB if the freeze let it
    // through.
    feed({.channel = 0, .band = 0, .time = 4.0, .level = 0.01});
    listener->onVizReset();
    EXPECT_EQ(level(listener, 0), shown);
    EXPECT_TRUE(fresh(listener, 0));
    listener->setFrozen(false);
    // Releasing doesn't bring back the ignored record; the channel stays without a level until the
    // next one arrives.
    EXPECT_FALSE(fresh(listener, 0));
}

TEST_F(LevelMeterListenerTest, GroupPerChannelListHidesOtherGroups)
{
    LevelMeterListenerTestOwner* owner = makeOwner(
        {}, {NodeSpec{"ui:level-meter-listener",
                      "listener",
                      {{"viz-name", kLevelMeterName}, {"group-selector", "ui.groupsel"}},
                      {NodeSpec{"ui:value-list-manual", "group-per-channel-values", {}, {}}}}});
    ASSERT_NE(owner, nullptr);
    kep::CLevelMeterListener* listener = listenerOf(owner);
    auto* list = static_cast<kep::CValueList*>(listener->findObject(kep::CString(".group-per-channel-values")));
    ASSERT_NE(list, nullptr);
    // The list is still empty, so it hides nothing and both channels are accepted through the
    // selector's group 0.
    feed({.channel = 0, .level = 0.5});
    feed({.channel = 1, .level = 0.5});
    owner->take();
    kep::CStringList values;
    kep::addText(values, "0");
    kep::addText(values, "x");
    kep::addText(values, "1");
    ASSERT_EQ(list->setValues(values), nullptr);
    // "x" is not a number and is skipped without taking a place, so "1" moves up to channel 1.
    // Channel 0 belongs to the selected group 0 and keeps its level, while channel 1 now belongs
    // to group 1 and is cleared.
    EXPECT_EQ(listener->getGroupPerChannel(), (std::vector<std::int32_t>{0, 1}));
    EXPECT_TRUE(fresh(listener, 0));
    EXPECT_FALSE(fresh(listener, 1));
    EXPECT_EQ(owner->take(), (Lines{"groups", "band 0 -1 0"}));
}

TEST_F(LevelMeterListenerTest, OwnerSetUpFailures)
{
    // Mode names are case-sensitive: "Sum" fails here, while "sum" is used as a valid mode further
    // down. The combo mode is checked before the peak mode, so the third case needs a valid "rms"
    // to reach the peak message. The last case has valid modes and fails on the missing channel
    // list; its null message means that the text is not compared.
    const struct {
        Attrs attrs;
        const char* message;
    } cases[] = {
        {{{"combo-mode", "Sum"}, {"combo-mode-peak", "max"}}, "Invalid combo mode."},
        {{{"combo-mode-peak", "max"}}, "Invalid combo mode."},
        {{{"combo-mode", "rms"}, {"combo-mode-peak", "peak"}}, "Invalid peak combo mode."},
        {{{"combo-mode", "avg"}, {"combo-mode-peak", "min"}, {"use-channel-routing", "true"},
          {"audio-channels-list", "ui.missing"}},
         nullptr},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string name = "bad" + std::to_string(n++);
        EXPECT_EQ(build(window, NodeSpec{"test:level-meter-owner", name, c.attrs, {}}), nullptr) << name;
        ASSERT_TRUE(lastError) << name;
        // Releasing the error empties lastError, so the check in the next round can't pass on an
        // error left over from this one.
        const Lines lines = takeLines(lastError.release());
        ASSERT_FALSE(lines.empty());
        if (c.message != nullptr) {
            EXPECT_EQ(lines.front(), c.message) << name;
        }
        // The error's lines include source locations. Finding the owner's file among them proves
        // that its set-up took part in the failure, even where no message is compared.
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("UI/CLevelMeterListenerOwner") != std::string::npos;
        })) << name;
    }

    // A listener without a name fails its init.
    EXPECT_EQ(build(window, NodeSpec{"test:level-meter-owner",
                                     "unnamed",
                                     {{"combo-mode", "sum"}, {"combo-mode-peak", "max"}},
                                     {NodeSpec{"ui:level-meter-listener", "listener", {}, {}}}}),
              nullptr);
    ASSERT_TRUE(lastError);
    // The owner's modes are valid here, so the error has to come from the listener, which was
    // given no viz-name.
    EXPECT_EQ(takeLines(lastError.release()).front(), "Visual object name is not defined.");
}

TEST_F(LevelMeterListenerTest, MeterRecordsOfTheInstanceReachTheListenerThroughTheExchange)
{
    LevelMeterListenerTestOwner* owner = makeOwner({}, {listenerSpec({{"viz-name", kMeterName}})});
    ASSERT_NE(owner, nullptr);
    kep::CLevelMeterListener* listener = listenerOf(owner);
    processingCall(); // the audio side takes the listen
    // The listen has to be counted before anything is posted, as the audio side collects records
    // just for names that are listened to.
    ASSERT_EQ(viz->findOrAddViz(kMeterName).listenCount, 1);
    for (std::int32_t c = 0; c < 2; ++c) {
        viz->postVizData(viz->findOrAddViz(kMeterName), makeVizMeter({.channel = c, .level = 0.1, .peak = 0.5}));
    }
    // The exchange's tick sends the request for data; the two ticks after it carry the request
    // over and the answer back. Without both, the listener would still be empty at the checks
    // below.
    ASSERT_EQ(exchange->getTimer()->sendEvent(kep::CString("tick"), false), nullptr);
    tick(); // the request reaches the instance
    tick(); // its answer reaches the editor
    EXPECT_TRUE(fresh(listener, 0));
    EXPECT_TRUE(fresh(listener, 1));
    EXPECT_NEAR(level(listener, 1), -20.0, 1e-9);
    EXPECT_NEAR(level(listener, 1, true), 20.0 * std::log10(0.5), 1e-9);

    // Destroyed, the listener leaves the exchange and the audio side stops collecting for it.
    owner->destroy();
    // Null rather than an empty list: the name itself is gone once its last listener leaves.
    // Neither owner nor listener may be used from here on.
    EXPECT_EQ(exchange->findListeners(kep::CString(kMeterName)), nullptr);
    // The audio side learns of the change during a processing call, so the count drops to 0 only
    // after this one.
    processingCall();
    EXPECT_EQ(viz->findOrAddViz(kMeterName).listenCount, 0);
}

} // namespace
} // namespace glent::test
