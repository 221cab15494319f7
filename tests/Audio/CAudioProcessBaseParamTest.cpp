// Parameter slots of a process node: which slots subscribe to the collector, what unbound slots
// read, and how subscribed changes reach the node's update through the block cycle.

#include "Audio/CAudioProcessBase.h"

#include "Audio/CAudioParamAllocDef.h"
#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioParamSubscription.h"
#include "Audio/CAudioProcessBypassWatch.h"
#include "Audio/CAudioProcessDefBaseInit.h"
#include "Audio/ParamCollectorTestSupport.h"
#include "Audio/ProcessGraphTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace kep;
using namespace glent::test;

// Adds nothing to its base; it gives the creator table below a concrete class to build from the
// XML tag.
class TestProcessDef : public CAudioProcessDefBaseInit {};

// Ties the tag used in the fixture's XML to the class. The row of null pointers ends the table.
const CreatorEntry kTestCreators[] = {
    {"test:process-def-base", &createObject<TestProcessDef>, &describeObject},
    {nullptr, nullptr, nullptr},
};

// A node with five slots: 0 a global parameter of its definition, 1 a parameter of its own, 2 a
// name without definition, 3 a remapped name, 4 the global parameter for all groups.
class SlotNode : public TestNode {
public:
    using TestNode::TestNode;
    // Binds slot i to sources[i] and masks[i]. The masks change later, while blocks run, so they
    // are members and live as long as the node.
    void registerParams() override
    {
        for (std::int32_t i = 0; i < kSlots; ++i) {
            regProcessParam(i, sources[i], masks[i]);
        }
        // The definition has no slot with index 9, so this call must leave both variables at their
        // initial values.
        regProcessParam(9, unallocated, unallocatedMask);
    }
    // Copies the masks on entry, because they read 0 again by the time process() has returned.
    void update() override
    {
        seen.emplace_back(masks, masks + kSlots);
        TestNode::update();
    }
    static constexpr int kSlots = 5;
    const CAudioParamStorage* sources[kSlots] = {};
    std::uint32_t masks[kSlots] = {};
    const CAudioParamStorage* unallocated = nullptr;
    // A recognisable mark: finding 77 after registration shows that the mask was not written.
    std::uint32_t unallocatedMask = 77;
    std::vector<std::vector<std::uint32_t>> seen; // the slot masks at each update
};

class ProcessBaseParams : public ParamCollectorFixture {
protected:
    void SetUp() override
    {
        ParamCollectorFixture::SetUp();
        ASSERT_EQ(CObjectClassInfo::registerCreators(kTestCreators), nullptr);
        // The empty storage is shared by the whole process. It is created only if nobody has done
        // so, and ownsEmpty makes TearDown release only what was created here.
        if (CAudioParamStorage::staticEmpty() == nullptr) {
            CAudioParamStorage::initStaticEmpty();
            ownsEmpty = true;
        }
        // Slots find their parameter by param-name. "missing" and "redirected" have no audio:param
        // here; the second is served through the remap entry set below.
        loadShared(R"(<root><test:process-def-base obj:name="node">
            <audio:param-alloc obj:name="a0" index="0" param-name="level"/>
            <audio:param-alloc obj:name="a1" index="1" param-name="own"/>
            <audio:param-alloc obj:name="a2" index="2" param-name="missing"/>
            <audio:param-alloc obj:name="a3" index="3" param-name="redirected"/>
            <audio:param-alloc obj:name="a4" index="4" param-name="level" use-all-groups="true"/>
            <audio:param obj:name="level" element-size="1" converter="shared::audio.paramcvt.real"
                         min-values="0" max-values="10" def-values="1" is-global="true"/>
            <audio:param obj:name="own" element-size="1" converter="shared::audio.paramcvt.real"
                         min-values="0" max-values="1" def-values="0.25"/>
          </test:process-def-base></root>)",
                   audio);
        definition = dynamic_cast<TestProcessDef*>(shared->findObject("audio.node"));
        ASSERT_NE(definition, nullptr);
        level = entryWith("plugin.node.level", "global");
        other = entryWith("plugin.other", "global");
        unrelated = entryWith("plugin.unrelated", "global");
        // Has to be in place before makeNode, since slot 3 is resolved while the node registers
        // its slots.
        collector->remaps().findOrInsert(CString("plugin.node.redirected"))->value = {CString("plugin.other"), 1};
        context.env = env;
        context.collector = collector;
    }
    void TearDown() override
    {
        // The node removes its subscriptions when destroyed, so it has to go while the collector's
        // entries still exist.
        node.reset();
        if (ownsEmpty) {
            CAudioParamStorage::finalizeStaticEmpty();
        }
        ParamCollectorFixture::TearDown();
    }

    // The node as the instance builder makes it: fields, then its slots.
    void makeNode(std::int32_t group)
    {
        node = std::make_unique<SlotNode>(&pool);
        // The fields come first because registration depends on them: the name "plugin.node" and a
        // slot's "level" lead to the entry "plugin.node.level", and the group decides which
        // changes the slot hears.
        node->setInstanceFields(&name, definition, &context, &pool, group, 0);
        node->registerParams();
        input = node->addLink(0, 0);
        const CAudioChannelFormat fmt[] = {channel(0)};
        input->setFormat(fmt, 1, 48000.0);
    }
    // Runs one cycle in a fixed order: the collector's sub-block, then 32 silent samples on the
    // input, then the node. Values set before the call are thus visible to process().
    void block()
    {
        runSubBlock();
        feed(&pool, input, 0, std::vector<double>(32, 0.0));
        node->process();
    }

    // The node is given pointers to the pool, the name and the context, so these are declared
    // before it and destroyed after it.
    CAudioBufferPool pool;
    CString name{"plugin.node"};
    CAudioGraphContext context;
    TestProcessDef* definition = nullptr;
    CAudioParamEntry* level = nullptr;
    CAudioParamEntry* other = nullptr;
    CAudioParamEntry* unrelated = nullptr;
    std::unique_ptr<SlotNode> node;
    CAudioProcessLink* input = nullptr;
    bool ownsEmpty = false;
};

TEST_F(ProcessBaseParams, GlobalAndRemappedSlotsSubscribeOthersReadDefaultsOrTheEmptyStorage)
{
    makeNode(1);
    EXPECT_EQ(node->sources[0], &level->getProcessValues());
    auto* own = dynamic_cast<CAudioParamDef*>(definition->findChild("own"));
    // "own" is not global, so the slot reads the default values straight from the definition and
    // subscribes to nothing.
    EXPECT_EQ(node->sources[1], &own->getInfo().defValues);
    EXPECT_EQ(node->sources[2], CAudioParamStorage::staticEmpty());
    EXPECT_EQ(node->sources[3], &other->getProcessValues());
    EXPECT_EQ(node->sources[4], &level->getProcessValues());
    EXPECT_EQ(node->unallocated, nullptr) << "an index without slot definition binds nothing";
    EXPECT_EQ(node->unallocatedMask, 77u);
    EXPECT_EQ(collector->getParam("plugin.node.own")->firstSubscription(), nullptr);

    // The slot subscriptions carry the node's group, or every group.
    int subs = 0;
    // Slots 0 and 4 both use "level", which makes two subscriptions: one for group 1 and one with
    // -1 for every group. They share one changed flag, so either can wake the node.
    for (auto* s = level->firstSubscription(); s != nullptr; s = s->next, ++subs) {
        EXPECT_EQ(s->changedFlag, level->firstSubscription()->changedFlag);
        EXPECT_TRUE(s->group == 1 || s->group == -1);
        EXPECT_EQ(s->element, 0);
    }
    EXPECT_EQ(subs, 2);

    node.reset();
    EXPECT_EQ(level->firstSubscription(), nullptr) << "the node unsubscribes when it goes";
    EXPECT_EQ(other->firstSubscription(), nullptr);
}

TEST_F(ProcessBaseParams, SubscribedChangesRunTheUpdateWithTheirGroupBits)
{
    makeNode(1);
    block();
    ASSERT_EQ(node->seen.size(), 1u);
    // All bits set stand for every group having changed, so the first update takes in every slot,
    // even those without a subscription.
    EXPECT_EQ(node->seen[0], std::vector<std::uint32_t>(SlotNode::kSlots, ~0u)) << "the first update is full";
    EXPECT_EQ(node->masks[0], 0u);
    EXPECT_EQ(node->masks[1], 0u);
    block();
    // Without a new change the masks stay 0 and the block runs no update.
    EXPECT_EQ(node->seen.size(), 1u);

    level->setValue(1, nullptr, nullptr, 5.0);
    block();
    ASSERT_EQ(node->seen.size(), 2u);
    // Group g sets bit g, so a change in group 1 gives 1 << 1 = 2. It reaches slot 0, subscribed
    // for group 1, and slot 4, which hears all groups.
    EXPECT_EQ(node->seen[1], (std::vector<std::uint32_t>{2u, 0u, 0u, 0u, 2u}));
    EXPECT_EQ(CAudioProcessBypassWatch::readValue(node->sources[0], 1, 0), 5.0);

    // Another group reaches only the all-groups slot; an unrelated parameter reaches nothing.
    level->setValue(0, nullptr, nullptr, 3.0);
    block();
    ASSERT_EQ(node->seen.size(), 3u);
    // Group 0 gives 1 << 0 = 1, and slot 0 ignores it because the node belongs to group 1.
    EXPECT_EQ(node->seen[2], (std::vector<std::uint32_t>{0u, 0u, 0u, 0u, 1u}));
    unrelated->setValue(1, nullptr, nullptr, 2.0);
    block();
    EXPECT_EQ(node->seen.size(), 3u);

    // The remapped slot follows the serving parameter.
    other->setValue(1, nullptr, nullptr, 4.0);
    // Slot 3 asked for "redirected" but is subscribed to plugin.other, so only its mask gets the
    // bit for group 1.
    block();
    ASSERT_EQ(node->seen.size(), 4u);
    EXPECT_EQ(node->seen[3], (std::vector<std::uint32_t>{0u, 0u, 0u, 2u, 0u}));
}

TEST_F(ProcessBaseParams, TheLastNodeToGoErasesItsRemapEntry)
{
    auto& remaps = collector->remaps();
    // Set by hand to match the two nodes below, as addRemapName records the name on a node without
    // raising the count.
    remaps.find(CString("plugin.node.redirected"))->value.useCount = 2;
    makeNode(0);
    node->addRemapName("plugin.node.redirected");
    auto second = std::make_unique<SlotNode>(&pool);
    second->setInstanceFields(&name, definition, &context, &pool, 0, 0);
    second->addRemapName("plugin.node.redirected");
    // Each node that goes takes one off the count, 2 to 1 here. The entry is erased only when the
    // second node brings it to 0.
    node.reset();
    ASSERT_NE(remaps.find(CString("plugin.node.redirected")), nullptr);
    EXPECT_EQ(remaps.find(CString("plugin.node.redirected"))->value.useCount, 1);
    second.reset();
    EXPECT_EQ(remaps.find(CString("plugin.node.redirected")), nullptr);
}

} // namespace
