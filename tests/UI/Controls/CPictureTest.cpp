/*
 * Checks how a picture control places, tiles and measures its image, using small single-colour
 * images from two shared image sets. The fixture registers both sets before a test starts, and
 * picture() builds controls over the first. A test then either places a control and reads back the
 * image position and slot, or paints it and compares the pixels as rows of characters.
 */
#include "UI/Controls/CPicture.h"

#include "UI/CImageSlot.h"
#include "UI/Controls/ControlTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace glent::test {
namespace {

const Pixel kPictureInk{0, 150, 0, 255};
const Pixel kPictureTargetInk{0, 0, 150, 255};

// "shared::is.pic": image 0 is 4 x 2 pixels, the range "Big" (image 1) 20 x 10, the range "Hole"
// an empty slot (image 2); "shared::is.target": image 0 is 6 x 4 pixels.
class PictureTest : public ControlFixture {
protected:
    void SetUp() override
    {
        ControlFixture::SetUp();
        const auto solid = [](std::int32_t index, std::int32_t w, std::int32_t h, const Pixel& ink) {
            return TestImageSpec{index, w, h, {TestLayerSpec{4, 0, ink, {}}}};
        };
        // Index 2 is skipped, so the range "Hole" names a slot without an image, and image 3
        // behind it keeps that gap inside the set.
        ASSERT_NE(addImageSet(
                      "pic", {{solid(0, 4, 2, kPictureInk), solid(1, 20, 10, kPictureInk), solid(3, 1, 1, kPictureInk)},
                              {{"Big", 1, 1}, {"Hole", 2, 2}}}),
                  nullptr);
        ASSERT_NE(addImageSet("target", {{solid(0, 6, 4, kPictureTargetInk)}, {}}), nullptr);
    }

    // The caller's attributes follow the defaults, so a repeated name such as "crop" is in the
    // list twice; the crop test relies on the later entry taking effect.
    kep::CPicture* picture(const Attrs& attrs, const char* name = "pic")
    {
        Attrs all{{"image-set", "shared::is.pic"}, {"crop", "0"}};
        all.insert(all.end(), attrs.begin(), attrs.end());
        return control<kep::CPicture>("ui:picture", all, name);
    }

    std::vector<std::string> drawn(kep::CPicture* p, const kep::CRectD& total)
    {
        return pixelMap(*paintControl(p, total), {{kPictureInk, 'X'}});
    }
};

TEST_F(PictureTest, CropZeroUsesTheVisibleAreaAndABorderInsetsAnOwnSlot)
{
    setWindowScale(2.0);
    kep::CPicture* whole = picture({}, "whole");
    kep::CPicture* cropped = picture({{"crop", "TB2"}}, "cropped");
    ASSERT_NE(whole, nullptr);
    ASSERT_NE(cropped, nullptr);
    const kep::CRectD total{10.0, 20.0, 40.0, 30.0};
    place(whole, total);
    place(cropped, total);

    EXPECT_FALSE(whole->isCropped());
    EXPECT_EQ(whole->getImageSlotIndex(), 1);
    EXPECT_EQ(whole->getImageSlotCount(), 2);
    ASSERT_TRUE(cropped->isCropped());
    // The top moves to 20 + 2 * 2 = 24 and the height shrinks to 30 - 2 * 4 = 22, while x and
    // width stay at 10 and 40.
    const kep::CIntRect& slot = cropped->getImageSlot(cropped->getImageSlotIndex())->rect;
    EXPECT_EQ(slot, (kep::CIntRect{10, 24, 40, 22})); // 2 points at window scale 2 off top and bottom
    EXPECT_EQ(cropped->getImageY(), 24);
}

TEST_F(PictureTest, AlignmentWordsPlaceTheImageAndOthersMeanLeftAndTop)
{
    struct Case {
        const char* h;
        const char* v;
        std::int32_t x;
        std::int32_t y;
    };
    // The 4 x 2 image leaves 16 x 8 free in the 20 x 10 rectangle: half of that centres it, the
    // whole puts it right and bottom. "Center" and "middle" are not accepted words, as case and
    // spelling count.
    const Case cases[] = {
        {"left", "top", 0, 0},      {"center", "center", 8, 4}, {"right", "bottom", 16, 8},
        {"Center", "middle", 0, 0}, {"", "Bottom", 0, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "p" + std::to_string(n++);
        kep::CPicture* p = picture({{"pic-alignment-h", c.h}, {"pic-alignment-v", c.v}}, name.c_str());
        ASSERT_NE(p, nullptr);
        place(p, {0.0, 0.0, 20.0, 10.0});
        EXPECT_EQ(p->getImageX(), c.x) << c.h << " " << c.v;
        EXPECT_EQ(p->getImageY(), c.y) << c.h << " " << c.v;
    }
}

TEST_F(PictureTest, CompactSizeIsTheImageSizeInPointsAtAnyScale)
{
    for (double scale : {1.0, 2.0}) {
        setWindowScale(scale);
        const std::string name = "big" + std::to_string(static_cast<int>(scale));
        kep::CPicture* p =
            picture({{"image-set-range", "Big"}, {"width", "compact"}, {"height", "compact"}}, name.c_str());
        ASSERT_NE(p, nullptr);
        // The expected size is the same at both scales; converting the image's pixels by scale 2
        // would give 10 or 40 here.
        EXPECT_DOUBLE_EQ(p->getAttrDouble("compact-width"), 20.0) << scale;
        EXPECT_DOUBLE_EQ(p->getAttrDouble("compact-height"), 10.0) << scale;
    }
}

TEST_F(PictureTest, TilingRepeatsTheImageOverTheSlotFromItsPosition)
{
    const std::string row(12, 'X');
    const std::string blank(12, '.');
    kep::CPicture* both = picture({{"is-tiling-x", "true"}, {"is-tiling-y", "true"}}, "both");
    kep::CPicture* across = picture({{"is-tiling-x", "true"}}, "across");
    kep::CPicture* single = picture({{"pic-alignment-h", "right"}}, "single");
    ASSERT_NE(both, nullptr);
    ASSERT_NE(across, nullptr);
    ASSERT_NE(single, nullptr);
    const kep::CRectD total{0.0, 0.0, 12.0, 5.0};
    // Three 4-pixel images fill the 12 columns. Two and a half fit the 5 rows, so the last repeat
    // is cut at the slot's edge instead of being left out.
    EXPECT_EQ(drawn(both, total), (std::vector<std::string>(5, row)));
    EXPECT_EQ(drawn(across, total), (std::vector<std::string>{row, row, blank, blank, blank}));
    EXPECT_EQ(drawn(single, total), (std::vector<std::string>{"........XXXX", "........XXXX", blank, blank, blank}));
}

TEST_F(PictureTest, AMissingImageMeasuresNothingAndDrawsNothing)
{
    const Attrs compact{{"width", "compact"}, {"height", "compact"}};
    Attrs holeAttrs = compact;
    holeAttrs.push_back({"image-set-range", "Hole"});
    kep::CPicture* hole = picture(holeAttrs, "hole");
    // Built without picture(), which would add the image set: this control has no image source at
    // all, while "hole" has one with an empty slot.
    kep::CPicture* bare = control<kep::CPicture>("ui:picture", compact, "bare");
    ASSERT_NE(hole, nullptr);
    ASSERT_NE(bare, nullptr);
    for (kep::CPicture* p : {hole, bare}) {
        EXPECT_DOUBLE_EQ(p->getAttrDouble("compact-width"), 0.0);
        EXPECT_DOUBLE_EQ(p->getAttrDouble("compact-height"), 0.0);
        auto sector = paintControl(p, {0.0, 0.0, 8.0, 4.0});
        EXPECT_TRUE(changedPixels(sector->bitmap, kControlBackground).empty());
    }
}

TEST_F(PictureTest, AnAlignmentTargetPlacesTheImageWhereTheTargetsOwnWouldBe)
{
    kep::CPicture* target =
        control<kep::CPicture>("ui:picture", {{"image-set", "shared::is.target"}, {"crop", "0"}}, "target");
    ASSERT_NE(target, nullptr);
    place(target, {30.0, 0.0, 20.0, 10.0});
    // By its own rectangle and 4 x 2 image the picture would get 16 and 8. The expected 44 and 6
    // come from the target's size and place, and 44 even lies outside the picture's own 20 points.
    kep::CPicture* p =
        picture({{"pic-alignment-target", "^.target"}, {"pic-alignment-h", "right"}, {"pic-alignment-v", "bottom"}});
    ASSERT_NE(p, nullptr);
    place(p, {0.0, 0.0, 20.0, 10.0});
    // The target's 6 x 4 image at the bottom right of the target's own rectangle.
    EXPECT_EQ(p->getImageX(), 30 + 20 - 6);
    EXPECT_EQ(p->getImageY(), 10 - 4);
}

} // namespace
} // namespace glent::test
