// The plain process: children chained automatically or by link definitions, taken out by bypass
// states, junctions that forward their sources, use counts across rebuilds, reachability on port
// 0, the run order and its errors, all seen through blocks of audio.

#include "Audio/CAudioProcess.h"

#include "Audio/CAudioLogQueue.h"
#include "Audio/CAudioParamEntry.h"
#include "Audio/ProcessDefTestSupport.h"
#include "Audio/ProcessGraphTestSupport.h"
#include "Audio/AudioHeapFixture.h"
#include "Core/LogCapture.h"
#include "support/AudioThreadWatch.h"
#include "support/HeapCounter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace kep;
using namespace glent::test;

// Junctions come from node definitions; until the node module exists, tests make them by its tag.
const CreatorEntry kJunctionCreators[] = {
    {"audio:modNode", &createObject<ModuleDef>, &describeObject},
    {nullptr, nullptr, nullptr},
};

// Builds one container, "plugin.modMain", from XML and runs it block by block. Tests check the sum
// that reaches the sink, the run list and the links of the children.
class Process : public ProcessDefFixture {
protected:
    void SetUp() override
    {
        ProcessDefFixture::SetUp();
        // Registered only when the tag has no creator yet, so that a second test in the same
        // process does not register it again.
        if (findCreator(CString("audio:modNode")) == nullptr) {
            ASSERT_EQ(CObjectClassInfo::registerCreators(kJunctionCreators), nullptr);
        }
        CAudioLogQueue::process().drain(); // records of earlier tests
    }
    void TearDown() override
    {
        // The sink was made with the fixture's pool and is linked to the root, so it goes before
        // the base fixture takes those down.
        sink.reset();
        ProcessDefFixture::TearDown();
    }

    // Makes "plugin.modMain" from the definition "modMain" of xml (the definition's children
    // follow), with one input channel on ports 0 and 1 and a sink behind its output. The error lines.
    std::vector<std::string> build(const std::string& children, const char* attributes = "is-auto-links=\"true\"")
    {
        // The attributes go straight into the container's tag. By default the children are chained
        // automatically; tests that define their own links pass an empty string.
        const std::string xml = std::string("<root><audio:process-def obj:name=\"modMain\" ") + attributes + ">" +
                                children + "</audio:process-def></root>";
        auto* def = loadDef(xml, "modMain");
        if (def == nullptr) {
            return {"no definition"};
        }
        CAudioProcessBase* slot = nullptr;
        // instantiate() fills slot and returns the error lines. A test that expects a good build
        // compares them with an empty list.
        std::vector<std::string> lines = instantiate(def, slot, "plugin.modMain");
        nodes.emplace_back(slot);
        // If nothing was made or the class is another one, root stays null and the lines are
        // returned before links are added, so a test must check them before it calls block().
        root = dynamic_cast<CAudioProcess*>(slot);
        if (root == nullptr) {
            return lines;
        }
        const CAudioChannelFormat fmt[] = {channel(0)};
        input0 = root->addLink(0, 0);
        input0->setFormat(fmt, 1, 48000.0);
        input1 = root->addLink(1, 0);
        input1->setFormat(fmt, 1, 48000.0);
        sink = std::make_unique<TestNode>(&pool);
        root->connectOutputs(sink.get(), 0, 0);
        return lines;
    }

    // One block of 8 samples: 0 on port 0, 1000 on port 1. The sink's first sample, or -1 when
    // nothing reached it.
    double block()
    {
        // Port 0 carries zeros, so the result is the sum of the adds along the path: 1, 10 and 100
        // in a chain give 111. The 1000 on port 1 would stand out if it got into that sum.
        runSubBlock();
        feed(&pool, input0, 0, std::vector<double>(length, 0.0));
        feed(&pool, input1, 0, std::vector<double>(length, 1000.0));
        // Read after the inputs are fed, so the count covers the root and the sink but not the
        // test's own vectors.
        const std::uint64_t before = heapAllocationsOnThisThread();
        {
            // The watch covers the root's process() alone, and its findings must be read before
            // the scope ends. rootMemory is replaced each block and so describes the last one
            // only.
            AudioThreadWatch watch;
            root->process();
            rootMemory = watch.clean() ? std::string() : watch.describe();
        }
        sink->process();
        processAllocations += heapAllocationsOnThisThread() - before;
        // The adds used here are positive, so -1 cannot be mistaken for a sum.
        return sink->port0Block.empty() || sink->port0Block[0].empty() ? -1.0 : sink->port0Block[0][0];
    }

    CAudioProcessChild* child(const char* name) { return root->findChild(CString(name)); }
    // The name must belong to a child, since the result of the lookup is not checked. A child
    // without a process gives null.
    CAudioProcessBase* processOf(const char* name) { return child(name)->process; }

    std::vector<std::string> runOrder() const
    {
        std::vector<std::string> out;
        for (const CAudioProcessBase* p : root->runList()) {
            out.push_back(lowBytes(*p->fullName()));
        }
        return out;
    }

    // Draining empties the queue, so a second call returns only what was logged since the first.
    static std::string drainedLog()
    {
        LogCapture log;
        CAudioLogQueue::process().drain();
        return log.text();
    }

    CAudioProcess* root = nullptr;
    CAudioProcessLink* input0 = nullptr;
    CAudioProcessLink* input1 = nullptr;
    std::unique_ptr<TestNode> sink;
    std::size_t length = 8; // samples per block
    std::uint64_t processAllocations = 0; // operator new calls inside the blocks
    std::string rootMemory;               // what the root's last block took or freed, empty if nothing
};

// State 5 holds while "bypass-b" is 1 and takes out the children that carry its id. Children with
// -1 stay in.
constexpr const char* kBypassParam = R"(
    <audio:param obj:name="bypass-b" element-size="1" converter="shared::audio.paramcvt.real"
                 min-values="0" max-values="1" def-values="0" is-global="true"/>
    <audio:process-bypass-state obj:name="bs" id="5" param="bypass-b" value="1.0"/>)";

// A, B, C chained; B goes while "bypass-b" is 1.
const std::string kProcessChainWithBypassedB = std::string(kBypassParam) + R"(
        <test:add obj:name="A" add="1" bypass-state-id="-1"/>
        <test:add obj:name="B" add="10" bypass-state-id="5"/>
        <test:add obj:name="C" add="100" bypass-state-id="-1"/>)";

// Takes B out of a running chain and puts it back. The sum goes 111, 101, 111 with no block in
// between that lacks a result, and the processes stay the same objects throughout.
TEST_F(Process, AChainLosesABypassedChildAndGetsItBack)
{
    ASSERT_EQ(build(kProcessChainWithBypassedB),
              std::vector<std::string>{});
    EXPECT_EQ(child("A")->process, nullptr) << "no child process before the first block";
    EXPECT_EQ(block(), 111.0);
    EXPECT_EQ(runOrder(), (std::vector<std::string>{"plugin.modMain.A", "plugin.modMain.B", "plugin.modMain.C"}));
    ASSERT_EQ(root->outputUses().count(), 1);
    EXPECT_EQ(root->outputUses()[0].source, child("C"));
    // Kept to compare later: a rebuild that made A or C anew would lose whatever state they hold.
    CAudioProcessBase* a = processOf("A");
    CAudioProcessBase* c = processOf("C");

    CAudioParamEntry* bypass = collector->getParam("plugin.modMain.bypass-b");
    bypass->setValue(0, nullptr, nullptr, 1.0);
    EXPECT_EQ(block(), 101.0) << "C is fed by A from the rebuilding block on";
    CAudioProcessBase* b = processOf("B");
    ASSERT_NE(b, nullptr) << "B's process is parked, not deleted";
    EXPECT_EQ(child("B")->activeCount, 0);
    // A parked process is cut off at both ends, so neither A nor C still refers to B.
    EXPECT_TRUE(b->outputConnections().isEmpty());
    EXPECT_TRUE(b->port0()->links.isEmpty());
    EXPECT_EQ(runOrder(), (std::vector<std::string>{"plugin.modMain.A", "plugin.modMain.C"}));
    // C still has a single source: the link from B was replaced by one from A, not added to.
    ASSERT_EQ(child("C")->inputUses.count(), 1);
    EXPECT_EQ(child("C")->inputUses[0].source, child("A"));
    EXPECT_EQ(processOf("A"), a) << "unchanged children keep their process";
    EXPECT_EQ(processOf("C"), c);
    EXPECT_EQ(block(), 101.0);

    bypass->setValue(0, nullptr, nullptr, 0.0);
    EXPECT_EQ(block(), 111.0) << "A, B, C chained again";
    EXPECT_EQ(processOf("B"), b) << "the parked process comes back";
    EXPECT_EQ(runOrder(), (std::vector<std::string>{"plugin.modMain.A", "plugin.modMain.B", "plugin.modMain.C"}));
}

// The bypass is on before the first block. B must still be made and prepared then, because the
// later switches happen inside process() and must not take or free memory there.
TEST_F(Process, AChildOutOfTheFirstGraphIsMadeWithItAndComesAndGoesWithoutMemory)
{
    ASSERT_EQ(build(kProcessChainWithBypassedB),
              std::vector<std::string>{});
    CAudioParamEntry* bypass = collector->getParam("plugin.modMain.bypass-b");
    bypass->setValue(0, nullptr, nullptr, 1.0);
    EXPECT_EQ(block(), 101.0);
    CAudioProcessBase* b = processOf("B");
    ASSERT_NE(b, nullptr) << "made with the first build";
    EXPECT_EQ(child("B")->activeCount, 0);
    EXPECT_TRUE(b->outputConnections().isEmpty()) << "parked after its preparation";
    EXPECT_EQ(runOrder(), (std::vector<std::string>{"plugin.modMain.A", "plugin.modMain.C"}));
    EXPECT_EQ(drainedLog(), "");
    // The first 0 puts B into the graph for the first time and the rest switch it out and in. Each
    // rebuild happens in the block that follows, with the right sum and no memory used.
    for (const double value : {0.0, 1.0, 0.0, 1.0}) {
        bypass->setValue(0, nullptr, nullptr, value);
        EXPECT_EQ(block(), value == 0.0 ? 111.0 : 101.0) << value;
        EXPECT_EQ(rootMemory, "") << "the rebuild for bypass " << value;
        EXPECT_EQ(processOf("B"), b);
    }
}

TEST_F(Process, ParkedChildrenArePreparedAgainForNewInputFormats)
{
    ASSERT_EQ(build(kProcessChainWithBypassedB), std::vector<std::string>{});
    CAudioParamEntry* bypass = collector->getParam("plugin.modMain.bypass-b");
    bypass->setValue(0, nullptr, nullptr, 1.0);
    block();
    ASSERT_EQ(child("B")->activeCount, 0);
    EXPECT_EQ(processOf("B")->port0()->channelCount, 1);

    const CAudioChannelFormat two[] = {channel(0), channel(1)};
    // Only the input format changes; B stays bypassed. Its port and output going from one channel
    // to two shows that parked children are prepared along with the running ones.
    input0->setFormat(two, 2, 48000.0);
    EXPECT_EQ(block(), 101.0);
    EXPECT_EQ(child("B")->activeCount, 0);
    EXPECT_EQ(processOf("B")->port0()->channelCount, 2) << "prepared again for the new channels while parked";
    EXPECT_EQ(processOf("B")->outputChannelCount(), 2);

    bypass->setValue(0, nullptr, nullptr, 0.0);
    EXPECT_EQ(block(), 111.0);
    // The return needs no memory because B was already prepared for two channels while it was
    // parked.
    EXPECT_EQ(rootMemory, "");
}

// N comes first in the automatic chain, so X would take N. The junction's own source is put in its
// place, which is the container's input, and the sum is 0 + 5.
TEST_F(Process, JunctionsForwardTheirSources)
{
    ASSERT_EQ(build(R"(<audio:modNode obj:name="N" bypass-state-id="-1"/>
        <test:add obj:name="X" add="5" bypass-state-id="-1"/>)"),
              std::vector<std::string>{});
    EXPECT_EQ(block(), 5.0);
    EXPECT_EQ(processOf("N"), nullptr) << "a junction never gets a process";
    ASSERT_EQ(child("X")->inputUses.count(), 1);
    const CAudioProcessLinkUse use = child("X")->inputUses[0];
    // A null source stands for the container itself, with sourcePort then naming one of its input
    // ports.
    EXPECT_EQ(use.source, nullptr) << "X takes the outside through N";
    EXPECT_EQ(use.sourcePort, 0);
    EXPECT_EQ(use.destinationPort, 0);
}

// In a link definition "*" is the container and "/2" a port, with port 0 when none is given. Four
// connections come from five definitions, because "ab" and "ab2" join the same ports.
TEST_F(Process, LinkDefinitionsPortsAndUseCounts)
{
    ASSERT_EQ(build(std::string(kBypassParam) + R"(
        <test:add obj:name="A" add="1" bypass-state-id="-1"/>
        <test:add obj:name="B" add="10" bypass-state-id="-1"/>
        <audio:process-link obj:name="in" src="*" dst="A"/>
        <audio:process-link obj:name="side" src="*/1" dst="B/2"/>
        <audio:process-link obj:name="ab" src="A" dst="B"/>
        <audio:process-link obj:name="ab2" src="A" dst="B" bypass-state-id="5"/>
        <audio:process-link obj:name="out" src="B" dst="*"/>)",
                    ""),
              std::vector<std::string>{});
    // 0 + 1 + 10. The 1000 that arrives on B's port 2 is not part of its sum.
    EXPECT_EQ(block(), 11.0);
    const CAudioProcessChild* b = child("B");
    ASSERT_EQ(b->inputUses.count(), 2);
    EXPECT_TRUE(b->inputUses[0].sameLink(nullptr, 1, 2)) << "the container's input port 1 to B's port 2";
    EXPECT_TRUE(b->inputUses[1].sameLink(child("A"), 0, 0));
    EXPECT_EQ(b->inputUses[1].useCount, 2) << "two identical link definitions, one connection";
    const CAudioProcessPort* port2 = processOf("B")->findPort(2);
    ASSERT_NE(port2, nullptr);
    EXPECT_EQ(port2->links.count(), 1);
    ASSERT_EQ(root->findPort(1)->outgoing.count(), 1);
    EXPECT_EQ(root->findPort(1)->outgoing[0].destination, processOf("B"));
    EXPECT_EQ(root->findPort(1)->outgoing[0].destinationPort, 2) << "the container's port 1 feeds B's port 2";
    // Kept to show that lowering the use count leaves the link object in place.
    const CAudioProcessLink* fromA = processOf("B")->findPort(0)->links[0];

    collector->getParam("plugin.modMain.bypass-b")->setValue(0, nullptr, nullptr, 1.0);
    EXPECT_EQ(block(), 11.0);
    // State 5 takes out "ab2" and the count drops from 2 to 1. The connection would go only with
    // its last use.
    EXPECT_EQ(b->inputUses[1].useCount, 1);
    ASSERT_EQ(processOf("B")->findPort(0)->links.count(), 1);
    EXPECT_EQ(processOf("B")->findPort(0)->links[0], fromA) << "the connection itself is untouched";
}

// M is defined first and linked from A, yet stays out of the automatic chain; in it, the sum would
// be 1011. The prototype P gets no child, and the link that names it causes no error line.
TEST_F(Process, OutOfOrderChildrenRunAfterTheirSourcesAndPrototypesAreLeftOut)
{
    ASSERT_EQ(build(R"(<test:add obj:name="M" add="1000" is-outoforder="true" bypass-state-id="-1"/>
        <test:add obj:name="A" add="1" bypass-state-id="-1"/>
        <test:add obj:name="P" add="7" is-prototype="true"/>
        <test:add obj:name="B" add="10" bypass-state-id="-1"/>
        <audio:process-link obj:name="meter" src="A" dst="M"/>
        <audio:process-link obj:name="proto" src="B" dst="P"/>)"),
              std::vector<std::string>{});
    EXPECT_EQ(block(), 11.0) << "M is not in the chain";
    EXPECT_EQ(runOrder(), (std::vector<std::string>{"plugin.modMain.A", "plugin.modMain.B", "plugin.modMain.M"}))
        << "M waits for A like every other child";
    EXPECT_EQ(child("P"), nullptr);
    // M, A and B; the prototype is not counted.
    EXPECT_EQ(root->childCount(), 3);
}

TEST_F(Process, ACycleRunsNothingAndIsLogged)
{
    // A takes the outside on port 0 and B on port 1, B takes A: both reach the outside on port 0,
    // but neither can run before the other.
    ASSERT_EQ(build(R"(<test:add obj:name="A" add="1" bypass-state-id="-1"/>
        <test:add obj:name="B" add="10" bypass-state-id="-1"/>
        <audio:process-link obj:name="l1" src="*" dst="A"/>
        <audio:process-link obj:name="l2" src="B" dst="A/1"/>
        <audio:process-link obj:name="l3" src="A" dst="B"/>
        <audio:process-link obj:name="l4" src="B" dst="*"/>)",
                    ""),
              std::vector<std::string>{});
    // The result is not checked here, since with an empty run list neither child plays.
    block();
    EXPECT_TRUE(root->runList().isEmpty());
    // Both children reach the outside on port 0, A directly and B through A, so neither is dropped
    // beforehand. The loop through A's port 1 shows up only when the run order is worked out, and
    // it is logged once for the container.
    EXPECT_EQ(drainedLog(), "process seq err // plugin.modMain\n");
}

TEST_F(Process, ChildrenThatCannotReachTheOutsideOnPort0AreDropped)
{
    // X has input only on port 1; Y and Z feed each other on port 0 (a port-0 cycle).
    ASSERT_EQ(build(R"(<test:add obj:name="A" add="1" bypass-state-id="-1"/>
        <test:add obj:name="X" add="10" bypass-state-id="-1"/>
        <test:add obj:name="Y" add="100" bypass-state-id="-1"/>
        <test:add obj:name="Z" add="100" bypass-state-id="-1"/>
        <audio:process-link obj:name="a" src="*" dst="A"/>
        <audio:process-link obj:name="x" src="A" dst="X/1"/>
        <audio:process-link obj:name="y" src="Z" dst="Y"/>
        <audio:process-link obj:name="z" src="Y" dst="Z"/>
        <audio:process-link obj:name="o" src="A" dst="*"/>)",
                    ""),
              std::vector<std::string>{});
    // Only A lies on a path from the input to the output.
    EXPECT_EQ(block(), 1.0);
    for (const char* name : {"X", "Y", "Z"}) {
        EXPECT_EQ(child(name)->activeCount, 0) << name << " is parked";
        EXPECT_TRUE(child(name)->inputUses.isEmpty()) << name;
    }
    const std::string log = drainedLog();
    // The exact text also shows that X is dropped without a message: lacking a port-0 input is no
    // error, while a cycle on port 0 is.
    EXPECT_EQ(log, "process port-0 cycle // plugin.modMain.Y\n") << "Z finds Y already dropped";
    block();
    EXPECT_EQ(runOrder(), std::vector<std::string>{"plugin.modMain.A"});
}

// Two kinds of failure: Bad gets no process at all, while D gets one whose init fails. build()
// returns no lines, because child processes are made in the first block and their errors go to the
// log.
TEST_F(Process, AChildThatCannotBeMadeIsLoggedAndTreatedAsAbsent)
{
    // Bad's filter needs two sources: its process is never made.
    ASSERT_EQ(build(R"(<test:add obj:name="A" add="1" bypass-state-id="-1"/>
        <test:module obj:name="Bad" bypass-state-id="-1">
          <audio:param-filter-mult obj:name="f" src="a" dst="b"/>
        </test:module>
        <test:add obj:name="C" add="100" bypass-state-id="-1"/>
        <test:failing-module obj:name="D" is-outoforder="true" bypass-state-id="-1"/>
        <audio:process-link obj:name="d" src="A" dst="D"/>)"),
              std::vector<std::string>{});
    block();
    EXPECT_EQ(processOf("Bad"), nullptr);
    EXPECT_NE(processOf("D"), nullptr) << "a node whose init failed stays";
    // The automatic chain is A, Bad, C. With Bad absent C is not joined to A instead, as it would
    // be for a bypass. D has its own link from A and runs.
    EXPECT_EQ(runOrder(), (std::vector<std::string>{"plugin.modMain.A", "plugin.modMain.D"}))
        << "C has no incoming link and does not run";
    const std::string log = drainedLog();
    EXPECT_NE(log.find("Not enough source parameters 1 defined in the param filter (required 2).\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Init failed.\nTest/FailingNode( 7 ) // plugin.modMain.D\n"), std::string::npos) << log;
    EXPECT_EQ(block(), -1.0) << "nothing reaches the output through the absent child";
}

TEST_F(Process, DuplicateNamesAndWrongDefinitionsFail)
{
    ASSERT_EQ(build(R"(<test:add obj:name="A" add="1" bypass-state-id="-1"/>)"), std::vector<std::string>{});
    // The definition already used for A is looked up by its path and added again under the same
    // name, so only the name can be the reason for the failure.
    auto* a = dynamic_cast<const CAudioProcessDefBase*>(audio->findObject(CString(".modMain.A")));
    ASSERT_NE(a, nullptr);
    const std::vector<std::string> lines = takeLines(root->addProcess(a, CString("A")));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Duplicate audio process name 'A'.");
    EXPECT_NE(lines[1].find(" ) // plugin.modMain"), std::string::npos) << lines[1];

    // A plain process made for a definition of another class.
    CAudioProcess wrong;
    const CString path("plugin.wrong");
    // The definition is a test:add, not a process definition, and init() must refuse it before it
    // uses it as one.
    wrong.setInstanceFields(&path, a, &context, &pool, 0, 0);
    const std::vector<std::string> err = takeLines(wrong.init());
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(err[0], "Audio process def of invalid class supplied.");
}

TEST_F(Process, NestedProcessesAndRemovedChildren)
{
    ASSERT_EQ(build(R"(<test:add obj:name="A" add="1" bypass-state-id="-1"/>
        <audio:process-def obj:name="inner" is-auto-links="true" bypass-state-id="-1">
          <test:add obj:name="I" add="20" bypass-state-id="-1"/>
        </audio:process-def>
        <test:add obj:name="C" add="300" bypass-state-id="-1"/>)"),
              std::vector<std::string>{});
    // 1 + 20 + 300: the inner container counts as one link of the outer chain and runs a chain of
    // its own.
    EXPECT_EQ(block(), 321.0);
    EXPECT_NE(dynamic_cast<CAudioProcess*>(processOf("inner")), nullptr);

    // Unlike a bypass, this takes the child out for good: the lookup gives null and the count
    // drops to 2. The next block chains C to A, 1 + 300.
    root->removeProcess(CString("inner"));
    EXPECT_EQ(block(), 301.0) << "C takes A once the child is gone";
    EXPECT_EQ(child("inner"), nullptr);
    EXPECT_EQ(root->childCount(), 2);
}

// The parameter is extra attribute text for the inner container, so the same test runs on a plain
// and on a stacked one.
class ProcessNested : public Process, public ::testing::WithParamInterface<const char*> {};

TEST_P(ProcessNested, ANestedContainerThatComesBackConnectsItsInnerNodesAgain)
{
    // A plain process, or a stacked one, with a chain of two: parked by a bypass and back.
    ASSERT_EQ(build(std::string(kBypassParam) + R"(<test:add obj:name="A" add="1" bypass-state-id="-1"/>
        <audio:process-def obj:name="inner" is-auto-links="true" bypass-state-id="5" )" +
                    GetParam() + R"(>
          <test:add obj:name="I" add="20" bypass-state-id="-1"/>
          <test:add obj:name="J" add="300" bypass-state-id="-1"/>
        </audio:process-def>)"),
              std::vector<std::string>{});
    CAudioParamEntry* bypass = collector->getParam("plugin.modMain.bypass-b");
    EXPECT_EQ(block(), 321.0);
    // Two rounds, because the second return starts from a container that has already been parked
    // and restored once. A chain inside that was not connected again would miss the 20 and the
    // 300.
    for (int round = 0; round < 2; ++round) {
        bypass->setValue(0, nullptr, nullptr, 1.0);
        EXPECT_EQ(block(), 1.0) << "round " << round;
        bypass->setValue(0, nullptr, nullptr, 0.0);
        EXPECT_EQ(block(), 321.0) << "round " << round << ": the parked process and its chain are back";
        // Covers the block that brings the container back, which includes connecting its inner
        // nodes again.
        EXPECT_EQ(rootMemory, "") << "round " << round;
    }
}

// The names are given by hand, because a test name may hold only letters, digits and underscores
// and the attribute text has quotes and an equals sign.
INSTANTIATE_TEST_SUITE_P(Containers, ProcessNested, ::testing::Values("", "is-stacked=\"true\""),
                         [](const auto& info) { return info.index == 0 ? "Plain" : "Stacked"; });

TEST_F(Process, TheSteadyStateAllocatesNothing)
{
    // Blocks large enough that every buffer comes from the counted heap.
    AudioHeapFixture heap;
    length = 1024;
    // A junction, a chain of two and an out-of-order child, so that a block goes through each kind
    // of child. The sum is 1 + 10, without M's 7.
    ASSERT_EQ(build(R"(<audio:modNode obj:name="N" bypass-state-id="-1"/>
        <test:add obj:name="A" add="1" bypass-state-id="-1"/>
        <test:add obj:name="B" add="10" bypass-state-id="-1"/>
        <test:add obj:name="M" add="7" is-outoforder="true" bypass-state-id="-1"/>
        <audio:process-link obj:name="m" src="A" dst="M"/>)"),
              std::vector<std::string>{});
    // The first block builds the graph and the pool fills with buffers. Counting starts after
    // three blocks, once that is over.
    for (int i = 0; i < 3; ++i) {
        block();
    }
    // Two separate counts: sample buffers that the pool takes from the audio heap, and operator
    // new calls made during the blocks. Neither may move in the next 20.
    const int pooled = heap.allocations;
    const std::uint64_t before = processAllocations;
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(block(), 11.0);
    }
    EXPECT_EQ(heap.allocations, pooled);
    EXPECT_EQ(processAllocations, before);
}

} // namespace
