// A view in the middle of a colour-state morph painted into four sectors on four threads at once:
// each sector gets the pixels of a serial paint, and the shared colour set is only read.

#include "UI/ViewPaintTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace kep;
using glent::test::Pixel;

using ViewPaintConcurrencyTest = glent::test::PaintFixture;

TEST_F(ViewPaintConcurrencyTest, AMorphPaintedOnFourThreadsMatchesTheSerialPaint)
{
    glent::test::PaintView* v = paintView();
    ASSERT_TRUE(set(v, "opacity", "0.7").empty());
    ASSERT_EQ(v->handleViewAreaUpdate(CRectD{0, 0, 64, 16}, CRectD{0, 0, 64, 16}), nullptr);
    CViewStateSet* m = v->states();
    m->lookMorphRunning = 1;
    m->morphFactor = 0.3;
    m->targetLook.colorState = CString("hot");
    v->prepareColorStates();

    glent::test::expectFourThreadsPaintAsOne(v, 16, Pixel{10, 20, 30, 255});
}

} // namespace
