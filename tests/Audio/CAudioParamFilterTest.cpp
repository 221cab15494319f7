// Parameter filters: declarations and their checks, attaching, the element-wise run over the
// written range, suppression by unbound parameters, cycles, detaching, and the reverb's chain of
// derived gains.

#include "Audio/CAudioParamFilter.h"

#include "Audio/ParamFilterTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace kep;
using namespace glent::test;

using V = std::vector<double>;
using ParamFilter = ParamFilterFixture;

// Declares filters from attributes, builds them against the collector and checks what arrives in
// their destination parameters. A declaration is checked for names first, init then checks how
// many there are and refuses cycles, and an accepted filter attaches to its sources and computes
// its destination at once. From then on a write to a source runs the filter inside that write, and
// the write of the destination can trigger the next filter in a chain. The fixture holds the built
// filters, so they stay attached until a test removes them from its list.
TEST_F(ParamFilter, DeclarationsNeedSourcesAndDestinations)
{
    struct Case {
        const char* src;
        const char* dst;
        std::string error;
    };
    // Names are split at commas and empty parts dropped, so ",," counts as no source at all, while
    // "a,,b" is a valid list of two.
    const Case cases[] = {
        {"", "b", "No source parameters defined."},
        {",,", "b", "No source parameters defined."},
        {"a", "", "No destination parameters defined."},
        {"a,,b", "c", ""},
    };
    for (const Case& c : cases) {
        std::string error;
        CAudioParamFilterDef* def =
            declare("audio:param-filter-mult", {{"src", c.src}, {"dst", c.dst}}, &error);
        EXPECT_EQ(error, c.error) << c.src << " -> " << c.dst;
        if (c.error.empty()) {
            // An assertion rather than an expectation, because the next line reads the name at
            // index 1.
            ASSERT_EQ(def->getSourceNames().count(), 2) << "empty parts are skipped";
            EXPECT_EQ(lowBytes(*def->getSourceNames()[1]), "b");
        }
    }
}

TEST_F(ParamFilter, InitChecksTheNumbersOfNames)
{
    // The same name ten times: names are counted as listed, without merging duplicates, so this is
    // over the limit.
    const std::string ten = "a,a,a,a,a,a,a,a,a,a";
    struct Case {
        const char* tag;
        std::string src;
        std::string dst;
        // The message, then the places the error passed through, innermost first: the common
        // filter code, followed by the kind's own file where that kind adds a line.
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"audio:param-filter-mult", "a", "b",
         {"Not enough source parameters 1 defined in the param filter (required 2).", "Audio/CAudioParamFilter",
          "Audio/ParamFilters/CAudioParamFilterMult"}},
        {"audio:param-filter-mulconst", ten, "b",
         {"Too many source parameters 10 defined in the param filter.", "Audio/CAudioParamFilter",
          "Audio/ParamFilters/CAudioParamFilterMulConst"}},
        {"audio:param-filter-bypass-group-solo", "a", ten,
         {"Too many destination parameters 10 defined in the param filter.", "Audio/CAudioParamFilter"}},
    };
    for (const Case& c : cases) {
        CAudioParamFilterDef* def = declare(c.tag, {{"src", c.src.c_str()}, {"dst", c.dst.c_str()}});
        std::vector<std::string> lines;
        CAudioParamFilter* filter = build(def, &lines);
        ASSERT_EQ(lines.size(), c.lines.size()) << c.tag;
        EXPECT_EQ(lines[0], c.lines[0]);
        for (std::size_t i = 1; i < lines.size(); ++i) {
            // Compares just the start, up to the opening bracket, so that what follows in the
            // brackets can change without breaking the test.
            EXPECT_EQ(lines[i].rfind(c.lines[i] + "(", 0), 0u) << lines[i];
        }
        EXPECT_FALSE(filter->isAttached());
    }
    // Too few destinations: a list given directly (a declaration always has one).
    CAudioParamFilterDef* def = declare("audio:param-filter-mulconst", {{"src", "a"}, {"dst", "b"}});
    // Created by hand rather than through build, so this filter belongs to the test and init can
    // be given a list that differs from the declaration's.
    std::unique_ptr<CAudioParamFilter> filter(def->createFilter());
    CStringList none;
    // The declaration's own destination "b" is valid; the empty list passed here is what init has
    // to judge.
    const std::vector<std::string> lines = takeLines(filter->init(def, collector, def->getSourceNames(), none));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Not enough destination parameters 0 defined in the param filter (required 1).");
}

TEST_F(ParamFilter, KindsComputeTheirDestination)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        const char* tag;
        Attributes attributes;
        V sources;
        double expected;
    };
    // With is-log the source is raised to the power m, and is-inverted takes the reciprocal: 4 to
    // the power 0.5 is 2, inverted 0.5. Zero stays 0 and inverts to infinity, so a division by
    // zero passes through as infinity instead of being caught.
    const Case cases[] = {
        {"times m", "audio:param-filter-mulconst", {{"m", "3"}}, {2}, 6},
        {"power, inverted", "audio:param-filter-mulconst", {{"m", "0.5"}, {"is-log", "true"}, {"is-inverted", "true"}},
         {4}, 0.5},
        {"power of zero, inverted", "audio:param-filter-mulconst",
         {{"m", "0.5"}, {"is-log", "true"}, {"is-inverted", "true"}}, {0}, inf},
        {"product", "audio:param-filter-mult", {}, {6, 3}, 18},
        {"quotient", "audio:param-filter-mult", {{"is-division", "true"}}, {6, 3}, 2},
        {"quotient by zero", "audio:param-filter-mult", {{"is-division", "true"}}, {6, 0}, inf},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Filters from earlier cases stay attached, so each case needs parameters of its own;
        // shared names would let an old filter write the destination again.
        const std::string prefix = "k" + std::to_string(n++) + ".";
        std::string src;
        std::vector<CAudioParamEntry*> sources;
        for (std::size_t i = 0; i < c.sources.size(); ++i) {
            sources.push_back(param(prefix + "s" + std::to_string(i)));
            src += (i > 0 ? "," : "") + prefix + "s" + std::to_string(i);
        }
        CAudioParamEntry* dst = param(prefix + "d");
        const std::string dstName = prefix + "d";
        Attributes attributes = c.attributes;
        attributes.emplace_back("src", src.c_str());
        attributes.emplace_back("dst", dstName.c_str());
        build(declare(c.tag, attributes));
        for (std::size_t i = 0; i < sources.size(); ++i) {
            // Each write runs the filter, the first ones with defaults for the sources not yet
            // set. The quotient goes through 6 / 1 = 6 before the second write makes it 6 / 3 = 2;
            // the check sees the last result.
            sources[i]->setValue(0, nullptr, nullptr, c.sources[i]);
        }
        EXPECT_EQ(values(dst), V{c.expected}) << c.what;
    }
}

TEST_F(ParamFilter, TheReverbsGainChain)
{
    CAudioParamEntry* higain = param("p.higain");
    CAudioParamEntry* gaincomp = param("p.gaincomp");
    CAudioParamEntry* wetgain = param("p.wetgain");
    CAudioParamEntry* wetgainfin = param("p.wetgainfin");
    const Attributes comp = {{"m", "0.5"}, {"is-log", "true"}, {"is-inverted", "true"},
                             {"src", "p.higain"}, {"dst", "p.gaincomp"}};
    build(declare("audio:param-filter-mulconst", comp));
    build(declare("audio:param-filter-mulconst", comp)); // declared twice in the product's data
    build(declare("audio:param-filter-mult", {{"is-division", "false"}, {"src", "p.gaincomp,p.wetgain"},
                                              {"dst", "p.wetgainfin"}}));
    // Set before the listeners exist, so the counts below start with the write of higain.
    wetgain->setValue(0, nullptr, nullptr, 3);
    RecordingListener compSeen(collector, gaincomp);
    RecordingListener finSeen(collector, wetgainfin);

    higain->setValue(0, nullptr, nullptr, 16);
    // 16 to the power 0.5 is 4, inverted 0.25; times the wetgain of 3 this makes 0.75 in
    // wetgainfin, all within the one setValue call.
    EXPECT_EQ(values(gaincomp), V{0.25});
    EXPECT_EQ(values(wetgainfin), V{0.75});
    EXPECT_EQ(compSeen.changes.size(), 2u) << "once per declaration";
    // The second declaration writes the same 0.25 again, and that write is not dropped for being
    // equal: it notifies and runs the product filter a second time.
    EXPECT_EQ(finSeen.changes.size(), 2u) << "once per write of gaincomp";
    EXPECT_EQ(finSeen.changes[0].source, higain) << "the triggering change's source is kept";

    compSeen.changes.clear();
    finSeen.changes.clear();
    wetgain->setValue(0, nullptr, nullptr, 2);
    // A filter runs from its sources to its destination and not back: wetgain is no source of
    // gaincomp, so 0.25 stays and the product becomes 0.25 * 2 = 0.5.
    EXPECT_TRUE(compSeen.changes.empty());
    ASSERT_EQ(finSeen.changes.size(), 1u);
    EXPECT_EQ(values(wetgainfin), V{0.5});
    runSubBlock();
    EXPECT_EQ(groupValues(wetgainfin->getProcessValues(), 0), V{0.5}) << "the audio side sees derived values";
}

TEST_F(ParamFilter, AttachWritesFromTheDefaultsThenPerGroup)
{
    CAudioParamEntry* src = param("a.src", "groups");
    src->setValue(1, nullptr, nullptr, 5);
    CAudioParamEntry* dst = param("a.dst");
    // Empties the queue of pending changes, so that the count of 0 at the end says something about
    // the attach alone.
    runSubBlock();
    RecordingListener seen(collector, dst);
    build(declare("audio:param-filter-mulconst", {{"m", "2"}, {"src", "a.src"}, {"dst", "a.dst"}}));
    // One change for the defaults and one for each of the source's three groups.
    ASSERT_EQ(seen.changes.size(), 4u);
    EXPECT_EQ(seen.changes[0].group, kParamGroupReinit);
    EXPECT_EQ(seen.changes[0].values, V{2}) << "the source's default row (1)";
    for (std::int32_t g = 0; g < 3; ++g) {
        EXPECT_EQ(seen.changes[g + 1].group, g);
    }
    EXPECT_EQ(values(dst, 0), V{2});
    // The source's group 1 was set to 5 before the filter existed, so attaching reads the present
    // values and not just the description's: 2 * 5 = 10.
    EXPECT_EQ(values(dst, 1), V{10});
    EXPECT_EQ(values(dst, 2), V{6});
    // No runSubBlock has run since the attach, so these values can't have come through the queue.
    EXPECT_EQ(groupValues(dst->getProcessValues(), 1), V{10}) << "attach writes the process side at once";
    EXPECT_EQ(pendingCount(), 0);
}

TEST_F(ParamFilter, TheWrittenRangeDecidesWhatIsComputed)
{
    CAudioParamEntry* a = param("r.a");
    CAudioParamEntry* b = param("r.b");
    CAudioParamEntry* d = param("r.d");
    build(declare("audio:param-filter-mult", {{"src", "r.a,r.b"}, {"dst", "r.d"}}));
    CAudioParamChangeContext context;
    const V three = {2, 3, 4};
    // Gives b three elements in group 1 while a has fewer; this difference in length is what the
    // steps below turn on.
    b->applyChange(floatChange(b->getInfo(), 1, 0, three, true), nullptr, context);
    RecordingListener seen(collector, d);

    struct Step {
        const char* what;
        CAudioParamEntry* entry;
        CAudioParamChange change;
        std::int32_t group;
        std::int32_t count; // of the destination's change
        V expected;         // the destination's group afterwards
    };
    const V one = {10};
    const V none;
    // The steps build on each other and must keep their order: the write that does not replace
    // computes element 0 alone, and the 3 and 4 behind it are left from the step before.
    Step steps[] = {
        // a's group 1 is one element of 10; b has three: the replacing write covers all three
        // (a's missing elements read its default 1).
        {"replacing, another source longer", a, floatChange(a->getInfo(), 1, 0, one, true), 1, 3, {20, 3, 4}},
        {"not replacing", a, floatChange(a->getInfo(), 1, 0, one, false), 1, 1, {20, 3, 4}},
        {"replacing with nothing, b still has elements", a, floatChange(a->getInfo(), 1, 0, none, true), 1, 3,
         {2, 3, 4}},
        {"replacing with nothing, nobody has elements", a, floatChange(a->getInfo(), 2, 0, none, true), 2, 0, {}},
    };
    for (Step& s : steps) {
        seen.changes.clear();
        s.entry->applyChange(s.change, nullptr, context);
        // Holds for the last step too: with no elements in either source the destination is still
        // written once, with count 0, which empties its group.
        ASSERT_EQ(seen.changes.size(), 1u) << s.what;
        EXPECT_EQ(seen.changes[0].group, s.group) << s.what;
        EXPECT_EQ(seen.changes[0].count, s.count) << s.what;
        EXPECT_EQ(values(d, s.group), s.expected) << s.what;
    }

    // A change of all groups is computed on group 0 and written as a change of all groups.
    seen.changes.clear();
    // Resets a as a whole rather than one group, so the filter gets a change that names no
    // ordinary group.
    a->resetElement(kParamGroupReinit, -1, true, nullptr, context);
    ASSERT_EQ(seen.changes.size(), 1u);
    EXPECT_EQ(seen.changes[0].group, kParamGroupReinit);
    EXPECT_EQ(seen.changes[0].values, V{1}) << "a's 1 times b's default 1 (b has no group 0)";
}

TEST_F(ParamFilter, UnboundParametersSuppressTheRun)
{
    CAudioParamEntry* src = param("u.src");
    CAudioParamEntry* other = param("u.other");
    // u.unbound and u.nothing never get a description through param, so one filter has an unbound
    // destination and the other an unbound second source.
    build(declare("audio:param-filter-mulconst", {{"m", "2"}, {"src", "u.src"}, {"dst", "u.unbound"}}));
    build(declare("audio:param-filter-mult", {{"src", "u.src,u.nothing"}, {"dst", "u.other"}}));
    // Taken after both filters were built, so the comparison at the end is about the write of
    // u.src and not about attaching.
    const V before = values(other);
    RecordingListener seen(collector, other);
    src->setValue(0, nullptr, nullptr, 7);
    // The filter must not give its destination a format or values on its own; the parameter stays
    // as it was until a description is set.
    EXPECT_FALSE(collector->getParam("u.unbound")->getValues().isFormatted());
    EXPECT_TRUE(seen.changes.empty());
    EXPECT_EQ(values(other), before);
}

TEST_F(ParamFilter, CyclesAreRefusedAndDetachingLeavesTheSources)
{
    CAudioParamEntry* a = param("c.a");
    param("c.b");
    param("c.c");
    build(declare("audio:param-filter-mulconst", {{"m", "2"}, {"src", "c.a"}, {"dst", "c.b"}}));
    build(declare("audio:param-filter-mulconst", {{"m", "2"}, {"src", "c.b"}, {"dst", "c.c"}}));
    struct Case {
        const char* src;
        const char* dst;
    };
    // With c.a feeding c.b and c.b feeding c.c, the first case closes the loop over two filters
    // and the second is a filter onto itself. In the third c.c would be fine, but c.a feeds c.b,
    // and one such destination refuses the whole filter.
    const Case cases[] = {{"c.c", "c.a"}, {"c.a", "c.a"}, {"c.b", "c.a,c.c"}};
    for (const Case& c : cases) {
        std::vector<std::string> lines;
        CAudioParamFilter* filter =
            build(declare("audio:param-filter-mulconst", {{"m", "2"}, {"src", c.src}, {"dst", c.dst}}), &lines);
        ASSERT_FALSE(lines.empty()) << c.src << " -> " << c.dst;
        EXPECT_NE(lines[0].find("feeds its source"), std::string::npos) << lines[0];
        EXPECT_FALSE(filter->isAttached());
    }
    // The one filter is c.a to c.b; the refused c.a to c.a must not have left itself in the
    // source's list.
    EXPECT_EQ(a->getFilters().count(), 1);
    a->setValue(0, nullptr, nullptr, 3); // ends: no filter ran back into a
    // 3 * 2 = 6 in c.b, then 6 * 2 = 12 in c.c.
    EXPECT_EQ(values(collector->getParam("c.c")), V{12});

    // Deleting: an attached filter leaves its sources, one never attached touches nothing.
    const std::size_t kept = filters.size();
    // Removes the filter from c.a to c.b. The list holds five in build order, refused ones
    // included: two attached, then three refused.
    filters.erase(filters.begin(), filters.begin() + 1);
    EXPECT_EQ(a->getFilters().count(), 0);
    // 5 - 1 - 3 = 1 leaves the filter from c.b to c.c and deletes the three refused ones, the last
    // of which names c.b as its source.
    filters.resize(kept - 1 - 3);
    EXPECT_EQ(collector->getParam("c.b")->getFilters().count(), 1) << "the unattached ones left c.b alone";
    a->setValue(0, nullptr, nullptr, 4);
    // Detaching does not reset the destination: c.b keeps the 6 computed from the earlier 3, where
    // a running filter would have made it 8.
    EXPECT_EQ(values(collector->getParam("c.b")), V{6}) << "no longer derived";
}

} // namespace
