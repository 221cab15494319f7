#include "UI/Controls/CCaption.h"

#include "UI/CViewArea.h"
#include "UI/Controls/ControlTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace glent::test {
namespace {

class CaptionTest : public ControlFixture {
protected:
    // A caption in "shared::fonts.main" (advance 6, ascent 7, descent 1) with attrs.
    kep::CCaption* caption(const Attrs& attrs, const char* name = "cap")
    {
        Attrs all{{"font-name", "shared::fonts.main"}};
        all.insert(all.end(), attrs.begin(), attrs.end());
        return control<kep::CCaption>("ui:caption", all, name);
    }

    // Delivers the caption's rectangle as the layout does, then runs the measurement that a new
    // window scale queues.
    static void layOut(kep::CCaption* c, const kep::CRectD& total)
    {
        place(c, total);
        kep::CErrorPtr err(c->updateLayout());
        EXPECT_EQ(err, nullptr);
    }

    static std::string text(const kep::CObject* object, const char* attr)
    {
        return object->getAttrString(attr).data8();
    }
};

TEST_F(CaptionTest, AlignmentsKnowOnlyTheExactLowerCaseWords)
{
    struct Case {
        const char* attr;
        const char* word;
        std::int32_t expected;
    };
    const Case cases[] = {
        {"text-alignment", "right", 1},     {"text-alignment", "center", 0},   {"text-alignment", "left", -1},
        {"text-alignment", "Right", -1},    {"text-alignment", "middle", -1},  {"text-alignment", "", -1},
        {"text-alignment-v", "bottom", 1},  {"text-alignment-v", "center", 0}, {"text-alignment-v", "Bottom", -1},
        {"text-alignment-v", "middle", -1},
    };
    kep::CCaption* c = caption({});
    ASSERT_NE(c, nullptr);
    for (const Case& k : cases) {
        ASSERT_TRUE(set(c, "text-alignment", "center").empty());
        ASSERT_TRUE(set(c, "text-alignment-v", "center").empty());
        ASSERT_TRUE(set(c, k.attr, k.word).empty());
        const kep::CCaptionGlyphRun& run = c->getGlyphRun();
        EXPECT_EQ(std::string(k.attr) == "text-alignment" ? run.alignH : run.alignV, k.expected)
            << k.attr << " " << k.word;
    }
}

TEST_F(CaptionTest, OnlyANewTitleOrFontMeasuresRedrawsAndTellsTheListeners)
{
    ASSERT_NE(addMainTestFont(shared, dir), nullptr) << "a second font object of the same glyphs";
    kep::CCaption* c = caption({{"title", "ab"}, {"height", "compact"}});
    ASSERT_NE(c, nullptr);
    layOut(c, {0.0, 0.0, 60.0, 10.0});
    auto* probe = static_cast<ProbeObject*>(add(ui, "probe", "test:probe"));
    probe->listenObject(c->getFullName(), kep::CString("title-changed"), kep::CString("probe"));

    struct Step {
        const char* attr;
        const char* value;
        bool changes;
    };
    const Step steps[] = {
        {"title", "ab", false},
        {"title", "abc", true},
        {"font-name", "shared::fonts.main", false},
        {"font-name", "shared::fonts.main#1", true},
    };
    std::size_t events = 0;
    for (const Step& s : steps) {
        c->clearDirty();
        ASSERT_TRUE(set(c, s.attr, s.value).empty()) << s.attr << " " << s.value;
        EXPECT_EQ(c->isWholeDirty(), s.changes) << s.attr << " " << s.value;
        events += std::string(s.attr) == "title" && s.changes ? 1 : 0;
        EXPECT_EQ(probe->calls.size(), events) << s.attr << " " << s.value;
    }
}

TEST_F(CaptionTest, FixedSizesBecomeCompactSizesOnceAndCompactOnesFollowTheText)
{
    kep::CCaption* c = caption({{"width", "80"}, {"height", "compact"}, {"title", "ab"}});
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(text(c, "compact-width"), "80");
    layOut(c, {0.0, 0.0, 80.0, 10.0});
    EXPECT_DOUBLE_EQ(c->getAttrDouble("compact-height"), 8.0);

    kep::CCaption* both = caption({{"width", "compact"}, {"height", "compact"}, {"title", "ab"}}, "both");
    ASSERT_NE(both, nullptr);
    layOut(both, {0.0, 0.0, 80.0, 10.0});
    ASSERT_TRUE(set(c, "title", "abcd").empty());
    ASSERT_TRUE(set(both, "title", "abcd").empty());
    EXPECT_EQ(text(c, "compact-width"), "80");
    EXPECT_DOUBLE_EQ(both->getAttrDouble("compact-width"), 24.0); // four advances of 6
}

TEST_F(CaptionTest, CompactHeightRoundsUpToWholePixelsBeforeLeavingThePixelScale)
{
    kep::CFont font;
    font.setImage('a', makeLayerImage(1, 1, 6.0));
    font.ascent = 5.6;
    font.descent = 1.0;
    ASSERT_NE(addTestFont(shared, dir, "tall", font), nullptr);
    setWindowScale(2.0);
    kep::CCaption* c = caption({{"font-name", "shared::fonts.tall"}, {"height", "compact"}, {"title", "a"}});
    ASSERT_NE(c, nullptr);
    layOut(c, {0.0, 0.0, 40.0, 20.0});
    double width = 0.0;
    double height = 0.0;
    c->measureText(width, height, false);
    ASSERT_DOUBLE_EQ(height, 13.2);
    EXPECT_DOUBLE_EQ(c->getAttrDouble("compact-height"), 7.0);
}

TEST_F(CaptionTest, WithoutAWindowScaleNoCompactSizeIsSet)
{
    setWindowScale(0.0);
    kep::CCaption* c = caption({{"width", "compact"}, {"height", "compact"}, {"title", "ab"}});
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(set(c, "title", "abc").empty());
    EXPECT_EQ(c->attributes().get("compact-width"), nullptr);
    EXPECT_EQ(c->attributes().get("compact-height"), nullptr);
}

TEST_F(CaptionTest, AShadowColourAddsFourOutlinesAndOneDiagonalCopyPerWholeScale)
{
    setWindowScale(2.0);
    setColour("Shade", 0, 0, 90);
    kep::CCaption* shadowed = caption({{"title", "a"}, {"shadow-color", "Shade"}}, "shadowed");
    kep::CCaption* plain = caption({{"title", "a"}}, "plain");
    ASSERT_NE(shadowed, nullptr);
    ASSERT_NE(plain, nullptr);
    for (kep::CCaption* c : {shadowed, plain}) {
        layOut(c, {10.0, 10.0, 40.0, 20.0});
        ASSERT_TRUE(prepareFrame(c));
    }
    ASSERT_EQ(plain->getGlyphRun().placements.count(), 1);
    const kep::CGlyphPlacement& text = plain->getGlyphRun().placements[0];
    std::vector<std::pair<int, int>> offsets;
    for (const kep::CGlyphPlacement& p : shadowed->getGlyphRun().placements) {
        offsets.push_back({p.x - text.x, p.y - text.y});
    }
    // Outlines at one pixel; diagonal copies at 0.75 and 1.5 pixels, placed on whole pixels.
    EXPECT_EQ(offsets, (std::vector<std::pair<int, int>>{{-1, 0}, {0, -1}, {1, 0}, {0, 1}, {1, 1}, {2, 2}, {0, 0}}));
}

TEST_F(CaptionTest, RightAlignedTextKeepsTheSideGapAndTheInnerBorderFree)
{
    setWindowScale(2.0);
    kep::CCaption* c =
        caption({{"title", "ab"}, {"text-alignment", "right"}, {"right-side-gap", "2"}, {"inner-border", "R2"}});
    ASSERT_NE(c, nullptr);
    layOut(c, {0.0, 0.0, 100.0, 20.0});
    ASSERT_TRUE(prepareFrame(c));
    const kep::CCaptionGlyphRun& run = c->getGlyphRun();
    ASSERT_EQ(run.placements.count(), 2);
    // "ab" at scale 2 measures two advances of 12 pixels and ends 2 x 2 + 4 pixels before the
    // right edge.
    EXPECT_EQ(run.placements[0].x, 100 - 8 - 24);
}

TEST_F(CaptionTest, PreciseMeasuringKeepsTheLastAdvanceToAThousandthOfAPixel)
{
    setWindowScale(1.25);
    kep::CCaption* c = caption({{"title", "ab"}});
    ASSERT_NE(c, nullptr);
    layOut(c, {0.0, 0.0, 60.0, 10.0});
    double width = 0.0;
    double height = 0.0;
    c->measureText(width, height, true);
    EXPECT_DOUBLE_EQ(width, 8.0 + 7.5); // advances of 7.5: the first rounded up, the last kept
    c->measureText(width, height, false);
    EXPECT_DOUBLE_EQ(width, 8.0 + 8.0);
}

TEST_F(CaptionTest, FontNamesThatNameNoFontFailAndKeepTheFont)
{
    struct Case {
        const char* value;
        const char* message;
    };
    const Case cases[] = {
        {"", "Attribute 'font-name' is empty"},
        {"shared::fonts.none", "Font 'shared::fonts.none' not found."},
        {"shared::fonts", "Font 'shared::fonts' not found."}, // an object, but no font
    };
    kep::CCaption* c = caption({});
    ASSERT_NE(c, nullptr);
    const kep::CFontObject* font = c->getGlyphRun().font;
    ASSERT_NE(font, nullptr);
    for (const Case& k : cases) {
        const std::vector<std::string> lines = set(c, "font-name", k.value);
        ASSERT_FALSE(lines.empty()) << k.value;
        EXPECT_NE(lines.front().find(k.message), std::string::npos) << lines.front();
        int traces = 0;
        for (const std::string& line : lines) {
            traces += line.find("UI/Controls/CCaption(") != std::string::npos ? 1 : 0;
        }
        EXPECT_GE(traces, 1) << k.value;
        EXPECT_EQ(c->getGlyphRun().font, font) << k.value;
    }
}

} // namespace
} // namespace glent::test
