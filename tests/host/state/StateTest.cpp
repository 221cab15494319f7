// State: a round trip restores every value in another instance, and garbage is refused without
// changing anything.

#include "host/HostFixture.h"
#include "Renderer.h"

#include "Vst3/hosting/MemoryStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// Sets gain and bypass through a process call without audio, as a host's automation would.
void setValues(glent::test::GainPlugin& plugin, double gain, double bypass)
{
    // No frames, so the render only hands over the two points, both at sample 0: id 0 is the gain
    // and id 1 the bypass.
    glent::vst3host::AudioData none;
    none.sampleRate = 48000;
    none.channels.assign(2, {});
    glent::vst3host::RenderOptions options;
    options.points = {{0, 0, gain}, {0, 1, bypass}};
    glent::vst3host::AudioData ignored;
    std::string error;
    ASSERT_TRUE(glent::vst3host::Renderer::render(plugin.instance(), none, options, ignored, error, nullptr)) << error;
}

using glent::test::stateOf;

TEST(State, RoundTripRestoresEveryValueInAnotherInstance)
{
    glent::test::GainPlugin first;
    ASSERT_TRUE(first.ok()) << first.error();
    // Both values differ from the defaults of 0.5 and 0, so a load that did nothing could not
    // pass.
    setValues(first, 0.125, 1.0);
    const std::string saved = stateOf(first);
    // Four bytes of magic, four of version, eight of gain and one of bypass.
    EXPECT_EQ(saved.size(), 17u);

    glent::test::GainPlugin second;
    ASSERT_TRUE(second.ok()) << second.error();
    std::string error;
    ASSERT_TRUE(second.instance().loadState(saved, error)) << error;
    // Loading must reach the controller's parameters too, not only the values used for processing.
    EXPECT_DOUBLE_EQ(second.controller()->getParamNormalized(0), 0.125);
    EXPECT_DOUBLE_EQ(second.controller()->getParamNormalized(1), 1.0);
    EXPECT_EQ(stateOf(second), saved);

    // The controller's own state calls serve the same block in a single-component effect.
    auto stream = IPtr<MemoryStream>::adopt(new MemoryStream);
    ASSERT_EQ(second.controller()->getState(stream.get()), kResultOk);
    EXPECT_EQ(stream->bytes(), saved);
}

TEST(State, GarbageIsRefusedAndChangesNothing)
{
    glent::test::GainPlugin plugin;
    ASSERT_TRUE(plugin.ok()) << plugin.error();
    setValues(plugin, 0.75, 0.0);
    const std::string good = stateOf(plugin);
    // The positions follow the state layout: 0 is the first magic byte, 4 the low byte of the
    // little-endian version, and 16 the bypass.
    auto withByte = [&](std::size_t pos, char value) {
        std::string s = good;
        s[pos] = value;
        return s;
    };
    auto withGain = [&](double gain) {
        std::string s = good;
        // The gain starts at offset 8, behind magic and version. The copy uses the machine's own
        // byte order, which matches the block on a little-endian machine.
        std::memcpy(s.data() + 8, &gain, sizeof(gain));
        return s;
    };
    // The edited cases each spoil one field and keep the rest valid, so each needs its own check.
    // NaN is neither below 0 nor above 1, so a test for those two alone would let it in. The last
    // case has the right length, 4 plus 13 bytes, but a foreign id.
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"short", good.substr(0, 16)},
        {"wrong magic", withByte(0, 'X')},
        {"newer version", withByte(4, 2)},
        {"bypass out of range", withByte(16, 2)},
        {"gain above 1", withGain(1.5)},
        {"negative gain", withGain(-0.1)},
        {"NaN gain", withGain(std::numeric_limits<double>::quiet_NaN())},
        {"another block", std::string("aprs") + std::string(13, '\0')},
    };
    for (const auto& [name, bytes] : cases) {
        std::string error;
        EXPECT_FALSE(plugin.instance().loadState(bytes, error)) << name;
        // The same instance takes every case in turn, and 0.75 is not the default, so both a
        // partial load and a reset to defaults would show.
        EXPECT_EQ(stateOf(plugin), good) << name;
        EXPECT_DOUBLE_EQ(plugin.controller()->getParamNormalized(0), 0.75) << name;
    }
    EXPECT_EQ(plugin.component()->setState(nullptr), kInvalidArgument);
    EXPECT_EQ(plugin.component()->getState(nullptr), kInvalidArgument);
}

} // namespace
