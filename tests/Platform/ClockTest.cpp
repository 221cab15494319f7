// The wall clock: the system's real time unless a test installs its own.

#include "Platform/Clock.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

TEST(WallClockTest, FollowsTheRealTimeUntilAFakeStandsInForItsLifetime)
{
    const auto before = static_cast<std::int64_t>(std::time(nullptr));
    const std::int64_t now = kep::platform::wallClockSeconds();
    EXPECT_GE(now, before);
    EXPECT_LE(now, static_cast<std::int64_t>(std::time(nullptr)));
    {
        kep::platform::FakeWallClock fake(1704456000);
        EXPECT_EQ(kep::platform::wallClockSeconds(), 1704456000);
        fake.set(-5);
        EXPECT_EQ(kep::platform::wallClockSeconds(), -5);
    }
    EXPECT_GE(kep::platform::wallClockSeconds(), before);
}

} // namespace
