// The wall clock: the system's real time unless a test installs its own.

#include "Platform/Clock.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

// The bounds read the same clock as the code under test: std::time reads a coarse clock that can
// lag the precise one by a tick, so it could still show the previous second after the clock under
// test has turned over.
std::int64_t wallClockTestRealSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<std::int64_t>(ts.tv_sec);
}

TEST(WallClockTest, FollowsTheRealTimeUntilAFakeStandsInForItsLifetime)
{
    const std::int64_t before = wallClockTestRealSeconds();
    const std::int64_t now = kep::platform::wallClockSeconds();
    EXPECT_GE(now, before);
    EXPECT_LE(now, wallClockTestRealSeconds());
    {
        kep::platform::FakeWallClock fake(1704456000);
        EXPECT_EQ(kep::platform::wallClockSeconds(), 1704456000);
        fake.set(-5);
        EXPECT_EQ(kep::platform::wallClockSeconds(), -5);
    }
    EXPECT_GE(kep::platform::wallClockSeconds(), before);
}

} // namespace
