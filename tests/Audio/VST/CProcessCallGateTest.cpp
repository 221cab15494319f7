// The process gate on one thread: which calls pass as it is shut, opened and closed by nested
// sections, the closers' turn taken again inside its own, and the teardown's shutting of them all.
// (Waiting for calls inside other threads: CAudioWrapperVST3TeardownConcurrencyTest.)

#include "Audio/VST/CProcessCallGate.h"

#include <gtest/gtest.h>

namespace glent::test {
namespace {

using kep::CProcessCallGate;

bool passesGate(CProcessCallGate& gate)
{
    const CProcessCallGate::CPass pass(gate);
    return static_cast<bool>(pass);
}

TEST(CProcessCallGate, CallsPassOnlyWhileTheGateIsNeitherShutNorClosedByASection)
{
    CProcessCallGate gate;
    EXPECT_FALSE(passesGate(gate)) << "a new gate is shut";
    gate.open();
    EXPECT_TRUE(passesGate(gate));
    {
        const CProcessCallGate::CPass pass(gate);
        EXPECT_EQ(gate.callsInside(), 1);
    }
    EXPECT_EQ(gate.callsInside(), 0);

    // Shutting twice counts once: one open lets calls in again.
    EXPECT_TRUE(gate.shut("test"));
    EXPECT_TRUE(gate.shut("test"));
    {
        const CProcessCallGate::CPass turnedAway(gate);
        EXPECT_FALSE(turnedAway);
        EXPECT_EQ(gate.callsInside(), 0) << "a call turned away counts for nothing";
    }
    gate.open();
    EXPECT_TRUE(passesGate(gate));

    // Sections nest, and an open inside one lets nothing in before the last has ended.
    {
        const CProcessCallGate::CExclusion outer(gate, "test");
        EXPECT_TRUE(outer.isExclusive());
        {
            const CProcessCallGate::CExclusion inner(gate, "test");
            EXPECT_TRUE(inner.isExclusive());
        }
        EXPECT_FALSE(passesGate(gate)) << "the outer section still closes it";
        EXPECT_TRUE(gate.shut("test"));
        gate.open();
        EXPECT_FALSE(passesGate(gate));
    }
    EXPECT_TRUE(passesGate(gate));

    // A section over a shut gate leaves it shut.
    EXPECT_TRUE(gate.shut("test"));
    {
        const CProcessCallGate::CExclusion section(gate, "test");
        EXPECT_TRUE(section.isExclusive());
    }
    EXPECT_FALSE(passesGate(gate));
    EXPECT_FALSE(gate.isOpen());
    gate.open();
    EXPECT_TRUE(gate.isOpen());
}

TEST(CProcessCallGate, TheClosersTurnIsTakenAgainOnTheThreadThatHoldsIt)
{
    CProcessCallGate gate;
    gate.open();
    const CProcessCallGate::CTurn turn(gate, "test");
    ASSERT_TRUE(turn);
    {
        // A host answering a notice with another such call, inside the first.
        const CProcessCallGate::CTurn again(gate, "test");
        EXPECT_TRUE(again);
        const CProcessCallGate::CExclusion section(gate, "test");
        EXPECT_TRUE(section.isExclusive());
        EXPECT_FALSE(passesGate(gate));
    }
    EXPECT_TRUE(passesGate(gate)) << "a turn alone keeps no call out";
}

TEST(CProcessCallGate, ShuttingAllRetiresEveryGateThatLivesForGood)
{
    CProcessCallGate first;
    CProcessCallGate second;
    first.open();
    second.open();
    std::size_t count = 0;
    {
        CProcessCallGate gone;
        gone.open();
        bool callsLeft = false;
        count = CProcessCallGate::shutAll("test", callsLeft);
        EXPECT_TRUE(callsLeft);
    }
    EXPECT_GE(count, 3u);
    for (CProcessCallGate* gate : {&first, &second}) {
        gate->open();
        EXPECT_FALSE(passesGate(*gate)) << "an instance's activation after the teardown";
        {
            const CProcessCallGate::CExclusion section(*gate, "test");
        }
        EXPECT_FALSE(gate->isOpen());
    }
    bool callsLeft = false;
    EXPECT_EQ(CProcessCallGate::shutAll("test", callsLeft), count - 1) << "a gate that went left the list";
}

} // namespace
} // namespace glent::test
