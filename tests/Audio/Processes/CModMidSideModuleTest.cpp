// The mid/side stage: width and loudness gains, pass-through at unchanged width, polarity, mutes,
// pans and the processing variant of each mode.

#include "Audio/Processes/CModMidSide.h"

#include "Audio/TerminalTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

using namespace kep;
using namespace glent::test;

using Variant = CModMidSideModule::Variant;

// The position in this array is the slot index, and kDefaults holds the default at the same
// position. Add or move entries in both arrays together.
const char* const kSlots[] = {"mode",     "mix",       "swap",    "mid-180",  "mid-gain", "mid-mute",
                              "mid-pan",  "side-gain", "side-mute", "side-pan", "side-180", "stereo"};
const char* const kDefaults[] = {"2", "0.5", "0", "0", "1", "0", "0", "1", "0", "0", "0", "1"};

// Builds a mid/side node from generated definitions and runs blocks of a few samples through it.
// stereo() is the main path: new node, defaults, the test's values, one block, and the output as
// the sink received it. module() then shows the gains and the variant chosen for that block.
class MidSideTest : public TerminalFixture {
protected:
    void SetUp() override
    {
        TerminalFixture::SetUp();
        std::string params;
        // Each pass writes two elements: a param-alloc that ties index i to a name, and the
        // parameter of that name with its default. The index alone decides which slot reads the
        // parameter.
        for (int i = 0; i < 12; ++i) {
            params += std::string(R"(<audio:param-alloc obj:name="a)") + std::to_string(i) + R"(" index=")" +
                      std::to_string(i) + R"(" param-name=")" + kSlots[i] + R"("/><audio:param obj:name=")" +
                      kSlots[i] + R"(" element-size="1" converter="shared::audio.paramcvt.real" min-values="-4")" +
                      R"( max-values="4" def-values=")" + kDefaults[i] + R"(" is-global="true"/>)";
        }
        // "noise" takes its width from the stereo slot and "mix" from the mix slot. "unbound" has
        // no parameters, so its module runs on the values it uses when a slot is not bound.
        loadDefinitions(R"(<audio:modMidSide obj:name="noise" is-terminal-whole="true" is-noise="true">)" + params +
                        R"(</audio:modMidSide><audio:modMidSide obj:name="mix" is-terminal-whole="true">)" + params +
                        R"(</audio:modMidSide><audio:modMidSide obj:name="unbound" is-terminal-whole="true" )"
                        R"(is-noise="true"/>)");
    }
    CModMidSideModule& module() { return *static_cast<CModMidSideModule*>(node->moduleSlot(0).current); }
    // One block of the stereo pair (a, b) with the parameters set; what reached the sink.
    Block stereo(const char* def, const std::vector<std::pair<const char*, double>>& values)
    {
        makeNode<CModMidSide>(def, {channel(0), channel(1)});
        // The entries outlive the node: every slot starts from its default.
        for (int i = 0; i < 12; ++i) {
            set(kSlots[i], 0, std::stod(kDefaults[i]));
        }
        // These come after the defaults, so they win; of two values for the same name the later
        // one counts.
        for (const auto& [name, value] : values) {
            set(name, 0, value);
        }
        // The block holds one sample per channel, so the expected values apply from the first
        // sample after a change, with no ramp.
        return blockPer({{a}, {b}});
    }

    // The two values differ in size and sign, which keeps mid and side apart: the mid is (0.3 -
    // 0.7) / 2 = -0.2 and the side is (0.3 + 0.7) / 2 = 0.5.
    double a = 0.3;
    double b = -0.7;
};

TEST_F(MidSideTest, WidthSetsTheMidAndSideGains)
{
    struct Case {
        const char* def;
        const char* width;
        double value;
        double mid;
        double side;
    };
    // In "noise" a width of 1 is neutral, while in "mix" the neutral point is 0.5, with 0 leaving
    // only the mid and 1 only the side at double gain.
    for (const Case c : {Case{"noise", "stereo", 0.75, 1.1698, 0.8404}, Case{"noise", "stereo", 0.0, 1.5217, 0.3481},
                         Case{"noise", "stereo", 1.0, 1.0, 1.0}, Case{"mix", "mix", 0.0, 1.0, 0.0},
                         Case{"mix", "mix", 0.5, 1.0, 1.0}, Case{"mix", "mix", 1.0, 0.0, 2.0}}) {
        stereo(c.def, {{c.width, c.value}});
        // With no pan the left and right gains are equal, so all four are checked against two
        // numbers. The tolerance matches expected values rounded to four decimals.
        EXPECT_NEAR(module().midLeft(), c.mid, 5e-5) << c.def << " " << c.value;
        EXPECT_NEAR(module().midRight(), c.mid, 5e-5) << c.def << " " << c.value;
        EXPECT_NEAR(module().sideLeft(), c.side, 5e-5) << c.def << " " << c.value;
        EXPECT_NEAR(module().sideRight(), c.side, 5e-5) << c.def << " " << c.value;
    }
}

TEST_F(MidSideTest, UnchangedWidthPassesBothChannelsThrough)
{
    stereo("noise", {});
    // A second block on the same node, now with two samples. The comparison is exact because
    // inactive processing must not touch the samples.
    const Block out = blockPer({{a, 1.0}, {b, 2.0}});
    EXPECT_FALSE(module().isActive()) << "all four gains count as 1";
    EXPECT_EQ(out, (Block{{a, 1.0}, {b, 2.0}}));

    // Without slots the width reads 100 % as well (and the mode reads 0, encode).
    makeNode<CModMidSide>("unbound", {channel(0), channel(1)});
    const Block encoded = blockPer({{a}, {b}});
    // Mode 0 turns the pair into mid and side, so the outputs are -0.2 and 0.5.
    EXPECT_EQ(module().variant(), Variant::EncodeUnity);
    EXPECT_NEAR(encoded[0][0], (a + b) / 2, 1e-15);
    EXPECT_NEAR(encoded[1][0], (a - b) / 2, 1e-15);

    // A swap still takes effect on the pass-through.
    EXPECT_EQ(stereo("noise", {{"swap", 1.0}}), (Block{{b}, {a}}));
}

TEST_F(MidSideTest, PolarityMutesAndPans)
{
    // Worked out by hand from the inputs: d = -1.0 * -0.5 = 0.5 is the side and m = -0.7 + 0.5 =
    // -0.2 is the mid. Left is m + d and right is m - d.
    const double d = (b - a) * -0.5;
    const double m = b + d;
    EXPECT_EQ(stereo("noise", {{"mid-180", 1.0}}), (Block{{-a}, {-b}})) << "mid-180 at 100 % inverts both";

    // Mid muted: only the side is left, with the loudness correction at w = 0.5.
    const Block muted = stereo("noise", {{"mid-mute", 1.0}});
    EXPECT_NEAR(muted[0][0], d, 1e-12);
    EXPECT_NEAR(muted[1][0], -d, 1e-12);

    // A mid pan of +100 % removes the mid from the left output only.
    const Block panned = stereo("noise", {{"mid-pan", 1.0}});
    EXPECT_NEAR(panned[0][0], d, 1e-12);
    // The right output keeps both parts and so still equals b, which is -0.7.
    EXPECT_NEAR(panned[1][0], m - d, 1e-12);
    EXPECT_EQ(module().variant(), Variant::InlineUnequal);
    // The negative pan acts on the other output: left keeps m + d = 0.3 and right loses the side,
    // leaving m = -0.2.
    const Block sidePanned = stereo("noise", {{"side-pan", -1.0}});
    EXPECT_NEAR(sidePanned[0][0], m + d, 1e-12);
    EXPECT_NEAR(sidePanned[1][0], m, 1e-12);

    // Encode ignores the pans.
    stereo("noise", {{"mode", 0.0}, {"mid-pan", 1.0}});
    EXPECT_NEAR(module().midLeft(), 1.0, 1e-12);
}

TEST_F(MidSideTest, EachModeAndGainShapeHasItsVariant)
{
    const double d = (b - a) * -0.5;
    const double m = b + d;
    struct Case {
        std::vector<std::pair<const char*, double>> values;
        Variant variant;
        double out0;
        double out1;
    };
    const double g = 0.5;
    const double pan = 0.5;
    // The factor falls from 1 at no pan to 0 at full pan. At 0.5 the cosine is 0, so p = 0.5.
    const double p = 0.5 * (1.0 + std::cos(std::numbers::pi * pan)); // the panned side's factor
    // Encode puts the mid on output 0 and the side on output 1. Decode reads input a as mid and b
    // as side: with a side gain of 0.5 the outputs are 0.3 - 0.35 = -0.05 and 0.3 + 0.35 = 0.65. A
    // pan makes the left and right gains differ and selects an Unequal variant. Inline with
    // neutral gains is not in the table because it is inactive.
    const Case cases[] = {
        {{{"mode", 0}}, Variant::EncodeUnity, m, d},
        {{{"mode", 0}, {"mid-gain", g}}, Variant::Encode, m * g, d},
        {{{"mode", 1}}, Variant::DecodeUnity, b + a, a - b},
        {{{"mode", 1}, {"side-gain", g}}, Variant::DecodeEqual, b * g + a, a - b * g},
        {{{"mode", 1}, {"mid-pan", pan}}, Variant::DecodeUnequal, b + p * a, a - b},
        {{{"mode", 2}, {"mid-gain", g}}, Variant::InlineEqual, m * g + d, m * g - d},
        {{{"mode", 2}, {"side-pan", -pan}}, Variant::InlineUnequal, d + m, m - d * p},
    };
    for (const Case& c : cases) {
        const Block out = stereo("noise", c.values);
        EXPECT_EQ(module().variant(), c.variant) << static_cast<int>(c.variant);
        EXPECT_TRUE(module().isActive());
        EXPECT_NEAR(out[0][0], c.out0, 1e-12) << static_cast<int>(c.variant);
        EXPECT_NEAR(out[1][0], c.out1, 1e-12) << static_cast<int>(c.variant);
    }
}

TEST_F(MidSideTest, OneChannelTakesTheMonoGainAndFurtherChannelsPassUnchanged)
{
    // This run only puts the parameters back to their defaults; the mono node made next does not
    // reset them itself.
    stereo("mix", {});
    makeNode<CModMidSide>("mix", {channel(0)});
    set("mix", 0, 0.0);
    EXPECT_EQ(block({a}), Block{{a * 1.0}}) << "mix 0: M = 1";
    set("mid-gain", 0, 2.0);
    // The gain multiplies the mono mid gain of 1, so 0.3 becomes 0.6.
    EXPECT_EQ(block({a}), Block{{a * 2.0}});

    set("mid-gain", 0, 1.0);
    // The mid gain was put back to 1 first because its value outlives the node. Only the first two
    // channels form a pair; the third leaves as 0.25 although the pair is inverted.
    makeNode<CModMidSide>("noise", {channel(0), channel(1), channel(2)});
    set("mid-180", 0, 1.0);
    EXPECT_EQ(blockPer({{a}, {b}, {0.25}}), (Block{{-a}, {-b}, {0.25}}));
}

} // namespace
