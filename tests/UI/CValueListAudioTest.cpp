/*
 * Builds audio value lists from attributes and checks the texts they offer for groups, channels,
 * ranges, enumerations and routing labels. The fixture first declares the parameters, then the
 * bridges to them, the group selector and the template, because the lists refer to these when they
 * are made. A test then creates a list, writes plain values through a bridge or moves the
 * selector, and reads the items back. Display items may be cut at a separator, while the full
 * items keep the whole text. Element and group indices are zero-based in the code, whereas the
 * labels shown count from 1.
 */
#include "UI/CValueListAudio.h"

#include "UI/ParamBindingTestSupport.h"
#include "UI/ValueListTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace glent::test {
namespace {

using ValueListAudioItems = std::vector<std::string>;

// The routing parameters as the product declares them, with the instance's group names ("1" to
// "8"), their bridges under the product's names, enumerations for the state lists, the selector
// "ui.groupsel" at group 0 and the template "ui:ui-param". The client reports 4 inputs (2 of them
// side-chain), 2 outputs and 8 groups.
class ValueListAudioTest : public ParamBindingFixture {
protected:
    void SetUp() override
    {
        ParamBindingFixture::SetUp();
        // A fatal failure inside the base SetUp returns from that function only. Without this
        // check the code below would go on with objects that may not have been created.
        if (HasFatalFailure()) {
            return;
        }
        registerListCreators();
        // The row with the empty name and null functions closes the table.
        static const kep::CreatorEntry creators[] = {
            {"ui:value-list", &kep::createObject<kep::CValueListAudio>, &kep::CValueListAudio::describeClass},
            {"", nullptr, nullptr},
        };
        ASSERT_EQ(registerMissingCreators(creators), nullptr);
        // The parameters below are loaded into this object, which is why the bridges reach them
        // under "plugin.modMain.io-params".
        kep::CObject* io = audio->findObject(kep::CString(".modMain.io-params"));
        ASSERT_NE(io, nullptr);
        // The defaults fix the starting state of the tests. In in-routing each element is an input
        // and its value a channel counted from 1, with 0 for none, so L feeds channel 1 and R
        // channel 2. In grouping each element is a channel and its value a group counted from 0,
        // so channels 1 and 2 lie in group 0 and channels 3 and 4 in group 1. In test-sidechain -1
        // means none and other values are channels counted from 0.
        loadShared(R"(<root>
            <audio:param obj:name="in-channel-names" element-size="1" data-type="string"
                         converter="shared::audio.paramcvt.text" is-single-group="true" is-storable="true"
                         def-values="L,R,IN3,IN4,IN5,IN6,IN7,IN8,IN9,IN10,IN11,IN12,IN13,IN14,IN15,IN16"/>
            <audio:param obj:name="test-group-names" element-size="1" data-type="string"
                         converter="shared::audio.paramcvt.text" def-values="1,2,3,4,5,6,7,8"
                         is-single-group="true" is-storable="true"/>
            <audio:param obj:name="in-routing" element-size="1" converter="shared::audio.paramcvt.real"
                         min-values="0" max-values="16" def-values="1,2,0,0,0,0,0,0,0,0,0,0,0,0,0,0"
                         is-single-group="true" is-storable="true"/>
            <audio:param obj:name="grouping" element-size="1" converter="shared::audio.paramcvt.real"
                         min-values="0" max-values="7" def-values="0,0,1,1,2,2,3,3" is-single-group="true"
                         is-storable="true"/>
            <audio:param obj:name="test-pairs" element-size="1" converter="shared::audio.paramcvt.real"
                         min-values="0" max-values="4" def-values="0,0,0,0,0,0,0,0" is-single-group="true"/>
            <audio:param obj:name="test-sidechain" element-size="1" converter="shared::audio.paramcvt.real"
                         min-values="-1" max-values="7" def-values="-1,-1,-1,-1,-1,-1,-1,-1" is-single-group="true"/>
            <audio:param obj:name="test-mute" element-size="1" converter="shared::audio.paramcvt.real"
                         min-values="0" max-values="1" def-values="0,0,0,0,0,0,0,0" is-single-group="true"/>
            <audio:param obj:name="test-enum" element-size="1" converter="shared::audio.paramcvt.enum"
                         min-values="0" max-values="2" def-values="0" state-names="1X;2X;3X" is-single-group="true"/>
            <audio:param obj:name="test-reserved" element-size="1" converter="shared::audio.paramcvt.enum"
                         min-values="0" max-values="2" def-values="0" state-names="Reserve;A;B" is-single-group="true"/>
            <audio:param obj:name="test-hidden" element-size="1" converter="shared::audio.paramcvt.enum"
                         min-values="0" max-values="3" def-values="0" state-names="A;B;Reserve;C" is-single-group="true"/>
            <audio:param obj:name="test-open" element-size="1" converter="shared::audio.paramcvt.real"
                         min-values="0" max-values="8388608" def-values="0" is-single-group="true"/>
          </root>)",
                   io);
        for (const char* name : {"test-group-names", "in-channel-names", "in-routing", "grouping", "test-pairs",
                                 "test-sidechain", "test-mute", "test-enum", "test-reserved", "test-hidden", "test-open"}) {
            param(std::string("io-params.") + name);
        }
        bridge("in-channel-names-bridge", "plugin.modMain.io-params.in-channel-names");
        bridge("group-names-bridge", "plugin.modMain.io-params.test-group-names");
        // This bridge and the next are kept in members because tests change routing and grouping
        // through them; the two above are just read by the lists.
        routing = bridge("in-routing-bridge", "plugin.modMain.io-params.in-routing");
        grouping = bridge("grouping-bridge", "plugin.modMain.io-params.grouping");
        // The cast leaves a null result null, so the assertion after it still catches a failed
        // creation.
        selector = static_cast<kep::CParamGroupSelector*>(make(
            ui, "groupsel", {{"group-index", "0"}, {"interface-client", "ui.interface-client"}}, "ui:param-group-selector"));
        ASSERT_NE(selector, nullptr);
        // list() names this template in each list's attributes, and a list whose template is
        // missing fails its init, so it has to be loaded before the first list is made.
        ASSERT_EQ(loadXmlText(ui, R"(<root><template obj:name="ui:ui-param"><ui:ui-param/></template></root>)", dir),
                  ValueListAudioItems{});
        messages();
    }

    // A list "name" under ui with the product's common attributes and attrs; null on failure
    // (the error's lines in failure).
    kep::CValueListAudio* list(const char* name, const Attrs& attrs)
    {
        // These defaults come first and the test's own attributes are appended, so a test can
        // override one by giving it again, as the "is-hide-reserve" rows with "false" do.
        Attrs all = {{"ui-param-tag", "ui:ui-param"}, {"is-hide-reserve", "true"}, {"format-id", "none"},
                     {"enum-min-index", "-1"}, {"enum-max-index", "-1"}};
        all.insert(all.end(), attrs.begin(), attrs.end());
        auto* made = static_cast<kep::CValueListAudio*>(build(ui, NodeSpec{"ui:value-list", name, all, {}}));
        // The lines are replaced on every call and emptied when there was no error, so a test sees
        // the failure of its latest list and not of an earlier one.
        failure = lastError ? errorLines(lastError.get()) : ValueListAudioItems{};
        return made;
    }

    // The display items of a new list; "(failed)" when it could not be made.
    ValueListAudioItems items(const Attrs& attrs)
    {
        kep::CValueListAudio* made = list("list", attrs);
        // The marker keeps a list that could not be made apart from one that is rightly empty,
        // which several rows expect.
        return made != nullptr ? toStrings(made->getValues()) : ValueListAudioItems{"(failed)"};
    }

    // A routing-labels list in a routing label mode.
    kep::CValueListAudio* labels(const char* mode, Attrs more = {})
    {
        // The parameter is a copy, so the two mode attributes can be added without touching the
        // caller's attributes.
        more.emplace_back("mode", "audio-routing-labels");
        more.emplace_back("routing-label-mode", mode);
        return list("labels", more);
    }

    void writePlain(kep::CParamBridge* b, std::int32_t element, double v)
    {
        // The element counts from 0 and v is in the parameter's own units: element 2 with 4.0 on
        // the routing bridge sends IN3 to channel 4. The tick runs before returning, so callers
        // can read their lists straight away.
        b->setPlainValue(0, element, uiValueOf(v));
        tick();
    }

    TempDir dir;
    kep::CParamBridge* routing = nullptr;
    kep::CParamBridge* grouping = nullptr;
    kep::CParamGroupSelector* selector = nullptr;
    ValueListAudioItems failure;
};

// A bad or absent mode, a bad label mode and an unknown template must each yield no list and an
// exact first error line. An absent mode is reported as an empty name after the colon.
TEST_F(ValueListAudioTest, BadModesAndMissingTemplatesFailInit)
{
    struct Case {
        Attrs attrs;
        const char* message;
    };
    const Case cases[] = {
        {{{"mode", "audio-everything"}}, "Invalid value list mode specified: audio-everything"},
        {{}, "Invalid value list mode specified: "},
        {{{"mode", "audio-routing-labels"}, {"routing-label-mode", "sideways"}},
         "Invalid routing label mode specified: sideways"},
        {{{"mode", "audio-ins"}, {"ui-param-tag", "test:no-such-template"}},
         "Run-time template 'test:no-such-template' does not exist."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(list("bad", c.attrs), nullptr);
        // This has to be a fatal check, because calling front() on an empty vector is undefined.
        ASSERT_FALSE(failure.empty());
        EXPECT_EQ(failure.front(), c.message);
        bool traced = false;
        for (const std::string& line : failure) {
            // A result of 0 means the line begins with the source path, so at least one line must
            // show that the error passed through the list's own code.
            traced = traced || line.find("UI/CValueListAudio") == 0;
        }
        EXPECT_TRUE(traced) << c.message;
    }
}

// The rows show where each mode takes its texts. Without a selector the current group is unknown
// and shown as "?", while the selector at group 0 gives the first name, "1". Of the four inputs
// the last two are side-chain and stand in brackets. A capacity of 3 cuts the sixteen channel
// names down to L, R and IN3.
TEST_F(ValueListAudioTest, ClientAndGroupModesListNamesChannelsAndOutputs)
{
    struct Case {
        Attrs attrs;
        ValueListAudioItems expected;
    };
    const Case cases[] = {
        {{{"mode", "audio-groups"}}, {"1", "2", "3", "4", "5", "6", "7", "8"}},
        {{{"mode", "audio-curgroup"}}, {"?"}},
        {{{"mode", "audio-curgroup"}, {"group-selector", "ui.groupsel"}}, {"1"}},
        {{{"mode", "audio-channels"}}, {"1", "2"}},
        {{{"mode", "audio-ins"}}, {"L", "R", "(IN3)", "(IN4)"}},
        {{{"mode", "audio-outs"}}, {"OUT1", "OUT2"}},
        {{{"mode", "audio-param-values"}, {"bridge", "ui.in-channel-names-bridge"}, {"max-capacity", "3"}},
         {"L", "R", "IN3"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(items(c.attrs), c.expected) << c.attrs.front().second;
    }
}

// Checks lists that already exist: they must change their items when the selector moves or the
// client reports other counts, without being made again. Group index 2 counts from 0, so the name
// shown is "3".
TEST_F(ValueListAudioTest, ListsFollowTheSelectorAndTheClientsCounts)
{
    kep::CValueListAudio* current = list("current", {{"mode", "audio-curgroup"}, {"group-selector", "ui.groupsel"}});
    kep::CValueListAudio* ins = list("ins", {{"mode", "audio-ins"}});
    ASSERT_NE(current, nullptr);
    ASSERT_NE(ins, nullptr);
    ASSERT_TRUE(set(selector, "group-index", "2").empty());
    EXPECT_EQ(toStrings(current->getValues()), ValueListAudioItems{"3"});

    // A group change that carries no index leaves the list with group -1, which is shown as "?"
    // and not as the last known group.
    kep::CAttrMap noIndex;
    EXPECT_TRUE(takeLines(current->runEvent(kep::CString("group-change"), noIndex)).empty());
    EXPECT_EQ(current->getCurrentGroup(), -1);
    EXPECT_EQ(toStrings(current->getValues()), ValueListAudioItems{"?"});

    // With three inputs, one of them side-chain, just the last name is bracketed. The new numbers
    // are requested through the client and given a tick before the list is read.
    provider.inputs = 3;
    provider.sidechain = 1;
    client->requestIoChannelCounts();
    tick();
    EXPECT_EQ(toStrings(ins->getValues()), (ValueListAudioItems{"L", "R", "(IN3)"}));
}

// Covers the spread of labels over the range, the check of the format text, the cut of long
// results and the use of a bridge's own texts.
TEST_F(ValueListAudioTest, MinMaxLabelsSpreadOverTheRangeThroughACheckedFormat)
{
    struct Case {
        const char* format;
        const char* count;
        ValueListAudioItems expected;
    };
    // Three labels over 0 to 100 include both ends and give 0, 50 and 100. A single label takes
    // the middle, 50, where a step of range / (count - 1) would divide by zero. In the refused
    // formats %d, %s and %n expect something other than a double, %Lf expects a long double, and
    // "%f %f" and "%*f" consume more than one argument. "%%" is accepted because it consumes none.
    const Case cases[] = {
        {"%1.0f", "3", {"0", "50", "100"}},
        {"%1.0f", "1", {"50"}},
        {"%1.0f", "0", {}},
        {"%+.1e", "2", {"+0.0e+00", "+1.0e+02"}},
        {"%g%%", "2", {"0%", "100%"}},
        {"%-6G|", "1", {"50    |"}},
        // Anything but one floating conversion gives empty texts.
        {"%d", "1", {""}},
        {"%s", "1", {""}},
        {"%n%f", "1", {""}},
        {"%f %f", "1", {""}},
        {"%*f", "1", {""}},
        {"%Lf", "1", {""}},
        {"plain", "1", {""}},
        {"50%", "1", {""}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(items({{"mode", "audio-min-max"}, {"format", c.format}, {"min-value", "0"}, {"max-value", "100"},
                         {"value-count", c.count}}),
                  c.expected)
            << c.format << " x " << c.count;
    }
    // A long result is cut to the buffer, not written past it.
    const ValueListAudioItems wide =
        items({{"mode", "audio-min-max"}, {"format", "%400.1f"}, {"max-value", "1"}, {"value-count", "1"}});
    // The size has to be settled before the first item is read.
    ASSERT_EQ(wide.size(), 1u);
    // The format asks for a width of 400; 127 characters remain, which together with a terminating
    // zero make 128.
    EXPECT_EQ(wide[0].size(), 127u);

    // With a bridge the labels are the parameter's texts at the spread positions.
    kep::CParamBridge* room = bridge("room-bridge", kBindRoom);
    // The "knob-circle" given here replaces the "none" that list() puts in front.
    kep::CValueListAudio* knob = list("knob", {{"mode", "audio-min-max"}, {"bridge", "ui.room-bridge"},
                                               {"format-id", "knob-circle"}, {"value-count", "2"}});
    ASSERT_NE(knob, nullptr);
    // The expected texts are asked from the bridge at the ends of the normalized range, 0.0 and
    // 1.0, so the check doesn't depend on how the parameter words its values.
    EXPECT_EQ(toStrings(knob->getValues()), (ValueListAudioItems{lowBytes(room->valueToText(0, 0.0, 1)),
                                                                  lowBytes(room->valueToText(0, 1.0, 1))}));
    // Changing the count on a finished list must rebuild it at once, without an update event.
    EXPECT_TRUE(set(knob, "value-count", "3").empty());
    EXPECT_EQ(knob->getValues().count(), 3);
}

// The place of the state "Reserve" decides what is listed. In first place, as in "Reserve;A;B", it
// makes the list show the numbers 0, 1, 2 instead of the state texts; further on, as in
// "A;B;Reserve;C", it ends the list before it, so C is hidden too.
TEST_F(ValueListAudioTest, EnumerationsListTheirStatesWithReserveHandling)
{
    struct Case {
        Attrs attrs;
        ValueListAudioItems expected;
    };
    // With an empty item added, "---" takes the place of position 0 and the numbers go on from 1,
    // so the item count stays at three. The open parameter, with its range up to 8388608, lists
    // nothing, and neither does a list without a bridge.
    const Case cases[] = {
        {{{"bridge", "ui.enum-bridge"}}, {"1X", "2X", "3X"}},
        {{{"bridge", "ui.reserved-bridge"}}, {"0", "1", "2"}},
        {{{"bridge", "ui.reserved-bridge"}, {"add-empty-value", "true"}, {"separator-char", ";"}}, {"---", "1", "2"}},
        {{{"bridge", "ui.hidden-bridge"}}, {"A", "B"}},
        {{{"bridge", "ui.hidden-bridge"}, {"is-hide-reserve", "false"}}, {"A", "B", "Reserve", "C"}},
        {{{"bridge", "ui.open-bridge"}}, {}},
        {{{"bridge", "ui.enum-bridge"}, {"is-enum-index-mode", "true"}, {"enum-min-index", "1"},
          {"enum-max-index", "1"}},
         {}},
        {{}, {}},
    };
    // The rows refer to these bridges by full name, such as "ui.enum-bridge", so they are made
    // before the loop creates its lists.
    bridge("enum-bridge", "plugin.modMain.io-params.test-enum");
    bridge("reserved-bridge", "plugin.modMain.io-params.test-reserved");
    bridge("hidden-bridge", "plugin.modMain.io-params.test-hidden");
    bridge("open-bridge", "plugin.modMain.io-params.test-open");
    for (const Case& c : cases) {
        // The row is const, so the mode is appended to a copy.
        Attrs attrs = c.attrs;
        attrs.emplace_back("mode", "audio-enum-value");
        // One row has no attributes, and front() must not be called on it.
        EXPECT_EQ(items(attrs), c.expected) << (c.attrs.empty() ? "no bridge" : c.attrs.front().second);
    }
    kep::CValueListAudio* reserved = list("reserved", {{"mode", "audio-enum-value"}, {"bridge", "ui.reserved-bridge"},
                                                       {"add-empty-value", "true"}, {"separator-char", ";"}});
    ASSERT_NE(reserved, nullptr);
    // The full items repeat the number after the separator, and the display items are cut there:
    // "1;1" is shown as "1". The empty item has no separator and stays whole.
    EXPECT_EQ(toStrings(reserved->getFullValues()), (ValueListAudioItems{"---", "1;1", "2;2"}));

    // The states a list hides are shown by their texts for their positions, never offered.
    kep::CValueListAudio* hidden = list("hidden", {{"mode", "audio-enum-value"}, {"bridge", "ui.hidden-bridge"}});
    kep::CValueListAudio* shown = list("shown", {{"mode", "audio-enum-value"}, {"bridge", "ui.hidden-bridge"},
                                                 {"is-hide-reserve", "false"}});
    ASSERT_NE(hidden, nullptr);
    ASSERT_NE(shown, nullptr);
    // Gives "(none)" when the list reports no hidden text, which keeps that apart from a hidden
    // state with an empty text.
    const auto hiddenText = [](kep::CValueList* l, std::int32_t position) {
        kep::CString text;
        return l->getHiddenValueText(position, text) ? lowBytes(text) : std::string("(none)");
    };
    EXPECT_EQ(hiddenText(hidden, 2), "Reserve");
    EXPECT_EQ(hiddenText(hidden, 3), "C");
    // Positions -1 and 4 lie outside the four states, and 1 is the listed state B, so none of them
    // has a hidden text.
    for (const std::int32_t position : {-1, 1, 4}) {
        EXPECT_EQ(hiddenText(hidden, position), "(none)") << position;
    }
    // With hiding switched off all four states are items, so C at position 3 is no longer a hidden
    // one.
    EXPECT_EQ(hiddenText(shown, 3), "(none)");
    EXPECT_EQ(hiddenText(reserved, 3), "(none)") << "listed by number";
}

// Goes through the label modes with the default routing first, then changes routing and group
// under three living lists to see each of them follow.
TEST_F(ValueListAudioTest, ChannelLabelModesDescribeTheRoutedChannelsOfTheCurrentGroup)
{
    struct Case {
        const char* mode;
        ValueListAudioItems expected;
    };
    // All rows use group 0, where L feeds channel 1 and R channel 2. "active-groups" gives four
    // groups because grouping spreads its eight channels over groups 0 to 3, whereas
    // "active-groups-with-channels" gives just group 1, the one that inputs reach. The per-channel
    // mode has one entry for each of the eight channels, with -1 where no input arrives.
    const Case cases[] = {
        {"full", {"L[SUP]1[/SUP]", "R[SUP]2[/SUP]"}},
        {"active-channels", {"1", "2"}},
        {"active-channel-names", {"L", "R"}},
        {"active-in-channel-labels", {"L", "R"}}, // cut at the separator ";"
        {"active-groups", {"1", "2", "3", "4"}},
        {"active-groups-with-channels", {"1"}},
        {"active-group-per-channel", {"0", "0", "-1", "-1", "-1", "-1", "-1", "-1"}},
    };
    for (const Case& c : cases) {
        kep::CValueListAudio* made = labels(c.mode, {{"group-selector", "ui.groupsel"}, {"separator-char", ";"}});
        ASSERT_NE(made, nullptr) << c.mode;
        EXPECT_EQ(toStrings(made->getValues()), c.expected) << c.mode;
        if (std::string(c.mode) == "active-in-channel-labels") {
            EXPECT_EQ(toStrings(made->getFullValues()), (ValueListAudioItems{"L;1", "R;2"}));
        }
        if (std::string(c.mode) == "active-groups") {
            EXPECT_EQ(toStrings(made->getFullValues()), (ValueListAudioItems{"1;1", "2;2", "3;3", "4;4"}));
        }
        // Removed before the next row makes a list of the same name.
        made->destroy();
    }

    // Both inputs into channel 1, and IN3 into channel 4, which lies in group 1.
    kep::CValueListAudio* full = labels("full", {{"group-selector", "ui.groupsel"}});
    kep::CValueListAudio* perChannel = labels("active-group-per-channel", {{"group-selector", "ui.groupsel"}});
    kep::CValueListAudio* withChannels = labels("active-groups-with-channels", {});
    ASSERT_NE(full, nullptr);
    ASSERT_NE(perChannel, nullptr);
    ASSERT_NE(withChannels, nullptr);
    // Element 1 is R, so channel 1 now receives L and R, shown as "(L+R)", and channel 2 loses its
    // input and with it its label.
    writePlain(routing, 1, 1.0);
    writePlain(routing, 2, 4.0);
    EXPECT_EQ(toStrings(full->getValues()), ValueListAudioItems{"(L+R)[SUP]1[/SUP]"});
    // Channel 4 does receive IN3 but lies in group 1, so it stays at -1 while the selector is at
    // group 0.
    EXPECT_EQ(toStrings(perChannel->getValues()), (ValueListAudioItems{"0", "-1", "-1", "-1", "-1", "-1", "-1", "-1"}));
    EXPECT_EQ(toStrings(withChannels->getValues()), (ValueListAudioItems{"1;1", "2;2"}));
    ASSERT_TRUE(set(selector, "group-index", "1").empty());
    EXPECT_EQ(toStrings(full->getValues()), ValueListAudioItems{"IN3[SUP]4[/SUP]"});
    // Showing all groups lifts the limit to the current group: channel 1 gives 0 and channel 4
    // gives 1, although the selector now stands at group 1.
    EXPECT_TRUE(set(perChannel, "routing-label-show-all-groups", "true").empty());
    EXPECT_EQ(toStrings(perChannel->getValues()), (ValueListAudioItems{"0", "-1", "-1", "1", "-1", "-1", "-1", "-1"}));

    // An input routed past the grouping's channels labels nothing.
    writePlain(routing, 2, 12.0);
    // in-routing admits values up to 16, but grouping has eight elements, so channel 12 has no
    // group. IN3 was the only input of the second group, which therefore drops out.
    EXPECT_EQ(toStrings(withChannels->getValues()), ValueListAudioItems{"1;1"});
}

// The two lists differ in one attribute, so the unmarked one shows that the "[N/A]" prefix depends
// on it. The mark moves with the selector: index 2 marks the third group and frees the first.
TEST_F(ValueListAudioTest, GroupLabelsMarkTheCurrentGroupOnlyWhenAsked)
{
    kep::CValueListAudio* plain = labels("active-groups", {{"group-selector", "ui.groupsel"}});
    kep::CValueListAudio* marked =
        labels("active-groups", {{"group-selector", "ui.groupsel"}, {"routing-label-disable-current", "true"}});
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(marked, nullptr);
    EXPECT_EQ(toStrings(plain->getValues()), (ValueListAudioItems{"1;1", "2;2", "3;3", "4;4"}));
    EXPECT_EQ(toStrings(marked->getValues()), (ValueListAudioItems{"[N/A]1;1", "2;2", "3;3", "4;4"}));
    ASSERT_TRUE(set(selector, "group-index", "2").empty());
    EXPECT_EQ(toStrings(marked->getValues()), (ValueListAudioItems{"1;1", "2;2", "[N/A]3;3", "4;4"}));
    EXPECT_EQ(toStrings(plain->getValues()), (ValueListAudioItems{"1;1", "2;2", "3;3", "4;4"}));
}

TEST_F(ValueListAudioTest, PairsSideChainsAndMutesShapeTheLabels)
{
    // No attribute passes these bridges to the lists below, so their names matter, and they are
    // made before the lists.
    kep::CParamBridge* pairs = bridge("ms-pairs-bridge", "plugin.modMain.io-params.test-pairs");
    kep::CParamBridge* sidechain = bridge("sidechain-bridge", "plugin.modMain.io-params.test-sidechain");
    kep::CParamBridge* mute = bridge("sidechain-mute-bridge", "plugin.modMain.io-params.test-mute");
    // Inputs L, R, IN3 and IN4 feed channels 1 to 4; channels 1 and 2 form pair 1; channel 3 takes
    // channel 4's inputs as its side-chain; all four in group 0.
    writePlain(routing, 2, 3.0);
    writePlain(routing, 3, 4.0);
    // Channels 3 and 4 move from group 1 to group 0. Group 1 is then without channels, which is
    // why "2;2" is missing from the group labels.
    writePlain(grouping, 2, 0.0);
    writePlain(grouping, 3, 0.0);
    // Equal nonzero numbers tie two channels into a pair. The first channel is then labelled m(L &
    // R) and the second s(L & R), each naming the inputs of both.
    writePlain(pairs, 0, 1.0);
    writePlain(pairs, 1, 1.0);
    // The value counts channels from 0, so 3 stands for channel 4, whose input appears in channel
    // 3's label as sc(IN4).
    writePlain(sidechain, 2, 3.0);
    kep::CValueListAudio* full = labels("full", {{"group-selector", "ui.groupsel"}});
    kep::CValueListAudio* groups = labels("active-groups", {});
    ASSERT_NE(full, nullptr);
    ASSERT_NE(groups, nullptr);
    EXPECT_EQ(toStrings(full->getValues()),
              (ValueListAudioItems{"m(L & R)[SUP]1[/SUP]", "s(L & R)[SUP]2[/SUP]", "IN3:sc(IN4)[SUP]3[/SUP]",
                                   "IN4[SUP]4[/SUP]"}));
    EXPECT_EQ(toStrings(groups->getValues()), (ValueListAudioItems{"1;1", "3;3", "4;4"}));

    // Muted channels count for no label and no group.
    writePlain(mute, 3, 1.0);
    // Elements 4 and 5 are the only channels of the third group, so muting both removes "3;3".
    // Channel 4, muted above, loses its own label but still appears as the side-chain of channel
    // 3, and the first group stays through channels 1 to 3.
    for (std::int32_t c : {4, 5}) {
        writePlain(mute, c, 1.0);
    }
    EXPECT_EQ(toStrings(full->getValues()),
              (ValueListAudioItems{"m(L & R)[SUP]1[/SUP]", "s(L & R)[SUP]2[/SUP]", "IN3:sc(IN4)[SUP]3[/SUP]"}));
    EXPECT_EQ(toStrings(groups->getValues()), (ValueListAudioItems{"1;1", "4;4"}));
}

// Points the grouping bridge at a parameter that does not exist and back again. The list must
// empty itself without reporting an error and recover on its own.
TEST_F(ValueListAudioTest, InactiveRoleEmptiesTheListUntilItReturns)
{
    kep::CValueListAudio* full =
        labels("full", {{"group-selector", "ui.groupsel"}, {"add-empty-value", "true"}});
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(toStrings(full->getValues()), (ValueListAudioItems{"---", "L[SUP]1[/SUP]", "R[SUP]2[/SUP]"}));
    EXPECT_TRUE(set(grouping, "param", "plugin.modMain.io-params.nowhere").empty());
    tick();
    // Even a rebuild asked for explicitly in this state returns no error; the list merely stays
    // not ready.
    EXPECT_TRUE(takeLines(full->runEvent(kep::CString("update-values"))).empty());
    EXPECT_FALSE(full->isReady());
    EXPECT_EQ(full->getValues().count(), 0) << "not even the empty item";
    EXPECT_TRUE(set(grouping, "param", "plugin.modMain.io-params.grouping").empty());
    tick();
    // No update event is sent this time: restoring the parameter and one tick are enough to bring
    // the items back.
    EXPECT_TRUE(full->isReady());
    EXPECT_EQ(toStrings(full->getValues()), (ValueListAudioItems{"---", "L[SUP]1[/SUP]", "R[SUP]2[/SUP]"}));
}

} // namespace
} // namespace glent::test
