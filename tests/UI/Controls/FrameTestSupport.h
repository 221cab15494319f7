#pragma once
// Frames for tests: the control fixture with the nine-piece image set "shared::is.frame", whose
// pieces are solid 4-byte images of their own colours, so a text map of the pixels shows which
// piece lies where.
//
// Pixel sizes: corners 3 x 2 (images 6 "A" top left, 7 "B" top right, 4 "C" bottom left, 5 "D"
// bottom right), top and bottom edges 1 x 2 (3 "t", 0 "b"), left and right edges 3 x 1 (1 "l",
// 2 "r"), centre texture 2 x 2 (8 "x"). Image 5's layer takes colour slot 0, so the panel colour
// is the view's colour ("Panel", red, "P"). The range "Alt" (images 9 to 17) repeats them with a
// top-left corner "Z".

#include "UI/Controls/CFrame.h"
#include "UI/Controls/ControlTestSupport.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace glent::test {

inline const Pixel kFrameTopLeft{11, 0, 0, 255};
inline const Pixel kFrameTopRight{12, 0, 0, 255};
inline const Pixel kFrameBottomLeft{13, 0, 0, 255};
inline const Pixel kFrameBottomRight{14, 0, 0, 255};
inline const Pixel kFrameTop{0, 21, 0, 255};
inline const Pixel kFrameBottom{0, 22, 0, 255};
inline const Pixel kFrameLeft{0, 23, 0, 255};
inline const Pixel kFrameRight{0, 24, 0, 255};
inline const Pixel kFrameCentre{0, 0, 31, 255};
inline const Pixel kFrameAltTopLeft{15, 0, 0, 255};
inline const Pixel kFramePanel{200, 0, 0, 255}; // the fixture's "Panel"
inline const Pixel kTextureMark{0, 0, 77, 255};

// The characters of the pieces' colours in pixel maps.
inline std::map<Pixel, char> frameLegend()
{
    return {{kFrameTopLeft, 'A'}, {kFrameTopRight, 'B'}, {kFrameBottomLeft, 'C'}, {kFrameBottomRight, 'D'},
            {kFrameTop, 't'},     {kFrameBottom, 'b'},   {kFrameLeft, 'l'},       {kFrameRight, 'r'},
            {kFrameCentre, 'x'},  {kFramePanel, 'P'},    {kFrameAltTopLeft, 'Z'}, {kTextureMark, 'm'}};
}

// A solid image of one 4-byte layer.
inline TestImageSpec solidImage(std::int32_t index, std::int32_t width, std::int32_t height, const Pixel& colour,
                                double scale = 1.0)
{
    return TestImageSpec{index, width, height, {TestLayerSpec{4, 0, colour, {}}}, scale};
}

// The nine pieces and their "Alt" copies, without the images in missing; with slotOneCorner the
// top-left corner is a 1-byte layer of colour slot 1 instead.
inline TestImageSetSpec frameImages(const std::set<std::int32_t>& missing = {}, bool slotOneCorner = false)
{
    const TestImageSpec pieces[] = {
        solidImage(0, 1, 2, kFrameBottom),     solidImage(1, 3, 1, kFrameLeft),
        solidImage(2, 3, 1, kFrameRight),      solidImage(3, 1, 2, kFrameTop),
        solidImage(4, 3, 2, kFrameBottomLeft), solidImage(5, 3, 2, kFrameBottomRight),
        solidImage(6, 3, 2, kFrameTopLeft),    solidImage(7, 3, 2, kFrameTopRight),
        solidImage(8, 2, 2, kFrameCentre),
    };
    TestImageSetSpec spec;
    for (TestImageSpec image : pieces) {
        if (missing.count(image.index) != 0) {
            continue;
        }
        if (image.index == 6 && slotOneCorner) {
            image.layers = {TestLayerSpec{1, 1, {255, 255, 255, 255}, {}}};
        }
        spec.images.push_back(image);
        image.index += 9;
        if (image.index == 15) {
            image.layers = {TestLayerSpec{4, 0, kFrameAltTopLeft, {}}};
        }
        spec.images.push_back(image);
    }
    spec.ranges = {{"Alt", 9, 17}};
    return spec;
}

// Pieces made for window scale 2: corners 4 x 4 pixels, edges 2 pixels thick, and a centre
// texture of 8 x 2 pixels whose first column is kTextureMark and the rest transparent.
inline TestImageSetSpec texturedFrameImages()
{
    TestImageSpec texture{8, 8, 2, {TestLayerSpec{4, 0, {0, 0, 0, 0}, {}}}, 2.0};
    for (std::int32_t i = 0; i < 16; ++i) {
        texture.layers[0].pixels.push_back(i % 8 == 0 ? kTextureMark : Pixel{0, 0, 0, 0});
    }
    return {{solidImage(0, 2, 4, kFrameBottom, 2.0), solidImage(1, 4, 2, kFrameLeft, 2.0),
             solidImage(2, 4, 2, kFrameRight, 2.0), solidImage(3, 2, 4, kFrameTop, 2.0),
             solidImage(4, 4, 4, kFrameBottomLeft, 2.0), solidImage(5, 4, 4, kFrameBottomRight, 2.0),
             solidImage(6, 4, 4, kFrameTopLeft, 2.0), solidImage(7, 4, 4, kFrameTopRight, 2.0), texture},
            {}};
}

class FrameFixture : public ControlFixture {
protected:
    void SetUp() override
    {
        ControlFixture::SetUp();
        ASSERT_NE(addImageSet("frame", frameImages()), nullptr);
    }

    // A frame ("ui:frame-base") over "shared::is.frame" unless attrs name another image set.
    kep::CFrame* frame(const Attrs& attrs, const char* name = "f")
    {
        Attrs all{{"image-set", "shared::is.frame"}};
        all.insert(all.end(), attrs.begin(), attrs.end());
        return control<kep::CFrame>("ui:frame-base", all, name);
    }
};

} // namespace glent::test
