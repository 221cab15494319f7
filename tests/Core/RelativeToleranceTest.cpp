// The one rule for equal doubles: a relative tolerance for numbers, and values that are not
// finite equal only themselves.

#include "Core/RelativeTolerance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(RelativeTolerance, NumbersWithinTheToleranceAreEqualAndNonFiniteValuesOnlyThemselves)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double a, b;
        bool equal;
    };
    const Case cases[] = {
        {1.0, std::nextafter(1.0, 2.0), true},
        {1.0, 1.0 + 1e-15, false},
        {0.0, -0.0, true},
        {0.0, 1e-300, false},
        {1e300, 1e300 * (1.0 + 2e-16), true},
        {nan, nan, true},
        {nan, 0.0, false},
        {inf, inf, true},
        {inf, -inf, false},
        {inf, 1e308, false},
        {-inf, nan, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " " << c.b);
        EXPECT_EQ(kep::nearlyEqual(c.a, c.b), c.equal);
        EXPECT_EQ(kep::nearlyEqual(c.b, c.a), c.equal);
    }
}

} // namespace
