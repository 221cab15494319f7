// The product's other windows under Xvfb, used as a user uses them: XTest clicks on the main
// window's title-bar buttons open the windows, and clicks, drags and wheel notches inside them
// store a user preset, save and load a preset file through the file panel (a stand-in panel program
// on PATH that prints the chosen path), change the UI scale, the frame rate and the drag precision,
// and copy an error window's text to the clipboard, which the host's own X connection reads; a
// colour preset picked, edited and stored as a user colour preset reaches a second editor; the
// settings window, with no window manager, moves when dragged by its title bar or its frame; with
// no panel program on PATH, Load opens the error window saying what to install; the preset
// manager's messages stay with it and answer Escape and Return; a file dialog closes with the
// window that asked for it.

#include "EditorX11Fixture.h"

#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamData.h"
#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioPreset.h"
#include "Audio/CAudioPresetBank.h"
#include "Audio/VST/EditorTestSupport.h"
#include "Core/FileTestSupport.h"
#include "Core/CAppData.h"
#include "Core/CAppDataGlobal.h"
#include "Core/CAppDataLocal.h"
#include "Core/CError.h"
#include "Core/CFileWriter.h"
#include "Core/CInputStream.h"
#include "Core/CWriteSeqBuffer.h"
#include "UI/CGlobalSettings.h"
#include "UI/CPresetManager.h"
#include "UI/CTextView.h"
#include "UI/CTextWrapper.h"
#include "UI/CUpdateTimer.h"
#include "UI/CWindowSharedData.h"
#include "support/ColourParamSupport.h"
#include "support/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace glent::test {
namespace {

// The host index of the polarity switch.
constexpr int kProductWindowsX11Polarity = 11;

class ProductWindowsX11Test : public EditorX11Fixture {
protected:
    void SetUp() override
    {
        // The file panel is this stand-in: it keeps its arguments (each ended by a NUL byte) and
        // prints the path the test chose.
        const std::string script = "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + panels.file("arguments") + "'\ncat '" +
                                   panels.file("answer") + "' 2>/dev/null\n";
        std::ofstream(panels.file("zenity")) << script;
        ASSERT_EQ(chmod(panels.file("zenity").c_str(), 0755), 0);
        const char* path = std::getenv("PATH");
        oldPath = path != nullptr ? path : "";
        setenv("PATH", (panels.path() + ":" + oldPath).c_str(), 1);

        EditorX11Fixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        ASSERT_NO_FATAL_FAILURE(openEditor());
        ASSERT_TRUE(runUntil([&] { return editor()->getRenderer()->getPaintCount() >= 2; }));
        settle();
    }

    void TearDown() override
    {
        EditorX11Fixture::TearDown();
        setenv("PATH", oldPath.c_str(), 1);
    }

    // The path the next file panel answers.
    void answerPanelsWith(const std::string& file) { std::ofstream(panels.file("answer")) << file << "\n"; }
    // The arguments the last file panel was started with; empty before the first.
    std::vector<std::string> panelArguments() const
    {
        std::ifstream in(panels.file("arguments"));
        std::vector<std::string> args;
        for (std::string arg; std::getline(in, arg, '\0');) {
            args.push_back(arg);
        }
        return args;
    }

    // The root views of the open windows, the main window first.
    std::vector<kep::CView*> openWindows() const
    {
        std::vector<kep::CView*> roots;
        kep::CWindowSharedData* shared = editor()->getRenderer()->getRootView()->getWindowSharedData();
        for (const kep::CString* path : shared->getWindowList()) {
            auto* renderer = dynamic_cast<kep::CWindowRenderer*>(editor()->getUIRoot()->findObject(*path));
            if (renderer != nullptr && renderer->getRootView() != nullptr) {
                roots.push_back(renderer->getRootView());
            }
        }
        return roots;
    }

    // Waits until count windows are open and the newest has painted; that window, or null.
    kep::CView* waitForWindows(std::size_t count)
    {
        kep::CView* newest = nullptr;
        const bool shown = runUntil([&] {
            const std::vector<kep::CView*> now = openWindows();
            newest = now.size() == count ? now.back() : nullptr;
            return newest != nullptr && newest->getWindowRenderer()->getPaintCount() > 0;
        });
        EXPECT_TRUE(shown) << count << " windows are open and shown, not " << openWindows().size();
        settle(50);
        return shown ? newest : nullptr;
    }

    // The pointer rests on the point (fx, fy) of view's box (fractions of its size; restAt).
    void pointInto(kep::CView* view, double fx, double fy)
    {
        ASSERT_NE(view, nullptr);
        ASSERT_NE(view->getArea(), nullptr);
        const kep::CRectD& box = view->getArea()->totalRect();
        ASSERT_FALSE(box.isEmpty()) << view->getFullName().data8();
        int x = 0;
        int y = 0;
        Window child = 0;
        XTranslateCoordinates(host, windowOf(view->getWindowRenderer()), root,
                              static_cast<int>(box.x + box.width * fx), static_cast<int>(box.y + box.height * fy), &x,
                              &y, &child);
        ASSERT_NO_FATAL_FAILURE(restAt(x, y, view->getWindowRenderer()));
    }

    // A click in the middle of the view of tail in window (the newest window by default).
    void clickIn(const char* tail, kep::CView* window = nullptr)
    {
        if (window == nullptr) {
            const std::vector<kep::CView*> now = openWindows();
            ASSERT_FALSE(now.empty());
            window = now.back();
        }
        kep::CView* target = findViewEndingIn(window, tail);
        ASSERT_NE(target, nullptr) << tail;
        ASSERT_TRUE(runUntil([&] { return !kep::CWindowSharedData::isViewDisabled(target); })) << tail << " is enabled";
        ASSERT_NO_FATAL_FAILURE(pointInto(target, 0.5, 0.5));
        click();
        settle(100);
    }

    // The window that a click on the view of tail in the settings window opens (the settings window
    // opened from the main window's title bar first).
    void openFromSettings(const char* tail, kep::CView*& opened)
    {
        ASSERT_NO_FATAL_FAILURE(clickIn("title-bar.settings", mainWindow()));
        ASSERT_NE(waitForWindows(2), nullptr);
        ASSERT_NO_FATAL_FAILURE(clickIn(tail));
        opened = waitForWindows(3);
        ASSERT_NE(opened, nullptr);
    }

    kep::CView* mainWindow() const { return editor()->getRenderer()->getRootView(); }

    // Opens the preset manager from the main window's title bar and adds a user bank there, which
    // is then the only one stored and is selected; the preset manager's root view.
    void openPresetManagerWithABank(kep::CView*& manager)
    {
        ASSERT_NO_FATAL_FAILURE(clickIn("title-bar.preset-manager", mainWindow()));
        manager = waitForWindows(2);
        ASSERT_NE(manager, nullptr);
        ASSERT_NO_FATAL_FAILURE(clickIn("banks.buttons.add", manager));
        ASSERT_TRUE(runUntil([&] { return storedBanks() == std::vector<std::vector<std::string>>{{}}; }))
            << "a user bank is stored and selected";
    }

    // Escape answers the message "Delete bank?" over the preset manager with one bank, as Cancel
    // does; when it does not, the message is closed, so that the next case starts without it.
    void escapeAnswers(kep::CView* message)
    {
        tap(XK_Escape);
        EXPECT_TRUE(runUntil([&] { return openWindows().size() == 2; })) << "Escape answers the message";
        ASSERT_EQ(storedBanks().size(), 1u) << "as Cancel does";
        if (openWindows().size() != 2) {
            kep::freeError(message->runEvent(kep::CString("close-window")));
            ASSERT_TRUE(runUntil([&] { return openWindows().size() == 2; }));
        }
        settle(50);
    }

    // The top-level window under the pointer.
    Window topLevelUnderPointer() const
    {
        Window rootReturn = 0, child = 0;
        int x = 0, y = 0, wx = 0, wy = 0;
        unsigned int mask = 0;
        XQueryPointer(host, root, &rootReturn, &child, &x, &y, &wx, &wy, &mask);
        return child;
    }

    // The banks of the user's preset list ("shared-banks" of the local store).
    static std::vector<std::vector<std::string>> storedBanks()
    {
        kep::CBuffer<std::uint8_t> bytes;
        kep::CAppData::localStore()->load(kep::CString("shared-banks"), bytes, kep::kBlockIdPresetList, false);
        kep::CObjArray<kep::CAudioPresetBank> banks;
        std::vector<std::vector<std::string>> names;
        if (bytes.size() == 0 || kep::CErrorPtr(kep::CPresetManager::readUserBankList(bytes, banks)) != nullptr) {
            return names;
        }
        for (const kep::CAudioPresetBank* bank : banks) {
            std::vector<std::string>& presets = names.emplace_back();
            for (const kep::CAudioPreset* preset : bank->presets) {
                presets.emplace_back(kep::CPresetManager::presetDisplayName(preset->name).data8());
            }
        }
        return names;
    }

    static std::string stored(kep::CAppData* store, const char* key)
    {
        return kep::CAppData::loadString(store, kep::CString(key), kep::CString("(none)")).data8();
    }

    double hostValue(int id) { return instance->getParamNormalized(static_cast<Steinberg::Vst::ParamID>(id)); }

    TempDir panels;
    TempDir files;
    std::string oldPath;
};

TEST_F(ProductWindowsX11Test, APresetStoredInThePresetManagerIsSavedToAFileAndLoadedBackThroughThePanel)
{
    ASSERT_NO_FATAL_FAILURE(clickIn("switches.flip180", mainWindow()));
    ASSERT_TRUE(runUntil([&] { return hostValue(kProductWindowsX11Polarity) == 1.0; })) << "polarity on";

    ASSERT_NO_FATAL_FAILURE(clickIn("title-bar.preset-manager", mainWindow()));
    ASSERT_NE(waitForWindows(2), nullptr);
    ASSERT_NO_FATAL_FAILURE(clickIn("banks.buttons.add"));
    ASSERT_TRUE(runUntil([&] { return storedBanks() == std::vector<std::vector<std::string>>{{}}; }))
        << "an empty bank is stored: " << testing::PrintToString(storedBanks());
    ASSERT_NO_FATAL_FAILURE(clickIn("presets.buttons.add"));
    ASSERT_TRUE(runUntil([&] { return storedBanks().size() == 1 && storedBanks()[0].size() == 1; }))
        << "the current settings are stored as a user preset: " << testing::PrintToString(storedBanks());
    const std::string name = storedBanks()[0][0];

    // Saved through the panel to the file it answers.
    const std::string file = files.file("Polarity.cpf");
    answerPanelsWith(file);
    ASSERT_NO_FATAL_FAILURE(clickIn("presets.buttons.save"));
    kep::CAudioPreset saved;
    ASSERT_TRUE(runUntil([&] { return kep::CErrorPtr(saved.loadFile(kep::CString(file.c_str()))) == nullptr; }, 5000))
        << "the preset file is written";
    EXPECT_EQ(std::string(kep::CPresetManager::presetDisplayName(saved.name).data8()), name);

    // The host turns polarity off; the file loaded back and activated turns it on again.
    ASSERT_EQ(instance->setParamNormalized(kProductWindowsX11Polarity, 0.0), Steinberg::kResultOk);
    ASSERT_TRUE(runUntil([&] { return hostValue(kProductWindowsX11Polarity) == 0.0; }));
    ASSERT_NO_FATAL_FAILURE(clickIn("presets.buttons.load"));
    ASSERT_TRUE(runUntil([&] { return storedBanks() == std::vector<std::vector<std::string>>{{name, name}}; }, 5000))
        << "the loaded preset joins the bank: " << testing::PrintToString(storedBanks());
    ASSERT_NO_FATAL_FAILURE(clickIn("presets.buttons.activate"));
    EXPECT_TRUE(runUntil([&] { return hostValue(kProductWindowsX11Polarity) == 1.0; }))
        << "the loaded preset, selected, is activated";
}

// With "Show virtual keyboard" on, a click on the preset name opens its edit box and the on-screen
// keyboard below it. The keyboard's window says it takes no input, so a window manager leaves the
// focus with the field, and a click on its keys and the computer's keys both type into the field.
TEST_F(ProductWindowsX11Test, TheVirtualKeyboardTakesNoInputAndItsKeysAndTheComputersTypeIntoTheField)
{
    kep::CAppData::saveString(kep::CAppData::globalStore(), kep::CString("show-virtual-keyboard"), kep::CString("true"),
                              nullptr);
    settle(50);
    ASSERT_NO_FATAL_FAILURE(clickIn("instance-preset.preset-name.readout", mainWindow()));
    kep::CView* keyboard = waitForWindows(2);
    ASSERT_NE(keyboard, nullptr);
    ASSERT_TRUE(keyboard->getAttrBool("is-helper-window"));

    kep::CView* name = findViewEndingIn(mainWindow(), "instance-preset.preset-name.readout");
    ASSERT_NE(name, nullptr);
    auto* field = dynamic_cast<kep::CTextView*>(name->findObject(kep::CString(".temp-editbox.readout")));
    ASSERT_NE(field, nullptr);
    ASSERT_NO_FATAL_FAILURE(clickIn("alpha.row1.kq", keyboard));
    tap(XK_w);
    EXPECT_TRUE(runUntil([&] { return std::string(field->getWrapper()->paragraph(0).text.data8()) == "qw"; }))
        << field->getWrapper()->paragraph(0).text.data8();

    XWMHints* hints = XGetWMHints(host, windowOf(keyboard->getWindowRenderer()));
    ASSERT_NE(hints, nullptr);
    EXPECT_NE(hints->flags & InputHint, 0);
    EXPECT_EQ(hints->input, False) << "the keyboard's window takes no input";
    XFree(hints);
}

// A row clicked in the preset manager, the selection moved on by the keyboard and the pointer gone
// from the window, in either order: once the window rests, only the selected row is drawn
// highlighted.
TEST_F(ProductWindowsX11Test, AfterAClickTheKeyboardAndLeavingThePresetManagerOneRowLooksSelected)
{
    ASSERT_NO_FATAL_FAILURE(clickIn("title-bar.preset-manager", mainWindow()));
    kep::CView* manager = waitForWindows(2);
    ASSERT_NE(manager, nullptr);
    auto* list = dynamic_cast<kep::CTextView*>(findViewEndingIn(manager, "presets.frame.list"));
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(runUntil([&] { return list->getWrapper()->paragraphCount() == 20; })) << "the session bank's programs";
    const Window window = windowOf(list->getWindowRenderer());
    // The rows drawn unlike the plain list (the last of the first ten), by their colour at their
    // right end, where no text is, as the screen shows it; row 0, the current program, is marked
    // by an arrow only.
    const auto highlightedRows = [&] {
        XSync(host, False);
        const kep::CRectD& box = list->getClipRect();
        std::vector<unsigned long> colours;
        for (int row = 0; row < 10; ++row) {
            const kep::CTextParagraph& p = list->getWrapper()->paragraph(row);
            XImage* image = XGetImage(host, window, static_cast<int>(box.x + box.width - 4),
                                      static_cast<int>(box.y + p.y + p.height / 2), 1, 1, AllPlanes, ZPixmap);
            colours.push_back(image != nullptr ? XGetPixel(image, 0, 0) : 0);
            if (image != nullptr) {
                XDestroyImage(image);
            }
        }
        std::vector<int> rows;
        for (int row = 0; row < 10; ++row) {
            if (colours[static_cast<std::size_t>(row)] != colours.back()) {
                rows.push_back(row);
            }
        }
        return rows;
    };
    const auto clickRow = [&](int row) {
        const kep::CTextParagraph& p = list->getWrapper()->paragraph(row);
        ASSERT_NO_FATAL_FAILURE(pointInto(list, 0.5, (p.y + p.height / 2) / list->getArea()->totalRect().height));
        click();
        ASSERT_TRUE(runUntil([&] { return list->getWrapper()->selectedParagraph == row; }))
            << "the click selects " << row;
    };
    // The pointer leaves the window for the screen's corner, outside every window, and rests.
    const auto leave = [&] {
        moveTo(2, 2);
        waitAsleep();
    };
    const auto down = [&](int to) {
        tap(XK_Down);
        ASSERT_TRUE(runUntil([&] { return list->getWrapper()->selectedParagraph == to; })) << "the key moves to " << to;
    };

    ASSERT_NO_FATAL_FAILURE(clickRow(3));
    leave();
    ASSERT_NO_FATAL_FAILURE(down(4));
    waitAsleep();
    EXPECT_EQ(highlightedRows(), std::vector<int>{4}) << "left, then the key";

    ASSERT_NO_FATAL_FAILURE(clickRow(6));
    ASSERT_NO_FATAL_FAILURE(down(7));
    leave();
    EXPECT_EQ(highlightedRows(), std::vector<int>{7}) << "the key, then left";
}

TEST_F(ProductWindowsX11Test, AUiScaleChosenInTheSettingsIsStoredAndTheReopenedEditorHasItsSize)
{
    kep::CView* popup = nullptr;
    ASSERT_NO_FATAL_FAILURE(openFromSettings("scale.selector.button", popup));
    // The list marks the scale in use, 100 %.
    EXPECT_EQ(std::string(
                  findViewEndingIn(openWindows()[1], "scale.selector.button")->getAttrString("selected-item").data8()),
              "2");
    // The fifth of the seven rows: 125 %.
    ASSERT_NO_FATAL_FAILURE(pointInto(findViewEndingIn(popup, "list"), 0.5, 4.5 / 7.0));
    click();
    ASSERT_TRUE(runUntil([&] { return stored(kep::CAppData::localStore(), "ui-scale") == "1.2500"; }))
        << stored(kep::CAppData::localStore(), "ui-scale");

    closeEditor(instance, view);
    ASSERT_NO_FATAL_FAILURE(makeEditor(instance, view, frame.get()));
    Steinberg::ViewRect rect;
    ASSERT_EQ(view->getSize(&rect), Steinberg::kResultTrue);
    EXPECT_EQ(rect.getWidth(), 950);
    EXPECT_EQ(rect.getHeight(), 525);
}

// With no window manager to move windows, the settings window moves by the pointer's way when the
// user drags it by its frame between rows or by its title bar, and stays where the drag ended.
TEST_F(ProductWindowsX11Test, TheSettingsWindowDraggedByItsFrameOrItsTitleMovesByThePointersWay)
{
    ASSERT_NO_FATAL_FAILURE(clickIn("title-bar.settings", mainWindow()));
    kep::CView* settings = waitForWindows(2);
    ASSERT_NE(settings, nullptr);
    kep::CWindowRenderer* renderer = settings->getWindowRenderer();
    const auto origin = [&] {
        XSync(host, False);
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(host, windowOf(renderer), root, 0, 0, &x, &y, &child);
        return std::pair<int, int>{x, y};
    };
    const kep::CRectD& box = settings->getArea()->totalRect();
    kep::CView* titleBar = findViewEndingIn(settings, "title-bar");
    ASSERT_NE(titleBar, nullptr);
    const kep::CRectD& bar = titleBar->getArea()->totalRect();
    struct Grip {
        const char* what;
        kep::CView* view;
        double fx, fy;
    };
    const Grip grips[] = {
        {"the frame between the title bar and the first row", settings, 0.5, (bar.y + bar.height + 3) / box.height},
        {"the title bar", findViewEndingIn(settings, "title-bar.title"), 0.5, 0.5},
    };
    for (const Grip& grip : grips) {
        SCOPED_TRACE(grip.what);
        const auto [x0, y0] = origin();
        ASSERT_NO_FATAL_FAILURE(pointInto(grip.view, grip.fx, grip.fy));
        const auto [px, py] = pointer();
        button(1, true);
        settle(50);
        moveTo(px + 10, py + 5);
        settle(50);
        moveTo(px + 30, py + 20);
        const std::pair<int, int> expected{x0 + 30, y0 + 20};
        EXPECT_TRUE(runUntil([&] { return origin() == expected; }))
            << "at " << origin().first << ", " << origin().second << ", not " << expected.first << ", " << expected.second;
        button(1, false);
        settle(100);
        EXPECT_EQ(origin(), expected) << "the release keeps it there";
    }
}

TEST_F(ProductWindowsX11Test, TheFrameRateAndTheDragPrecisionAreStoredAndTakeEffectAtOnce)
{
    kep::CView* global = nullptr;
    ASSERT_NO_FATAL_FAILURE(openFromSettings("global.open", global));
    auto* settings = dynamic_cast<kep::CGlobalSettings*>(editor()->getUIRoot()->findObject(kep::CString("ui.global-settings")));
    ASSERT_NE(settings, nullptr);

    // The frame-rate button "60".
    kep::CView* selector = findViewEndingIn(global, "fps.selector");
    ASSERT_NE(selector, nullptr);
    kep::CView* sixty = nullptr;
    for (kep::CObject* child : selector->getChildren()) {
        auto* button = dynamic_cast<kep::CView*>(child);
        if (button != nullptr && button->getAttrString("title") == kep::CString("60")) {
            sixty = button;
        }
    }
    ASSERT_NE(sixty, nullptr) << "a button shows 60";
    ASSERT_NO_FATAL_FAILURE(pointInto(sixty, 0.5, 0.5));
    click();
    EXPECT_TRUE(runUntil([&] { return stored(kep::CAppData::globalStore(), "frames-per-second") == "60"; }))
        << stored(kep::CAppData::globalStore(), "frames-per-second");
    EXPECT_EQ(settings->framesPerSecond, 60);
    auto* renderTimer =
        dynamic_cast<kep::CUpdateTimer*>(editor()->getRenderer()->findObject(kep::CString(".render-timer")));
    ASSERT_NE(renderTimer, nullptr);
    EXPECT_EQ(renderTimer->getInterval(), kep::CUpdateTimer::periodOfFps(60)) << "the main window draws at 60 a second";

    // The drag precision slider dragged 60 pixels to the left from its handle, from 0.8 (its track
    // runs from 0.4 to 1), then a wheel notch down.
    ASSERT_EQ(stored(kep::CAppData::globalStore(), "drag-precision"), "(none)");
    kep::CView* slider = findViewEndingIn(global, "drag.slider");
    ASSERT_NO_FATAL_FAILURE(pointInto(slider, (0.8 - 0.4) / (1.0 - 0.4), 0.5));
    const std::pair<int, int> start = pointer();
    button(1, true);
    settle(50);
    for (int step = 1; step <= 4; ++step) {
        moveTo(start.first - 15 * step, start.second);
        settle(50);
    }
    button(1, false);
    ASSERT_TRUE(runUntil([&] {
        const std::string dragged = stored(kep::CAppData::globalStore(), "drag-precision");
        return dragged != "(none)" && std::strtod(dragged.c_str(), nullptr) < 0.7;
    })) << "the drag lowers the stored precision: " << stored(kep::CAppData::globalStore(), "drag-precision");
    const double dragged = std::strtod(stored(kep::CAppData::globalStore(), "drag-precision").c_str(), nullptr);
    ASSERT_NO_FATAL_FAILURE(pointInto(slider, 0.5, 0.5));
    click(5);
    std::string precision;
    ASSERT_TRUE(runUntil([&] {
        precision = stored(kep::CAppData::globalStore(), "drag-precision");
        return std::strtod(precision.c_str(), nullptr) < dragged;
    })) << "the wheel lowers the stored precision: " << precision;
    settle();
    precision = stored(kep::CAppData::globalStore(), "drag-precision");
    EXPECT_DOUBLE_EQ(settings->dragFactor, kep::CGlobalSettings::dragFactorOf(std::strtod(precision.c_str(), nullptr)))
        << "every control's drags use it at once";
}

TEST_F(ProductWindowsX11Test, AnErrorWindowsTextIsCopiedToTheClipboardThatAnotherClientReads)
{
    const char* text = "The window could not be opened.";
    kep::CError* err = kep::makeError(nullptr, kep::CString("UI/CView"), 1, kep::CString(), kep::CString(text));
    ASSERT_TRUE(mainWindow()->showErrors(err, kep::CString(), true));
    ASSERT_NE(waitForWindows(2), nullptr);
    ASSERT_NO_FATAL_FAILURE(clickIn("buttons.copy"));
    const std::optional<std::string> pasted =
        clipboardOfOtherClient(hostWindow, [this](const std::function<bool()>& done) { return runUntil(done); });
    ASSERT_TRUE(pasted.has_value()) << "the editor answers for the clipboard";
    EXPECT_NE(pasted->find(text), std::string::npos) << *pasted;
}

// The colours end to end: a ready-made colour preset picked from the settings window's colour row,
// a colour edited with a click in the colour editor's field, and the colours stored as a user colour
// preset from "UI Color Presets" (opened from the colour editor); a second editor of the process
// then shows the new colours.
TEST_F(ProductWindowsX11Test, AColourPresetPickedEditedAndStoredAsAUserPresetReachesASecondEditor)
{
    kep::CAudioParamEntry* modeName = colourParam(instance->getCollector(), "mode-name");
    kep::CAudioParamEntry* palette = colourParam(instance->getCollector(), "palette");
    ASSERT_NE(modeName, nullptr);
    ASSERT_NE(palette, nullptr);
    const auto toneOf = [](kep::CAudioWrapperVST3Editor* of, const char* colour) {
        kep::CObject* c = of->getUIRoot()->findObject(kep::CString((std::string("ui.palette.") + colour).c_str()));
        return c != nullptr ? std::string(c->getAttrString("tone").data8()) : std::string("(none)");
    };
    ASSERT_EQ(firstParamValue(modeName), "Gray");

    // "Slate" from the colour row's list.
    ASSERT_NO_FATAL_FAILURE(clickIn("title-bar.settings", mainWindow()));
    ASSERT_NE(waitForWindows(2), nullptr);
    ASSERT_NO_FATAL_FAILURE(clickIn("colors.selector"));
    kep::CView* popup = waitForWindows(3);
    ASSERT_NE(popup, nullptr);
    auto* rows = dynamic_cast<kep::CTextView*>(popup->findObject(kep::CString(".list")));
    ASSERT_NE(rows, nullptr);
    int slate = -1;
    std::string listed;
    ASSERT_TRUE(runUntil([&] {
        listed.clear();
        for (int i = 0; i < rows->getWrapper()->paragraphCount(); ++i) {
            const std::string shown = rows->getWrapper()->paragraph(i).text.data8();
            listed += shown + "|";
            if (shown == "Slate") {
                slate = i;
            }
        }
        return slate >= 0;
    })) << "the list offers Slate: "
        << listed;
    const kep::CTextParagraph& row = rows->getWrapper()->paragraph(slate);
    const double height = rows->getArea()->totalRect().height;
    ASSERT_NO_FATAL_FAILURE(pointInto(rows, 0.5, (row.y + row.height / 2) / height));
    click();
    ASSERT_TRUE(runUntil([&] { return firstParamValue(modeName) == "Slate"; }, 5000)) << "the colour preset is applied";
    ASSERT_TRUE(runUntil([&] { return toneOf(editor(), "Background") != "2e2e2e"; }, 5000))
        << "the editor takes its colours";
    const std::string slateBackground = toneOf(editor(), "Background");

    // A click in the middle of the colour editor's field gives the selected colour (the first,
    // Background) a tone of its own.
    ASSERT_NE(waitForWindows(2), nullptr);
    ASSERT_NO_FATAL_FAILURE(clickIn("colors.edit"));
    ASSERT_NE(waitForWindows(3), nullptr);
    ASSERT_NO_FATAL_FAILURE(clickIn("grad-frame.grad"));
    ASSERT_TRUE(runUntil([&] { return toneOf(editor(), "Background") != slateBackground; }, 5000))
        << "the field sets the tone";
    const std::string edited = toneOf(editor(), "Background");
    ASSERT_TRUE(runUntil([&] { return firstParamValue(palette).find("Background") != std::string::npos; }));

    // "+" in "UI Color Presets" stores the colours in use as a user colour preset.
    ASSERT_NO_FATAL_FAILURE(clickIn("title-bar.presets"));
    ASSERT_NE(waitForWindows(4), nullptr);
    ASSERT_NO_FATAL_FAILURE(clickIn("presets.buttons.add"));
    kep::CObjArray<kep::CAudioPresetBank> banks;
    ASSERT_TRUE(runUntil(
        [&] {
            bool replaced = false;
            kep::CErrorPtr err(kep::CPresetManager::loadStoredBanks(
                kep::CAppData::globalStore(), kep::CString("uicolor-presets-user"), true, banks, replaced));
            return err == nullptr && banks.count() == 1 && banks[0]->presets.count() == 1;
        },
        5000))
        << "a user colour preset is stored";
    // Named after the colours' preset name, which an edit changes.
    EXPECT_EQ(std::string(banks[0]->presets[0]->name.data8()), "DKUS:" + firstParamValue(modeName));

    // A second editor of the process shows the edited colours.
    Steinberg::IPtr<kep::CAudioWrapperVST3> secondInstance;
    Steinberg::IPtr<Steinberg::IPlugView> secondView;
    ASSERT_NO_FATAL_FAILURE(makeEditor(secondInstance, secondView, frame.get()));
    ASSERT_EQ(secondView->attached(parentOf(hostWindow), kX11Type), Steinberg::kResultTrue);
    auto* second = static_cast<kep::CAudioWrapperVST3Editor*>(secondView.get());
    EXPECT_TRUE(runUntil([&] { return second->getRenderer()->getPaintCount() > 0; })) << "the second editor shows";
    EXPECT_TRUE(runUntil([&] { return toneOf(second, "Background") == edited; }, 5000))
        << "the second editor's Background is " << toneOf(second, "Background") << ", not " << edited;
    closeEditor(secondInstance, secondView);
}

// Every file panel belongs to the window whose button asked for it, not to the host's window that
// this one stays above: the panel program is told to keep its dialog above that window
// ("--attach", which makes the dialog transient for it, so a window manager stacks it over a
// window kept above the others), and its title says what the dialog does.
TEST_F(ProductWindowsX11Test, AFilePanelBelongsToTheWindowThatAskedAndItsTitleSaysWhatItDoes)
{
    struct Case {
        const char* opener;
        const char* button;
        const char* title;
    };
    const Case cases[] = {
        {"title-bar.preset-manager", "banks.buttons.save", "Save bank"},
        {"title-bar.preset-manager", "presets.buttons.load", "Load preset"},
        {"title-bar.settings", "colors.save", "Save colours"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        ASSERT_NO_FATAL_FAILURE(clickIn(c.opener, mainWindow()));
        kep::CView* window = waitForWindows(2);
        ASSERT_NE(window, nullptr);
        std::remove(panels.file("arguments").c_str());
        ASSERT_NO_FATAL_FAILURE(clickIn(c.button));
        ASSERT_TRUE(runUntil([&] { return !panelArguments().empty(); }, 5000)) << "the panel program runs";
        const std::vector<std::string> args = panelArguments();
        EXPECT_THAT(args, testing::Contains("--attach=" + std::to_string(windowOf(window->getWindowRenderer()))))
            << "the host's window is " << hostWindow;
        EXPECT_THAT(args, testing::Contains(std::string("--title=") + c.title));
        ASSERT_NO_FATAL_FAILURE(clickIn("title-bar.close", window));
        ASSERT_TRUE(runUntil([&] { return openWindows().size() == 1; }));
    }
}

// The preset manager's messages and confirmations belong to it, not to the host's window: each is
// transient for the preset manager's window (so a window manager keeps it above that window); when
// something (a window manager, here the test) raises the preset manager over it, a click on the
// blocked preset manager, on its close box, brings the message back to the front and does nothing
// else; Escape closes it as Cancel does and Return takes its default button ("Delete" of the
// confirmation, "Close" of the message).
TEST_F(ProductWindowsX11Test, AMessageBelongsToThePresetManagerComesBackOnAClickAndAnswersEscapeAndReturn)
{
    kep::CView* manager = nullptr;
    ASSERT_NO_FATAL_FAILURE(openPresetManagerWithABank(manager));
    const Window managerWindow = windowOf(manager->getWindowRenderer());
    const std::vector<std::vector<std::string>> oneBank{{}};
    // A bank file that cannot be written: "Bank file save" tells so.
    answerPanelsWith(files.file("no-such-folder/Bank.cbf"));
    // The stacking order of the screen's top-level windows, bottom first.
    const auto above = [&](Window upper, Window lower) {
        const std::vector<Window> order = childrenOf(root);
        const auto u = std::find(order.begin(), order.end(), upper);
        const auto l = std::find(order.begin(), order.end(), lower);
        return u != order.end() && l != order.end() && u > l;
    };

    struct Case {
        const char* button;
        const char* title;
        unsigned long key;
        bool deletes;
    };
    const Case cases[] = {
        {"banks.buttons.delete", "Delete bank?", XK_Escape, false},
        {"banks.buttons.save", "Bank file save", XK_Escape, false},
        {"banks.buttons.save", "Bank file save", XK_Return, false},
        {"banks.buttons.delete", "Delete bank?", XK_Return, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.title) + (c.key == XK_Escape ? ", Escape" : ", Return"));
        ASSERT_NO_FATAL_FAILURE(clickIn(c.button, manager));
        kep::CView* message = waitForWindows(3);
        ASSERT_NE(message, nullptr);
        ASSERT_EQ(std::string(message->getAttrString("title").data8()), c.title);
        const Window messageWindow = windowOf(message->getWindowRenderer());
        Window owner = 0;
        ASSERT_TRUE(XGetTransientForHint(host, messageWindow, &owner));
        EXPECT_EQ(owner, managerWindow) << "the host's window is " << hostWindow;

        XRaiseWindow(host, managerWindow);
        XSync(host, False);
        ASSERT_TRUE(above(managerWindow, messageWindow)) << "the preset manager covers the message";
        ASSERT_NO_FATAL_FAILURE(clickIn("title-bar.close", manager));
        EXPECT_TRUE(runUntil([&] { return above(messageWindow, managerWindow); }))
            << "the click brings the message to the front";
        EXPECT_EQ(openWindows().size(), 3u) << "the click closes nothing";

        tap(c.key);
        ASSERT_TRUE(runUntil([&] { return openWindows().size() == 2; })) << "the key closes the message";
        EXPECT_EQ(storedBanks(), c.deletes ? std::vector<std::vector<std::string>>{} : oneBank);
    }
}

// When the settings window's UI scale list closes, the keyboard focus goes back to the settings
// window, which a window manager had given it, not to the host's window.
TEST_F(ProductWindowsX11Test, TheSettingsWindowHasTheFocusAgainWhenItsPopupListCloses)
{
    ASSERT_NO_FATAL_FAILURE(clickIn("title-bar.settings", mainWindow()));
    kep::CView* settings = waitForWindows(2);
    ASSERT_NE(settings, nullptr);
    const Window settingsWindow = windowOf(settings->getWindowRenderer());
    XSetInputFocus(host, settingsWindow, RevertToParent, CurrentTime); // the window manager's doing
    ASSERT_NO_FATAL_FAILURE(clickIn("scale.selector.button", settings));
    kep::CWindowSharedData* shared = editor()->getRenderer()->getSharedData();
    ASSERT_TRUE(runUntil([&] { return shared->getActivePopup() != nullptr; })) << "the list opens";
    tap(XK_Escape);
    ASSERT_TRUE(runUntil([&] { return shared->getActivePopup() == nullptr; })) << "Escape closes it";
    settle(100);
    EXPECT_EQ(inputFocus(), settingsWindow) << "the host's window is " << hostWindow;
}

// A message has the keyboard whenever it comes to the front, after the keyboard has been elsewhere:
// after a click on the main window, which the host's window takes the focus for; after the host's
// window took the focus and a click on the blocked preset manager, which a window manager focuses
// first; and after the host's window was minimised and restored with the windows that belong to it
// (the test plays the window manager, which gives the restored host's window the focus). Escape then
// answers it, and the focus goes back to the window that had it before the message took it.
TEST_F(ProductWindowsX11Test, AMessageHasTheKeyboardWheneverItComesToTheFront)
{
    kep::CView* manager = nullptr;
    ASSERT_NO_FATAL_FAILURE(openPresetManagerWithABank(manager));
    const Window managerWindow = windowOf(manager->getWindowRenderer());
    const auto takeFocus = [&](Window window) { XSetInputFocus(host, window, RevertToParent, CurrentTime); };

    enum class Visit { MainWindow, HostThenManager, MinimiseAndRestore };
    struct Case {
        const char* name;
        Visit visit;
        Window focusAfter;
    };
    const Case cases[] = {{"a click on the main window", Visit::MainWindow, hostWindow},
                          {"the host, then a click on the preset manager", Visit::HostThenManager, managerWindow},
                          {"a minimise and restore", Visit::MinimiseAndRestore, hostWindow}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(clickIn("banks.buttons.delete", manager));
        kep::CView* message = waitForWindows(3);
        ASSERT_NE(message, nullptr);
        kep::CWindowRenderer* messageRenderer = message->getWindowRenderer();
        const Window messageWindow = windowOf(messageRenderer);
        switch (c.visit) {
        case Visit::MainWindow:
            takeFocus(hostWindow);
            // Left of the preset manager, which lies over the middle of the main window.
            ASSERT_NO_FATAL_FAILURE(pointInto(mainWindow(), 0.02, 0.5));
            ASSERT_EQ(topLevelUnderPointer(), hostWindow) << "the pointer is on the main window";
            click();
            break;
        case Visit::HostThenManager:
            takeFocus(hostWindow);
            settle(50);
            takeFocus(managerWindow);
            ASSERT_NO_FATAL_FAILURE(clickIn("title-bar.close", manager));
            break;
        case Visit::MinimiseAndRestore:
            for (Window window : {messageWindow, managerWindow, hostWindow}) {
                XUnmapWindow(host, window);
            }
            ASSERT_TRUE(runUntil([&] { return !messageRenderer->isViewable(); })) << "the message is hidden";
            for (Window window : {hostWindow, managerWindow, messageWindow}) {
                XMapWindow(host, window);
            }
            takeFocus(hostWindow);
            ASSERT_TRUE(runUntil([&] { return messageRenderer->isViewable(); })) << "the message shows again";
            break;
        }
        settle(100);
        ASSERT_EQ(openWindows().size(), 3u) << "the message is still open";
        ASSERT_NO_FATAL_FAILURE(escapeAnswers(message));
        EXPECT_EQ(inputFocus(), c.focusAfter) << "the message is " << messageWindow;
    }
}

// A message that opens while the user works in another program leaves the keyboard there: another
// program holds the user banks when a bank is added, the user goes to another program, and the
// notice that the change waits opens meanwhile. The keys typed go on reaching the other program,
// the notice asks for attention (its urgency hint), and it takes the keyboard when the user comes
// back to the host's window (a window manager activates it), where Escape answers it.
TEST_F(ProductWindowsX11Test, AMessageThatOpensWhileTheUserIsInAnotherProgramLeavesTheKeyboardThere)
{
    kep::CView* manager = nullptr;
    ASSERT_NO_FATAL_FAILURE(openPresetManagerWithABank(manager));
    const Window otherProgram = mapAnotherProgram(1000, 800, KeyPressMask);
    ChildLockHolder holder(config.path() + "/Drovask/Audio Plug-Ins/Glent/.shared-banks.lock",
                           ChildLockHolder::Kind::Flock);
    ASSERT_TRUE(holder.held());

    ASSERT_NO_FATAL_FAILURE(clickIn("banks.buttons.add", manager));
    XSetInputFocus(host, otherProgram, RevertToParent, CurrentTime); // the user goes to another program
    kep::CView* notice = nullptr;
    ASSERT_TRUE(runUntil(
        [&] {
            const std::vector<kep::CView*> now = openWindows();
            notice = now.size() == 3 ? now.back() : nullptr;
            return notice != nullptr && notice->getWindowRenderer()->getPaintCount() > 0;
        },
        8000))
        << "the notice that the change waits opens";
    const Window noticeWindow = windowOf(notice->getWindowRenderer());
    EXPECT_TRUE(runUntil([&] { return asksForAttention(noticeWindow); })) << "the notice asks for attention";
    settle(200);
    EXPECT_EQ(inputFocus(), otherProgram) << "the notice is " << noticeWindow;
    while (XPending(host) > 0) {
        XEvent drop;
        XNextEvent(host, &drop);
    }
    for (const unsigned long key : {XK_h, XK_e, XK_l, XK_l, XK_o}) {
        tap(key);
    }
    int typed = 0;
    EXPECT_TRUE(runUntil([&] {
        XEvent press{};
        while (XCheckTypedWindowEvent(host, otherProgram, KeyPress, &press)) {
            ++typed;
        }
        return typed == 5;
    })) << "the other program gets the keys typed there: " << typed << " of 5";
    EXPECT_EQ(openWindows().size(), 3u);

    XSetInputFocus(host, hostWindow, RevertToParent, CurrentTime); // the user comes back
    EXPECT_TRUE(runUntil([&] { return inputFocus() == noticeWindow && takesKeys(noticeWindow); }))
        << "the notice has the keyboard";
    EXPECT_FALSE(asksForAttention(noticeWindow));
    tap(XK_Escape);
    EXPECT_TRUE(runUntil([&] { return openWindows().size() == 2; })) << "Escape answers the notice";
    holder.release();
    XDestroyWindow(host, otherProgram);
}

// A user who comes back through the window manager, without a click, to a window that a message
// blocks finds the message with the keyboard: the host's window activated straight from the message
// (from its title bar, say) or after a visit to another program (the task bar, Alt+Tab), and the
// preset manager or the message itself activated after such a visit. Escape then answers the
// message.
TEST_F(ProductWindowsX11Test, AWindowThatAMessageBlocksActivatedByTheWindowManagerGivesTheMessageTheKeyboard)
{
    kep::CView* manager = nullptr;
    ASSERT_NO_FATAL_FAILURE(openPresetManagerWithABank(manager));
    const Window managerWindow = windowOf(manager->getWindowRenderer());
    const Window otherProgram = mapAnotherProgram(1000, 800);

    enum class To { HostsWindow, PresetManager, Message };
    struct Case {
        const char* name;
        bool visitsAnotherProgram;
        To to;
    };
    const Case cases[] = {{"the host's window, from the message", false, To::HostsWindow},
                          {"the host's window, after another program", true, To::HostsWindow},
                          {"the preset manager, after another program", true, To::PresetManager},
                          {"the message, after another program", true, To::Message}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(clickIn("banks.buttons.delete", manager));
        kep::CView* message = waitForWindows(3);
        ASSERT_NE(message, nullptr);
        const Window messageWindow = windowOf(message->getWindowRenderer());
        ASSERT_TRUE(runUntil([&] { return inputFocus() == messageWindow; })) << "the message has the keyboard";
        if (c.visitsAnotherProgram) {
            XSetInputFocus(host, otherProgram, RevertToParent, CurrentTime);
            ASSERT_TRUE(runUntil([&] { return !takesKeys(messageWindow); })) << "the message lets the keyboard go";
        }
        const Window to = c.to == To::HostsWindow ? hostWindow : c.to == To::PresetManager ? managerWindow : messageWindow;
        XSetInputFocus(host, to, RevertToParent, CurrentTime); // the window manager activates it
        EXPECT_TRUE(runUntil([&] { return inputFocus() == messageWindow && takesKeys(messageWindow); }))
            << "the message has the keyboard again";
        ASSERT_NO_FATAL_FAILURE(escapeAnswers(message));
    }
    XDestroyWindow(host, otherProgram);
}

// The settings window's meter-timing readouts take a typed value as the main window's readouts do:
// a click opens the edit box over the readout, the keys typed go into it, and Return sets the
// parameter, which the readout then shows (in milliseconds).
TEST_F(ProductWindowsX11Test, TheSettingsWindowsMeterReadoutsTakeATypedValue)
{
    ASSERT_NO_FATAL_FAILURE(clickIn("title-bar.settings", mainWindow()));
    kep::CView* settings = waitForWindows(2);
    ASSERT_NE(settings, nullptr);
    struct Case {
        const char* readout;
        const char* param;
        std::vector<unsigned long> keys;
        const char* shown;
    };
    const Case cases[] = {
        {"meter.integration.readout", "plugin.modMain.meter-rmstime", {XK_2, XK_5, XK_0}, "250"},
        {"meter.release.readout", "plugin.modMain.meter-releasetime", {XK_1, XK_2, XK_0, XK_0}, "1200"},
        {"meter.peak-hold.readout", "plugin.modMain.meter-peaktime", {XK_3, XK_period, XK_5}, "3.50"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.readout);
        kep::CView* readout = findViewEndingIn(settings, c.readout);
        ASSERT_NE(readout, nullptr);
        kep::CAudioParamEntry* entry = instance->getCollector()->getParam(kep::CString(c.param));
        ASSERT_NE(entry, nullptr);
        const double before = entry->getValues().getValues(0)[0];
        ASSERT_NO_FATAL_FAILURE(clickIn(c.readout, settings));
        ASSERT_TRUE(runUntil([&] { return readout->findObject(kep::CString(".temp-editbox.readout")) != nullptr; }))
            << "the click opens the edit box";
        for (unsigned long key : c.keys) {
            tap(key);
        }
        tap(XK_Return);
        EXPECT_TRUE(runUntil([&] { return entry->getValues().getValues(0)[0] != before; }))
            << "the typed value is taken";
        EXPECT_TRUE(runUntil([&] { return std::string(readout->getAttrString("title").data8()) == c.shown; }))
            << "the readout shows " << readout->getAttrString("title").data8();
    }
}

// A file dialog closes with the window that asked for it: the preset manager or the settings window
// closed while its Load dialog waits for the user ends the dialog's program, so no choice can be
// made in a dialog whose window is gone (where it would load nothing and say nothing).
TEST_F(ProductWindowsX11Test, AFileDialogClosesWithTheWindowThatAskedForIt)
{
    // This panel program tells its process id and waits for the user's choice (the file "go").
    std::ofstream(panels.file("zenity")) << "#!/bin/sh\necho $$ > '" << panels.file("pid.new") << "'\nmv '"
                                         << panels.file("pid.new") << "' '" << panels.file("pid") << "'\nwhile [ ! -e '"
                                         << panels.file("go") << "' ]; do sleep 0.05; done\ncat '"
                                         << panels.file("answer") << "'\n";
    kep::CAudioPresetBank bank;
    bank.name = kep::CString("From a file");
    const std::string bankFile = files.file("Chosen.cbf");
    kep::CWriteSeqBuffer record;
    ASSERT_EQ(kep::CErrorPtr(bank.save(record)), nullptr);
    kep::CBuffer<std::uint8_t> bytes;
    record.moveTo(bytes);
    ASSERT_EQ(kep::CErrorPtr(kep::CFileWriter::replaceWithCompressedData(kep::CString(bankFile.c_str()), bytes,
                                                                         kep::kBlockIdBank)),
              nullptr);
    answerPanelsWith(bankFile);

    struct Case {
        const char* opener;
        const char* button;
    };
    for (const Case& c :
         {Case{"title-bar.preset-manager", "banks.buttons.load"}, Case{"title-bar.settings", "colors.load"}}) {
        SCOPED_TRACE(c.button);
        std::remove(panels.file("pid").c_str());
        std::remove(panels.file("go").c_str());
        ASSERT_NO_FATAL_FAILURE(clickIn(c.opener, mainWindow()));
        kep::CView* window = waitForWindows(2);
        ASSERT_NE(window, nullptr);
        ASSERT_NO_FATAL_FAILURE(clickIn(c.button, window));
        pid_t pid = 0;
        ASSERT_TRUE(runUntil([&] { return (std::ifstream(panels.file("pid")) >> pid) && pid > 0; }, 5000))
            << "the dialog shows";

        ASSERT_NO_FATAL_FAILURE(clickIn("title-bar.close", window));
        ASSERT_TRUE(runUntil([&] { return openWindows().size() == 1; })) << "the window closes";
        EXPECT_TRUE(runUntil([&] { return kill(pid, 0) != 0 && errno == ESRCH; }, 3000))
            << "the dialog's program ends with the window";
        std::ofstream(panels.file("go")) << "\n"; // the user's choice, if the dialog were still there
        settle(300);
        EXPECT_EQ(openWindows().size(), 1u) << "nothing is said of a dialog that is gone";
        EXPECT_EQ(storedBanks(), std::vector<std::vector<std::string>>{}) << "nothing is loaded";
    }
}

// A machine without the file panel program: the preset manager's Load, clicked, opens the error
// window over the preset manager with the reason and the package to install.
TEST_F(ProductWindowsX11Test, WithoutThePanelProgramLoadShowsWhyAndWhatToInstall)
{
    TempDir empty;
    setenv("PATH", empty.path().c_str(), 1);
    ASSERT_NO_FATAL_FAILURE(clickIn("title-bar.preset-manager", mainWindow()));
    kep::CView* manager = waitForWindows(2);
    ASSERT_NE(manager, nullptr);
    ASSERT_NO_FATAL_FAILURE(clickIn("presets.buttons.load"));
    kep::CView* error = waitForWindows(3);
    ASSERT_NE(error, nullptr) << "an error window opens";
    EXPECT_EQ(error->getAttrString("owner-window"), manager->getFullName());
    const std::string message = error->getAttrString("title-message").data8();
    EXPECT_NE(message.find("the program \"zenity\" that shows it is not installed"), std::string::npos) << message;
    EXPECT_NE(message.find("sudo apt install zenity"), std::string::npos) << message;
}

// A machine without the web link opener: "Check now" and the vendor's and the product's buttons
// open the error window over the settings window with the package to install, and no check is
// recorded or shown; with the opener there, "Check now" hands the page over and records the date.
TEST_F(ProductWindowsX11Test, WithoutTheLinkOpenerTheLinksShowWhatToInstallAndNoCheckIsRecorded)
{
    TempDir empty;
    setenv("PATH", empty.path().c_str(), 1);
    ASSERT_NO_FATAL_FAILURE(clickIn("title-bar.settings", mainWindow()));
    kep::CView* settings = waitForWindows(2);
    ASSERT_NE(settings, nullptr);
    kep::CView* lastCheck = findViewEndingIn(settings, "last-check");
    ASSERT_NE(lastCheck, nullptr);
    for (const char* button : {"update.check", "links.vendor", "links.product"}) {
        SCOPED_TRACE(button);
        ASSERT_NO_FATAL_FAILURE(clickIn(button, settings));
        kep::CView* error = waitForWindows(3);
        ASSERT_NE(error, nullptr) << "an error window opens";
        EXPECT_EQ(error->getAttrString("owner-window"), settings->getFullName());
        const std::string message = error->getAttrString("title-message").data8();
        EXPECT_THAT(message, testing::HasSubstr("the program \"xdg-open\" that opens it is not installed"));
        EXPECT_THAT(message, testing::HasSubstr("sudo apt install xdg-utils"));
        ASSERT_NO_FATAL_FAILURE(clickIn("buttons.close", error));
        ASSERT_TRUE(runUntil([&] { return openWindows().size() == 2; }));
    }
    EXPECT_EQ(stored(kep::CAppData::localStore(), "last-check-date"), "(none)") << "nothing was checked";
    EXPECT_EQ(std::string(lastCheck->getAttrString("title").data8()), "");

    // The opener, a stand-in that keeps the address it was given.
    std::ofstream(empty.file("xdg-open")) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << empty.file("opened") << "'\n";
    ASSERT_EQ(chmod(empty.file("xdg-open").c_str(), 0755), 0);
    ASSERT_NO_FATAL_FAILURE(clickIn("update.check", settings));
    ASSERT_TRUE(runUntil([&] { return std::ifstream(empty.file("opened")).good(); }, 5000)) << "the opener runs";
    std::string opened;
    ASSERT_TRUE(runUntil([&] {
        std::getline(std::ifstream(empty.file("opened")), opened);
        return !opened.empty();
    }));
    EXPECT_EQ(opened, "https://drovask.example/glent/version-check");
    EXPECT_NE(stored(kep::CAppData::localStore(), "last-check-date"), "(none)");
    EXPECT_THAT(std::string(lastCheck->getAttrString("title").data8()), testing::StartsWith("(last checked on "));
    EXPECT_EQ(openWindows().size(), 2u) << "no error window";
}

} // namespace
} // namespace glent::test
