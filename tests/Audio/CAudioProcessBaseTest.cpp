/*
 * Drives audio processing nodes block by block through real input links and a buffer pool, and
 * checks the samples, plans and latencies that come out. A test sets a link's format, feeds one
 * buffer per channel and calls process(), which plans when something has changed, collects the
 * inputs and lets the node record what it saw in port0Block. Buffers are fed anew for each block,
 * and a source node has to run before the node that reads from it. The compensation tests share a
 * rig that keeps one continuous sample position across blocks, so that delays can be checked
 * against the input by plain subtraction.
 */
#include "Audio/CAudioProcessBase.h"

#include "Audio/AudioHeapFixture.h"
#include "Audio/CAudioLogQueue.h"
#include "Audio/ProcessGraphTestSupport.h"
#include "Core/LogCapture.h"
#include "support/HeapCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

using glent::test::channel;
using glent::test::feed;
using glent::test::TestNode;
using kep::CAudioBufferPool;
using kep::CAudioChannelFormat;
using kep::CAudioProcessBase;
using kep::CAudioProcessLink;

// Sample i is start + step * i, so ramp(64, 100.0) runs from 100 to 163. The whole numbers used
// here are exact in a double, which lets whole blocks be compared with ==.
std::vector<double> ramp(int n, double start, double step = 1.0)
{
    std::vector<double> v(n);
    for (int i = 0; i < n; ++i) {
        v[i] = start + step * i;
    }
    return v;
}

TEST(CAudioProcessBase, PlansAndRunsAFullUpdateOnTheFirstBlockOnly)
{
    CAudioBufferPool pool;
    TestNode node(&pool);
    CAudioProcessLink* in = node.addLink(0, 0);
    const CAudioChannelFormat fmt[] = {channel(0), channel(1)};
    in->setFormat(fmt, 2, 44100.0);

    // The format is set once, before three blocks, so the update count must stop at 1. A count of
    // 3 would mean that the plan is rebuilt for each block.
    for (int block = 0; block < 3; ++block) {
        feed(&pool, in, 0, ramp(64, 0.0));
        feed(&pool, in, 1, ramp(64, 100.0));
        node.process();
    }
    ASSERT_EQ(node.updates, 1);
    EXPECT_TRUE(node.formatsChangedSeen[0]);
    EXPECT_EQ(node.maskSeen[0], ~0u) << "a full update shows every slot as changed";
    EXPECT_EQ(node.unboundMask, 0u);
    EXPECT_FALSE(node.formatsChanged());
    EXPECT_EQ(node.pendingChangeCount(), 0);
    EXPECT_EQ(node.inputSampleRate(), 44100.0);
    EXPECT_EQ(node.port0()->channelCount, 2);
    EXPECT_EQ(node.port0Block[1], ramp(64, 100.0));

    // A format change plans again; the same format does not.
    in->setFormat(fmt, 2, 44100.0);
    // The format was set again with equal contents. Fresh buffers go in for this block, and the
    // update count must still be 1 after it.
    feed(&pool, in, 0, ramp(64, 0.0));
    feed(&pool, in, 1, ramp(64, 0.0));
    node.process();
    EXPECT_EQ(node.updates, 1);
    // Going from two channels to three is a real change, so the next block raises the update count
    // from 1 to 2.
    const CAudioChannelFormat three[] = {channel(0), channel(1), channel(2)};
    in->setFormat(three, 3, 44100.0);
    for (int c = 0; c < 3; ++c) {
        feed(&pool, in, c, ramp(64, 0.0));
    }
    node.process();
    EXPECT_EQ(node.updates, 2);
    EXPECT_EQ(node.port0()->channelCount, 3);
}

TEST(CAudioProcessBase, ASingleSourceIsReadFromTheLinkWithoutCopy)
{
    CAudioBufferPool pool;
    TestNode node(&pool);
    CAudioProcessLink* in = node.addLink(0, 0);
    // The arguments are the channel code and the group. Values other than zero show that both
    // reach the port's record.
    const CAudioChannelFormat fmt[] = {channel(3, 5)};
    in->setFormat(fmt, 1, 48000.0);
    double* b = feed(&pool, in, 3, ramp(32, 1.0));
    // Collecting is called on its own, not through process(), so that the port can be inspected
    // while it still holds the block's buffers.
    node.collectInputs();
    // Comparing pointers, not samples, is what proves that nothing was copied.
    EXPECT_EQ(node.port0()->channelBuffer(0), b);
    EXPECT_EQ(node.port0()->records[0].code, 3);
    EXPECT_EQ(node.port0()->records[0].group, 5);
    // With one source the slot is the link's own entry, not a record of the port. Code and group
    // must both match: asking for group 4 in place of 5 finds nothing.
    EXPECT_EQ(node.findPortChannelSlot(0, 3, 5), &in->entry(0));
    EXPECT_EQ(node.findPortChannelSlot(0, 3, 4), nullptr);
    // Collecting takes no reference of its own, so the count stays at the one that came with the
    // fed buffer.
    EXPECT_EQ(CAudioBufferPool::refCount(b), 1);
    // Releasing the inputs also clears the link's entry, so a buffer is used for one block and
    // cannot be read again in the next.
    node.releaseInputs();
    EXPECT_EQ(in->entry(0).buffer, nullptr);
}

// One run of the combining test: a kCombo mode and the number of links that feed channel 0 of port
// 0.
struct ComboCase {
    int mode;
    int sources;
};

class CAudioProcessBaseCombine : public ::testing::TestWithParam<ComboCase> {};

TEST_P(CAudioProcessBaseCombine, SourcesOfOneChannelCombinePerMode)
{
    const ComboCase c = GetParam();
    CAudioBufferPool pool;
    TestNode node(&pool);
    node.setInputMode(c.mode, false);
    // Source k feeds channel 0 with k + 1 + the sample index x (k - 2): every source wins the
    // maximum somewhere. Channel 1 has one source.
    std::vector<CAudioProcessLink*> links;
    // Only the first link also declares channel 1. That channel therefore has a single source in
    // each case and must come through unchanged, whatever the mode.
    for (int k = 0; k < c.sources; ++k) {
        links.push_back(node.addLink(0, 0));
        const CAudioChannelFormat fmt[] = {channel(0), channel(1)};
        links.back()->setFormat(fmt, k == 0 ? 2 : 1, 44100.0);
    }
    const int n = 40;
    // The second block runs on the plan made for the first, so a result left over from the block
    // before would show up here.
    for (int block = 0; block < 2; ++block) {
        for (int k = 0; k < c.sources; ++k) {
            feed(&pool, links[k], 0, ramp(n, k + 1.0, k - 2.0));
        }
        feed(&pool, links[0], 1, ramp(n, -7.0));
        node.process();
        ASSERT_EQ(node.port0Block.size(), 2u);
        for (int s = 0; s < n; ++s) {
            // The maximum starts far below any sample used, so the first source replaces it even
            // when its value is negative.
            double sum = 0.0, mx = -1e300;
            for (int k = 0; k < c.sources; ++k) {
                // The same formula as the fed ramps. With three sources, sample 1 has the values
                // -1, 1 and 3, which gives a sum of 3, an average of 1 and a maximum of 3.
                const double v = k + 1.0 + (k - 2.0) * s;
                sum += v;
                mx = std::max(mx, v);
            }
            // The average is the sum times the reciprocal of the source count, which may differ
            // from a division in the last bits. The comparison below allows for that.
            const double expected = c.mode == CAudioProcessBase::kComboAvg   ? sum * (1.0 / c.sources)
                                    : c.mode == CAudioProcessBase::kComboMax ? mx
                                                                             : sum;
            ASSERT_DOUBLE_EQ(node.port0Block[0][s], expected) << "sample " << s;
            ASSERT_EQ(node.port0Block[1][s], -7.0 + s);
        }
    }
    // For an input channel, word holds the number of sources that feed it.
    EXPECT_EQ(node.port0()->records[0].word, c.sources);
    // A combined channel uses the port's own record as its slot, because the result belongs to no
    // single link. With one source the slot points into the link instead.
    EXPECT_EQ(node.port0()->slots[0], &node.port0()->records[0]);
    EXPECT_EQ(node.port0()->records[0].buffer, nullptr) << "released at the end of the block";
}

INSTANTIATE_TEST_SUITE_P(
    ModesAndCounts, CAudioProcessBaseCombine,
    ::testing::Values(ComboCase{CAudioProcessBase::kComboAvg, 2}, ComboCase{CAudioProcessBase::kComboAvg, 3},
                      ComboCase{CAudioProcessBase::kComboAvg, 5}, ComboCase{CAudioProcessBase::kComboMax, 2},
                      ComboCase{CAudioProcessBase::kComboMax, 3}, ComboCase{CAudioProcessBase::kComboMax, 5},
                      ComboCase{CAudioProcessBase::kComboSum, 2}, ComboCase{CAudioProcessBase::kComboSum, 3},
                      ComboCase{CAudioProcessBase::kComboSum, 5}));

TEST(CAudioProcessBase, ACombineBufferThePoolRefusesPassesTheFirstSourceOn)
{
    kep::CAudioLogQueue::process().drain(); // records of earlier tests in this process
    glent::test::LogCapture log;
    // Declared before the pool, so it is destroyed after it and is still in place when the pool
    // goes away.
    glent::test::AudioHeapFixture heap;
    CAudioBufferPool pool;
    TestNode node(&pool);
    CAudioProcessLink* a = node.addLink(0, 0);
    CAudioProcessLink* b = node.addLink(0, 0);
    const CAudioChannelFormat fmt[] = {channel(0)};
    a->setFormat(fmt, 1, 44100.0);
    b->setFormat(fmt, 1, 44100.0);
    const int n = 1024; // beyond the memory pools: the refusable heap serves it
    feed(&pool, a, 0, ramp(n, 1.0));
    feed(&pool, b, 0, ramp(n, 2.0));
    // Set after both feeds, so the source buffers are already allocated and the one refusal falls
    // on the buffer for the combined result.
    heap.refusals = 1;
    node.process();
    // The first source arrives as it was fed, neither mixed with the second nor scaled.
    EXPECT_EQ(node.port0Block[0], ramp(n, 1.0));
    // The message waits in the log queue until it is drained, so this has to come before the
    // captured text is read.
    kep::CAudioLogQueue::process().drain();
    EXPECT_EQ(log.text(), "Process node: no buffer for combining inputs; first source passed on, samples 1024\n");
}

TEST(CAudioProcessBase, LinksOfDifferentTagsEachCarryTheirOwnChannels)
{
    CAudioBufferPool pool;
    TestNode source(&pool);
    TestNode node(&pool);
    // Channel 0 travels with tag 0, channel 1 with tag 1.
    const CAudioChannelFormat out[] = {channel(0), channel(16 + 1, 2)};
    source.setOutputFormat(out, 2, 44100.0);
    // One connection per tag, both into port 0. Each link carries just the channels of its tag, so
    // the port ends up with two channels of one source each and has nothing to combine.
    ASSERT_TRUE(source.connectOutputs(&node, 0, 0));
    ASSERT_TRUE(source.connectOutputs(&node, 0, 1));
    // The value encodes channel and time: the second channel starts at 1000, so a swapped or mixed
    // channel is plain to see.
    source.emit = [](std::int32_t c, std::int64_t t) { return c * 1000.0 + static_cast<double>(t); };
    // The source has to run first, as its output is what fills the links that the node then reads.
    source.process();
    node.process();
    ASSERT_EQ(node.port0()->channelCount, 2);
    EXPECT_EQ(node.port0()->records[0].word, 1);
    EXPECT_EQ(node.port0()->records[1].word, 1);
    EXPECT_EQ(node.port0()->records[1].group, 2);
    EXPECT_EQ(node.port0Block[0], ramp(64, 0.0));
    EXPECT_EQ(node.port0Block[1], ramp(64, 1000.0));
}

TEST(CAudioProcessBase, AContainerPassesPort0ThroughUntilItHasOutputChildren)
{
    CAudioBufferPool pool;
    TestNode container(&pool, false);
    TestNode destination(&pool);
    TestNode child(&pool);
    CAudioProcessLink* a = container.addLink(0, 0);
    CAudioProcessLink* b = container.addLink(0, 0);
    // The third argument is the latency in samples. Channel 0 arrives with 0 and channel 1 with
    // 32, so the container must delay channel 0 by 32.
    const CAudioChannelFormat fa[] = {channel(0, 0, 0)};
    const CAudioChannelFormat fb[] = {channel(1, 0, 32)};
    a->setFormat(fa, 1, 44100.0);
    b->setFormat(fb, 1, 44100.0);
    ASSERT_TRUE(container.connectOutputs(&destination, 0, 0));
    ASSERT_EQ(destination.port0()->links.count(), 1);
    // This link is made by the connection itself, not by the test. It is kept to check that the
    // container hands its sample rate on.
    CAudioProcessLink* passLink = destination.port0()->links[0];

    // The container runs before the destination, which reads what the container passes on. The two
    // channels lie 500 apart so that they cannot be confused.
    auto block = [&](int base) {
        feed(&pool, a, 0, ramp(64, base));
        feed(&pool, b, 1, ramp(64, base + 500.0));
        container.process();
        destination.process();
    };
    block(0);
    EXPECT_EQ(container.latency(), 32);
    ASSERT_EQ(destination.port0()->channelCount, 2);
    EXPECT_EQ(destination.latency(), 32) << "forwarded channels carry the container's latency";
    // Both forwarded channels arrive with the same latency of 32, so the destination has nothing
    // left to align.
    EXPECT_EQ(destination.linkDelayCount(), 0);
    EXPECT_EQ(passLink->sampleRate(), 44100.0);
    // The container delays its own channel 0 by 32 samples; the destination sees the result.
    std::vector<double> delayed(64, 0.0);
    // The first 32 samples come from the still empty line and are zero; from there on sample s
    // holds input s - 32, so sample 40 is 8.
    for (int s = 32; s < 64; ++s) {
        delayed[s] = s - 32;
    }
    EXPECT_EQ(destination.port0Block[0], delayed);
    EXPECT_EQ(destination.port0Block[1], ramp(64, 500.0));

    // An output child takes over the connection; removing it restores the pass-through.
    const CAudioChannelFormat childOut[] = {channel(0)};
    child.setOutputFormat(childOut, 1, 44100.0);
    // The destination keeps one link throughout: the child's link replaces the pass-through
    // instead of joining it, which would make the destination hear both.
    container.addOutputChild(&child);
    ASSERT_EQ(destination.port0()->links.count(), 1);
    EXPECT_EQ(destination.port0()->links[0], child.outputLinks()[0]);
    EXPECT_TRUE(container.port0()->outgoing.isEmpty());
    container.removeOutputChild(&child);
    EXPECT_TRUE(child.outputLinks().isEmpty());
    ASSERT_EQ(destination.port0()->links.count(), 1);
    ASSERT_EQ(container.port0()->outgoing.count(), 1);
    EXPECT_EQ(destination.port0()->links[0], container.port0()->outgoing[0].link);
    // The restored link already knows its two channels before another block has run.
    EXPECT_EQ(destination.port0()->links[0]->channelCount(), 2);
    // Channel 1 is fed from 1000 + 500, so the 1500 seen below can come only from this block.
    block(1000);
    EXPECT_EQ(destination.port0Block[1], ramp(64, 1500.0));

    container.disconnectAll();
    EXPECT_TRUE(destination.port0()->links.isEmpty());
    EXPECT_TRUE(container.outputConnections().isEmpty());
}

TEST(CAudioProcessBase, APortWithoutLinksIsDeletedAtTheNextPlanningButPort0Stays)
{
    CAudioBufferPool pool;
    TestNode source(&pool);
    TestNode node(&pool);
    const CAudioChannelFormat out[] = {channel(0)};
    source.setOutputFormat(out, 1, 44100.0);
    source.connectOutputs(&node, 0, 0);
    // The second argument is the port key. Connecting to key 2 creates that port, which brings the
    // count to two.
    source.connectOutputs(&node, 2, 0);
    ASSERT_EQ(node.portCount(), 2);
    source.emit = [](std::int32_t, std::int64_t) { return 1.0; };
    source.process();
    node.process();
    source.disconnectOutputs(&node, 2, 0);
    source.disconnectOutputs(&node, 2, 0); // a connection that no longer exists is ignored
    // Disconnecting empties the port but leaves it in place. It goes when the node plans again in
    // its next process().
    EXPECT_EQ(node.portCount(), 2);
    source.process();
    node.process();
    EXPECT_EQ(node.portCount(), 1);
    // portAt takes a position and getPort a key, so the key is checked to see which port has
    // survived.
    EXPECT_EQ(node.portAt(0)->key, 0);
    source.disconnectOutputs(&node, 0, 0);
    EXPECT_EQ(node.portCount(), 1);
    EXPECT_EQ(node.port0(), node.getPort(0));
}

TEST(CAudioProcessBase, ALeafRefusesAnOutputConnectionBeyondSeventeen)
{
    kep::CAudioLogQueue::process().drain(); // records of earlier tests in this process
    glent::test::LogCapture log;
    CAudioBufferPool pool;
    TestNode source(&pool);
    std::vector<std::unique_ptr<TestNode>> sinks;
    // The connections with i = 0 to 16 succeed and the one with i = 17 is refused. The refused
    // sink must be left without a link.
    for (int i = 0; i < 18; ++i) {
        sinks.push_back(std::make_unique<TestNode>(&pool));
        EXPECT_EQ(source.connectOutputs(sinks.back().get(), 0, 0), i < 17) << i;
    }
    EXPECT_EQ(source.outputLinks().count(), 17);
    EXPECT_TRUE(sinks.back()->port0()->links.isEmpty());
    // One test for the number of channels and one for the channel code. A refused format changes
    // nothing, so the output still has 0 channels.
    const CAudioChannelFormat many[33] = {};
    EXPECT_FALSE(source.setOutputFormat(many, 33, 44100.0));
    const CAudioChannelFormat badCode[] = {channel(32)};
    EXPECT_FALSE(source.setOutputFormat(badCode, 1, 44100.0));
    EXPECT_EQ(source.outputChannelCount(), 0);
    kep::CAudioLogQueue::process().drain();
    // Each refusal logs one line with the figure behind it; for the connection that is the 17
    // already in place.
    EXPECT_EQ(log.text(), "Process node: output connection refused, connections 17\n"
                          "Process node: output format refused, channels 33\n"
                          "Process node: output format refused, channel code 32\n");
    // The sinks are declared after the source and so are destroyed before it. Disconnecting here
    // takes the links down while both ends still exist.
    source.disconnectAll();
}

// Channel 0 arrives with latency 0, channel 1 with the given latency; the compensation line of
// channel 0 follows the latency of channel 1.
struct CompensationRig {
    // Members are initialised in the order of declaration: the node needs the pool, and the links
    // need the node. Moving one of them up would use an object that is not built yet.
    CAudioBufferPool pool;
    TestNode node{&pool};
    CAudioProcessLink* direct = node.addLink(0, 0);
    CAudioProcessLink* late = node.addLink(0, 0);
    // The rate that setLatency() uses. A test that changes the rate on the links directly has to
    // update it as well.
    double rate;
    // Channel 0 of each block so far, joined end to end, so out0[s] is the output at stream
    // position s.
    std::vector<double> out0;
    // The stream position of the next sample to be fed, which equals the size of out0 between
    // runs.
    std::int64_t t = 0;

    CompensationRig(double sampleRate, int latency) : rate(sampleRate)
    {
        const CAudioChannelFormat d[] = {channel(0, 0, 0)};
        direct->setFormat(d, 1, rate);
        setLatency(latency);
    }
    // Sets a new format on the late link alone. The node takes it up in its next process(), so the
    // change falls on a block boundary.
    void setLatency(int latency)
    {
        const CAudioChannelFormat l[] = {channel(1, 0, latency)};
        late->setFormat(l, 1, rate);
    }
    // Zero before the stream starts, like an empty delay line, and from 1 to 997 after that:
    // position 0 gives 1, 996 gives 997 and 997 gives 1 again. The signal is never zero, so
    // silence stands out, and the period is longer than the delays used here, so a wrong delay
    // cannot match by chance.
    static double input(std::int64_t at) { return at < 0 ? 0.0 : 1.0 + static_cast<double>(at % 997); }
    void run(std::int64_t samples, int blockSize = 64)
    {
        while (samples > 0) {
            // The last block may be shorter: 1000 samples at 64 make fifteen full blocks and one
            // of 40, which also tests a line with an uneven block.
            const int n = static_cast<int>(std::min<std::int64_t>(samples, blockSize));
            std::vector<double> x(n);
            for (int i = 0; i < n; ++i) {
                x[i] = input(t + i);
            }
            // Both links carry the same samples, so a difference between the output channels is
            // due to the delay alone.
            feed(&pool, direct, 0, x);
            feed(&pool, late, 1, x);
            node.process();
            out0.insert(out0.end(), node.port0Block[0].begin(), node.port0Block[0].end());
            t += n;
            samples -= n;
        }
    }
};

TEST(CAudioProcessBase, TheEarlierChannelIsDelayedToTheLatestLatency)
{
    CompensationRig rig(44100.0, 64);
    rig.run(1000);
    // The node's latency is the highest among its input channels, here that of the late link.
    EXPECT_EQ(rig.node.latency(), 64);
    ASSERT_EQ(rig.node.linkDelayCount(), 1);
    EXPECT_EQ(rig.node.linkDelayAt(0)->entry, &rig.direct->entry(0));
    EXPECT_TRUE(rig.late->delays().isEmpty()) << "a channel at the node's latency has no line";
    // Up to position 63 the expected value is 0, and position 64 holds input(0), which is 1.
    for (std::int64_t s = 0; s < rig.t; ++s) {
        ASSERT_EQ(rig.out0[s], CompensationRig::input(s - 64)) << s; // fresh: no fade in
    }
    // Equal latencies need no line.
    rig.setLatency(0);
    rig.run(64);
    EXPECT_EQ(rig.node.linkDelayCount(), 0);
    EXPECT_TRUE(rig.direct->delays().isEmpty());
}

TEST(CAudioProcessBase, AShiftedBufferIsDelayedIntoANewBufferNotInPlace)
{
    CompensationRig rig(44100.0, 10);
    rig.run(64);
    std::vector<double> x = ramp(64, 5.0);
    double* shared = feed(&rig.pool, rig.direct, 0, x);
    // The extra reference makes the buffer shared. Delaying it in place would change samples that
    // another holder still reads.
    CAudioBufferPool::addRef(shared);
    feed(&rig.pool, rig.late, 1, x);
    rig.node.process();
    EXPECT_EQ(std::vector<double>(shared, shared + 64), x) << "another holder's samples stay";
    // With a delay of 10, samples 0 to 9 come from the previous block and sample 10 is the first
    // of this one, 5.0.
    EXPECT_EQ(rig.node.port0Block[0][10], 5.0);
    CAudioBufferPool::release(shared);
}

// The parameter is a sample rate and the fade length in samples that it must give.
class CAudioProcessBaseCompensationFade : public ::testing::TestWithParam<std::pair<double, int>> {};

TEST_P(CAudioProcessBaseCompensationFade, ALatencyChangeCrossfadesOverFifteenMilliseconds)
{
    const auto [rate, fade] = GetParam();
    CompensationRig rig(rate, 64);
    // Runs well past 128 samples, so that both the old and the new delay read real signal when the
    // fade begins.
    rig.run(2048, 512);
    const kep::CAudioLinkDelay* record = rig.node.linkDelayAt(0);
    EXPECT_EQ(record->line.fadeLength(), fade);
    rig.setLatency(128);
    const std::int64_t t0 = rig.t;
    // At 512 samples a block, both fade lengths begin in the first block and end in the second, so
    // the fade must carry its position across a block boundary.
    rig.run(4096, 512);
    EXPECT_EQ(rig.node.linkDelayAt(0), record) << "the same line, faded";
    for (std::int64_t s = t0; s < rig.t; ++s) {
        const std::int64_t k = s - t0;
        // The weight of the old delay falls along half a cosine: 1 at k = 0, 0.5 halfway and 0
        // from k = fade on. At 48000 Hz, k = 360 mixes equal parts of the input 64 and 128 samples
        // back.
        const double w = k < fade ? 0.5 + 0.5 * std::cos(static_cast<double>(k) * std::numbers::pi / fade) : 0.0;
        const double expected = w * CompensationRig::input(s - 64) + (1.0 - w) * CompensationRig::input(s - 128);
        ASSERT_NEAR(rig.out0[s], expected, 1e-9) << k;
    }
    EXPECT_FALSE(rig.node.linkDelayAt(0)->line.outputTap().crossfading);
}

// Fifteen milliseconds are 661.5 samples at 44100 Hz, rounded up to 662, and exactly 720 at 48000
// Hz.
INSTANTIATE_TEST_SUITE_P(Rates, CAudioProcessBaseCompensationFade,
                         ::testing::Values(std::pair{44100.0, 662}, std::pair{48000.0, 720}));

TEST(CAudioProcessBase, ASampleRateChangeRebuildsEveryDelayLine)
{
    CompensationRig rig(44100.0, 64);
    rig.run(256);
    const int updates = rig.node.updates;
    const CAudioChannelFormat d[] = {channel(0, 0, 0)};
    const CAudioChannelFormat l[] = {channel(1, 0, 64)};
    // Both links change before the next block, so one update covers them both and the count rises
    // by one, not two.
    rig.direct->setFormat(d, 1, 48000.0);
    rig.late->setFormat(l, 1, 48000.0);
    rig.rate = 48000.0;
    const std::int64_t t0 = rig.t;
    rig.run(256);
    EXPECT_EQ(rig.node.updates, updates + 1);
    EXPECT_TRUE(rig.node.formatsChangedSeen.back());
    ASSERT_EQ(rig.node.linkDelayCount(), 1);
    EXPECT_EQ(rig.node.linkDelayAt(0)->line.fadeLength(), 720);
    // A new line starts empty.
    for (std::int64_t s = t0; s < t0 + 64; ++s) {
        ASSERT_EQ(rig.out0[s], 0.0) << s;
    }
    // After the 64 silent samples the output starts with the first input fed at the new rate;
    // nothing from before the change comes through.
    EXPECT_EQ(rig.out0[t0 + 64], CompensationRig::input(t0));
}

TEST(CAudioProcessBase, ATimerRaisesItsFlagInTheEleventhUpdateAfterArming)
{
    CAudioBufferPool pool;
    TestNode node(&pool);
    CAudioProcessLink* in = node.addLink(0, 0);
    const CAudioChannelFormat fmt[] = {channel(0)};
    in->setFormat(fmt, 1, 48000.0);
    std::uint8_t flag = 0;
    std::vector<int> flagAtUpdate;
    node.onUpdate = [&](TestNode& n) {
        if (n.updates == 1) {
            // At 48000 Hz, 0.1 s is 4800 samples. Nine blocks of 512 make 4608 and ten make 5120,
            // so the timer needs ten updates after the one that armed it.
            n.armTimer(0.1, &flag);
        }
        // Recorded inside the update, before this update's countdown shows: update 11 still sees 0
        // although the flag is raised in it.
        flagAtUpdate.push_back(flag);
    };
    // The format stays the same, so after the first block it is the running timer that keeps the
    // updates coming. The last three of the fifteen blocks show that they end with it.
    for (int block = 0; block < 15; ++block) {
        feed(&pool, in, 0, std::vector<double>(512, 0.0));
        node.process();
    }
    // Update 1 armed it, updates 2 to 11 counted it down, update 12 saw it raised; then the
    // update stops running.
    ASSERT_EQ(node.updates, 12);
    for (int u = 0; u < 11; ++u) {
        EXPECT_EQ(flagAtUpdate[u], 0) << u;
    }
    EXPECT_EQ(flagAtUpdate[11], 1);
    EXPECT_EQ(node.activeTimerCount(), 0);
    EXPECT_FALSE(node.isUpdateNeeded());
}

TEST(CAudioProcessBase, TimersBeyondAChunkAndClearedTimersAreReused)
{
    CAudioBufferPool pool;
    TestNode node(&pool);
    std::uint8_t flags[40] = {};
    for (auto& f : flags) {
        node.armTimer(1.0, &f);
    }
    EXPECT_EQ(node.activeTimerCount(), 40);
    node.clearTimers();
    EXPECT_EQ(node.activeTimerCount(), 0);
    // A timer of zero length still counts as active until an update has run. The count of 1 shows
    // that the forty cleared timers are gone.
    node.armTimer(0.0, &flags[0]);
    EXPECT_EQ(node.activeTimerCount(), 1);
}

TEST(CAudioProcessBase, ResetEmptiesTheCompensationLines)
{
    CompensationRig rig(44100.0, 16);
    rig.run(128);
    rig.node.reset();
    // The reset empties the line but keeps it, so the plan still holds and the delay remains 16.
    EXPECT_TRUE(rig.node.linkDelayAt(0)->line.isFresh());
    const std::int64_t t0 = rig.t;
    rig.run(64);
    // Without the reset these 16 samples would be the end of the previous run, inputs 112 to 127.
    for (std::int64_t s = t0; s < t0 + 16; ++s) {
        ASSERT_EQ(rig.out0[s], 0.0) << s;
    }
}

TEST(CAudioProcessBase, TheSteadyStateAllocatesNothing)
{
    // Combining, a compensation line, a shared buffer delayed into a new one and a pass-through,
    // with blocks large enough that every buffer comes from the counted heap.
    glent::test::AudioHeapFixture heap;
    CAudioBufferPool pool;
    TestNode container(&pool, false);
    TestNode destination(&pool);
    container.setInputMode(CAudioProcessBase::kComboAvg, false);
    CAudioProcessLink* a = container.addLink(0, 0);
    CAudioProcessLink* b = container.addLink(0, 0);
    // The node's latency is 100, so just one source, channel 0 of the first link, needs a line. It
    // is aligned before it is averaged with the second link's channel 0.
    const CAudioChannelFormat fa[] = {channel(0), channel(1, 0, 100)};
    const CAudioChannelFormat fb[] = {channel(0, 0, 100)};
    a->setFormat(fa, 2, 48000.0);
    b->setFormat(fb, 1, 48000.0);
    container.connectOutputs(&destination, 0, 0);
    const int n = 1024;
    std::vector<double> x = ramp(n, 0.0);
    auto block = [&] {
        feed(&pool, a, 0, x);
        double* shared = feed(&pool, a, 1, x);
        CAudioBufferPool::addRef(shared);
        feed(&pool, b, 0, x);
        container.process();
        destination.process();
        CAudioBufferPool::release(shared);
    };
    // The first blocks may allocate: they build the plan and the line and fill the pool. The
    // counters are read after them.
    for (int i = 0; i < 4; ++i) {
        block();
    }
    ASSERT_EQ(container.linkDelayCount(), 1);
    // Two separate counts: the pool's requests to its heap, and ordinary heap allocations on this
    // thread, such as a container that grows.
    const int pooled = heap.allocations;
    const std::uint64_t before = glent::test::heapAllocationsOnThisThread();
    for (int i = 0; i < 50; ++i) {
        block();
    }
    EXPECT_EQ(heap.allocations, pooled);
    EXPECT_EQ(glent::test::heapAllocationsOnThisThread(), before);
    container.disconnectAll();
}

} // namespace
