// The hint line of a window as a user reads it, the pointer resting on a control: Global Settings at
// UI scale 1 and 1.5 with the mouse wheel precision's hint ("How far one step of the mouse wheel
// moves a control.", whose words keep the space of their face apart at both scales), and Version
// History with its close button's hint, whose band lies within the window's spotlight. Every band
// shows its hint in the hint colour (204 grey): the spotlight lies under the band, never over it.
//
// After a deliberate change of the windows, their fonts or their palette, run the test with
// GLENT_UPDATE_GOLDENS=1 to write the references again, and look at them before committing them.

#include "Audio/VST/ProductEditorFixture.h"
#include "Audio/VST/WindowPictureSupport.h"
#include "UI/CTextView.h"
#include "UI/CTextWrapper.h"
#include "host/GoldenPictureSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace glent::test {
namespace {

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

// A window as a user opens it (the views clicked in turn, each in the window opened last, with the
// templates of the windows they open), the hint of one of its controls and the band's picture.
struct HintLineCase {
    const char* scale;
    std::vector<std::pair<const char*, const char*>> opens;
    const char* hint;
    const char* golden;
};

void PrintTo(const HintLineCase& c, std::ostream* os)
{
    *os << c.golden;
}

const std::pair<const char*, const char*> kOpenSettings{"title-bar.settings", "ui:win-settings"};

class ProductHintLinePictureTest : public ProductEditorFixture, public ::testing::WithParamInterface<HintLineCase> {};

TEST_P(ProductHintLinePictureTest, TheHintLineShowsTheHintOfTheControlUnderThePointer)
{
    const HintLineCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(openEditor(c.scale));
    kep::CView* window = mainWindow;
    for (const auto& [tail, tag] : c.opens) {
        window = openBy(window, tail, tag);
        ASSERT_NE(window, nullptr) << tail;
    }
    kep::CView* control = viewWithHint(window, c.hint);
    ASSERT_NE(control, nullptr);
    auto* hint = dynamic_cast<kep::CTextView*>(findViewEndingIn(window, "status-line.hint"));
    kep::CView* band = findViewEndingIn(window, "status-line");
    ASSERT_TRUE(hint != nullptr && band != nullptr);

    const kep::CRectD& box = control->getArea()->totalRect();
    const std::int32_t paints = window->getWindowRenderer()->getPaintCount();
    const auto at = clicks().screenPointOf(window->getWindowRenderer(), box.x + box.width / 2, box.y + box.height / 2);
    ASSERT_TRUE(at.has_value());
    backend()->movePointer(contentOf(window), *at);
    // Shown and painted before the picture is taken.
    ASSERT_TRUE(runUntil(3000,
                         [&] {
                             return hint->getWrapper()->paragraphCount() == 1 &&
                                    hint->getWrapper()->paragraph(0).text == kep::CString(c.hint) &&
                                    window->getWindowRenderer()->getPaintCount() > paints;
                         }))
        << "the band shows the hint, not '" << hint->getWrapper()->paragraph(0).text.data8() << "'";
    editorLoop->runFor(100);

    const kep::CRectD& area = band->getArea()->totalRect();
    const Picture picture =
        cropPicture(presentedPicture(editor()->getBackend(), contentOf(window)), static_cast<int>(area.x),
                    static_cast<int>(area.y), static_cast<int>(area.width), static_cast<int>(area.height));
    const std::uint8_t brightest = *std::max_element(picture.rgb.begin(), picture.rgb.end());
    EXPECT_GE(brightest, 200) << "the hint in its own colour, not dimmed by a light drawn over it";
    expectGoldenPicture(picture, std::string(GLENT_SOURCE_DIR) + "/tests/Audio/VST/data", c.golden);
}

INSTANTIATE_TEST_SUITE_P(, ProductHintLinePictureTest,
                         ::testing::Values(HintLineCase{"1.0",
                                                        {kOpenSettings, {"global.open", "ui:win-global-settings"}},
                                                        "How far one step of the mouse wheel moves a control.",
                                                        "HintLine100"},
                                           HintLineCase{"1.5",
                                                        {kOpenSettings, {"global.open", "ui:win-global-settings"}},
                                                        "How far one step of the mouse wheel moves a control.",
                                                        "HintLine150"},
                                           HintLineCase{"1.0",
                                                        {kOpenSettings, {"history.open", "ui:win-whatsnew"}},
                                                        "Close the window.",
                                                        "HintLineVersionHistory"}),
                         [](const ::testing::TestParamInfo<HintLineCase>& info) {
                             return std::string(info.param.golden);
                         });

} // namespace
} // namespace glent::test
