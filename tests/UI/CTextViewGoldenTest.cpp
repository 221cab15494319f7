// A short two-paragraph text in the product's body font, painted at window scales 1 and 2 and
// compared pixel for pixel with the reference pictures in UI/data. The frame is painted the way
// the window paints it: colour states and prepareDraw on this thread, the scaled glyph images
// prepared, then CView::paint into a 2 x 2 grid of sectors, whose seams must not show.
//
// The references depend on the font files built from the system's DejaVu faces. After a deliberate
// change of the drawing (or of those faces), run the test with GLENT_UPDATE_GOLDENS=1 to write
// new references, and look at them before committing them.

#include "UI/CTextView.h"

#include "Core/CResourceReader.h"
#include "UI/TextViewTestSupport.h"
#include "UI/ViewPaintTestSupport.h"
#include "glentEmbeddedResources.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace glent::test {
namespace {

// An RGB picture as a binary PPM stores it.
struct Picture {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> rgb;

    bool operator==(const Picture&) const = default;
};

bool readPpm(const std::string& path, Picture& out)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxValue = 0;
    if (!(in >> magic >> out.width >> out.height >> maxValue) || magic != "P6" || maxValue != 255 ||
        out.width <= 0 || out.height <= 0 || out.width > 4096 || out.height > 4096) {
        return false;
    }
    in.get(); // the one white-space character before the pixels
    out.rgb.assign(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * 3, 0);
    return static_cast<bool>(in.read(reinterpret_cast<char*>(out.rgb.data()), static_cast<std::streamsize>(out.rgb.size())));
}

void writePpm(const std::string& path, const Picture& picture)
{
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << picture.width << " " << picture.height << "\n255\n";
    out.write(reinterpret_cast<const char*>(picture.rgb.data()), static_cast<std::streamsize>(picture.rgb.size()));
}

class TextViewGoldenTest : public TextViewFixture {
protected:
    void SetUp() override
    {
        kep::CResourceReader::registerResources(glentEmbeddedResources);
        TextViewFixture::SetUp();
        ASSERT_NE(addFontFiles("base", {{"regular", "../../../Gfx/Fonts/base.fnt"},
                                        {"bold", "../../../Gfx/Fonts/base_b.fnt"}}),
                  nullptr);
        palette->setColor(kep::CString("PanelInk"), plainColour(255, 224, 160).release());
        valueList("items", {"Glent reverb", "Decay [B]2.4 s[/B] at 48 kHz"});
    }
    void TearDown() override
    {
        TextViewFixture::TearDown();
        kep::CResourceReader::clearResources();
    }

    // The view at window scale, laid out in a 130 x 36 point box and painted into four sectors.
    Picture paintAtScale(double scale)
    {
        setWindowScale(scale);
        auto* view = static_cast<kep::CTextView*>(build(
            window, NodeSpec{"ui:textview", "golden",
                             {{"font-name", "shared::fonts.base"},
                              {"text-source", "ui.items"},
                              {"text-source-single-value", "-1"},
                              {"text-alignment", "left"},
                              {"text-color", "Ink"}},
                             {}}));
        EXPECT_NE(view, nullptr);
        Picture picture;
        if (view == nullptr) {
            return picture;
        }
        picture.width = static_cast<std::int32_t>(130 * scale);
        picture.height = static_cast<std::int32_t>(36 * scale);
        const kep::CRectD rect{0.0, 0.0, static_cast<double>(picture.width), static_cast<double>(picture.height)};
        kep::CErrorPtr err(view->handleViewAreaUpdate(rect, rect));
        EXPECT_EQ(err, nullptr);
        view->prepareColorStates();
        EXPECT_TRUE(view->prepareDraw());
        sharedData->prepareImages(0);

        picture.rgb.assign(static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height) * 3, 0);
        const std::int32_t sw = picture.width / 2;
        const std::int32_t sh = picture.height / 2;
        for (std::int32_t sy = 0; sy < picture.height; sy += sh) {
            for (std::int32_t sx = 0; sx < picture.width; sx += sw) {
                auto sector = testSector(sx, sy, sw, sh, Pixel{0, 0, 0, 255});
                kep::CView::paint(view, sector.get());
                for (std::int32_t y = 0; y < sh; ++y) {
                    for (std::int32_t x = 0; x < sw; ++x) {
                        const Pixel p = pixelOf(sector->bitmap, x, y);
                        const std::size_t at =
                            (static_cast<std::size_t>(sy + y) * static_cast<std::size_t>(picture.width) +
                             static_cast<std::size_t>(sx + x)) * 3;
                        picture.rgb[at] = p[0];
                        picture.rgb[at + 1] = p[1];
                        picture.rgb[at + 2] = p[2];
                    }
                }
            }
        }
        view->destroy();
        return picture;
    }

    // Compares with the reference "TextViewGolden<suffix>.ppm"; writes the reference instead when
    // GLENT_UPDATE_GOLDENS is set, and the picture into the build folder when they differ.
    void expectGolden(const Picture& actual, const std::string& suffix)
    {
        const std::string name = "TextViewGolden" + suffix + ".ppm";
        const std::string path = std::string(GLENT_SOURCE_DIR) + "/tests/UI/data/" + name;
        if (std::getenv("GLENT_UPDATE_GOLDENS") != nullptr) {
            writePpm(path, actual);
            GTEST_SKIP() << "wrote " << path;
        }
        Picture expected;
        ASSERT_TRUE(readPpm(path, expected)) << path;
        ASSERT_EQ(actual.width, expected.width);
        ASSERT_EQ(actual.height, expected.height);
        std::size_t differing = 0;
        for (std::size_t i = 0; i < actual.rgb.size(); i += 3) {
            differing += actual.rgb[i] != expected.rgb[i] || actual.rgb[i + 1] != expected.rgb[i + 1] ||
                                 actual.rgb[i + 2] != expected.rgb[i + 2]
                             ? 1
                             : 0;
        }
        const std::string actualPath = std::string(GLENT_BINARY_DIR) + "/actual-" + name;
        if (differing != 0) {
            writePpm(actualPath, actual);
        }
        EXPECT_EQ(differing, 0u) << "pixels differ from " << path << "; the picture is " << actualPath;
    }

    // How many pixels carry some of the text colour: the text must be there at all.
    static std::size_t inked(const Picture& picture)
    {
        std::size_t n = 0;
        for (std::size_t i = 0; i < picture.rgb.size(); i += 3) {
            n += picture.rgb[i] != 0 ? 1 : 0;
        }
        return n;
    }
};

TEST_F(TextViewGoldenTest, ScaleOne)
{
    const Picture picture = paintAtScale(1.0);
    ASSERT_GT(inked(picture), 100u);
    expectGolden(picture, "@1x");
}

TEST_F(TextViewGoldenTest, ScaleTwo)
{
    const Picture picture = paintAtScale(2.0);
    ASSERT_GT(inked(picture), 400u);
    expectGolden(picture, "@2x");
}

} // namespace
} // namespace glent::test
