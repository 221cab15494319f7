// The product's file buttons in the editor in process when no file panel can be shown (the panel
// program is missing or fails, as the back-end answers): every button that asks for a panel, the
// preset manager's bank and preset Load and Save and the settings window's colour Save and Load,
// opens the error window over its own window with the reason and what to install, and sends no
// result (no file is read or written).

#include "Audio/VST/ProductEditorFixture.h"
#include "Platform/WindowBackend.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace glent::test {
namespace {

using kep::platform::FilePanelFailure;
using testing::HasSubstr;

struct FilePanelButton {
    const char* opener; // the main window's button that opens the button's window
    const char* window; // that window's template
    const char* button; // the button's last names in the window
};

constexpr FilePanelButton kFilePanelButtons[] = {
    {"title-bar.preset-manager", "ui:win-preset-manager", "banks.buttons.load"},
    {"title-bar.preset-manager", "ui:win-preset-manager", "banks.buttons.save"},
    {"title-bar.preset-manager", "ui:win-preset-manager", "presets.buttons.load"},
    {"title-bar.preset-manager", "ui:win-preset-manager", "presets.buttons.save"},
    {"title-bar.settings", "ui:win-settings", "colors.save"},
    {"title-bar.settings", "ui:win-settings", "colors.load"},
};

class ProductFilePanelFailureTest : public ProductEditorFixture {
protected:
    // Opens the button's window, answers its panel with failure, clicks the button and returns the
    // error window that opened (null when none did); window receives the button's window.
    kep::CView* clickWithFailure(const FilePanelButton& b, const FilePanelFailure& failure, kep::CView*& window)
    {
        window = openBy(mainWindow, b.opener, b.window);
        kep::CView* button = window != nullptr ? findViewEndingIn(window, b.button) : nullptr;
        EXPECT_NE(button, nullptr) << b.button;
        if (button == nullptr) {
            return nullptr;
        }
        EXPECT_TRUE(runUntil(3000, [&] { return !kep::CWindowSharedData::isViewDisabled(button); }))
            << b.button << " is enabled";
        const std::size_t panelsBefore = backend()->filePanelRequests().size();
        backend()->queueFilePanelAnswer(failure);
        clicks().click(button);
        kep::CView* error = nullptr;
        runUntil(3000, [&] { return (error = findOpenWindow("ui:win-error-message")) != nullptr; });
        EXPECT_EQ(backend()->filePanelRequests().size(), panelsBefore + 1) << "the button asked for a panel";
        return error;
    }
};

TEST_F(ProductFilePanelFailureTest, EveryFileButtonShowsWhyNoPanelOpensAndWhatToInstall)
{
    openEditor();
    ASSERT_FALSE(HasFatalFailure());
    const FilePanelFailure missing{FilePanelFailure::Reason::ProgramMissing, "zenity", "zenity", ""};
    for (const FilePanelButton& b : kFilePanelButtons) {
        SCOPED_TRACE(b.button);
        kep::CView* window = nullptr;
        kep::CView* error = clickWithFailure(b, missing, window);
        ASSERT_NE(error, nullptr) << "an error window opens";
        EXPECT_EQ(std::string(error->getAttrString("title").data8()), "File dialog unavailable");
        const std::string message = error->getAttrString("title-message").data8();
        EXPECT_THAT(message, HasSubstr("the program \"zenity\" that shows it is not installed"));
        EXPECT_THAT(message, HasSubstr("sudo apt install zenity"));
        // Over the window of the button, which stays open.
        EXPECT_EQ(error->getAttrString("owner-window"), window->getFullName());
        EXPECT_EQ(findOpenWindow(b.window), window);

        kep::CView* close = findViewEndingIn(error, "buttons.close");
        ASSERT_NE(close, nullptr);
        clicks().click(close);
        ASSERT_TRUE(runUntil(3000, [&] { return findOpenWindow("ui:win-error-message") == nullptr; }));
        kep::CView* windowClose = findViewEndingIn(window, "title-bar.close");
        ASSERT_NE(windowClose, nullptr);
        clicks().click(windowClose);
        ASSERT_TRUE(runUntil(3000, [&] { return findOpenWindow(b.window) == nullptr; }));
    }
}

TEST_F(ProductFilePanelFailureTest, AProgramThatFailsIsNamedWithItsReason)
{
    openEditor();
    ASSERT_FALSE(HasFatalFailure());
    kep::CView* window = nullptr;
    kep::CView* error = clickWithFailure(
        kFilePanelButtons[0],
        FilePanelFailure{FilePanelFailure::Reason::ProgramFailed, "zenity", "zenity", "exit status 255"}, window);
    ASSERT_NE(error, nullptr) << "an error window opens";
    const std::string message = error->getAttrString("title-message").data8();
    EXPECT_THAT(message, HasSubstr("the program \"zenity\" that shows it failed (exit status 255)"));
    EXPECT_THAT(message, HasSubstr("\"zenity\""));
}

} // namespace
} // namespace glent::test
