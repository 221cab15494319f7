// The font builder: descriptions and their errors, and the product's fonts as the plug-in embeds
// them. Glyphs are checked by their properties, not by pixels, so that a FreeType update that moves
// pixels does not fail the tests.

#include "FontBuilder.h"

#include "Core/CResourceReader.h"
#include "Other/ImageSetTestSupport.h"
#include "UI/TextAdvance.h"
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

// "Hg" laid out as the text views do (every advance but the last rounded up, the last rounded,
// both at the window scale times the layer scale): the ink of the glyphs' copies at that window
// scale stays inside the advances that measure the text.
TEST_P(ProductFont, TextMeasuresAsItsAdvancesSay)
{
    for (double windowScale : {1.0, 2.0}) {
        SCOPED_TRACE(windowScale);
        CImageLayer* h = const_cast<CImageLayer*>(glyph('H'));
        CImageLayer* g = const_cast<CImageLayer*>(glyph('g'));
        ASSERT_TRUE(h != nullptr && g != nullptr);
        const double advanceH = kep::characterAdvancePixels(h->advance * windowScale * h->invScale);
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

// The product's UI scales (the scale selector's seven steps).
constexpr double kUIScales[] = {0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75};

// The face of a product font at its layer size, for the advances the face itself gives.
void openFace(const char* name, fontbuild::FontDescription& d, fontbuild::FaceRenderer& face)
{
    std::string error;
    const std::string path = std::string(GLENT_SOURCE_DIR) + "/data/gfx/fonts/" + name + ".txt";
    ASSERT_TRUE(fontbuild::parseDescription(glent::test::readFile(path), d, error)) << error;
    ASSERT_TRUE(face.open(std::string(GLENT_DEJAVU_DIR) + "/" + d.face, d.points * d.scale, error)) << error;
}

// Every glyph laid out at every UI scale takes at least the room its face gives it there, and less
// than a pixel more: an advance rounded down (or stored rounded to whole points) lost up to a pixel
// after each glyph, which ran words together at 1.5 (the space of 5.24 pixels became 4).
TEST_P(ProductFont, EveryGlyphKeepsAtLeastTheRoomOfItsFaceAtEveryUIScale)
{
    fontbuild::FontDescription d;
    fontbuild::FaceRenderer face;
    ASSERT_NO_FATAL_FAILURE(openFace(GetParam(), d, face));
    for (std::uint32_t code = 32; code <= 126; ++code) {
        std::string error;
        fontbuild::RenderedGlyph rendered;
        ASSERT_TRUE(face.render(code, rendered, error)) << error;
        const CImageLayer* layer = glyph(code);
        ASSERT_NE(layer, nullptr);
        for (double windowScale : kUIScales) {
            const double faceAdvance = rendered.advance / d.scale * windowScale;
            const double laidOut = kep::characterAdvancePixels(layer->advance * windowScale * layer->invScale);
            EXPECT_GE(laidOut, faceAdvance - 1e-3) << "'" << static_cast<char>(code) << "' at " << windowScale;
            EXPECT_LT(laidOut, faceAdvance + 1.0) << "'" << static_cast<char>(code) << "' at " << windowScale;
        }
    }
}

// The ink columns of a text laid out as the text views lay it out at windowScale (pen at whole
// pixels, each advance but the last as characterAdvancePixels gives it): per character its first
// and last ink column
// (first > last for a character without ink).
struct InkSpan {
    int first;
    int last;
};
std::vector<InkSpan> layOutInk(CFont& font, const std::string& text, double windowScale)
{
    std::vector<InkSpan> spans;
    double pen = 0.0;
    for (const char c : text) {
        const kep::CImage* image = font.imageAt(static_cast<unsigned char>(c));
        if (image == nullptr || image->layers().count() != 1) {
            ADD_FAILURE() << "no glyph for '" << c << "'";
            return spans;
        }
        CImageLayer& layer = *image->layers()[0];
        const kep::CImageLayerData* copy = layer.getScaled(windowScale);
        int first = 0, last = 0;
        inkColumns(*copy, first, last);
        spans.push_back({first + static_cast<int>(pen) + copy->x, last + static_cast<int>(pen) + copy->x});
        pen += kep::characterAdvancePixels(static_cast<unsigned char>(c), layer, windowScale);
    }
    return spans;
}

// Texts in the product's fonts laid out as the text views lay them out, from the embedded fonts.
class ProductFontText : public ::testing::Test {
protected:
    struct FontText {
        const char* font;
        const char* text;
    };

    void SetUp() override { kep::CResourceReader::registerResources(glentEmbeddedResources); }
    void TearDown() override { kep::CResourceReader::clearResources(); }

    static std::vector<InkSpan> laidOut(const FontText& t, double windowScale)
    {
        CFont font;
        kep::CError* err = font.load(kep::CString((std::string("../../../Gfx/Fonts/") + t.font + ".fnt").c_str()));
        EXPECT_EQ(err, nullptr) << t.font;
        kep::freeError(err);
        return err == nullptr ? layOutInk(font, t.text, windowScale) : std::vector<InkSpan>();
    }
};

// A hyphen or a minus keeps clear of the next glyph, as the hyphenated names, the hints, the value
// readouts and the knobs' scale labels show them: a blank pixel column parts their ink at every UI
// scale (the face leaves less than a pixel between the minus and the 4 of "-48" at 1, and the
// copies of the 2x glyph layers spread their edges over about a pixel at 1.5).
TEST_F(ProductFontText, AHyphenOrMinusKeepsClearOfTheNextGlyph)
{
    const FontText cases[] = {
        {"base", "Low-Freq Hall"},
        {"base", "Plate-Like"},
        {"base", "High-precision timer"},
        {"base_b", "Plate-Like"},
        {"base_b", "High-precision timer"},
        {"compact", "plug-in"},
        {"compact", "-8.0"},
        {"compact", "-11.5"},
        {"compact", "-6.0"},
        {"micro", "-48"},
        {"micro", "-12"},
    };
    for (const FontText& c : cases) {
        const std::string text = c.text;
        for (const double windowScale : kUIScales) {
            const std::vector<InkSpan> spans = laidOut(c, windowScale);
            for (std::size_t i = 1; i < spans.size(); ++i) {
                if (text[i - 1] == '-') {
                    EXPECT_GE(spans[i].first - spans[i - 1].last - 1, 1)
                        << c.font << " '" << text << "' at " << windowScale << ": '" << text[i] << "' starts at column "
                        << spans[i].first << ", the hyphen ends at " << spans[i - 1].last;
                }
            }
        }
    }
}

// Between two words at least as many blank pixel columns as the face's space is wide at the scale
// (whole pixels): hints and knob titles at UI scale 1 and 1.5 read as words.
TEST_F(ProductFontText, WordsKeepTheSpaceOfTheirFaceApart)
{
    const FontText cases[] = {
        {"compact", "How far of the How much Show the by one New instances"},
        {"base", "Low damp How far"},
        {"micro", "Low damp"},
    };
    for (const FontText& c : cases) {
        fontbuild::FontDescription d;
        fontbuild::FaceRenderer face;
        ASSERT_NO_FATAL_FAILURE(openFace(c.font, d, face));
        std::string error;
        fontbuild::RenderedGlyph space;
        ASSERT_TRUE(face.render(' ', space, error)) << error;
        const std::string text = c.text;
        for (double windowScale : {1.0, 1.5}) {
            const std::vector<InkSpan> spans = laidOut(c, windowScale);
            const int faceSpace = static_cast<int>(std::floor(space.advance / d.scale * windowScale));
            for (std::size_t i = 1; i + 1 < spans.size(); ++i) {
                if (text[i] == ' ') {
                    EXPECT_GE(spans[i + 1].first - spans[i - 1].last - 1, faceSpace)
                        << c.font << " '" << text.substr(0, i) << "|" << text.substr(i + 1) << "' at " << windowScale;
                }
            }
        }
    }
}

} // namespace
