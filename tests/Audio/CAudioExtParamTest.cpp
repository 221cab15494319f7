// Host-visible parameters: the list in data order with its bypass entry, titles, the host's writes
// (limited, non-finite ones ignored, never echoed), the notices for every other write (one per
// write, after the last lock), and the text and default conversions.

#include "Audio/CAudioExtParam.h"

#include "Audio/CAudioExtParamHostBridge.h"
#include "Audio/CAudioExtParamList.h"
#include "Audio/ParamCollectorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace kep;
using namespace glent::test;

using Calls = std::vector<std::pair<std::int32_t, double>>;

// Keeps the notices in order of arrival, without a lock: the tests write from one thread, and the
// notice arrives within the write or within the call that ends a hold.
class RecordingBridge : public CAudioExtParamHostBridge {
public:
    void onParamChanged(std::int32_t index, double value) override { calls.emplace_back(index, value); }
    Calls calls;
};

// The shape of the product's list: title, parameter name, and the definition the test gives it.
struct Row {
    const char* extName;
    const char* paramName;
    const char* def;
};

// The position in this table becomes the list position and the host index. The tests below use 1
// (room size, 0 to 100 %), 4 (predelay, 0 to 200 ms) and 13 (dry mute, off or on) by number, so a
// row added or moved before them changes what they test.
const std::vector<Row> kRows = {
    {"Bypass", "plugin.modMain.bypass-enable", "onoff"},
    {"RoomSiz", "plugin.modMain.modReverb.room-size", "room"},
    {"Ambienc", "plugin.modMain.modReverb.ambience", "level"},
    {"AmbMode", "plugin.modMain.modReverb.fb-mode", "onoff"},
    {"PreDly", "plugin.modMain.modReverb.predelay", "predelay"},
    {"Stereo", "plugin.modMain.modReverb.stereo", "level"},
    {"DampLo", "plugin.modMain.modReverb.damp-lo", "level"},
    {"DampHi", "plugin.modMain.modReverb.damp-hi", "level"},
    {"DHiMode", "plugin.modMain.modReverb.damp-mode", "onoff"},
    {"HiTilt", "plugin.modMain.modReverb.higain", "level"},
    {"RevGain", "plugin.modMain.modReverb.wetgain", "level"},
    {"RevPolr", "plugin.modMain.modReverb.flip180", "onoff"},
    {"DryGain", "plugin.modMain.modReverb.drygain", "level"},
    {"DryMute", "plugin.modMain.modReverb.drymute", "onoff"},
    {"RoomVar", "plugin.modMain.modReverb.variation", "level"},
    {"Cmplxit", "plugin.modMain.modReverb.complexity", "level"},
};

// Adds definitions for the shapes of parameter the tests need, and an empty parameter list under
// "plugin". Tests either fill it with the whole product table or add single parameters to it.
class AudioExtParam : public ParamCollectorFixture {
protected:
    void SetUp() override
    {
        ParamCollectorFixture::SetUp();
        // The converters are loaded before the definitions, whose converter attributes refer to
        // them by path. With the scale of 0.001 a time shown in milliseconds is stored in seconds,
        // so 200 ms is the value 0.2.
        loadShared(R"(<root>
            <audio:cvt-time obj:name="time" label="ms" scale="0.001"/>
            <audio:cvt-enum obj:name="enum-enable" is-boolean="true" state-names="Off;On"/>
          </root>)",
                   audio->findObject(".paramcvt"));
        loadShared(R"(<root>
            <audio:param obj:name="onoff" element-size="1" converter="shared::audio.paramcvt.enum-enable"
                         min-values="0" max-values="1" def-values="0"/>
            <audio:param obj:name="room" element-size="1" converter="shared::audio.paramcvt.percent"
                         min-values="0" max-values="100" def-values="25"/>
            <audio:param obj:name="predelay" element-size="1" converter="shared::audio.paramcvt.time"
                         min-values="0" max-values="200" def-values="0"/>
            <audio:param obj:name="level" element-size="1" converter="shared::audio.paramcvt.real"
                         min-values="-10" max-values="10" def-values="0"/>
            <audio:param obj:name="row" element-size="1" converter="shared::audio.paramcvt.real"
                         min-values="0" max-values="10" def-values="1,2,3"/>
          </root>)",
                   audio->findObject(".defs"));
        list = dynamic_cast<CAudioExtParamList*>(add(plugin, "ext-param-list", "audio:ext-param-list"));
        ASSERT_NE(list, nullptr);
    }

    // A host-visible parameter in the list, made from data attributes; its init errors go to lines.
    CAudioExtParam* makeParam(const char* extName, const char* paramName, std::vector<std::string>& lines,
                              const char* group = "0", const char* element = "0")
    {
        // Group and element are passed as text because they are data attributes; that also lets a
        // test hand in negative ones and see init report them.
        return makeDef<CAudioExtParam>("audio:ext-param", "ext-param",
                                       {{"param-collector", "plugin.param-collector"},
                                        {"ext-name", extName},
                                        {"param-name", paramName},
                                        {"group", group},
                                        {"element-index", element}},
                                       lines, {}, list);
    }

    // The product's list shape: every entry described, then the host side attached in list order,
    // as the plug-in frame does.
    void buildProductList()
    {
        // Each entry gets its definition before the parameter bound to it is made, so init can
        // already work out the normalised value from the default.
        for (const Row& row : kRows) {
            entryWith(row.paramName, row.def);
            std::vector<std::string> lines;
            makeParam(row.extName, row.paramName, lines);
            ASSERT_EQ(lines, std::vector<std::string>{}) << row.extName;
        }
        for (std::int32_t i = 0; i < list->count(); ++i) {
            // The index given here is the one the bridge gets back with each notice, which ties a
            // recorded call to its row.
            list->getParam(i)->attachHost(i, &bridge);
        }
    }

    CAudioExtParam* param(std::int32_t index) { return list->getParam(index); }
    // The stored value of group 0, element 0, before the converter's scale: 0.5 for 50 %, 0.2 for
    // 200 ms.
    double valueOf(std::int32_t index) { return param(index)->getEntry()->getValues().getValues(0)[0]; }

    CAudioExtParamList* list = nullptr;
    RecordingBridge bridge;
};

TEST_F(AudioExtParam, ListsTheParametersInDataOrderWithTheBypassFirst)
{
    buildProductList();
    ASSERT_EQ(list->count(), 16);
    for (std::int32_t i = 0; i < 16; ++i) {
        const Row& row = kRows[static_cast<std::size_t>(i)];
        EXPECT_EQ(lowBytes(param(i)->getExtName()), row.extName);
        EXPECT_EQ(lowBytes(param(i)->getEntry()->getName()), row.paramName);
        EXPECT_EQ(param(i)->getHostIndex(), i);
        EXPECT_EQ(param(i)->isBypass(), i == 0) << row.extName;
    }
    EXPECT_EQ(list->findBypassIndex(), 0);
    // The room's default of 25 in a range of 0 to 100 gives 0.25 without any write from the host.
    EXPECT_DOUBLE_EQ(param(1)->getCachedNormalized(), 0.25) << "computed at init";
    EXPECT_TRUE(bridge.calls.empty()) << "init and attaching send nothing";
}

TEST_F(AudioExtParam, OtherChildrenAreNotListedAndARemovedParameterClosesTheGap)
{
    std::vector<std::string> lines;
    entryWith("p.a", "level");
    CAudioExtParam* a = makeParam("A", "p.a", lines);
    // An ordinary object between two parameters takes no list position, so B follows A directly.
    add(list, "note");
    CAudioExtParam* b = makeParam("B", "p.a", lines);
    CAudioExtParam* c = makeParam("C", "p.a", lines);
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->findBypassIndex(), -1);

    // All three parameters share one entry, and removing B leaves A and C as they are. C moves
    // from position 2 to 1, so a list position holds only until the next removal.
    b->destroy();
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->getParam(0), a);
    EXPECT_EQ(list->getParam(1), c);
}

TEST_F(AudioExtParam, TitlesOfOneToSevenCharactersAndAResolvableCollectorAreRequired)
{
    entryWith("p.a", "level");
    struct Case {
        const char* extName;
        const char* collector;
        std::vector<std::string> lines;
    };
    // Seven characters pass and eight fail. A failing title gives two lines, the message and then
    // the place with the object's path.
    const std::vector<Case> cases = {
        {"Cmplxit", "plugin.param-collector", {}},
        {"Complexi", "plugin.param-collector",
         {"Externalized parameter name 'Complexi' is too long", "Audio/CAudioExtParam( 23 ) // plugin.ext-param-list.x"}},
        {"", "plugin.param-collector",
         {"Externalized parameter name is empty", "Audio/CAudioExtParam( 23 ) // plugin.ext-param-list.x"}},
        {"Ok", "plugin.nothing", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines;
        CAudioExtParam* p = makeDef<CAudioExtParam>(
            "audio:ext-param", "x", {{"param-collector", c.collector}, {"ext-name", c.extName}, {"param-name", "p.a"}},
            lines, {}, list);
        // The failed path lookup adds lines of its own, so only the first and the last line are
        // compared here, and the case's own list of lines is not used.
        if (std::string(c.collector) == "plugin.nothing") {
            ASSERT_FALSE(lines.empty());
            EXPECT_NE(lines[0].find("non-existent object 'plugin.nothing'"), std::string::npos) << lines[0];
            EXPECT_EQ(lines.back(), "Audio/CAudioExtParam( 16 ) // plugin.ext-param-list.x");
        } else {
            EXPECT_EQ(lines, c.lines) << c.extName;
        }
        // A parameter that failed its init may still exist in the tree, so it is removed before
        // the next case.
        if (p != nullptr) {
            p->destroy();
        }
    }
}

TEST_F(AudioExtParam, NegativeIndexesFailInit)
{
    entryWith("p.a", "level");
    // One negative index is enough to fail: first the group, then the element, each with the other
    // at 0.
    for (const auto& [group, element] : {std::pair{"-1", "0"}, std::pair{"0", "-2"}}) {
        std::vector<std::string> lines;
        CAudioExtParam* p = makeParam("A", "p.a", lines, group, element);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], std::string("Invalid group ") + group + " or element index " + element +
                                " of externalized parameter 'A'");
        p->destroy();
    }
}

TEST_F(AudioExtParam, TheHostsWritesAreLimitedAndNeverEchoed)
{
    buildProductList();
    // The listener watches the room's entry only, so the write to parameter 4 further down does
    // not show in its count.
    RecordingListener listener(collector, param(1)->getEntry());

    param(1)->setNormalized(0.5);
    EXPECT_DOUBLE_EQ(valueOf(1), 0.5);
    ASSERT_EQ(listener.changes.size(), 1u);
    EXPECT_EQ(listener.changes[0].source, param(1)) << "the write is the parameter's own";
    EXPECT_DOUBLE_EQ(param(1)->getCachedNormalized(), 0.5);

    // The limit is applied before the value is kept, so the cached value is 0.0 and not the -0.2
    // that came in.
    param(1)->setNormalized(-0.2);
    EXPECT_DOUBLE_EQ(param(1)->getCachedNormalized(), 0.0);
    EXPECT_DOUBLE_EQ(valueOf(1), 0.0) << "the minimum";
    param(4)->setNormalized(1.7);
    EXPECT_DOUBLE_EQ(param(4)->getCachedNormalized(), 1.0);
    // 1.7 is limited to 1.0, which stands for 200 ms and is stored as 0.2 seconds.
    EXPECT_DOUBLE_EQ(valueOf(4), 0.2) << "the maximum";
    EXPECT_TRUE(bridge.calls.empty()) << "no notice goes back to the host";

    // Non-finite values from the host change nothing.
    param(1)->setNormalized(0.75);
    // NaN compares false with both ends of the range, so a plain limit can let it through. The
    // infinities are ignored as well, not limited to 0 or 1, which is why 0.75 stays.
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        param(1)->setNormalized(bad);
        EXPECT_DOUBLE_EQ(valueOf(1), 0.75) << bad;
        EXPECT_DOUBLE_EQ(param(1)->getCachedNormalized(), 0.75) << bad;
    }
    // The three changes are the writes of 0.5, -0.2 and 0.75.
    EXPECT_EQ(listener.changes.size(), 3u) << "nothing written for them";
    EXPECT_TRUE(bridge.calls.empty());
}

TEST_F(AudioExtParam, EveryOtherWriteSendsOneNoticeAfterTheLastLock)
{
    buildProductList();
    CAudioParamEntry* room = param(1)->getEntry();
    // No source is given, so the write does not count as the parameter's own and the host is told.
    room->setValue(0, nullptr, nullptr, 0.8);
    EXPECT_EQ(bridge.calls, (Calls{{1, 0.8}}));
    EXPECT_DOUBLE_EQ(param(1)->getCachedNormalized(), 0.8);

    // A preset load: several parameters written under a hold, each once.
    CBuffer<std::uint8_t> blob;
    {
        // Saves 0.6 into the blob and then moves the room to 0.1, so that loading the blob changes
        // the value. The lock has to end before the recorded calls are cleared, or its notices
        // would arrive among those of the load.
        CAudioParamLock lock(room, nullptr);
        room->setValue(0, nullptr, &lock, 0.6);
        room->saveState(blob, &lock, -1);
        room->setValue(0, nullptr, &lock, 0.1);
    }
    bridge.calls.clear();
    // The hold keeps back the notices of both writes, across two entries, until endWrite is called
    // with kEndHold. They then arrive in the order of the writes.
    collector->beginHold();
    CAudioParamChangeContext context;
    EXPECT_EQ(room->loadState(blob, nullptr, false, context, -1, 0, true), nullptr);
    // A change of another parameter inside the same hold waits too, so the host does not see a
    // half-loaded state.
    param(13)->getEntry()->setValue(0, nullptr, nullptr, 1.0);
    EXPECT_TRUE(bridge.calls.empty()) << "the load is still open";
    collector->endWrite(CAudioParamCollector::kEndHold);
    EXPECT_EQ(bridge.calls, (Calls{{1, 0.6}, {13, 1.0}}));
}

TEST_F(AudioExtParam, AWriteOfAllGroupsIsNeverSkipped)
{
    buildProductList();
    CAudioParamEntry* room = param(1)->getEntry();
    const double values[] = {0.9};
    CAudioParamChange change;
    change.group = kParamGroupReinit;
    change.elementCount = 1;
    change.isReplacing = true;
    // The source is the parameter itself, which for a write to its own group would mean the host's
    // own value and no notice. With kParamGroupReinit as the group the notice is sent all the
    // same, and the cached value follows.
    change.source = param(1);
    change.format = room->getInfo()->format;
    // The change only points at the array, so values has to live until applyChange returns.
    change.values = values;
    CAudioParamChangeContext context;
    room->applyChange(change, nullptr, context);
    EXPECT_EQ(bridge.calls, (Calls{{1, 0.9}}));
    EXPECT_DOUBLE_EQ(param(1)->getCachedNormalized(), 0.9);
}

TEST_F(AudioExtParam, WritesOfOtherElementsAndGroupsAreSkippedAndAGapIsFilledFromTheDefaults)
{
    CAudioParamEntry* row = entryWith("p.row", "row"); // group 0 holds 1, 2, 3
    std::vector<std::string> lines;
    // Third is bound to element 2, whose default 3 in a range of 0 to 10 gives 0.3. Sixth is bound
    // to element 5, but the default row ends at element 2, so it takes element 0's default: 1 of
    // 10, or 0.1.
    CAudioExtParam* third = makeParam("Third", "p.row", lines, "0", "2");
    CAudioExtParam* sixth = makeParam("Sixth", "p.row", lines, "0", "5");
    ASSERT_EQ(lines, std::vector<std::string>{});
    third->attachHost(0, &bridge);
    sixth->attachHost(1, &bridge);
    EXPECT_DOUBLE_EQ(third->getCachedNormalized(), 0.3);
    EXPECT_DOUBLE_EQ(sixth->getCachedNormalized(), 0.1) << "past the default row: element 0's default";

    const std::vector<double> first = {7.0};
    CAudioParamChangeContext context;
    // The arguments after the info are the group and the first element. The first change touches
    // element 0 of group 0, the second touches Third's element 2 but in group 1.
    row->applyChange(floatChange(row->getInfo(), 0, 0, first), nullptr, context);
    row->applyChange(floatChange(row->getInfo(), 1, 2, first), nullptr, context);
    EXPECT_TRUE(bridge.calls.empty()) << "element 0 of group 0 and group 1 are not bound";

    sixth->setNormalized(0.5);
    // The host's 0.5 is stored as 5 at element 5. The row held only three elements, so 3 and 4 are
    // created on the way with element 0's default of 1, not with its current value of 7.
    EXPECT_EQ(groupValues(row->getValues(), 0), (std::vector<double>{7, 2, 3, 1, 1, 5}));
    EXPECT_TRUE(bridge.calls.empty()) << "the host's own write, gap included";

    // The two values go to elements 1 and 2, so Third becomes 6 of 10, or 0.6. Sixth lies outside
    // the change and sends nothing.
    row->applyChange(floatChange(row->getInfo(), 0, 1, std::vector<double>{4, 6}), nullptr, context);
    EXPECT_EQ(bridge.calls, (Calls{{0, 0.6}}));
}

TEST_F(AudioExtParam, ConvertsTextsAndDefaults)
{
    buildProductList();
    // Moves the predelay off its default first; otherwise the next check could not tell the
    // default from the current value.
    param(4)->setNormalized(0.5);
    EXPECT_DOUBLE_EQ(param(4)->textToNormalized("no number"), 0.0) << "the default, not the current value";
    // The normalised value is the square root of the share of the range: 50 / 200 = 0.25, and its
    // root is 0.5.
    EXPECT_DOUBLE_EQ(param(4)->textToNormalized("50"), 0.5) << "50 ms of 0 to 200 ms, quadratic";
    EXPECT_EQ(lowBytes(param(4)->getUnitLabel()), "ms");
    EXPECT_DOUBLE_EQ(param(4)->getDefaultNormalized(), 0.0);

    // The text is matched with the state names "Off;On" without regard to case, and the state's
    // number is the value. A text that matches neither gives the default, 0.
    EXPECT_DOUBLE_EQ(param(13)->textToNormalized("on"), 1.0);
    EXPECT_DOUBLE_EQ(param(13)->textToNormalized("maybe"), 0.0);
    EXPECT_EQ(lowBytes(param(13)->normalizedToText(1.0)), "On");

    EXPECT_EQ(lowBytes(param(1)->normalizedToText(1.7)), "100.0") << "limited to the maximum";
    EXPECT_EQ(lowBytes(param(1)->normalizedToText(0.5)), "50.0");
    EXPECT_EQ(lowBytes(param(1)->getUnitLabel()), "%");
    EXPECT_DOUBLE_EQ(param(1)->getDefaultNormalized(), 0.25);
}

// The entry exists but has no definition, hence no range and no converter. Defaults and parsed
// texts then give 0.5, the texts are empty, and a host value is kept in the parameter alone,
// without reaching the entry.
TEST_F(AudioExtParam, AParameterWithoutDescriptionOnlyKeepsTheHostsValue)
{
    std::vector<std::string> lines;
    CAudioExtParam* p = makeParam("Ghost", "plugin.nowhere", lines);
    ASSERT_EQ(lines, std::vector<std::string>{});
    p->attachHost(0, &bridge);
    EXPECT_DOUBLE_EQ(p->getDefaultNormalized(), 0.5);
    EXPECT_DOUBLE_EQ(p->textToNormalized("3"), 0.5);
    EXPECT_EQ(lowBytes(p->normalizedToText(0.3)), "");
    EXPECT_EQ(lowBytes(p->getUnitLabel()), "");
    p->setNormalized(0.3);
    EXPECT_DOUBLE_EQ(p->getCachedNormalized(), 0.3);
    EXPECT_FALSE(p->getEntry()->getValues().isFormatted()) << "nothing written";

    // Taking over a description later is a write of all groups: the host hears of it.
    CAudioParamChangeContext context;
    // Setting the definition fills the entry with its defaults, so the host gets the room's 25 %
    // as 0.25, although it had set 0.3 before.
    p->getEntry()->setInfo(def("room"), nullptr, context);
    EXPECT_EQ(bridge.calls, (Calls{{0, 0.25}}));
}

} // namespace
