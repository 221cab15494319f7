// The dual-mono node: channels handed on by reference, a mono input made into two channels that
// share its buffer, and lr-swap exchanging the first two channels.

#include "Audio/Processes/CModDualMono.h"

#include "Audio/CAudioBufferPool.h"
#include "Audio/TerminalTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace kep;
using namespace glent::test;

class DualMonoTest : public TerminalFixture {
protected:
    void SetUp() override
    {
        TerminalFixture::SetUp();
        loadDefinitions(R"(<audio:modDualMono obj:name="dm">
              <audio:param-alloc obj:name="a0" index="0" param-name="lr-swap"/>
              <audio:param obj:name="lr-swap" element-size="1" converter="shared::audio.paramcvt.real"
                           min-values="0" max-values="1" def-values="0" is-global="true"/>
            </audio:modDualMono>)");
    }
    // One block; channel i carries the value i + 1. The buffers fed and those that reached the
    // sink's link (by output channel), and the samples.
    struct Handed {
        std::vector<double*> in;
        std::vector<double*> out;
        std::vector<std::int32_t> references;
        Block samples;
    };
    Handed runOnce()
    {
        runSubBlock();
        Handed h;
        for (std::size_t i = 0; i < codes.size(); ++i) {
            h.in.push_back(feed(&pool, input, codes[i], {1.0 + static_cast<double>(i)}));
        }
        process->process();
        for (std::int32_t c = 0; c < process->outputChannelCount(); ++c) {
            double* b = sink->port0()->links[0]->entryForCode(process->outputFormat()[c].code)->buffer;
            h.out.push_back(b);
            h.references.push_back(b != nullptr ? CAudioBufferPool::headerOf(b)->refCount : 0);
        }
        sink->process();
        h.samples = sink->port0Block;
        return h;
    }
};

TEST_F(DualMonoTest, AMonoInputBecomesTwoChannelsSharingItsBuffer)
{
    auto* dm = makeProcess<CModDualMono>("dm", {channel(0, 0, 30)});
    Handed h = runOnce();
    ASSERT_EQ(dm->outputChannelCount(), 2);
    EXPECT_EQ(dm->outputFormat()[1].code, 1);
    EXPECT_EQ(dm->outputFormat()[1].latency, 30);
    EXPECT_EQ(h.out, (std::vector<double*>{h.in[0], h.in[0]}));
    EXPECT_EQ(h.references, (std::vector<std::int32_t>{2, 2})) << "one reference per hand-over";
    EXPECT_EQ(h.samples, (Block{{1.0}, {1.0}}));

    set("lr-swap", 0, 1.0);
    h = runOnce();
    EXPECT_EQ(h.samples, (Block{{1.0}, {1.0}})) << "nothing to see with one buffer";
}

TEST_F(DualMonoTest, LrSwapExchangesOnlyTheFirstTwoChannels)
{
    auto* dm = makeProcess<CModDualMono>("dm", {channel(0), channel(1, 3), channel(2)});
    set("lr-swap", 0, 0.0);
    Handed h = runOnce();
    EXPECT_EQ(h.out, h.in);
    EXPECT_EQ(dm->outputFormat()[1].group, 0) << "every output channel is in group 0";

    set("lr-swap", 0, 1.0);
    h = runOnce();
    EXPECT_EQ(h.out, (std::vector<double*>{h.in[1], h.in[0], h.in[2]}));
    EXPECT_EQ(h.samples, (Block{{2.0}, {1.0}, {3.0}}));

    // A format change rebuilds the map and keeps the swap while lr-swap is on.
    setChannels({channel(0), channel(1)}, 44100.0);
    h = runOnce();
    EXPECT_EQ(h.samples, (Block{{2.0}, {1.0}}));

    set("lr-swap", 0, 0.0);
    h = runOnce();
    EXPECT_EQ(h.samples, (Block{{1.0}, {2.0}}));
}

} // namespace
