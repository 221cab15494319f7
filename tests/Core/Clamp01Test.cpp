// The one rule for holding a value to the unit interval: NaN gives 0.

#include "Core/Clamp01.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(Clamp01, ValuesAreHeldToTheUnitIntervalAndNaNGivesZero)
{
    EXPECT_EQ(kep::clamp01(0.25), 0.25);
    EXPECT_EQ(kep::clamp01(-3.0), 0.0);
    EXPECT_EQ(kep::clamp01(1.5), 1.0);
    EXPECT_EQ(kep::clamp01(std::numeric_limits<double>::infinity()), 1.0);
    EXPECT_EQ(kep::clamp01(-std::numeric_limits<double>::infinity()), 0.0);
    EXPECT_EQ(kep::clamp01(std::numeric_limits<double>::quiet_NaN()), 0.0);
    EXPECT_TRUE(std::signbit(kep::clamp01(-0.0))) << "the sign of a zero is kept";
}

} // namespace
