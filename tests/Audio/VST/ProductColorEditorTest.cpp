// The product's colour editor ("ui:uicolor-editor") opened by name from the main window of the
// editor in process, and from the settings window's colour row: it opens without a complaint and
// shows the list's first colour; an edit made with its sliders, its tone readout, its switch box or
// clicks in its field and strip reaches the palette's colour, the instance's palette parameter and
// a second editor of the process; its markers show whole at the edges of the field and the strip;
// its picture at 100 % equals the reference picture the command-line host's clicks give under Xvfb;
// each of its switch boxes changes the main window's output panel, whose picture with the switch
// off and on is a pair of reference pictures.

#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamData.h"
#include "Audio/CAudioParamStorage.h"
#include "Audio/VST/EditorClickSupport.h"
#include "Audio/VST/EditorTestSupport.h"
#include "Audio/VST/WindowPictureSupport.h"
#include "Core/CAppData.h"
#include "Core/CAppDataLocal.h"
#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "Other/CParamInterfaceClient.h"
#include "UI/CDynamicColor.h"
#include "UI/CDynamicPalette.h"
#include "UI/CTextView.h"
#include "UI/CTextWrapper.h"
#include "UI/CUIParam.h"
#include "UI/CValueList.h"
#include "UI/CView.h"
#include "UI/CViewBaseState.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"
#include "UI/Controls/CButton.h"
#include "host/GoldenPictureSupport.h"
#include "support/ColourParamSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace glent::test {
namespace {

constexpr const char* kColorEditorComplaints[] = {
    "Target object not found", "NULL pointer usage", "Range not found", "Template not found",
    "template not found",      "Unknown tag",        "not registered",  "Color not found",
    "target null",
};

class ProductColorEditorTest : public EditorTest {
protected:
    // The editor at UI scale 100 % (unless told), attached headless, after its first frame.
    void openEditor(const char* uiScale = "1.0")
    {
        kep::CAppData::saveString(kep::CAppData::localStore(), kep::CString("ui-scale"), kep::CString(uiScale),
                                  nullptr);
        makeView();
        ASSERT_EQ(attachHeadless(), Steinberg::kResultTrue);
        ASSERT_TRUE(runUntil(10000, [&] { return parent.frames >= 1; })) << "the main window shows";
        mainWindow = editor()->getRenderer()->getRootView();
        ASSERT_NE(mainWindow, nullptr);
        palette = kep::CObject::castObject<kep::CDynamicPalette>(
            editor()->getUIRoot()->findObject(kep::CString("ui.palette")));
        ASSERT_NE(palette, nullptr);
    }

    // The window of tag opened by name from the main window, laid out and drawn; null if it never is.
    kep::CView* openByName(const char* tag, const char* name)
    {
        kep::CErrorPtr err(mainWindow->getWindowSharedData()->openWindow(
            mainWindow->getFullName(), kep::CString(tag), kep::CString(name), kep::CAttrMap(), kep::CString(), false));
        EXPECT_EQ(err, nullptr) << kep::errorToText(err.get()).data8();
        kep::CView* opened = nullptr;
        const bool laidOut = runUntil(5000, [&] {
            opened = dynamic_cast<kep::CView*>(mainWindow->findChild(kep::CString(name)));
            return opened != nullptr && opened->getArea() != nullptr && opened->getArea()->totalRect().width > 0;
        });
        EXPECT_TRUE(laidOut) << tag << " is laid out";
        editorLoop->runFor(300);
        return laidOut ? opened : nullptr;
    }

    // The editor, and the colour editor opened by name from its main window.
    void openColorEditor(const char* uiScale = "1.0")
    {
        openEditor(uiScale);
        ASSERT_FALSE(HasFatalFailure());
        window = openByName("ui:uicolor-editor", "uicolor-editor");
        ASSERT_NE(window, nullptr);
    }

    template <typename T = kep::CObject>
    T* part(const char* path) const
    {
        return dynamic_cast<T*>(window->findObject(kep::CString((std::string(".picker") + path).c_str())));
    }

    kep::CDynamicColor* colour(const char* name) const
    {
        return kep::CObject::castObject<kep::CDynamicColor>(
            editor()->getUIRoot()->findObject(kep::CString((std::string("ui.palette.") + name).c_str())));
    }

    // Selects the list's item of the colour name, as a click on it does.
    void select(const char* name)
    {
        auto* list = kep::CObject::castObject<kep::CValueList>(
            editor()->getUIRoot()->findObject(kep::CString("ui.palette.color-list")));
        ASSERT_NE(list, nullptr);
        std::int32_t index = -1;
        const kep::CStringList& items = list->getFullValues();
        for (std::int32_t i = 0; i < items.count(); ++i) {
            if (std::string(items[i]->data8()).ends_with(std::string(";") + name)) {
                index = i;
            }
        }
        ASSERT_GE(index, 0) << name << " is listed";
        auto* view = part<kep::CTextView>(".color-selector.list");
        ASSERT_NE(view, nullptr);
        view->getWrapper()->selectedParagraph = index;
        kep::CErrorPtr err(view->sendEvent(kep::CString("selected-paragraph-changed"), false));
        ASSERT_EQ(err, nullptr) << kep::errorToText(err.get()).data8();
        ASSERT_NE(colour(name), nullptr);
        EXPECT_EQ(readoutText(), std::string(colour(name)->getAttrString("tone").data8())) << "the picker shows " << name;
    }

    // The tone readout's text.
    std::string readoutText() const
    {
        auto* readout = part<kep::CView>(".color-editor.color-frame.tone-editor.editbox.readout");
        EXPECT_NE(readout, nullptr);
        return readout != nullptr ? std::string(readout->getAttrString("title").data8()) : std::string();
    }

    const kep::CStringList& undoTitles() const
    {
        auto* client = kep::CObject::castObject<kep::CParamInterfaceClient>(
            editor()->getUIRoot()->findObject(kep::CString("ui.interface-client")));
        EXPECT_NE(client, nullptr);
        return client->undoHistoryTitles;
    }

    // The window's picture as its last presents left it.
    Picture picture() const
    {
        return presentedPicture(editor()->getBackend(), window->getWindowRenderer()->getContentView());
    }

    // The main window's pixels inside box, grown by margin on every side (window pixels), as the
    // host's view holds them.
    Picture mainWindowPicture(const kep::CRectD& box, int margin) const
    {
        const int left = std::max(0, static_cast<int>(box.x) - margin);
        const int top = std::max(0, static_cast<int>(box.y) - margin);
        const int right = std::min(parent.width, static_cast<int>(box.x + box.width) + margin);
        const int bottom = std::min(parent.height, static_cast<int>(box.y + box.height) + margin);
        std::vector<std::uint8_t> out;
        for (int y = top; y < bottom; ++y) {
            const auto row = pixels.begin() + (static_cast<std::ptrdiff_t>(y) * parent.width + left) * 4;
            out.insert(out.end(), row, row + static_cast<std::ptrdiff_t>(right - left) * 4);
        }
        return pictureOfPixels(right - left, bottom - top, out);
    }

    kep::CView* mainWindow = nullptr;
    kep::CView* window = nullptr;
    kep::CDynamicPalette* palette = nullptr;
};

TEST_F(ProductColorEditorTest, OpensByNameWithoutAComplaintShowingTheFirstListedColour)
{
    openColorEditor();
    ASSERT_FALSE(HasFatalFailure());
    const std::string text = log->text();
    for (const char* complaint : kColorEditorComplaints) {
        EXPECT_EQ(text.find(complaint), std::string::npos) << complaint << " in the log:\n" << text;
    }
    auto* list = part<kep::CTextView>(".color-selector.list");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->getWrapper()->paragraphCount(), 99) << "90 colours under 9 headings";
    EXPECT_EQ(list->getWrapper()->selectedParagraph, 1);
    EXPECT_EQ(readoutText(), "2e2e2e") << "the tone of the first colour, Background";
    EXPECT_EQ(part<kep::CView>(".color-editor.color-frame.brightness-slider")->getAttrInt("is-hidden"), 0);
    EXPECT_EQ(part<kep::CView>(".color-editor.color-frame.enabled-checkbox")->getAttrInt("is-hidden"), 1);
}

// A slider's value and the switch box each become the selected colour's value at the next tick, a
// typed tone at once; the palette computes the colour again and writes its values into the instance's palette
// parameter. The palette files the write as an undo record, but the parameter is global and not
// storable (the colours are no part of the plug-in's presets), so the instance's history keeps no
// step for it.
TEST_F(ProductColorEditorTest, AnEditThroughThePickerReachesThePaletteColourAndItsParameter)
{
    openColorEditor();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(runUntil(3000, [&] { return !undoTitles().isEmpty(); })) << "the history arrives";
    const std::int32_t steps = undoTitles().count();
    kep::CAudioParamEntry* param = colourParam(instance->getCollector(), "palette");
    ASSERT_NE(param, nullptr);
    // The palette parameter's data item.
    const auto paletteData = [&] { return firstParamValue(param); };
    // The palette's computed ramp of a colour, as drawing reads it.
    const auto ramp = [&](const char* name) {
        const std::uint8_t* bytes = palette->findColor(kep::CString(name), 0.0)->ramp();
        return bytes != nullptr ? std::vector<std::uint8_t>(bytes, bytes + 1024) : std::vector<std::uint8_t>();
    };

    select("Panel");
    ASSERT_FALSE(HasFatalFailure());
    kep::CDynamicColor* panel = colour("Panel");
    ASSERT_NE(colour("Background"), nullptr);
    const double backgroundContrast = colour("Background")->getAttrDouble("contrast");
    ASSERT_DOUBLE_EQ(panel->getAttrDouble("contrast"), 0.5);
    const std::vector<std::uint8_t> rampBefore = ramp("Panel");
    const std::string dataBefore = paletteData();
    ASSERT_FALSE(rampBefore.empty());
    ASSERT_FALSE(dataBefore.empty());
    auto* contrast = part<kep::CUIParam>(".color-editor.color-frame.contrast-slider.slider.ui-param");
    ASSERT_NE(contrast, nullptr);
    kep::CErrorPtr err;
    contrast->setValue(0, -1, kep::UIValue{0.2});
    ASSERT_TRUE(runUntil(3000, [&] { return std::abs(panel->getAttrDouble("contrast") - 0.8) < 1e-9; }))
        << "the slider's value (1 - contrast) reaches the colour";
    EXPECT_TRUE(runUntil(3000, [&] { return paletteData() != dataBefore; })) << "the parameter takes the values";
    EXPECT_NE(ramp("Panel"), rampBefore) << "the palette's colour is computed again";
    EXPECT_DOUBLE_EQ(colour("Background")->getAttrDouble("contrast"), backgroundContrast);

    // A tone typed into the readout's edit box is the colour's tone at once.
    const std::string dataBeforeTone = paletteData();
    kep::CAttrMap typed;
    typed.setLiteral("text", kep::CString("00ff00"));
    typed.setInt("paragraph-index", 0);
    typed.setInt("is-cancelled", 0);
    err.reset(part<kep::CView>(".color-editor.color-frame.tone-editor.editbox.readout")
                  ->runEvent(kep::CString("editbox-text-changed"), typed));
    ASSERT_EQ(err, nullptr) << kep::errorToText(err.get()).data8();
    EXPECT_EQ(std::string(panel->getAttrString("tone").data8()), "00ff00");
    EXPECT_TRUE(runUntil(3000, [&] { return paletteData() != dataBeforeTone; })) << "the parameter takes it";

    // A switch colour shows its box; unticking it writes the colour's editable minimum.
    select("FlatPanels");
    ASSERT_FALSE(HasFatalFailure());
    kep::CDynamicColor* flat = colour("FlatPanels");
    ASSERT_DOUBLE_EQ(flat->getAttrDouble("brightness"), 60.0);
    auto* box = part<kep::CButton>(".color-editor.color-frame.enabled-checkbox.checkbox.button");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isActive());
    EXPECT_EQ(part<kep::CView>(".color-editor.color-frame.enabled-checkbox")->getAttrInt("is-hidden"), 0);
    EXPECT_EQ(part<kep::CView>(".color-editor.color-frame.brightness-slider")->getAttrInt("is-hidden"), 1);
    const std::string dataBeforeSwitch = paletteData();
    err.reset(static_cast<kep::CViewBaseState*>(box)->runCommand(kep::CString("mouse-release"), nullptr));
    ASSERT_EQ(err, nullptr) << kep::errorToText(err.get()).data8();
    EXPECT_FALSE(box->isActive());
    EXPECT_TRUE(runUntil(3000, [&] { return flat->getAttrDouble("brightness") == -5.0; }))
        << "the box writes the switch colour's minimum";
    EXPECT_TRUE(runUntil(3000, [&] { return paletteData() != dataBeforeSwitch; })) << "the parameter takes it";

    editorLoop->runFor(300);
    EXPECT_EQ(undoTitles().count(), steps) << "no step for a parameter outside the presets";
    EXPECT_EQ(log->text().find("target null"), std::string::npos);
}

// Edits made between two ticks of the picker's timer all reach the colour at the next tick, each
// once: the first write's echo from the palette parameter loads the colour again inside the tick,
// and must not put the other sliders back or drop their edits.
TEST_F(ProductColorEditorTest, EveryEditOfOneTickReachesTheColourOnce)
{
    openColorEditor();
    ASSERT_FALSE(HasFatalFailure());
    select("Panel");
    ASSERT_FALSE(HasFatalFailure());
    kep::CDynamicColor* panel = colour("Panel");
    ASSERT_DOUBLE_EQ(panel->getAttrDouble("contrast"), 0.5);
    ASSERT_DOUBLE_EQ(panel->getAttrDouble("opacity"), 1.0);
    const std::string toneBefore = panel->getAttrString("tone").data8();
    auto* contrast = part<kep::CUIParam>(".color-editor.color-frame.contrast-slider.slider.ui-param");
    auto* opacity = part<kep::CUIParam>(".color-editor.color-frame.opacity-slider.slider.ui-param");
    ASSERT_NE(contrast, nullptr);
    ASSERT_NE(opacity, nullptr);
    kep::CAudioParamEntry* param = colourParam(instance->getCollector(), "palette");
    ASSERT_NE(param, nullptr);
    // Panel's record in the palette parameter: brightness, contrast and opacity.
    const auto stored = [&] {
        const std::string data = firstParamValue(param);
        const std::string name = std::string("\x05\0\0\0Panel", 9);
        const std::size_t at = data.find(name);
        std::vector<double> values(3, -1.0);
        if (at != std::string::npos && at + name.size() + 24 <= data.size()) {
            std::memcpy(values.data(), data.data() + at + name.size(), 24);
        }
        return values;
    };

    // The contrast and the opacity, both before the timer ticks.
    contrast->setValue(0, -1, kep::UIValue{0.2});
    opacity->setValue(0, -1, kep::UIValue{0.4});
    ASSERT_TRUE(runUntil(3000, [&] { return std::abs(panel->getAttrDouble("contrast") - 0.8) < 1e-9; }))
        << "the contrast reaches the colour";
    EXPECT_NEAR(panel->getAttrDouble("opacity"), 0.4, 1e-9) << "in the same tick as the contrast";
    EXPECT_EQ(panel->getAttrString("tone").data8(), toneBefore);
    EXPECT_TRUE(runUntil(3000, [&] {
        const std::vector<double> v = stored();
        return v[0] == 0.0 && std::abs(v[1] - 0.8) < 1e-9 && std::abs(v[2] - 0.4) < 1e-9;
    })) << "the parameter holds both";

    // Later ticks write nothing more and the sliders show the stored values.
    const std::string dataAfter = firstParamValue(param);
    editorLoop->runFor(300);
    EXPECT_EQ(firstParamValue(param), dataAfter);
    EXPECT_NEAR(contrast->getAttrDouble("shared-attribute-value"), 0.2, 1e-9);
    EXPECT_NEAR(opacity->getAttrDouble("shared-attribute-value"), 0.4, 1e-9);
}

// A tone typed as a user types it: a click on the tone field opens its edit box, and six hex digits
// and Return make the selected colour's tone; Escape leaves it.
TEST_F(ProductColorEditorTest, AHexToneTypedIntoTheToneFieldIsTheColoursTone)
{
    openColorEditor();
    ASSERT_FALSE(HasFatalFailure());
    select("Panel");
    ASSERT_FALSE(HasFatalFailure());
    auto* field = part<kep::CView>(".color-editor.color-frame.tone-editor.editbox.readout");
    ASSERT_NE(field, nullptr);
    struct Case {
        const char32_t* typed;
        kep::platform::NamedKey key;
        const char* tone;
    };
    const Case cases[] = {
        {U"C0FFEE", kep::platform::NamedKey::Return, "c0ffee"},
        {U"123456", kep::platform::NamedKey::Escape, "c0ffee"},
        {U"00ff80", kep::platform::NamedKey::Return, "00ff80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tone);
        editorLoop->runFor(450); // not a double click
        EditorClicks clicks(editor()->getBackend(), editorLoop.get(), editor()->getRenderer());
        clicks.click(field);
        ASSERT_TRUE(runUntil(3000, [&] { return field->findObject(kep::CString(".temp-editbox.readout")) != nullptr; }))
            << "the click opens the field's edit box";
        clicks.type(window->getWindowRenderer(), c.typed, c.key);
        ASSERT_TRUE(runUntil(3000, [&] { return field->findObject(kep::CString(".temp-editbox")) == nullptr; }))
            << "the key ends the edit";
        editorLoop->runFor(100);
        EXPECT_EQ(std::string(colour("Panel")->getAttrString("tone").data8()), c.tone);
        EXPECT_EQ(readoutText(), c.tone);
    }
}

// Clicks reach the picker through the field's and the strip's pictures: the middle of the field is
// saturation and value 0.5 of the hue (red for the grey first colour), the middle of the strip is
// hue 0.5 (cyan); each becomes the selected colour's tone.
TEST_F(ProductColorEditorTest, ClicksInTheFieldAndTheStripSetTheTone)
{
    openColorEditor();
    ASSERT_FALSE(HasFatalFailure());
    kep::CDynamicColor* background = colour("Background");
    ASSERT_NE(background, nullptr);
    EditorClicks clicks(editor()->getBackend(), editorLoop.get(), editor()->getRenderer());
    clicks.click(part<kep::CView>(".color-editor.grad-frame.grad"));
    EXPECT_TRUE(runUntil(3000, [&] { return readoutText() == "804040"; })) << readoutText();
    EXPECT_TRUE(runUntil(3000, [&] { return std::string(background->getAttrString("tone").data8()) == "804040"; }));
    clicks.click(part<kep::CView>(".color-editor.spec-frame.spec"));
    EXPECT_TRUE(runUntil(3000, [&] { return std::string(background->getAttrString("tone").data8()) == "408080"; }))
        << background->getAttrString("tone").data8();
}

// The markers show whole where they stand at an edge of the field or of the strip, over the gap
// around it, at a scale that rounds: the grey of the first colour puts the ring on the field's left
// edge and the strip's mark at its bottom, black the ring at the bottom-left corner, a click at the
// field's top-right corner and one at the strip's top take them there. Outside the field and the
// strip they were cut off, half of each.
TEST_F(ProductColorEditorTest, TheMarkersShowWholeAtTheEdgesOfTheFieldAndTheStrip)
{
    openColorEditor("1.5");
    ASSERT_FALSE(HasFatalFailure());
    auto* field = part<kep::CView>(".color-editor.grad-frame.grad");
    auto* strip = part<kep::CView>(".color-editor.spec-frame.spec");
    ASSERT_NE(field, nullptr);
    ASSERT_NE(strip, nullptr);
    const kep::CRectD f = field->getTotalRect();
    const kep::CRectD h = strip->getTotalRect();
    const double band = 8.0 * window->getWindowRenderer()->getWindowScale(); // inside the gaps around them
    // White pixels (the markers' inner lines) in the rectangle x, y, width, height of the shown
    // window.
    Picture shown;
    const auto white = [&](double x, double y, double w, double ht) {
        int count = 0;
        for (int py = std::max(0, static_cast<int>(y)); py < std::min(shown.height, static_cast<int>(y + ht)); ++py) {
            for (int px = std::max(0, static_cast<int>(x)); px < std::min(shown.width, static_cast<int>(x + w)); ++px) {
                const std::uint8_t* rgb = &shown.rgb[(static_cast<std::size_t>(py) * shown.width + px) * 3];
                count += rgb[0] >= 200 && rgb[1] >= 200 && rgb[2] >= 200 ? 1 : 0;
            }
        }
        return count;
    };
    const auto left = [&] { return white(f.x - band, f.y, band, f.height); };
    const auto right = [&] { return white(f.x + f.width, f.y, band, f.height); };
    const auto above = [&] { return white(f.x, f.y - band, f.width, band); };
    const auto below = [&] { return white(f.x, f.y + f.height, f.width, band); };
    const auto stripTop = [&] { return white(h.x, h.y - band, h.width, band); };
    const auto stripBottom = [&] { return white(h.x, h.y + h.height, h.width, band); };
    // Reads the shown window after each turn of the loop until it shows what the checks after it
    // expect, for a few seconds at most: a busy machine paints a change late. The checks read the
    // last picture read.
    const auto showUntil = [&](const auto& expected) {
        runUntil(5000, [&] {
            shown = picture();
            return expected();
        });
    };

    EXPECT_EQ(readoutText(), "2e2e2e") << "a grey: saturation 0, hue 0";
    showUntil([&] { return left() > 0 && stripBottom() > 0 && right() + above() + below() == 0; });
    EXPECT_GT(left(), 0) << "the ring on the field's left edge";
    EXPECT_GT(stripBottom(), 0) << "the mark at the strip's bottom";
    EXPECT_EQ(right() + above() + below(), 0) << "nothing else outside the field";

    select("Shadow");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(readoutText(), "000000");
    showUntil([&] { return left() > 0 && below() > 0; });
    EXPECT_GT(left(), 0) << "the ring on the field's bottom-left corner";
    EXPECT_GT(below(), 0) << "the ring on the field's bottom-left corner";

    // A click on the field's top-right pixel, then on the strip's first row (far apart: no double
    // click).
    const auto clickAt = [&](double x, double y) {
        auto* backend = dynamic_cast<kep::platform::HeadlessWindowBackend*>(editor()->getBackend());
        ASSERT_NE(backend, nullptr);
        const kep::platform::ViewId content = window->getWindowRenderer()->getContentView();
        const auto record = backend->window(content);
        ASSERT_TRUE(record.has_value());
        backend->movePointer(content, kep::platform::Point{record->frame.x + x, record->frame.y + y});
        backend->pressButton(content, kep::platform::MouseButton::Left);
        backend->releaseButton(content, kep::platform::MouseButton::Left);
    };
    ASSERT_NO_FATAL_FAILURE(clickAt(f.x + f.width - 1.0, f.y));
    showUntil([&] { return above() > 0 && right() > 0; });
    EXPECT_GT(above(), 0) << "the ring on the field's top-right corner";
    EXPECT_GT(right(), 0) << "the ring on the field's top-right corner";
    ASSERT_NO_FATAL_FAILURE(clickAt(h.x + h.width / 2, h.y));
    showUntil([&] { return stripTop() > 0; });
    EXPECT_GT(stripTop(), 0) << "the mark at the strip's top";
}

// The colours are shared by the editors of the process: an edit in one editor's colour editor
// reaches the palette of a second instance's editor, which computes the same colour.
TEST_F(ProductColorEditorTest, ASecondEditorOfTheProcessShowsTheEditedColour)
{
    openColorEditor();
    ASSERT_FALSE(HasFatalFailure());
    auto secondInstance = Steinberg::IPtr<kep::CAudioWrapperVST3>::adopt(new kep::CAudioWrapperVST3);
    ASSERT_EQ(secondInstance->initialize(static_cast<Steinberg::Vst::IHostApplication*>(host.get())),
              Steinberg::kResultOk);
    auto secondFrame = Steinberg::IPtr<Steinberg::Vst::HostPlugFrame>::adopt(
        new Steinberg::Vst::HostPlugFrame(editorLoop.get()));
    auto secondView = Steinberg::IPtr<Steinberg::IPlugView>::adopt(secondInstance->createView("editor"));
    ASSERT_NE(secondView.get(), nullptr);
    ASSERT_EQ(secondView->setFrame(secondFrame.get()), Steinberg::kResultTrue);
    std::vector<std::uint8_t> secondPixels(1000 * 700 * 4, 0);
    kep::platform::HeadlessParent secondParent;
    secondParent.width = 1000;
    secondParent.height = 700;
    secondParent.pixels = secondPixels.data();
    ASSERT_EQ(secondView->attached(&secondParent, kep::platform::PlatformTypes::kHeadlessParent),
              Steinberg::kResultTrue);
    ASSERT_TRUE(runUntil(10000, [&] { return secondParent.frames >= 1; })) << "the second editor shows";
    auto* secondEditor = static_cast<kep::CAudioWrapperVST3Editor*>(secondView.get());
    auto* secondPalette = kep::CObject::castObject<kep::CDynamicPalette>(
        secondEditor->getUIRoot()->findObject(kep::CString("ui.palette")));
    ASSERT_NE(secondPalette, nullptr);
    auto* secondPanel = kep::CObject::castObject<kep::CDynamicColor>(
        secondEditor->getUIRoot()->findObject(kep::CString("ui.palette.Panel")));
    ASSERT_NE(secondPanel, nullptr);
    ASSERT_DOUBLE_EQ(secondPanel->getAttrDouble("contrast"), 0.5);

    select("Panel");
    ASSERT_FALSE(HasFatalFailure());
    part<kep::CUIParam>(".color-editor.color-frame.contrast-slider.slider.ui-param")->setValue(0, -1, kep::UIValue{0.2});
    EXPECT_TRUE(runUntil(5000, [&] { return std::abs(secondPanel->getAttrDouble("contrast") - 0.8) < 1e-9; }))
        << "the second editor's colour takes the edit";
    const auto rampOf = [](kep::CDynamicPalette* of) {
        const std::uint8_t* bytes = of->findColor(kep::CString("Panel"), 0.0)->ramp();
        return bytes != nullptr ? std::vector<std::uint8_t>(bytes, bytes + 1024) : std::vector<std::uint8_t>();
    };
    EXPECT_TRUE(runUntil(3000, [&] { return rampOf(secondPalette) == rampOf(palette); }))
        << "both editors compute the same colour";

    secondView->removed();
    secondView.reset();
    secondInstance->terminate();
}

// The settings window's colour row opens the colour editor with its edit button.
TEST_F(ProductColorEditorTest, TheSettingsWindowsEditButtonOpensIt)
{
    openEditor();
    ASSERT_FALSE(HasFatalFailure());
    kep::CView* settings = openByName("ui:win-settings", "settings");
    ASSERT_NE(settings, nullptr);
    auto* edit = dynamic_cast<kep::CViewBaseState*>(settings->findObject(kep::CString(".colors.edit")));
    ASSERT_NE(edit, nullptr);
    kep::CErrorPtr err(edit->runCommand(kep::CString("mouse-release"), nullptr));
    ASSERT_EQ(err, nullptr) << kep::errorToText(err.get()).data8();
    kep::CView* opened = nullptr;
    EXPECT_TRUE(runUntil(3000, [&] {
        const kep::CString* name = settings->getTopLevelRootView()->findPopupWindow(kep::CString("ui:uicolor-editor"));
        auto* renderer = dynamic_cast<kep::CWindowRenderer*>(name != nullptr ? settings->findObject(*name) : nullptr);
        opened = renderer != nullptr ? renderer->getRootView() : nullptr;
        return opened != nullptr;
    })) << "the colour editor opens";
    ASSERT_NE(opened, nullptr);
    EXPECT_NE(opened->findObject(kep::CString(".picker")), nullptr);
    EXPECT_EQ(std::string(opened->getAttrString("title").data8()), "UI Colors");
}

TEST_F(ProductColorEditorTest, ItsPictureAtFullScaleEqualsItsReference)
{
    openColorEditor();
    ASSERT_FALSE(HasFatalFailure());
    // In the host's run the window opens under the pointer, which rests on the colour field (where
    // the Edit button that opened it was), so the status line shows the field's hint.
    kep::CView* field = part<kep::CView>(".color-editor.grad-frame.grad");
    ASSERT_NE(field, nullptr);
    EditorClicks(editor()->getBackend(), editorLoop.get(), editor()->getRenderer()).pointAt(field);
    auto* hint = dynamic_cast<kep::CTextView*>(findViewEndingIn(window, "status-line.hint"));
    ASSERT_NE(hint, nullptr);
    EXPECT_TRUE(runUntil(5000, [&] {
        return hint->getWrapper()->paragraphCount() == 1 &&
               hint->getWrapper()->paragraph(0).text == field->getAttrString("hint") &&
               hasSettled(window->getWindowRenderer());
    })) << "the status line shows the field's hint";
    const Picture first = picture();
    editorLoop->runFor(300);
    const Picture settled = picture();
    ASSERT_EQ(pictureDifference(first, settled), "") << "the window stands still";
    EXPECT_EQ(settled.width, 528);
    // The reference is the one of the command-line host's picture under Xvfb
    // (tests/host/cli/ProductWindowsGoldenTest.cpp), which this second way to it only compares with.
    expectGoldenPicture(settled, std::string(GLENT_SOURCE_DIR) + "/tests/host/cli/data", "WinColorEditor", false);
}

// Every switch colour the editor offers (the "Visual features" with a box in place of the
// brightness slider) changes what the main window shows: its box turned one way and the other gives
// two pictures of the output panel, which differ and equal their references.
TEST_F(ProductColorEditorTest, EachSwitchBoxChangesTheMainWindow)
{
    struct SwitchCase {
        const char* colour;
        const char* shows; // what the pair shows, for whoever looks at its pictures
    };
    const SwitchCase cases[] = {
        {"FlatPanels", "off, a brighter band across the panel's middle and a stronger texture"},
        {"LargerPanelBorder",
         "on, the frame a pixel tighter, its light and texture a pixel further in, less room under the title"},
        {"MeterInnerBorder", "on, a sunken well around the meter's lamps, the lamps a pixel further in"},
    };
    openColorEditor();
    ASSERT_FALSE(HasFatalFailure());

    std::vector<std::string> offered;
    for (kep::CObject* child : palette->getChildren()) {
        if (auto* c = kep::CObject::castObject<kep::CDynamicColor>(child); c != nullptr && c->isSwitch()) {
            offered.push_back(std::string(c->getName().data8()));
        }
    }
    std::vector<std::string> tested;
    for (const SwitchCase& c : cases) {
        tested.push_back(c.colour);
    }
    EXPECT_EQ(offered, tested) << "every switch colour has its pair";

    auto* panel = dynamic_cast<kep::CView*>(findViewEndingIn(mainWindow, "output"));
    ASSERT_NE(panel, nullptr);
    const kep::CRectD box = panel->getArea()->totalRect();
    const auto settledPicture = [&] {
        EXPECT_TRUE(waitUntilSettled(editor()->getRenderer())) << "the main window shows the change";
        const Picture first = mainWindowPicture(box, 8);
        editorLoop->runFor(200);
        const Picture second = mainWindowPicture(box, 8);
        EXPECT_EQ(pictureDifference(first, second), "") << "the window stands still";
        return second;
    };
    const std::string folder = std::string(GLENT_SOURCE_DIR) + "/tests/Audio/VST/data";
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(std::string(c.colour) + ": " + c.shows);
        select(c.colour);
        ASSERT_FALSE(HasFatalFailure());
        auto* checkbox = part<kep::CButton>(".color-editor.color-frame.enabled-checkbox.checkbox.button");
        ASSERT_NE(checkbox, nullptr);
        kep::CDynamicColor* colour = this->colour(c.colour);
        const auto toggle = [&] {
            const bool wasOn = checkbox->isActive();
            const double want = colour->getAttrDouble(wasOn ? "editable-brightness-min" : "editable-brightness-max");
            kep::CErrorPtr err(
                static_cast<kep::CViewBaseState*>(checkbox)->runCommand(kep::CString("mouse-release"), nullptr));
            ASSERT_EQ(err, nullptr) << kep::errorToText(err.get()).data8();
            ASSERT_TRUE(runUntil(3000, [&] { return colour->getAttrDouble("brightness") == want; }))
                << "the box switches the colour";
        };
        const bool onFirst = checkbox->isActive();
        const Picture first = settledPicture();
        ASSERT_NO_FATAL_FAILURE(toggle());
        const Picture second = settledPicture();
        const Picture& on = onFirst ? first : second;
        const Picture& off = onFirst ? second : first;
        EXPECT_NE(pictureDifference(off, on), "") << c.colour << " changes nothing visible";
        expectGoldenPicture(off, folder, std::string("StyleSwitch") + c.colour + "Off");
        expectGoldenPicture(on, folder, std::string("StyleSwitch") + c.colour + "On");
        ASSERT_NO_FATAL_FAILURE(toggle());
        EXPECT_EQ(pictureDifference(settledPicture(), first), "") << "switched back, the panel is as it was";
    }
}

} // namespace
} // namespace glent::test
