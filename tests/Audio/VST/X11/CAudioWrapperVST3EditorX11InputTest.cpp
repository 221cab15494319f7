// The product's editor in an X11 window, end to end: the window's pixels read back with XGetImage
// equal the headless rendering of the same view tree (shared-memory and plain puts); XTest clicks,
// wheels, keys and Ctrl-C reach the editor's views with their arguments; keys go to the host while
// the editor does not hold the keyboard; a popup closes on a click outside it; a drag with hidden
// cursor hides and warps the cursor without a jump in the dragged value.

#include "EditorX11Fixture.h"

#include "Platform/HeadlessParent.h"
#include "Platform/PlatformTypes.h"
#include "UI/CTextView.h"
#include "UI/CTextWrapper.h"
#include "UI/CWindowSharedData.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

// Xlib's internal header (for the X-Resource requests below) defines min and max: last.
#include <X11/Xlibint.h>
#include <X11/extensions/XResproto.h>
#undef min
#undef max

namespace glent::test {
namespace {

using kep::platform::HeadlessParent;
using kep::platform::PlatformTypes;
using Steinberg::kResultTrue;

// The list of an X-Resource reply whose request was just queued (clients: resource base and mask;
// a client's resource types: atom and count; both lists are pairs of 32-bit words). Unlocks.
std::vector<xXResType> readResourceList(Display* dpy)
{
    std::vector<xXResType> items;
    xXResQueryClientsReply reply{};
    if (_XReply(dpy, reinterpret_cast<xReply*>(&reply), 0, xFalse) != 0) {
        items.resize(reply.num_clients);
        _XRead(dpy, reinterpret_cast<char*>(items.data()), long(reply.num_clients) * sz_xXResType);
    }
    UnlockDisplay(dpy);
    SyncHandle();
    return items;
}

// How many cursor hides (XFixesHideCursor) the display's clients hold now, from the server's
// resource lists; -1 without the X-Resource extension.
int cursorHides(Display* dpy)
{
    int opcode = 0, event = 0, error = 0;
    if (!XQueryExtension(dpy, "X-Resource", &opcode, &event, &error)) {
        return -1;
    }
    const Atom hideType = XInternAtom(dpy, "XFixesCursorHideCount", False);
    LockDisplay(dpy);
    xXResQueryClientsReq* clientsReq = nullptr;
    GetReq(XResQueryClients, clientsReq);
    clientsReq->reqType = CARD8(opcode);
    clientsReq->XResReqType = X_XResQueryClients;
    int hides = 0;
    for (const xXResType& client : readResourceList(dpy)) {
        LockDisplay(dpy);
        xXResQueryClientResourcesReq* req = nullptr;
        GetReq(XResQueryClientResources, req);
        req->reqType = CARD8(opcode);
        req->XResReqType = X_XResQueryClientResources;
        req->xid = client.resource_type; // the client's resource base
        for (const xXResType& type : readResourceList(dpy)) {
            hides += type.resource_type == hideType ? int(type.count) : 0;
        }
    }
    return hides;
}

// The editor's text of the text view's first paragraph.
std::string textOf(kep::CTextView* view)
{
    return view->getWrapper()->paragraphCount() > 0 ? std::string(view->getWrapper()->paragraph(0).text.data8())
                                                    : std::string();
}

// ---- pixels ---------------------------------------------------------------------------------------

constexpr int kWidth = 760;
constexpr int kHeight = 420;

// A tree that draws more than one colour: a background, two panels, and a line of text in the
// product's font.
std::vector<Node> pictureViews()
{
    return {placed("test:probe-view", "bg", 0, 0, kWidth, kHeight, {{"fill", "20 24 32"}}),
            placed("test:probe-view", "red", 40, 30, 200, 120, {{"fill", "200 40 30"}}),
            placed("test:probe-view", "green", 300, 200, 150, 90, {{"fill", "30 180 90"}}),
            placed("ui:textview", "label", 40, 330, 400, 30,
                   {{"font-name", "shared::font.base"},
                    {"text-alignment", "left"},
                    {"text-color", "Ink"},
                    {"title", "Glent: decay 2.4 s, pre-delay 12 ms"}})};
}

class EditorPixelsTest : public EditorX11Fixture, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        EditorX11Fixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        PlatformTypes::enableHeadlessParent(true);
        parent.width = kWidth;
        parent.height = kHeight;
        parent.pixels = pixels.data();
    }
    void TearDown() override
    {
        closeEditor(headlessInstance, headlessView);
        PlatformTypes::enableHeadlessParent(false);
        EditorX11Fixture::TearDown();
    }

    // Pixels of the X window and the headless buffer that differ.
    int differingPixels(XImage* image) const
    {
        int differ = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                const std::uint8_t* q = &pixels[(std::size_t(y) * kWidth + std::size_t(x)) * 4];
                const unsigned long expected = static_cast<unsigned long>(q[0]) << 16 | static_cast<unsigned long>(q[1]) << 8 | q[2];
                differ += (p & 0xFFFFFF) != expected;
            }
        }
        return differ;
    }

    std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(std::size_t(kWidth) * kHeight * 4, 0);
    HeadlessParent parent;
    Steinberg::IPtr<Steinberg::Vst::HostPlugFrame> headlessFrame =
        Steinberg::IPtr<Steinberg::Vst::HostPlugFrame>::adopt(new Steinberg::Vst::HostPlugFrame(editorLoop.get()));
    Steinberg::IPtr<kep::CAudioWrapperVST3> headlessInstance;
    Steinberg::IPtr<Steinberg::IPlugView> headlessView;
};

TEST_P(EditorPixelsTest, TheWindowsPixelsEqualTheHeadlessRenderingOfTheSameViews)
{
    const bool sharedMemory = GetParam();
    ScopedEnv noShm("GLENT_X11_NO_SHM", sharedMemory ? std::nullopt : std::optional<std::string>("1"));
    ASSERT_NO_FATAL_FAILURE(openEditor(pictureViews()));
    ASSERT_EQ(windowOf() != 0, true);
    // A shared-memory put keeps a segment of ours (marked removed) while the editor is open.
    EXPECT_EQ(ourSegments() > 0, sharedMemory);

    // The same views in a second editor of the same process, without display.
    ASSERT_NO_FATAL_FAILURE(makeEditor(headlessInstance, headlessView, headlessFrame.get()));
    ASSERT_EQ(headlessView->attached(&parent, PlatformTypes::kHeadlessParent), kResultTrue);
    ASSERT_TRUE(runUntil([&] { return parent.frames > 0; }));
    auto* headless = static_cast<kep::CAudioWrapperVST3Editor*>(headlessView.get());
    const std::uint64_t framesBefore = parent.frames;
    ASSERT_NO_FATAL_FAILURE(addViews(headless, pictureViews()));
    ASSERT_TRUE(runUntil([&] { return parent.frames > framesBefore; })) << "the views are drawn headless";

    // The picture draws something to compare: several colours.
    std::set<std::uint32_t> colours;
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        colours.insert(std::uint32_t(pixels[i]) << 16 | std::uint32_t(pixels[i + 1]) << 8 | pixels[i + 2]);
    }
    EXPECT_GE(colours.size(), 5u) << "background, two panels and anti-aliased text";

    // Paints reach the X window as the loop turns; compare until they agree or time is up.
    int differ = -1;
    const auto compare = [&] {
        XImage* image = XGetImage(host, windowOf(), 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
        differ = image != nullptr ? differingPixels(image) : -1;
        if (image != nullptr) {
            XDestroyImage(image);
        }
        return differ;
    };
    runUntil([&] { return compare() == 0; });
    EXPECT_EQ(differ, 0) << "pixels of the X window that differ from the headless rendering";

    // Another window covers most of the editor and goes away again: the uncovered part is drawn
    // again from what the editor has, though none of its views changed.
    const Window cover = XCreateSimpleWindow(host, root, kHostX + 20, kHostY + 10, 600, 380, 0, 0, 0xFFFFFF);
    XSetWindowAttributes overrideRedirect{};
    overrideRedirect.override_redirect = True;
    XChangeWindowAttributes(host, cover, CWOverrideRedirect, &overrideRedirect);
    XMapRaised(host, cover);
    settle(50);
    EXPECT_GT(compare(), 100000) << "the cover hides the editor's pixels";
    XDestroyWindow(host, cover);
    ASSERT_TRUE(runUntil([&] { return compare() == 0; })) << differ << " pixels differ after the cover went away";
}

INSTANTIATE_TEST_SUITE_P(SharedMemoryAndPlain, EditorPixelsTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("SharedMemory") : std::string("PutImage");
                         });

// ---- input ----------------------------------------------------------------------------------------

class EditorInputTest : public EditorX11Fixture {
protected:
    // Screen position of a point of the main window.
    static int sx(int x) { return kHostX + x; }
    static int sy(int y) { return kHostY + y; }

    kep::CWindowSharedData* sharedData() const
    {
        return dynamic_cast<kep::CWindowSharedData*>(
            editor()->getUIRoot()->findObject(kep::CString("ui.window-shared-data")));
    }
    kep::CTextView* textView(const char* name) const
    {
        return dynamic_cast<kep::CTextView*>(
            editor()->getUIRoot()->findObject(kep::CString((std::string("ui.main-window.") + name).c_str())));
    }
    static Node field(const char* name, int x, int y, const char* title = "")
    {
        return placed("ui:textview", name, x, y, 200, 24,
                      {{"font-name", "shared::font.base"},
                       {"text-alignment", "left"},
                       {"text-alignment-v", "top"},
                       {"is-focusable", "true"},
                       {"title", title}});
    }
    void type(const char* text)
    {
        for (; *text != '\0'; ++text) {
            tap(XStringToKeysym(std::string(1, *text).c_str()));
        }
    }
    void ctrl(unsigned long keysym)
    {
        key(XK_Control_L, true);
        tap(keysym);
        key(XK_Control_L, false);
    }
    // Host key presses that arrived on its window since the last call.
    int hostKeyPresses()
    {
        int presses = 0;
        XEvent event{};
        while (XCheckTypedWindowEvent(host, hostWindow, KeyPress, &event) != 0) {
            ++presses;
        }
        return presses;
    }
};

TEST_F(EditorInputTest, ClicksAndWheelsReachTheViewWithPositionButtonAndClickCount)
{
    ASSERT_NO_FATAL_FAILURE(openEditor({placed("test:probe-view", "pad", 100, 80, 300, 200)}));
    struct Case {
        const char* what;
        int x, y;          // window points
        unsigned int xbutton;
        int clicks;
        std::vector<std::string> events;
        const char* arg;   // checked on the last event, with value
        double value;
    };
    const Case cases[] = {
        {"left", 110, 95, 1, 1, {"mouse-press", "mouse-release"}, nullptr, 0},
        {"right", 150, 100, 3, 1, {"mouse-press-r", "mouse-release-r"}, nullptr, 0},
        {"double", 200, 120, 1, 2, {"mouse-press", "mouse-release", "mouse-press", "mouse-release"}, nullptr, 0},
        {"back", 250, 140, 8, 1, {"mouse-xbutton-press", "mouse-xbutton-release"}, "xbutton", 2},
        {"forward", 260, 150, 9, 1, {"mouse-xbutton-press", "mouse-xbutton-release"}, "xbutton", 1},
        {"wheel up", 300, 160, 4, 1, {"mouse-wheel"}, "delta", 1},
        {"wheel down", 320, 170, 5, 1, {"mouse-wheel"}, "delta", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(restAt(sx(c.x), sy(c.y)));
        probeEvents().clear();
        for (int i = 0; i < c.clicks; ++i) {
            click(c.xbutton);
        }
        ASSERT_TRUE(runUntil([&] { return probeEvents().size() >= c.events.size(); }));
        settle(30);
        std::vector<std::string> names;
        for (const ProbeEvent& e : probeEvents()) {
            EXPECT_EQ(e.view, "pad");
            names.push_back(e.name);
        }
        EXPECT_EQ(names, c.events);
        // Positions in the view's pixels.
        EXPECT_EQ(probeEvents().front().num("x"), c.x - 100);
        EXPECT_EQ(probeEvents().front().num("y"), c.y - 80);
        if (c.arg != nullptr) {
            EXPECT_EQ(probeEvents().back().num(c.arg), c.value) << c.arg;
        }
        if (c.clicks == 2) {
            EXPECT_FALSE(probeEvents()[0].args.getBool("is-double-click"));
            EXPECT_TRUE(probeEvents()[2].args.getBool("is-double-click")) << "the second click of a pair";
        }
    }
}

TEST_F(EditorInputTest, AViewHoldingThePressFollowsThePointerOutOfTheEditorAndGetsTheRelease)
{
    ASSERT_NO_FATAL_FAILURE(openEditor({placed("test:probe-view", "slider", 100, 100, 100, 50, {{"is-intercepting", "true"}})}));
    ASSERT_NO_FATAL_FAILURE(restAt(sx(150), sy(125)));
    button(1, true);
    ASSERT_TRUE(runUntil([&] { return !probeEventsNamed("mouse-press").empty(); }));
    // Onto the host's window beside the editor (760 x 420), then off the host's window.
    for (const auto& [x, y] : {std::pair{790, 470}, std::pair{900, 600}}) {
        probeEvents().clear();
        moveTo(sx(x), sy(y));
        ASSERT_TRUE(runUntil([&] { return !probeEventsNamed("mouse-move").empty(); })) << x;
        EXPECT_EQ(probeEvents().back().view, "slider");
        EXPECT_EQ(probeEvents().back().num("x"), x - 100);
        EXPECT_EQ(probeEvents().back().num("y"), y - 100);
    }
    button(1, false);
    ASSERT_TRUE(runUntil([&] { return !probeEventsNamed("mouse-release").empty(); }));
    EXPECT_EQ(probeEventsNamed("mouse-release")[0].view, "slider");
}

TEST_F(EditorInputTest, TypedKeysEditTheFocusedTextViewAndCtrlCAndCtrlVGoThroughTheClipboard)
{
    ASSERT_NO_FATAL_FAILURE(openEditor({field("name", 100, 100)}));
    kep::CTextView* name = textView("name");
    ASSERT_NE(name, nullptr);
    ASSERT_NO_FATAL_FAILURE(clickAt(sx(110), sy(110)));
    ASSERT_TRUE(runUntil([&] { return sharedData()->getKeyFocusView() == name; })) << "the click focuses the field";

    type("glentx");
    tap(XK_BackSpace);
    ASSERT_TRUE(runUntil([&] { return textOf(name) == "glent"; })) << textOf(name);
    // Shifted keys arrive as their characters.
    key(XK_Shift_L, true);
    tap(XK_r);
    key(XK_Shift_L, false);
    ASSERT_TRUE(runUntil([&] { return textOf(name) == "glentR"; })) << textOf(name);

    ctrl(XK_a);
    ctrl(XK_c);
    settle(50);
    EXPECT_EQ(textOf(name), "glentR") << "Ctrl-A and Ctrl-C do not type";
    EXPECT_EQ(clipboardOfOtherClient(hostWindow, [this](const std::function<bool()>& done) { return runUntil(done); }),
              "glentR");

    // Ctrl-V takes another program's text while the editor handles the key.
    {
        ClipboardOwner other("Plate 2", ClipboardOwner::Mode::Answer);
        ctrl(XK_a);
        ctrl(XK_v);
        EXPECT_TRUE(runUntil([&] { return textOf(name) == "Plate 2"; })) << textOf(name);
    }
    EXPECT_EQ(hostKeyPresses(), 0) << "the editor held the keyboard";
}

TEST_F(EditorInputTest, WithoutTheKeyboardKeysReachTheHostsWindow)
{
    ASSERT_NO_FATAL_FAILURE(openEditor({field("name", 100, 100, "abc"), placed("test:probe-view", "pad", 100, 200, 200, 100)}));
    kep::CTextView* name = textView("name");
    ASSERT_NE(name, nullptr);
    XSetInputFocus(host, hostWindow, RevertToParent, CurrentTime);
    XSync(host, False);

    // Over the editor, which never held the keyboard.
    moveTo(sx(150), sy(250));
    settle(30);
    hostKeyPresses();
    tap(XK_q);
    ASSERT_TRUE(runUntil([&] { return hostKeyPresses() == 1; })) << "the host gets the key";

    // The editor takes the keyboard for its field and hands it back when the field loses focus.
    ASSERT_NO_FATAL_FAILURE(clickAt(sx(110), sy(110)));
    ASSERT_TRUE(runUntil([&] { return sharedData()->getKeyFocusView() == name; }));
    tap(XK_z);
    ASSERT_TRUE(runUntil([&] { return textOf(name).find('z') != std::string::npos; })) << textOf(name);
    EXPECT_EQ(hostKeyPresses(), 0);

    ASSERT_NO_FATAL_FAILURE(clickAt(sx(150), sy(250)));
    ASSERT_TRUE(runUntil([&] { return sharedData()->getKeyFocusView() == nullptr; }));
    const std::string before = textOf(name);
    tap(XK_q);
    ASSERT_TRUE(runUntil([&] { return hostKeyPresses() == 1; })) << "the host gets the key again";
    settle(30);
    EXPECT_EQ(textOf(name), before);
    EXPECT_TRUE(probeEventsNamed("key-press").empty());
}

TEST_F(EditorInputTest, WhenAnotherWindowTakesTheFocusTheFieldStopsEditingAndLeavesTheFocusThere)
{
    ASSERT_NO_FATAL_FAILURE(openEditor({field("name", 100, 100)}));
    ASSERT_NO_FATAL_FAILURE(clickAt(sx(110), sy(110)));
    ASSERT_TRUE(runUntil([&] { return sharedData()->getKeyFocusView() == textView("name"); }));

    // Another window of the host (a mixer, say) takes the keyboard.
    const Window other = XCreateSimpleWindow(host, root, 900, 600, 200, 100, 0, 0, 0);
    XSelectInput(host, other, KeyPressMask);
    XMapWindow(host, other);
    XSync(host, False);
    XSetInputFocus(host, other, RevertToParent, CurrentTime);
    ASSERT_TRUE(runUntil([&] { return sharedData()->getKeyFocusView() == nullptr; })) << "the edit ends";
    settle(30);
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(host, &focus, &revert);
    EXPECT_EQ(focus, other) << "the editor does not take the focus back";
    XDestroyWindow(host, other);
}

TEST_F(EditorInputTest, ClosingTheEditorWhileItHoldsTheKeyboardGivesTheKeyboardBackToTheHost)
{
    ASSERT_NO_FATAL_FAILURE(openEditor({field("name", 100, 100)}));
    XSetInputFocus(host, hostWindow, RevertToParent, CurrentTime);
    ASSERT_NO_FATAL_FAILURE(clickAt(sx(110), sy(110)));
    ASSERT_TRUE(runUntil([&] { return sharedData()->getKeyFocusView() == textView("name"); }));
    hostKeyPresses();

    EXPECT_EQ(view->removed(), Steinberg::kResultOk);
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(host, &focus, &revert);
    EXPECT_EQ(focus, hostWindow);
    tap(XK_q);
    ASSERT_TRUE(runUntil([&] { return hostKeyPresses() == 1; })) << "the host gets the key";
}

class EditorPopupTest : public EditorInputTest {
protected:
    void SetUp() override
    {
        EditorInputTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        ASSERT_NO_FATAL_FAILURE(openEditor({placed("test:probe-view", "opener", 100, 100, 120, 30, {{"fill", "90 90 90"}}),
                                            placed("test:probe-view", "elsewhere", 400, 100, 200, 200)}));
        // A popup window below the opener, made as the interface data makes windows.
        const Node popupNode{"test:probe-view",
                             "popup",
                             {{"is-root-view", "true"},
                              {"is-popup-window", "true"},
                              {"opener", "ui.main-window.opener"},
                              {"window-alignment", "bottom"},
                              {"width", "150"},
                              {"height", "100"},
                              {"fill", "240 240 240"}},
                             {ownWindowRenderer(), field("entry", 10, 10)}};
        kep::CObject* ui = editor()->getUIRoot()->findObject(kep::CString("ui"));
        ASSERT_NE(ui, nullptr);
        auto* popup = dynamic_cast<kep::CView*>(build(ui, popupNode));
        ASSERT_NE(popup, nullptr);
        popupRenderer = dynamic_cast<kep::CWindowRenderer*>(popup->findChild(kep::CString("window-renderer")));
        ASSERT_NE(popupRenderer, nullptr);
        ASSERT_TRUE(runUntil([&] { return popupRenderer->getContentView() != 0 && popupRenderer->getPaintCount() > 0; }))
            << "the popup shows";
        EXPECT_EQ(sharedData()->getActivePopup(), popupRenderer);
        popupWindow = windowOf(popupRenderer);
        XWindowAttributes attributes{};
        ASSERT_NE(XGetWindowAttributes(host, popupWindow, &attributes), 0);
        EXPECT_TRUE(attributes.override_redirect);
        EXPECT_EQ(attributes.map_state, IsViewable);
    }

    // The popup's X window is still a window of the screen.
    bool popupWindowExists() const
    {
        const std::vector<Window> windows = childrenOf(root);
        return std::find(windows.begin(), windows.end(), popupWindow) != windows.end();
    }

    kep::CWindowRenderer* popupRenderer = nullptr;
    Window popupWindow = 0;
};

TEST_F(EditorPopupTest, APopupClosesOnAClickOutsideIt)
{
    ASSERT_NO_FATAL_FAILURE(clickAt(sx(500), sy(200)));
    ASSERT_TRUE(runUntil([&] { return sharedData()->getActivePopup() == nullptr; })) << "the popup closes";
    ASSERT_TRUE(runUntil([&] { return !probeEventsNamed("mouse-release").empty(); }));
    EXPECT_EQ(probeEventsNamed("mouse-press").at(0).view, "elsewhere") << "the click still reaches its view";
    EXPECT_FALSE(popupWindowExists());
}

TEST_F(EditorPopupTest, KeysReachAFieldInThePopupThroughTheMainWindow)
{
    auto* entry = dynamic_cast<kep::CTextView*>(editor()->getUIRoot()->findObject(kep::CString("ui.popup.entry")));
    ASSERT_NE(entry, nullptr);
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(host, popupWindow, root, 0, 0, &x, &y, &child);
    ASSERT_NO_FATAL_FAILURE(clickAt(x + 15, y + 15, popupRenderer));
    ASSERT_TRUE(runUntil([&] { return sharedData()->getKeyFocusView() == entry; }));
    EXPECT_EQ(sharedData()->getActivePopup(), popupRenderer) << "a click inside keeps the popup";
    type("12");
    ASSERT_TRUE(runUntil([&] { return textOf(entry) == "12"; })) << textOf(entry);
    EXPECT_EQ(hostKeyPresses(), 0);
}

TEST_F(EditorPopupTest, ClosingTheEditorTakesAnOpenPopupWithIt)
{
    ASSERT_TRUE(popupWindowExists());
    EXPECT_EQ(view->removed(), Steinberg::kResultOk);
    EXPECT_FALSE(popupWindowExists());
}

TEST_F(EditorInputTest, ADragWithHiddenCursorWarpsBackWithoutAJumpInTheValue)
{
    ASSERT_NO_FATAL_FAILURE(openEditor({placed("test:drag-view", "knob", 300, 100, 100, 100, {{"fill", "60 60 160"}})}));
    auto* knob = dynamic_cast<DragProbeView*>(editor()->getUIRoot()->findObject(kep::CString("ui.main-window.knob")));
    ASSERT_NE(knob, nullptr);
    const int hidesBefore = cursorHides(host);
    ASSERT_GE(hidesBefore, 0) << "the server lists its clients' resources";
    const int startX = sx(350), startY = sy(150);
    ASSERT_NO_FATAL_FAILURE(restAt(startX, startY));
    button(1, true);
    ASSERT_TRUE(runUntil([&] { return knob->drag.isActive(); })) << "the press starts the drag";

    // Each move is put back to the start, so the same XTest position is a new step every time.
    const int moves[] = {7, 12, -5, 20, 3};
    int made = 0;
    for (int dx : moves) {
        const int steps = knob->steps;
        moveTo(startX + dx, startY);
        made += dx;
        ASSERT_TRUE(runUntil([&] { return knob->steps > steps && pointer() == std::make_pair(startX, startY); }))
            << "the move reaches the view and the cursor is warped back";
        settle(20);
        EXPECT_EQ(knob->value, made) << "no jump at the warp";
        EXPECT_EQ(cursorHides(host), hidesBefore + 1) << "hidden while dragging";
    }
    EXPECT_TRUE(knob->hiddenWhileDragging);

    button(1, false);
    ASSERT_TRUE(runUntil([&] { return !knob->drag.isActive(); }));
    ASSERT_TRUE(runUntil([&] { return cursorHides(host) == hidesBefore; })) << "shown again after the drag";
    EXPECT_EQ(pointer(), std::make_pair(startX, startY)) << "back where the drag started";
    EXPECT_EQ(knob->value, made);
}

TEST_F(EditorInputTest, ClosingTheEditorInTheMiddleOfADragShowsTheCursorAgain)
{
    ASSERT_NO_FATAL_FAILURE(openEditor({placed("test:drag-view", "knob", 300, 100, 100, 100)}));
    auto* knob = dynamic_cast<DragProbeView*>(editor()->getUIRoot()->findObject(kep::CString("ui.main-window.knob")));
    ASSERT_NE(knob, nullptr);
    const int hidesBefore = cursorHides(host);
    ASSERT_NO_FATAL_FAILURE(restAt(sx(350), sy(150)));
    button(1, true);
    moveTo(sx(360), sy(150));
    ASSERT_TRUE(runUntil([&] { return knob->steps > 0; }));
    ASSERT_EQ(cursorHides(host), hidesBefore + 1);

    // The host closes the editor while the button is still down.
    EXPECT_EQ(view->removed(), Steinberg::kResultOk);
    EXPECT_EQ(cursorHides(host), hidesBefore);
    button(1, false);
    settle(30);
}

} // namespace
} // namespace glent::test
