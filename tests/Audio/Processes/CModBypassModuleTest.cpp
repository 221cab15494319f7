// The bypass node: the main input, the alternate input of port 1 or noise, and the group solo that
// silences the channels of groups that are not soloed while another group is.

#include "Audio/Processes/CModBypass.h"

#include "Audio/CAudioLogQueue.h"
#include "Audio/TerminalTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace kep;
using namespace glent::test;

// Runs a bypass node block by block and checks, per channel, whether its output is the main input,
// the alternate input of port 1 or noise. Pass-through is judged by buffer address and silence by
// the samples, so runOnce() records both. It feeds the node, runs it, notes the buffers on the
// sink's link and only then runs the sink. Parameters set in one step stay in force for the later
// blocks of a test.
bool isNoise(const std::vector<double>& v)
{
    // An all-zero block fails too: noise must be non-zero somewhere and stay within 2^-42. The
    // samples runOnce() feeds are at least 0.5 in size, so passed input never counts as noise.
    return !v.empty() && std::all_of(v.begin(), v.end(), [](double x) { return std::fabs(x) <= 0x1p-42; }) &&
           std::any_of(v.begin(), v.end(), [](double x) { return x != 0.0; });
}

class BypassTest : public TerminalFixture {
protected:
    void SetUp() override
    {
        TerminalFixture::SetUp();
        loadDefinitions(R"(<audio:modBypass obj:name="bypass">
              <audio:param-alloc obj:name="a0" index="0" param-name="enable"/>
              <audio:param-alloc obj:name="a1" index="1" param-name="group-solo" use-all-groups="true"/>
              <audio:param obj:name="enable" element-size="1" converter="shared::audio.paramcvt.real"
                           min-values="0" max-values="1" def-values="0" is-global="true"/>
              <audio:param obj:name="group-solo" element-size="1" converter="shared::audio.paramcvt.real"
                           min-values="0" max-values="1" def-values="0" is-global="true"/>
            </audio:modBypass><audio:modBypass obj:name="unbound"/>)");
    }
    // One block: main inputs carry main[i], port 1 (when linked) alternate[i]; the buffers that
    // reached the sink's link and their samples.
    struct Handed {
        std::vector<double*> main;
        std::vector<double*> alternate;
        std::vector<double*> out;
        Block samples;
    };
    Handed runOnce()
    {
        runSubBlock();
        Handed h;
        for (std::size_t i = 0; i < codes.size(); ++i) {
            // Channel i gets 1 + i here and -1 - i on port 1, so sign and size tell which input
            // and channel a first sample came from.
            h.main.push_back(feed(&pool, input, codes[i], {1.0 + static_cast<double>(i), 0.5}));
            if (second != nullptr) {
                h.alternate.push_back(feed(&pool, second, codes[i], {-1.0 - static_cast<double>(i), -0.5}));
            }
        }
        node->process();
        for (std::int32_t code : codes) {
            // Read before the sink's process(), which releases its inputs.
            h.out.push_back(sink->port0()->links[0]->entryForCode(code)->buffer);
        }
        sink->process();
        h.samples = sink->port0Block;
        return h;
    }
    void linkAlternate(const std::vector<CAudioChannelFormat>& channels)
    {
        second = node->addLink(1, 0);
        second->setFormat(channels.data(), static_cast<std::int32_t>(channels.size()), 48000.0);
    }

    // Stays null until linkAlternate() runs, which needs the node to exist; runOnce() feeds port 1
    // only when it is set.
    CAudioProcessLink* second = nullptr;
};

TEST_F(BypassTest, EnableSwitchesToTheAlternateInputOrToNoiseWithoutOne)
{
    // Both channels are in group 0, so the one enable value at index 0 switches both.
    makeNode<CModBypass>("bypass", {channel(0), channel(1)});
    set("enable", 0, 0.0);
    Handed h = runOnce();
    EXPECT_EQ(h.out, h.main) << "off: the main input by reference";

    set("enable", 0, 1.0);
    h = runOnce();
    EXPECT_TRUE(isNoise(h.samples[0]));
    EXPECT_TRUE(isNoise(h.samples[1]));

    linkAlternate({channel(0), channel(1)});
    h = runOnce();
    EXPECT_EQ(h.out, h.alternate) << "on with port 1 linked: that input, unchanged";
    EXPECT_EQ(h.samples, (Block{{-1.0, -0.5}, {-2.0, -0.5}}));

    set("enable", 0, 0.0);
    h = runOnce();
    EXPECT_EQ(h.out, h.main);
}

TEST_F(BypassTest, WithoutAnEnableValueTheMainInputPasses)
{
    makeNode<CModBypass>("unbound", {channel(0)});
    const Handed h = runOnce();
    EXPECT_EQ(h.out, h.main);
    CAudioLogQueue::process().drain(); // the slots it lacks were logged; later log captures start clean
}

TEST_F(BypassTest, GroupSoloSilencesTheGroupsThatAreNotSoloed)
{
    // Channel g is in group g, so one index serves for both below.
    makeNode<CModBypass>("bypass", {channel(0, 0), channel(1, 1), channel(2, 2), channel(3, 3)});
    for (std::int32_t g = 0; g < 4; ++g) {
        set("group-solo", g, 0.0);
    }
    Handed h = runOnce();
    EXPECT_EQ(h.out, h.main) << "no group soloed: all pass";

    set("group-solo", 2, 1.0);
    h = runOnce();
    for (std::int32_t g = 0; g < 4; ++g) {
        if (g == 2) {
            EXPECT_EQ(h.out[g], h.main[g]);
        } else {
            EXPECT_TRUE(isNoise(h.samples[g])) << g;
        }
    }

    set("group-solo", 0, 1.0);
    // Solo is not exclusive: group 0 joins group 2, and only 1 and 3 stay silent.
    h = runOnce();
    EXPECT_EQ(h.out[0], h.main[0]);
    EXPECT_TRUE(isNoise(h.samples[1]));
    EXPECT_EQ(h.out[2], h.main[2]);
    EXPECT_TRUE(isNoise(h.samples[3]));
}

TEST_F(BypassTest, ASoloedGroupBypassedTakesItsAlternateInput)
{
    makeNode<CModBypass>("bypass", {channel(0, 0), channel(1, 1)});
    linkAlternate({channel(0, 0), channel(1, 1)});
    set("group-solo", 0, 0.0);
    set("group-solo", 1, 1.0);
    set("enable", 0, 1.0);
    set("enable", 1, 1.0);
    // Both groups are bypassed but only group 1 is soloed: group 0 gets noise although port 1 has
    // a buffer for it.
    const Handed h = runOnce();
    EXPECT_TRUE(isNoise(h.samples[0]));
    EXPECT_EQ(h.out[1], h.alternate[1]);
}

} // namespace
