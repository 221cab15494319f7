// The product's main window under Xvfb, used as a user uses it: the pointer moves and clicks
// through XTest on the controls the window's data places, the host's component handler records
// what the plug-in tells it, and the instance's parameters and undo history show the result.

#include "EditorX11Fixture.h"

#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioParamUndo.h"
#include "Audio/VST/EditorTestSupport.h"
#include "Core/CAppData.h"
#include "Other/CParamInterfaceClientConnectorUni.h"
#include "Platform/MainLoop.h"
#include "UI/CSector.h"
#include "UI/CSectorMap.h"
#include "UI/CTextParagraph.h"
#include "UI/CTextView.h"
#include "UI/CTextWrapper.h"
#include "UI/CViewStateSet.h"
#include "UI/CVizExchange.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"
#include "UI/Controls/CKnob.h"
#include "UI/Controls/CLevelMeterSimple.h"
#include "Vst3/hosting/HostComponentHandler.h"

#include <gtest/gtest.h>

#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <utility>
#include <string>
#include <vector>

namespace glent::test {
namespace {

using Steinberg::Vst::HostComponentHandler;

// The host ids of the room size, the ambience mode, the polarity switch and the program.
constexpr int kProductX11RoomSize = 1;
constexpr int kProductX11AmbienceMode = 3;
constexpr int kProductX11Polarity = 11;
constexpr int kProductX11Program = 999;

class ProductEditorX11Test : public EditorX11Fixture {
protected:
    void SetUp() override
    {
        EditorX11Fixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        ASSERT_EQ(instance->setComponentHandler(handler.get()), Steinberg::kResultTrue);
        ASSERT_NO_FATAL_FAILURE(openEditor());
        // The second paint shows the parameters' values.
        ASSERT_TRUE(runUntil([&] { return editor()->getRenderer()->getPaintCount() >= 2; }));
        settle();
        handler->clear();
    }

    kep::CView* findView(const std::string& tail)
    {
        return findViewEndingIn(editor()->getUIRoot()->findObject(kep::CString("ui.main-window")), tail);
    }

    // Rests the pointer on the middle of a view of the main window (findView, restAt), where it
    // then is on the screen.
    void pointAt(const char* path, std::pair<int, int>& at)
    {
        kep::CView* target = findView(path);
        ASSERT_NE(target, nullptr) << path;
        ASSERT_NE(target->getArea(), nullptr) << path;
        const kep::CRectD& box = target->getArea()->totalRect();
        ASSERT_FALSE(box.isEmpty()) << path;
        at = {kHostX + static_cast<int>(box.x + box.width / 2), kHostY + static_cast<int>(box.y + box.height / 2)};
        ASSERT_NO_FATAL_FAILURE(restAt(at.first, at.second));
    }

    // Clicks the middle of a view of the main window as a user would.
    void clickView(const char* path)
    {
        std::pair<int, int> at;
        ASSERT_NO_FATAL_FAILURE(pointAt(path, at));
        click();
        settle(150);
    }

    // Processes blocks of 512 samples at 48 kHz on this thread (as the host's audio thread): a
    // 1 kHz tone of the amplitude given, silence for 0.
    void processTone(float amplitude, int blocks)
    {
        constexpr int kBlock = 512;
        std::vector<float> in[2] = {std::vector<float>(kBlock), std::vector<float>(kBlock)};
        std::vector<float> out[2] = {std::vector<float>(kBlock), std::vector<float>(kBlock)};
        float* inPtr[2] = {in[0].data(), in[1].data()};
        float* outPtr[2] = {out[0].data(), out[1].data()};
        Steinberg::Vst::AudioBusBuffers inBus{};
        Steinberg::Vst::AudioBusBuffers outBus{};
        inBus.numChannels = outBus.numChannels = 2;
        inBus.channelBuffers32 = inPtr;
        outBus.channelBuffers32 = outPtr;
        Steinberg::Vst::ProcessData data{};
        data.processMode = Steinberg::Vst::kRealtime;
        data.symbolicSampleSize = Steinberg::Vst::kSample32;
        data.numSamples = kBlock;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &inBus;
        data.outputs = &outBus;
        for (int b = 0; b < blocks; ++b) {
            for (int i = 0; i < kBlock; ++i, ++toneSample) {
                in[0][std::size_t(i)] = in[1][std::size_t(i)] = amplitude * static_cast<float>(std::sin(
                                            2.0 * std::numbers::pi * 1000.0 * static_cast<double>(toneSample) / 48000.0));
            }
            ASSERT_EQ(instance->process(data), Steinberg::kResultOk);
        }
    }
    std::int64_t toneSample = 0;

    // The popup window open now, or null.
    kep::CWindowRenderer* activePopup() const { return editor()->getRenderer()->getSharedData()->getActivePopup(); }

    // The position on the screen of point (x, y) of a window's content view.
    std::pair<int, int> onScreen(kep::CWindowRenderer* window, double x, double y)
    {
        int rootX = 0;
        int rootY = 0;
        Window child = 0;
        XTranslateCoordinates(host, windowOf(window), root, static_cast<int>(x), static_cast<int>(y), &rootX, &rootY,
                              &child);
        return {rootX, rootY};
    }

    // A click on the middle of row `row` of a popup's list (not scrolled), after resting there.
    void clickRow(kep::CWindowRenderer* window, kep::CTextView* list, int row)
    {
        const kep::CRectD box = list->getArea()->totalRect();
        ASSERT_GT(box.height, 0.0);
        ASSERT_LT(row, list->getWrapper()->paragraphCount());
        const kep::CTextParagraph& paragraph = list->getWrapper()->paragraph(row);
        const auto [x, y] = onScreen(window, box.x + box.width / 2, box.y + paragraph.y + paragraph.height / 2);
        ASSERT_NO_FATAL_FAILURE(clickAt(x, y, window));
    }

    // The window that a view of a popup opened beside it (a sub-list), or null.
    static kep::CWindowRenderer* windowOpenedBy(kep::CObject* opener)
    {
        for (kep::CObject* child : opener->getChildren()) {
            auto* view = dynamic_cast<kep::CView*>(child);
            if (view != nullptr && view->getAttrBool("is-root-view")) {
                return view->getWindowRenderer();
            }
        }
        return nullptr;
    }

    // Opens the preset button's bank list and, from its first row, the session bank's programs
    // beside it: their window and list.
    void openSessionBankPrograms(kep::CWindowRenderer*& window, kep::CTextView*& programs)
    {
        clickView("title-bar.presets");
        ASSERT_TRUE(runUntil([&] { return activePopup() != nullptr && activePopup()->getPaintCount() > 0; }))
            << "the bank list opens and shows";
        auto* banks = dynamic_cast<kep::CTextView*>(activePopup()->getRootView()->findObject(kep::CString(".list")));
        ASSERT_NE(banks, nullptr);
        ASSERT_NO_FATAL_FAILURE(clickRow(activePopup(), banks, 0));
        ASSERT_TRUE(runUntil([&] {
            kep::CWindowRenderer* sub = windowOpenedBy(banks);
            return sub != nullptr && sub->getPaintCount() > 0;
        })) << "the session bank's programs open";
        window = windowOpenedBy(banks);
        programs = dynamic_cast<kep::CTextView*>(window->getRootView()->findObject(kep::CString(".list")));
        ASSERT_NE(programs, nullptr);
        ASSERT_EQ(programs->getWrapper()->paragraphCount(), 20);
    }

    double hostValue(int id) { return instance->getParamNormalized(static_cast<Steinberg::Vst::ParamID>(id)); }

    // The main window's pixels as the screen shows them now: rows of bytesPerLine bytes.
    struct Shot {
        int bytesPerPixel = 0;
        int bytesPerLine = 0;
        std::string bytes;
    };
    Shot mainWindowShot()
    {
        XSync(host, False);
        XWindowAttributes main{};
        XGetWindowAttributes(host, windowOf(), &main);
        Shot shot;
        XImage* image = XGetImage(host, windowOf(), 0, 0, static_cast<unsigned>(main.width),
                                  static_cast<unsigned>(main.height), AllPlanes, ZPixmap);
        if (image != nullptr) {
            shot.bytesPerPixel = image->bits_per_pixel / 8;
            shot.bytesPerLine = image->bytes_per_line;
            shot.bytes.assign(image->data, static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(image->height));
            XDestroyImage(image);
        }
        return shot;
    }
    // The part of the main window that the window of renderer covers, in the main window's pixels.
    XRectangle coveredBy(kep::CWindowRenderer* renderer)
    {
        XSync(host, False);
        XWindowAttributes main{};
        XWindowAttributes over{};
        XGetWindowAttributes(host, windowOf(), &main);
        XGetWindowAttributes(host, windowOf(renderer), &over);
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(host, windowOf(renderer), windowOf(), 0, 0, &x, &y, &child);
        const int left = std::max(x, 0), top = std::max(y, 0);
        const int right = std::min(x + over.width, main.width), bottom = std::min(y + over.height, main.height);
        return XRectangle{static_cast<short>(left), static_cast<short>(top),
                          static_cast<unsigned short>(std::max(right - left, 0)),
                          static_cast<unsigned short>(std::max(bottom - top, 0))};
    }
    // Whether two shots hold the same pixels inside r.
    static bool samePixelsIn(const Shot& a, const Shot& b, const XRectangle& r)
    {
        for (int y = r.y; y < r.y + r.height; ++y) {
            const std::size_t from = static_cast<std::size_t>(y) * a.bytesPerLine + static_cast<std::size_t>(r.x) * a.bytesPerPixel;
            const std::size_t length = static_cast<std::size_t>(r.width) * a.bytesPerPixel;
            if (from + length > a.bytes.size() || from + length > b.bytes.size() ||
                a.bytes.compare(from, length, b.bytes, from, length) != 0) {
                return false;
            }
        }
        return true;
    }

    // How many windows the screen shows now: the viewable windows of the root and of the host's
    // window, where the editor's windows live.
    int viewableWindows()
    {
        XSync(host, False);
        int count = 0;
        for (Window parent : {root, hostWindow}) {
            for (Window w : childrenOf(parent)) {
                XWindowAttributes attributes{};
                if (XGetWindowAttributes(host, w, &attributes) != 0 && attributes.map_state == IsViewable) {
                    ++count;
                }
            }
        }
        return count;
    }

    // The undo history's step names after "the start", and the position in it.
    std::vector<std::string> undoSteps(std::int32_t& position)
    {
        kep::CStringList names;
        instance->getRegistry()->getUndo()->getHistory(names, position);
        std::vector<std::string> steps;
        for (std::int32_t i = 1; i < names.count(); ++i) {
            steps.emplace_back(names[i]->data8());
        }
        return steps;
    }

    // The ids of the edit gestures the host saw, as "begin 11", "end 11", and the edited ids.
    std::vector<std::string> gestures() const
    {
        std::vector<std::string> out;
        for (const HostComponentHandler::Call& call : handler->calls()) {
            if (call.kind == HostComponentHandler::Kind::BeginEdit) {
                out.push_back("begin " + std::to_string(call.id));
            } else if (call.kind == HostComponentHandler::Kind::EndEdit) {
                out.push_back("end " + std::to_string(call.id));
            } else if (call.kind == HostComponentHandler::Kind::PerformEdit) {
                out.push_back("edit " + std::to_string(call.id));
            }
        }
        return out;
    }

    Steinberg::IPtr<HostComponentHandler> handler =
        Steinberg::IPtr<HostComponentHandler>::adopt(new HostComponentHandler);
};

TEST_F(ProductEditorX11Test, AClickOnASwitchIsOneHostEditAndOneUndoStepThatTheHistoryButtonUndoes)
{
    std::int32_t position = 0;
    const std::vector<std::string> before = undoSteps(position);
    ASSERT_EQ(hostValue(kProductX11Polarity), 0.0);

    clickView("switches.flip180");
    ASSERT_TRUE(runUntil([&] { return hostValue(kProductX11Polarity) == 1.0; })) << "the click switches polarity";
    settle();
    const std::vector<std::string> edits = gestures();
    ASSERT_FALSE(edits.empty());
    EXPECT_EQ(edits.front(), "begin 11");
    EXPECT_EQ(edits.back(), "end 11");
    for (const std::string& e : edits) {
        EXPECT_NE(e.find(" 11"), std::string::npos) << "only the polarity's host index changes: " << e;
    }
    EXPECT_EQ(std::count(edits.begin(), edits.end(), "begin 11"), 1);
    std::vector<std::string> after = undoSteps(position);
    ASSERT_EQ(after.size(), before.size() + 1) << "one undo step";
    EXPECT_NE(after.back().find("olarity"), std::string::npos) << "named after the parameter: " << after.back();
    EXPECT_EQ(position, static_cast<std::int32_t>(after.size()));

    handler->clear();
    clickView("history.button-undo");
    EXPECT_TRUE(runUntil([&] { return hostValue(kProductX11Polarity) == 0.0; })) << "undo from the history button";
    undoSteps(position);
    EXPECT_EQ(position, static_cast<std::int32_t>(after.size()) - 1);
}

TEST_F(ProductEditorX11Test, ADragUpOnAKnobIsOneHostEditThatRaisesItsParameterAndOneUndoStep)
{
    std::int32_t position = 0;
    const std::vector<std::string> before = undoSteps(position);
    const double start = hostValue(kProductX11RoomSize);
    ASSERT_EQ(start, 0.5) << "the room size's default";

    // Pressed on the knob, moved up 40 pixels in four steps, released.
    std::pair<int, int> at;
    ASSERT_NO_FATAL_FAILURE(pointAt("room-size.knob-base", at));
    button(1, true);
    settle(50);
    for (int step = 1; step <= 4; ++step) {
        moveTo(at.first, at.second - 10 * step);
        settle(50);
    }
    button(1, false);
    ASSERT_TRUE(runUntil([&] {
        const std::vector<std::string> edits = gestures();
        return !edits.empty() && edits.back() == "end 1";
    })) << "the drag ends its edit: " << testing::PrintToString(gestures());
    settle();

    EXPECT_GT(hostValue(kProductX11RoomSize), start) << "a drag up raises the room size";
    const std::vector<std::string> edits = gestures();
    EXPECT_EQ(edits.front(), "begin 1");
    EXPECT_EQ(std::count(edits.begin(), edits.end(), "begin 1"), 1) << testing::PrintToString(edits);
    EXPECT_EQ(std::count(edits.begin(), edits.end(), "end 1"), 1) << testing::PrintToString(edits);
    EXPECT_EQ(std::count(edits.begin(), edits.end(), "edit 1") + 2, static_cast<std::ptrdiff_t>(edits.size()))
        << "only the room size's host index changes: " << testing::PrintToString(edits);
    EXPECT_GT(std::count(edits.begin(), edits.end(), "edit 1"), 0);
    const std::vector<std::string> after = undoSteps(position);
    ASSERT_EQ(after.size(), before.size() + 1) << "one undo step: " << testing::PrintToString(after);
    EXPECT_NE(after.back().find("oom size"), std::string::npos) << "named after the parameter: " << after.back();

    clickView("history.button-undo");
    EXPECT_TRUE(runUntil([&] { return hostValue(kProductX11RoomSize) == start; }))
        << "undone from the history button: " << hostValue(kProductX11RoomSize);
}

// The A/B switch and the copy button answer a click on their letters and arrow as in their middle:
// B starts as a copy of A and keeps its own settings, and the copy button copies them to A.
TEST_F(ProductEditorX11Test, SwitchingBetweenAAndBKeepsEachSidesSettingsAndTheCopyButtonCopiesThem)
{
    const auto onB = [&] { return findView("title-bar.ab")->getStates()->isActive(kep::CString("b-state")); };
    ASSERT_NE(findView("title-bar.ab")->getStates(), nullptr);
    clickView("switches.flip180");
    ASSERT_TRUE(runUntil([&] { return hostValue(kProductX11Polarity) == 1.0; }));

    // On the switch's letter A: B, which begins as A.
    clickView("title-bar.ab.labels.a");
    ASSERT_TRUE(runUntil(onB)) << "the button shows B";
    settle();
    EXPECT_EQ(hostValue(kProductX11Polarity), 1.0) << "B begins as A";
    clickView("switches.flip180");
    ASSERT_TRUE(runUntil([&] { return hostValue(kProductX11Polarity) == 0.0; })) << "switched off on B";

    // On the letter B: back on A, whose switch is on; in the middle: B again, off.
    clickView("title-bar.ab.labels.b");
    EXPECT_TRUE(runUntil([&] { return !onB() && hostValue(kProductX11Polarity) == 1.0; })) << "back on A";
    clickView("title-bar.ab");
    EXPECT_TRUE(runUntil([&] { return onB() && hostValue(kProductX11Polarity) == 0.0; })) << "on B again, off";

    // The copy button, clicked on its arrow, copies B (the current side, off) to A (on).
    clickView("title-bar.ab-copy.labels.arrow");
    settle();
    EXPECT_TRUE(onB()) << "the copy stays on B";
    clickView("title-bar.ab.labels.a");
    EXPECT_TRUE(runUntil([&] { return !onB() && hostValue(kProductX11Polarity) == 0.0; })) << "A has B's settings";
}

TEST_F(ProductEditorX11Test, AListButtonOpensItsPopupListWhoseChoiceSetsTheParameterAndClosesIt)
{
    ASSERT_EQ(activePopup(), nullptr);
    const std::vector<Window> before = childrenOf(root);
    clickView("fb-mode.array.object0.button");
    ASSERT_TRUE(runUntil([&] { return activePopup() != nullptr && activePopup()->getPaintCount() > 0; }))
        << "the popup list opens and shows";
    kep::CWindowRenderer* popup = activePopup();
    const std::vector<Window> during = childrenOf(root);
    EXPECT_EQ(during.size(), before.size() + 1) << "a top-level window of its own";

    // The list shows the three modes a user may choose (the reserved fourth is the host's only).
    auto* list = dynamic_cast<kep::CTextView*>(popup->getRootView()->findObject(kep::CString(".list")));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->getWrapper()->paragraphCount(), 3);
    ASSERT_NO_FATAL_FAILURE(clickRow(popup, list, 1));
    EXPECT_TRUE(runUntil([&] { return std::abs(hostValue(kProductX11AmbienceMode) - 1.0 / 3.0) < 1e-9; }))
        << "the second mode is chosen: " << hostValue(kProductX11AmbienceMode);
    EXPECT_TRUE(runUntil([&] { return activePopup() == nullptr; })) << "the choice closes the popup";
    EXPECT_TRUE(runUntil([&] { return childrenOf(root).size() == before.size(); })) << "its window is gone";
    const std::vector<std::string> edits = gestures();
    ASSERT_FALSE(edits.empty());
    EXPECT_EQ(edits.front(), "begin 3");
    EXPECT_EQ(edits.back(), "end 3");
}

TEST_F(ProductEditorX11Test, APresetPickedFromThePresetButtonsBankListBecomesTheCurrentProgram)
{
    ASSERT_EQ(hostValue(kProductX11Program), 0.0);
    kep::CWindowRenderer* programsWindow = nullptr;
    kep::CTextView* programs = nullptr;
    ASSERT_NO_FATAL_FAILURE(openSessionBankPrograms(programsWindow, programs));
    const std::string third = programs->getWrapper()->paragraph(2).text.data8();

    // The third of the 20 rows.
    handler->clear();
    ASSERT_NO_FATAL_FAILURE(clickRow(programsWindow, programs, 2));
    EXPECT_TRUE(runUntil([&] { return std::abs(hostValue(kProductX11Program) - 2.0 / 19.0) < 1e-9; }))
        << "the third program is current: " << hostValue(kProductX11Program);
    EXPECT_TRUE(runUntil([&] { return activePopup() == nullptr; })) << "the choice closes the lists";
    const std::vector<std::string> edits = gestures();
    EXPECT_EQ(std::count(edits.begin(), edits.end(), "begin " + std::to_string(kProductX11Program)), 1)
        << "one program change: " << testing::PrintToString(edits);
    EXPECT_TRUE(runUntil([&] {
        return std::string(findView("instance-preset.preset-name.readout")->getAttrString("title").data8()) == third;
    })) << "the instance selector shows the program's name, " << third;
}

// A sub-list that closes leaves the screen: the session bank's programs give way to the factory
// bank's when the user clicks that bank, and a program chosen there, or a click outside, closes
// both lists; nothing of them stays drawn on the editor.
TEST_F(ProductEditorX11Test, ASubListThatClosesLeavesTheScreen)
{
    const int before = viewableWindows();
    kep::CWindowRenderer* programsWindow = nullptr;
    kep::CTextView* programs = nullptr;
    ASSERT_NO_FATAL_FAILURE(openSessionBankPrograms(programsWindow, programs));
    EXPECT_EQ(viewableWindows(), before + 2) << "the bank list and the session bank's programs";

    kep::CWindowRenderer* banksWindow = activePopup();
    ASSERT_NE(banksWindow, nullptr);
    auto* banks = dynamic_cast<kep::CTextView*>(banksWindow->getRootView()->findObject(kep::CString(".list")));
    ASSERT_NE(banks, nullptr);
    const Window sessionPrograms = windowOf(programsWindow);
    ASSERT_NO_FATAL_FAILURE(clickRow(banksWindow, banks, 1));
    ASSERT_TRUE(runUntil([&] {
        kep::CWindowRenderer* sub = windowOpenedBy(banks);
        return sub != nullptr && sub->getPaintCount() > 0 && windowOf(sub) != sessionPrograms;
    })) << "the factory bank's programs open";
    settle(100);
    EXPECT_EQ(viewableWindows(), before + 2) << "the session bank's programs left the screen";

    programsWindow = windowOpenedBy(banks);
    programs = dynamic_cast<kep::CTextView*>(programsWindow->getRootView()->findObject(kep::CString(".list")));
    ASSERT_NE(programs, nullptr);
    ASSERT_NO_FATAL_FAILURE(clickRow(programsWindow, programs, 1));
    EXPECT_TRUE(runUntil([&] { return activePopup() == nullptr; })) << "the choice closes the lists";
    settle(100);
    EXPECT_EQ(viewableWindows(), before) << "both lists left the screen";

    // A click outside the lists closes them too, and the editor shows again what they covered.
    const Shot picture = mainWindowShot();
    ASSERT_FALSE(picture.bytes.empty());
    ASSERT_NO_FATAL_FAILURE(openSessionBankPrograms(programsWindow, programs));
    ASSERT_EQ(viewableWindows(), before + 2);
    const XRectangle covered[] = {coveredBy(activePopup()), coveredBy(programsWindow)};
    EXPECT_GT(covered[0].width * covered[0].height, 0) << "the bank list lies over the editor";
    clickView("room-size.caption");
    EXPECT_TRUE(runUntil([&] { return activePopup() == nullptr; })) << "the click outside closes the lists";
    settle(100);
    EXPECT_EQ(viewableWindows(), before) << "both lists left the screen";
    for (const XRectangle& r : covered) {
        EXPECT_TRUE(runUntil([&] { return samePixelsIn(picture, mainWindowShot(), r); }))
            << "nothing of a list stays drawn at " << r.x << ", " << r.y << " " << r.width << " x " << r.height;
    }
}

// Escape closes the open lists: the bank list alone, after which the host has the keyboard again,
// and the bank list with a bank's programs beside it after a window manager gave the programs'
// window the focus (openbox gives it to a new window it manages). The lists took no keys, and the
// programs' window none either.
TEST_F(ProductEditorX11Test, EscapeClosesTheOpenListsAlsoWhenTheSubListHasTheFocus)
{
    const int before = viewableWindows();
    const auto focus = [&] {
        Window window = None;
        int revert = 0;
        XGetInputFocus(host, &window, &revert);
        return window;
    };
    const Window hosts = focus();
    clickView("title-bar.presets");
    ASSERT_TRUE(runUntil([&] { return activePopup() != nullptr && activePopup()->getPaintCount() > 0; }));
    EXPECT_NE(focus(), hosts) << "the list takes the keyboard";
    tap(XK_Escape);
    EXPECT_TRUE(runUntil([&] { return activePopup() == nullptr; })) << "Escape closes the bank list";
    settle(100);
    EXPECT_EQ(focus(), hosts) << "the host has the keyboard again";

    kep::CWindowRenderer* programsWindow = nullptr;
    kep::CTextView* programs = nullptr;
    ASSERT_NO_FATAL_FAILURE(openSessionBankPrograms(programsWindow, programs));
    XSetInputFocus(host, windowOf(programsWindow), RevertToParent, CurrentTime);
    settle(50);
    tap(XK_Escape);
    EXPECT_TRUE(runUntil([&] { return activePopup() == nullptr; })) << "Escape closes both lists";
    settle(100);
    EXPECT_EQ(viewableWindows(), before) << "both lists left the screen";
}

// A click outside the plug-in's windows, on the host's own part of its window, which takes the
// focus there (as hosts and window managers do on a click), closes the open lists, a bank's programs
// beside the bank list too, as a menu closes; the next key typed with the pointer over the editor,
// the space bar a host starts its transport with, is the host's.
TEST_F(ProductEditorX11Test, AClickOutsideThePluginsWindowsClosesTheOpenListsAndTheNextKeyIsTheHosts)
{
    const int before = viewableWindows();
    kep::CWindowRenderer* programsWindow = nullptr;
    kep::CTextView* programs = nullptr;
    ASSERT_NO_FATAL_FAILURE(openSessionBankPrograms(programsWindow, programs));
    ASSERT_NO_FATAL_FAILURE(restAt(kHostX + 790, kHostY + 490)); // right of and below the editor
    click();
    XSetInputFocus(host, hostWindow, RevertToParent, CurrentTime);
    EXPECT_TRUE(runUntil([&] { return activePopup() == nullptr; })) << "the click outside closes the lists";
    settle(100);
    EXPECT_EQ(viewableWindows(), before) << "both lists left the screen";

    ASSERT_NO_FATAL_FAILURE(restAt(kHostX + 300, kHostY + 200)); // over the editor
    while (XPending(host) > 0) {
        XEvent drop;
        XNextEvent(host, &drop);
    }
    tap(XK_space);
    XEvent press{};
    EXPECT_TRUE(runUntil([&] { return XCheckTypedWindowEvent(host, hostWindow, KeyPress, &press) != 0; }))
        << "the host gets the space bar";
}

// With a window manager whose focus follows the pointer, a pointer that strays from the open lists
// (the bank list and a bank's programs beside it) onto the host's window, the editor in it too, has
// the host's window focused (the test plays the window manager). The lists stay open and have the
// keys: Escape closes them; a click on the host's own part of its window closes them, and so does
// another program taking the focus. At UI scales 1 and 1.75.
TEST_F(ProductEditorX11Test, TheFocusFollowingThePointerOntoTheHostsWindowLeavesTheListsOpen)
{
    // Room for the host's own part of its window below the editor at either scale.
    XResizeWindow(host, hostWindow, 1100, 900);
    const Window otherProgram = mapAnotherProgram(1180, 900);
    enum class End { Escape, ClickOnTheHostsWindow, AnotherProgram };
    for (const char* scale : {"1.0000", "1.7500"}) {
        SCOPED_TRACE(std::string("ui-scale ") + scale);
        if (std::string(scale) != "1.0000") {
            closeEditor(instance, view);
            kep::CAppData::saveString(kep::CAppData::localStore(), kep::CString("ui-scale"), kep::CString(scale), nullptr);
            ASSERT_NO_FATAL_FAILURE(makeEditor(instance, view, frame.get()));
            ASSERT_NO_FATAL_FAILURE(openEditor());
        }
        const int before = viewableWindows();
        const double editorHeight = editor()->getRenderer()->getRootView()->getArea()->totalRect().height;
        for (const End end : {End::Escape, End::ClickOnTheHostsWindow, End::AnotherProgram}) {
            SCOPED_TRACE(static_cast<int>(end));
            kep::CWindowRenderer* programsWindow = nullptr;
            kep::CTextView* programs = nullptr;
            ASSERT_NO_FATAL_FAILURE(openSessionBankPrograms(programsWindow, programs));
            kep::CWindowRenderer* banksWindow = activePopup();
            ASSERT_NE(banksWindow, nullptr);
            // A few points below the bank list, on the editor.
            XWindowAttributes list{};
            ASSERT_NE(XGetWindowAttributes(host, windowOf(banksWindow), &list), 0);
            moveTo(list.x + 10, list.y + list.height + 4);
            XSetInputFocus(host, hostWindow, RevertToParent, CurrentTime); // the window manager's doing
            EXPECT_TRUE(runUntil([&] { return inputFocus() == windowOf() && takesKeys(windowOf()); }))
                << "the lists' keys come back to the editor";
            settle(200);
            ASSERT_EQ(activePopup(), banksWindow) << "the bank list stays open";
            ASSERT_EQ(viewableWindows(), before + 2) << "the programs beside it too";

            switch (end) {
            case End::Escape:
                tap(XK_Escape);
                break;
            case End::ClickOnTheHostsWindow:
                ASSERT_NO_FATAL_FAILURE(clickAt(kHostX + 100, kHostY + static_cast<int>(editorHeight) + 100));
                break;
            case End::AnotherProgram:
                XSetInputFocus(host, otherProgram, RevertToParent, CurrentTime);
                break;
            }
            EXPECT_TRUE(runUntil([&] { return activePopup() == nullptr; })) << "the lists close";
            settle(100);
            EXPECT_EQ(viewableWindows(), before) << "both lists left the screen";
        }
    }
    XDestroyWindow(host, otherProgram);
}

TEST_F(ProductEditorX11Test, ALongPopupListScrollsWithTheWheelAndWithItsArrowButtons)
{
    // The session bank's 20 programs: more than the 16 rows a popup list shows.
    kep::CWindowRenderer* window = nullptr;
    kep::CTextView* programs = nullptr;
    ASSERT_NO_FATAL_FAILURE(openSessionBankPrograms(window, programs));
    auto* bar = dynamic_cast<kep::CView*>(programs->findObject(kep::CString(".scroller-v")));
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(runUntil([&] { return bar->getStates() != nullptr && bar->getStates()->isActive(kep::CString("shown")); }))
        << "the scroll bar shows";
    ASSERT_EQ(programs->getAttrDouble("offset-y"), 0.0);
    const auto middleOf = [&](const char* path) {
        auto* view = dynamic_cast<kep::CView*>(programs->findObject(kep::CString(path)));
        EXPECT_NE(view, nullptr) << path;
        const kep::CRectD box = view != nullptr ? view->getArea()->totalRect() : kep::CRectD{};
        return onScreen(window, box.x + box.width / 2, box.y + box.height / 2);
    };

    // A wheel notch down over the list scrolls it down.
    const auto [lx, ly] = middleOf(".");
    ASSERT_NO_FATAL_FAILURE(restAt(lx, ly, window));
    click(5);
    EXPECT_TRUE(runUntil([&] { return programs->getAttrDouble("offset-y") > 0.0; })) << "the wheel scrolls";

    // Holding the up arrow scrolls back to the top; the down arrow scrolls down again.
    for (const auto& [arrow, atTop] : {std::pair(".scroller-v.up", true), std::pair(".scroller-v.down", false)}) {
        SCOPED_TRACE(arrow);
        const double before = programs->getAttrDouble("offset-y");
        const auto [ax, ay] = middleOf(arrow);
        ASSERT_NO_FATAL_FAILURE(restAt(ax, ay, window));
        button(1, true);
        settle(400);
        button(1, false);
        settle(50);
        const double after = programs->getAttrDouble("offset-y");
        if (atTop) {
            EXPECT_LT(after, before);
            EXPECT_EQ(after, 0.0);
        } else {
            EXPECT_GT(after, before);
        }
    }
    EXPECT_NE(activePopup(), nullptr) << "scrolling leaves the lists open";
}

TEST_F(ProductEditorX11Test, TheInstancePresetSelectorsArrowsStepThroughTheProgramsAndShowTheirNames)
{
    // The factory bank's 20 programs, the first current.
    ASSERT_EQ(hostValue(kProductX11Program), 0.0);
    auto* readout = findView("instance-preset.preset-name.readout");
    ASSERT_NE(readout, nullptr);
    const std::string first = readout->getAttrString("title").data8();

    clickView("instance-preset.next");
    EXPECT_TRUE(runUntil([&] { return std::abs(hostValue(kProductX11Program) - 1.0 / 19.0) < 1e-9; }))
        << "the next program: " << hostValue(kProductX11Program);
    EXPECT_TRUE(runUntil([&] { return std::string(readout->getAttrString("title").data8()) != first; }))
        << "the readout shows the program's name";
    clickView("instance-preset.prev");
    EXPECT_TRUE(runUntil([&] { return hostValue(kProductX11Program) == 0.0; })) << "and back";
    EXPECT_TRUE(runUntil([&] { return std::string(readout->getAttrString("title").data8()) == first; }));
}

TEST_F(ProductEditorX11Test, AMeterChangeRepaintsTheMetersRectangleAndKeepsTheStaticPictureBeneathIt)
{
    kep::CView* meter = findView("output.meter");
    ASSERT_NE(meter, nullptr);
    ASSERT_NE(meter->getArea(), nullptr);
    kep::CWindowRenderer* renderer = editor()->getRenderer();
    kep::CSectorMap* map = renderer->getSectorMap();
    ASSERT_NE(map, nullptr);
    // The first change may still build the caches of the meter's sectors; later ones use them.
    for (int change = 0; change < 3; ++change) {
        const std::int32_t before = renderer->getPaintCount();
        meter->invalidate();
        ASSERT_TRUE(runUntil([&] { return renderer->getPaintCount() > before; })) << change;
    }
    std::int32_t c0 = 0, c1 = -1, r0 = 0, r1 = -1;
    map->getSectorRange(meter->getArea()->totalRect(), c0, c1, r0, r1);
    std::int64_t sectorPixels = 0;
    for (std::int32_t row = r0; row <= r1; ++row) {
        for (std::int32_t column = c0; column <= c1; ++column) {
            const kep::CSector* sector = map->sectorAt(column, row);
            ASSERT_NE(sector, nullptr);
            sectorPixels += std::int64_t(sector->width) * sector->height;
            EXPECT_FALSE(sector->cachedViews.isEmpty()) << "the picture beneath the meter stays cached";
        }
    }
    ASSERT_GT(sectorPixels, 0);
    // The last paint's cost (400 a view drawn plus the pixels drawn) stays below redrawing the
    // meter's sectors in full.
    EXPECT_LT(map->pixelsToPaint(), sectorPixels);
}


// An editor whose picture does not change costs its host no frames: after a frame or two the
// window's render timer, its frame group's main-loop timer, the visualisation exchange and the
// parameter poll sleep, and the host's loop wakes only for the few slow timers left. A parameter
// the host changes (inside its own call, outside any turn of the loop) wakes the loop at once and
// shows in the next frame.
TEST_F(ProductEditorX11Test, AnEditorWithNothingToShowSleepsAndAHostsParameterChangeWakesItToPaint)
{
    ASSERT_TRUE(runUntil([&] { return editorAsleep(); })) << "the editor sleeps once nothing changes";
    // Timers that keep ticking turn the host's loop 40 times a second, 20 times in this time.
    EXPECT_LE(editorLoop->runBlocking(500), 8u) << "the host's loop sleeps too";
    EXPECT_TRUE(editorAsleep());

    auto* knob = dynamic_cast<kep::CKnob*>(findView("room-size.knob-base"));
    ASSERT_NE(knob, nullptr);
    const double before = knob->getValue();
    const std::int32_t paints = editor()->getRenderer()->getPaintCount();
    ASSERT_EQ(instance->setParamNormalized(kProductX11RoomSize, 0.8), Steinberg::kResultOk);
    auto* connector = dynamic_cast<kep::CParamInterfaceClientConnectorUni*>(
        editor()->getUIRoot()->findObject(kep::CString("ui.interface-client-connector")));
    ASSERT_NE(connector, nullptr);
    EXPECT_FALSE(connector->isPollAsleep()) << "the host's call woke the poll";
    // runBlocking sleeps in poll() until a descriptor is readable, as a host does: only a wake-up
    // that the call left behind turns the loop.
    EXPECT_TRUE(runUntil([&] {
        editorLoop->runBlocking(5);
        return knob->getValue() != before && editor()->getRenderer()->getPaintCount() > paints;
    })) << "the knob shows the host's value";
    EXPECT_TRUE(runUntil([&] { return editorAsleep(); })) << "and the editor sleeps again";
}

// In silence the meter's records show nothing new and the editor sleeps while the host processes;
// the first block with a level wakes it from the audio thread and the meter shows the level.
TEST_F(ProductEditorX11Test, ALevelAfterSilenceWakesTheSleepingEditorAndShowsOnTheMeter)
{
    Steinberg::Vst::ProcessSetup setup{Steinberg::Vst::kRealtime, Steinberg::Vst::kSample32, 512, 48000.0};
    ASSERT_EQ(instance->setupProcessing(setup), Steinberg::kResultOk);
    ASSERT_EQ(instance->setActive(true), Steinberg::kResultOk);
    ASSERT_EQ(instance->setProcessing(true), Steinberg::kResultOk);
    auto* meter = dynamic_cast<kep::CLevelMeterSimple*>(findView("output.meter"));
    ASSERT_NE(meter, nullptr);

    auto* exchange = dynamic_cast<kep::CVizExchange*>(editor()->getUIRoot()->findObject(kep::CString("ui.viz-exchange")));
    ASSERT_NE(exchange, nullptr);
    const auto fed = [&] {
        const kep::CVizExchange::CListenerMap* listeners = exchange->findListeners(kep::CString("plugin.modMain.modMeterOut"));
        return listeners != nullptr && !listeners->isEmpty() && !listeners->first()->value.expired;
    };

    // Silence, a block each turn, until the editor sleeps while the meter's records still come.
    EXPECT_TRUE(runUntil(
        [&] {
            processTone(0.0f, 1);
            return editorAsleep() && fed();
        },
        5000))
        << "the editor sleeps in silence";
    EXPECT_LT(meter->getChannelLevel(0), -96.0) << "the meter shows nothing";
    kep::platform::MainLoop& loop = kep::platform::MainLoop::instance();
    EXPECT_FALSE(loop.hasSleepersToWake());

    const std::int32_t paints = editor()->getRenderer()->getPaintCount();
    ASSERT_NO_FATAL_FAILURE(processTone(0.5f, 8));
    // Woken from the audio thread's block, not found by a later check of the sleeping editor.
    EXPECT_TRUE(loop.hasSleepersToWake()) << "the level woke the loop";
    EXPECT_TRUE(runUntil([&] {
        editorLoop->runBlocking(5);
        return meter->getChannelLevel(0) > -40.0 && editor()->getRenderer()->getPaintCount() > paints;
    })) << "the meter shows the level: " << meter->getChannelLevel(0);

    instance->setProcessing(false);
    instance->setActive(false);
}
} // namespace
} // namespace glent::test
