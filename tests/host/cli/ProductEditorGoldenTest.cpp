// Pictures of the product's main window as a user sees it through the command-line host, against
// reference pictures in host/cli/data: the test build in the host's headless parent at UI scales
// 100 % and 150 %, the product in a real X11 window under Xvfb (the same picture as headless at
// 100 %), the window after the host set every knob's parameter to 0 and to 1 (the controls
// follow the host), and the popup list a click on a list button opens (the host's picture of the
// top-level window opened last).
//
// The references are pictures of the product's data: after a deliberate change of the windows,
// their images, fonts or palette, run the tests with GLENT_UPDATE_GOLDENS=1 to write them again,
// and look at them (and at the difference images a failing run leaves in the build folder)
// before committing them.

#include "Audio/VST/AudioWrapperTestSupport.h"
#include "Audio/VST/EditorTestSupport.h"
#include "Core/CAppData.h"
#include "Core/CAppDataLocal.h"
#include "EditorSession.h"
#include "host/GoldenPictureSupport.h"
#include "host/HostFixture.h"
#include "support/TestSupport.h"
#include "support/XvfbServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace glent::test {
namespace {

using testing::HasSubstr;

// The host ids of the parameters the main window shows as knobs: room size, ambience, pre-delay,
// stereo width, low and high damping, high tilt, reverb gain and dry gain.
constexpr int kProductGoldenKnobIds[] = {1, 2, 4, 5, 6, 7, 9, 10, 12};

std::string productGoldenFolder()
{
    return std::string(GLENT_SOURCE_DIR) + "/tests/host/cli/data";
}

// The editor paints as it opens and again when the parameters' values have arrived: the headless
// pictures are taken at the second frame, the X11 one after 20 turns of the host's loop.
//
// The module statics give this process the same local store as the hosts it runs (the temporary
// XDG_CONFIG_HOME), so a UI scale stored here is the one the plug-in reads there.
class ProductEditorGoldenTest : public EditorTest {
protected:
    void storeUiScale(const char* scale)
    {
        kep::CAppData::saveString(kep::CAppData::localStore(), kep::CString("ui-scale"), kep::CString(scale), nullptr);
    }

    // The host's picture of the editor after the frames, or a failure with its output.
    Picture hostPicture(const std::string& bundle, const std::vector<std::string>& extra, int width, int height)
    {
        const std::string path = out.file("editor-" + std::to_string(++runs) + ".ppm");
        std::vector<std::string> args = {"editor", bundle, "--ppm", path};
        args.insert(args.end(), extra.begin(), extra.end());
        auto run = runHost(args);
        Picture picture;
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_THAT(run.output, HasSubstr("of " + std::to_string(width) + " x " + std::to_string(height)));
        EXPECT_TRUE(readPpm(path, picture)) << run.output;
        EXPECT_EQ(countColour(picture, vst3host::EditorSession::kUnpainted), 0u) << "the editor painted everything";
        return picture;
    }

    // The headless picture with every knob's parameter at value.
    Picture knobsAt(const char* value)
    {
        std::vector<std::string> extra = {"--frames", "2"};
        for (int id : kProductGoldenKnobIds) {
            extra.push_back("--set");
            extra.push_back(std::to_string(id) + "=" + value);
        }
        return hostPicture(headlessBundle(), extra, 760, 420);
    }

    TempDir out;
    int runs = 0;
};

TEST_F(ProductEditorGoldenTest, TheHeadlessMainWindowAtFullAndOneAndAHalfScale)
{
    expectGoldenPicture(hostPicture(headlessBundle(), {"--frames", "2"}, 760, 420), productGoldenFolder(),
                        "ProductEditor100");
    storeUiScale("1.5");
    expectGoldenPicture(hostPicture(headlessBundle(), {"--frames", "2"}, 1140, 630), productGoldenFolder(),
                        "ProductEditor150");
}

TEST_F(ProductEditorGoldenTest, TheProductsX11WindowShowsTheHeadlessPicture)
{
    GLENT_REQUIRE_XVFB();
    ScopedEnv lsan("LSAN_OPTIONS", std::string("suppressions=") + GLENT_X11_LSAN_SUPPRESSIONS);
    expectGoldenPicture(hostPicture(productBundle(), {"--parent", "x11", "--frames", "20"}, 760, 420),
                        productGoldenFolder(), "ProductEditor100", false);
}

TEST_F(ProductEditorGoldenTest, TheKnobsFollowTheHostAtBothEnds)
{
    const Picture low = knobsAt("0");
    const Picture high = knobsAt("1");
    EXPECT_NE(pictureDifference(low, high), "") << "the knobs show the host's values";
    expectGoldenPicture(low, productGoldenFolder(), "ProductEditorKnobsAt0");
    expectGoldenPicture(high, productGoldenFolder(), "ProductEditorKnobsAt1");
}

TEST_F(ProductEditorGoldenTest, UnderXvfbAClickOnAListButtonGivesThePictureOfItsPopupList)
{
    GLENT_REQUIRE_XVFB();
    ScopedEnv lsan("LSAN_OPTIONS", std::string("suppressions=") + GLENT_X11_LSAN_SUPPRESSIONS);
    // Where the ambience mode's list button is: the same data laid out in process at the same scale.
    makeView();
    ASSERT_EQ(attachHeadless(), Steinberg::kResultTrue);
    ASSERT_TRUE(runUntil(10000, [&] { return parent.frames >= 2; }));
    kep::CView* button = findViewEndingIn(editor()->getUIRoot(), "fb-mode.array.object0.button");
    ASSERT_NE(button, nullptr);
    const kep::CRectD box = button->getArea()->totalRect();
    const std::string click =
        std::to_string(static_cast<int>(box.x + box.width / 2)) + "," + std::to_string(static_cast<int>(box.y + box.height / 2));
    view->removed();

    const std::string path = out.file("popup.ppm");
    auto run = runHost({"editor", productBundle(), "--parent", "x11", "--frames", "20", "--click", click, "--ppm", path});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_THAT(run.output, HasSubstr("editor: 40 frames of 760 x 420, 1 windows below the parent, 2 top-level windows open"));
    Picture popup;
    ASSERT_TRUE(readPpm(path, popup)) << run.output;
    EXPECT_LT(popup.width, 760) << "the popup's picture, not the main window's";
    EXPECT_LT(popup.height, 420);
    expectGoldenPicture(popup, productGoldenFolder(), "ProductEditorPopupList");
}

} // namespace
} // namespace glent::test
