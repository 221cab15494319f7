/*
 * Paints a frame with borders, a centre and a titled caption on four threads and expects the
 * single-threaded result, with layout prepared beforehand.
 */
#include "UI/Controls/CFrame.h"

#include "UI/Controls/FrameTestSupport.h"

#include <gtest/gtest.h>

namespace glent::test {
namespace {

using FrameConcurrencyTest = FrameFixture;

TEST_F(FrameConcurrencyTest, SectorsPaintedOnFourThreadsMatchTheSerialPaint)
{
    kep::CView* caption = view(window, "cap", {{"title", "Hi"}});
    ASSERT_NE(caption, nullptr);
    // The gap of 5 + 10 + 5 pixels leaves top edge on both sides.
    place(caption, {20.0, 0.0, 10.0, 4.0});
    kep::CFrame* f = frame({{"has-borders", "true"}, {"has-center", "true"}, {"path-caption", "^.cap"}});
    ASSERT_NE(f, nullptr);
    place(f, {0.0, 0.0, 64.0, 12.0});
    ASSERT_TRUE(prepareFrame(f));
    expectFourThreadsPaintAsOne(f, 12, kControlBackground);
}

} // namespace
} // namespace glent::test
