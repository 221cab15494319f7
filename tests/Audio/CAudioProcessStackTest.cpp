// The stacked process: layers per channel group of its input, columns per channel with a channel
// stack, levels by the depth parameter, inner processes made and destroyed as these change, and
// the audio that reaches its output through them.

#include "Audio/CAudioProcessStack.h"

#include "Audio/CAudioLogQueue.h"
#include "Audio/CAudioParamEntry.h"
#include "Audio/CAudioProcess.h"
#include "Audio/ProcessDefTestSupport.h"
#include "Audio/ProcessGraphTestSupport.h"
#include "Audio/AudioHeapFixture.h"
#include "Core/LogCapture.h"
#include "support/AudioThreadWatch.h"
#include "support/HeapCounter.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace kep;
using namespace glent::test;

// A definition whose process cannot be made.
class StackNullDef : public CAudioProcessDefBase {
public:
    CAudioProcessBase* createProcess() const override { return nullptr; }
};

// The null row has to stay last, because the table is passed on without a count.
const CreatorEntry kStackTestCreators[] = {
    {"test:null-module", &createObject<StackNullDef>, &describeObject},
    {nullptr, nullptr, nullptr},
};

// The default of 1 gives one level where a test does not set a depth. The lower bound of 0 lets a
// test take the inner processes away altogether.
constexpr const char* kDepth = R"(<audio:param obj:name="depth" element-size="1" converter="shared::audio.paramcvt.real"
        min-values="0" max-values="10" def-values="1" is-global="true"/>)";

// Feeds a stacked node by hand and reads what reaches a sink as a map from channel to first
// sample. After build, a test changes the depth or the channel groups and runs a block, and the
// layers follow in that block.
class ProcessStack : public ProcessDefFixture {
protected:
    void SetUp() override
    {
        ProcessDefFixture::SetUp();
        ASSERT_EQ(CObjectClassInfo::registerCreators(kStackTestCreators), nullptr);
        CAudioLogQueue::process().drain();
    }
    void TearDown() override
    {
        sink.reset();
        ProcessDefFixture::TearDown();
    }

    // "plugin.modStack" from a stacked definition of tag with attributes and children; the input
    // carries channel i in groups[i]; a sink behind the output.
    void build(const char* tag, const std::string& attributes, const std::vector<std::int32_t>& groups,
               const std::string& children = "")
    {
        const std::string xml = std::string("<root><") + tag + " obj:name=\"modStack\" is-stacked=\"true\" " +
                                attributes + ">" + children + "</" + tag + "></root>";
        auto* def = loadDef(xml, "modStack");
        ASSERT_NE(def, nullptr);
        CAudioProcessBase* slot = nullptr;
        ASSERT_EQ(instantiate(def, slot, "plugin.modStack"), std::vector<std::string>{});
        nodes.emplace_back(slot);
        stack = dynamic_cast<CAudioProcessStack*>(slot);
        ASSERT_NE(stack, nullptr);
        input = stack->addLink(0, 0);
        setInput(groups);
        sink = std::make_unique<TestNode>(&pool);
        stack->connectOutputs(sink.get(), 0, 0);
    }

    // The position in the list is the channel's code and the value is its group: {0, 0, 2} puts
    // channels 0 and 1 into group 0 and channel 2 into group 2. Calling this again on the same
    // link is how groups come and go.
    void setInput(const std::vector<std::int32_t>& groups)
    {
        std::vector<CAudioChannelFormat> fmt;
        for (std::size_t i = 0; i < groups.size(); ++i) {
            fmt.push_back(channel(static_cast<std::int32_t>(i), groups[i]));
        }
        input->setFormat(fmt.data(), static_cast<std::int32_t>(fmt.size()), 48000.0);
        channels = static_cast<std::int32_t>(groups.size());
    }

    // One block: channel i carries 100 x i. What reached the sink: channel -> first sample.
    std::map<std::int32_t, double> block()
    {
        runSubBlock();
        for (std::int32_t i = 0; i < channels; ++i) {
            // The hundreds tell which channel a value came from, and what is added tells how many
            // inner processes it went through: 102 is channel 1 after two processes that add 1.
            feed(&pool, input, i, std::vector<double>(length, 100.0 * i));
        }
        // Two measures run side by side. The watch covers the stack's process call alone, while
        // the count of heap allocations also takes in the sink's.
        const std::uint64_t before = heapAllocationsOnThisThread();
        {
            AudioThreadWatch watch;
            stack->process();
            stackMemory = watch.clean() ? std::string() : watch.describe();
        }
        sink->process();
        processAllocations += heapAllocationsOnThisThread() - before;
        std::map<std::int32_t, double> out;
        for (std::size_t i = 0; i < sink->port0Block.size(); ++i) {
            // A channel that delivered nothing is left out of the map, so a silent channel is told
            // apart from one that carries 0.
            if (!sink->port0Block[i].empty()) {
                out[sink->port0()->records[i].code] = sink->port0Block[i][0];
            }
        }
        return out;
    }

    // The inner processes of layer l, level by level: {group, element, port-0 channels}.
    std::vector<std::vector<std::int32_t>> inner(std::int32_t l) const
    {
        std::vector<std::vector<std::int32_t>> out;
        for (const CAudioProcessStackLevel* level : stack->layers()[l]->levels) {
            for (const CAudioProcessStackSlot* slot : level->slots) {
                const CAudioProcessBase* p = slot->process;
                out.push_back({p->groupIndex(), p->elementIndex(), p->port0()->channelCount});
            }
        }
        return out;
    }

    void setDepth(double value) { collector->getParam("plugin.modStack.depth")->setValue(0, nullptr, nullptr, value); }

    CAudioProcessStack* stack = nullptr;
    CAudioProcessLink* input = nullptr;
    std::unique_ptr<TestNode> sink;
    std::size_t length = 8; // samples per block
    std::uint64_t processAllocations = 0; // operator new calls inside the blocks
    std::int32_t channels = 0;
    std::string stackMemory; // what the stack's last block took or freed, empty if nothing
};

using Out = std::map<std::int32_t, double>;
using Inner = std::vector<std::vector<std::int32_t>>;

// Both channels share group 0 and there is no channel stack, so one inner process takes them
// together over a single link. The second block checks that an unchanged input does not make it
// anew.
TEST_F(ProcessStack, StereoInOneGroupMakesOneInnerProcess)
{
    build("test:add", "add=\"1\"", {0, 0});
    EXPECT_EQ(block(), (Out{{0, 1.0}, {1, 101.0}}));
    ASSERT_EQ(stack->layers().count(), 1);
    EXPECT_EQ(inner(0), (Inner{{0, 0, 2}})) << "group 0, element base 0, both channels";
    const CAudioProcessBase* p = stack->runArray()[0];
    ASSERT_EQ(p->port0()->links.count(), 1) << "one link carrying both channels";
    EXPECT_EQ(p->port0()->links[0]->channelCount(), 2);
    EXPECT_EQ(block(), (Out{{0, 1.0}, {1, 101.0}}));
    EXPECT_EQ(stack->runArray()[0], p) << "the structure stays while nothing changes";
}

// The four channels fall into two groups, which gives two layers with one inner process each.
// Channel codes are kept on the way through, so the outputs land on channels 0 to 3.
TEST_F(ProcessStack, LayersPerGroupAndColumnsPerChannel)
{
    build("test:add", "add=\"1\"", {0, 0, 1, 1});
    EXPECT_EQ(block(), (Out{{0, 1.0}, {1, 101.0}, {2, 201.0}, {3, 301.0}}));
    ASSERT_EQ(stack->layers().count(), 2);
    EXPECT_EQ(inner(0), (Inner{{0, 0, 2}}));
    EXPECT_EQ(inner(1), (Inner{{1, 0, 2}})) << "each layer sees only its group's channels";
}

// With a channel stack each of the two groups has a column for each of its two channels, which
// gives four inner processes of one channel each.
TEST_F(ProcessStack, AChannelStackHasAColumnPerChannel)
{
    build("test:add", "add=\"1\" is-channel-stack=\"true\"", {0, 0, 1, 1});
    EXPECT_EQ(block(), (Out{{0, 1.0}, {1, 101.0}, {2, 201.0}, {3, 301.0}}));
    EXPECT_EQ(inner(0), (Inner{{0, 0, 1}, {0, 0, 1}}));
    EXPECT_EQ(inner(1), (Inner{{1, 0, 1}, {1, 0, 1}}));
    EXPECT_EQ(stack->runArray().count(), 4);
}

TEST_F(ProcessStack, TheDepthParameterSetsTheLevels)
{
    build("test:add", "add=\"1\" stack-param=\"depth\"", {0, 0}, kDepth);
    EXPECT_EQ(block(), (Out{{0, 1.0}, {1, 101.0}}));
    // The depth is rounded to the nearest whole number, so 2.6 makes three levels and each adds 1.
    setDepth(2.6);
    EXPECT_EQ(block(), (Out{{0, 3.0}, {1, 103.0}})) << "three levels in series";
    EXPECT_EQ(inner(0), (Inner{{0, 0, 2}, {0, 1, 2}, {0, 2, 2}})) << "element bases 0, 1, 2";
    const CAudioProcessBase* level0 = stack->runArray()[0];
    setDepth(1);
    EXPECT_EQ(block(), (Out{{0, 1.0}, {1, 101.0}})) << "level 0 feeds the output again";
    EXPECT_EQ(inner(0), (Inner{{0, 0, 2}}));
    EXPECT_EQ(stack->runArray()[0], level0) << "the surviving level keeps its process";
    // Depth 0 leaves the whole stack without an inner process, and then the input comes out
    // unchanged. The next test shows that this does not hold for a single group.
    setDepth(0);
    EXPECT_EQ(block(), (Out{{0, 0.0}, {1, 100.0}})) << "with no inner process at all the container passes its input";
    EXPECT_TRUE(stack->runArray().isEmpty());
    setDepth(2);
    EXPECT_EQ(block(), (Out{{0, 2.0}, {1, 102.0}}));
}

// Group 0 keeps its level, so the stack still has an inner process and does not pass its input
// through. Group 1 has none and its channel is missing from the result.
TEST_F(ProcessStack, ADepthOfZeroSilencesItsGroup)
{
    build("test:add", "add=\"1\" stack-param=\"depth\"", {0, 1}, kDepth);
    // The first argument picks the group, so group 0 stays at the default depth of 1.
    collector->getParam("plugin.modStack.depth")->setValue(1, nullptr, nullptr, 0.0);
    EXPECT_EQ(block(), (Out{{0, 1.0}})) << "group 1 has no inner process and is silent";
    EXPECT_TRUE(stack->layers()[1]->levels.isEmpty());
    collector->getParam("plugin.modStack.depth")->setValue(1, nullptr, nullptr, 2.0);
    EXPECT_EQ(block(), (Out{{0, 1.0}, {1, 102.0}}));
    EXPECT_EQ(inner(1), (Inner{{1, 0, 1}, {1, 1, 1}}));
}

// The shift is added to the level number, so three levels use elements 2, 3 and 4. The sound path
// is the same as without it.
TEST_F(ProcessStack, StackIndexShiftMovesTheElements)
{
    build("test:add", "add=\"1\" stack-param=\"depth\" stack-index-shift=\"2\"", {0}, kDepth);
    setDepth(3);
    EXPECT_EQ(block(), (Out{{0, 3.0}}));
    EXPECT_EQ(inner(0), (Inner{{0, 2, 1}, {0, 3, 1}, {0, 4, 1}}));
}

TEST_F(ProcessStack, GroupsThatComeAndGoMakeAndDropLayers)
{
    build("test:add", "add=\"1\"", {0, 0, 1, 1});
    block();
    // Group 1 leaves the input and its layer goes with it.
    setInput({0, 0});
    EXPECT_EQ(block(), (Out{{0, 1.0}, {1, 101.0}}));
    ASSERT_EQ(stack->layers().count(), 1);
    EXPECT_EQ(stack->layers()[0]->group, 0);
    setInput({0, 0, 2});
    EXPECT_EQ(block(), (Out{{0, 1.0}, {1, 101.0}, {2, 201.0}}));
    ASSERT_EQ(stack->layers().count(), 2);
    // The place of a layer is not its group number: group 2 sits at index 1 here, so code that
    // looks for a group has to compare the group field.
    EXPECT_EQ(stack->layers()[1]->group, 2) << "a new group's layer goes at the end";
    EXPECT_EQ(inner(0), (Inner{{0, 0, 2}}));
}

TEST_F(ProcessStack, LayersColumnsAndLevelsThatComeBackTakeTheirInnerProcessesAgain)
{
    // Group 0's levels, a column and group 1's layer (one level, the depth's default) go and come
    // back twice: the second time every block that changes the structure takes and frees nothing,
    // and the same inner processes run again.
    build("test:add", "add=\"1\" is-channel-stack=\"true\" stack-param=\"depth\"", {0, 0, 1}, kDepth);
    block();
    std::vector<const CAudioProcessBase*> first;
    // Four steps, each followed by a block whose output is checked. The depth is set for group 0
    // only, so group 1 stays at one level and channel 2 gives 201 throughout.
    const auto round = [&](bool watched) {
        const struct {
            const char* what;
            double depth;
            std::vector<std::int32_t> groups;
            Out out;
        } steps[] = {
            {"two levels", 2.0, {0, 0, 1}, {{0, 2.0}, {1, 102.0}, {2, 201.0}}},
            {"a column and a layer go", 2.0, {0}, {{0, 2.0}}},
            {"they come back", 2.0, {0, 0, 1}, {{0, 2.0}, {1, 102.0}, {2, 201.0}}},
            {"one level", 1.0, {0, 0, 1}, {{0, 1.0}, {1, 101.0}, {2, 201.0}}},
        };
        for (const auto& step : steps) {
            setDepth(step.depth);
            // The format is set only when the number of channels differs, so a step that changes
            // just the depth leaves the input link alone. Comparing sizes is enough, because the
            // steps use no two different group lists of the same length.
            if (step.groups.size() != static_cast<std::size_t>(channels)) {
                setInput(step.groups);
            }
            EXPECT_EQ(block(), step.out) << step.what;
            if (watched) {
                EXPECT_EQ(stackMemory, "") << step.what;
            }
        }
    };
    round(false);
    setDepth(2.0);
    block();
    const CArray<CAudioProcessBase*>& run = stack->runArray();
    // Copied by value, since run refers to the live array and changes with the second round.
    first.assign(run.begin(), run.end());
    ASSERT_EQ(first.size(), 5u) << "two columns of two levels, one of one level";
    // By now each layer, column and level has been made once and has been away once, so the
    // structure has to come back from what was kept.
    round(true);
    setDepth(2.0);
    block();
    std::vector<const CAudioProcessBase*> again(run.begin(), run.end());
    EXPECT_EQ(again, first) << "the same inner processes, in the same places";
    EXPECT_EQ(inner(0), (Inner{{0, 0, 1}, {0, 0, 1}, {0, 1, 1}, {0, 1, 1}}));
    EXPECT_EQ(inner(1), (Inner{{1, 0, 1}})) << "group 1's layer is back";
}

// The counter in the child shows whether it was told that its formats changed. It must go up by
// exactly one when the level returns, even though the channels are the same as before.
TEST_F(ProcessStack, AnInnerPlainProcessThatComesBackRestartsItsChildrenToo)
{
    // Level 1 is a plain process with a child: parked and taken again, the child's next block is a
    // new node's first block (formats changed), as it was when the level was first made.
    build("audio:process-def", "is-auto-links=\"true\" stack-param=\"depth\"", {0, 0},
          std::string(kDepth) + R"(<test:add obj:name="A" add="1" bypass-state-id="-1"/>)");
    setDepth(2.0);
    EXPECT_EQ(block(), (Out{{0, 2.0}, {1, 102.0}}));
    auto* level1 = dynamic_cast<CAudioProcess*>(stack->layers()[0]->levels[1]->slots[0]->process);
    ASSERT_NE(level1, nullptr);
    auto* a = dynamic_cast<AddNode*>(level1->findChild(CString("A"))->process);
    ASSERT_NE(a, nullptr);
    // Taken after the first block with two levels, so it already includes the update from when the
    // level was made.
    const int made = a->formatUpdates;
    setDepth(1.0);
    EXPECT_EQ(block(), (Out{{0, 1.0}, {1, 101.0}}));
    setDepth(2.0);
    EXPECT_EQ(block(), (Out{{0, 2.0}, {1, 102.0}}));
    EXPECT_EQ(stack->layers()[0]->levels[1]->slots[0]->process, level1) << "the parked level came back";
    EXPECT_EQ(a->formatUpdates, made + 1);
}

// Each group gets its own copy of the chain, which adds 1 and then 10. Channel 2 carries 200 and
// comes out as 211.
TEST_F(ProcessStack, AStackedPlainProcessRunsItsChainPerGroup)
{
    // The reverb section's shape: a stacked plain process, one layer per group of its input.
    build("audio:process-def", "is-auto-links=\"true\"", {0, 0, 1, 1},
          R"(<test:add obj:name="A" add="1" bypass-state-id="-1"/>
             <test:add obj:name="B" add="10" bypass-state-id="-1"/>)");
    EXPECT_EQ(block(), (Out{{0, 11.0}, {1, 111.0}, {2, 211.0}, {3, 311.0}}));
    ASSERT_EQ(stack->runArray().count(), 2);
    for (const CAudioProcessBase* p : stack->runArray()) {
        EXPECT_NE(dynamic_cast<const CAudioProcess*>(p), nullptr);
    }
    EXPECT_EQ(inner(1), (Inner{{1, 0, 2}}));
}

TEST_F(ProcessStack, AnInnerProcessThatCannotBeMadeIsLoggedAndLeftOut)
{
    build("test:null-module", "", {0, 0});
    EXPECT_EQ(block(), (Out{{0, 0.0}, {1, 100.0}})) << "with no inner process the container passes its input";
    EXPECT_TRUE(stack->runArray().isEmpty());
    ASSERT_EQ(stack->layers().count(), 1);
    // The layer, its level and its slot are there, and only the process in the slot is null. Code
    // that walks the slots has to expect this.
    EXPECT_EQ(stack->layers()[0]->levels[0]->slots[0]->process, nullptr);
    LogCapture log;
    // The message has been waiting in the queue since the block ran, so starting the capture just
    // before the drain is early enough.
    CAudioLogQueue::process().drain();
    EXPECT_NE(log.text().find("No audio process can be made from the definition 'audio.modStack'."),
              std::string::npos)
        << log.text();
}

TEST_F(ProcessStack, TheSteadyStateAllocatesNothing)
{
    // Set up before the build, so that its count includes the buffers taken during the first
    // blocks.
    AudioHeapFixture heap;
    length = 1024;
    build("test:add", "add=\"1\" is-channel-stack=\"true\"", {0, 0, 1, 1});
    // These blocks make the inner processes and the buffers they need. Both counts are taken after
    // them, and neither may rise during the next twenty blocks.
    for (int i = 0; i < 3; ++i) {
        block();
    }
    const int pooled = heap.allocations;
    const std::uint64_t before = processAllocations;
    for (int i = 0; i < 20; ++i) {
        block();
    }
    EXPECT_EQ(heap.allocations, pooled);
    EXPECT_EQ(processAllocations, before);
}

} // namespace
