// The output node publishes the graph's latency while its input formats change, and only then.

#include "Audio/Processes/CModOutput.h"

#include "Audio/CAudioEnv.h"
#include "Audio/TerminalTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace kep;
using namespace glent::test;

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
            feed(&pool, input, code, {0.0});
        }
        out->collectInputs();
        out->releaseInputs();
    };
    gather();
    EXPECT_EQ(env->latency, 100) << "the largest latency among the input channels";

    env->latency = 7;
    gather();
    EXPECT_EQ(env->latency, 7) << "no format change, no write";

    setChannels({channel(0, 0, 50)});
    gather();
    EXPECT_EQ(env->latency, 50);
}

} // namespace
