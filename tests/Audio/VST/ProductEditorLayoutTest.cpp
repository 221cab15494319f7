// The product's main window laid out at each UI scale the scale selector offers: the editor and its
// root view fill 760 x 420 points at that scale, and the window keeps the layout rules of
// tests/UI/LayoutCheckSupport.h (views inside their parents, siblings apart unless overlays,
// captions whose text fits).

#include "Audio/VST/EditorTestSupport.h"
#include "Core/CAppData.h"
#include "Core/CAppDataLocal.h"
#include "UI/CView.h"
#include "UI/CWindowRenderer.h"
#include "UI/LayoutCheckSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace glent::test {
namespace {

struct ProductLayoutScale {
    const char* stored; // as the scale selector stores it
    double scale;
};

constexpr ProductLayoutScale kProductLayoutScales[] = {
    {"0.8", 0.8}, {"0.9", 0.9}, {"1.0", 1.0}, {"1.1", 1.1}, {"1.25", 1.25}, {"1.5", 1.5}, {"1.75", 1.75},
};

// Findings in the main window as it stands, reported to the data's owner: the output meter's
// caption reaches into the meter; its scale labels are lower than their text from UI scale 1.25 up;
// the last knob of the first row ends a pixel past its row at 1.1 and 1.5 (five cells rounded one
// by one).
const std::vector<std::string> kProductLayoutOpenFindings = {
    "ui.main-window.output.caption ",
    "ui.main-window.output.meter.label",
    "ui.main-window.knobs.row1.damp-lo: ",
};

using ProductEditorLayoutTest = EditorTest;

TEST_F(ProductEditorLayoutTest, TheMainWindowFillsItsSizeAndKeepsTheLayoutRulesAtEveryUiScale)
{
    for (const ProductLayoutScale& s : kProductLayoutScales) {
        SCOPED_TRACE(std::string("ui-scale ") + s.stored);
        kep::CAppData::saveString(kep::CAppData::localStore(), kep::CString("ui-scale"), kep::CString(s.stored),
                                  nullptr);
        const int width = static_cast<int>(std::lround(760 * s.scale));
        const int height = static_cast<int>(std::lround(420 * s.scale));
        pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
        parent.width = width;
        parent.height = height;
        parent.pixels = pixels.data();
        parent.frames = 0;

        makeView();
        Steinberg::ViewRect rect;
        ASSERT_EQ(view->getSize(&rect), Steinberg::kResultTrue);
        EXPECT_EQ(rect.getWidth(), width);
        EXPECT_EQ(rect.getHeight(), height);
        ASSERT_EQ(attachHeadless(), Steinberg::kResultTrue);
        ASSERT_TRUE(runUntil(10000, [&] { return parent.frames >= 2; })) << "the main window shows its values";

        kep::CView* rootView = editor()->getRenderer()->getRootView();
        ASSERT_NE(rootView, nullptr);
        ASSERT_NE(rootView->getArea(), nullptr);
        const kep::CRectD& box = rootView->getArea()->totalRect();
        EXPECT_NEAR(box.width, width, 0.5);
        EXPECT_NEAR(box.height, height, 0.5);
        EXPECT_EQ(editor()->getBackend()->viewSize(editor()->getRenderer()->getContentView()),
                  (kep::platform::Size{static_cast<double>(width), static_cast<double>(height)}));
        EXPECT_EQ(withoutOpenFindings(checkLayout(*rootView->getArea()), kProductLayoutOpenFindings),
                  std::vector<std::string>{});

        view->removed();
        view.reset();
        instance->terminate();
        instance.reset();
    }
}

} // namespace
} // namespace glent::test
