// The delay node: delay from time, samples and time mode with the 12 s cap, a declared latency,
// crossfaded and pending changes, and the line set up again when its crossfade or block size changes.

#include "Audio/Processes/CModDelay.h"

#include "Audio/TerminalTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace kep;
using namespace glent::test;

// Builds delay nodes from definitions that share their parameters and differ in latency, then
// compares the tap of the module's line, and in one test the output samples, with delays worked
// out for 48 kHz. A test sets values, runs a block and then reads the tap. A new node takes its
// first delay at once while a later change crossfades, so each test depends on whether it starts
// afresh or goes on with a running node.
class DelayTest : public TerminalFixture {
protected:
    void SetUp() override
    {
        TerminalFixture::SetUp();
        const std::string params = slotParam("time", 0, "100", "0") + slotParam("samples", 1, "99999", "0") +
                                   slotParam("trans-time", 2, "1", "0.01") +
                                   slotParam("block-size", 3, "32768", "2048") + slotParam("time-mode", 4, "2", "0");
        const auto def = [&](const char* name, const char* attributes) {
            return std::string(R"(<audio:modDelay obj:name=")") + name + "\" " + attributes + ">" + params +
                   "</audio:modDelay>";
        };
        loadDefinitions(def("plain", R"(latency="")") + def("lagging", R"(latency="256")") +
                        def("leading", R"(latency="256" is-latency-positive="true")") +
                        def("seconds", R"(latency="0.01" is-latency-seconds="true")") +
                        def("negative", R"(latency="-5")"));
    }
    // Looked up afresh on each call, so it follows node when a test builds another one.
    CModDelayModule& module(std::int32_t i = 0)
    {
        return *static_cast<CModDelayModule*>(node->moduleSlot(i).current);
    }
    const CDSPModDelay::Tap& tap(std::int32_t i = 0) { return module(i).line().outputTap(); }
};

TEST_F(DelayTest, TheDelayFollowsTimeSamplesAndTheTimeMode)
{
    struct Case {
        double time;
        double samples;
        double mode;
        std::int32_t delay;
    };
    // At 48 kHz 0.05 s is 2400 samples, and 100 more make 2500. The 12 s cap is 576000 samples and
    // applies to the sum: 11.999 s alone is 575952, and the 99999 samples take it past the cap.
    for (const Case c : {Case{0.05, 0, 0, 2400}, Case{0.05, 100, 0, 2500}, Case{0.01, 0, 1, 1411},
                         Case{0.01, 0, 2, 430}, Case{20.0, 0, 0, 576000}, Case{11.999, 99999, 0, 576000}}) {
        // A node kept from the previous case would crossfade to the new delay instead.
        makeNode<CModDelay>("plain", {channel(0)});
        set("time", 0, c.time);
        set("samples", 0, c.samples);
        set("time-mode", 0, c.mode);
        block({0.0});
        EXPECT_EQ(tap().delay, c.delay) << c.time << " s, " << c.samples << " samples, mode " << c.mode;
        EXPECT_FALSE(tap().crossfading) << "a fresh line takes its first delay at once";
    }
}

TEST_F(DelayTest, AnImpulseComesOutAfterTheDelay)
{
    makeNode<CModDelay>("plain", {channel(0), channel(1)});
    set("time", 0, 0.05);
    set("samples", 0, 100);
    std::vector<double> left;
    std::vector<double> right;
    for (std::int32_t t = 0; t < 3072; t += 512) {
        std::vector<double> in(512, 0.0);
        if (t == 0) {
            in[3] = 1.0;
        }
        const Block out = block(in);
        left.insert(left.end(), out[0].begin(), out[0].end());
        right.insert(right.end(), out[1].begin(), out[1].end());
    }
    // The impulse at sample 3 plus 2400 + 100 gives 2503, in the fifth block of 512, so the line
    // must carry it across block boundaries.
    for (std::int32_t i = 0; i < 3072; ++i) {
        ASSERT_EQ(left[i], i == 2503 ? 1.0 : 0.0) << i;
    }
    EXPECT_EQ(right, left);
    EXPECT_EQ(node->outputFormat()[0].latency, 0) << "no declared latency: nothing for the graph to compensate";
}

TEST_F(DelayTest, ADeclaredLatencyIsAddedToTheOutputAndTheDelayCountsFromIt)
{
    struct Case {
        const char* def;
        std::int32_t latency;
        std::int32_t delay; // with time 1 ms = 48 samples
    };
    // The 48 samples are taken off the latency, 256 - 48 = 208, or added with is-latency-positive,
    // 256 + 48 = 304. In seconds, 0.01 is 480 samples, leaving 432. A latency of -5 counts as 0
    // and leaves the plain 48.
    for (const Case c : {Case{"lagging", 256, 208}, Case{"leading", 256, 304}, Case{"seconds", 480, 432},
                         Case{"negative", 0, 48}}) {
        makeNode<CModDelay>(c.def, {channel(0)});
        set("time", 0, 0.001);
        block({0.0});
        EXPECT_EQ(node->outputFormat()[0].latency, c.latency) << c.def;
        EXPECT_EQ(tap().delay, c.delay) << c.def;
    }
}

TEST_F(DelayTest, ChangesCrossfadeOverTransTimeAndAChangeDuringOneWaits)
{
    makeNode<CModDelay>("plain", {channel(0)});
    // Settles the line at delay 0; without this block the next value would be its first and taken
    // without a crossfade.
    block({0.0});
    EXPECT_EQ(module().line().fadeLength(), 480) << "10 ms at 48 kHz";
    set("time", 0, 0.1);
    block(std::vector<double>(64, 0.0));
    EXPECT_TRUE(tap().crossfading);
    EXPECT_EQ(tap().delay, 4800);
    EXPECT_EQ(tap().oldDelay, 0);
    set("time", 0, 0.2);
    block(std::vector<double>(64, 0.0));
    EXPECT_EQ(tap().delay, 4800);
    EXPECT_EQ(tap().pendingDelay, 9600);
    // With the two blocks before, these 8 make 640 samples, past the 480 of the first crossfade.
    // The delay read afterwards is the target of the second one.
    for (int i = 0; i < 8; ++i) {
        block(std::vector<double>(64, 0.0));
    }
    EXPECT_EQ(tap().delay, 9600) << "the waiting change runs once the first crossfade ended";
}

TEST_F(DelayTest, ANewTransTimeOrBlockSizeSetsTheLineUpAgainAndKeepsTheDelay)
{
    makeNode<CModDelay>("plain", {channel(0)});
    set("time", 0, 0.05);
    block({1.0});
    set("trans-time", 0, 0.02);
    block({1.0});
    EXPECT_EQ(module().line().fadeLength(), 960);
    EXPECT_EQ(tap().delay, 2400);
    EXPECT_FALSE(tap().crossfading) << "the emptied line takes the delay at once";
    set("block-size", 0, 10.0);
    block({1.0});
    EXPECT_EQ(module().line().blockSize(), 64) << "at least 64 samples per ring block";
    EXPECT_EQ(tap().delay, 2400);
}

} // namespace
