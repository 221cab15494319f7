// The terminal node: modules per channel or whole, slot changes routed by group, smooth changes
// crossfaded between module copies (with a lagging new copy and a change waiting for the running
// crossfade), output buffers handed to the links or released.

#include "Audio/CAudioProcessTerminal.h"

#include "Audio/AudioHeapFixture.h"
#include "Audio/CAudioLogQueue.h"
#include "Audio/TerminalTestSupport.h"
#include "Core/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace {

using namespace kep;
using namespace glent::test;

// One log serves one test: the fixture owns it and the modules write to it. "full" or "part" in an
// entry is the fullUpdate flag as the module saw it, so a test can tell a first setup from a
// parameter change.
struct ModuleLog {
    int made = 0;
    std::vector<std::string> updates; // "<channel>:<full>"
};
// The node makes its modules through the default constructor, so they can only find the log
// through this global. It must be set before a TestModule is made or updated, because both
// dereference it without a check.
ModuleLog* moduleLog = nullptr;

// Only the address matters: a probe pointer that still equals it shows that binding left the field
// alone.
const CAudioParamStorage kUntouched{};

// out = in x gain, delayed by the latency slot (samples), which it declares as output latency.
class TestModule : public CAudioModule {
public:
    // Counting constructions is how the tests tell a reused copy from a new one.
    TestModule() { ++moduleLog->made; }
    void registerParams() override
    {
        bindSlot(0, gainChanged, gain);
        bindSlot(1, latencyChanged, latencySource);
        bindSlot(7, probeChanged, probe); // the definitions allocate no slot 7
    }
    // Clears the delayed samples so that none from before the reset can come out later. The gain
    // and the delay stay, since they come from the parameters and not from the audio.
    void reset() override
    {
        for (auto& ring : rings) {
            ring.fill(0.0);
        }
        pos = 0;
    }
    // Reads both slots whichever of them changed, with gain 1 and delay 0 as fallbacks, so an
    // unallocated slot leaves the signal as it is. The delay is rounded to whole samples because
    // it is used as a ring index.
    void update() override
    {
        moduleLog->updates.push_back(std::to_string(channel()) + ":" + (fullUpdate ? "full" : "part"));
        g = readSlot(gain, 1.0);
        delay = static_cast<std::int32_t>(std::lround(readSlot(latencySource, 0.0)));
        // Latency is declared on a full update only. A partial update changes the delay that
        // process() applies but leaves the declared latency as it was.
        if (fullUpdate) {
            for (std::int32_t i = 0; i < outputCount(); ++i) {
                output(i).latency = inputLatency() + delay;
            }
        }
    }
    // Each sample goes into the ring before the delayed one is read, so delay 0 returns the sample
    // just written. Adding kRing keeps the index from going negative: at position 30 with delay
    // 100 it reads (30 - 100 + 1024) % 1024 = 954.
    void process() override
    {
        const std::int32_t n = blockLength();
        for (std::int32_t c = 0; c < inputCount(); ++c) {
            const double* in = inputBuffer(c);
            double* out = acquireOutput(c, c);
            for (std::int32_t s = 0; s < n; ++s) {
                const std::int32_t at = (pos + s) % kRing;
                rings[c][at] = in[s];
                out[s] = rings[c][(at - delay + kRing) % kRing] * g;
            }
        }
        // Moves on only after the last channel, because the channels share one position and must
        // write the same stretch of their rings.
        pos = (pos + n) % kRing;
    }

    // Must stay above the largest delay, which the latency parameter limits to 1000. A delay of a
    // full ring would read back the sample just written.
    static constexpr std::int32_t kRing = 1024;
    std::uint8_t gainChanged = 0;
    std::uint8_t latencyChanged = 0;
    std::uint8_t probeChanged = 0;
    const CAudioParamStorage* gain = nullptr;
    const CAudioParamStorage* latencySource = nullptr;
    const CAudioParamStorage* probe = &kUntouched;
    double g = 1.0;
    std::int32_t delay = 0;
    // One ring per input channel without a bounds check, so a whole module can take four channels
    // at most.
    std::array<std::array<double, kRing>, 4> rings{};
    std::int32_t pos = 0;
};

class TestTerminal : public CAudioProcessTerminal<TestModule> {};

class TestTerminalDef : public CAudioProcessDefBase {
public:
    CAudioProcessBase* createProcess() const override { return new TestTerminal(); }
};

// A module of 20 outputs per channel, each a new buffer every block: two channels make 40 outputs,
// 8 more than a node's format holds.
class WideModule : public CAudioModule {
public:
    static constexpr std::int32_t kOutputs = 20;
    void update() override
    {
        setOutputCount(kOutputs);
        for (std::int32_t i = 0; i < kOutputs; ++i) {
            output(i).code = i;
        }
    }
    void process() override
    {
        for (std::int32_t i = 0; i < kOutputs; ++i) {
            std::fill_n(acquireOutput(i, 0), blockLength(), 1.0);
        }
    }
};

class WideTerminal : public CAudioProcessTerminal<WideModule> {};

class WideTerminalDef : public CAudioProcessDefBase {
public:
    CAudioProcessBase* createProcess() const override { return new WideTerminal(); }
};

// Registers the two test definitions, loads one set of nodes with different attributes and points
// moduleLog at a fresh log for each test.
class TerminalTest : public TerminalFixture {
protected:
    void SetUp() override
    {
        TerminalFixture::SetUp();
        // Static, so the table outlives this call; the null row marks its end.
        static const CreatorEntry creators[] = {
            {"test:terminal-def", &createObject<TestTerminalDef>, &describeObject},
            {"test:wide-terminal-def", &createObject<WideTerminalDef>, &describeObject},
            {nullptr, nullptr, nullptr},
        };
        ASSERT_EQ(CObjectClassInfo::registerCreators(creators), nullptr);
        moduleLog = &log_;
        // Only the latency slot asks for smooth updates. In a definition that is not smooth
        // itself, a gain change therefore applies directly while a latency change crossfades.
        const std::string params = R"(
            <audio:param-alloc obj:name="a0" index="0" param-name="gain"/>
            <audio:param-alloc obj:name="a1" index="1" param-name="latency" is-smooth-update="true"/>
            <audio:param obj:name="gain" element-size="1" converter="shared::audio.paramcvt.real"
                         min-values="-10" max-values="10" def-values="1" is-global="true"/>
            <audio:param obj:name="latency" element-size="1" converter="shared::audio.paramcvt.real"
                         min-values="0" max-values="1000" def-values="0" is-global="true"/>)";
        // "plain", "smooth" and "whole" share the parameters above and differ in their attributes.
        // "bare" has no parameters and no xfade-length, "allgroups" has a gain slot that listens
        // to every group, and "wide" makes the 20-output modules.
        loadDefinitions(R"(<test:terminal-def obj:name="plain" xfade-length="0.015">)" + params +
                        R"(</test:terminal-def><test:terminal-def obj:name="smooth" xfade-length="0.015" )"
                        R"(is-smooth-update="true">)" +
                        params + R"(</test:terminal-def><test:terminal-def obj:name="whole" is-terminal-whole="true">)" +
                        params + R"(</test:terminal-def><test:terminal-def obj:name="bare"/>)" +
                        R"(<test:terminal-def obj:name="allgroups">
                             <audio:param-alloc obj:name="a0" index="0" param-name="gain" use-all-groups="true"/>
                             <audio:param obj:name="gain" element-size="1" converter="shared::audio.paramcvt.real"
                                          min-values="-10" max-values="10" def-values="1" is-global="true"/>
                           </test:terminal-def>
                           <test:wide-terminal-def obj:name="wide"/>)");
    }
    // The log pointer is cleared after the base teardown, so module code that runs during it still
    // finds a log.
    void TearDown() override
    {
        TerminalFixture::TearDown();
        moduleLog = nullptr;
        // Records the nodes posted and the test did not read are no later test's.
        CAudioLogQueue::process().drain();
    }
    TestTerminal* makeNode(const char* def, std::vector<CAudioChannelFormat> channels, bool linked = true,
                           double rate = 48000.0)
    {
        return TerminalFixture::makeNode<TestTerminal>(def, std::move(channels), linked, rate);
    }

    ModuleLog log_;
};

// The weight of the old copy n samples into a crossfade of length c.
double terminalOldWeight(std::int32_t n, std::int32_t c)
{
    // A raised cosine: 1 at n = 0, 0.5 halfway (360 of 720) and 0 from n = c on. The new copy's
    // weight is one minus this, so the two add up to 1 at each sample.
    return n >= c ? 0.0 : 0.5 + 0.5 * std::cos(std::numbers::pi * n / c);
}

// Follows modules as channels come and go: a removed channel's module is retired, not deleted, and
// a returning channel takes it back, so the count of modules made stays at 3.
TEST_F(TerminalTest, PerChannelModulesAreMadeAndRetiredWithTheInputChannels)
{
    // The exact text comparison below would fail on records left in the queue, so they are drained
    // before the capture opens.
    CAudioLogQueue::process().drain(); // records of earlier tests in this process
    LogCapture capture;
    makeNode("plain", {channel(0), channel(1)});
    const Block first = block({1.0, 2.0});
    ASSERT_EQ(node->moduleSlotCount(), 2);
    EXPECT_EQ(node->moduleSlot(0).current->channel(), 0);
    EXPECT_EQ(node->moduleSlot(1).current->channel(), 1);
    EXPECT_EQ(first, (Block{{1.0, 2.0}, {1.0, 2.0}}));
    EXPECT_EQ(node->outputChannelCount(), 2);

    // A module whose slot the definition does not allocate keeps its own source.
    auto* m = static_cast<TestModule*>(node->moduleSlot(0).current);
    EXPECT_EQ(m->probe, &kUntouched);
    EXPECT_NE(m->gain, nullptr);
    // Node errors wait in the queue until it is drained, and only then reach the capture. Slot 7
    // is reported once for each of the two modules.
    CAudioLogQueue::process().drain();
    EXPECT_EQ(capture.text(), "regModuleParam error 7 // plugin.node\nregModuleParam error 7 // plugin.node\n");

    setChannels({channel(0), channel(1), channel(2)});
    EXPECT_EQ(block({3.0}).size(), 3u);
    EXPECT_EQ(node->moduleSlotCount(), 3);
    EXPECT_EQ(log_.made, 3);

    // The middle channel goes, so slot 1 now holds the module of channel 2: slots follow the
    // position in the input format, not the channel code.
    setChannels({channel(0), channel(2)});
    const Block fewer = block({4.0});
    ASSERT_EQ(node->moduleSlotCount(), 2);
    EXPECT_EQ(node->moduleSlot(1).current->channel(), 2);
    EXPECT_EQ(node->retiredCount(), 1);
    EXPECT_EQ(fewer, (Block{{4.0}, {4.0}}));

    // Channel 1 comes back with the retired module: no new object.
    setChannels({channel(0), channel(1), channel(2)});
    block({5.0});
    EXPECT_EQ(node->moduleSlotCount(), 3);
    EXPECT_EQ(node->retiredCount(), 0);
    EXPECT_EQ(log_.made, 3);
}

TEST_F(TerminalTest, AWholeModuleTakesEveryChannel)
{
    // The second channel is in group 1, to show that the output format keeps each input's code and
    // group. TestModule itself sets only the latency.
    makeNode("whole", {channel(0), channel(1, 1), channel(2)});
    set("gain", 0, 2.0);
    const Block out = block({1.0, -1.0});
    ASSERT_EQ(node->moduleSlotCount(), 1);
    const CAudioModule* m = node->moduleSlot(0).current;
    // A whole module belongs to no single channel and reports -1.
    EXPECT_EQ(m->channel(), -1);
    EXPECT_EQ(m->inputCount(), 3);
    ASSERT_EQ(node->outputChannelCount(), 3);
    EXPECT_EQ(node->outputFormat()[1].code, 1);
    EXPECT_EQ(node->outputFormat()[1].group, 1);
    EXPECT_EQ(out, (Block{{2.0, -2.0}, {2.0, -2.0}, {2.0, -2.0}}));
}

TEST_F(TerminalTest, PortBuffersOfASecondPortMatchChannelAndGroup)
{
    makeNode("whole", {channel(0)});
    CAudioProcessLink* second = node->addLink(1, 0);
    const CAudioChannelFormat fmt[] = {channel(0, 0), channel(1, 1), channel(3, 1)};
    second->setFormat(fmt, 3, 48000.0);
    // One block has to run first, so that the node takes up the second port's format before its
    // slots are read.
    block({0.0});
    CAudioChannelFormat* const* slots = node->findPort(1)->slots;

    CAudioChannelFormat* const* found[2] = {};
    // The third argument is the number of descriptors and the fourth the port. Channel 1 of group
    // 1 has an exact match, the second slot.
    node->getPortBuffers(found, fmt + 1, 1, 1);
    EXPECT_EQ(found[0], &slots[1]);
    const CAudioChannelFormat otherChannel = channel(2, 1);
    node->getPortBuffers(found, &otherChannel, 1, 1);
    EXPECT_EQ(found[0], &slots[2]) << "one descriptor falls back to the last channel of its group";
    const CAudioChannelFormat otherGroup = channel(0, 2);
    // found[0] still holds the slot from the call before, so the null shows that a miss is written
    // out and not just skipped.
    node->getPortBuffers(found, &otherGroup, 1, 1);
    EXPECT_EQ(found[0], nullptr);

    // The same channel 2 of group 1 that fell back when asked for alone now gives null, because a
    // second descriptor goes with it.
    const CAudioChannelFormat two[] = {channel(0, 0), channel(2, 1)};
    node->getPortBuffers(found, two, 2, 1);
    EXPECT_EQ(found[0], &slots[0]);
    EXPECT_EQ(found[1], nullptr) << "several descriptors match exactly";
    node->getPortBuffers(found, two, 2, 5);
    EXPECT_EQ(found[0], nullptr) << "no such port";
}

// The length is seconds times rate, rounded to the nearest sample: 0.015 x 48000 = 720 and 0.015 x
// 44100 = 661.5, giving 662. Definitions without an xfade-length get a short fade of about a tenth
// of a millisecond.
TEST_F(TerminalTest, CrossfadeLengthFollowsXfadeLengthAndTheRate)
{
    struct Case {
        const char* def;
        double rate;
        std::int32_t samples;
    };
    for (const Case c : {Case{"plain", 48000.0, 720}, Case{"plain", 44100.0, 662}, Case{"whole", 48000.0, 5},
                         Case{"bare", 48000.0, 5}, Case{"bare", 44100.0, 4}}) {
        makeNode(c.def, {channel(0)}, true, c.rate);
        block({0.0});
        EXPECT_EQ(node->crossfadeLength(), c.samples) << c.def << " " << c.rate;
    }
}

TEST_F(TerminalTest, ASmoothChangeCrossfadesOverTheLengthAndRetiresTheOldCopy)
{
    makeNode("smooth", {channel(0)});
    // Two blocks at gain 1 first, so that the change meets a module that is already playing.
    run(128, 64);
    ASSERT_EQ(log_.made, 1);

    set("gain", 0, 0.0);
    const std::int32_t n = 64;
    std::vector<double> out;
    // Start of the first block after which no crossfade is left. With 64-sample blocks the bounds
    // below allow 768 or 832. A fade that had not begun in the first block would give 0 and fail.
    std::int32_t retiredAt = -1;
    for (std::int32_t done = 0; done < 1024; done += n) {
        const Block b = block(std::vector<double>(n, 1.0));
        out.insert(out.end(), b[0].begin(), b[0].end());
        if (retiredAt < 0 && node->crossfadingCount() == 0) {
            retiredAt = done;
        }
    }
    // The old copy plays 1 and the new one 0, so the output is the old copy's weight itself. The
    // samples after 720 check that it stays at 0.
    for (std::int32_t i = 0; i < 1024; ++i) {
        ASSERT_NEAR(out[i], terminalOldWeight(i, 720), 1e-12) << i;
    }
    EXPECT_GE(retiredAt, 720) << "the old copy is retired only once its crossfade has played";
    EXPECT_LE(retiredAt, 720 + 2 * n);
    EXPECT_EQ(node->retiredCount(), 1);
    EXPECT_EQ(log_.made, 2);

    // Later crossfades reuse the retired copies.
    for (double gain : {2.0, 0.5, 1.0}) {
        set("gain", 0, gain);
        // 1024 samples are more than the 848 allowed for a fade and its retirement, so each change
        // finds a spare copy waiting.
        run(1024, n);
    }
    EXPECT_EQ(log_.made, 2);
    EXPECT_EQ(run(64, 64).back(), 1.0);
}

TEST_F(TerminalTest, ASecondChangeWaitsForTheRunningCrossfade)
{
    makeNode("smooth", {channel(0)});
    run(64, 64);
    set("gain", 0, 0.0);
    // Only 192 of the 720 samples have played when the second change arrives, so it has to wait
    // for the remaining 528.
    std::vector<double> out = run(192, 64);
    set("gain", 0, 2.0);
    const std::vector<double> rest = run(2048, 64);
    out.insert(out.end(), rest.begin(), rest.end());

    for (std::int32_t i = 0; i < 720; ++i) {
        ASSERT_NEAR(out[i], terminalOldWeight(i, 720), 1e-12) << "the first crossfade runs unchanged, " << i;
    }
    // The new crossfade's first sample is still all old copy (0): it starts one before the first
    // sample that moves.
    std::int32_t start = 720;
    // Skips the silence between the fades. One sample into the new fade the output is already
    // about 0.00001, so comparing with exactly 0 finds the first step.
    while (start < static_cast<std::int32_t>(out.size()) && out[start] == 0.0) {
        ++start;
    }
    --start;
    // The scan starts at 720, so a block start within the limit can only be 768 or 832.
    EXPECT_EQ(start % 64, 0) << "the next crossfade starts with a block";
    EXPECT_LE(start, 720 + 2 * 64);
    // 900 samples cover the fade of 720 and 180 more at the final gain of 2.
    for (std::int32_t i = start; i < start + 900; ++i) {
        ASSERT_NEAR(out[i], 2.0 * (1.0 - terminalOldWeight(i - start, 720)), 1e-12) << "from the copy at 0 to 2, " << i;
    }
    EXPECT_EQ(node->crossfadingCount(), 0);
    EXPECT_EQ(log_.made, 2) << "the copy that held the first change was the one faded from";
}

// While the new copy's delay line fills, its output is not usable, so the old copy plays alone for
// the 100 samples of latency before the fade starts.
TEST_F(TerminalTest, ANewCopyWithLatencyLetsTheOldOnePlayFirst)
{
    makeNode("plain", {channel(0)});
    std::vector<double> ramp(64);
    std::int32_t t = 0;
    // Samples count 1, 2, 3 and on across blocks, so each value tells when it went in and a delay
    // of 100 shows as a value lower by 100.
    auto rampBlock = [&] {
        for (double& v : ramp) {
            v = ++t;
        }
        return block(ramp)[0];
    };
    rampBlock();
    set("latency", 0, 100.0); // its slot definition asks for smooth updates
    std::vector<double> out;
    const std::int32_t start = t;
    for (int b = 0; b < 20; ++b) {
        const std::vector<double> o = rampBlock();
        out.insert(out.end(), o.begin(), o.end());
    }
    // The first block used 1 to 64, so sample 0 here is 65. At i = 100 the input is 165 and the
    // new copy returns 65, the first sample it was given. At i = 460 the weights are equal: half
    // of 525 plus half of 425 is 475.
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(out.size()); ++i) {
        const double now = start + i + 1;
        const double expected =
            i < 100 ? now
                    : terminalOldWeight(i - 100, 720) * now + (1.0 - terminalOldWeight(i - 100, 720)) * (now - 100);
        ASSERT_NEAR(out[i], expected, 1e-9) << i;
    }
    EXPECT_EQ(node->outputFormat()[0].latency, 100) << "the new latency reaches the output format";
    EXPECT_EQ(sink->port0()->records[0].latency, 100);
}

TEST_F(TerminalTest, ANonSmoothChangeUpdatesOnlyTheModulesOfItsGroupInTheSameBlock)
{
    // Two channels in different groups, one module each, so the update log shows which groups a
    // change reached.
    makeNode("plain", {channel(0, 0), channel(1, 1)});
    block({1.0});
    EXPECT_EQ(log_.updates, (std::vector<std::string>{"0:full", "1:full"}));
    log_.updates.clear();

    // The node (group 0) hears its group's changes: the bit reaches the module of group 0 only.
    set("gain", 0, 3.0);
    EXPECT_EQ(block({1.0}), (Block{{3.0}, {1.0}}));
    EXPECT_EQ(log_.updates, std::vector<std::string>{"0:part"});
    EXPECT_EQ(node->crossfadingCount(), 0);
    EXPECT_EQ(log_.made, 2);

    // A slot for all groups hears every group and updates every module; each reads its own group.
    makeNode("allgroups", {channel(0, 0), channel(1, 1)});
    block({1.0});
    log_.updates.clear();
    set("gain", 1, 3.0);
    // Both modules are updated, but module 0 reads the gain of group 0, which is still 1. Only the
    // channel in group 1 plays 3.
    EXPECT_EQ(block({1.0}), (Block{{1.0}, {3.0}}));
    EXPECT_EQ(log_.updates, (std::vector<std::string>{"0:part", "1:part"}));
}

TEST_F(TerminalTest, ResetEndsARunningCrossfadeAtOnce)
{
    makeNode("smooth", {channel(0)});
    run(64, 64);
    set("gain", 0, 0.0);
    // 128 of 720 samples have played, so the old copy still has a weight of about 0.92. Exact
    // zeros after the reset therefore mean it is gone from the mix.
    run(128, 64);
    ASSERT_EQ(node->crossfadingCount(), 1);
    node->reset();
    EXPECT_EQ(node->crossfadingCount(), 0);
    EXPECT_EQ(node->activeTimerCount(), 0);
    EXPECT_EQ(run(64, 64), std::vector<double>(64, 0.0)) << "the copy with the new value plays alone";
}

TEST_F(TerminalTest, WithoutAnOutputLinkTheOutputBuffersAreReleasedEveryBlock)
{
    AudioHeapFixture heap;
    makeNode("smooth", {channel(0), channel(1)}, false);
    // A block of 1024 is also longer than the fade of 720, so a crossfade starts and ends within a
    // single block.
    const std::int32_t n = 1024; // large buffers come from the counted heap
    for (int i = 0; i < 4; ++i) {
        block(std::vector<double>(n, 1.0));
    }
    set("gain", 0, 0.5);
    for (int i = 0; i < 4; ++i) {
        block(std::vector<double>(n, 1.0));
    }
    // Taken after steady blocks and one crossfade, when the pool already has the buffers for both
    // copies and the mix. The five more gain changes below must manage with those.
    const int allocated = heap.allocations;
    for (int i = 0; i < 50; ++i) {
        if (i % 10 == 0) {
            set("gain", 0, 0.25 * (i / 10));
        }
        block(std::vector<double>(n, 1.0));
    }
    EXPECT_EQ(heap.allocations, allocated) << "outputs and mixes go back to the pool";
    // Two channels with two copies each; the later fades swap between them.
    EXPECT_EQ(log_.made, 4);
}

TEST_F(TerminalTest, OutputsBeyondTheFormatGiveTheirBuffersBackEveryBlock)
{
    glent::test::LogCapture log;
    ASSERT_NE((TerminalFixture::makeNode<WideTerminal>("wide", {channel(0), channel(1)})), nullptr);
    block(std::vector<double>(64, 1.0));
    ASSERT_EQ(node->outputChannelCount(), 32);
    // Measured after one full block. If the 8 left-out outputs kept their buffers, the four blocks
    // below would raise the count by 32.
    const int inUse = pool.subBlockBuffersInUse();
    for (int i = 0; i < 4; ++i) {
        block(std::vector<double>(64, 1.0));
    }
    EXPECT_EQ(pool.subBlockBuffersInUse(), inUse) << "the 8 outputs beyond the format keep no buffer";
    CAudioLogQueue::process().drain();
    EXPECT_NE(log.text().find("Terminal node: output channels beyond 32 left out"), std::string::npos);
}

} // namespace
