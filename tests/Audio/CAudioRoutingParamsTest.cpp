// The routing parameters kept at their defaults for the host's channels: the defaults written for
// mono, stereo and stereo with side-chain inputs, a routing the user changed left alone, the two
// rules agreeing on every layout, and the label import as one undo step.

#include "Audio/CAudioParamUndoData.h"
#include "Audio/CAudioRoutingParams.h"
#include "Audio/ParamCollectorTestSupport.h"
#include "Audio/ParamUndoTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace glent::test {
namespace {

using namespace kep;
using Numbers = std::vector<double>;
using Texts = std::vector<std::string>;

// The group labels makeParams writes before each case. There are always eight, whatever the
// channel count, and a refresh treats them as defaults it may replace.
const Texts kGroupDigits{"1", "2", "3", "4", "5", "6", "7", "8"};

// Every test drives one CAudioRoutingParams against parameters in the inherited collector.
// makeParams has to come before refresh, because it gives the entries their kinds, resolves the
// routing object and writes the starting tables.
class RoutingParamsTest : public ParamCollectorFixture {
public:
    void SetUp() override
    {
        ParamCollectorFixture::SetUp();
        registerParamUndoTestCreator();
        // One text definition and one numeric one are enough, since described() points each
        // routing parameter at one of the two. Tests can then switch a parameter's kind by
        // describing it again.
        loadShared(R"(<root><core:object obj:name="io">
            <audio:param obj:name="names" element-size="1" data-type="string"
                         converter="shared::audio.paramcvt.text" def-values="L,R" is-storable="true"/>
            <audio:param obj:name="numbers" element-size="1" converter="shared::audio.paramcvt.real"
                         min-values="0" max-values="64" def-values="0" is-storable="true"/>
          </core:object></root>)",
                   audio);
    }

    // The routing parameters of C channels, described, holding the routing an instance starts with.
    void makeParams(std::int32_t c, bool midSide, bool sidechain)
    {
        for (const char* name : {"in-channel-names", "group-names"}) {
            described(name, ".io.names");
        }
        for (const char* name : {"in-routing", "grouping", "out-routing", "ms-pairs", "sidechain", "sidechain-mute"}) {
            described(name, ".io.numbers");
        }
        CAudioRoutingParams::Options options;
        options.channelCount = c;
        options.useRouting = true;
        options.useMidSide = midSide;
        options.useSidechain = sidechain;
        routing.resolve(*collector, options);
        Numbers counting;
        Numbers zeros(static_cast<std::size_t>(c), 0.0);
        // Zero-based channel numbers, {0, 1} for two channels. The routing tables need them
        // one-based, {1, 2}, because 0 there stands for no input, as in the mono case's {1, 0}.
        for (std::int32_t j = 0; j < c; ++j) {
            counting.push_back(j);
        }
        setTexts("group-names", kGroupDigits);
        setNumbers("in-routing", plusOne(counting));
        setNumbers("out-routing", plusOne(counting));
        setNumbers("grouping", zeros);
        setNumbers("ms-pairs", zeros);
        // The side-chain keys stay zero-based, so each channel starts keyed by itself.
        setNumbers("sidechain", counting);
        setNumbers("sidechain-mute", zeros);
    }

    // Takes its argument by value, so the caller's counting table is still zero-based when the
    // side-chain keys are written from it.
    static Numbers plusOne(Numbers v)
    {
        for (double& x : v) {
            x += 1;
        }
        return v;
    }

    // Points the entry at the info held inside the loaded definition, so several entries share one
    // definition. Calling it again with the other definition changes the entry's kind.
    CAudioParamEntry* described(const char* name, const char* definition)
    {
        CAudioParamEntry* entry = entry_(name);
        auto* d = dynamic_cast<CAudioParamDef*>(audio->findObject(definition));
        EXPECT_NE(d, nullptr);
        CAudioParamChangeContext context;
        entry->setInfo(&d->getInfo(), nullptr, context);
        return entry;
    }

    CAudioParamEntry* entry_(const std::string& name)
    {
        return collector->getParam((std::string(CAudioRoutingParams::kParamPrefix) + name).c_str());
    }

    Numbers numbers(const std::string& name) { return groupValues(entry_(name)->getValues(), 0); }

    // The length comes from the parameter itself rather than from the channel count, so comparing
    // the result also catches labels left over or missing.
    Texts texts(const std::string& name)
    {
        CAudioParamEntry* entry = entry_(name);
        Texts out;
        for (std::int32_t k = 0; k < entry->getValues().getElementCount(0); ++k) {
            out.push_back(lowBytes(entry->getString(0, k)));
        }
        return out;
    }

    // Writes the whole table as one change starting at element 0. The case with a table cut short
    // relies on this to leave a single element.
    void setNumbers(const std::string& name, const Numbers& values)
    {
        CAudioParamEntry* entry = entry_(name);
        CAudioParamChangeContext context;
        entry->applyChange(floatChange(entry->getInfo(), 0, 0, values, true), nullptr, context);
    }

    // Writes label by label and leaves those past the end of values as they were: {"Drums"}
    // renames group 1 and keeps groups 2 to 8. Unlike setNumbers, it can't shorten a list.
    void setTexts(const std::string& name, const Texts& values)
    {
        CAudioParamEntry* entry = entry_(name);
        CAudioParamChangeContext context;
        for (std::size_t k = 0; k < values.size(); ++k) {
            entry->setString(0, static_cast<std::int32_t>(k), values[k].c_str(), nullptr, nullptr, context);
        }
    }

    static CStringList list(const Texts& texts)
    {
        CStringList out;
        for (const std::string& t : texts) {
            out.add(CString(t.c_str()));
        }
        return out;
    }

    // Passes the fixture's source along, so a listener can tell that a change came from this
    // refresh. Without an undo recorder the refresh runs outside any undo step.
    void refresh(const Texts& inputs, const Texts& sidechains = {}, bool namesKnown = true,
                 CAudioParamUndoRecorder* undo = nullptr)
    {
        routing.refresh(list(inputs), list(sidechains), namesKnown, &source, undo, nullptr);
    }

    // Everything the refresh may write, for before/after comparisons.
    std::vector<Numbers> snapshot()
    {
        std::vector<Numbers> all;
        for (const char* name : {"in-routing", "grouping", "out-routing", "ms-pairs", "sidechain", "sidechain-mute"}) {
            all.push_back(numbers(name));
        }
        Texts t = texts("in-channel-names");
        Texts g = texts("group-names");
        // The result holds only numbers, so the labels appear in it just as a count. Their words
        // go to snapshotTexts, which a caller must copy before the next snapshot overwrites it.
        all.push_back(Numbers(t.size() + g.size(), 0.0));
        snapshotTexts = t;
        snapshotTexts.insert(snapshotTexts.end(), g.begin(), g.end());
        return all;
    }

    CAudioRoutingParams routing;
    // Only the address is used, as the identity of whoever makes the change.
    int source = 0;
    Texts snapshotTexts;
};

const Texts kDefaultGroupsAfter{"G-2", "G-3", "G-4", "G-5", "G-6", "G-7", "G-8"};

// The eight labels expected after a refresh. Only the first depends on the inputs: MONO, STEREO or
// MULTI.
Texts groupsStartingWith(const std::string& first)
{
    Texts all{first};
    all.insert(all.end(), kDefaultGroupsAfter.begin(), kDefaultGroupsAfter.end());
    return all;
}

TEST_F(RoutingParamsTest, TheDefaultsFollowTheHostsChannels)
{
    struct Case {
        const char* what;
        std::int32_t c;
        Texts inputs;
        Texts sidechains;
        Texts names;
        std::string group1;
        Numbers inRouting, outRouting, grouping, sidechain, sidechainMute;
    };
    // In the side-chain case, inputs 3 and 4 feed channels 2 and 3, counted from zero. Those get
    // no output and are muted, while channels 0 and 1 take them as keys, hence {2, 3, 2, 3}. In
    // the expected grouping, channels without an input hold half their index rounded down: 4 and 5
    // give 2, 6 and 7 give 3.
    for (const Case& k : std::vector<Case>{
             {"stereo", 2, {"L", "R"}, {}, {"L", "R"}, "STEREO", {1, 2}, {1, 2}, {0, 0}, {0, 1}, {0, 0}},
             {"mono", 2, {"M"}, {}, {"M"}, "MONO", {1, 0}, {1, 0}, {0, 0}, {0, 1}, {0, 0}},
             {"stereo with a stereo side-chain",
              8,
              {"L", "R"},
              {"L", "R"},
              {"L", "R", "L", "R"},
              "STEREO",
              {1, 2, 3, 4, 0, 0, 0, 0},
              {1, 2, 0, 0, 0, 0, 0, 0},
              {0, 0, 0, 0, 2, 2, 3, 3},
              {2, 3, 2, 3, 0, 0, 0, 0},
              {0, 0, 1, 1, 0, 0, 0, 0}},
             {"five channels", 8, {"1", "2", "3", "4", "5"}, {}, {"1", "2", "3", "4", "5"}, "MULTI",
              {1, 2, 3, 4, 5, 0, 0, 0}, {1, 2, 3, 4, 5, 0, 0, 0}, {0, 0, 0, 0, 0, 2, 3, 3}, {0, 1, 2, 3, 4, 5, 6, 7},
              {0, 0, 0, 0, 0, 0, 0, 0}}}) {
        SCOPED_TRACE(k.what);
        // The cases share one collector, so each starts again from the default tables for its own
        // channel count.
        makeParams(k.c, false, true);
        refresh(k.inputs, k.sidechains);
        EXPECT_EQ(texts("in-channel-names"), k.names);
        EXPECT_EQ(texts("group-names"), groupsStartingWith(k.group1));
        EXPECT_EQ(numbers("in-routing"), k.inRouting);
        EXPECT_EQ(numbers("out-routing"), k.outRouting);
        EXPECT_EQ(numbers("grouping"), k.grouping);
        EXPECT_EQ(numbers("sidechain"), k.sidechain);
        EXPECT_EQ(numbers("sidechain-mute"), k.sidechainMute);
    }
}

TEST_F(RoutingParamsTest, ARoutingTheUserChangedIsLeftAloneUntilItIsADefaultAgain)
{
    struct Case {
        const char* what;
        std::function<void(RoutingParamsTest&)> change;
    };
    // Each change spoils one table only, so a check that skipped that table would let the mono
    // refresh through and fail its case.
    for (const Case& k : std::vector<Case>{
             {"input routing", [](RoutingParamsTest& t) { t.setNumbers("in-routing", {2, 2}); }},
             {"first group label", [](RoutingParamsTest& t) { t.setTexts("group-names", {"Drums"}); }},
             {"later group label", [](RoutingParamsTest& t) { t.setTexts("group-names", {"1", "2", "Three"}); }},
             {"grouping", [](RoutingParamsTest& t) { t.setNumbers("grouping", {0, 1}); }},
             {"output routing", [](RoutingParamsTest& t) { t.setNumbers("out-routing", {2, 1}); }},
             {"mid/side pair", [](RoutingParamsTest& t) { t.setNumbers("ms-pairs", {1, 0}); }},
             {"side-chain key", [](RoutingParamsTest& t) { t.setNumbers("sidechain", {1, 1}); }},
             {"a table cut short", [](RoutingParamsTest& t) { t.setNumbers("in-routing", {1}); }}}) {
        SCOPED_TRACE(k.what);
        makeParams(2, true, true);
        // Brings everything to the stereo defaults first, which leaves the change below as the
        // only departure from them.
        refresh({"L", "R"});
        k.change(*this);
        const std::vector<Numbers> before = snapshot();
        // Copied now because the snapshot after the refresh overwrites the member.
        const Texts beforeTexts = snapshotTexts;
        refresh({"M"});
        EXPECT_EQ(snapshot(), before);
        EXPECT_EQ(snapshotTexts, beforeTexts);
    }
    // Back at a default pattern ("G2" labels count as default too), the next refresh follows the host.
    makeParams(2, true, true);
    setNumbers("in-routing", {2, 2});
    refresh({"M"});
    EXPECT_EQ(numbers("in-routing"), (Numbers{2, 2}));
    setNumbers("in-routing", {1, 2});
    // The default label styles may be mixed within one list: "ALL CH" for the first group, then
    // "G2", "G-4" and plain digits.
    setTexts("group-names", {"ALL CH", "G2", "G3", "G-4", "5", "6", "7", "8"});
    refresh({"M"});
    EXPECT_EQ(numbers("in-routing"), (Numbers{1, 0}));
    EXPECT_EQ(texts("group-names")[0], "MONO");
}

TEST_F(RoutingParamsTest, EveryDefaultWrittenIsRecognisedAsDefault)
{
    for (std::int32_t c = 1; c <= 16; ++c) {
        for (const bool sidechain : {false, true}) {
            for (const bool known : {false, true}) {
                // Runs to one input more than there are channels, so a host offering too many is
                // covered as well. With the loops around it this makes 1824 combinations.
                for (std::int32_t n = 1; n <= c + 1; ++n) {
                    for (std::int32_t s = 0; s <= 2; ++s) {
                        CAudioRoutingParams::Options options;
                        options.channelCount = c;
                        options.useRouting = true;
                        options.useMidSide = true;
                        options.useSidechain = sidechain;
                        // Fresh tables for every combination, since add() appends. The zeros added
                        // below mean no mid/side pairs, one entry per channel.
                        CAudioRoutingParams::Tables tables;
                        CAudioRoutingParams::makeDefault(options, n, s, known, tables);
                        for (std::int32_t j = 0; j < c; ++j) {
                            tables.msPairs.add(0);
                        }
                        EXPECT_TRUE(CAudioRoutingParams::isDefault(options, tables, known))
                            << "C " << c << " inputs " << n << " side-chain " << s << " use " << sidechain
                            << " known " << known;
                    }
                }
            }
        }
    }
}

TEST_F(RoutingParamsTest, NothingIsWrittenWithoutNamesOrWithAParameterOfTheOtherKind)
{
    makeParams(2, false, false);
    std::vector<Numbers> before = snapshot();
    refresh({});
    EXPECT_EQ(snapshot(), before);

    // The channel names described as a numeric parameter: the tables are a default routing, but
    // nothing is written.
    ASSERT_EQ(described("in-channel-names", ".io.numbers")->getInfo()->format.dataType, kParamDataFloat);
    // Taken again after the change of kind, so that the comparison covers the refresh alone.
    before = snapshot();
    refresh({"M"});
    EXPECT_EQ(snapshot(), before);
    // The snapshot compares only how many labels there are, so their wording needs its own check.
    // A refresh that went ahead would have put MONO first.
    EXPECT_EQ(texts("group-names"), kGroupDigits);
}

TEST_F(RoutingParamsTest, ARefreshWritesWithItsSourceIntoTheGivenUndoStep)
{
    makeParams(2, false, false);
    RecordingListener listener(collector, entry_("in-routing"));
    RecordingUndo undo;
    refresh({"M"}, {}, true, &undo);
    // Both elements must arrive in a single change. The assertion also guards the indexing below.
    ASSERT_EQ(listener.changes.size(), 1u);
    EXPECT_EQ(listener.changes[0].source, &source);
    EXPECT_EQ(listener.changes[0].values, (Numbers{1, 0}));
    // Mid/side and side-chain are switched off in this test, so their parameters are not looked
    // for.
    for (const char* name : {"in-channel-names", "group-names", "in-routing", "out-routing", "grouping"}) {
        const std::string after = "after " + std::string(CAudioRoutingParams::kParamPrefix) + name + " 0";
        EXPECT_NE(std::find(undo.calls.begin(), undo.calls.end(), after), undo.calls.end()) << name;
    }
}

TEST_F(RoutingParamsTest, ImportingUnchangedLabelsTwiceFilesOneUndoStep)
{
    makeParams(2, false, false);
    CountingParamUndo* history = makeParamUndo(plugin, collector);
    const auto import = [&](const Texts& names) {
        // The step is handed to the history even when the import wrote nothing. The history then
        // has to drop the empty one, which the count below checks.
        auto* step = new CAudioParamUndoData(CAudioRoutingParams::kStepLabelImport, false, -1);
        const bool wrote = routing.importLabels(list(names), list({}), &source, step);
        history->submitUndoData(step);
        return wrote;
    };
    EXPECT_TRUE(import({"Left", "Right"}));
    EXPECT_FALSE(import({"Left", "Right"}));
    // A shorter list must remove the old second label, not just overwrite the first.
    EXPECT_TRUE(import({"Left"}));
    EXPECT_EQ(texts("in-channel-names"), (Texts{"Left"}));
    CStringList steps;
    std::int32_t position = 0;
    history->getHistory(steps, position);
    // Three positions: the state before any import, after the first and after the third. The
    // repeated import adds none, so position 1 brings back both labels.
    ASSERT_EQ(steps.count(), 3);
    EXPECT_EQ(lowBytes(*steps[1]), CAudioRoutingParams::kStepLabelImport);
    history->setHistoryPos(1, false);
    EXPECT_EQ(texts("in-channel-names"), (Texts{"Left", "Right"}));
}

} // namespace
} // namespace glent::test
