// The product's host state through its bundle: what one instance saves restores every value in a
// fresh instance and saves again bit for bit; damaged or foreign blocks are refused and change
// nothing.

#include "host/HostFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using glent::test::ProductPlugin;
using glent::vst3host::AudioData;

using glent::test::stateOf;
using glent::test::productValues;

// Edits as a host makes them: a program change on the controller, then automation points.
void edit(ProductPlugin& plugin)
{
    // The program comes first so that the points below have the last word on parameters 1, 13 and
    // 5. On a scale of 19 steps, 4/19 is step 4. A failed assertion only leaves this function; the
    // calling test goes on.
    ASSERT_EQ(plugin.controller()->setParamNormalized(999, 4.0 / 19.0), kResultOk);
    AudioData none;
    none.sampleRate = 48000;
    // Two channels without frames: the render has no audio to process and serves only to deliver
    // the points.
    none.channels.assign(2, {});
    glent::test::renderThrough(plugin, none, 512, kSample32, {{0, 1, 0.3}, {0, 13, 1.0}, {0, 5, 0.9}});
}

TEST(ProductState, SavedStateRestoresInAFreshInstanceAndSavesAgainBitForBit)
{
    ProductPlugin first;
    ASSERT_TRUE(first.ok()) << first.error();
    edit(first);
    const std::string saved = stateOf(first);
    ASSERT_GT(saved.size(), 16u);
    EXPECT_EQ(saved.substr(0, 4), "aprs");
    const std::vector<double> values = productValues(first);
    EXPECT_DOUBLE_EQ(values[1], 0.3);
    EXPECT_DOUBLE_EQ(values[16], 4.0 / 19.0);

    ProductPlugin second;
    ASSERT_TRUE(second.ok()) << second.error();
    std::string error;
    ASSERT_TRUE(second.instance().loadState(saved, error)) << error;
    const std::vector<double> restored = productValues(second);
    // Covers indices 0 to 15; index 16, which holds the program value, is not compared here.
    // Values may differ by rounding, while the comparison of saved bytes below allows no
    // difference at all.
    for (std::size_t i = 0; i < 16; ++i) {
        EXPECT_NEAR(restored[i], values[i], 1e-12) << "parameter " << i;
    }
    EXPECT_EQ(stateOf(second), saved);
}

TEST(ProductState, DamagedOrForeignBlocksAreRefusedAndChangeNothing)
{
    ProductPlugin plugin;
    ASSERT_TRUE(plugin.ok()) << plugin.error();
    edit(plugin);
    const std::string good = stateOf(plugin);
    const std::vector<double> values = productValues(plugin);
    // XOR with a non-zero constant changes the byte whatever it held, so no case can end up equal
    // to the good block.
    auto flipped = [&](std::size_t at) {
        std::string s = good;
        s[at] = static_cast<char>(s[at] ^ 0x5A);
        return s;
    };
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"four bytes", good.substr(0, 4)},
        {"cut short", good.substr(0, good.size() / 2)},
        {"length field", flipped(5)},
        {"checksum", flipped(9)},
        {"payload", flipped(good.size() - 3)},
        {"bank id", "abnk" + good.substr(4)},
        {"noise", std::string(300, '\x7f')},
    };
    for (const auto& [name, bytes] : cases) {
        std::string error;
        EXPECT_FALSE(plugin.instance().loadState(bytes, error)) << name;
        // One instance goes through all the cases, and the values are compared exactly. A block
        // that is refused only after some values were written fails here, even if those values are
        // close to the old ones.
        EXPECT_EQ(productValues(plugin), values) << name;
        EXPECT_EQ(stateOf(plugin), good) << name;
    }
    EXPECT_EQ(plugin.component()->setState(nullptr), kInvalidArgument);
    EXPECT_EQ(plugin.component()->getState(nullptr), kInvalidArgument);
}

} // namespace
