// The buttons that open the product's other windows, in the editor in process: a click on a title
// bar button of the main window (or on a button of the settings window) opens its window once, a
// second click closes it again, and the window's close glyph closes it too; a text field's edit box
// brings up the virtual keyboard when the global switch asks for it.

#include "Audio/VST/EditorClickSupport.h"
#include "Audio/VST/EditorTestSupport.h"
#include "Core/CAppData.h"
#include "Core/CAppDataGlobal.h"
#include "Core/CAppDataLocal.h"
#include "Core/CAttrMap.h"
#include "Core/CClipboard.h"
#include "Platform/HeadlessWindowBackend.h"
#include "Audio/CAudioParamRegistry.h"
#include "Core/CError.h"
#include "UI/CView.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"

#include <gtest/gtest.h>

#include <string>

namespace glent::test {
namespace {

class ProductWindowButtonsTest : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        kep::CAppData::saveString(kep::CAppData::localStore(), kep::CString("ui-scale"), kep::CString("1.0"), nullptr);
        makeView();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(attachHeadless(), Steinberg::kResultTrue);
        ASSERT_TRUE(runUntil(10000, [&] { return parent.frames >= 1; })) << "the main window shows";
        mainWindow = editor()->getRenderer()->getRootView();
        ASSERT_NE(mainWindow, nullptr);
    }

    kep::CWindowSharedData* shared() const { return mainWindow->getWindowSharedData(); }

    // The number of the editor's open windows, the main window included.
    std::int32_t openWindows() const { return shared()->getWindowList().count(); }

    void click(kep::CView* view) { clicks().click(view); }

    EditorClicks clicks() { return EditorClicks(editor()->getBackend(), editorLoop.get(), editor()->getRenderer()); }

    // The window of tag once it is open and laid out, or null after a few seconds.
    kep::CView* waitForWindow(kep::CView* opener, const char* tag)
    {
        kep::CView* window = nullptr;
        runUntil(5000, [&] {
            window = popupOf(opener, tag);
            return window != nullptr && window->getArea() != nullptr && window->getArea()->totalRect().width > 0;
        });
        return window;
    }

    // Turns the loop until windows are open (the closer and opener work over later turns).
    bool waitForWindowCount(std::int32_t windows)
    {
        return runUntil(5000, [&] { return openWindows() == windows; });
    }

    kep::CView* mainWindow = nullptr;
};

struct WindowButtonCase {
    const char* from;   // the window holding the button: "" for the main window, else a tag opened first
    const char* button; // the button's last names
    const char* tag;    // the window it opens
    const char* title;  // that window's title
};

constexpr WindowButtonCase kWindowButtonCases[] = {
    {"", "title-bar.settings", "ui:win-settings", "Information and Settings"},
    {"", "title-bar.preset-manager", "ui:win-preset-manager", "Preset Manager"},
    {"ui:win-settings", "history.open", "ui:win-whatsnew", "Version History"},
    {"ui:win-settings", "global.open", "ui:win-global-settings", "Global Settings"},
};

TEST_F(ProductWindowButtonsTest, AClickOpensTheWindowOnceASecondClosesItAndSoDoesItsCloseGlyph)
{
    kep::CView* settingsButton = findViewEndingIn(mainWindow, "title-bar.settings");
    ASSERT_NE(settingsButton, nullptr);
    for (const WindowButtonCase& c : kWindowButtonCases) {
        SCOPED_TRACE(c.button);
        const std::int32_t before = openWindows();
        kep::CView* holder = mainWindow;
        if (*c.from != '\0') {
            click(settingsButton);
            holder = waitForWindow(settingsButton, c.from);
            ASSERT_NE(holder, nullptr) << c.from << " opens";
        }
        const std::int32_t start = openWindows();
        kep::CView* button = findViewEndingIn(holder, c.button);
        ASSERT_NE(button, nullptr);

        click(button);
        kep::CView* window = waitForWindow(button, c.tag);
        ASSERT_NE(window, nullptr) << "a click opens " << c.tag;
        kep::CView* close = findViewEndingIn(window, "title-bar.close");
        ASSERT_NE(close, nullptr);
        clicks().pointAt(close);
        EXPECT_EQ(std::string(window->getAttrString("title").data8()), c.title) << "a hint leaves the title alone";
        EXPECT_EQ(openWindows(), start + 1) << "one window, and only one, opens";

        click(button);
        EXPECT_TRUE(waitForWindowCount(start)) << "a second click closes it";
        EXPECT_EQ(popupOf(button, c.tag), nullptr);

        click(button);
        window = waitForWindow(button, c.tag);
        ASSERT_NE(window, nullptr) << "a third click opens it again";
        EXPECT_EQ(openWindows(), start + 1);
        click(findViewEndingIn(window, "title-bar.close"));
        EXPECT_TRUE(waitForWindowCount(start)) << "the close glyph closes it";

        if (holder != mainWindow) {
            click(findViewEndingIn(holder, "title-bar.close"));
        }
        EXPECT_TRUE(waitForWindowCount(before)) << "only the main window is left";
    }
}

// A right click on a knob's value readout opens the copy/paste label at the pointer: "Copy" puts
// the value's text on the clipboard, "Paste" makes the clipboard's text the knob's value, and either
// closes the label.
TEST_F(ProductWindowButtonsTest, TheCopyPasteLabelCopiesAKnobsValueAndPastesAnother)
{
    kep::CView* readout = findViewEndingIn(mainWindow, "room-size.readout");
    ASSERT_NE(readout, nullptr);
    ASSERT_TRUE(runUntil(3000, [&] { return std::string(readout->getAttrString("title").data8()) == "50.0"; }))
        << readout->getAttrString("title").data8();
    const auto labelButton = [&](const char* name) -> kep::CView* {
        clicks().click(readout, kep::platform::MouseButton::Right);
        if (!runUntil(5000, [&] { return openWindows() == 2; })) {
            return nullptr;
        }
        const kep::CString* label = readout->getLocalPopupWindow();
        auto* renderer = dynamic_cast<kep::CWindowRenderer*>(label != nullptr ? readout->findObject(*label) : nullptr);
        kep::CView* root = renderer != nullptr ? renderer->getRootView() : nullptr;
        EXPECT_NE(root, nullptr) << "the label is the readout's popup";
        return root != nullptr ? findViewEndingIn(root, name) : nullptr;
    };

    kep::CClipboard::setText(kep::CString("nothing yet"));
    kep::CView* copy = labelButton("copy");
    ASSERT_NE(copy, nullptr) << "a right click opens the label";
    click(copy);
    kep::CString text;
    kep::CClipboard::getText(text);
    EXPECT_EQ(std::string(text.data8()), "50.0");
    EXPECT_TRUE(waitForWindowCount(1)) << "the label closes";

    kep::CClipboard::setText(kep::CString("75"));
    kep::CView* paste = labelButton("paste");
    ASSERT_NE(paste, nullptr);
    click(paste);
    EXPECT_TRUE(runUntil(3000, [&] { return std::string(readout->getAttrString("title").data8()) == "75.0"; }))
        << "the knob takes the pasted value: " << readout->getAttrString("title").data8();
    EXPECT_TRUE(waitForWindowCount(1)) << "the label closes";
}

// A click on the instance's preset name opens its edit box with the key focus: typed keys and
// Return rename the current program.
TEST_F(ProductWindowButtonsTest, TheInstancesPresetNameIsRenamedInItsEditBox)
{
    kep::CView* name = findViewEndingIn(mainWindow, "instance-preset.preset-name.readout");
    ASSERT_NE(name, nullptr);
    click(name);
    ASSERT_TRUE(runUntil(3000, [&] { return name->findObject(kep::CString(".temp-editbox.readout")) != nullptr; }))
        << "the click opens the edit box";
    auto* backend = dynamic_cast<kep::platform::HeadlessWindowBackend*>(editor()->getBackend());
    ASSERT_NE(backend, nullptr);
    const kep::platform::ViewId content = editor()->getRenderer()->getContentView();
    for (const char32_t c : std::u32string(U"Hall")) {
        EXPECT_TRUE(backend->keyDown(content, kep::platform::NamedKey::None, c));
        backend->keyUp(content);
    }
    EXPECT_TRUE(backend->keyDown(content, kep::platform::NamedKey::Return));
    backend->keyUp(content);
    kep::CAudioParamRegistry* registry = instance->getRegistry();
    ASSERT_NE(registry, nullptr);
    const auto programName = [&] {
        kep::CString before;
        kep::CString after;
        registry->getProgramName(registry->getCurrentProgram()).splitAtColon(before, after);
        return std::string(after.data8());
    };
    EXPECT_TRUE(runUntil(3000, [&] { return programName() == "Hall"; })) << programName();
    // The rename and the edit box's close are separate steps of the event queue.
    EXPECT_TRUE(runUntil(3000, [&] { return name->findObject(kep::CString(".temp-editbox")) == nullptr; }))
        << "Return closes the edit box";
}

// The instance's preset name opens an edit box at a click; with the global switch on, the edit box
// brings the virtual keyboard (a helper window) up with it, and it goes when the edit box does.
TEST_F(ProductWindowButtonsTest, AnEditBoxOpensTheVirtualKeyboardWhenTheGlobalSwitchIsOn)
{
    kep::CView* name = findViewEndingIn(mainWindow, "instance-preset.preset-name.readout");
    ASSERT_NE(name, nullptr);
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on ? "switch on" : "switch off");
        kep::CAppData::saveString(kep::CAppData::globalStore(), kep::CString("show-virtual-keyboard"),
                                  kep::CString(on ? "true" : "false"), nullptr);
        editorLoop->runFor(50);
        click(name);
        const bool opened = runUntil(on ? 5000 : 500, [&] { return openWindows() == 2; });
        EXPECT_NE(name->findObject(kep::CString(".temp-editbox.readout")), nullptr) << "the click opens the edit box";
        EXPECT_EQ(opened, on);
        if (opened) {
            kep::CObject* keyboard = nullptr;
            for (const kep::CString* path : shared()->getWindowList()) {
                auto* renderer = dynamic_cast<kep::CWindowRenderer*>(mainWindow->findObject(*path));
                if (renderer != nullptr && renderer != editor()->getRenderer()) {
                    keyboard = renderer->getRootView();
                }
            }
            ASSERT_NE(keyboard, nullptr);
            EXPECT_TRUE(keyboard->getAttrBool("is-helper-window"));
            EXPECT_NE(keyboard->findObject(kep::CString(".alpha")), nullptr) << "the keyboard's letters";
        }
        kep::CErrorPtr err(shared()->setKeyFocusView(nullptr, false));
        EXPECT_EQ(err, nullptr) << kep::errorToText(err.get()).data8();
        EXPECT_TRUE(waitForWindowCount(1)) << "the keyboard goes with the edit box";
    }
}

} // namespace
} // namespace glent::test
