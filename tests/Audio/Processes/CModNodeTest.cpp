// The join node: what its port combines goes to every output link by reference.

#include "Audio/Processes/CModNode.h"

#include "Audio/TerminalTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace kep;
using namespace glent::test;

// The definition has no parameters, so the tests see only how the port combines its links and
// passes the result on.
class NodeTest : public TerminalFixture {
protected:
    void SetUp() override
    {
        TerminalFixture::SetUp();
        loadDefinitions(R"(<audio:modNode obj:name="join"/>)");
    }
};

TEST_F(NodeTest, TwoIncomingLinksReachEveryOutputLinkCombined)
{
    auto* join = makeProcess<CModNode>("join", {channel(0, 0, 10), channel(1, 2, 10)});
    // The second link joins the same port but carries only channel 0. Channel 0 therefore has two
    // sources to add, while channel 1 has one.
    CAudioProcessLink* other = join->addLink(0, 0);
    const CAudioChannelFormat otherChannels[] = {channel(0, 0, 10)};
    other->setFormat(otherChannels, 1, 48000.0);
    TestNode second(&pool);
    join->connectOutputs(&second, 0, 0);

    runSubBlock();
    feed(&pool, input, 0, {1.0, 2.0});
    double* alone = feed(&pool, input, 1, {5.0, 6.0});
    feed(&pool, other, 0, {10.0, 20.0});
    join->process();
    // The pointer is compared before the receiving nodes run, while their links hold the entries.
    // Channel 1 needs no sum, so both receivers must see the very buffer that was fed.
    EXPECT_EQ(sink->port0()->links[0]->entryForCode(1)->buffer, alone) << "no copy";
    EXPECT_EQ(second.port0()->links[0]->entryForCode(1)->buffer, alone);
    sink->process();
    second.process();

    ASSERT_EQ(join->outputChannelCount(), 2);
    EXPECT_EQ(join->outputFormat()[1].group, 2);
    EXPECT_EQ(join->outputFormat()[1].latency, 10);
    // Channel 0 is the sum, 1 + 10 and 2 + 20; channel 1 arrives as it was.
    const Block expected{{11.0, 22.0}, {5.0, 6.0}};
    EXPECT_EQ(sink->port0Block, expected);
    EXPECT_EQ(second.port0Block, expected);
}

} // namespace
