// Image slots: pixel snapping, clipping to the parent slot and to a sector's clip rectangle, the
// opaque rectangle in sector coordinates, and the two slots every view has from init on.

#include "UI/CImageSlot.h"

#include "UI/CSector.h"
#include "UI/ViewTestSupport.h"

#include <gtest/gtest.h>

namespace {

using kep::CImageSlot;
using kep::CIntRect;
using kep::CRectD;
using kep::CSector;

TEST(ImageSlotTest, EdgesSnapToTheNearest128thThenToThePixel)
{
    // 10.498 * 128 = 1343.74 rounds to 1344, which is exactly 10.5 and goes up to 11. 10.496 * 128
    // = 1343.49 rounds to 1343, just under 10.5, and gives 10. Negative halves round away from
    // zero.
    EXPECT_EQ(kep::snapEdge(10.498), 11);
    EXPECT_EQ(kep::snapEdge(10.496), 10);
    EXPECT_EQ(kep::snapEdge(-10.498), -11);
    // The right edge 0.4 + 10.2 = 10.6 snaps to 11 and the left to 0, so the width is 11;
    // vertically 11 - 1 leaves 10.
    EXPECT_EQ(kep::snapRect(CRectD{0.4, 0.6, 10.2, 10.0}), (CIntRect{0, 1, 11, 10})) << "sizes from snapped edges";
}

TEST(ImageSlotTest, ASlotIsClippedToItsParent)
{
    CImageSlot clip;
    clip.fullRect = CIntRect{10, 10, 100, 50};
    clip.clipToParent();
    // Without a parent the full rectangle is taken over unchanged.
    EXPECT_EQ(clip.rect, clip.fullRect);
    struct Case {
        CIntRect full;
        CIntRect expected;
    };
    // The clip spans x 10 to 110 and y 10 to 60. A slot without overlap keeps its own position,
    // but both its sizes become 0, even where one axis would overlap.
    const Case cases[] = {
        {{0, 0, 50, 50}, {10, 10, 40, 40}},
        {{100, 50, 30, 30}, {100, 50, 10, 10}},
        {{200, 20, 10, 10}, {200, 20, 0, 0}},
        {{110, 20, 10, 10}, {110, 20, 0, 0}}, // touching the edge only
    };
    for (const Case& c : cases) {
        CImageSlot slot;
        slot.parent = &clip;
        slot.fullRect = c.full;
        slot.clipToParent();
        EXPECT_EQ(slot.rect, c.expected);
    }
}

TEST(ImageSlotTest, ClippingToASectorGivesSectorCoordinates)
{
    CSector sector;
    sector.x = 240;
    sector.y = 144;
    // The clip rectangle is already in sector coordinates, while slots are not: the sector's
    // origin is subtracted from a slot before clipping.
    sector.clipRect = CIntRect{20, 10, 100, 50};
    struct Case {
        CIntRect slot;
        bool inside;
        CIntRect out;
    };
    const Case cases[] = {
        {{240 + 16, 144 + 20, 10, 5}, true, {20, 20, 6, 5}}, // starts 4 px left of the clip
        {{240, 144, 10, 100}, false, {}},                   // wholly left
        {{240 + 10, 144, 10, 100}, false, {}},              // touching the left edge
        {{240 + 30, 144 + 60, 10, 10}, false, {}},          // below
        {{0, 0, 1000, 1000}, true, {20, 10, 100, 50}},
    };
    for (const Case& c : cases) {
        CImageSlot slot;
        slot.rect = c.slot;
        // The -1 fill reveals any write: on a miss the output must stay as the caller left it.
        CIntRect out{-1, -1, -1, -1};
        EXPECT_EQ(kep::clipSlotToSector(slot, sector, out), c.inside);
        EXPECT_EQ(out, c.inside ? c.out : (CIntRect{-1, -1, -1, -1}));
    }

    CImageSlot slot;
    CIntRect out{-1, -1, -1, -1};
    EXPECT_FALSE(kep::getSlotRectInSector(slot, sector, out));
    EXPECT_EQ(out, (CIntRect{-1, -1, -1, -1}));
    slot.hasOpaqueRect = 1;
    slot.opaqueRect = CIntRect{250, 150, 30, 20};
    EXPECT_TRUE(kep::getSlotRectInSector(slot, sector, out));
    // The rectangle is only shifted, 250 - 240 = 10 and 150 - 144 = 6. It is not clipped, as x =
    // 10 lies left of the clip's 20.
    EXPECT_EQ(out, (CIntRect{10, 6, 30, 20}));
}

class ViewImageSlotTest : public glent::test::ViewFixture {};

TEST_F(ViewImageSlotTest, EveryViewHasTheClipAndTheViewSlot)
{
    glent::test::RecordingView* v = view(window, "v");
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->getImageSlotCount(), 2);
    EXPECT_EQ(v->getImageSlot(0)->parent, nullptr);
    EXPECT_EQ(v->getImageSlot(1)->parent, v->getImageSlot(0));
    EXPECT_EQ(v->addImageSlot(), 2);
    // Slots added later hang on the clip slot 0 too, not on the view slot 1.
    EXPECT_EQ(v->getImageSlot(2)->parent, v->getImageSlot(0));
}

} // namespace
