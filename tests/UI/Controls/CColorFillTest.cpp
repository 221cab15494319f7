#include "UI/Controls/CColorFill.h"

#include "UI/Controls/ControlTestSupport.h"
#include "UI/RenderTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace glent::test {
namespace {

const Pixel kColorFillWhite{255, 255, 255, 255};
const Pixel kColorFillDisabled{90, 90, 90, 255}; // the fixture's "Disabled"

class ColorFillTest : public ControlFixture {
protected:
    // The colour of the fill's pixels after a paint of its 6 x 4 rectangle (one colour all over).
    Pixel painted(kep::CColorFill* fill)
    {
        auto sector = paintControl(fill, {0.0, 0.0, 6.0, 4.0});
        const Pixel first = pixelOf(sector->bitmap, 0, 0);
        EXPECT_TRUE(changedPixels(sector->bitmap, first).empty()) << "one colour all over";
        return first;
    }
};

TEST_F(ColorFillTest, AColourNeverBuiltPaintsWhiteAndABuiltOneItsFullColour)
{
    auto* fill = control<kep::CColorFill>("ui:color-fill", {});
    ASSERT_NE(fill, nullptr);
    EXPECT_EQ(painted(fill), kColorFillWhite);
    fill->getColor().buildLinearRamp(0, 200, 0);
    fill->invalidate();
    EXPECT_EQ(painted(fill), (Pixel{0, 200, 0, 255}));
}

TEST_F(ColorFillTest, ADisabledFillOrParentPaintsTheDisabledColour)
{
    struct Case {
        const char* name;
        bool parentDisabled;
        bool selfDisabled;
    };
    const Case cases[] = {{"self", false, true}, {"parent", true, false}};
    for (const Case& c : cases) {
        kep::CObject* parent = view(window, c.name, {{"is-disabled", c.parentDisabled ? "true" : "false"}});
        ASSERT_NE(parent, nullptr);
        auto* fill = control<kep::CColorFill>("ui:color-fill", {{"is-disabled", c.selfDisabled ? "true" : "false"}},
                                              "fill", parent);
        ASSERT_NE(fill, nullptr) << c.name;
        fill->getColor().buildLinearRamp(0, 200, 0);
        EXPECT_EQ(painted(fill), kColorFillDisabled) << c.name;
    }
}

class ColorFillRenderTest : public ControlFixtureOn<RenderFixture> {
protected:
    static kep::CError* tick(RecordingRenderer* w) { return w->runEvent(kep::CString("render-timer")); }
    // The colour on the window's surface (red, green, blue in the low bytes).
    std::uint32_t shown(RecordingRenderer* w) { return surface(w)->pixel(3, 2) & 0xffffffu; }
};

TEST_F(ColorFillRenderTest, ANewColourShowsOnlyOnceTheOwnerInvalidatesTheFill)
{
    NodeSpec node = fillNode("fill", 0, 0, 20, 10);
    node.tag = "ui:color-fill";
    RecordingRenderer* w = openEditor(20, 10, {node});
    ASSERT_NE(w, nullptr);
    auto* fill = dynamic_cast<kep::CColorFill*>(w->getRootView()->findChild(kep::CString("fill")));
    ASSERT_NE(fill, nullptr);
    pump();
    ASSERT_NE(surface(w), nullptr);
    EXPECT_EQ(shown(w), 0xffffffu);

    fill->getColor().buildLinearRamp(0, 200, 0);
    ASSERT_EQ(tick(w), nullptr);
    pump();
    EXPECT_EQ(shown(w), 0xffffffu) << "not invalidated yet";

    fill->invalidate();
    ASSERT_EQ(tick(w), nullptr);
    pump();
    EXPECT_EQ(shown(w), 200u << 8);
}

} // namespace
} // namespace glent::test
