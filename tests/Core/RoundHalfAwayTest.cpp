// The one rounding rule: halves away from zero, and integer conversions that report or saturate
// what does not fit, NaN included.

#include "Core/RoundHalfAway.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

// Puts each row's double through both kinds of conversion, in 32 and 64 bits, so that the two are
// held to one expected value: they agree when the rounded number fits, and otherwise one returns
// false while the other gives the nearest limit, or 0 for NaN.
TEST(RoundHalfAway, HalvesGoAwayFromZeroAndIntegersReportOrSaturateWhatDoesNotFit)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr std::int32_t i32min = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t i32max = std::numeric_limits<std::int32_t>::max();
    constexpr std::int64_t i64min = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t i64max = std::numeric_limits<std::int64_t>::max();
    struct Case {
        double x;
        bool fits32;         // tryRoundToInt32 succeeds
        std::int32_t held32; // roundToInt32 (and the value tryRoundToInt32 gives when it fits)
        bool fits64;
        std::int64_t held64;
    };
    // Rows sit on both sides of the limits: 2147483647.4 rounds to i32max and fits, 2147483647.5
    // rounds to 2147483648 and does not. In 64 bits the ends differ: -2^63 is i64min and fits, but
    // a double cannot hold i64max, so 2^63 is the first double past the upper end.
    const Case cases[] = {
        {2.5, true, 3, true, 3},
        {-2.5, true, -3, true, -3},
        {0.49, true, 0, true, 0},
        {-0.5, true, -1, true, -1},
        {2147483647.4, true, i32max, true, 2147483647},
        {2147483647.5, false, i32max, true, 2147483648},
        {-2147483648.4, true, i32min, true, -2147483648LL},
        {-2147483648.5, false, i32min, true, -2147483649LL},
        {9.2e18, false, i32max, true, 9200000000000000000LL},
        {9223372036854775808.0, false, i32max, false, i64max},
        {-9223372036854775808.0, false, i32min, true, i64min},
        {-1e19, false, i32min, false, i64min},
        {inf, false, i32max, false, i64max},
        {-inf, false, i32min, false, i64min},
        {nan, false, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        // No row expects 77, so a failed conversion that still stored a limit or 0 is noticed.
        std::int32_t out32 = 77;
        EXPECT_EQ(kep::tryRoundToInt32(c.x, out32), c.fits32);
        EXPECT_EQ(out32, c.fits32 ? c.held32 : 77) << "untouched when it does not fit";
        EXPECT_EQ(kep::roundToInt32(c.x), c.held32);
        std::int64_t out64 = 77;
        EXPECT_EQ(kep::tryRoundToInt64(c.x, out64), c.fits64);
        EXPECT_EQ(out64, c.fits64 ? c.held64 : 77);
        EXPECT_EQ(kep::roundToInt64(c.x), c.held64);
    }
    // NaN compares unequal even to itself, so EXPECT_EQ cannot be used here.
    EXPECT_TRUE(std::isnan(kep::roundHalfAwayFromZero(nan)));
    EXPECT_EQ(kep::roundHalfAwayFromZero(-inf), -inf);
    EXPECT_EQ(kep::roundHalfAwayFromZero(-1.5), -2.0);
}

} // namespace
