// Process definitions: the node attributes, name resolution against a node's path, and instances
// made from a definition with their remaps, parameters and filters in place.

#include "Audio/CAudioProcessDefBase.h"

#include "Audio/CAudioParamEntry.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/ProcessDefTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace kep;
using namespace glent::test;

using ProcessDefBase = ProcessDefFixture;

// Each caret removes one trailing component of the path, a leading slash makes the name absolute,
// and the remaining name is joined with a dot.
TEST(CAudioProcessDefBaseResolve, NamesResolveAgainstThePath)
{
    struct Case {
        const char* name;
        const char* path;
        const char* expected;
    };
    // Traced: ^^x against a.b.c drops c and then b, which leaves a and gives a.x. Surplus carets
    // stop at the empty path, so ^^^^x against a.b gives .x, the same form as a plain x against an
    // empty path. A name made of carets alone yields just the shortened path, and a name that
    // already begins with a dot gets no second one.
    const Case cases[] = {
        {"^io-params.channel-group-solo", "plugin.modMain.modGroupSolo", "plugin.modMain.io-params.channel-group-solo"},
        {"group-solo", "plugin.modMain.modGroupSolo", "plugin.modMain.modGroupSolo.group-solo"},
        {"/plugin.modMain.meter-rmstime", "any.path", "plugin.modMain.meter-rmstime"},
        {"^^x", "a.b.c", "a.x"},
        {"^^^^x", "a.b", ".x"},
        {"", "a.b", "a.b"},
        {"^", "a.b", "a"},
        {"^^", "a.b", ""},
        {".x", "a", "a.x"},
        {"x", "", ".x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lowBytes(CAudioProcessDefBase::resolveName(CString(c.name), CString(c.path))), c.expected)
            << c.name << " against " << c.path;
    }
}

// The shift is added to the element index of an instance, and zero is the lowest value accepted.
TEST_F(ProcessDefBase, StackIndexShiftMustNotBeNegative)
{
    struct Case {
        const char* shift;
        std::string error;
    };
    // An empty expected text stands for a load without errors.
    const Case cases[] = {
        {"-1", "Invalid stack index shift value '-1' specified."},
        {"0", ""},
        {"3", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(firstError<CAudioProcessDefBase>("test:module", {{"stack-index-shift", c.shift}}), c.error)
            << c.shift;
    }
}

// The combine mode is read from a word, and the other attributes are read together from a second
// definition.
TEST_F(ProcessDefBase, ReadsTheNodeAttributesAndTheCombineMode)
{
    struct Case {
        const char* text;
        std::int32_t mode;
    };
    // Only the exact lower-case words avg and max select a mode. Anything else, including AVG and
    // an empty text, yields a definition with mode 0.
    const Case cases[] = {{"avg", 1}, {"max", 2}, {"", 0}, {"AVG", 0}, {"sum", 0}};
    for (const Case& c : cases) {
        std::vector<std::string> lines;
        auto* def = makeDef<CAudioProcessDefBase>("test:module", "combo", {{"input-combo-mode", c.text}}, lines);
        ASSERT_NE(def, nullptr);
        EXPECT_EQ(def->inputComboMode(), c.mode) << c.text;
    }
    std::vector<std::string> lines;
    // The attribute for multiband is left out here, which is why isMultiband is expected to be
    // false below.
    auto* def = makeDef<CAudioProcessDefBase>(
        "test:module", "all",
        {{"stack-param", "depth"}, {"is-stacked", "true"}, {"is-outoforder", "true"}, {"bypass-state-id", "35"},
         {"is-comp-input", "true"}, {"is-prototype", "true"}, {"stack-index-shift", "2"}},
        lines);
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(lowBytes(def->stackParam()), "depth");
    EXPECT_TRUE(def->isStacked());
    EXPECT_TRUE(def->isOutOfOrder());
    EXPECT_TRUE(def->isPrototype());
    EXPECT_TRUE(def->isCompInput());
    EXPECT_FALSE(def->isMultiband());
    EXPECT_EQ(def->bypassStateId(), 35);
    EXPECT_EQ(def->stackIndexShift(), 2);
    // The short name is the object name given to makeDef, without any path in front.
    EXPECT_EQ(lowBytes(def->shortName()), "all");
}

// A module whose parameters sit in a group, with a remap, a filter in the group and a slot.
constexpr const char* kModule = R"(<root><test:module obj:name="modGain" stack-index-shift="2"
        input-combo-mode="max" is-comp-input="true">
      <audio:param-alloc obj:name="a0" index="0" param-name="gain"/>
      <audio:param-remap obj:name="r" orig="^level" new="^master"/>
      <audio:param obj:name="gain" element-size="1" converter="shared::audio.paramcvt.real"
                   min-values="0" max-values="1" def-values="0.5" is-global="true"/>
      <audio:param obj:name="own" element-size="1" converter="shared::audio.paramcvt.real"
                   min-values="0" max-values="1" def-values="0"/>
      <core:object obj:name="io-params">
        <audio:param obj:name="in-routing" element-size="1" converter="shared::audio.paramcvt.real"
                     min-values="0" max-values="10" def-values="2" is-global="true"/>
        <audio:param obj:name="twice" element-size="1" converter="shared::audio.paramcvt.real"
                     min-values="0" max-values="10" def-values="0" is-global="true"/>
        <audio:param-filter-mulconst obj:name="f" m="2" src="in-routing" dst="twice"/>
        <core:object obj:name="nested">
          <audio:param obj:name="deep" element-size="1" converter="shared::audio.paramcvt.real"
                       min-values="0" max-values="1" def-values="0" is-global="true"/>
        </core:object>
      </core:object>
    </test:module></root>)";

// Follows one instance from creation to destruction: fields first, then what was bound in the
// collector, then what is left once the node is gone.
TEST_F(ProcessDefBase, AnInstanceGetsItsFieldsParametersRemapsAndFilters)
{
    auto* def = loadDef(kModule, "modGain");
    ASSERT_NE(def, nullptr);
    CAudioProcessBase* slot = nullptr;
    // Group index 1 and element base 3 are passed in; the module adds its stack-index-shift of 2
    // to the base, which gives 5.
    EXPECT_EQ(instantiate(def, slot, "plugin.modMain.modGain", 1, 3), std::vector<std::string>{});
    ASSERT_NE(slot, nullptr);
    // From here on the fixture list owns the node, and clearing that list further down is what
    // destroys it.
    nodes.emplace_back(slot);
    auto* node = dynamic_cast<ModuleNode*>(slot);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->inits, 1);
    EXPECT_EQ(node->groupIndex(), 1);
    EXPECT_EQ(node->elementIndex(), 5) << "element base 3 + shift 2";
    EXPECT_EQ(node->inputComboMode(), CAudioProcessBase::kComboMax);
    EXPECT_TRUE(node->isCompInput());
    EXPECT_EQ(node->definition(), def);

    // The global parameter inside the group has its entry and description; the nested group and the
    // node's own parameter have none.
    CAudioParamEntry* routing = collector->getParam("plugin.modMain.modGain.io-params.in-routing");
    // The lookup hands back an entry for names no definition has bound too, so it is the
    // description that tells a bound parameter from a name merely asked for.
    ASSERT_NE(routing->getInfo(), nullptr);
    EXPECT_EQ(node->slot, &collector->getParam("plugin.modMain.modGain.gain")->getProcessValues())
        << "registerParams ran after binding: the slot subscribed to the bound entry";
    // The parameter deep is marked global just like in-routing, so its missing description comes
    // from the nesting alone. The parameter own is a direct child, but it is not marked global.
    EXPECT_EQ(collector->getParam("plugin.modMain.modGain.io-params.nested.deep")->getInfo(), nullptr);
    EXPECT_EQ(collector->getParam("plugin.modMain.modGain.own")->getInfo(), nullptr);

    // The remap, resolved against the node's path, is in force and counted.
    const auto* remap = collector->remaps().find(CString("plugin.modMain.level"));
    // ^level against plugin.modMain.modGain climbs one step to plugin.modMain.level, and ^master
    // lands beside it in the same way.
    ASSERT_NE(remap, nullptr);
    EXPECT_EQ(lowBytes(remap->value.servingName), "plugin.modMain.master");
    // The single live node holds one reference; the entry goes when the last reference is
    // returned.
    EXPECT_EQ(remap->value.useCount, 1);

    // The filter's names resolve under the group: twice = 2 x in-routing, and it follows writes.
    ASSERT_EQ(node->paramFilters().count(), 1);
    CAudioParamEntry* twice = collector->getParam("plugin.modMain.modGain.io-params.twice");
    // The default of in-routing is 2, so the filter has already produced 2 x 2 = 4 before anything
    // was written.
    EXPECT_EQ(groupValues(twice->getValues(), 0), std::vector<double>{4.0});
    // Writing 3 has to pass through the filter at once, giving 6 without any further call.
    routing->setValue(0, nullptr, nullptr, 3.0);
    EXPECT_EQ(groupValues(twice->getValues(), 0), std::vector<double>{6.0});

    // The node takes its remap reference and its filter with it.
    nodes.clear();
    EXPECT_EQ(collector->remaps().find(CString("plugin.modMain.level")), nullptr);
    // With the filter still attached this write would make twice 8. It stays at 6, the last value
    // the filter wrote.
    routing->setValue(0, nullptr, nullptr, 4.0);
    EXPECT_EQ(groupValues(twice->getValues(), 0), std::vector<double>{6.0}) << "the filter left with the node";
}

// A remap already in force decides which entry serves a global parameter: the name leads to the
// serving entry and nothing is bound under the original name.
TEST_F(ProcessDefBase, ARemappedGlobalParameterGetsNoEntryOfItsOwn)
{
    auto* def = loadDef(R"(<root><test:module obj:name="child">
          <audio:param obj:name="gain" element-size="1" converter="shared::audio.paramcvt.real"
                       min-values="0" max-values="1" def-values="0.5" is-global="true"/>
        </test:module></root>)",
                        "child");
    ASSERT_NE(def, nullptr);
    // The remap is entered by hand with a use count of 1, before the instance is made, because the
    // definition has to find it while binding its parameters.
    collector->remaps().findOrInsert(CString("plugin.child.gain"))->value = {CString("plugin.gain"), 1};
    CAudioProcessBase* slot = nullptr;
    EXPECT_EQ(instantiate(def, slot, "plugin.child"), std::vector<std::string>{});
    nodes.emplace_back(slot);
    // Resolving follows the remap, while getParam with the original name looks at that name
    // itself, whose entry has no description.
    EXPECT_EQ(collector->resolveParam(CString("plugin.child.gain")), collector->getParam("plugin.gain"));
    EXPECT_EQ(collector->getParam("plugin.child.gain")->getInfo(), nullptr);
}

// A slot that already holds a node is offered to a definition that cannot complete its own. The
// caller must get the error and keep the old node, with no trace of the attempt in the collector.
TEST_F(ProcessDefBase, AFilterThatFailsLeavesTheSlotAsItWas)
{
    auto* good = loadDef(R"(<root><test:module obj:name="good"/></root>)", "good");
    // The product filter needs two sources; one is declared.
    auto* bad = loadDef(R"(<root><test:module obj:name="bad">
          <audio:param-remap obj:name="r" orig="x" new="y"/>
          <audio:param-filter-mult obj:name="f" src="a" dst="b"/>
        </test:module></root>)",
                        "bad");
    ASSERT_NE(good, nullptr);
    ASSERT_NE(bad, nullptr);
    CAudioProcessBase* slot = nullptr;
    ASSERT_EQ(instantiate(good, slot, "plugin.good"), std::vector<std::string>{});
    CAudioProcessBase* before = slot;
    nodes.emplace_back(slot);

    // The slot still points to the good node at this call. Since a failure does not replace it,
    // the list above remains the one owner and nothing new has to be taken over.
    const std::vector<std::string> lines = instantiate(bad, slot, "plugin.bad");
    ASSERT_EQ(lines.size(), 5u);
    // The lines run from the cause outwards: first the message, and last the place in the
    // definition that passed the error on.
    EXPECT_EQ(lines[0], "Not enough source parameters 1 defined in the param filter (required 2).");
    // A match at position 0 means the line starts with this text. The number in the brackets is
    // left open, and the path of the node after it is checked separately.
    EXPECT_EQ(lines[3].rfind("Audio/CAudioProcessBase( ", 0), 0u) << lines[3];
    EXPECT_NE(lines[3].find(" ) // plugin.bad"), std::string::npos) << lines[3];
    EXPECT_EQ(lines[4].rfind("Audio/CAudioProcessDefBase( ", 0), 0u) << lines[4];
    // The outermost line names the definition by its place in the data, audio.bad, whereas the
    // line before names the instance by its path, plugin.bad.
    EXPECT_NE(lines[4].find(" // audio.bad"), std::string::npos) << lines[4];
    EXPECT_EQ(slot, before) << "the slot keeps its node";
    EXPECT_EQ(collector->remaps().find(CString("plugin.bad.x")), nullptr) << "the failed node gave its remap back";
}

// Unlike a failing filter, a failing init comes after the node was put into the slot, so the
// caller receives an error and a node together and has to handle both.
TEST_F(ProcessDefBase, AnInitErrorIsReturnedAndTheNodeStaysInTheSlot)
{
    auto* def = loadDef(R"(<root><test:failing-module obj:name="fails"/></root>)", "fails");
    ASSERT_NE(def, nullptr);
    CAudioProcessBase* slot = nullptr;
    const std::vector<std::string> lines = instantiate(def, slot, "plugin.fails");
    // The node is taken over in spite of the error; otherwise nobody would delete it.
    nodes.emplace_back(slot);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Init failed.");
    // The node reports its own place and path first, then the definition adds the closing line.
    EXPECT_EQ(lines[1], "Test/FailingNode( 7 ) // plugin.fails");
    EXPECT_EQ(lines[2].rfind("Audio/CAudioProcessDefBase( ", 0), 0u);
    EXPECT_NE(dynamic_cast<FailingNode*>(slot), nullptr);
}

TEST_F(ProcessDefBase, InnerInstancesLeaveRemapsParametersAndFiltersToTheOutermost)
{
    auto* def = loadDef(kModule, "modGain");
    ASSERT_NE(def, nullptr);
    CAudioProcessBase* slot = nullptr;
    const CString path("plugin.inner");
    // The first flag after the pool marks the instance as an inner one. Its path and definition
    // would otherwise give a remap for plugin.level, a bound in-routing and one filter, and the
    // checks below find none of the three.
    ASSERT_EQ(takeLines(def->createInstance(slot, &path, &context, 0, 0, &pool, true, false)),
              std::vector<std::string>{});
    nodes.emplace_back(slot);
    EXPECT_EQ(slot->paramFilters().count(), 0);
    EXPECT_EQ(collector->remaps().find(CString("plugin.level")), nullptr);
    EXPECT_EQ(collector->getParam("plugin.inner.io-params.in-routing")->getInfo(), nullptr);
}

} // namespace
