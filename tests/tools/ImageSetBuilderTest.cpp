// The image-set builder: descriptions and their errors, the shapes' pixels where they are exact,
// the nine-piece and sweep generators, and the product's image sets as the plug-in embeds them.

#include "ImageSetBuilder.h"

#include "Canvas.h"
#include "Other/CColor.h"
#include "Core/CResourceReader.h"
#include "Core/LogCapture.h"
#include "UI/Resources/ResourceObjectFixture.h"
#include "glentEmbeddedResources.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using kep::CImageSet;
using kep::CString;

const std::string kImageSets = std::string(GLENT_SOURCE_DIR) + "/data/gfx/imagesets";

// Builds a description; the error text, empty on success.
std::string build(const std::string& description, CImageSet& set, const std::string& pictureDir = kImageSets)
{
    std::string error;
    return isbuild::buildImageSet(description, {pictureDir, GLENT_DEJAVU_DIR}, set, error) ? std::string() : error;
}

// The raw bytes of a layer.
std::vector<std::uint8_t> pixelsOf(const kep::CImageLayer* layer)
{
    return std::vector<std::uint8_t>(layer->pixelData(), layer->pixelData() + layer->pixelBytes());
}

const kep::CImageLayer* layerOf(const CImageSet& set, std::int32_t index, std::int32_t layer = 0)
{
    const kep::CImage* image = set.imageAt(index);
    return image == nullptr || image->layers().count() <= layer ? nullptr : image->layers()[layer];
}

TEST(ImageSetBuilder, BuildsImagesLayersAndRanges)
{
    CImageSet set;
    ASSERT_EQ(build("scale 1\n"
                    "image 3 Dot 4 2\n"
                    "  layer bpp=2 slot=5 anchor=5 fill=77\n"
                    "    rect 0 0 2 2 v=200\n"
                    "  layer bpp=4\n"
                    "    rect 2 0 2 2 v=#102030 a=0.5\n"
                    "end\n"
                    "image 4 - 1 1\n"
                    "  layer\n"
                    "    rect 0 0 1 1\n"
                    "end\n"
                    "range Both 3 4\n",
                    set),
              "");
    EXPECT_EQ(set.images().count(), 5);
    EXPECT_EQ(set.ranges().count(), 2);
    EXPECT_EQ(set.findRange(CString("Dot")), 3);
    EXPECT_EQ(set.findRange(CString("Both")), 3);

    const kep::CImageLayer* shaded = layerOf(set, 3, 0);
    ASSERT_NE(shaded, nullptr);
    EXPECT_EQ(shaded->colorSlot, 5);
    EXPECT_EQ(shaded->anchor, 5);
    EXPECT_EQ(shaded->fillShade, 77);
    EXPECT_EQ(shaded->bytesPerPixel, 2);
    EXPECT_EQ(shaded->scale, 1.0);
    EXPECT_FALSE(shaded->isEncoded);
    EXPECT_EQ(pixelsOf(shaded), (std::vector<std::uint8_t>{200, 255, 200, 255, 0, 0, 0, 0, 200, 255, 200, 255, 0, 0, 0, 0}));

    // Colour as blue, green, red, alpha; a computed fill shade by the 4-byte rule.
    const kep::CImageLayer* colour = layerOf(set, 3, 1);
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->colorSlot, 0);
    EXPECT_EQ(colour->fillShade, 32) << "mean blue of pixels 1 to 3 of row 1: 0, 48, 48";
    const std::vector<std::uint8_t> bgra = pixelsOf(colour);
    ASSERT_EQ(bgra.size(), 32u);
    EXPECT_EQ(std::vector<std::uint8_t>(bgra.begin() + 8, bgra.begin() + 12), (std::vector<std::uint8_t>{0x30, 0x20, 0x10, 128}));

    const kep::CImageLayer* mask = layerOf(set, 4);
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(mask->scale, 1.0);
    EXPECT_EQ(pixelsOf(mask), std::vector<std::uint8_t>{255});
    EXPECT_EQ(mask->fillShade, 255) << "computed: the first byte";
}

TEST(ImageSetBuilder, RefusesBadDescriptionsNamingTheLine)
{
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"image 0 A 4 4\n layer\n  star 1 1\nend\n", "line 3: unknown shape 'star'"},
        {"image 0 A 4 4\n layer\n  circle 1 1\nend\n", "line 3: 'circle' takes 3 values"},
        {"image 0 A 4 4\n layer\n  circle 1 1 $b\nend\n", "line 3: '$b' is not a number or expression"},
        {"image 0 A 4 4\n layer\n  picture missing.pgm 0 0\nend\n", "line 3: cannot read the picture"},
        {"image 0 A 4 4\n layer\n  text 0 3 3 NoSuchFace.ttf \"x\"\nend\n", "line 3: cannot open the face"},
        {"image 0 A 4 4\n layer\n  rect 0 0 1 1 v=#ff0000\nend\n", "line 3: v=#ff0000: a colour #rrggbb belongs to a 4-byte layer"},
        {"image 0 A 4 4\n layer bpp=3\nend\n", "line 2: bpp is 1, 2 or 4"},
        {"image 65536 A 4 4\n layer\nend\n", "line 1: image index 65536 outside 0 to 65535"},
        {"image -1 A 4 4\n layer\nend\n", "line 1: image index -1 outside 0 to 65535"},
        {"sweep 65530 S 7 0 90 4 4\n layer\nend\n", "line 1: image index 65536 outside 0 to 65535"},
        {"image 0 A 4 4\n layer\nend\nrange R 0 1\n", "line 4: range 'R' reaches past its images: no image 1"},
        {"range R 2 1\nimage 1 - 1 1\n layer\nend\n", "line 1: range 'R' (2 to 1) is not a range of indexes"},
        {"image 0 A 4 4\n layer\nend\nimage 0 B 4 4\n layer\nend\n", "line 4: image 0 defined twice"},
        {"image 0 A 4 4\n layer\nend\nimage 1 A 4 4\n layer\nend\n", "line 4: range 'A' defined twice"},
        {"image 0 A 4 4\n layer\n", "line 1: image not closed with 'end'"},
        {"image 0 A 4 4\nend\n", "line 2: an image without layers"},
        {"image 0 A 0 4\n layer\nend\n", "line 1: a layer of 0 x 8 pixels"},
        {"ninepiece 0 P 4 4 2 1 2 1\n layer\nend\n", "line 1: the cuts leave no corner or no middle"},
        {"frame 0 A 4 4\n", "line 1: unknown keyword 'frame'"},
        {"image 0 A 4 4\n layer\nend\nscale 3\n", "line 4: 'scale <pixels per point>' comes once"},
        {"image 0 A 4 4\n layer\n  gradient 0 0 4 4 0 0 4\nend\n", "line 3: 'gradient' takes 8 values"},
        {"image 0 A 4 4\n layer bpp=2\n  gradient 0 0 4 4 0 0 4 0 v=0,,9\nend\n", "line 3: v=0,,9: an empty entry"},
        {"image 0 A 4 4\n layer bpp=2\n  gradient 0 0 4 4 0 0 4 0 v=0,\nend\n", "line 3: v=0,: an empty entry"},
        {"image 0 A 4 4\n layer\n  gradient 0 0 4 4 0 0 4 0 a=1,1.5\nend\n", "line 3: a=1.5 outside 0 to 1"},
        {"image 0 A 4 4\n layer bpp=2\n  gradient 0 0 4 4 0 0 4 0 v=0,#ffffff\nend\n",
         "line 3: v=#ffffff: a colour #rrggbb belongs to a 4-byte layer"},
        {"image 0 A 4 4\n layer\n  circle 1 1 1 r=1\nend\n", "line 3: 'r' belongs to 'rect' and 'gradient'"},
    };
    for (const auto& c : cases) {
        CImageSet set;
        const std::string error = build(c.text, set);
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << "\n -> " << error;
    }
}

// A filled rectangle on whole pixels covers exactly its pixels; a half-pixel edge half covers.
TEST(ImageSetBuilder, ShapesCoverTheirPixels)
{
    isbuild::Canvas canvas(4, 1, 1);
    canvas.rect(0.0, 0.0, 2.5, 1.0, 0.0, isbuild::Paint());
    EXPECT_EQ(canvas.raw(), (std::vector<std::uint8_t>{255, 255, 128, 0}));

    // Cutting erases; painting over at half opacity blends in shade and alpha.
    isbuild::Canvas shaded(2, 1, 2);
    isbuild::Paint paint;
    paint.value[0] = 100.0f;
    shaded.rect(0.0, 0.0, 2.0, 1.0, 0.0, paint);
    paint.value[0] = 200.0f;
    paint.opacity = 0.5f;
    shaded.rect(0.0, 0.0, 1.0, 1.0, 0.0, paint);
    paint.cut = true;
    paint.opacity = 1.0f;
    shaded.rect(1.0, 0.0, 1.0, 1.0, 0.0, paint);
    EXPECT_EQ(shaded.raw(), (std::vector<std::uint8_t>{150, 255, 0, 0}));

    // An arc of no span draws nothing; a full turn is the ring.
    isbuild::Canvas arc(9, 9, 1), ring(9, 9, 1);
    arc.arc(4.5, 4.5, 4.0, 1.0, 30.0, 30.0, isbuild::Paint());
    EXPECT_EQ(arc.raw(), std::vector<std::uint8_t>(81, 0));
    arc.arc(4.5, 4.5, 4.0, 1.0, -90.0, 270.0, isbuild::Paint());
    ring.ring(4.5, 4.5, 4.0, 1.0, isbuild::Paint());
    EXPECT_EQ(arc.raw(), ring.raw());
}

// A gradient paints its stops evenly along its axis, linear between them and held beyond the
// axis' ends; its coverage is the rectangle's.
TEST(ImageSetBuilder, GradientPaintsItsStopsAlongTheAxis)
{
    const struct {
        const char* layer;
        const char* shape;
        std::int32_t width, height;
        std::vector<std::uint8_t> pixels;
    } cases[] = {
        // Pixel centres at t = 1/8, 3/8, 5/8, 7/8 of the way from shade 0 to 255.
        {"bpp=2", "gradient 0 0 4 1 0 0 4 0 v=0,255", 4, 1, {32, 255, 96, 255, 159, 255, 223, 255}},
        // Three stops on an axis from x = 1 to 5: held before and after it.
        {"bpp=2", "gradient 0 0 6 1 1 0 5 0 v=0,200,100", 6, 1,
         {0, 255, 50, 255, 150, 255, 175, 255, 125, 255, 100, 255}},
        // Opacity stops on a coverage layer; the axis reversed.
        {"", "gradient 0 0 2 1 2 0 0 0 a=0,1", 2, 1, {191, 64}},
        // Colours down a vertical axis (blue, green, red, alpha).
        {"bpp=4", "gradient 0 0 1 2 0 0 0 2 v=#ff0000,#0000ff", 1, 2, {64, 0, 191, 255, 191, 0, 64, 255}},
        // An axis without length paints the first entries.
        {"bpp=2", "gradient 0 0 2 1 1 0 1 0 v=40,80", 2, 1, {40, 255, 40, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shape);
        CImageSet set;
        ASSERT_EQ(build("scale 1\nimage 0 - " + std::to_string(c.width) + " " + std::to_string(c.height) +
                            "\n layer " + c.layer + "\n  " + c.shape + "\nend\n",
                        set),
                  "");
        EXPECT_EQ(pixelsOf(layerOf(set, 0)), c.pixels);
    }

    // One stop with rounded corners covers exactly what the rectangle covers.
    CImageSet gradient, rect;
    ASSERT_EQ(build("scale 1\nimage 0 - 7 5\n layer bpp=2\n  gradient 0.5 0.5 6 4 0 0 7 5 v=120 r=1.5\nend\n",
                    gradient),
              "");
    ASSERT_EQ(build("scale 1\nimage 0 - 7 5\n layer bpp=2\n  rect 0.5 0.5 6 4 r=1.5 v=120\nend\n", rect), "");
    EXPECT_EQ(pixelsOf(layerOf(gradient, 0)), pixelsOf(layerOf(rect, 0)));
}

TEST(ImageSetBuilder, ReadsTextPictures)
{
    glent::test::TempDir dir;
    ASSERT_TRUE(glent::test::writeFile(dir.file("grey.pgm"), "P2\n# comment\n2 1\n10\n0 10\n"));
    ASSERT_TRUE(glent::test::writeFile(dir.file("colour.ppm"), "P3 1 1 255 10 20 30\n"));
    ASSERT_TRUE(glent::test::writeFile(dir.file("short.pgm"), "P2 2 1 255 7\n"));
    CImageSet set;
    ASSERT_EQ(build("scale 1\n"
                    "image 0 - 3 1\n layer\n  picture grey.pgm 1 0\nend\n"
                    "image 1 - 1 1\n layer bpp=4\n  picture colour.ppm 0 0\nend\n",
                    set, dir.path()),
              "");
    EXPECT_EQ(pixelsOf(layerOf(set, 0)), (std::vector<std::uint8_t>{0, 0, 255}));
    EXPECT_EQ(pixelsOf(layerOf(set, 1)), (std::vector<std::uint8_t>{30, 20, 10, 255}));

    CImageSet bad;
    EXPECT_EQ(build("image 0 - 2 1\n layer\n  picture short.pgm 0 0\nend\n", bad, dir.path()).rfind("line 3: picture ", 0),
              0u);
    EXPECT_EQ(build("image 0 - 2 1\n layer\n  picture ../grey.pgm 0 0\nend\n", bad, dir.path()),
              "line 3: a picture is a file name inside the description's folder");
}

// The nine pieces of a panel, put back at their places, give the panel again, layer by layer.
TEST(ImageSetBuilder, NinePiecesReassembleThePanel)
{
    const std::string panel = "    rect 0 0 9 7 r=3 v=230\n"
                              "    rect 1 1 7 5 r=2 v=120\n"
                              "    noise 20 3\n";
    CImageSet set;
    ASSERT_EQ(build("scale 1\nninepiece 10 Panel 9 7 3 2 4 1\n  layer bpp=2 slot=1\n" + panel +
                        "  layer\n    ring 4.5 3.5 3 1\nend\n",
                    set),
              "");
    EXPECT_EQ(set.findRange(CString("Panel")), 10);

    isbuild::PieceRect pieces[9];
    isbuild::ninePieces(9, 7, 3, 2, 4, 1, pieces);
    const isbuild::PieceRect expected[9] = {
        {3, 6, 2, 1}, {0, 2, 3, 4}, {5, 2, 4, 4}, {3, 0, 2, 2}, {0, 6, 3, 1},
        {5, 6, 4, 1}, {0, 0, 3, 2}, {5, 0, 4, 2}, {3, 2, 2, 4},
    };
    for (int layer = 0; layer < 2; ++layer) {
        const std::int32_t bpp = layer == 0 ? 2 : 1;
        std::vector<std::uint8_t> reassembled(9 * 7 * static_cast<std::size_t>(bpp), 0xEE);
        for (int k = 0; k < 9; ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(pieces[k].x, expected[k].x);
            EXPECT_EQ(pieces[k].y, expected[k].y);
            EXPECT_EQ(pieces[k].w, expected[k].w);
            EXPECT_EQ(pieces[k].h, expected[k].h);
            const kep::CImageLayer* piece = layerOf(set, 10 + k, layer);
            ASSERT_NE(piece, nullptr);
            ASSERT_EQ(piece->width, pieces[k].w);
            ASSERT_EQ(piece->height, pieces[k].h);
            EXPECT_EQ(piece->colorSlot, layer == 0 ? 1 : 0);
            for (std::int32_t y = 0; y < piece->height; ++y) {
                std::memcpy(reassembled.data() + ((pieces[k].y + y) * 9 + pieces[k].x) * bpp,
                            piece->pixelData() + y * piece->width * bpp, static_cast<std::size_t>(piece->width * bpp));
            }
        }
        CImageSet whole;
        ASSERT_EQ(build(layer == 0 ? "scale 1\nimage 0 - 9 7\n  layer bpp=2\n" + panel + "end\n"
                                   : "scale 1\nimage 0 - 9 7\n  layer\n    ring 4.5 3.5 3 1\nend\n",
                        whole),
                  "");
        EXPECT_EQ(reassembled, pixelsOf(layerOf(whole, 0))) << "layer " << layer;
    }
}

// A sweep steps its angle from the first to the last frame: a bar pointing right, then up.
TEST(ImageSetBuilder, SweepStepsTheAngleOverItsFrames)
{
    CImageSet set;
    ASSERT_EQ(build("scale 1\nsweep 2 Bar 3 0 90 8 8\n  layer\n    ray 4 4 0 3 $a 2\nend\n", set), "");
    EXPECT_EQ(set.images().count(), 5);
    EXPECT_EQ(set.findRange(CString("Bar")), 2);
    const auto at = [&](std::int32_t index, int x, int y) { return layerOf(set, index)->pixelData()[y * 8 + x]; };
    // First frame: rows 3 and 4 covered from the centre to x = 7 (the round cap ends at 8).
    for (int x = 4; x <= 6; ++x) {
        EXPECT_EQ(at(2, x, 3), 255) << x;
        EXPECT_EQ(at(2, x, 4), 255) << x;
        EXPECT_EQ(at(2, x, 1), 0) << x;
    }
    EXPECT_EQ(at(2, 4, 1), 0);
    // Last frame: columns 3 and 4 covered from the centre up to y = 1.
    for (int y = 1; y <= 3; ++y) {
        EXPECT_EQ(at(4, 3, y), 255) << y;
        EXPECT_EQ(at(4, 4, y), 255) << y;
    }
    EXPECT_EQ(at(4, 6, 3), 0);
    // The middle frame is the bar at 45 degrees: on the diagonal, off the axes' ends.
    EXPECT_EQ(at(3, 5, 2), 255);
    EXPECT_EQ(at(3, 6, 4), 0);
}

// The colour picker's pictures agree with the picker's reading of positions: the strip row at y
// points shows the hue 1 - y / 256, the field's white fades out over its width and its black in over
// its height, the ring's middle is 15 points inside its corner and the indicator's mark at the
// middle of its 512 points. Layers are at 2 pixels per point; pixels are sampled at their centres.
TEST(ImageSetBuilder, TheColourPickerImagesFollowThePickersPositions)
{
    CImageSet set;
    ASSERT_EQ(build(glent::test::readFile(kImageSets + "/colorpicker.txt"), set), "");
    const auto pixel = [&](const char* range, std::int32_t x, std::int32_t y) {
        const kep::CImageLayer* layer = layerOf(set, set.findRange(CString(range)));
        const std::uint8_t* p = layer->pixelData() + (static_cast<std::size_t>(y) * layer->width + x) * 4;
        return std::vector<int>{p[2], p[1], p[0], p[3]}; // red, green, blue, alpha
    };
    const auto byte = [](double v) { return static_cast<int>(std::floor(v * 255.0 + 0.5)); };
    const auto near = [](const std::vector<int>& got, const std::vector<int>& want) {
        for (std::size_t k = 0; k < want.size(); ++k) {
            if (std::abs(got[k] - want[k]) > 1) {
                return false;
            }
        }
        return true;
    };

    const kep::CImageLayer* strip = layerOf(set, set.findRange(CString("HueStrip")));
    ASSERT_NE(strip, nullptr);
    ASSERT_EQ(strip->bytesPerPixel, 4);
    ASSERT_EQ(strip->height, 512);
    for (std::int32_t y = 0; y < 512; y += 7) {
        double r = 0.0, g = 0.0, b = 0.0;
        kep::hueToRGB(1.0 - (y + 0.5) / 512.0, r, g, b);
        EXPECT_TRUE(near(pixel("HueStrip", strip->width / 2, y), {byte(r), byte(g), byte(b), 255})) << "row " << y;
    }

    for (const char* range : {"FieldWhite", "FieldBlack"}) {
        const kep::CImageLayer* field = layerOf(set, set.findRange(CString(range)));
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->width, 512);
        EXPECT_EQ(field->height, 512);
    }
    for (std::int32_t i = 0; i < 512; i += 9) {
        const int fading = byte(1.0 - (i + 0.5) / 512.0);
        EXPECT_TRUE(near(pixel("FieldWhite", i, 511 - i), {255, 255, 255, fading})) << "column " << i;
        EXPECT_TRUE(near(pixel("FieldBlack", 511 - i, i), {0, 0, 0, 255 - fading})) << "row " << i;
    }

    // The ring is the same on four sides of the point (15, 15) and clear at it.
    const std::vector<int> rim = pixel("FieldRing", 30 + 12, 30);
    EXPECT_GT(rim[3], 200);
    EXPECT_EQ(pixel("FieldRing", 30 - 13, 30), rim);
    EXPECT_EQ(pixel("FieldRing", 30, 30 + 12), rim);
    EXPECT_EQ(pixel("FieldRing", 30, 30 - 13), rim);
    EXPECT_EQ(pixel("FieldRing", 30, 30)[3], 0);

    const kep::CImageLayer* indicator = layerOf(set, set.findRange(CString("StripIndicator")));
    ASSERT_NE(indicator, nullptr);
    ASSERT_EQ(indicator->height, 1024);
    EXPECT_EQ(pixel("StripIndicator", 20, 511), (std::vector<int>{255, 255, 255, 255}));
    EXPECT_EQ(pixel("StripIndicator", 20, 512), (std::vector<int>{255, 255, 255, 255}));
    for (std::int32_t k = 0; k < 24; ++k) {
        EXPECT_EQ(pixel("StripIndicator", 1, 511 - k), pixel("StripIndicator", 1, 512 + k)) << k;
    }
    EXPECT_EQ(pixel("StripIndicator", 20, 480)[3], 0);
    EXPECT_EQ(pixel("StripIndicator", 20, 0)[3], 0);
    EXPECT_EQ(pixel("StripIndicator", 20, 1023)[3], 0);
}

const char* const kProductSets[] = {
    "button", "buttonab", "checkbox", "colorpicker", "csurface", "editbox", "framedecor",
    "framesimple2", "framex1", "framex2", "groupcaption", "instancename", "knob3", "knoblabels",
    "levelmetersimple", "multichange", "popup2", "popup", "scroller", "shadow", "shadowhard",
    "statusbar", "texture", "texturealt", "drovask",
};

// The product's sets as the shared data loads them: through image-set objects under "is".
class ProductImageSets : public glent::test::ResourceObjectFixture {
protected:
    void SetUp() override
    {
        ResourceObjectFixture::SetUp();
        kep::CResourceReader::registerResources(glentEmbeddedResources);
        is = add(shared, "is");
    }
    void TearDown() override
    {
        ResourceObjectFixture::TearDown();
        kep::CResourceReader::clearResources();
    }

    kep::CImageSetObject* load(const std::string& name)
    {
        auto* object = dynamic_cast<kep::CImageSetObject*>(add(is, name.c_str(), "imageset"));
        set(object, "file", "../../../Gfx/Imagesets/" + name + ".is");
        return object;
    }

    kep::CObject* is = nullptr;
};

TEST_F(ProductImageSets, EveryFileLoadsAndEqualsAFreshBuildOfItsDescription)
{
    for (const char* name : kProductSets) {
        SCOPED_TRACE(name);
        kep::CImageSetObject* object = load(name);
        ASSERT_NE(object, nullptr);
        ASSERT_NE(object->imageSet(), nullptr);
        const CImageSet& loaded = *object->imageSet();
        EXPECT_GT(loaded.images().count(), 0);
        for (std::int32_t i = 0; i < loaded.images().count(); ++i) {
            const kep::CImage* image = loaded.imageAt(i);
            if (image == nullptr) {
                continue;
            }
            for (const kep::CImageLayer* layer : image->layers()) {
                EXPECT_FALSE(layer->isEncoded);
                EXPECT_EQ(layer->scale, 2.0);
                EXPECT_TRUE(layer->bytesPerPixel == 1 || layer->bytesPerPixel == 2 || layer->bytesPerPixel == 4);
            }
        }

        // The build is reproducible: the description builds to the embedded bytes again.
        CImageSet rebuilt;
        ASSERT_EQ(build(glent::test::readFile(kImageSets + "/" + name + ".txt"), rebuilt), "");
        std::string bytes, error;
        ASSERT_TRUE(isbuild::writeImageSet(rebuilt, bytes, error)) << error;
        kep::CResourceReader reader;
        ASSERT_EQ(reader.open(CString(("../../../Gfx/Imagesets/" + std::string(name) + ".is").c_str())), nullptr);
        std::int64_t size = 0;
        ASSERT_EQ(reader.getSize(size), nullptr);
        std::string embedded(static_cast<std::size_t>(size), '\0');
        ASSERT_EQ(reader.read(embedded.data(), static_cast<std::int32_t>(embedded.size())), nullptr);
        EXPECT_TRUE(bytes == embedded);
    }
}

TEST_F(ProductImageSets, TheNamedRangesAreFoundWithoutFallBack)
{
    for (const char* name : kProductSets) {
        load(name);
    }
    const struct {
        const char* set;
        const char* range;
        std::int32_t images; // images in the range
    } cases[] = {
        {"button", "", 9}, {"button", "Active", 9}, {"button", "Pushed", 9}, {"button", "HR", 1},
        {"button", "Color", 1}, {"button", "DynListArrow", 1}, {"button", "ListArrow", 1},
        {"button", "ArrowRight", 1}, {"button", "ArrowLeft", 1}, {"button", "ArrowUp", 1},
        {"button", "ArrowDown", 1}, {"button", "GlyphClose", 1}, {"button", "GlyphBypass", 1},
        {"button", "GlyphUndo", 1}, {"button", "GlyphRedo", 1}, {"button", "IconLMB", 1},
        {"button", "IconCMD", 1}, {"button", "DynListCircle", 1},
        {"knob3", "BG", 1}, {"knob3", "Base", 10}, {"knob3", "Indicator", 91}, {"knob3", "LED", 91},
        {"knob3", "Color", 1}, {"knob3", "ColorHover", 1}, {"knob3", "Hairlines", 1}, {"knob3", "HairlineZero", 1},
        {"knoblabels", "LabelBG", 1}, {"levelmetersimple", "Back", 1}, {"levelmetersimple", "Halo", 1},
        {"levelmetersimple", "Lamp", 1}, {"scroller", "HBar", 3}, {"scroller", "VBar", 3},
        {"csurface", "HSlider", 6}, {"buttonab", "", 1}, {"buttonab", "B", 1}, {"checkbox", "", 9},
        {"checkbox", "Tick", 1}, {"drovask", "", 1}, {"colorpicker", "HueStrip", 1},
        {"colorpicker", "FieldWhite", 1}, {"colorpicker", "FieldBlack", 1}, {"colorpicker", "FieldRing", 1},
        {"colorpicker", "StripIndicator", 1},
    };
    glent::test::LogCapture log;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.set) + " " + c.range);
        const std::string path = std::string("is.") + c.set;
        const kep::CImage* image = kep::CImageSetObject::findImage(CString(path.c_str()), CString(c.range), false);
        ASSERT_NE(image, nullptr);
        const CImageSet* set = dynamic_cast<kep::CImageSetObject*>(is->findChild(CString(c.set)))->imageSet();
        const auto* node = set->ranges().find(CString(c.range));
        ASSERT_NE(node, nullptr);
        const kep::CImageRange* range = &node->value;
        EXPECT_EQ(image, set->imageAt(range->first));
        EXPECT_EQ(range->last - range->first + 1, c.images);
    }
    EXPECT_EQ(log.text(), "") << "no range is missing";

    // Every nine-piece set: images 0 to 8 under the empty name; the colour slots of the knob.
    for (const char* name : kProductSets) {
        const CImageSet* set = dynamic_cast<kep::CImageSetObject*>(is->findChild(CString(name)))->imageSet();
        EXPECT_NE(set->imageAt(0), nullptr) << name;
    }
    const CImageSet* knob = dynamic_cast<kep::CImageSetObject*>(is->findChild(CString("knob3")))->imageSet();
    for (std::int32_t i = 0; i < knob->images().count(); ++i) {
        ASSERT_NE(knob->imageAt(i), nullptr) << i;
        EXPECT_LE(knob->imageAt(i)->layers()[0]->colorSlot, 4) << i;
    }
}

} // namespace
