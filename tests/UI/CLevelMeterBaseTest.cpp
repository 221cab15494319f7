// The level meter base over listeners fed as the visualisation exchange feeds them, in an editor
// bound to a real instance: channel sums and level texts, per-channel texts, freezing, the
// listener requirement, and the UI parameters that size the listeners and give the thresholds.

#include "UI/CLevelMeterBase.h"

#include "UI/LevelMeterTestSupport.h"
#include "UI/ParamBindingTestSupport.h"
#include "UI/ValueListTestSupport.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace glent::test {
namespace {

using LevelMeterBaseLines = std::vector<std::string>;

// -6 dB as a linear value.
const double kLevelMeterBaseMinus6 = std::pow(10.0, -6.0 / 20.0);

// The instance also holds "plugin.modMain.meter.corr" (three elements, one group) and "plugin.modMain.meter.thr" (one
// element, -6, -12, ... -48 dB in groups 0 to 7), with bridges "ui.corr-bridge", "ui.thr-bridge"
// and "ui.mode-bridge" (Mode: 0..2, 0).
class LevelMeterBaseTest : public LevelMeterFixtureOn<ParamBindingFixture> {
protected:
    // Adds two parameters, three bridges and a text list to the bound editor. The objects must be
    // loaded into the audio tree before param() and bridge() refer to them by name.
    void SetUp() override
    {
        LevelMeterFixtureOn<ParamBindingFixture>::SetUp();
        // A fatal assertion in the base SetUp() just returns from that function, so this one has
        // to stop by itself before it uses objects that may not exist.
        if (HasFatalFailure()) {
            return;
        }
        static const kep::CreatorEntry creators[] = {
            {"test:level-meter-base", &kep::createObject<kep::CLevelMeterBase>, &kep::CLevelMeterBase::describeClass},
            {"", nullptr, nullptr},
        };
        ASSERT_EQ(registerMissingCreators(creators), nullptr);
        kep::CObject* modMain = audio->findObject(kep::CString(".modMain"));
        ASSERT_NE(modMain, nullptr);
        // In def-values a comma separates the elements of one group and a semicolon separates
        // groups, so "corr" has three elements in a single group and "thr" one element in each of
        // eight groups.
        loadShared(R"(<root><core:object obj:name="meter">
            <audio:param obj:name="corr" element-size="1" converter="shared::audio.paramcvt.real"
                         min-values="20" max-values="20000" def-values="100,1000,10000" is-single-group="true"
                         is-storable="true"/>
            <audio:param obj:name="thr" element-size="1" converter="shared::audio.paramcvt.real"
                         min-values="-60" max-values="0" def-values="-6;-12;-18;-24;-30;-36;-42;-48"
                         is-storable="true"/>
          </core:object></root>)",
                   modMain);
        param("meter.corr");
        param("meter.thr");
        bridge("corr-bridge", "plugin.modMain.meter.corr");
        thresholds = bridge("thr-bridge", "plugin.modMain.meter.thr");
        mode = bridge("mode-bridge", kBindMode);
        texts = static_cast<kep::CValueList*>(make(ui, "texts", {}, "ui:value-list-manual"));
        ASSERT_NE(texts, nullptr);
        messages();
    }

    // Uses the same group selector as the meter's defaults, so the parameter and the meter change
    // groups together.
    static NodeSpec uiParamNode(const char* name, const char* bridgePath)
    {
        return NodeSpec{"ui:ui-param", name, {{"bridge", bridgePath}, {"group-selector", "ui.groupsel"}}, {}};
    }

    // The meter "meter" (as the product's: combo modes sum and max, every band, unless attrs say
    // otherwise) with children; null
    // (error in lastError) on failure.
    kep::CLevelMeterBase* meter(Attrs attrs, std::vector<NodeSpec> children = {levelMeterListenerNode()})
    {
        const Attrs defaults = {
            {"combo-mode", "sum"}, {"combo-mode-peak", "max"}, {"group-selector", "ui.groupsel"}, {"accept-single-band", "-1"}};
        for (const auto& entry : defaults) {
            // A default is added only when the test gave no value under that name, so the test's
            // own attributes win and no name occurs twice.
            if (std::none_of(attrs.begin(), attrs.end(), [&](const auto& a) { return a.first == entry.first; })) {
                attrs.push_back(entry);
            }
        }
        // The cast also yields null for an object of another type. Since feed() and attr()
        // dereference "last", a test must check the result before using them.
        last = dynamic_cast<kep::CLevelMeterBase*>(build(window, NodeSpec{"test:level-meter-base", "meter", attrs, std::move(children)}));
        return last;
    }

    // Hands a record to every listener of the last meter made, as the exchange does.
    void feed(const VizMeterSpec& spec) { feedLevelMeter(*last, spec); }

    std::string attr(const char* name) const { return lowBytes(last->getAttrString(name)); }

    // Assigns the whole list in one call, so the position of a text in the argument is its index
    // in the list, which the channel lists below depend on.
    static kep::CValueList* setList(kep::CObject* list, const LevelMeterBaseLines& values)
    {
        auto* valueList = dynamic_cast<kep::CValueList*>(list);
        EXPECT_NE(valueList, nullptr);
        kep::CStringList items;
        for (const std::string& v : values) {
            kep::addText(items, v.c_str());
        }
        EXPECT_EQ(valueList->setValues(items), nullptr);
        return valueList;
    }

    kep::CParamBridge* thresholds = nullptr;
    kep::CParamBridge* mode = nullptr;
    kep::CValueList* texts = nullptr;
    kep::CLevelMeterBase* last = nullptr;
};

TEST_F(LevelMeterBaseTest, FreshChannelsOfTheFirstListenerAreSummedIntoLevelTexts)
{
    ASSERT_NE(meter({{"out-value-list", "ui.texts"}}), nullptr);
    // The first reset already told the meter: nothing fresh reads -inf.
    EXPECT_EQ(attr("sum-value"), "-inf");
    EXPECT_EQ(attr("sum-peak"), "-inf");
    // Silence is the number -300 dB internally; formatting turns it into "-inf".
    EXPECT_EQ(last->getSumValue(), -300.0);

    feed({.channel = 0, .level = kLevelMeterBaseMinus6, .peak = kLevelMeterBaseMinus6});
    feed({.channel = 1, .level = kLevelMeterBaseMinus6, .peak = kLevelMeterBaseMinus6});
    // Two channels at -6 dB give -6 dB and not 0 dB, because the "sum" mode divides by the number
    // of fresh channels.
    EXPECT_EQ(attr("sum-value"), "-6.00");
    EXPECT_EQ(attr("sum-peak"), "-6.00");
    EXPECT_EQ(toStrings(texts->getValues()), (LevelMeterBaseLines{"-6.00", "-6.00"}));

    // "sum" is the mean of the levels; "max" takes the largest peak.
    feed({.channel = 1, .level = 0.1, .peak = 1.0});
    // The mean is taken of the linear values, before the conversion to dB: (0.5012 + 0.1) / 2 =
    // 0.3006, which is -10.44 dB.
    EXPECT_NEAR(last->getSumValue(), 20.0 * std::log10((kLevelMeterBaseMinus6 + 0.1) / 2.0), 1e-9);
    EXPECT_EQ(attr("sum-value"), "-10.44");
    EXPECT_EQ(attr("sum-peak"), "0.00");
    // The output list holds one level per channel, without the sum or the peaks; 0.1 reads as
    // -20.00.
    EXPECT_EQ(toStrings(texts->getValues()), (LevelMeterBaseLines{"-6.00", "-20.00"}));

    // A reset leaves nothing fresh.
    last->getListeners()[0]->onVizReset();
    EXPECT_EQ(attr("sum-value"), "-inf");
    EXPECT_EQ(attr("sum-peak"), "-inf");
    // The per-channel texts become empty while the list keeps its two entries, unlike the sums,
    // which read "-inf".
    EXPECT_EQ(toStrings(texts->getValues()), (LevelMeterBaseLines{"", ""}));
}

TEST_F(LevelMeterBaseTest, AnRmsSurroundSumSkipsTheLfeAndWeighsTheSurrounds)
{
    setList(make(ui, "channels", {}, "ui:value-list-manual"), {"1", "2", "3", "4", "5"});
    // This list exists but stays empty, and the meter still sets up.
    make(ui, "labels", {}, "ui:value-list-manual");
    // The names share their positions with the channels: index 2 is the LFE, 3 and 4 are the
    // surrounds.
    setList(make(ui, "names", {}, "ui:value-list-manual"), {"L", "R", "LFE", "Ls", "Rs"});
    ASSERT_NE(meter({{"combo-mode", "rms"},
                     {"is-surround-combo", "true"},
                     {"use-channel-routing", "true"},
                     {"audio-channels-list", "ui.channels"},
                     {"audio-in-channel-labels", "ui.labels"},
                     {"audio-channels-names", "ui.names"}}),
              nullptr)
        << (lastError ? takeLines(lastError.release()).front() : "");
    const double levels[] = {0.1, 0.2, 1.0, 0.3, 0.4};
    for (std::int32_t c = 0; c < 5; ++c) {
        feed({.channel = c, .level = levels[c], .peak = levels[c]});
    }
    // The squares of L and R count once and those of Ls and Rs 1.41 times. The divisor is 4
    // because the LFE is left out of the count as well: 0.4025 / 4 = 0.1006, or -9.97 dB.
    const double meanSquare = (0.01 + 0.04 + 1.41 * 0.09 + 1.41 * 0.16) / 4.0;
    EXPECT_NEAR(last->getSumValue(), 10.0 * std::log10(meanSquare), 1e-9);
    EXPECT_EQ(attr("sum-value"), "-9.97");
    // The largest remaining peak is 0.4, which is -7.96 dB; the surround weight is not applied to
    // peaks.
    EXPECT_EQ(attr("sum-peak"), "-7.96") << "the LFE's peak of 0 dB is not counted";

    // A meter whose names list is missing fails to set up.
    last->destroy();
    EXPECT_EQ(meter({{"use-channel-routing", "true"},
                     {"audio-channels-list", "ui.channels"},
                     {"audio-in-channel-labels", "ui.labels"},
                     {"audio-channels-names", "ui.nowhere"}}),
              nullptr);
    ASSERT_TRUE(lastError);
    const LevelMeterBaseLines lines = takeLines(lastError.release());
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("UI/CLevelMeterBase") != std::string::npos;
    }));
}

TEST_F(LevelMeterBaseTest, LevelTextsAndTheFormatsTheDataMayGive)
{
    ASSERT_NE(meter({}), nullptr);
    EXPECT_EQ(last->getOutFormat(), "%1.2f");
    // A value that would print as "-0.00" loses its sign, while -0.05 keeps it. The limit for
    // "-inf" lies between -222.1 and -222.11, and NaN falls on the "-inf" side.
    const struct {
        double db;
        const char* text;
    } levels[] = {
        {-0.004, "0.00"},     {-0.0, "0.00"},   {-6.0206, "-6.02"},   {3.14159, "3.14"},
        {-222.1, "-222.10"},  {-222.11, "-inf"}, {-300.0, "-inf"},     {std::numeric_limits<double>::quiet_NaN(), "-inf"},
        {-0.05, "-0.05"},
    };
    for (const auto& l : levels) {
        EXPECT_EQ(last->formatLevel(l.db), l.text) << l.db;
    }

    // A format passes with exactly one e, f or g conversion, in either case, plus flags, width,
    // precision and "%%". A star would consume a further argument, and %s, %d, %n or %Lf would
    // read the double as another type, which is undefined in printf.
    const struct {
        const char* format;
        bool safe;
    } formats[] = {
        {"%1.2f", true},    {"%+.1f dB", true}, {"%%%.3e", true},  {"%G", true},      {"%-08.3g%%", true},
        {"%s", false},      {"%d", false},      {"%*f", false},    {"%.*f", false},   {"%f%f", false},
        {"%Lf", false},     {"%lf", false},     {"100%", false},   {"", false},       {"level", false},
        {"%n", false},
    };
    for (const auto& f : formats) {
        EXPECT_EQ(kep::CLevelMeterBase::isSafeLevelFormat(f.format), f.safe) << f.format;
    }

    // A refused format falls back to the default; an accepted one is used, long widths cut short.
    last->destroy();
    ASSERT_NE(meter({{"out-format", "%s"}}), nullptr);
    EXPECT_EQ(last->getOutFormat(), "%1.2f");
    // Each meter in this test is built under the same name in the same window, so the old one goes
    // before the next is made.
    last->destroy();
    ASSERT_NE(meter({{"out-format", "%+.1f dB"}}), nullptr);
    EXPECT_EQ(last->formatLevel(-6.0206), "-6.0 dB");
    EXPECT_EQ(last->formatLevel(0.5), "+0.5 dB");
    last->destroy();
    ASSERT_NE(meter({{"out-format", "%100.2f"}}), nullptr);
    // A width of 100 asks for 100 characters; the text ends at 31.
    EXPECT_EQ(last->formatLevel(-1.0).size(), 31u);
}

TEST_F(LevelMeterBaseTest, AChannelWithoutDataShowsAFreshChannelOfItsGroup)
{
    ASSERT_NE(meter({{"out-value-list", "ui.texts"}, {"is-always-show-all-channels", "true"}},
                    {levelMeterListenerNode({NodeSpec{"ui:value-list-manual", "group-per-channel-values", {}, {}}})}),
              nullptr);
    // Entry n is the group of channel n: channels 0 and 1 belong to group 0 and channel 2 to group
    // 1. The list is filled after the meter exists, so it must be read later than setup.
    setList(last->getListeners()[0]->findObject(kep::CString(".group-per-channel-values")), {"0", "0", "1"});
    feed({.channel = 0, .level = 0.5});
    // This record is for a group that is not selected. It counts because the meter shows all
    // channels.
    feed({.channel = 2, .group = 1, .level = 0.25});
    // Channel 4 has no entry in the group list either, but it has data of its own and so needs no
    // substitute.
    feed({.channel = 4, .level = 0.1});
    // Channel 1 borrows channel 0 (group 0); channel 3 lies beyond the group list.
    EXPECT_EQ(toStrings(texts->getValues()), (LevelMeterBaseLines{"-6.02", "-6.02", "-12.04", "", "-20.00"}));
}

TEST_F(LevelMeterBaseTest, FreezeStateGroupChangeAndDetach)
{
    kep::CObject* freezer = make(ui, "freezer", {{"is-active", "1"}}, "core:object");
    ASSERT_NE(freezer, nullptr);
    ASSERT_NE(meter({}), nullptr);
    kep::CLevelMeterListener* listener = last->getListeners()[0];
    // Sends the event that a freezing control would send: "source" names the object whose
    // is-active the meter lowers later, and "state" may be missing altogether.
    auto freeze = [&](const char* state) {
        kep::CAttrMap args;
        args.setFromString("source", kep::CString("ui.freezer"));
        if (state != nullptr) {
            args.setFromString("state", kep::CString(state));
        }
        ASSERT_EQ(last->runEvent(kep::CString("freeze"), args), nullptr);
    };
    // The state tells whether the meter runs, so "true" and "1" release it. Everything else listed
    // here freezes it: "false", "0", a missing state and a text that is no bool.
    const struct {
        const char* state;
        bool frozen;
    } cases[] = {{"false", true}, {"true", false}, {nullptr, true}, {"1", false}, {"maybe", true}, {"0", true}};
    for (const auto& c : cases) {
        // Without this step a case could pass on the state left behind by the one before it.
        freeze("true"); // start released
        freeze(c.state);
        EXPECT_EQ(listener->isFrozen(), c.frozen) << (c.state != nullptr ? c.state : "(absent)");
    }

    // Frozen, records are ignored; a group change releases and lowers the source.
    feed({.channel = 0, .level = 0.5});
    double value = 0.0;
    // No level is present, since the record arrived while the listener was frozen and was dropped,
    // not kept for later.
    EXPECT_FALSE(listener->getChannelLevel(0, false, value));
    ASSERT_EQ(selector->setGroup(1), nullptr);
    EXPECT_FALSE(listener->isFrozen());
    EXPECT_EQ(freezer->getAttrInt("is-active"), 0);
    // The record now carries group 1, the selected one, so the released listener takes it.
    feed({.channel = 0, .group = 1, .level = 0.5});
    EXPECT_TRUE(listener->getChannelLevel(0, false, value));

    // A meter that goes away lowers its source too.
    ASSERT_EQ(freezer->setAttrInt(kep::CString("is-active"), 1, true), nullptr);
    // The group change had already lowered the source, so it is raised and named again to give the
    // destroyed meter something to lower.
    freeze("false");
    last->destroy();
    EXPECT_EQ(freezer->getAttrInt("is-active"), 0);
}

TEST_F(LevelMeterBaseTest, AMeterWithoutListenersFails)
{
    // The meter does have a child here, but of another type, and that does not count as a
    // listener.
    EXPECT_EQ(meter({}, {NodeSpec{"ui:value-list-manual", "list", {}, {}}}), nullptr);
    ASSERT_TRUE(lastError);
    const LevelMeterBaseLines lines = takeLines(lastError.release());
    ASSERT_FALSE(lines.empty());
    // The cause comes first in the error; a further line adds the place and the meter's full name.
    EXPECT_EQ(lines.front(), "At least one listener object is required.");
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("UI/CLevelMeterBase") != std::string::npos && l.find("ui.main.meter") != std::string::npos;
    }));
}

TEST_F(LevelMeterBaseTest, CorrFreqsSizeEveryListenerAsChannelsOrFixedBands)
{
    // The parameter sits between the two listeners on purpose: its size has to reach the one
    // before it as well as the one after it.
    ASSERT_NE(meter({}, {levelMeterListenerNode(), uiParamNode("ui-param-corr-freqs", "ui.corr-bridge"), levelMeterListenerNode()}), nullptr);
    ASSERT_EQ(last->getListeners().size(), 2u);
    for (kep::CLevelMeterListener* listener : last->getListeners()) {
        EXPECT_EQ(listener->getChannelCount(), 3);
        EXPECT_EQ(listener->getBandCount(), 1);
    }
    last->destroy();

    ASSERT_NE(meter({{"is-multiband-display", "true"}},
                    {levelMeterListenerNode(), uiParamNode("ui-param-corr-freqs", "ui.corr-bridge"), levelMeterListenerNode()}),
              nullptr);
    // With the multiband display on, the same three elements become bands instead of channels.
    for (kep::CLevelMeterListener* listener : last->getListeners()) {
        EXPECT_EQ(listener->getBandCount(), 3);
    }
    feed({.channel = 0, .band = 5, .level = 0.5}); // beyond the fixed count
    // Valid bands are 0 to 2. Band 5 is dropped and does not enlarge the listener, and channel 0
    // gets no level from it.
    EXPECT_EQ(last->getListeners()[0]->getBandCount(), 3);
    EXPECT_EQ(last->getListeners()[0]->getChannelCount(), 1);
    double value = 0.0;
    EXPECT_FALSE(last->getListeners()[0]->getChannelLevel(0, false, value));
}

TEST_F(LevelMeterBaseTest, AShowAllChannelsParameterOpensTheOtherGroupsUnlessAlwaysOpen)
{
    for (const char* always : {"false", "true"}) {
        SCOPED_TRACE(always);
        // The bridge outlives the meters of both rounds, so its value is set back before each one
        // is built.
        mode->setPlainValue(0, 0, uiValueOf(0.0));
        ASSERT_NE(meter({{"is-always-show-all-channels", always}},
                        {levelMeterListenerNode(), uiParamNode("ui-param-show-all-channels", "ui.mode-bridge")}),
                  nullptr);
        const bool open = std::string(always) == "true";
        EXPECT_EQ(last->isShowAllChannels(), open);
        // Group 2 is not selected, so the record is taken only while the other groups are open.
        feed({.channel = 0, .group = 2, .level = 0.5});
        double value = 0.0;
        EXPECT_EQ(last->getListeners()[0]->getChannelLevel(0, false, value), open);
        mode->setPlainValue(0, 0, uiValueOf(1.0));
        EXPECT_TRUE(last->isShowAllChannels());
        // Fed again because a closed meter ignored the first record; opening does not bring it
        // back.
        feed({.channel = 0, .group = 2, .level = 0.5});
        EXPECT_TRUE(last->getListeners()[0]->getChannelLevel(0, false, value));
        mode->setPlainValue(0, 0, uiValueOf(0.0));
        // The attribute and the parameter combine as "or": at 0 the parameter falls back to what
        // the attribute says and cannot close a meter that is always open.
        EXPECT_EQ(last->isShowAllChannels(), open);
        last->destroy();
    }
}

TEST_F(LevelMeterBaseTest, ThresholdsPerGroupFollowTheSelectorAndTheirSwitch)
{
    const auto thresholdMeter = [&](Attrs attrs, bool withSwitch) {
        attrs.emplace_back("threshold-bridge", "ui.thr-bridge");
        std::vector<NodeSpec> children = {
            levelMeterListenerNode({NodeSpec{"ui:value-list-manual", "group-per-channel-values", {}, {}}}),
            uiParamNode("ui-param-threshold", "ui.thr-bridge")};
        // Without the switch parameter the thresholds are on, as the first two meters show.
        if (withSwitch) {
            children.push_back(uiParamNode("ui-param-threshold-enabled", "ui.mode-bridge"));
        }
        kep::CLevelMeterBase* made = meter(attrs, children);
        EXPECT_NE(made, nullptr);
        if (made != nullptr) {
            // Four channels with groups 0, none, 1 and 3. The "x" is no number and adds no
            // threshold, which makes the expected table shorter than the list.
            setList(made->getListeners()[0]->findObject(kep::CString(".group-per-channel-values")), {"0", "x", "1", "3"});
        }
        return made;
    };
    using Table = std::map<std::int32_t, double>;

    ASSERT_NE(thresholdMeter({}, false), nullptr);
    // The keys are positions among the groups found, not group numbers: position 2 stands for
    // group 3, whose threshold is -24.
    EXPECT_EQ(last->getThresholds(), (Table{{0, -6.0}, {1, -12.0}, {2, -24.0}}));
    EXPECT_EQ(last->getThresholdPosition(), 0);
    ASSERT_EQ(selector->setGroup(3), nullptr);
    // Group 3 is selected, and its position in the table is 2.
    EXPECT_EQ(last->getThresholdPosition(), 2);
    thresholds->setPlainValue(3, 0, uiValueOf(-40.0));
    // A changed parameter reaches the table of a living meter, and just the position of group 3
    // moves.
    EXPECT_EQ(last->getThresholds(), (Table{{0, -6.0}, {1, -12.0}, {2, -40.0}}));
    // The selector is shared with the meters built next, so it goes back to group 0.
    ASSERT_EQ(selector->setGroup(0), nullptr);
    last->destroy();

    ASSERT_NE(thresholdMeter({{"is-threshold-inverse", "true"}}, false), nullptr);
    // Inverse flips the sign of each threshold. The last one is 40 and not 24 because the bridge
    // still holds the -40 set above.
    EXPECT_EQ(last->getThresholds(), (Table{{0, 6.0}, {1, 12.0}, {2, 40.0}}));
    last->destroy();

    // The switch (Mode, 0 here) below 0.5 empties the table; raised, the thresholds come back.
    ASSERT_NE(thresholdMeter({}, true), nullptr);
    EXPECT_TRUE(last->getThresholds().empty());
    mode->setPlainValue(0, 0, uiValueOf(1.0));
    EXPECT_EQ(last->getThresholds().size(), 3u);
    // Lowering the switch again empties the table, so it is followed in both directions and not
    // just when the meter is built.
    mode->setPlainValue(0, 0, uiValueOf(0.0));
    EXPECT_TRUE(last->getThresholds().empty());
}

} // namespace
} // namespace glent::test
