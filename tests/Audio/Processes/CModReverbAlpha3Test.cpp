// The reverb node's update steps and block: channel choice, what each parameter change touches
// (damping at once, structure ramped with routing at once, complexity rebuilds and clears), the
// damping-mode flags, several output links, and a steady state that neither allocates nor waits.

#include "Audio/Processes/CModReverbAlpha3.h"

#include "Audio/Processes/ReverbNodeTestSupport.h"
#include "support/AudioThreadWatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using glent::test::ReverbNodeHarness;
using glent::test::reverbNoise;
using kep::CModReverbAlpha3;

constexpr int kLanes = kep::CReverbKernelGroup::kLanes;

bool anyNonZero(const std::vector<double>& v)
{
    return std::any_of(v.begin(), v.end(), [](double x) { return x != 0.0; });
}

bool sameBits(const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

TEST(CModReverbAlpha3, FirstBlockFormatsOutputsAndBuildsDefaultKernels)
{
    ReverbNodeHarness h(48000);
    const auto out = h.render(2048, 512);
    EXPECT_EQ(h.node->outputChannelCount(), 2);
    EXPECT_EQ(h.node->outputSampleRate(), 48000);
    EXPECT_EQ(h.node->outputFormat()[0].code, 0);
    EXPECT_EQ(h.node->outputFormat()[1].code, 1);
    EXPECT_EQ(h.kernels().unitCount, 16); // complexity 6 without a source
    ASSERT_EQ(out[0].size(), 2048u);
    EXPECT_TRUE(anyNonZero(out[0]));
    EXPECT_TRUE(anyNonZero(out[1]));
    EXPECT_FALSE(sameBits(out[0], out[1]));
}

TEST(CModReverbAlpha3, SingleInputChannelFeedsBothInputKernels)
{
    ReverbNodeHarness mono(48000, 1);
    ReverbNodeHarness stereo(48000, 2);
    for (ReverbNodeHarness* h : {&mono, &stereo}) {
        h->set(CModReverbAlpha3::kComplexity, 1);
    }
    const std::vector<double> x = reverbNoise(4096, 7);
    for (std::int32_t at = 0; at < 4096; at += 512) {
        const std::vector<double> part(x.begin() + at, x.begin() + at + 512);
        const auto a = mono.block(part, {});
        const auto b = stereo.block(part, part);
        ASSERT_TRUE(sameBits(a[0], b[0])) << at;
        ASSERT_TRUE(sameBits(a[1], b[1])) << at;
    }
    EXPECT_EQ(mono.node->input0Channel(), 0);
    EXPECT_EQ(mono.node->input1Channel(), 0);
    EXPECT_EQ(stereo.node->input1Channel(), 1);
}

TEST(CModReverbAlpha3, DampHiAloneLeavesDelaysAndRampUntouched)
{
    // Both nodes start a structure ramp (new variation); one also gets a new damp-hi halfway through.
    ReverbNodeHarness a(44100), b(44100);
    for (ReverbNodeHarness* h : {&a, &b}) {
        h->set(CModReverbAlpha3::kComplexity, 2);
        h->set(CModReverbAlpha3::kFbMode, 1);
        h->render(1024, 256);
        h->set(CModReverbAlpha3::kVariation, 4);
        h->render(256, 64, 5);
    }
    ASSERT_TRUE(a.kernels().isRamping);
    const double coefBefore = a.kernels().units[0].dampCoef[1][0];
    a.set(CModReverbAlpha3::kDampHi, 3000);
    auto sameStructure = [&] {
        const kep::CReverbKernelGroup& ga = a.kernels();
        const kep::CReverbKernelGroup& gb = b.kernels();
        EXPECT_EQ(ga.isRamping, gb.isRamping);
        EXPECT_EQ(ga.isRampPending, gb.isRampPending);
        EXPECT_EQ(ga.rampRemaining, gb.rampRemaining);
        EXPECT_EQ(ga.rampSubCounter, gb.rampSubCounter);
        for (std::int32_t u = 0; u < ga.unitCount; ++u) {
            EXPECT_EQ(std::memcmp(ga.units[u].delay, gb.units[u].delay, sizeof ga.units[u].delay), 0) << u;
            EXPECT_EQ(std::memcmp(ga.units[u].tap, gb.units[u].tap, sizeof ga.units[u].tap), 0) << u;
            EXPECT_EQ(std::memcmp(&ga.ramps[u], &gb.ramps[u], sizeof ga.ramps[u]), 0) << u;
        }
    };
    a.render(64, 64, 9);
    b.render(64, 64, 9);
    EXPECT_NE(a.kernels().units[0].dampCoef[1][0], coefBefore);
    EXPECT_TRUE(a.kernels().isRamping);
    sameStructure();
    const auto outA = a.render(4096, 512, 11);
    const auto outB = b.render(4096, 512, 11);
    EXPECT_FALSE(sameBits(outA[0], outB[0]));
    sameStructure();
}

TEST(CModReverbAlpha3, ComplexityDownClearsTailAtOnceAndGoesOnWithFourUnits)
{
    ReverbNodeHarness h(48000);
    h.render(4800, 512);
    ASSERT_EQ(h.kernels().unitCount, 16);
    const std::vector<double> zeros(512, 0.0);

    ReverbNodeHarness control(48000);
    control.render(4800, 512);
    EXPECT_TRUE(anyNonZero(control.block(zeros, zeros)[0])); // a tail without the change

    h.set(CModReverbAlpha3::kComplexity, 0);
    const auto tail = h.block(zeros, zeros);
    EXPECT_EQ(h.kernels().unitCount, 4);
    EXPECT_FALSE(anyNonZero(tail[0]));
    EXPECT_FALSE(anyNonZero(tail[1]));
    const auto again = h.render(2048, 512, 3);
    EXPECT_TRUE(anyNonZero(again[0]));
    EXPECT_TRUE(anyNonZero(again[1]));
}

// Complexity moved again soon after a rebuild (host automation at many points) waits until the
// rebuild spacing has played, then takes the value current at that moment; a change that comes
// later than that is taken at once.
TEST(CModReverbAlpha3, ComplexityChangesCloserThanTheRebuildSpacingWait)
{
    ReverbNodeHarness h(48000);
    h.render(4800, 512);
    const std::vector<double> silence(64, 0.0);
    h.set(CModReverbAlpha3::kComplexity, 0);
    h.block(silence, silence);
    ASSERT_EQ(h.kernels().unitCount, 4);
    h.set(CModReverbAlpha3::kComplexity, 2);
    h.block(silence, silence);
    EXPECT_TRUE(h.node->isRebuildWaiting());
    h.set(CModReverbAlpha3::kComplexity, 3);
    std::int32_t played = 128;
    while (h.kernels().unitCount == 4 && played < 48000) {
        h.block(silence, silence);
        played += 64;
    }
    // The block that rebuilt was the first to start once the spacing had played.
    const auto spacing = static_cast<std::int32_t>(CModReverbAlpha3::kMinRebuildSeconds * 48000);
    EXPECT_EQ(played - 64, (spacing + 63) / 64 * 64);
    EXPECT_EQ(h.kernels().unitCount, 10);
    EXPECT_FALSE(h.node->isRebuildWaiting());

    h.render(spacing, 512);
    h.set(CModReverbAlpha3::kComplexity, 1);
    h.block(silence, silence);
    EXPECT_EQ(h.kernels().unitCount, 6);
}

// A reset (processing stopped) leaves no tail to keep rebuilds apart in: a complexity change soon
// after a rebuild and a reset, the value moved or only written again (a host that loads a state
// once more after it restarted processing), is built before the first block, and a click then
// keeps its tail.
TEST(CModReverbAlpha3, AComplexityChangeAfterAResetIsBuiltBeforeTheFirstBlock)
{
    for (const double complexity : {0.0, 3.0}) {
        SCOPED_TRACE(complexity);
        ReverbNodeHarness h(48000);
        h.render(4800, 512);
        h.set(CModReverbAlpha3::kComplexity, 0);
        const std::vector<double> silence(64, 0.0);
        h.block(silence, silence);
        ASSERT_EQ(h.kernels().unitCount, 4);
        h.node->reset();

        h.set(CModReverbAlpha3::kComplexity, complexity);
        std::vector<double> click(64, 0.0);
        click[0] = 1.0;
        h.block(click, click);
        EXPECT_EQ(h.kernels().unitCount, static_cast<std::int32_t>(2 * complexity + 4));
        EXPECT_FALSE(h.node->isRebuildWaiting());
        const auto spacing = static_cast<std::int32_t>(CModReverbAlpha3::kMinRebuildSeconds * 48000);
        std::array<std::vector<double>, 2> tail;
        for (std::int32_t played = 64; played <= 2 * spacing; played += 64) {
            tail = h.block(silence, silence);
        }
        EXPECT_TRUE(anyNonZero(tail[0]));
        EXPECT_TRUE(anyNonZero(tail[1]));
    }
}

TEST(CModReverbAlpha3, VariationRampsDelaysAndSwitchesRoutingAtOnce)
{
    ReverbNodeHarness h(48000);
    h.set(CModReverbAlpha3::kComplexity, 2);
    h.set(CModReverbAlpha3::kFbMode, 1);
    h.render(1024, 256);
    const kep::CReverbKernelGroup before = h.kernels();

    h.set(CModReverbAlpha3::kVariation, 2);
    h.render(1, 1); // one sample: no ramp step yet
    const kep::CReverbKernelGroup& g = h.kernels();
    ASSERT_TRUE(g.isRamping);
    bool routingChanged = false;
    for (std::int32_t u = 0; u < g.unitCount; ++u) {
        EXPECT_EQ(std::memcmp(g.units[u].delay, before.units[u].delay, sizeof g.units[u].delay), 0) << u;
        routingChanged = routingChanged ||
                         std::memcmp(g.units[u].exchangeRead, before.units[u].exchangeRead,
                                     sizeof g.units[u].exchangeRead) != 0;
    }
    EXPECT_TRUE(routingChanged);

    h.render(48000 / 10, 512); // past the ramp of about 25 ms
    EXPECT_FALSE(g.isRamping);
    int delaysChanged = 0;
    for (std::int32_t u = 0; u < g.unitCount; ++u) {
        for (int line = 0; line < 3; ++line) {
            for (int l = 0; l < kLanes; ++l) {
                EXPECT_EQ(g.units[u].delay[line][l], g.ramps[u].delayTarget[line][l]);
                delaysChanged += g.units[u].delay[line][l] != before.units[u].delay[line][l];
            }
        }
    }
    EXPECT_GT(delaysChanged, g.unitCount * 3 * kLanes / 2);
}

TEST(CModReverbAlpha3, FbModeTwoAndThreeGiveOneStructureAnyNonZeroExchanges)
{
    std::vector<double> outputs[4];
    for (int fb = 0; fb < 4; ++fb) {
        ReverbNodeHarness h(44100);
        h.set(CModReverbAlpha3::kComplexity, 1);
        h.set(CModReverbAlpha3::kFbMode, fb);
        outputs[fb] = h.render(4096, 512)[0];
        for (std::int32_t u = 0; u < h.kernels().unitCount; ++u) {
            for (int l = 0; l < kLanes; ++l) {
                EXPECT_EQ(h.kernels().units[u].exchangeMode[l] != 0, fb != 0) << fb << " " << u;
            }
        }
    }
    EXPECT_TRUE(sameBits(outputs[2], outputs[3]));
    EXPECT_FALSE(sameBits(outputs[1], outputs[2]));
    EXPECT_FALSE(sameBits(outputs[0], outputs[1]));
}

TEST(CModReverbAlpha3, DampModeSetsTheLineFlags)
{
    struct Case {
        double mode;
        bool line1Damped, line2Damped;
    };
    const Case cases[] = {{0, false, false}, {1, true, false}, {1.4, true, false}, {2, true, true},
                          {2.5, false, false}, {3, false, false}, {-1, false, false}};
    for (const Case& c : cases) {
        ReverbNodeHarness h(44100);
        h.set(CModReverbAlpha3::kComplexity, 0);
        h.set(CModReverbAlpha3::kDampMode, c.mode);
        h.render(64, 64);
        for (std::int32_t u = 0; u < h.kernels().unitCount; ++u) {
            for (int l = 0; l < kLanes; ++l) {
                EXPECT_EQ(h.kernels().units[u].bypassDamp1[l] == 0, c.line1Damped) << c.mode;
                EXPECT_EQ(h.kernels().units[u].bypassDamp2[l] == 0, c.line2Damped) << c.mode;
            }
        }
    }
}

TEST(CModReverbAlpha3, OutOfRangeAndNonNumberParametersStayUsable)
{
    // Complexity beyond the units a kernel holds is kept at 64 units; values that are not finite
    // numbers read as the slot's default, so the output stays finite; integer parameters far out of
    // any range convert without overflow (the sanitizer builds check the conversions).
    ReverbNodeHarness h(44100);
    h.set(CModReverbAlpha3::kComplexity, 1e9);
    h.render(64, 64);
    EXPECT_EQ(h.kernels().unitCount, kep::CReverbKernel::kMaxUnits);
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    for (std::int32_t s = 0; s < CModReverbAlpha3::kSlotCount; ++s) {
        h.set(s, s % 2 == 0 ? nan : -inf);
        EXPECT_EQ(h.node->slotValue(s), CModReverbAlpha3::kSlotDefaults[s]) << s;
    }
    const auto out = h.render(2048, 512);
    EXPECT_EQ(h.kernels().unitCount, 16);
    for (const auto& c : out) {
        EXPECT_TRUE(std::all_of(c.begin(), c.end(), [](double x) { return std::isfinite(x); }));
        EXPECT_TRUE(anyNonZero(c));
    }
    for (const double v : {3e12, -3e12}) {
        h.set(CModReverbAlpha3::kVariation, v);
        h.set(CModReverbAlpha3::kFbMode, v);
        h.set(CModReverbAlpha3::kDampMode, v);
        h.render(64, 64);
        EXPECT_NE(h.kernels().units[0].exchangeMode[0], 0);
        EXPECT_NE(h.kernels().units[0].bypassDamp1[0], 0);
    }
}

TEST(CModReverbAlpha3, StructureValuesBeyondTheirRangesKeepTheOutputFinite)
{
    // Room size, ambience and variation reach the kernels within their parameters' ranges, so a
    // value outside them (a host or preset that does not hold to the ranges) gives the structure of
    // the nearest end of the range.
    struct StructureCase {
        double roomSize;
        double ambience;
        double variation;
        double sameAsRoomSize;
        double sameAsAmbience;
        double sameAsVariation;
    };
    const StructureCase cases[] = {
        {-1.0, -1.0, 2147483648.0, 0.0, 0.0, 9.0},
        {5.0, 5.0, 100000.0, 1.0, 1.0, 9.0},
        {3.0, -0.5, -7.0, 1.0, 0.0, 1.0},
    };
    for (const StructureCase& c : cases) {
        const auto render = [](double roomSize, double ambience, double variation) {
            ReverbNodeHarness h(44100);
            h.set(CModReverbAlpha3::kRoomSize, roomSize);
            h.set(CModReverbAlpha3::kAmbience, ambience);
            h.set(CModReverbAlpha3::kVariation, variation);
            return h.render(8192, 512);
        };
        const auto out = render(c.roomSize, c.ambience, c.variation);
        for (const auto& channel : out) {
            EXPECT_TRUE(std::all_of(channel.begin(), channel.end(), [](double x) { return std::isfinite(x); }))
                << c.roomSize << " " << c.ambience << " " << c.variation;
        }
        const auto clamped = render(c.sameAsRoomSize, c.sameAsAmbience, c.sameAsVariation);
        for (std::size_t ch = 0; ch < out.size(); ++ch) {
            EXPECT_TRUE(sameBits(out[ch], clamped[ch])) << c.roomSize << " " << c.ambience << " " << c.variation;
        }
    }
}

TEST(CModReverbAlpha3, EveryOutputLinkGetsTheSameBlock)
{
    ReverbNodeHarness h(48000);
    glent::test::TestNode second(&h.pool);
    h.node->connectOutputs(&second, 0, 0);
    const auto first = h.render(512, 512);
    second.process();
    ASSERT_EQ(second.port0Block.size(), 2u);
    EXPECT_TRUE(sameBits(second.port0Block[0], first[0]));
    EXPECT_TRUE(sameBits(second.port0Block[1], first[1]));
    h.node->disconnectOutputs(&second, 0, 0);
}

TEST(CModReverbAlpha3, SteadyProcessingNeitherAllocatesNorWaits)
{
    // Only the node's block is watched; the values are written to the slots' storages between
    // blocks, as the collector does off the node's work.
    ReverbNodeHarness h(48000);
    const std::vector<double> l = reverbNoise(512, 1), r = reverbNoise(512, 2);
    glent::test::AudioThreadWatch watch;
    auto watchedBlock = [&] {
        glent::test::feed(&h.pool, h.input, 0, l);
        glent::test::feed(&h.pool, h.input, 1, r);
        watch.restart();
        h.node->process();
        const std::string seen = watch.clean() ? std::string() : watch.describe();
        h.sink->process();
        return seen;
    };
    // Processing starts at the lowest complexity, so every rise below asks for more units than are
    // in use.
    h.set(CModReverbAlpha3::kComplexity, 0);
    watchedBlock(); // the first update takes the kernels' buffers,
    watchedBlock(); // the first blocks their output and scratch buffers

    const double sweep[][2] = {{CModReverbAlpha3::kDampLo, 300},  {CModReverbAlpha3::kDampHi, 2500},
                               {CModReverbAlpha3::kRoomSize, 0.1}, {CModReverbAlpha3::kAmbience, 0.9},
                               {CModReverbAlpha3::kDampMode, 2},   {CModReverbAlpha3::kFbMode, 3},
                               {CModReverbAlpha3::kPredelay, 0.2}, {CModReverbAlpha3::kVariation, 9},
                               {CModReverbAlpha3::kComplexity, 0}, {CModReverbAlpha3::kComplexity, 3},
                               {CModReverbAlpha3::kComplexity, 6}};
    for (const auto& s : sweep) {
        h.set(static_cast<std::int32_t>(s[0]), s[1]);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(watchedBlock(), "") << "slot " << s[0] << " = " << s[1] << ", block " << i;
        }
    }

    // Beyond the units held in reserve (a slot driven past the parameter's range) the kernels take
    // new buffers, and the counters see it.
    h.set(CModReverbAlpha3::kComplexity, 7);
    EXPECT_NE(watchedBlock(), "");
    EXPECT_EQ(h.kernels().unitCount, 18);
    EXPECT_EQ(watchedBlock(), "");
}

} // namespace
