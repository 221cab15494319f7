/*
 * Paints one prepared level meter frame at window scale 2 on four threads and expects the same
 * picture as one serial paint gives.
 */
#include "UI/Controls/CLevelMeterSimple.h"

#include "UI/Controls/LevelMeterSimpleTestSupport.h"

#include <gtest/gtest.h>

namespace glent::test {
namespace {

using LevelMeterSimpleConcurrencyTest = LevelMeterSimpleFixture;

TEST_F(LevelMeterSimpleConcurrencyTest, SectorsPaintedOnFourThreadsMatchTheSerialPaint)
{
    setWindowScale(2.0);
    ASSERT_NE(meter("0;-6;-12"), nullptr);
    feed(0, -3.0, 1.0);
    place(last, {0.0, 0.0, 20.0, 36.0});
    ASSERT_TRUE(prepareFrame(last));
    expectFourThreadsPaintAsOne(last, 36, kControlBackground);
}

} // namespace
} // namespace glent::test
