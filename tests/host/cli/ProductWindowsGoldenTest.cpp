// Pictures of the product's other windows as a user opens them through the command-line host under
// Xvfb: clicks on the main window's title-bar buttons and on the buttons of the windows they open
// (the host's --click, in pixels of the main window), and the host's picture of the window opened
// last against a reference picture in host/cli/data; the same clicks followed by the windows' close
// glyphs (or their Cancel buttons) leave only the main window open. Where to click is taken from
// the same data laid out in process at the same scale, with the same clicks given there.
//
// The error window opens only when a window cannot be made, which no click of the product's data
// causes, and the host clicks only the left button, which does not open the copy/paste label: their
// pictures are the ones the in-process editor shows (the same drawing as in an X11 window).
//
// After a deliberate change of the windows, their images, fonts or palette, run the tests with
// GLENT_UPDATE_GOLDENS=1 to write the references again, and look at them before committing them.

#include "Audio/VST/AudioWrapperTestSupport.h"
#include "Audio/VST/EditorClickSupport.h"
#include "Audio/VST/EditorTestSupport.h"
#include "Core/CAppData.h"
#include "Core/CAppDataGlobal.h"
#include "Core/CError.h"
#include "EditorSession.h"
#include "Platform/HeadlessPresentTarget.h"
#include "Platform/HeadlessWindowBackend.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"
#include "host/GoldenPictureSupport.h"
#include "host/HostFixture.h"
#include "support/TestSupport.h"
#include "support/XvfbServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace glent::test {
namespace {

using testing::HasSubstr;

std::string productWindowsGoldenFolder()
{
    return std::string(GLENT_SOURCE_DIR) + "/tests/host/cli/data";
}

// One window as a user reaches it: the views clicked in turn (each named by its last names, in the
// window opened last), the number of top-level windows then open, and the views that close again
// what the clicks opened (each in the newest window still open).
struct ProductWindowGolden {
    const char* golden;
    std::vector<const char*> opens;
    int windows;
    std::vector<const char*> closes;
};

const ProductWindowGolden kProductWindowGoldens[] = {
    {"WinSettings", {"title-bar.settings"}, 2, {"title-bar.close"}},
    {"WinGlobalSettings", {"title-bar.settings", "global.open"}, 3, {"title-bar.close", "title-bar.close"}},
    {"WinVersionHistory", {"title-bar.settings", "history.open"}, 3, {"title-bar.close", "title-bar.close"}},
    {"WinColorEditor", {"title-bar.settings", "colors.edit"}, 3, {"title-bar.close", "title-bar.close"}},
    {"WinColorPresets",
     {"title-bar.settings", "colors.edit", "title-bar.presets"},
     4,
     {"title-bar.close", "title-bar.close", "title-bar.close"}},
    {"WinPresetManager", {"title-bar.preset-manager"}, 2, {"title-bar.close"}},
    {"WinConfirm", {"title-bar.preset-manager", "presets.buttons.set-default"}, 3, {"buttons.cancel", "title-bar.close"}},
    {"WinVirtualKeyboard", {"instance-preset.preset-name.readout"}, 2, {"row4.cancel"}},
};

class ProductWindowsGoldenTest : public EditorTest {
protected:
    void TearDown() override
    {
        kep::CAppData::saveString(kep::CAppData::globalStore(), kep::CString("show-virtual-keyboard"),
                                  kep::CString("false"), nullptr);
        EditorTest::TearDown();
    }

    void openEditor()
    {
        makeView();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(attachHeadless(), Steinberg::kResultTrue);
        ASSERT_TRUE(runUntil(10000, [&] { return parent.frames >= 2; })) << "the main window shows its values";
        shared = editor()->getRenderer()->getRootView()->getWindowSharedData();
        ASSERT_NE(shared, nullptr);
    }

    void closeEditor()
    {
        EditorTest::closeEditor();
        shared = nullptr;
    }

    // The root views of the open windows, oldest first.
    std::vector<kep::CView*> openWindows() const
    {
        std::vector<kep::CView*> roots;
        for (const kep::CString* path : shared->getWindowList()) {
            auto* renderer = dynamic_cast<kep::CWindowRenderer*>(editor()->getUIRoot()->findObject(*path));
            if (renderer != nullptr && renderer->getRootView() != nullptr) {
                roots.push_back(renderer->getRootView());
            }
        }
        return roots;
    }

    // Clicks the view of tail in the newest window, waits until the number of windows changed by
    // change and the newest window is laid out, and appends the main-window pixel of the click to
    // points ("X,Y").
    void clickIn(const char* tail, int change, std::vector<std::string>& points)
    {
        const std::vector<kep::CView*> before = openWindows();
        ASSERT_FALSE(before.empty());
        kep::CView* target = findViewEndingIn(before.back(), tail);
        ASSERT_NE(target, nullptr) << tail;
        ASSERT_TRUE(runUntil(3000, [&] { return !kep::CWindowSharedData::isViewDisabled(target); }))
            << tail << " is enabled";
        EditorClicks clicks(editor()->getBackend(), editorLoop.get(), editor()->getRenderer());
        const auto pixel = clicks.mainWindowPixel(target);
        ASSERT_TRUE(pixel.has_value()) << tail;
        points.push_back(std::to_string(static_cast<int>(pixel->x)) + "," + std::to_string(static_cast<int>(pixel->y)));
        clicks.click(target);
        const auto want = static_cast<std::size_t>(static_cast<int>(before.size()) + change);
        ASSERT_TRUE(runUntil(5000, [&] {
            const std::vector<kep::CView*> now = openWindows();
            return now.size() == want && now.back()->getArea() != nullptr && now.back()->getArea()->totalRect().width > 0;
        })) << "the click on " << tail << " leaves " << want << " windows" << windowNames();
        editorLoop->runFor(50);
    }

    // The host's run of the product under Xvfb with clicks at points: its picture and its summary.
    Picture hostRun(const std::vector<std::string>& points, const char* name, std::string& output)
    {
        const std::string path = out.file(std::string(name) + "-" + std::to_string(++runs) + ".ppm");
        std::vector<std::string> args = {"editor", productBundle(), "--parent", "x11", "--frames", "20"};
        for (const std::string& point : points) {
            args.push_back("--click");
            args.push_back(point);
        }
        args.push_back("--ppm");
        args.push_back(path);
        const ProcessResult run = runHost(args);
        EXPECT_EQ(run.status, 0) << run.output;
        output = run.output;
        Picture picture;
        EXPECT_TRUE(readPpm(path, picture)) << run.output;
        return picture;
    }

    // The root view of the one window open beside the main window once it has painted, or null.
    kep::CView* secondWindowPainted()
    {
        kep::CView* window = nullptr;
        const bool painted = runUntil(5000, [&] {
            const std::vector<kep::CView*> now = openWindows();
            window = now.size() == 2 ? now.back() : nullptr;
            return window != nullptr && window->getWindowRenderer()->getPaintCount() >= 1;
        });
        editorLoop->runFor(200);
        return painted ? window : nullptr;
    }

    // The picture the headless back-end holds of the window whose root view is root.
    Picture headlessPicture(kep::CView* root) const
    {
        auto* backend = dynamic_cast<kep::platform::HeadlessWindowBackend*>(editor()->getBackend());
        kep::platform::HeadlessPresentTarget* surface =
            backend != nullptr ? backend->surface(root->getWindowRenderer()->getContentView()) : nullptr;
        EXPECT_NE(surface, nullptr);
        if (surface == nullptr) {
            return Picture{};
        }
        std::vector<std::uint8_t> pixels;
        for (std::int32_t y = 0; y < surface->height(); ++y) {
            for (std::int32_t x = 0; x < surface->width(); ++x) {
                const std::uint32_t p = surface->pixel(x, y);
                for (int b = 0; b < 4; ++b) {
                    pixels.push_back(static_cast<std::uint8_t>(p >> (8 * b)));
                }
            }
        }
        return pictureOfPixels(surface->width(), surface->height(), pixels);
    }

    // The open windows' names and paint counts, for failure messages.
    std::string windowNames() const
    {
        std::string t;
        for (kep::CView* v : openWindows()) {
            t += std::string(" ") + v->getFullName().data8() + "/" + std::to_string(v->getWindowRenderer()->getPaintCount());
        }
        return t;
    }

    static std::string windowsOpen(int count)
    {
        return std::to_string(count) + " top-level window" + (count == 1 ? "" : "s") + " open";
    }

    kep::CWindowSharedData* shared = nullptr;
    TempDir out;
    int runs = 0;
};

TEST_F(ProductWindowsGoldenTest, EachWindowAClickOpensShowsItsPictureAndItsCloseGlyphLeavesOnlyTheMainWindow)
{
    GLENT_REQUIRE_XVFB();
    ScopedEnv lsan("LSAN_OPTIONS", std::string("suppressions=") + GLENT_X11_LSAN_SUPPRESSIONS);
    // The text fields show the virtual keyboard (a global switch, off by default).
    kep::CAppData::saveString(kep::CAppData::globalStore(), kep::CString("show-virtual-keyboard"), kep::CString("true"),
                              nullptr);
    for (const ProductWindowGolden& c : kProductWindowGoldens) {
        SCOPED_TRACE(c.golden);
        std::vector<std::string> opens;
        std::vector<std::string> closes;
        openEditor();
        ASSERT_FALSE(HasFatalFailure());
        for (const char* tail : c.opens) {
            clickIn(tail, 1, opens);
            ASSERT_FALSE(HasFatalFailure());
        }
        for (const char* tail : c.closes) {
            clickIn(tail, -1, closes);
            ASSERT_FALSE(HasFatalFailure());
        }
        closeEditor();

        std::string output;
        const Picture picture = hostRun(opens, c.golden, output);
        EXPECT_THAT(output, HasSubstr(windowsOpen(c.windows)));
        EXPECT_LT(picture.width * picture.height, 760 * 420) << "the window's picture, not the main window's";
        EXPECT_EQ(countColour(picture, vst3host::EditorSession::kUnpainted), 0u) << "the window painted everything";
        expectGoldenPicture(picture, productWindowsGoldenFolder(), c.golden);

        std::vector<std::string> openAndClose = opens;
        openAndClose.insert(openAndClose.end(), closes.begin(), closes.end());
        hostRun(openAndClose, c.golden, output);
        EXPECT_THAT(output, HasSubstr(windowsOpen(1))) << "the close glyphs leave only the main window";
    }
}

// The error window as the editor's error service opens it over the main window: the title, the
// message and both buttons, at 100 %.
TEST_F(ProductWindowsGoldenTest, TheErrorWindowOfTheEditorsErrorService)
{
    openEditor();
    ASSERT_FALSE(HasFatalFailure());
    kep::CView* main = editor()->getRenderer()->getRootView();
    kep::CError* err = kep::makeError(nullptr, kep::CString("UI/CView"), 1, kep::CString(),
                                      kep::CString("The window could not be opened."));
    ASSERT_TRUE(main->showErrors(err, kep::CString(), true));
    kep::CView* window = secondWindowPainted();
    ASSERT_NE(window, nullptr) << "the error window opens and paints" << windowNames();
    expectGoldenPicture(headlessPicture(window), productWindowsGoldenFolder(), "WinErrorMessage");
    closeEditor();
}

// The copy/paste label a right click on a knob's value readout opens.
TEST_F(ProductWindowsGoldenTest, TheCopyPasteLabelOfAValueReadout)
{
    openEditor();
    ASSERT_FALSE(HasFatalFailure());
    kep::CView* readout = findViewEndingIn(editor()->getRenderer()->getRootView(), "room-size.readout");
    ASSERT_NE(readout, nullptr);
    EditorClicks(editor()->getBackend(), editorLoop.get(), editor()->getRenderer())
        .click(readout, kep::platform::MouseButton::Right);
    kep::CView* label = secondWindowPainted();
    ASSERT_NE(label, nullptr) << "the label opens and paints" << windowNames();
    expectGoldenPicture(headlessPicture(label), productWindowsGoldenFolder(), "WinCopyPasteLabel");
    closeEditor();
}

} // namespace
} // namespace glent::test
