// The hint line of a window as a user reads it at UI scale 1 and 1.5: Global Settings with the
// pointer resting on the mouse wheel precision, whose hint ("How far one step of the mouse wheel
// moves a control.") the status band shows in the compact font. Its words keep the space of their
// face apart at both scales.
//
// After a deliberate change of the window, its fonts or its palette, run the test with
// GLENT_UPDATE_GOLDENS=1 to write the references again, and look at them before committing them.

#include "Audio/VST/ProductEditorFixture.h"
#include "Audio/VST/WindowPictureSupport.h"
#include "UI/CTextView.h"
#include "UI/CTextWrapper.h"
#include "host/GoldenPictureSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace glent::test {
namespace {

constexpr const char* kWheelHint = "How far one step of the mouse wheel moves a control.";

// The shown view below from whose hint is text, or null.
kep::CView* viewWithHint(kep::CObject* from, const char* text)
{
    auto* view = dynamic_cast<kep::CView*>(from);
    if (view != nullptr && view->getAttrString("hint") == kep::CString(text) && view->getArea() != nullptr &&
        !view->getArea()->totalRect().isEmpty()) {
        return view;
    }
    for (kep::CObject* child : from->getChildren()) {
        if (kep::CView* found = viewWithHint(child, text)) {
            return found;
        }
    }
    return nullptr;
}

class ProductHintLinePictureTest : public ProductEditorFixture,
                                   public ::testing::WithParamInterface<std::pair<const char*, const char*>> {};

TEST_P(ProductHintLinePictureTest, TheHintLineOfGlobalSettingsReadsAsWords)
{
    const auto& [scale, golden] = GetParam();
    ASSERT_NO_FATAL_FAILURE(openEditor(scale));
    kep::CView* settings = openBy(mainWindow, "title-bar.settings", "ui:win-settings");
    ASSERT_NE(settings, nullptr);
    kep::CView* global = openBy(settings, "global.open", "ui:win-global-settings");
    ASSERT_NE(global, nullptr);
    kep::CView* control = viewWithHint(global, kWheelHint);
    ASSERT_NE(control, nullptr);
    auto* hint = dynamic_cast<kep::CTextView*>(findViewEndingIn(global, "status-line.hint"));
    kep::CView* band = findViewEndingIn(global, "status-line");
    ASSERT_TRUE(hint != nullptr && band != nullptr);

    const kep::CRectD& box = control->getArea()->totalRect();
    const std::int32_t paints = global->getWindowRenderer()->getPaintCount();
    const auto at = clicks().screenPointOf(global->getWindowRenderer(), box.x + box.width / 2, box.y + box.height / 2);
    ASSERT_TRUE(at.has_value());
    backend()->movePointer(contentOf(global), *at);
    // Shown and painted before the picture is taken.
    ASSERT_TRUE(runUntil(3000,
                         [&] {
                             return hint->getWrapper()->paragraphCount() == 1 &&
                                    hint->getWrapper()->paragraph(0).text == kep::CString(kWheelHint) &&
                                    global->getWindowRenderer()->getPaintCount() > paints;
                         }))
        << "the band shows the hint, not '" << hint->getWrapper()->paragraph(0).text.data8() << "'";
    editorLoop->runFor(100);

    const kep::CRectD& area = band->getArea()->totalRect();
    const Picture picture =
        cropPicture(presentedPicture(editor()->getBackend(), contentOf(global)), static_cast<int>(area.x),
                    static_cast<int>(area.y), static_cast<int>(area.width), static_cast<int>(area.height));
    expectGoldenPicture(picture, std::string(GLENT_SOURCE_DIR) + "/tests/Audio/VST/data", golden);
}

INSTANTIATE_TEST_SUITE_P(, ProductHintLinePictureTest,
                         ::testing::Values(std::pair{"1.0", "HintLine100"}, std::pair{"1.5", "HintLine150"}),
                         [](const auto& info) { return std::string(info.param.second); });

} // namespace
} // namespace glent::test
