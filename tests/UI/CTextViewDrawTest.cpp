#include "UI/CTextView.h"

#include "UI/TextViewTestSupport.h"
#include "UI/ViewPaintTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace glent::test {
namespace {

const Pixel kBlack{0, 0, 0, 255};

class TextViewDrawTest : public TextViewFixture {
protected:
    void SetUp() override
    {
        TextViewFixture::SetUp();
        palette->setColor(kep::CString("PanelInk"), plainColour(200, 0, 0).release());
        palette->setColor(kep::CString("PanelSel"), plainColour(0, 0, 200).release());
        palette->setColor(kep::CString("PanelSelInk"), plainColour(0, 200, 0).release());
    }

    // Lays the view out in (0, 0, 60 x 20), prepares a frame and draws it into one sector.
    std::unique_ptr<kep::CSector> paint(kep::CTextView* view)
    {
        const kep::CRectD rect{0.0, 0.0, 60.0, 20.0};
        kep::CErrorPtr err(view->handleViewAreaUpdate(rect, rect));
        EXPECT_EQ(err, nullptr);
        EXPECT_TRUE(view->prepareDraw());
        sharedData->prepareImages(0);
        auto sector = testSector(0, 0, 60, 20, kBlack);
        view->draw(sector.get());
        return sector;
    }

    // The pixels that are not black, as (x, y, red, green, blue).
    static std::vector<std::vector<int>> marks(const kep::CSector& sector)
    {
        std::vector<std::vector<int>> out;
        for (std::int32_t y = 0; y < 20; ++y) {
            for (std::int32_t x = 0; x < 60; ++x) {
                const Pixel p = pixelOf(sector.bitmap, x, y);
                if (p[0] != 0 || p[1] != 0 || p[2] != 0) {
                    out.push_back({x, y, p[0], p[1], p[2]});
                }
            }
        }
        return out;
    }
};

TEST_F(TextViewDrawTest, GlyphsLandOnWholePixelsInTheTextColour)
{
    kep::CTextView* view = textView({{"title", "ab"}, {"text-alignment", "left"}, {"text-color", "Ink"}});
    ASSERT_NE(view, nullptr);
    const auto drawn = marks(*paint(view));
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0][0], 0);
    EXPECT_EQ(drawn[1][0], 6);
    EXPECT_EQ(drawn[0][1], drawn[1][1]);
    EXPECT_EQ((std::vector<int>(drawn[0].begin() + 2, drawn[0].end())), (std::vector<int>{200, 0, 0}));
}

TEST_F(TextViewDrawTest, SelectionBackgroundNeedsAResolvedColourAndAnEnabledView)
{
    struct Case {
        const char* name;
        const char* selectColor;
        bool disabled;
        bool filled;
    };
    const Case cases[] = {
        {"resolved", "Sel", false, true},
        {"unknown", "Missing", false, false},
        {"disabled", "Sel", true, false},
    };
    for (const Case& c : cases) {
        kep::CTextView* view = textView({{"title", "ab"},
                                         {"text-alignment", "left"},
                                         {"text-color", "Ink"},
                                         {"is-paragraph-selectable", "true"},
                                         {"paragraph-select-color", c.selectColor},
                                         {"paragraph-select-text-color", "SelInk"}},
                                        nullptr, c.name);
        ASSERT_NE(view, nullptr);
        ASSERT_EQ(view->getWrapper()->selectedParagraph, 0) << c.name;
        if (c.disabled) {
            ASSERT_TRUE(set(view, "is-disabled", "true").empty());
        }
        const auto drawn = marks(*paint(view));
        int blue = 0;
        int green = 0;
        for (const auto& m : drawn) {
            blue += m[4] == 200 ? 1 : 0;
            green += m[3] == 200 ? 1 : 0;
        }
        EXPECT_EQ(blue > 0, c.filled) << c.name;
        EXPECT_EQ(green, 2) << c.name; // glyphs of the selected line: selection text colour
    }
}

TEST_F(TextViewDrawTest, HoverFollowsThePendingPointerOncePerFrameAndIgnoresTheOrigin)
{
    valueList("items", {"a", "b", "c"});
    kep::CTextView* view = textView({{"text-source", "ui.items"},
                                     {"text-source-single-value", "-1"},
                                     {"is-paragraph-hoverable", "true"}});
    ASSERT_NE(view, nullptr);
    const kep::CRectD rect{0.0, 0.0, 60.0, 24.0};
    ASSERT_EQ(view->handleViewAreaUpdate(rect, rect), nullptr);
    view->setPendingPointer(5.0, 12.0); // second line of 8 px
    ASSERT_TRUE(view->prepareDraw());
    EXPECT_EQ(view->getWrapper()->hoverParagraph, 1);
    view->setPendingPointer(0.0, 0.0);
    ASSERT_TRUE(view->prepareDraw());
    EXPECT_EQ(view->getWrapper()->hoverParagraph, 1);
    sharedData->prepareImages(0);
}

} // namespace
} // namespace glent::test
