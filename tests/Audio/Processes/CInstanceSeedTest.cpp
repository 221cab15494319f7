// The instance seed source: known seeds after a restart, a start-up step that runs again after a
// stop, and the mixing that spreads nearby times and addresses apart.

#include "Audio/Processes/CInstanceSeed.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

namespace {

using kep::CInstanceSeed;

TEST(InstanceSeed, DrawsCountOnFromTheRestartValue)
{
    CInstanceSeed::restartAt(41);
    EXPECT_EQ(CInstanceSeed::draw(), 42u);
    EXPECT_EQ(CInstanceSeed::draw(), 43u);
    CInstanceSeed::restartAt(~std::uint64_t{0});
    EXPECT_EQ(CInstanceSeed::draw(), 0u) << "wraps around";
}

TEST(InstanceSeed, StartStopAndStartAgainRunTheStepCleanly)
{
    const bool wasInitialised = CInstanceSeed::isInitialised();
    for (int round = 0; round < 2; ++round) {
        CInstanceSeed::initInstanceSeed();
        EXPECT_TRUE(CInstanceSeed::isInitialised());
        const std::uint64_t a = CInstanceSeed::draw();
        EXPECT_EQ(CInstanceSeed::draw(), a + 1);
        CInstanceSeed::finalizeInstanceSeed();
        EXPECT_FALSE(CInstanceSeed::isInitialised());
        EXPECT_EQ(CInstanceSeed::draw(), a + 2) << "draws after unload still never repeat";
    }
    // A start without a stop keeps a single block (the leak checker of the sanitizer builds sees it).
    CInstanceSeed::initInstanceSeed();
    CInstanceSeed::initInstanceSeed();
    if (!wasInitialised) {
        CInstanceSeed::finalizeInstanceSeed();
    }
}

TEST(InstanceSeed, NearbyTimesAndAddressesGiveFarApartStartValues)
{
    const std::uint64_t h = CInstanceSeed::mixTime(1'700'000'000, 500'000);
    for (const std::uint64_t other :
         {CInstanceSeed::mixTime(1'700'000'000, 500'001), CInstanceSeed::mixTime(1'700'000'001, 500'000),
          CInstanceSeed::mixValue(h, 0x7f0000001000), CInstanceSeed::mixValue(h, 0x7f0000001010)}) {
        EXPECT_GE(std::popcount(h ^ other), 16) << std::hex << h << " " << other;
    }
    EXPECT_NE(CInstanceSeed::mixValue(h, 0x7f0000001000), CInstanceSeed::mixValue(h, 0x7f0000001010));
    EXPECT_EQ(CInstanceSeed::mixTime(1'700'000'000, 500'000), h) << "a pure function of its inputs";
}

} // namespace
