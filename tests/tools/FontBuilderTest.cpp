// The font builder: descriptions and their errors, and the product's fonts as the plug-in embeds
// them. Glyphs are checked by their properties, not by pixels, so that a FreeType update that moves
// pixels does not fail the tests.

#include "FontBuilder.h"

#include "Core/CResourceReader.h"
#include "Other/ImageSetTestSupport.h"
#include "glentEmbeddedResources.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using kep::CFont;
using kep::CImageLayer;

TEST(FontBuilder, ReadsADescription)
{
    fontbuild::FontDescription d;
    std::string error;
    ASSERT_TRUE(fontbuild::parseDescription("# comment\n\nface DejaVuSans.ttf  # regular\npoints 10.5\nscale 3\n", d,
                                            error))
        << error;
    EXPECT_EQ(d.face, "DejaVuSans.ttf");
    EXPECT_EQ(d.faceLine, 3);
    EXPECT_EQ(d.points, 10.5);
    EXPECT_EQ(d.scale, 3.0);

    ASSERT_TRUE(fontbuild::parseDescription("face DejaVuSans.ttf\npoints 8\n", d, error)) << error;
    EXPECT_EQ(d.scale, 2.0) << "the default layer scale";
}

TEST(FontBuilder, RefusesBadDescriptionsNamingTheLine)
{
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"face DejaVuSans.ttf\nsize 11\n", "line 2: unknown keyword 'size'"},
        {"face DejaVuSans.ttf\npoints -1\n", "line 2: 'points' takes a number above 0 and at most 1000"},
        {"face DejaVuSans.ttf\npoints 11pt\n", "line 2: 'points' takes a number above 0 and at most 1000"},
        {"face DejaVuSans.ttf\npoints 11\nscale nan\n", "line 3: 'scale' takes a number above 0 and at most 1000"},
        {"face ../DejaVuSans.ttf\npoints 11\n", "line 1: 'face' takes a file name of the font folder"},
        {"points 11\n", "line 2: the description needs a 'face' and a 'points' line"},
    };
    for (const auto& c : cases) {
        fontbuild::FontDescription d;
        std::string error;
        EXPECT_FALSE(fontbuild::parseDescription(c.text, d, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

TEST(FontBuilder, AMissingFaceNamesTheFaceLine)
{
    fontbuild::FontDescription d;
    std::string error;
    ASSERT_TRUE(fontbuild::parseDescription("\npoints 11\nface NoSuchFace.ttf\n", d, error));
    CFont font;
    EXPECT_FALSE(fontbuild::buildFont(d, GLENT_DEJAVU_DIR, font, error));
    EXPECT_EQ(error.rfind("line 3: cannot open the face ", 0), 0u) << error;
}

// The product's fonts, loaded from the embedded resources as the font objects load them.
class ProductFont : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        kep::CResourceReader::registerResources(glentEmbeddedResources);
        const std::string name = std::string("../../../Gfx/Fonts/") + GetParam() + ".fnt";
        kep::CError* err = font.load(kep::CString(name.c_str()));
        ASSERT_EQ(err, nullptr) << kep::CString::initNarrowCopy(kep::errorToText(err)).data8();
    }
    void TearDown() override { kep::CResourceReader::clearResources(); }

    const CImageLayer* glyph(std::uint32_t code) const
    {
        const kep::CImage* image = font.imageAt(static_cast<std::int32_t>(code));
        return image == nullptr || image->layers().count() != 1 ? nullptr : image->layers()[0];
    }

    CFont font;
};

TEST_P(ProductFont, HasEveryGlyphInsideTheLineBand)
{
    EXPECT_GT(font.ascent, 0.0);
    EXPECT_GT(font.descent, 0.0);
    EXPECT_EQ(font.height, font.ascent + font.descent);
    EXPECT_EQ(font.spareMetric, 0.0);
    EXPECT_TRUE(font.ranges().isEmpty());

    std::vector<std::uint32_t> codes;
    for (std::uint32_t c = 32; c <= 126; ++c) {
        codes.push_back(c);
    }
    codes.push_back(164); // the fall-back glyph of characters a font lacks
    for (std::uint32_t code : codes) {
        SCOPED_TRACE(code);
        const CImageLayer* layer = glyph(code);
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(layer->bytesPerPixel, 1);
        EXPECT_FALSE(layer->isEncoded);
        EXPECT_EQ(layer->scale, 2.0);
        EXPECT_EQ(layer->invScale, 0.5);
        EXPECT_GT(layer->advance, 0.0);
        EXPECT_EQ(layer->extraWidth, 0);
        EXPECT_EQ(layer->extraHeight, 0);
        if (code == 32) {
            EXPECT_EQ(layer->width, 0);
            EXPECT_EQ(layer->height, 0);
            continue;
        }
        ASSERT_GT(layer->width, 0);
        ASSERT_GT(layer->height, 0);
        int ink = 0;
        for (std::int32_t i = 0; i < layer->width * layer->height; ++i) {
            ink = std::max(ink, static_cast<int>(layer->pixelData()[i]));
        }
        EXPECT_GT(ink, 128) << "a visible glyph";
        // The bitmap's edges are whole pixels around the outline: one pixel of slack.
        EXPECT_LE(-layer->y, font.ascent * layer->scale + 1.0);
        EXPECT_LE(layer->y + layer->height, font.descent * layer->scale + 1.0);
        EXPECT_GE(layer->x + layer->width, 0);
        EXPECT_LE(layer->x, layer->advance);
    }
    // Every Latin-1 code point has its image, none beyond.
    EXPECT_EQ(font.images().count(), 256);
    for (std::uint32_t code = 160; code <= 255; ++code) {
        EXPECT_NE(glyph(code), nullptr) << code;
    }
    EXPECT_EQ(font.imageAt(127), nullptr);
}

INSTANTIATE_TEST_SUITE_P(, ProductFont,
                         ::testing::Values("base", "base_b", "small", "title", "compact", "compact-small", "micro",
                                           "micro-sm", "micro-sm2"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// The build is reproducible: the description builds to the embedded bytes again.
TEST_P(ProductFont, ADescriptionBuildsToTheEmbeddedBytes)
{
    const std::string name = std::string("../../../Gfx/Fonts/") + GetParam() + ".fnt";
    kep::CResourceReader reader;
    ASSERT_EQ(reader.open(kep::CString(name.c_str())), nullptr);
    std::int64_t size = 0;
    ASSERT_EQ(reader.getSize(size), nullptr);
    std::string embedded(static_cast<std::size_t>(size), '\0');
    ASSERT_EQ(reader.read(embedded.data(), static_cast<std::int32_t>(size)), nullptr);

    fontbuild::FontDescription d;
    std::string error, bytes;
    const std::string path = std::string(GLENT_SOURCE_DIR) + "/data/gfx/fonts/" + GetParam() + ".txt";
    ASSERT_TRUE(fontbuild::parseDescription(glent::test::readFile(path), d, error)) << error;
    CFont rebuilt;
    ASSERT_TRUE(fontbuild::buildFont(d, GLENT_DEJAVU_DIR, rebuilt, error)) << error;
    ASSERT_TRUE(fontbuild::writeFont(rebuilt, bytes, error)) << error;
    EXPECT_TRUE(bytes == embedded);
}

// The columns [first, last] of a 1-byte run-length layer that hold ink; first > last without ink.
void inkColumns(const kep::CImageLayerData& layer, int& first, int& last)
{
    first = layer.width;
    last = -1;
    const std::uint8_t* block = layer.pixelData();
    for (std::int32_t row = 0; row < layer.height; ++row) {
        std::int32_t offset = 0;
        std::memcpy(&offset, block + 2 + 4 * row, 4);
        if (offset == 0) {
            continue;
        }
        const std::uint8_t* p = block + offset;
        for (int column = 0; column < layer.width;) {
            int header = *p++;
            if (header & 4) {
                header |= *p++ << 8;
            }
            const int kind = header & 3;
            const int length = header >> 3;
            if (kind != 0) {
                first = std::min(first, column);
                last = std::max(last, column + length - 1);
            }
            p += kind == 1 ? length : 0;
            column += length;
        }
    }
}

// "Hg" laid out as the text views do (every advance but the last floored, the last rounded, both
// at the window scale times the layer scale): the ink of the glyphs' copies at that window scale
// stays inside the advances that measure the text.
TEST_P(ProductFont, TextMeasuresAsItsAdvancesSay)
{
    for (double windowScale : {1.0, 2.0}) {
        SCOPED_TRACE(windowScale);
        CImageLayer* h = const_cast<CImageLayer*>(glyph('H'));
        CImageLayer* g = const_cast<CImageLayer*>(glyph('g'));
        ASSERT_TRUE(h != nullptr && g != nullptr);
        const double advanceH = std::floor(h->advance * windowScale * h->invScale);
        const double width = advanceH + std::round(g->advance * windowScale * g->invScale);

        int first = 0, last = 0;
        const kep::CImageLayerData* copyH = h->getScaled(windowScale);
        inkColumns(*copyH, first, last);
        ASSERT_LE(first, last);
        EXPECT_GE(copyH->x + first, 0);
        EXPECT_LE(copyH->x + last + 1, advanceH + 1);

        const kep::CImageLayerData* copyG = g->getScaled(windowScale);
        inkColumns(*copyG, first, last);
        ASSERT_LE(first, last);
        EXPECT_GE(advanceH + copyG->x + first, advanceH - 1);
        EXPECT_LE(advanceH + copyG->x + last + 1, width + 1);
    }
}

// The text views floor every advance but a text's last (at the window scale), so a glyph's stored
// advance is what the face gives rounded to whole points: at window scale 1 every glyph then starts
// within half a pixel of where the face puts it, where the unrounded advance floored could take
// almost a whole pixel from the space after a glyph (the hyphen's 3.97 points became 3).
TEST_P(ProductFont, EveryAdvanceLaidOutAtScale1IsTheFacesWithinHalfAPixel)
{
    fontbuild::FontDescription d;
    std::string error;
    const std::string path = std::string(GLENT_SOURCE_DIR) + "/data/gfx/fonts/" + GetParam() + ".txt";
    ASSERT_TRUE(fontbuild::parseDescription(glent::test::readFile(path), d, error)) << error;
    fontbuild::FaceRenderer face;
    ASSERT_TRUE(face.open(std::string(GLENT_DEJAVU_DIR) + "/" + d.face, d.points * d.scale, error)) << error;
    for (std::uint32_t code = 32; code <= 126; ++code) {
        fontbuild::RenderedGlyph rendered;
        ASSERT_TRUE(face.render(code, rendered, error)) << error;
        const CImageLayer* layer = glyph(code);
        ASSERT_NE(layer, nullptr);
        const double faceAdvance = rendered.advance / d.scale;
        EXPECT_LE(std::abs(std::floor(layer->advance * layer->invScale) - faceAdvance), 0.5)
            << "'" << static_cast<char>(code) << "': " << faceAdvance << " points";
    }
}

// The first and last ink columns of a glyph laid out with its pen at x (whole pixels) at
// windowScale; first > last without ink.
void productFontInkSpan(const CImageLayer& layer, double windowScale, double x, int& first, int& last)
{
    const kep::CImageLayerData* copy = const_cast<CImageLayer&>(layer).getScaled(windowScale);
    inkColumns(*copy, first, last);
    first += static_cast<int>(x) + copy->x;
    last += static_cast<int>(x) + copy->x;
}

// Hyphenated names in the body fonts, laid out as the text views lay them out: at UI scale 1 and
// 1.5 at least one blank pixel column parts the hyphen's ink from the next letter's.
TEST(ProductFontText, AHyphenKeepsClearOfTheNextLetter)
{
    kep::CResourceReader::registerResources(glentEmbeddedResources);
    for (const char* name : {"base", "base_b"}) {
        CFont font;
        ASSERT_EQ(font.load(kep::CString((std::string("../../../Gfx/Fonts/") + name + ".fnt").c_str())), nullptr);
        for (const std::string text : {"Low-Freq Hall", "Plate-Like", "High-precision timer"}) {
            for (double windowScale : {1.0, 1.5}) {
                double pen = 0.0;
                int hyphenLast = 0;
                for (std::size_t i = 0; i < text.size(); ++i) {
                    const kep::CImage* image = font.imageAt(static_cast<unsigned char>(text[i]));
                    ASSERT_TRUE(image != nullptr && image->layers().count() == 1);
                    const CImageLayer& layer = *image->layers()[0];
                    int first = 0, last = 0;
                    productFontInkSpan(layer, windowScale, pen, first, last);
                    if (i > 0 && text[i - 1] == '-') {
                        EXPECT_GE(first - hyphenLast - 1, 1)
                            << name << " '" << text << "' at " << windowScale << ": '" << text[i]
                            << "' starts at column " << first << ", the hyphen ends at " << hyphenLast;
                    }
                    if (text[i] == '-') {
                        hyphenLast = last;
                    }
                    pen += std::floor(layer.advance * windowScale * layer.invScale);
                }
            }
        }
    }
    kep::CResourceReader::clearResources();
}

} // namespace
