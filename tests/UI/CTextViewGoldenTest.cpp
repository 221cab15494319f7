// A short two-paragraph text in the product's body font, shown in a window of the headless back-end
// at window scales 1 and 2 and compared pixel for pixel, as the window presented it, with the
// reference pictures in UI/data. At scale 2 the window is wider than one render sector, so the seam
// between two sectors runs through the text.
//
// The references depend on the font files built from the system's DejaVu faces. After a deliberate
// change of the drawing (or of those faces), run the test with GLENT_UPDATE_GOLDENS=1 to write
// new references, and look at them before committing them.

#include "UI/CTextView.h"

#include "Core/CResourceReader.h"
#include "UI/RenderTestSupport.h"
#include "UI/TextViewTestSupport.h"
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
struct GoldenPicture {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> rgb;

    bool operator==(const GoldenPicture&) const = default;
};

bool readPpm(const std::string& path, GoldenPicture& out)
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

void writePpm(const std::string& path, const GoldenPicture& picture)
{
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << picture.width << " " << picture.height << "\n255\n";
    out.write(reinterpret_cast<const char*>(picture.rgb.data()), static_cast<std::streamsize>(picture.rgb.size()));
}

class TextViewGoldenTest : public TextViewFixtureOn<RenderFixture> {
protected:
    void SetUp() override
    {
        kep::CResourceReader::registerResources(glentEmbeddedResources);
        TextViewFixtureOn::SetUp();
        ASSERT_NE(addFontFiles("base", {{"regular", "../../../Gfx/Fonts/base.fnt"},
                                        {"bold", "../../../Gfx/Fonts/base_b.fnt"}}),
                  nullptr);
        palette->setColor(kep::CString("PanelInk"), plainColour(255, 224, 160).release());
        valueList("items", {"Glent reverb", "Decay [B]2.4 s[/B] at 48 kHz"});
        black = plainColour(0, 0, 0);
    }
    void TearDown() override
    {
        TextViewFixtureOn::TearDown();
        kep::CResourceReader::clearResources();
    }

    // A 130 x 36 point window at scale filled by the text view on black, after its first paint.
    GoldenPicture paintAtScale(double scale)
    {
        EXPECT_EQ(root->setAttrDouble(kep::CString("VisualScale"), scale, false), nullptr);
        Attrs text = {{"placement", "overlay"},
                      {"alignment-h", "left"},
                      {"alignment-v", "top"},
                      {"width", "130"},
                      {"height", "36"},
                      {"font-name", "shared::fonts.base"},
                      {"text-source", "ui.items"},
                      {"text-source-single-value", "-1"},
                      {"text-alignment", "left"},
                      {"text-color", "Ink"}};
        RecordingRenderer* w = openEditor(130, 36, {fillNode("bg", 0, 0, 130, 36), NodeSpec{"ui:textview", "text", text, {}}});
        GoldenPicture picture;
        EXPECT_NE(w, nullptr);
        if (w == nullptr) {
            return picture;
        }
        fill(w, "bg")->colour = black.get();
        pump();
        EXPECT_EQ(w->getPaintCount(), 1);
        kep::platform::HeadlessPresentTarget* s = surface(w);
        EXPECT_NE(s, nullptr);
        if (s == nullptr) {
            return picture;
        }
        picture.width = s->width();
        picture.height = s->height();
        for (std::int32_t y = 0; y < picture.height; ++y) {
            for (std::int32_t x = 0; x < picture.width; ++x) {
                const std::uint32_t p = s->pixel(x, y);
                picture.rgb.push_back(static_cast<std::uint8_t>(p & 0xFF));
                picture.rgb.push_back(static_cast<std::uint8_t>((p >> 8) & 0xFF));
                picture.rgb.push_back(static_cast<std::uint8_t>((p >> 16) & 0xFF));
            }
        }
        return picture;
    }

    // Compares with the reference "TextViewGolden<suffix>.ppm"; writes the reference instead when
    // GLENT_UPDATE_GOLDENS is set, and the picture into the build folder when they differ.
    void expectGolden(const GoldenPicture& actual, const std::string& suffix)
    {
        const std::string name = "TextViewGolden" + suffix + ".ppm";
        const std::string path = std::string(GLENT_SOURCE_DIR) + "/tests/UI/data/" + name;
        if (std::getenv("GLENT_UPDATE_GOLDENS") != nullptr) {
            writePpm(path, actual);
            GTEST_SKIP() << "wrote " << path;
        }
        GoldenPicture expected;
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
    static std::size_t inked(const GoldenPicture& picture)
    {
        std::size_t n = 0;
        for (std::size_t i = 0; i < picture.rgb.size(); i += 3) {
            n += picture.rgb[i] != 0 ? 1 : 0;
        }
        return n;
    }

    std::unique_ptr<kep::CColor> black;
};

TEST_F(TextViewGoldenTest, ScaleOne)
{
    const GoldenPicture picture = paintAtScale(1.0);
    ASSERT_EQ(picture.width, 130);
    ASSERT_GT(inked(picture), 100u);
    expectGolden(picture, "@1x");
}

TEST_F(TextViewGoldenTest, ScaleTwo)
{
    const GoldenPicture picture = paintAtScale(2.0);
    ASSERT_EQ(picture.width, 260);
    ASSERT_GT(inked(picture), 400u);
    expectGolden(picture, "@2x");
}

} // namespace
} // namespace glent::test
