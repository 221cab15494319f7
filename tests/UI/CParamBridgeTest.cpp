/*
 * Drives parameter bridges between an editor client and a plugin instance and checks three views
 * of each action: the messages the client sends, the "param-change" events the bridge raises, and
 * the values the instance ends up with. Several tests run a table of cases in which each entry
 * acts on a bridge and names the exact messages expected. messages() returns what was sent since
 * its last call, so it is also called once after setup to drop the messages of the binding itself.
 * The bridges of a table keep their state from case to case.
 */
#include "UI/CParamBridge.h"

#include "Audio/CAudioParamChangeContext.h"
#include "UI/ParamBindingTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace glent::test {
namespace {

using Lines = std::vector<std::string>;

// Tests that look at events make their bridge with watched() and read them with changes(); the
// others use bridge() and compare messages and values.
class ParamBridgeTest : public ParamBindingFixture {
protected:
    // A bridge whose "param-change" events, from its listen on, the probe "ui.<name>-probe" records.
    kep::CParamBridge* watched(const char* name, const char* param)
    {
        // The probe has to listen before the bridge exists, because binding already raises events
        // and a later listener would miss them.
        auto* probe = static_cast<ProbeObject*>(make(ui, (std::string(name) + "-probe").c_str(), {}, "test:probe"));
        probe->listenObject(kep::CString((std::string("ui.") + name).c_str()), kep::CString("param-change"),
                            kep::CString("probe"));
        kep::CParamBridge* made = bridge(name, param);
        EXPECT_NE(made, nullptr);
        probes[made] = probe;
        return made;
    }

    // The "param-change" events of a watched bridge since the last call: "<group> <offset> <count>
    // <is-replacing>".
    Lines changes(kep::CParamBridge* b)
    {
        Lines out;
        // The bridge must come from watched(): for another pointer operator[] would add a null
        // probe, and the loop below would dereference it.
        ProbeObject* probe = probes[b];
        for (const kep::CAttrMap& args : probe->calls) {
            out.push_back(std::to_string(args.getInt("group")) + " " + std::to_string(args.getInt("element-offset")) +
                          " " + std::to_string(args.getInt("element-count")) + " " +
                          std::to_string(args.getBool("is-replacing") ? 1 : 0));
        }
        probe->calls.clear();
        return out;
    }

    static std::vector<double> firstTwo(const kep::UIValue& v) { return {v[0], v[1]}; }

    std::map<kep::CParamBridge*, ProbeObject*> probes;
};

kep::UIValue bridgeValue(double a, double b = 0.0)
{
    kep::UIValue v;
    v[0] = a;
    v[1] = b;
    return v;
}

TEST_F(ParamBridgeTest, ListeningBringsTheInfoTheReformatThenEachGroupAndAWriteComesBackTwice)
{
    kep::CParamBridge* room = watched("room", kBindRoom);
    ASSERT_TRUE(room->hasParamInfo());
    EXPECT_EQ(messages(), Lines{"listen-param plugin.modMain.bind.room"});
    // Binding raises nine events, all replacing: one with group 9999 first, then one for each of
    // the eight groups 0 to 7.
    EXPECT_EQ(changes(room), (Lines{"9999 0 1 1", "0 0 1 1", "1 0 1 1", "2 0 1 1", "3 0 1 1", "4 0 1 1", "5 0 1 1",
                                    "6 0 1 1", "7 0 1 1"}));

    room->setValue(2, 0, bridgeValue(0.5));
    // A write raises two events, neither of them replacing, although a single message goes out.
    EXPECT_EQ(changes(room), (Lines{"2 0 1 0", "2 0 1 0"}));
    // A message reads: undo record or "-" for none, group, first element, element count,
    // is-replacing, then the components of the elements in a row. Here that is no record, group 2,
    // element 0, one element, not replacing, value 0.5.
    EXPECT_EQ(messages(), Lines{"change-param - 2 0 1 0: 0.5"});
    EXPECT_EQ(values(kBindRoom, 2), std::vector<double>{0.5});
    EXPECT_DOUBLE_EQ(room->getPlainValue(2, 0)[0], 0.5);
    EXPECT_TRUE(room->isChanged());
}

TEST_F(ParamBridgeTest, WritesSendOneClampedChangeOrNothing)
{
    kep::CParamBridge* pair = bridge("pair", kBindPair);
    kep::CParamBridge* room = bridge("room", kBindRoom);
    kep::CParamBridge* span = bridge("span", kBindSpan);
    messages();
    struct Case {
        const char* what;
        std::function<void()> write;
        Lines sent;
    };
    // The cases run in order on the same three bridges. The first writes element 4 of a parameter
    // that holds elements 0 and 1, so elements 2 and 3 have to be sent as well, which makes three
    // elements from offset 2. They get the defaults of element 0, 0.5 and 1, as no defaults of
    // their own exist. The last copies group 1, which the -3 case left at 0, into group 3.
    const std::vector<Case> cases = {
        {"a write past the end fills the gap with defaults, element 0's beyond them",
         [&] { pair->setPlainValue(0, 4, bridgeValue(0.1, 3)); }, {"change-param - 0 2 3 0: 0.5 1 0.5 1 0.1 3"}},
        {"normalised 1.5 writes the plain value of 1", [&] { room->setValue(1, 0, bridgeValue(1.5)); },
         {"change-param - 1 0 1 0: 1"}},
        {"normalised -3 writes the plain value of 0", [&] { room->setValue(1, 0, bridgeValue(-3)); },
         {"change-param - 1 0 1 0: 0"}},
        {"plain values above the maximum are clamped per component",
         [&] { pair->setPlainValue(0, 0, bridgeValue(2, 50)); }, {"change-param - 0 0 1 0: 1 10"}},
        {"a minimum above the maximum clamps alike", [&] { span->setPlainValue(0, 0, bridgeValue(0)); },
         {"change-param - 0 0 1 0: 2"}},
        {"text that does not parse sends nothing", [&] { span->setValueText(0, 0, 0, kep::CString("abc")); }, {}},
        {"text changes only the named component", [&] { pair->setValueText(0, 1, 1, kep::CString("-4")); },
         {"change-param - 0 1 1 0: 0.25 -4"}},
        {"a component beyond the element size sends nothing",
         [&] { pair->setValueText(0, 1, 2, kep::CString("1")); }, {}},
        {"group 5 of a single-group parameter is group 0", [&] { span->setPlainValue(5, 0, bridgeValue(3)); },
         {"change-param - 0 0 1 0: 3"}},
        {"a negative group sends nothing", [&] { room->setValue(-1, 0, bridgeValue(0.5)); }, {}},
        {"a negative element sends nothing", [&] { room->setValue(0, -1, bridgeValue(0.5)); }, {}},
        {"a copy from a group that holds nothing sends nothing", [&] { room->copyGroup(9, 3, -1); }, {}},
        {"a copy within a single-group parameter sends nothing", [&] { span->copyGroup(0, 1, -1); }, {}},
        {"a copy replaces the target with the source's elements", [&] { room->copyGroup(1, 3, -1); },
         {"change-param - 3 0 1 1: 0"}},
    };
    // Reading the messages after each write ties them to their case, and c.what names the one that
    // fails.
    for (const Case& c : cases) {
        c.write();
        EXPECT_EQ(messages(), c.sent) << c.what;
    }
    tick();
    // The sum of the cases on pair: element 0 was clamped to 1 and 10, element 1 kept its 0.25 and
    // got -4 from text, elements 2 and 3 are the filled gap, and element 4 holds the 0.1 and 3
    // written first.
    EXPECT_EQ(values(kBindPair), (std::vector<double>{1, 10, 0.25, -4, 0.5, 1, 0.5, 1, 0.1, 3}));
    EXPECT_EQ(values(kBindRoom, 3), std::vector<double>{0});
    EXPECT_EQ(values(kBindSpan), std::vector<double>{3});
}

// Values that are no numbers never leave the editor (a normalised infinity is not taken as 1), and
// neither do elements beyond what the parameter can hold: the editor's copy and the instance keep
// their values.
TEST_F(ParamBridgeTest, NonNumbersAndElementsBeyondTheParameterSendNothing)
{
    kep::CParamBridge* pair = bridge("pair", kBindPair);
    kep::CParamBridge* room = bridge("room", kBindRoom);
    messages();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The first element of this run is valid. The run is still refused as a whole, so no part of
    // it is sent.
    const kep::UIValue withNan[2] = {bridgeValue(0.5, 0.5), bridgeValue(nan, 0.5)};
    const kep::UIValue numbers[2] = {bridgeValue(0.5, 0.5), bridgeValue(0.5, 0.5)};
    // One element of pair as flat plain values, one double for each of its two components.
    const double plain[2] = {0.5, nan};
    struct Case {
        const char* what;
        std::function<void()> write;
    };
    // Writing past the current end is allowed, as the gap case above shows; the limit is
    // kMaxElements. A run of 2 from kMaxElements - 1 ends one element too far. A run of 2 from
    // 2147483647 has an end that an int can't hold, so a check that adds offset and count as int
    // would overflow.
    const std::vector<Case> cases = {
        {"NaN, normalised", [&] { room->setValue(1, 0, bridgeValue(nan)); }},
        {"infinity, normalised", [&] { room->setValue(1, 0, bridgeValue(inf)); }},
        {"NaN in the second component", [&] { pair->setValue(0, 0, bridgeValue(0.5, nan)); }},
        {"minus infinity, plain", [&] { pair->setPlainValue(0, 0, bridgeValue(-inf, 1)); }},
        {"NaN in the second element of a run", [&] { pair->setValues(0, 0, 2, withNan, false); }},
        {"NaN among plain values", [&] { pair->setPlainValues(0, 0, 1, plain, false, true); }},
        {"element 2,000,000 of a two-element parameter", [&] { pair->setPlainValue(0, 2000000, bridgeValue(0.5, 1)); }},
        {"a run over the last element the parameter can hold",
         [&] { pair->setValues(0, kep::CParamBridge::kMaxElements - 1, 2, numbers, false); }},
        {"a run whose end lies beyond the int range", [&] { pair->setValues(0, 2147483647, 2, numbers, false); }},
    };
    for (const Case& c : cases) {
        c.write();
        EXPECT_EQ(messages(), Lines{}) << c.what;
    }
    // A refused write leaves the changed flag alone, unlike the accepted write in the first test.
    EXPECT_FALSE(pair->isChanged());
    EXPECT_FALSE(room->isChanged());
    tick();
    // The instance is read first, then the bridge's own copy: both must still hold the defaults.
    EXPECT_EQ(values(kBindPair), (std::vector<double>{0.5, 1, 0.25, 2}));
    EXPECT_EQ(values(kBindRoom, 1), std::vector<double>{0.25});
    EXPECT_EQ(firstTwo(pair->getPlainValue(0, 0)), (std::vector<double>{0.5, 1}));
    EXPECT_EQ(room->getPlainValue(1, 0)[0], 0.25);

    // The same offset as the refused run of 2, now with a count of 1, which ends exactly at the
    // limit.
    pair->setValues(0, kep::CParamBridge::kMaxElements - 1, 1, numbers, false);
    EXPECT_EQ(messages().size(), 1u) << "the last element it can hold is written";
}

TEST_F(ParamBridgeTest, ReadsFallBackToTheDefaultsOfTheElement)
{
    kep::CParamBridge* pair = bridge("pair", kBindPair);
    kep::CParamBridge* room = bridge("room", kBindRoom);
    kep::CParamBridge* span = bridge("span", kBindSpan);
    // Pair has defaults for two elements, {0.5, 1} and {0.25, 2}. Element 1 reads its own, element
    // 7 falls back to those of element 0, and a negative group still reads the default of the
    // element asked for.
    EXPECT_EQ(firstTwo(pair->getPlainValue(0, 1)), (std::vector<double>{0.25, 2}));
    EXPECT_EQ(firstTwo(pair->getPlainValue(0, 7)), (std::vector<double>{0.5, 1})) << "beyond the defaults";
    EXPECT_EQ(firstTwo(pair->getPlainValue(-2, 1)), (std::vector<double>{0.25, 2})) << "negative group";
    // Normalised values: 2 becomes 0.6, which fits a linear range of -10 to 10 for the second
    // component, as (2 + 10) / 20 = 0.6.
    EXPECT_EQ(firstTwo(pair->getValue(0, 1)), (std::vector<double>{0.25, 0.6}));
    EXPECT_EQ(pair->getPlainValue(0, 0)[2], 0.0) << "components beyond the element size";
    EXPECT_DOUBLE_EQ(room->getPlainValue(0, -1)[0], 0.25) << "negative element";
    // Room has groups 0 to 7, so 7 is the last that counts an element. Span has a single group,
    // and group 6 stands for it.
    EXPECT_EQ(room->getElementCount(7), 1);
    EXPECT_EQ(room->getElementCount(8), 0);
    EXPECT_EQ(room->getElementCount(-1), 0);
    EXPECT_EQ(span->getElementCount(6), 1);
    EXPECT_EQ(lowBytes(pair->getValueText(0, 0, 1, -3)), "1.00");
    // Pair has components 0 and 1, so component 2 has no text.
    EXPECT_TRUE(pair->getValueText(0, 0, 2, 0).isEmpty());
    EXPECT_DOUBLE_EQ(span->getDefaultPlainValue(0, 0), 5.0);
    // Span runs downwards from 10 to 2: the default 5 is (5 - 10) / (2 - 10) = 0.625, and 0.25
    // normalised is 10 - 0.25 * 8 = 8. This is also why a plain 0 is clamped to 2 in the write
    // cases.
    EXPECT_DOUBLE_EQ(span->getDefaultValue(0, 0), 0.625);
    EXPECT_DOUBLE_EQ(span->toPlain(0, 0.25), 8.0);
    EXPECT_DOUBLE_EQ(span->textToPlain(0, kep::CString("4")), 4.0);
}

TEST_F(ParamBridgeTest, WithoutTheParameterReadsAreNeutralAndWritesSendNothing)
{
    kep::CParamBridge* missing = bridge("missing", "plugin.modMain.bind.nothing");
    messages();
    EXPECT_FALSE(missing->hasParamInfo());
    // Without a description the bridge can neither scale a value nor title a record, so writes,
    // resets and undo calls all stay silent.
    missing->setValue(0, 0, bridgeValue(0.5));
    missing->resetValue(-1, -1, -1, true, false);
    missing->createUndo(0, false, -1, nullptr, false);
    EXPECT_EQ(messages(), Lines{});
    // The neutral answers differ: the normalised default is 0.5, the middle of the range, and the
    // plain one is 0.
    EXPECT_EQ(missing->getDefaultValue(0, 0), 0.5);
    EXPECT_EQ(missing->getDefaultPlainValue(0, 0), 0.0);
    EXPECT_TRUE(missing->valueToText(0, 0.5, 0).isEmpty());
}

TEST_F(ParamBridgeTest, StringAndRawComponentsTravelAsItems)
{
    kep::CParamBridge* label = bridge("label", kBindLabel);
    kep::CParamBridge* blob = bridge("blob", kBindBlob);
    EXPECT_EQ(lowBytes(label->getValueText(0, 0, 0, 0)), "Init");
    messages();
    label->setValueText(0, 0, 0, kep::CString("Hello"));
    kep::CBuffer<std::uint8_t> bytes;
    bytes.resize(3);
    bytes.data()[0] = 1;
    bytes.data()[1] = 2;
    bytes.data()[2] = 3;
    blob->setDataItem(0, 0, 0, bytes);
    blob->setValueText(0, 0, 0, kep::CString("text"));
    tick();
    EXPECT_EQ(lowBytes(label->getValueText(0, 0, 0, 0)), "Hello");
    EXPECT_EQ(text("bind.label"), "Hello");
    const kep::CBuffer<std::uint8_t>& item = blob->getDataItem(0, 0, 0);
    ASSERT_EQ(item.size(), 3);
    EXPECT_EQ(item.data()[2], 3);
    EXPECT_EQ(blob->getDataItem(0, 0, 1).size(), 0);
    // Two messages for three writes: the string and the bytes were sent, the text for the raw
    // parameter was not.
    EXPECT_EQ(messages().size(), 2u) << "the raw parameter takes no text";
}

TEST_F(ParamBridgeTest, ResetsAndUndoRecords)
{
    kep::CParamBridge* room = bridge("room", kBindRoom);
    kep::CParamBridge* span = bridge("span", kBindSpan);
    messages();
    // Groups count from 0 but titles count from 1, so groups 1 and 3 appear as "(2, 4)".
    const kep::CArray<std::int32_t> linked = [] {
        kep::CArray<std::int32_t> groups;
        groups.add(1);
        groups.add(3);
        return groups;
    }();
    struct Case {
        const char* what;
        std::function<void()> act;
        Lines sent;
    };
    // The order matters, as records stay open between cases. Record #3 is opened, joined by a
    // reset, then removed when #4 replaces it; the write carries #4 until submitUndo() files it,
    // and the second submit finds nothing open. Both bridges share the client and its numbering,
    // so span's record is #5. In the adopting case #6 is created before #5 is removed, because the
    // argument is evaluated before setUndoId() runs.
    const std::vector<Case> cases = {
        {"a reset outside a record files one of its own", [&] { room->resetValue(3, 0, -1, true, false); },
         {"create-undo-data #1 Room size reset (4) 0 -1", "reset-param #1 3 0 0", "submit-undo-data #1 "}},
        {"a reset of every group is titled without a group", [&] { room->resetValue(-1, -1, -1, true, true); },
         {"create-undo-data #2 Room size reset 0 -1", "reset-param #2 -1 -1 1", "submit-undo-data #2 "}},
        {"a reset without do-create-undo opens nothing", [&] { room->resetValue(2, 0, -1, false, false); },
         {"reset-param - 2 0 0"}},
        {"a record is titled after its group", [&] { room->createUndo(0, true, 7, nullptr, false); },
         {"create-undo-data #3 Room size change (1) 1 7"}},
        {"a reset inside an open record joins it", [&] { room->resetValue(5, 0, -1, true, false); },
         {"reset-param #3 5 0 0"}},
        {"a new record removes the open one and names the linked groups",
         [&] { room->createUndo(0, false, -1, &linked, false); },
         {"remove-undo-data #3", "create-undo-data #4 Room size change (2, 4) 0 -1"}},
        {"keep goes on with the open record", [&] { room->createUndo(6, false, -1, nullptr, true); }, {}},
        {"writes go into the open record", [&] { room->setValue(6, 0, bridgeValue(1)); },
         {"change-param #4 6 0 1 0: 1"}},
        {"submitting files the record", [&] { room->submitUndo(); }, {"submit-undo-data #4 "}},
        {"submitting without a record sends nothing", [&] { room->submitUndo(); }, {}},
        {"a single-group parameter's title names no group", [&] { span->createUndo(4, false, -1, &linked, false); },
         {"create-undo-data #5 Span change 0 -1"}},
        {"adopting a record removes the bridge's own",
         [&] { span->setUndoId(client->createUndoData(kep::CString("Group"), false, -1)); },
         {"create-undo-data #6 Group 0 -1", "remove-undo-data #5"}},
        {"forgetting the adopted record sends nothing", [&] { span->setUndoId(-1); }, {}},
    };
    for (const Case& c : cases) {
        c.act();
        EXPECT_EQ(messages(), c.sent) << c.what;
        // Up to this case room has seen resets and records but no write, so a reset alone must set
        // the changed flag. The check finds its case by the text, so the two strings have to stay
        // equal.
        if (std::string(c.what) == "a reset inside an open record joins it") {
            EXPECT_TRUE(room->isChanged());
        }
    }
    // An id of -1 means that no record is open; submitting cleared it.
    EXPECT_EQ(room->getUndoId(), -1);
}

TEST_F(ParamBridgeTest, GroupNamesOfTheClientTitleTheRecords)
{
    // A second editor client that follows the group names of the instance.
    kep::CObject* named = add(ui, "named");
    EditorTree editor;
    connectEditor(editor, named, kAudioClientTag, {{"group-names-param", "plugin.modMain.io-params.group-names"}});
    kep::CAudioParamChangeContext context;
    // The second argument is the element, and its index is the group it names: group 1 is "A" and
    // group 3 is "B".
    param("io-params.group-names")->setString(0, 1, kep::CString("A"), nullptr, nullptr, context);
    param("io-params.group-names")->setString(0, 3, kep::CString("B"), nullptr, nullptr, context);
    // Made by hand because bridge() takes no client, and this bridge must belong to the second
    // one.
    auto* room = static_cast<kep::CParamBridge*>(
        make(ui, "room", {{"interface-client", "ui.named.interface-client"}, {"param", kBindRoom}}, "ui:param-bridge"));
    tick();
    messages();
    kep::CArray<std::int32_t> linked;
    linked.add(1);
    linked.add(3);
    // The title names the linked groups 1 and 3, not group 0, and uses the names where the other
    // test shows "2, 4".
    room->createUndo(0, false, -1, &linked, false);
    EXPECT_EQ(messages(), Lines{"create-undo-data #1 Room size change (A, B) 0 -1"});
}

TEST_F(ParamBridgeTest, RebindingDropsTheDescriptionButKeepsTheValuesUntilTheNewOnesArrive)
{
    kep::CParamBridge* b = bridge("b", kBindRoom);
    messages();
    EXPECT_TRUE(set(b, "param", kBindSpan).empty());
    // The old parameter is given up before the new one is asked for, both at once and before the
    // next tick.
    EXPECT_EQ(messages(), (Lines{"unlisten-param", "listen-param plugin.modMain.bind.span"}));
    EXPECT_FALSE(b->hasParamInfo());
    EXPECT_EQ(b->getValues().getGroupCount(), 8);
    // The eight groups of Room are still readable, but there is no description to write with, so
    // nothing is sent to either parameter.
    b->setValue(0, 0, bridgeValue(1));
    EXPECT_EQ(messages(), Lines{});
    tick();
    ASSERT_TRUE(b->hasParamInfo());
    EXPECT_TRUE(b->isSingleGroup());
    // The tick brought Span's description and values, and its single group replaced the eight old
    // ones.
    EXPECT_EQ(b->getValues().getGroupCount(), 1);
}

TEST_F(ParamBridgeTest, TeardownUnlistensAndRemovesTheOpenRecord)
{
    kep::CParamBridge* room = bridge("room", kBindRoom);
    // The record is left open on purpose: destroying the bridge has to take it back, or the client
    // would keep a record that no one submits.
    room->createUndo(2, false, -1, nullptr, false);
    messages();
    room->destroy();
    EXPECT_EQ(messages(), (Lines{"unlisten-param", "remove-undo-data #1"}));
}

} // namespace
} // namespace glent::test
