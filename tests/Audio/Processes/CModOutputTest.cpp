// The output node publishes the graph's latency while its input formats change, and only then,
// without waiting for another thread.

#include "Audio/Processes/CModOutput.h"

#include "Audio/CAudioEnv.h"
#include "Audio/TerminalTestSupport.h"
#include "support/AudioThreadWatch.h"

#include <gtest/gtest.h>

namespace {

using namespace kep;
using namespace glent::test;

// Tests call the input steps of the node directly instead of process(), since the latency is
// published while the inputs are collected.
class OutputTest : public TerminalFixture {
protected:
    void SetUp() override
    {
        TerminalFixture::SetUp();
        loadDefinitions(R"(<audio:modOutput obj:name="out"/>)");
    }
};

TEST_F(OutputTest, TheLatencyReachesTheEnvironmentOnFormatChangesOnly)
{
    auto* out = makeProcess<CModOutput>("out", {channel(0, 0, 100), channel(1, 0, 40)}, false);
    const auto gather = [&] {
        runSubBlock();
        for (std::int32_t code : codes) {
            // Each channel needs only one sample; the formats matter here, not the signal.
            feed(&pool, input, code, {0.0});
        }
        out->collectInputs();
        out->releaseInputs();
    };
    gather();
    EXPECT_EQ(env->latency.load(), 100) << "the largest latency among the input channels";

    // None of the channels has a latency of 7, so the value survives only if the next gather
    // writes nothing.
    env->latency = 7;
    gather();
    EXPECT_EQ(env->latency.load(), 7) << "no format change, no write";

    setChannels({channel(0, 0, 50)});
    // The watch starts after the channels were changed, so waits during that setup are not
    // counted.
    AudioThreadWatch watch;
    gather();
    EXPECT_EQ(env->latency.load(), 50);
    EXPECT_EQ(watch.lockWaits(), 0u) << "the block that publishes the latency takes no lock";
}

} // namespace
