/*
 * Loads state switches from XML text, changes parameters through bridges and checks which
 * attributes or views the switches changed. A write to a bridge reaches the switch's UI parameter,
 * which makes the switch test its conditions and apply the matching state, or the default one, to
 * its targets. The fixture registers the creators and loads the templates first, because the
 * switches in the tests are made from them. Tests then load their own views and switches under
 * "ui.main" and find them again by path. Some expected log counts are 2 because one write leads to
 * two evaluations, the write itself and its echo.
 */
#include "UI/CStateSwitch.h"

#include "Core/LogCapture.h"
#include "UI/ParamBindingTestSupport.h"
#include "UI/ValueListTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace glent::test {
namespace {

using StateSwitchLines = std::vector<std::string>;

// Bridges "ui.mode-bridge" (Mode, 0..2), "ui.room-bridge" (Room size, 0..1, eight groups) and
// "ui.pair-bridge" (Pair: element 0 0.5, element 1 0.25), the template "ui:ui-param" the switch
// makes its UI parameters from, and views under "ui.main" loaded from data.
class StateSwitchTest : public ParamBindingFixture {
protected:
    void SetUp() override
    {
        ParamBindingFixture::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so this one has to
        // stop by itself before it uses the missing setup.
        if (HasFatalFailure()) {
            return;
        }
        // State data has no class of its own here: it is a plain object whose attributes the
        // switch reads. The entry with the empty name ends the table.
        static const kep::CreatorEntry creators[] = {
            {"ui:state-data", &kep::createObject<kep::CObject>, &kep::describeObject},
            {"ui:state-switch", &kep::createObject<kep::CStateSwitch>, &kep::describeObject},
            {"", nullptr, nullptr},
        };
        ASSERT_EQ(registerMissingCreators(creators), nullptr);
        mode = bridge("mode-bridge", kBindMode);
        room = bridge("room-bridge", kBindRoom);
        pair = bridge("pair-bridge", kBindPair);
        ASSERT_EQ(loadXmlText(ui, R"(<root><template obj:name="ui:ui-param"><ui:ui-param/></template>
            <template obj:name="test:big"><ui:view mark="big"/></template></root>)",
                              dir),
                  StateSwitchLines{});
        messages();
    }

    // Loads views and switches under "ui.main"; the error lines of the load.
    StateSwitchLines load(const std::string& body) { return loadXmlText(window, "<root>" + body + "</root>", dir); }

    // Gives null both when nothing has this path and when the object there is not a switch.
    kep::CStateSwitch* switchAt(const char* path) const
    {
        return dynamic_cast<kep::CStateSwitch*>(ui->findObject(kep::CString(path)));
    }
    // "(none)" stands for a missing object, which keeps it apart from an object whose attribute is
    // empty.
    std::string attrOf(const char* path, const char* name) const
    {
        kep::CObject* o = ui->findObject(kep::CString(path));
        return o != nullptr ? std::string(kep::CString::initNarrowCopy(o->getAttrString(name)).data8()) : "(none)";
    }

    // The conditions of every registered state: "name[element]=values" or "!=", '&' within a group,
    // " | " between groups, "; " between states.
    static std::string describe(const kep::CStateSwitch& sw)
    {
        // Two groups of one condition each come out as "ui.room-bridge[0]=1 |
        // ui.room-bridge[0]=2". The element is printed even when the text named none, so spellings
        // that mean the same compare equal.
        std::string out;
        for (const kep::CStateSwitch::State& state : sw.getStates()) {
            out += out.empty() ? "" : "; ";
            for (std::size_t g = 0; g < state.groups.size(); ++g) {
                out += g == 0 ? "" : " | ";
                const auto& conditions = state.groups[g].conditions;
                for (std::size_t c = 0; c < conditions.size(); ++c) {
                    const kep::CStateSwitch::Condition& k = conditions[c];
                    out += (c == 0 ? "" : "&") + std::string(kep::CString::initNarrowCopy(k.name).data8()) + "[" +
                           std::to_string(k.element) + "]" + (k.isNegated ? "!=" : "=");
                    for (std::size_t v = 0; v < k.values.size(); ++v) {
                        out += (v == 0 ? "" : " ") + std::to_string(k.values[v]);
                    }
                }
            }
        }
        return out;
    }

    // Reads the visibility of the view's area instead of the "is-hidden" attribute, so it checks
    // the effect of a switch and not just the text it wrote.
    static bool isHiddenView(const kep::CView* view) { return !view->getArea()->isVisible(); }

    // Counts the UI parameters that the switch made for itself, told by the start of their names.
    // Parameters declared in the data have other names and are left out.
    static int countDynamicParams(const kep::CObject* sw)
    {
        int n = 0;
        for (const kep::CObject* child : sw->getChildren()) {
            n += kep::CString::initNarrowCopy(child->getName()).startsWith(kep::CString("ui-param-dynamic")) ? 1 : 0;
        }
        return n;
    }

    static int occurrences(const std::string& text, const std::string& what)
    {
        int n = 0;
        // The search moves on by one character, so overlapping matches count too: "aa" occurs
        // twice in "aaa".
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
            ++n;
        }
        return n;
    }

    TempDir dir;
    // Set by SetUp and not deleted here. Tests write parameter values through these, in the plain
    // range of the parameter and not normalized.
    kep::CParamBridge* mode = nullptr;
    kep::CParamBridge* room = nullptr;
    kep::CParamBridge* pair = nullptr;
};

TEST_F(StateSwitchTest, EachFaultyDeclarationFailsTheLoadWithItsMessage)
{
    struct Case {
        const char* attrs; // of the switch
        const char* data;  // attributes of its one ui:state-data
        const char* message;
    };
    // The conditions are XML text, hence the escaped ampersands. A group of blanks, as in "1|
    // |2", is an error, while the empty one in "1||2" is simply dropped, as the next test shows.
    // With nothing after its "=", "ui.mode-bridge=" falls back to a bare value list for the
    // default bridge, so the bridge name itself is reported as a bad integer.
    const Case cases[] = {
        {"", R"(if="ui.mode-bridge=1")", "Both state-attrs and state-tag are empty in ui.main.sw.s"},
        {"", R"(if="ui.mode-bridge=1" state-attrs="mark if")",
         "Reserved attribute name specified in state-attrs in ui.main.sw.s"},
        {"", R"(state-attrs="state-target")", "Reserved attribute name specified in state-attrs in ui.main.sw.s"},
        {"", R"(if="||" state-attrs="mark")", "Condition group list cannot be empty: '||'"},
        {"", R"(if="ui.mode-bridge=1|&amp;&amp;" state-attrs="mark")", "Condition list cannot be empty: '&&'"},
        {"", R"(if="1" state-attrs="mark")", "Default bridge name is not set."},
        {"", R"(if="==" state-attrs="mark")", "Invalid 'if' attribute syntax."},
        {"", R"(if="a=b=c" state-attrs="mark")", "Invalid 'if' attribute syntax."},
        {"", R"(if="ui.mode-bridge=!" state-attrs="mark")", "Value list cannot be empty: 'ui.mode-bridge=!'"},
        {R"(bridge="ui.mode-bridge")", R"(if="1|   |2" state-attrs="mark")", "Value list cannot be empty: '   '"},
        {"", R"(if="ui.mode-bridge=1 !2" state-attrs="mark")",
         "The '!' sign is only allowed before the list of values: '1 !2'"},
        {"", R"(if="ui.mode-bridge=x" state-attrs="mark")", "Invalid integer value 'x'"},
        {R"(bridge="ui.mode-bridge")", R"(if="ui.mode-bridge=" state-attrs="mark")",
         "Invalid integer value 'ui.mode-bridge'"},
        {"", R"(if="ui.nowhere=1" state-attrs="mark")",
         "Unable to find object 'ui.nowhere' ('ui.nowhere') at ui.main.sw."},
    };
    for (const Case& c : cases) {
        const StateSwitchLines lines =
            load(std::string("<ui:state-switch obj:name=\"sw\" ") + c.attrs + "><ui:state-data obj:name=\"s\" " +
                 c.data + "/></ui:state-switch>");
        // This has to be fatal, because the next check reads the first line.
        ASSERT_FALSE(lines.empty()) << c.data;
        EXPECT_EQ(lines[0], c.message) << c.data;
        // rfind with position 0 can match only at the start, so this asks whether some line begins
        // with the source file's name. That line follows the message, which must come first.
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                [](const std::string& l) { return l.rfind("UI/CStateSwitch(", 0) == 0; }))
            << c.data;
        EXPECT_EQ(switchAt("ui.main.sw"), nullptr) << "a failed switch is not kept: " << c.data;
    }
}

TEST_F(StateSwitchTest, ConditionTextsThatDifferOnlyInSpellingParseAlike)
{
    struct Case {
        const char* text;
        const char* parsed;
    };
    // Bare values such as "1" go to the switch's own bridge, "ui.room-bridge". A negation on both
    // sides, "!=!1", does not cancel out but stays a single one. The prefixes 0x, # and $ all read
    // 10 as hexadecimal 16, and an element that is no number becomes 0. In "^^mode-bridge" the
    // first step up from the switch leads to "ui.main", the second to "ui".
    const Case cases[] = {
        {"ui.mode-bridge != 0", "ui.mode-bridge[0]!=0"},
        {"ui.mode-bridge!=0", "ui.mode-bridge[0]!=0"},
        {"ui.mode-bridge=!1", "ui.mode-bridge[0]!=1"},
        {"ui.mode-bridge!=!1", "ui.mode-bridge[0]!=1"},
        {"ui.mode-bridge==1", "ui.mode-bridge[0]=1"},
        {"1||2", "ui.room-bridge[0]=1 | ui.room-bridge[0]=2"},
        {" 1 | 2 ", "ui.room-bridge[0]=1 | ui.room-bridge[0]=2"},
        {"ui.mode-bridge=0x10 #10 $10 -3", "ui.mode-bridge[0]=16 16 16 -3"},
        {"ui.pair-bridge[1]=1 2 & ui.mode-bridge=!3&&0", "ui.pair-bridge[1]=1 2&ui.mode-bridge[0]!=3&ui.room-bridge[0]=0"},
        {"ui.pair-bridge[x]=1", "ui.pair-bridge[0]=1"},
        {"^^mode-bridge=1", "ui.mode-bridge[0]=1"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // These switches load without errors and stay in the tree, so each case needs a name of
        // its own.
        const std::string name = "sw" + std::to_string(n++);
        std::string text;
        // The only character in these texts that XML needs escaped is the ampersand.
        for (const char* p = c.text; *p != 0; ++p) {
            text += *p == '&' ? std::string("&amp;") : std::string(1, *p);
        }
        ASSERT_EQ(load("<ui:state-switch obj:name=\"" + name + "\" bridge=\"ui.room-bridge\"><ui:state-data if=\"" +
                       text + "\" state-attrs=\"mark\" mark=\"1\"/></ui:state-switch>"),
                  StateSwitchLines{})
            << c.text;
        kep::CStateSwitch* sw = switchAt(("ui.main." + name).c_str());
        ASSERT_NE(sw, nullptr);
        EXPECT_EQ(describe(*sw), c.parsed) << c.text;
    }
}

// Neither the conditions nor the switch name a bridge. The values are tested against the UI
// parameter declared inside the switch, and writing its "shared-attribute-value" is enough to
// evaluate the switch at once, without a tick.
TEST_F(StateSwitchTest, PlainValuesAreRoundedHalfAwayFromZeroBeforeTheTest)
{
    ASSERT_EQ(load(R"(<ui:view obj:name="mark"/>
        <ui:state-switch obj:name="sw" is-simple-value="true">
          <ui:ui-param obj:name="value" is-simple-attr="true" shared-attribute-value="0"/>
          <ui:state-data if="0" state-target="^mark" state-attrs="state" state="zero"/>
          <ui:state-data if="1" state-target="^mark" state-attrs="state" state="one"/>
          <ui:state-data if="-1" state-target="^mark" state-attrs="state" state="minus one"/>
          <ui:state-data state-target="^mark" state-attrs="state" state="other"/>
        </ui:state-switch>)"),
              StateSwitchLines{});
    EXPECT_EQ(countDynamicParams(switchAt("ui.main.sw")), 0) << "the declared UI parameter serves the conditions";
    // The halves decide: 0.5 becomes 1 and -0.5 becomes -1, where rounding to even would give 0
    // for both. 1.5 becomes 2, which no condition names, so the default state applies.
    const std::pair<const char*, const char*> cases[] = {
        {"0.4", "zero"}, {"0.5", "one"}, {"-0.4", "zero"}, {"-0.5", "minus one"}, {"1.49", "one"}, {"1.5", "other"},
    };
    for (const auto& [value, state] : cases) {
        EXPECT_TRUE(set(ui->findObject(kep::CString("ui.main.sw.value")), "shared-attribute-value", value).empty());
        EXPECT_EQ(attrOf("ui.main.mark", "state"), state) << value;
    }
}

TEST_F(StateSwitchTest, AnInactiveParameterTestsZeroAndAMissingOneIsSkippedWithALogLine)
{
    ASSERT_EQ(load(R"(<ui:view obj:name="mark"/>
        <ui:state-switch obj:name="sw">
          <ui:state-data if="ui.mode-bridge=0 | ui.room-bridge=1" state-target="^mark" state-attrs="a" a="yes"/>
          <ui:state-data state-target="^mark" state-attrs="a" a="no"/>
        </ui:state-switch>)"),
              StateSwitchLines{});
    kep::CStateSwitch* sw = switchAt("ui.main.sw");
    EXPECT_EQ(attrOf("ui.main.mark", "a"), "yes") << "Mode's default 0";
    // Mode at 2 fails the first group, so the result now hangs on Room size alone: 0.25 rounds to
    // 0 and fails, then 0.75 rounds to 1 and holds.
    mode->setPlainValue(0, 0, uiValueOf(2));
    EXPECT_EQ(attrOf("ui.main.mark", "a"), "no") << "room size 0.25 rounds to 0";
    room->setPlainValue(0, 0, uiValueOf(0.75));
    EXPECT_EQ(attrOf("ui.main.mark", "a"), "yes");

    room->setPlainValue(0, 0, uiValueOf(0.2));
    EXPECT_EQ(attrOf("ui.main.mark", "a"), "no");
    EXPECT_TRUE(set(mode, "param", "").empty());
    // 0.1 still rounds to 0, so the second group stays false and the change to "yes" can come only
    // from Mode. Its parameter still holds 2, but without a binding the bridge reads 0.
    room->setPlainValue(0, 0, uiValueOf(0.1));
    EXPECT_EQ(attrOf("ui.main.mark", "a"), "yes") << "the inactive Mode reads 0";
    EXPECT_TRUE(set(mode, "param", kBindMode).empty());
    tick();
    EXPECT_EQ(attrOf("ui.main.mark", "a"), "no") << "Mode 2 again";

    // Created only now, so the count below covers just the writes after the parameter is
    // destroyed.
    LogCapture log;
    kep::CUIParam* roomParam = sw->findUIParam(kep::CString("ui.room-bridge"));
    ASSERT_NE(roomParam, nullptr);
    roomParam->destroy();
    EXPECT_EQ(sw->findUIParam(kep::CString("ui.room-bridge")), nullptr);
    // Mode at 1 fails the first group, which forces the second to be evaluated. Its only condition
    // has lost its parameter and is skipped, and with nothing left to fail, the group holds.
    mode->setPlainValue(0, 0, uiValueOf(1));
    EXPECT_EQ(attrOf("ui.main.mark", "a"), "yes") << "a group of missing parameters only is true";
    // The first group holds again and the second is not looked at, so this write adds no log line.
    mode->setPlainValue(0, 0, uiValueOf(0));
    EXPECT_EQ(occurrences(log.text(), "No UIParam for ui.room-bridge // ui.main.sw\n"), 2)
        << "one line per evaluation of the second group (own write and echo), none once the first holds: "
        << log.text();
}

// Each of the three switches listens to a bridge of its own, and loading them already applies the
// state that fits the defaults. The test first flips all three, then changes targets behind their
// backs to see which parameter changes make a switch write again.
TEST_F(StateSwitchTest, TheProductsSwitchesActOnTheirViewsOnlyWhenTheirParameterChanges)
{
    // Host offline on Mode, latency change on Room size (group 0), dry mute on Pair (element 0).
    bridge("host-offline-bridge", kBindMode);
    bridge("host-latency-change-bridge", kBindRoom);
    bridge("drymute-bridge", kBindPair);
    ASSERT_EQ(load(R"(<ui:view obj:name="frame"/>
        <ui:view obj:name="frame-latency-view"><ui:view obj:name="frame-latency"/></ui:view>
        <ui:view obj:name="dryknob"><ui:view obj:name="knob-base"/><ui:view obj:name="labels"/></ui:view>
        <ui:state-switch obj:name="offline-switch">
          <ui:state-data if="ui.host-offline-bridge=0" state-target="^frame" state-attrs="is-hidden" is-hidden="true"/>
          <ui:state-data state-target="^frame" state-attrs="is-hidden" is-hidden="false"/>
        </ui:state-switch>
        <ui:state-switch obj:name="latency-switch">
          <ui:state-data if="ui.host-latency-change-bridge=0" state-target="^frame-latency-view.frame-latency"
                         state-attrs="is-hidden" is-hidden="true"/>
          <ui:state-data state-target="^frame-latency-view.frame-latency" state-attrs="is-hidden" is-hidden="false"/>
        </ui:state-switch>
        <ui:state-switch obj:name="drymute-switch">
          <ui:state-data if="ui.drymute-bridge != 0" state-target="^dryknob.knob-base ^dryknob.labels"
                         state-attrs="is-disabled" is-disabled="true"/>
          <ui:state-data state-target="^dryknob.knob-base ^dryknob.labels" state-attrs="is-disabled"
                         is-disabled="false"/>
        </ui:state-switch>)"),
              StateSwitchLines{});
    auto viewAt = [&](const char* path) { return dynamic_cast<kep::CView*>(ui->findObject(kep::CString(path))); };
    kep::CView* frame = viewAt("ui.main.frame");
    kep::CView* latency = viewAt("ui.main.frame-latency-view.frame-latency");
    kep::CView* knobBase = viewAt("ui.main.dryknob.knob-base");
    kep::CView* labels = viewAt("ui.main.dryknob.labels");
    // Checked before use, since a wrong path or type would give null here.
    ASSERT_TRUE(frame && latency && knobBase && labels);
    EXPECT_TRUE(isHiddenView(frame));
    EXPECT_TRUE(isHiddenView(latency)) << "0.25 rounds to 0";
    EXPECT_TRUE(knobBase->isDisabled() && labels->isDisabled()) << "0.5 rounds to 1";

    auto bridgeAt = [&](const char* name) {
        return static_cast<kep::CParamBridge*>(ui->findObject(kep::CString(name)));
    };
    bridgeAt("ui.host-offline-bridge")->setPlainValue(0, 0, uiValueOf(1));
    bridgeAt("ui.host-latency-change-bridge")->setPlainValue(0, 0, uiValueOf(1));
    // Only element 0 counts for the mute: 0.4 rounds to 0 and unmutes. Element 1 is set to 1 on
    // purpose, so a switch that read the wrong element would stay muted.
    kep::UIValue unmuted = uiValueOf(0.4);
    unmuted[1] = 1;
    bridgeAt("ui.drymute-bridge")->setPlainValue(0, 0, unmuted);
    EXPECT_FALSE(isHiddenView(frame));
    EXPECT_FALSE(isHiddenView(latency));
    EXPECT_FALSE(knobBase->isDisabled() || labels->isDisabled());

    // Out of band: only an evaluation would put them back.
    EXPECT_TRUE(set(frame, "is-hidden", "true").empty());
    EXPECT_TRUE(set(knobBase, "is-disabled", "true").empty());
    // The first argument is the group. A 0 in group 0 would hide the latency view, but the switch
    // follows group 0 only, so the same value in group 3 must change nothing.
    bridgeAt("ui.host-latency-change-bridge")->setPlainValue(3, 0, uiValueOf(0));
    room->setPlainValue(0, 0, uiValueOf(1));
    EXPECT_TRUE(isHiddenView(frame) && knobBase->isDisabled()) << "changes of other parameters evaluate nothing";
    EXPECT_FALSE(isHiddenView(latency)) << "another group of its parameter";
    // The value is 1 already, yet writing it again evaluates the switch and applies the state
    // anew, which undoes the hiding done by hand. The knob stays disabled because its own
    // parameter was not written.
    bridgeAt("ui.host-offline-bridge")->setPlainValue(0, 0, uiValueOf(1));
    EXPECT_FALSE(isHiddenView(frame)) << "the same condition applies again";
    EXPECT_TRUE(knobBase->isDisabled());
}

// Entries without a condition are merged into one default state, including those nested below
// another object. For "^a" the first entry sets x and y to "a1", and the later one overrides only
// y with "a2", so x keeps "a1".
TEST_F(StateSwitchTest, DefaultEntriesAddUpAndTheLaterOfTwoOnOneTargetWins)
{
    ASSERT_EQ(load(R"(<ui:view obj:name="a"/><ui:view obj:name="b"/>
        <ui:state-switch obj:name="sw">
          <ui:state-data if="ui.mode-bridge=2" state-target="^a ^b" state-attrs="x y" x="2" y="2"/>
          <ui:state-data state-target="^a" state-attrs="x y" x="a1" y="a1"/>
          <core:object obj:name="nested">
            <ui:state-data state-target="^b" state-attrs="x" x="b1"/>
            <ui:state-data state-target="^a" state-attrs="y  z" y="a2"/>
          </core:object>
        </ui:state-switch>)"),
              StateSwitchLines{});
    EXPECT_EQ(attrOf("ui.main.a", "x") + "," + attrOf("ui.main.a", "y") + "," + attrOf("ui.main.b", "x"), "a1,a2,b1");
    // Now the conditional state applies to both targets, and no default value is written over it.
    mode->setPlainValue(0, 0, uiValueOf(2));
    EXPECT_EQ(attrOf("ui.main.a", "x") + "," + attrOf("ui.main.a", "y") + "," + attrOf("ui.main.b", "y"), "2,2,2");
    const kep::CStateSwitch* sw = switchAt("ui.main.sw");
    // Default attributes are grouped by the target text as written, so the key is "^a" and not the
    // resolved path. The list "y  z" is split at each blank, which yields "y", an empty name and
    // "z".
    const auto* entry = sw->getDefaultState().targetAttributes.find(kep::CString("^a"));
    ASSERT_NE(entry, nullptr);
    EXPECT_NE(entry->value.get(""), nullptr) << "two blanks in a row name an empty attribute";
}

TEST_F(StateSwitchTest, AStateTagReplacesItsTargetsOnceAndAMissingTargetLeavesItUnapplied)
{
    // Both switches aim at the same slot but react to different Mode values. The targets come from
    // the switch's own "target" attribute, because the state data names none. Neither has a
    // default state, so a Mode value that one of them does not name leaves the slot to the other.
    ASSERT_EQ(load(R"(<ui:view obj:name="slot" mark="small"/>
        <ui:state-switch obj:name="sw" target="^slot">
          <ui:state-data if="ui.mode-bridge=1" state-tag="test:big"/>
        </ui:state-switch>
        <ui:state-switch obj:name="lost" target="^nowhere ^slot">
          <ui:state-data if="ui.mode-bridge=2" state-tag="test:big"/>
        </ui:state-switch>)"),
              StateSwitchLines{});
    // Objects are told apart by id: a new one may take a destroyed one's address.
    auto slotId = [&] {
        kep::CObject* slot = ui->findObject(kep::CString("ui.main.slot"));
        return slot != nullptr ? slot->getId() : -1;
    };
    const std::int32_t before = slotId();
    // The view made from the template takes over the name of the one it replaces, so the same path
    // finds it again, with another id and the template's mark.
    mode->setPlainValue(0, 0, uiValueOf(1));
    const std::int32_t after = slotId();
    EXPECT_NE(after, before);
    EXPECT_EQ(attrOf("ui.main.slot", "mark"), "big");
    EXPECT_EQ(switchAt("ui.main.sw")->getCurrentStateTag(), kep::CString("test:big"));
    mode->setPlainValue(0, 0, uiValueOf(1));
    EXPECT_EQ(slotId(), after) << "the same tag leaves the targets alone";

    LogCapture log;
    // The target "^slot" exists and could be replaced, but "^nowhere" does not. The switch
    // replaces either all targets or none, and it records the tag only when it was applied, so the
    // current tag stays empty.
    mode->setPlainValue(0, 0, uiValueOf(2));
    EXPECT_EQ(slotId(), after) << "nothing replaced while a target is missing";
    EXPECT_TRUE(switchAt("ui.main.lost")->getCurrentStateTag().isEmpty());
    EXPECT_EQ(occurrences(log.text(), "Target object not found: ^nowhere"), 2)
        << "once per evaluation (own write and echo): " << log.text();
}

TEST_F(StateSwitchTest, ARelativeBridgePathIsEvaluatedThroughOneUIParameter)
{
    ASSERT_EQ(load(R"(<ui:view obj:name="mark"/>
        <ui:param-bridge obj:name="x-bridge" interface-client="ui.interface-client" param="plugin.modMain.bind.mode"/>
        <ui:state-switch obj:name="sw">
          <ui:state-data if="^x-bridge=1" state-target="^mark" state-attrs="a" a="one"/>
          <ui:state-data if="^x-bridge=2 | .^x-bridge=0" state-target="^mark" state-attrs="b" b="two or none"/>
        </ui:state-switch>)"),
              StateSwitchLines{});
    tick();
    auto* x = static_cast<kep::CParamBridge*>(ui->findObject(kep::CString("ui.main.x-bridge")));
    kep::CStateSwitch* sw = switchAt("ui.main.sw");
    // Both "^x-bridge" and ".^x-bridge" resolve to the same absolute path. The three conditions
    // therefore share one UI parameter, which the count at the end confirms.
    EXPECT_EQ(describe(*sw), "ui.main.x-bridge[0]=1; ui.main.x-bridge[0]=2 | ui.main.x-bridge[0]=0");
    // The states write different attributes and there is no default, so a state that stops
    // applying leaves its value behind. After 1, 2, 1 the mark still has b from the second state
    // beside a from the first.
    for (double v : {1.0, 2.0, 1.0}) {
        x->setPlainValue(0, 0, uiValueOf(v));
    }
    EXPECT_EQ(attrOf("ui.main.mark", "a"), "one");
    EXPECT_EQ(attrOf("ui.main.mark", "b"), "two or none");
    EXPECT_EQ(countDynamicParams(sw), 1);
}

} // namespace
} // namespace glent::test
