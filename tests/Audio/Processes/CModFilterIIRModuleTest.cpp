// The IIR filter node: pass-through without sections, generator changes restart from silence,
// frequencies the generator refuses keep the running filter, resets start from zero state with the
// latest coefficients (also after a design that produced nothing), a missing generator array.

#include "Audio/Processes/CModFilterIIR.h"

#include "Audio/CAudioLogQueue.h"
#include "Audio/Processes/CZORPAContext.h"
#include "Audio/Processes/ZORPABiquadOps.h"
#include "Audio/TerminalTestSupport.h"
#include "Core/LogCapture.h"
#include "support/AudioThreadWatch.h"
#include "support/HeapCounter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace kep;
using namespace glent::test;

// Plays a fixed noise table through IIR filter nodes and checks which sections run, with which
// coefficients, and what comes out. Several tests compare two nodes: one is taken through
// parameter changes or a reset, the other is built by fresh() with the settings the first should
// have ended on. Both play the same noise positions, so equal output means that nothing else of
// the first node's past was left. Two tests watch for allocations while the node plays.
std::string param(const char* name, std::int32_t index, const char* min, const char* max, const char* def)
{
    return std::string(R"(<audio:param-alloc obj:name="a)") + name + R"(" index=")" + std::to_string(index) +
           R"(" param-name=")" + name + R"("/><audio:param obj:name=")" + name +
           R"(" element-size="1" converter="shared::audio.paramcvt.real" min-values=")" + min + R"(" max-values=")" +
           max + R"(" def-values=")" + def + R"(" is-global="true"/>)";
}

class FilterIIRTest : public TerminalFixture {
protected:
    void SetUp() override
    {
        TerminalFixture::SetUp();
        // Has to exist before a test builds a node, since context only points to it.
        ops = std::make_unique<CZORPAContext>();
        context.opContext = ops.get();
        const std::string params = param("index", 0, "0", "7", "3") + param("freq", 1, "1", "100000", "700") +
                                   param("gain", 2, "0", "100", "2") + param("bw", 3, "0.01", "7", "3");
        // The array has items at 0, 3 and 4 only, so another index, such as 7, selects no
        // generator. The node "lost" names an array that is not defined here.
        loadDefinitions(R"(<core:object obj:name="flt">
              <audio:fltgen-bypass obj:name="bypass"/>
              <audio:fltgen-rbj obj:name="hs" type="8"/>
              <audio:fltgen-rbj obj:name="lp" type="0"/>
            </core:object>
            <audio:fltgen-array obj:name="arr">
              <audio:fltgen-array-item obj:name="off" index="0" fltgen="shared::audio.flt.bypass"/>
              <audio:fltgen-array-item obj:name="hi-shelf" index="3" fltgen="shared::audio.flt.hs"/>
              <audio:fltgen-array-item obj:name="lo-pass" index="4" fltgen="shared::audio.flt.lp"/>
            </audio:fltgen-array>
            <audio:modFilterIIR obj:name="iir" gen-array="shared::audio.arr" xfade-length="0.015">)" +
                        params + R"(</audio:modFilterIIR>
            <audio:modFilterIIR obj:name="lost" gen-array="shared::audio.nowhere">)" +
                        params + "</audio:modFilterIIR>");
        // Unsigned overflow wraps, and seed starts at 7 in each test, so the table is the same
        // every run.
        for (std::uint32_t& v : noise) {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            v = static_cast<std::uint32_t>(seed >> 33);
        }
    }
    void TearDown() override
    {
        // The base class goes first, so the context is still there for whatever it takes down.
        TerminalFixture::TearDown();
        ops.reset();
    }
    CModFilterIIRModule& module() { return *static_cast<CModFilterIIRModule*>(node->moduleSlot(0).current); }
    // A fresh node with every parameter at the given values.
    void fresh(double index, double freq, double gain, const char* def = "iir")
    {
        makeNode<CModFilterIIR>(def, {channel(0)});
        set("index", 0, index);
        set("freq", 0, freq);
        set("gain", 0, gain);
        set("bw", 0, 3.0);
    }
    // Blocks of 256 samples of the noise from sample `from`; channel 0 of the output.
    std::vector<double> play(std::int32_t from, std::int32_t blocks)
    {
        std::vector<double> out;
        for (std::int32_t b = 0; b < blocks; ++b) {
            std::vector<double> in(256);
            for (std::int32_t i = 0; i < 256; ++i) {
                // The position depends only on from and the block, so two nodes given the same
                // from hear the same samples; past 4096 the table starts again.
                in[i] = noise[(from + b * 256 + i) % noise.size()] / 2147483648.0 - 1.0;
            }
            const Block o = block(in);
            out.insert(out.end(), o[0].begin(), o[0].end());
        }
        return out;
    }

    std::unique_ptr<CZORPAContext> ops;
    std::vector<std::uint32_t> noise = std::vector<std::uint32_t>(4096);
    std::uint64_t seed = 7;
};

TEST_F(FilterIIRTest, WithoutSectionsTheInputPassesThroughUnchanged)
{
    fresh(0.0, 700.0, 2.0);
    const std::vector<double> out = play(0, 2);
    EXPECT_EQ(module().runningCount(), 0) << "the bypass generator designs nothing";
    // Compared exactly: with no section running, no arithmetic may alter the samples.
    EXPECT_EQ(out, [&] {
        std::vector<double> in;
        for (std::int32_t i = 0; i < 512; ++i) {
            in.push_back(noise[i] / 2147483648.0 - 1.0);
        }
        return in;
    }());
    // An index outside the array passes through too.
    set("index", 0, 7.0);
    play(512, 1);
    // Index 0 had a generator that designs nothing; here there is no generator at all.
    EXPECT_EQ(module().currentGen(), nullptr);
    EXPECT_EQ(module().runningCount(), 0);
}

TEST_F(FilterIIRTest, ANewGeneratorRestartsFromSilence)
{
    fresh(3.0, 700.0, 2.0);
    // Gives the shelf filter some history, which must not leak into the low-pass.
    play(0, 4);
    ASSERT_EQ(module().runningCount(), 1);
    EXPECT_EQ(module().running(0).opSet.processOp, &kZORPAFltBiqCommon);
    set("index", 0, 4.0);
    const std::vector<double> switched = play(1024, 4);
    EXPECT_EQ(module().running(0).opSet.processOp, &kZORPAFltBiqLowPass);

    // The reference: a new low-pass node on the same samples 1024 to 2047.
    fresh(4.0, 700.0, 2.0);
    EXPECT_EQ(play(1024, 4), switched) << "the low-pass starts with zero state and no crossfade";
}

TEST_F(FilterIIRTest, TheSteadyCascadeAllocatesNothing)
{
    fresh(3.0, 700.0, 2.0);
    play(0, 4);
    const std::vector<double> in(256, 0.25);
    const std::uint64_t before = heapAllocationsOnThisThread();
    // block() would not do here: it returns vectors, whose allocations would be counted. The input
    // vector is made before the count for the same reason.
    for (int b = 0; b < 16; ++b) {
        feed(&pool, input, 0, in);
        node->process();
    }
    EXPECT_EQ(heapAllocationsOnThisThread(), before);
    EXPECT_EQ(module().runningCount(), 1);
}

TEST_F(FilterIIRTest, ValueChangesRedesignInTheSectionsAlreadyHeld)
{
    // Gain and frequency moving while the node plays (automation) reuse the sections of the last
    // design: no memory is taken, and the coefficients are those a fresh node designs. The first
    // change is not watched: it fills the pool's buffer classes that these blocks use.
    fresh(3.0, 700.0, 2.0);
    play(0, 4);
    const std::vector<double> in(256, 0.25);
    AudioThreadWatch watch;
    bool first = true;
    for (const auto& [name, value] :
         {std::pair{"gain", 3.0}, {"gain", 4.0}, {"freq", 2000.0}, {"gain", 0.5}, {"freq", 300.0}}) {
        set(name, 0, value);
        // Starts after set(), so only the blocks that follow are watched.
        watch.restart();
        for (int b = 0; b < 4; ++b) {
            runSubBlock();
            feed(&pool, input, 0, in);
            node->process();
        }
        const std::string seen = watch.clean() ? std::string() : watch.describe();
        EXPECT_TRUE(first || seen.empty()) << name << " = " << value << ": " << seen;
        first = false;
    }
    ASSERT_EQ(module().runningCount(), 1);
    // Taken before fresh() replaces the node; module() then refers to the new one.
    const CModFilterIIRModule::RunningSection moved = module().running(0);
    // 300 and 0.5 are the last freq and gain the loop set, so both nodes must hold the same
    // design.
    fresh(3.0, 300.0, 0.5);
    play(0, 1);
    ASSERT_EQ(module().runningCount(), 1);
    ASSERT_EQ(moved.coefficientCount, module().running(0).coefficientCount);
    for (std::int32_t i = 0; i < moved.coefficientCount; ++i) {
        EXPECT_EQ(moved.coefficients[i], module().running(0).coefficients[i]) << i;
    }
}

TEST_F(FilterIIRTest, AFrequencyAboveHalfTheRateKeepsTheRunningFilter)
{
    fresh(3.0, 700.0, 2.0);
    std::vector<double> out = play(0, 4);
    set("freq", 0, 30000.0);
    // 30000 is above the 24000 Hz limit at 48 kHz, so the 700 Hz design goes on running.
    std::vector<double> more = play(1024, 4);
    out.insert(out.end(), more.begin(), more.end());
    EXPECT_EQ(module().runningCount(), 1);
    set("freq", 0, 2000.0);
    more = play(2048, 8);
    out.insert(out.end(), more.begin(), more.end());

    fresh(3.0, 700.0, 2.0);
    // Eight blocks at 700 stand against four at 700 and four at the refused 30000; the change to
    // 2000 then comes at sample 2048 in both.
    std::vector<double> expected = play(0, 8);
    set("freq", 0, 2000.0);
    more = play(2048, 8);
    expected.insert(expected.end(), more.begin(), more.end());
    EXPECT_EQ(out, expected) << "as if the refused frequency never came; coming back crossfades";
}

TEST_F(FilterIIRTest, AResetStartsEverySectionFromSilenceWithItsLatestCoefficients)
{
    struct Case {
        const char* what;
        double freq;  // the change before the reset
        double built; // the frequency the sections then run with
    };
    // In the first case the new design is kept and its crossfade dropped; in the second 30000
    // gives no design, so the sections still hold that of 700.
    for (const Case c : {Case{"during a crossfade", 2000.0, 2000.0}, Case{"after an empty design", 30000.0, 700.0}}) {
        fresh(3.0, 700.0, 2.0);
        play(0, 4);
        set("freq", 0, c.freq);
        // Only one block, so that the crossfade to 2000 is still running at the reset.
        play(1024, 1);
        ASSERT_EQ(module().runningCount(), 1) << c.what;
        node->reset();
        // The jump from sample 1280 to 2048 does not matter once the reset has cleared the state.
        const std::vector<double> out = play(2048, 4);

        fresh(3.0, c.built, 2.0);
        EXPECT_EQ(play(2048, 4), out) << c.what;
    }
}

TEST_F(FilterIIRTest, AMissingGeneratorArrayIsLoggedAndTheInputPassesThrough)
{
    CAudioLogQueue::process().drain(); // records of earlier tests in this process
    LogCapture capture;
    fresh(3.0, 700.0, 2.0, "lost");
    const std::vector<double> out = play(0, 1);
    EXPECT_EQ(module().genArray(), nullptr);
    EXPECT_EQ(module().runningCount(), 0);
    EXPECT_EQ(out[5], noise[5] / 2147483648.0 - 1.0);
    // Log records are queued, so the message reaches the capture only with this drain.
    CAudioLogQueue::process().drain();
    EXPECT_EQ(capture.text(), "The 'gen-array' 'shared::audio.nowhere' not found. // plugin.node\n");
}

} // namespace
