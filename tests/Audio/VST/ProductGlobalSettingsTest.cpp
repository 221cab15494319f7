// The product's Global Settings window in the editor in process: a drag of each precision slider
// past either end of its track stores that end of the setting's range (the drag precision from 0.4
// to 1, the others from 0 to 1), never a value beyond it.

#include "Audio/VST/ProductEditorFixture.h"
#include "Core/CSharedAttribute.h"
#include "UI/Controls/CSimpleSlider.h"

#include <gtest/gtest.h>

#include <string>

namespace glent::test {
namespace {

struct PrecisionSliderCase {
    const char* slider;  // the slider's last names in the window
    const char* setting; // its stored setting below "ui.global-data"
    const char* lowest;  // the text a drag past the left end stores
};

constexpr PrecisionSliderCase kPrecisionSliders[] = {
    {"wheel.slider", "mouse-wheel-precision", "0.0000"},
    {"drag.slider", "drag-precision", "0.4000"},
    {"shift.slider", "shift-key-precision", "0.0000"},
};

class ProductGlobalSettingsTest : public ProductEditorFixture {
protected:
    // Presses on the slider's handle, moves the pointer steps times by dx window pixels (resting
    // between the moves) and releases.
    void drag(kep::CSimpleSlider* slider, double dx, int steps)
    {
        const double x = slider->getHandleX();
        const double y = slider->getHandleY();
        pointAtPixel(slider, x, y);
        backend()->pressButton(contentOf(slider), kep::platform::MouseButton::Left);
        editorLoop->runFor(40);
        for (int i = 1; i <= steps; ++i) {
            pointAtPixel(slider, x + dx * i, y);
        }
        backend()->releaseButton(contentOf(slider), kep::platform::MouseButton::Left);
        editorLoop->runFor(60);
    }

    std::string stored(const char* setting) const
    {
        auto* attribute = dynamic_cast<kep::CSharedAttribute*>(
            mainWindow->findObject(kep::CString((std::string("ui.global-data.") + setting).c_str())));
        EXPECT_NE(attribute, nullptr) << setting;
        return attribute != nullptr ? attribute->getAttrString(attribute->getAttributeName()).data8() : std::string();
    }
};

TEST_F(ProductGlobalSettingsTest, ADragPastAnEndOfAPrecisionSliderStoresThatEndOfItsRange)
{
    openEditor();
    ASSERT_FALSE(HasFatalFailure());
    kep::CView* settings = openBy(mainWindow, "title-bar.settings", "ui:win-settings");
    ASSERT_NE(settings, nullptr);
    kep::CView* global = openBy(settings, "global.open", "ui:win-global-settings");
    ASSERT_NE(global, nullptr);
    for (const PrecisionSliderCase& c : kPrecisionSliders) {
        SCOPED_TRACE(c.slider);
        auto* slider = dynamic_cast<kep::CSimpleSlider*>(findViewEndingIn(global, c.slider));
        ASSERT_NE(slider, nullptr);
        const double track = slider->getArea()->totalRect().width;
        drag(slider, track / 4, 16);
        EXPECT_EQ(stored(c.setting), "1.0000") << "far to the right";
        drag(slider, -track / 4, 16);
        EXPECT_EQ(stored(c.setting), c.lowest) << "far to the left";
    }
}

} // namespace
} // namespace glent::test
