// The product's main window laid out at each UI scale the scale selector offers: the editor and its
// root view fill 760 x 420 points at that scale, and the window keeps the layout rules of
// tests/UI/LayoutCheckSupport.h (views inside their parents, siblings apart unless overlays,
// captions whose text fits).

#include "FactoryBankWriter.h"

#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamChangeContext.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamData.h"
#include "Audio/CAudioParamEntry.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioPresetBank.h"
#include "Audio/VST/EditorClickSupport.h"
#include "Audio/VST/EditorTestSupport.h"
#include "Core/CAppData.h"
#include "Core/CAppDataGlobal.h"
#include "Core/CAppDataLocal.h"
#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "Core/CMemoryReader.h"
#include "Other/CImage.h"
#include "Other/CImageResampler.h"
#include "Other/CImageSet.h"
#include "Platform/HeadlessWindowBackend.h"
#include "UI/CDynamicColor.h"
#include "UI/CPresetManager.h"
#include "UI/CTextView.h"
#include "UI/CTextWrapper.h"
#include "UI/CUIParam.h"
#include "UI/CView.h"
#include "UI/CViewBaseState.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"
#include "UI/Controls/CButton.h"
#include "UI/Controls/CKnob.h"
#include "UI/Controls/CQuickPresetSelector.h"
#include "UI/LayoutCheckSupport.h"
#include "UI/Resources/CImageSetObject.h"
#include "support/ColourParamSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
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

// Findings in the main window as it stands: the output meter's scale labels are lower than their
// text from UI scale 1.25 up (the meter spaces its labels by its lamps).
const std::vector<std::string> kProductLayoutOpenFindings = {
    "ui.main-window.output.meter.label",
};

class ProductEditorLayoutTest : public EditorTest {
protected:
    // A headless parent of width x height pixels, not painted yet.
    void parentOf(int width, int height)
    {
        pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
        parent.width = width;
        parent.height = height;
        parent.pixels = pixels.data();
        parent.frames = 0;
    }
};

TEST_F(ProductEditorLayoutTest, TheMainWindowFillsItsSizeAndKeepsTheLayoutRulesAtEveryUiScale)
{
    for (const ProductLayoutScale& s : kProductLayoutScales) {
        SCOPED_TRACE(std::string("ui-scale ") + s.stored);
        kep::CAppData::saveString(kep::CAppData::localStore(), kep::CString("ui-scale"), kep::CString(s.stored),
                                  nullptr);
        const int width = static_cast<int>(std::lround(760 * s.scale));
        const int height = static_cast<int>(std::lround(420 * s.scale));
        parentOf(width, height);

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

        closeEditor();
    }
}

// A window size other than the default, set before the editor opens: the editor and its main
// window take it, at the UI scale.
TEST_F(ProductEditorLayoutTest, TheMainWindowTakesItsSizeFromTheWindowSizeParameter)
{
    for (const ProductLayoutScale& s : {kProductLayoutScales[2], kProductLayoutScales[5]}) {
        SCOPED_TRACE(std::string("ui-scale ") + s.stored);
        kep::CAppData::saveString(kep::CAppData::localStore(), kep::CString("ui-scale"), kep::CString(s.stored),
                                  nullptr);
        make();
        kep::CAudioParamEntry* size =
            instance->getCollector()->getParam(kep::CString("plugin.modMain.main-window-size"));
        ASSERT_NE(size, nullptr);
        const double stored[] = {800.0, 450.0};
        kep::CAudioParamChange change;
        change.elementCount = 2;
        change.isReplacing = true;
        change.format = size->getInfo()->format;
        change.values = stored;
        kep::CAudioParamChangeContext context;
        size->applyChange(change, nullptr, context);

        const int width = static_cast<int>(std::lround(800 * s.scale));
        const int height = static_cast<int>(std::lround(450 * s.scale));
        parentOf(width, height);
        view = Steinberg::IPtr<Steinberg::IPlugView>::adopt(instance->createView("editor"));
        ASSERT_NE(view.get(), nullptr);
        ASSERT_EQ(view->setFrame(frame.get()), Steinberg::kResultTrue);
        Steinberg::ViewRect rect;
        ASSERT_EQ(view->getSize(&rect), Steinberg::kResultTrue);
        EXPECT_EQ(std::pair(rect.getWidth(), rect.getHeight()), std::pair(width, height));
        ASSERT_EQ(attachHeadless(), Steinberg::kResultTrue);
        kep::CView* rootView = editor()->getRenderer()->getRootView();
        ASSERT_NE(rootView, nullptr);
        EXPECT_TRUE(runUntil(10000,
                             [&] {
                                 const kep::CRectD& box = rootView->getArea()->totalRect();
                                 return parent.frames >= 2 && std::abs(box.width - width) < 0.5 &&
                                        std::abs(box.height - height) < 0.5;
                             }))
            << rootView->getArea()->totalRect().width << " x " << rootView->getArea()->totalRect().height;
        EXPECT_EQ(editor()->getBackend()->viewSize(editor()->getRenderer()->getContentView()),
                  (kep::platform::Size{static_cast<double>(width), static_cast<double>(height)}));

        closeEditor();
    }
}

// The product's other windows, each opened by its template name from the main window of the editor
// in process: at each UI scale the window opens without a line of the loader's complaints and keeps
// the same layout rules; the preset manager's error commands and confirmations open their windows
// with their texts, a global switch is stored at a click, the settings window's colour selector
// applies a stored colour preset and its meter-timing knobs set the meter's timing.

// The windows' templates, opened by name as the main window's buttons open them.
constexpr const char* kProductWindowsTemplates[] = {
    "ui:win-global-settings", "ui:virtual-keyboard", "ui:win-preset-manager", "ui:presets",
    "ui:win-settings",        "ui:win-whatsnew",     "ui:win-error-message",  "ui:win-message",
    "ui:win-confirm",         "ui:win-copy-paste",   "ui:uicolor-editor",
};

// The colour editor's field ring and strip indicator, which the picker moves over the field and
// the strip and which those pictures clip: the ring's middle reaches every edge of the field and
// the indicator is twice as high as the strip, so both reach past their parents by design.
constexpr const char* kProductWindowsMovedMarkers[] = {
    ".picker.color-editor.grad-frame.grad.selector: ",
    ".picker.color-editor.spec-frame.spec.selector: ",
};

std::vector<std::string> productWindowsLayoutProblems(kep::CView& window)
{
    std::vector<std::string> problems = checkLayout(*window.getArea());
    std::erase_if(problems, [](const std::string& problem) {
        for (const char* marker : kProductWindowsMovedMarkers) {
            if (problem.find(marker) != std::string::npos) {
                return true;
            }
        }
        return false;
    });
    return problems;
}

constexpr const char* kProductWindowsComplaints[] = {
    "Target object not found", "NULL pointer usage", "Range not found", "Template not found",
    "template not found",      "Unknown tag",        "not registered",
};

class ProductWindowsTest : public EditorTest {
protected:
    // The editor at UI scale stored, attached headless, after its first frames.
    void openEditor(const char* scale)
    {
        openAtScale(scale, 1);
        ASSERT_FALSE(HasFatalFailure());
        mainWindow = editor()->getRenderer()->getRootView();
        ASSERT_NE(mainWindow, nullptr);
    }

    void closeEditor()
    {
        EditorTest::closeEditor();
        mainWindow = nullptr;
    }

    // The view a press at the middle of r (pixels of window) goes to: the window's hit test, then up
    // from click-through views, as a press is routed; null for none.
    kep::CView* pressTargetAt(kep::CWindowRenderer* window, const kep::CRectD& r)
    {
        EditorClicks clicks(editor()->getBackend(), editorLoop.get(), editor()->getRenderer());
        auto* backend = dynamic_cast<kep::platform::HeadlessWindowBackend*>(editor()->getBackend());
        const auto at = clicks.screenPointOf(window, r.x + r.width / 2, r.y + r.height / 2);
        if (backend == nullptr || !at.has_value()) {
            return nullptr;
        }
        backend->movePointer(window->getContentView(), *at);
        kep::CView* target = window->getSharedData()->hitTest(window, false, true);
        while (target != nullptr && target->isClickThrough()) {
            target = target->getParentView();
        }
        return target;
    }

    // Opens the window of tag under the main window and waits until it is laid out; null if it
    // never is.
    kep::CView* openWindow(const char* tag, const char* name)
    {
        kep::CWindowSharedData* shared = mainWindow->getWindowSharedData();
        EXPECT_NE(shared, nullptr);
        if (shared == nullptr) {
            return nullptr;
        }
        kep::CErrorPtr err(shared->openWindow(mainWindow->getFullName(), kep::CString(tag), kep::CString(name),
                                              kep::CAttrMap(), kep::CString(), false));
        EXPECT_EQ(err, nullptr) << kep::errorToText(err.get()).data8();
        kep::CView* window = nullptr;
        const bool laidOut = runUntil(5000, [&] {
            window = dynamic_cast<kep::CView*>(mainWindow->findChild(kep::CString(name)));
            return window != nullptr && window->getArea() != nullptr && window->getArea()->totalRect().width > 0;
        });
        EXPECT_TRUE(laidOut) << tag << " is laid out";
        editorLoop->runFor(50);
        return laidOut ? window : nullptr;
    }

    // Closes window as its close glyph does and waits until it is gone.
    void closeWindow(kep::CView* window)
    {
        const kep::CString name = window->getFullName();
        kep::CErrorPtr err(mainWindow->getWindowSharedData()->requestCloseWindow(window->getWindowRenderer()));
        EXPECT_EQ(err, nullptr) << kep::errorToText(err.get()).data8();
        EXPECT_TRUE(runUntil(5000, [&] { return editor()->getUIRoot()->findObject(name) == nullptr; }))
            << "the window closes";
    }

    // Calls visit on each object of the main window and then of each other window, opened in turn,
    // in tree order, leaving out the windows that a window opened.
    void visitEveryWindow(const std::function<void(kep::CObject*)>& visit)
    {
        std::function<void(kep::CObject*)> walk = [&](kep::CObject* object) {
            visit(object);
            for (kep::CObject* child : object->getChildren()) {
                auto* view = dynamic_cast<kep::CView*>(child);
                if (view == nullptr || !view->getAttrBool("is-root-view")) {
                    walk(child);
                }
            }
        };
        walk(mainWindow);
        for (const char* tag : kProductWindowsTemplates) {
            SCOPED_TRACE(tag);
            kep::CView* window = openWindow(tag, "win-under-test");
            if (window == nullptr) {
                continue;
            }
            walk(window);
            closeWindow(window);
        }
    }

    kep::CView* mainWindow = nullptr;
};

TEST_F(ProductWindowsTest, EachWindowOpensByNameWithoutComplaintsAndKeepsTheLayoutRulesAtEveryUiScale)
{
    for (const ProductLayoutScale& s : kProductLayoutScales) {
        SCOPED_TRACE(std::string("ui-scale ") + s.stored);
        openEditor(s.stored);
        if (HasFatalFailure()) {
            return;
        }
        for (const char* tag : kProductWindowsTemplates) {
            SCOPED_TRACE(tag);
            kep::CView* window = openWindow(tag, "win-under-test");
            if (window == nullptr) {
                continue;
            }
            EXPECT_EQ(productWindowsLayoutProblems(*window), std::vector<std::string>{});
            closeWindow(window);
        }
        closeEditor();
    }
    const std::string text = log->text();
    for (const char* complaint : kProductWindowsComplaints) {
        EXPECT_EQ(text.find(complaint), std::string::npos) << complaint << " in the log:\n" << text;
    }
}

// Captions and pictures laid over a button let a press through to the button: in the main window
// and in every other window, a press at the middle of each shown button, and at the middle of each
// view drawn inside it, goes to the button (the window's hit test, then up from click-through views,
// as a press is routed).
TEST_F(ProductWindowsTest, APressAnywhereOnAButtonGoesToTheButton)
{
    openEditor("1.0");
    ASSERT_FALSE(HasFatalFailure());
    std::vector<std::string> missed;
    int pressed = 0;
    const auto shownRect = [](kep::CView* view, kep::CRectD& r) {
        if (view->getArea() == nullptr || !view->getArea()->isShown()) {
            return false;
        }
        r = view->getArea()->totalRect();
        return r.width >= 1 && r.height >= 1;
    };
    // A shown button, checked at its middle and at the middle of each shown view inside it (the part
    // of it that lies on the button).
    const auto checkButtons = [&](kep::CObject* object) {
        auto* button = dynamic_cast<kep::CButton*>(object);
        kep::CRectD box;
        if (button != nullptr && shownRect(button, box)) {
            std::vector<std::pair<std::string, kep::CRectD>> places = {{"middle", box}};
            std::function<void(kep::CObject*)> collect = [&](kep::CObject* parent) {
                for (kep::CObject* child : parent->getChildren()) {
                    auto* view = dynamic_cast<kep::CView*>(child);
                    kep::CRectD r;
                    if (view != nullptr && view->getAttrBool("is-root-view")) {
                        continue; // a window the button opened
                    }
                    if (view != nullptr && shownRect(view, r)) {
                        const double left = std::max(r.x, box.x);
                        const double top = std::max(r.y, box.y);
                        const double right = std::min(r.x + r.width, box.x + box.width);
                        const double bottom = std::min(r.y + r.height, box.y + box.height);
                        if (right - left >= 1 && bottom - top >= 1) {
                            places.emplace_back(view->getName().data8(), kep::CRectD{left, top, right - left, bottom - top});
                        }
                    }
                    collect(child);
                }
            };
            collect(button);
            for (const auto& [where, r] : places) {
                ++pressed;
                kep::CView* target = pressTargetAt(button->getWindowRenderer(), r);
                if (target != button) {
                    missed.push_back(std::string(button->getFullName().data8()) + " at " + where + ": " +
                                     (target != nullptr ? target->getFullName().data8() : "nothing"));
                }
            }
        }
    };

    visitEveryWindow(checkButtons);
    EXPECT_GT(pressed, 100) << "the windows' buttons were found";
    EXPECT_EQ(missed, std::vector<std::string>{});
    closeEditor();
}

// Every text that the data asks to open an edit box on a single click opens one when clicked, in the
// main window and in every other window: the readouts under the settings window's knobs as those of
// the main window.
TEST_F(ProductWindowsTest, EveryTextThatAsksForAnEditBoxOnAClickOpensOneWhenClicked)
{
    openEditor("1.0");
    ASSERT_FALSE(HasFatalFailure());
    std::vector<std::string> refused;
    int clicked = 0;
    const auto clickText = [&](kep::CObject* object) {
        auto* text = dynamic_cast<kep::CTextView*>(object);
        if (text != nullptr && text->getAttrBool("is-editbox-on-singleclick") &&
            !text->getAttrBool("is-editbox-on-dblclick") && text->getArea() != nullptr &&
            text->getArea()->isShown() && text->getArea()->totalRect().width >= 1) {
            ++clicked;
            EditorClicks(editor()->getBackend(), editorLoop.get(), editor()->getRenderer()).click(text);
            if (runUntil(2000, [&] { return text->findChild(kep::CString("temp-editbox")) != nullptr; })) {
                text->closeEditbox();
                editorLoop->runFor(50);
            } else {
                refused.emplace_back(text->getFullName().data8());
            }
        }
    };

    visitEveryWindow(clickText);
    EXPECT_GE(clicked, 13) << "the main window's ten, the settings window's three";
    EXPECT_EQ(refused, std::vector<std::string>{}) << "clicked, these open no edit box";
    closeEditor();
}

// Every window that the user may move is moved by its title bar: a press on the middle of its title
// goes to the window's panel, which drags the window.
TEST_F(ProductWindowsTest, APressOnTheTitleOfAMovableWindowGoesToItsPanel)
{
    openEditor("1.0");
    ASSERT_FALSE(HasFatalFailure());
    int checked = 0;
    for (const char* tag : kProductWindowsTemplates) {
        SCOPED_TRACE(tag);
        kep::CView* window = openWindow(tag, "win-under-test");
        if (window == nullptr) {
            continue;
        }
        kep::CView* bar = findViewEndingIn(window, "title-bar");
        if (window->isWindowDraggable() && bar != nullptr) {
            kep::CView* title = findViewEndingIn(bar, "title");
            const kep::CRectD& r = (title != nullptr ? title : bar)->getArea()->totalRect();
            kep::CView* target = pressTargetAt(window->getWindowRenderer(), r);
            EXPECT_EQ(target, window) << (target != nullptr ? target->getFullName().data8() : "nothing");
            ++checked;
        }
        closeWindow(window);
    }
    EXPECT_GE(checked, 8) << "the movable windows with a title bar were found";
    closeEditor();
}

// The preset manager's file errors each open a message window with their own title and text, and
// its bank delete asks first, with the bank delete as the confirmation's event.
TEST_F(ProductWindowsTest, ThePresetManagersErrorsAndConfirmationsOpenTheirWindows)
{
    openEditor("1.0");
    ASSERT_FALSE(HasFatalFailure());
    kep::CView* manager = openWindow("ui:win-preset-manager", "preset-manager");
    ASSERT_NE(manager, nullptr);
    // The bank list shows every bank, not only its first.
    auto* banks = dynamic_cast<kep::CTextView*>(manager->findObject(kep::CString(".c.banks.frame.list")));
    ASSERT_NE(banks, nullptr);
    EXPECT_EQ(banks->getWrapper()->paragraphCount(), 2) << "Session Bank and Factory ROM";

    struct Case {
        const char* command;
        const char* title;
        const char* message;
    };
    const Case cases[] = {
        {"error-bank-load", "Bank file load", "Unsupported file or file read error."},
        {"error-bank-save", "Bank file save", "File write error."},
        {"error-preset-load", "Preset file load", "Unsupported file or file read error."},
        {"error-preset-save", "Preset file save", "File write error."},
        {"error-preset-type", "Preset file load", "Unsupported preset type."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        kep::CErrorPtr err(static_cast<kep::CViewBaseState*>(manager)->runCommand(kep::CString(c.command), nullptr));
        ASSERT_EQ(err, nullptr) << kep::errorToText(err.get()).data8();
        kep::CView* message = waitForPopup(manager, "ui:win-message");
        ASSERT_NE(message, nullptr) << "a window opens";
        EXPECT_EQ(std::string(message->getAttrString("title").data8()), c.title);
        EXPECT_EQ(std::string(message->getAttrString("title-message").data8()), c.message);
        closeWindow(message);
    }

    auto* remove = dynamic_cast<kep::CViewBaseState*>(manager->findObject(kep::CString(".c.banks.buttons.delete")));
    ASSERT_NE(remove, nullptr);
    kep::CErrorPtr err(remove->runCommand(kep::CString("mouse-release"), nullptr));
    ASSERT_EQ(err, nullptr) << kep::errorToText(err.get()).data8();
    kep::CView* confirm = waitForPopup(manager, "ui:win-confirm");
    ASSERT_NE(confirm, nullptr) << "the confirmation opens";
    EXPECT_EQ(std::string(confirm->getAttrString("title").data8()), "Delete bank?");
    EXPECT_EQ(std::string(confirm->getAttrString("confirm-event").data8()), "bank-delete");
    EXPECT_EQ(std::string(confirm->getAttrString("title-confirm").data8()), "Delete");
    closeWindow(confirm);
    closeEditor();
}

// A global switch of the Global Settings window stores its opposite in the global store at a click.
TEST_F(ProductWindowsTest, AGlobalSettingsSwitchStoresItsOppositeInTheGlobalStore)
{
    openEditor("1.0");
    ASSERT_FALSE(HasFatalFailure());
    kep::CView* settings = openWindow("ui:win-global-settings", "global-settings");
    ASSERT_NE(settings, nullptr);
    auto* labels = dynamic_cast<kep::CViewBaseState*>(settings->findObject(kep::CString(".switches.knob-labels")));
    ASSERT_NE(labels, nullptr);
    const auto stored = [] {
        return std::string(kep::CAppData::loadString(kep::CAppData::globalStore(), kep::CString("show-knob-labels"),
                                                     kep::CString("(none)"))
                               .data8());
    };
    ASSERT_EQ(labels->getAttrInt("is-active"), 1) << "knob labels are on by default";
    kep::CErrorPtr err(labels->runCommand(kep::CString("mouse-release"), nullptr));
    ASSERT_EQ(err, nullptr) << kep::errorToText(err.get()).data8();
    EXPECT_EQ(stored(), "false");
    EXPECT_TRUE(runUntil(2000, [&] { return labels->getAttrInt("is-active") == 0; })) << "the switch follows the store";
    closeWindow(settings);
    closeEditor();
}

// The settings window's colour selector lists the colour presets stored in the global store
// (ready-made, then the user's) and a choice applies that preset's colours to the editor; the
// Parts' attributes of the row are the product's.
TEST_F(ProductWindowsTest, TheColourSelectorListsTheStoredColourPresetsAndAChoiceAppliesItsColours)
{
    openEditor("1.0");
    ASSERT_FALSE(HasFatalFailure());
    kep::CView* settings = openWindow("ui:win-settings", "settings");
    ASSERT_NE(settings, nullptr);
    auto* selector = dynamic_cast<kep::CQuickPresetSelector*>(settings->findObject(kep::CString(".colors.selector")));
    ASSERT_NE(selector, nullptr);
    EXPECT_EQ(selector->getAttrString("param-registry"), kep::CString("plugin.param-registry-uicolor"));
    EXPECT_EQ(selector->getAttrString("preset-file-ext"), kep::CString("ccf"));
    EXPECT_EQ(selector->getAttrString("preset-file-descr"), kep::CString("Drovask compressed color file"));
    EXPECT_EQ(selector->getAttrString("preset-file-defpath"), kep::CString("/defpath-colors"));
    ASSERT_TRUE(runUntil(2000, [&] { return selector->getAttrString("title") == kep::CString("Gray"); }))
        << "the title shows the colour preset in use: " << selector->getAttrString("title").data8();

    // A "Rust" preset: the Gray colours with a brown panel, captured from the colour registry.
    auto* registry = kep::CObject::castObject<kep::CAudioParamRegistry>(
        instance->getRoot()->findObject(kep::CString("plugin.param-registry-uicolor")));
    ASSERT_NE(registry, nullptr);
    kep::CAudioParamEntry* paletteParam = colourParam(instance->getCollector(), "palette");
    ASSERT_NE(paletteParam, nullptr);
    std::ifstream file(GLENT_SOURCE_DIR "/data/UIColorPalette.txt");
    std::stringstream table;
    table << file.rdbuf();
    std::string text = table.str();
    const std::string grayPanel = "| Panel | 0 | 0.5 | 1.0 | 454545 |";
    const std::size_t at = text.find(grayPanel);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, grayPanel.size(), "| Panel | 0 | 0.5 | 1.0 | 804020 |");
    std::string rustData;
    std::string error;
    ASSERT_TRUE(factorybank::writePaletteData(text, rustData, error)) << error;

    kep::CObjArray<kep::CAudioPresetBank> banks;
    kep::CAudioPresetBank* bank = banks.addNew();
    bank->name = kep::CString("Colors");
    kep::CAudioPreset* gray = bank->addPreset();
    registry->capturePreset(*gray, -1);
    gray->name = kep::CString("DKUS:Gray");
    const kep::CAudioParamStorage& values = paletteParam->getValues();
    kep::CBuffer<std::uint8_t> grayBytes(values.getData().getRaw(kep::paramKeyFromValue(values.getValues(0)[0])));
    kep::CBuffer<std::uint8_t> rustBytes;
    rustBytes.resize(static_cast<std::int32_t>(rustData.size()));
    std::memcpy(rustBytes.data(), rustData.data(), rustData.size());
    kep::CAudioParamChangeContext context;
    paletteParam->setRaw(0, 0, rustBytes, nullptr, nullptr, context);
    kep::CAudioPreset* rust = bank->addPreset();
    registry->capturePreset(*rust, -1);
    rust->name = kep::CString("DKUS:Rust");
    paletteParam->setRaw(0, 0, grayBytes, nullptr, nullptr, context);

    kep::CBuffer<std::uint8_t> list;
    ASSERT_EQ(kep::CErrorPtr(kep::CPresetManager::writeUserBankList(banks, list)), nullptr);
    kep::CAppData::globalStore()->save(kep::CString("uicolor-presets"), list, nullptr, kep::kBlockIdPresetList);
    EXPECT_TRUE(runUntil(2000, [&] {
        kep::CStringList rows;
        selector->getItems(0, rows);
        return rows.count() == 2 && *rows[0] == kep::CString("Gray") && *rows[1] == kep::CString("Rust");
    })) << "the stored list is shown";

    auto* panel = kep::CObject::castObject<kep::CDynamicColor>(
        editor()->getUIRoot()->findObject(kep::CString("ui.palette.Panel")));
    ASSERT_NE(panel, nullptr);
    const auto panelTone = [&] {
        const std::uint8_t* top = panel->getStepColor(0.0)->entry(255);
        return std::vector<int>{top[0], top[1], top[2]};
    };
    ASSERT_TRUE(runUntil(2000, [&] {
        return panelTone() == std::vector<int>{0x45, 0x45, 0x45};
    })) << "the editor shows the Gray panel";

    kep::CAttrMap choice;
    ASSERT_EQ(kep::CErrorPtr(selector->getItemParams(0, 1, choice)), nullptr);
    ASSERT_EQ(kep::CErrorPtr(selector->runEvent(kep::CString("popup-result"), choice)), nullptr);
    EXPECT_TRUE(runUntil(2000, [&] {
        return panelTone() == std::vector<int>{0x80, 0x40, 0x20};
    })) << "the chosen preset's panel colour is shown";
    EXPECT_TRUE(runUntil(2000, [&] { return selector->getAttrString("title") == kep::CString("Rust"); }))
        << selector->getAttrString("title").data8();
    closeWindow(settings);
    closeEditor();
}

// The settings window's three meter-timing knobs edit the output meter's timing parameters; the
// integration time is kept in this machine's store, so every editor of it shows the meter with it.
TEST_F(ProductWindowsTest, AMeterTimingKnobSetsItsParameterAndTheIntegrationTimeIsStored)
{
    openEditor("1.0");
    ASSERT_FALSE(HasFatalFailure());
    kep::CView* settings = openWindow("ui:win-settings", "settings");
    ASSERT_NE(settings, nullptr);

    struct Case {
        const char* knob;
        const char* param;
    };
    const Case cases[] = {
        {".meter.integration.knob-base", "plugin.modMain.meter-rmstime"},
        {".meter.release.knob-base", "plugin.modMain.meter-releasetime"},
        {".meter.peak-hold.knob-base", "plugin.modMain.meter-peaktime"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.knob);
        auto* knob = dynamic_cast<kep::CKnob*>(settings->findObject(kep::CString(c.knob)));
        ASSERT_NE(knob, nullptr);
        kep::CAudioParamEntry* entry = instance->getCollector()->getParam(kep::CString(c.param));
        ASSERT_NE(entry, nullptr);
        const double before = entry->getValues().getValues(0)[0];
        kep::CObject* controller = knob->findObject(kep::CString(".ui-param-controller"));
        ASSERT_NE(controller, nullptr);
        EXPECT_EQ(controller->getAttrString("update-fps"), kep::CString("15"));
        ASSERT_TRUE(runUntil(2000, [&] { return knob->getUIParam() != nullptr && knob->getUIParam()->isActive(); }));

        kep::CAttrMap wheel;
        wheel.setInt("delta", 1);
        ASSERT_EQ(kep::CErrorPtr(knob->runEvent(kep::CString("mouse-wheel"), wheel)), nullptr);
        EXPECT_TRUE(runUntil(2000, [&] { return entry->getValues().getValues(0)[0] > before; }))
            << "the parameter rises from " << before;
    }

    const double integration =
        instance->getCollector()->getParam(kep::CString("plugin.modMain.meter-rmstime"))->getValues().getValues(0)[0];
    const std::string stored =
        kep::CAppData::loadString(kep::CAppData::localStore(), kep::CString("integration-time"), kep::CString("(none)"))
            .data8();
    // Stored as its text in milliseconds.
    EXPECT_NEAR(std::strtod(stored.c_str(), nullptr) / 1000.0, integration, 0.001) << stored;
    closeWindow(settings);
    closeEditor();
}

// "UI Color Presets", opened from the colour editor, keeps the user's colour presets in the global
// store under the colour registry's id: "+" stores the colours in use, "Update" (after asking) stores an edited colour
// in the selected preset, "Activate" brings it back, and delete (after asking) removes it.
// The scaled copies of the shared image sets' layers, one per layer and scale, outlive the editors
// that drew them: an editor reopened at scales used before makes no more copies, and leaves no
// resampler behind.
TEST_F(ProductWindowsTest, EditorsReopenedAtTheirScalesReuseTheScaledImageCopies)
{
    const auto copies = [] {
        std::int64_t count = 0;
        std::vector<kep::CObject*> pending{kep::CObject::getSharedRoot()};
        while (!pending.empty()) {
            kep::CObject* object = pending.back();
            pending.pop_back();
            for (kep::CObject* child : object->getChildren()) {
                pending.push_back(child);
            }
            auto* set = dynamic_cast<kep::CImageSetObject*>(object);
            if (set == nullptr || set->imageSet() == nullptr) {
                continue;
            }
            for (const kep::CImage* image : set->imageSet()->images()) {
                if (image == nullptr) {
                    continue;
                }
                for (const kep::CImageLayer* layer : image->layers()) {
                    count += layer->scaledCopyCount();
                }
            }
        }
        return count;
    };
    const auto openAndClose = [&](const char* scale) {
        openEditor(scale);
        ASSERT_FALSE(HasFatalFailure());
        closeEditor();
    };
    openAndClose("1.0");
    const std::int64_t atOne = copies();
    openAndClose("1.5");
    const std::int64_t made = copies();
    const std::int32_t resamplers = kep::CImageResampler::liveCount();
    EXPECT_GT(made, atOne) << "the second scale has copies of its own";
    for (const char* scale : {"1.5", "1.0", "1.5"}) {
        openAndClose(scale);
    }
    EXPECT_EQ(copies(), made);
    EXPECT_EQ(kep::CImageResampler::liveCount(), resamplers);
}

TEST_F(ProductWindowsTest, TheColourPresetsWindowAddsUpdatesActivatesAndDeletesUserColourPresets)
{
    openEditor("1.0");
    ASSERT_FALSE(HasFatalFailure());
    // Opened from the colour editor's title bar.
    kep::CView* colours = openWindow("ui:uicolor-editor", "uicolor-editor");
    ASSERT_NE(colours, nullptr);
    auto* open = dynamic_cast<kep::CViewBaseState*>(colours->findObject(kep::CString(".title-bar.presets")));
    ASSERT_NE(open, nullptr);
    kep::CErrorPtr opened(open->runCommand(kep::CString("mouse-release"), nullptr));
    ASSERT_EQ(opened, nullptr) << kep::errorToText(opened.get()).data8();
    auto* manager = dynamic_cast<kep::CPresetManager*>(waitForPopup(colours, "ui:presets"));
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->getAttrString("title"), kep::CString("UI Color Presets"));
    ASSERT_TRUE(
        runUntil(2000, [&] { return manager->getArea() != nullptr && manager->getArea()->totalRect().width > 0; }));
    EXPECT_EQ(manager->getBankList(), nullptr);
    ASSERT_TRUE(runUntil(5000, [&] { return manager->getRegistryId() == kep::CString("DKUS"); }))
        << "the colour registry reports";

    kep::CAudioParamEntry* palette = colourParam(instance->getCollector(), "palette");
    ASSERT_NE(palette, nullptr);
    const auto paletteNow = [&] { return firstParamValue(palette); };
    // The stored user presets: name and palette data of each.
    const auto stored = [] {
        std::vector<std::pair<std::string, std::string>> presets;
        kep::CObjArray<kep::CAudioPresetBank> banks;
        bool replaced = false;
        kep::CErrorPtr err(kep::CPresetManager::loadStoredBanks(
            kep::CAppData::globalStore(), kep::CString("uicolor-presets-user"), true, banks, replaced));
        EXPECT_EQ(err, nullptr);
        if (banks.count() == 0) {
            return presets;
        }
        for (const kep::CAudioPreset* preset : banks[0]->presets) {
            const auto* entry = preset->params.find(kep::CString("palette"));
            std::string data;
            if (entry != nullptr) {
                kep::CMemoryReader reader(entry->value.data(), entry->value.size());
                kep::CString name;
                kep::CAudioParamStorage storage;
                storage.format(kep::CAudioParamFormat{1, kep::kParamDataRaw, false, false});
                if (reader.readString(name) == nullptr && storage.load(reader) == nullptr) {
                    const kep::CBuffer<std::uint8_t>& raw =
                        storage.getData().getRaw(kep::paramKeyFromValue(storage.getValues(0)[0]));
                    data.assign(reinterpret_cast<const char*>(raw.data()), static_cast<std::size_t>(raw.size()));
                }
            }
            presets.emplace_back(preset->name.data8(), data);
        }
        return presets;
    };
    const auto click = [&](kep::CObject* from, const char* path) {
        auto* button = dynamic_cast<kep::CViewBaseState*>(from->findObject(kep::CString(path)));
        ASSERT_NE(button, nullptr) << path;
        kep::CErrorPtr err(button->runCommand(kep::CString("mouse-release"), nullptr));
        ASSERT_EQ(err, nullptr) << kep::errorToText(err.get()).data8();
    };
    // A button that asks first, and the confirmation's own button.
    const auto confirmed = [&](const char* path, const char* event) {
        click(manager, path);
        kep::CView* confirm = waitForPopup(manager, "ui:win-confirm");
        ASSERT_NE(confirm, nullptr) << "the confirmation opens";
        EXPECT_EQ(std::string(confirm->getAttrString("confirm-event").data8()), event);
        click(confirm, ".buttons.confirm");
        editorLoop->runFor(50);
    };
    const auto disabled = [&](kep::CPresetManager::Button b) {
        return static_cast<kep::CViewBasePlacement*>(manager->getButton(b))->isDisabled();
    };

    EXPECT_TRUE(stored().empty());
    EXPECT_FALSE(disabled(kep::CPresetManager::kPresetAdd));
    EXPECT_TRUE(runUntil(2000, [&] {
        return disabled(kep::CPresetManager::kPresetActivate) && disabled(kep::CPresetManager::kPresetDelete) &&
               disabled(kep::CPresetManager::kPresetReplace);
    })) << "without a preset only \"+\" works";

    // "+" twice: the colours in use become user presets under the preset name in use, and the list
    // shows both.
    const std::string gray = paletteNow();
    for (std::size_t count : {1u, 2u}) {
        click(manager, ".c.presets.buttons.add");
        ASSERT_TRUE(runUntil(5000, [&] { return stored().size() == count; })) << "a user colour preset is stored";
    }
    EXPECT_EQ(stored()[1], (std::pair<std::string, std::string>{"DKUS:Gray", gray}));
    EXPECT_TRUE(runUntil(2000, [&] { return manager->getPresetList()->getWrapper()->paragraphCount() == 2; }));
    ASSERT_TRUE(runUntil(2000, [&] { return !disabled(kep::CPresetManager::kPresetReplace); })) << "one is selected";
    const std::int32_t selected = manager->getPresetList()->getWrapper()->selectedParagraph;
    ASSERT_GE(selected, 0);
    const std::size_t other = selected == 0 ? 1 : 0;

    // An edited colour, then "Update": the preset holds the edit.
    auto* panel = editor()->getUIRoot()->findObject(kep::CString("ui.palette.Panel"));
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(panel->setAttribute(kep::CString("tone"), kep::CString("2a4d69"), true), nullptr);
    ASSERT_TRUE(runUntil(2000, [&] { return paletteNow() != gray; })) << "the edit reaches the palette parameter";
    const std::string edited = paletteNow();
    confirmed(".c.presets.buttons.replace", "preset-replace");
    EXPECT_TRUE(runUntil(5000, [&] {
        return stored().size() == 2 && stored()[static_cast<std::size_t>(selected)].second == edited;
    })) << "the selected preset holds the edited colours";
    EXPECT_EQ(stored()[other].second, gray) << "the other one is left alone";

    // Other colours, then "Activate": the stored colours come back.
    ASSERT_EQ(panel->setAttribute(kep::CString("tone"), kep::CString("454545"), true), nullptr);
    ASSERT_TRUE(runUntil(2000, [&] { return paletteNow() != edited; }));
    click(manager, ".c.presets.buttons.activate");
    EXPECT_TRUE(runUntil(5000, [&] { return paletteNow() == edited; })) << "activate applies the stored palette";
    EXPECT_TRUE(runUntil(2000, [&] { return panel->getAttrString("tone") == kep::CString("2a4d69"); }));

    // Delete asks, then removes it.
    confirmed(".c.presets.buttons.delete", "preset-delete");
    EXPECT_TRUE(runUntil(5000, [&] { return stored().size() == 1 && stored()[0].second == gray; }))
        << "the selected preset is deleted";
    closeWindow(manager);
    closeWindow(colours);
    closeEditor();
}

} // namespace
} // namespace glent::test
