#include "Platform/X11/X11WindowBackend.h"

#include "Platform/PlatformImage.h"
#include "Platform/PresentTarget.h"
#include "Platform/WindowEvent.h"

namespace {
// Xlib's headers define KeyPress as a macro: the event kind is named before they are included.
constexpr auto kKeyPressEvent = kep::platform::WindowEvent::Kind::KeyPress;
} // namespace

#include "X11TestFixture.h"
#include "support/TestSupport.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

using glent::test::X11Recorder;
using glent::test::X11Test;
using kep::platform::MainLoop;
using kep::platform::PlatformImage;
using kep::platform::Point;
using kep::platform::Rect;
using kep::platform::ViewId;
using kep::platform::ViewOptions;
using kep::platform::WindowEvent;
using kep::platform::WindowKind;
using Kind = kep::platform::WindowEvent::Kind;

// A pattern no two neighbouring pixels share: red = x, green = y, blue = x ^ y (low bytes).
std::uint32_t patternAt(int x, int y)
{
    return (std::uint32_t(x & 0xFF) << 16) | (std::uint32_t(y & 0xFF) << 8) | std::uint32_t((x ^ y) & 0xFF);
}

// Presents the pattern over the painted rectangle, as the renderer presents its sectors.
void presentPattern(kep::platform::PresentTarget* target, const WindowEvent& paint)
{
    const int x = int(paint.number("x"));
    const int y = int(paint.number("y"));
    const int w = int(paint.number("width"));
    const int h = int(paint.number("height"));
    PlatformImage* image = PlatformImage::create(w, h);
    for (int row = 0; row < h; ++row) {
        for (int column = 0; column < w; ++column) {
            const std::uint32_t value = patternAt(x + column, y + row);
            std::uint8_t* p = image->pixels() + row * image->stride() + column * 4;
            p[0] = std::uint8_t(value >> 16), p[1] = std::uint8_t(value >> 8), p[2] = std::uint8_t(value), p[3] = 0;
        }
    }
    target->present(*image, 0, 0, w, h, x, y);
    PlatformImage::destroy(image);
}

// Shared-memory segments this process made that still exist.
int ourSegments()
{
    std::ifstream file("/proc/sysvipc/shm");
    std::string line;
    std::getline(file, line); // header
    int count = 0;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        long key = 0, id = 0, perms = 0, size = 0, cpid = 0;
        fields >> key >> id >> perms >> size >> cpid;
        if (cpid == getpid()) {
            ++count;
        }
    }
    return count;
}

class X11Paint : public X11Test, public ::testing::WithParamInterface<bool> {};

TEST_P(X11Paint, PresentedPixelsReachTheWindowAndRequestsMakeOnePaintPerTurn)
{
    const bool shm = GetParam();
    openBackend(shm);
    X11Recorder recorder;
    const ViewId view = embed(recorder, 200, 100);
    ASSERT_NE(view, 0u);
    EXPECT_EQ(backend->usesSharedMemory(view), shm);
    recorder.onPaint = [&](const WindowEvent& paint) { presentPattern(backend->presentTarget(view), paint); };
    ASSERT_TRUE(pumpUntil([&] { return !recorder.ofKind(Kind::Paint).empty(); }));
    settle();

    XImage* image = XGetImage(host, backend->nativeWindow(view), 0, 0, 200, 100, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    int wrong = 0;
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 200; ++x) {
            wrong += (XGetPixel(image, x, y) & 0xFFFFFF) != patternAt(x, y);
        }
    }
    XDestroyImage(image);
    EXPECT_EQ(wrong, 0);

    // Requests before the next turn are one paint of their union, cut to the view.
    recorder.events.clear();
    backend->setNeedsDisplay(view, Rect{10, 10, 5, 5});
    backend->setNeedsDisplay(view, Rect{150, 60, 100, 100});
    ASSERT_TRUE(pumpUntil([&] { return !recorder.ofKind(Kind::Paint).empty(); }));
    settle();
    const auto paints = recorder.ofKind(Kind::Paint);
    ASSERT_EQ(paints.size(), 1u);
    EXPECT_EQ((Rect{paints[0].number("x"), paints[0].number("y"), paints[0].number("width"), paints[0].number("height")}),
              (Rect{10, 10, 190, 90}));
    EXPECT_FALSE(loggedXError()) << ::testing::PrintToString(logLines);
}

INSTANTIATE_TEST_SUITE_P(SharedMemoryAndPlain, X11Paint, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "SharedMemory" : "PutImage"; });

TEST_F(X11Test, NoShmEnvironmentVariablePresentsWithoutSharedMemory)
{
    setenv("GLENT_X11_NO_SHM", "1", 1);
    openBackend(true);
    unsetenv("GLENT_X11_NO_SHM");
    X11Recorder recorder;
    const ViewId view = embed(recorder);
    EXPECT_FALSE(backend->usesSharedMemory(view));
}

TEST_F(X11Test, DestroyingAndRecreatingAViewLeavesNoWindowOrSegmentOfOurs)
{
    const int segmentsBefore = ourSegments();
    for (int round = 0; round < 2; ++round) {
        X11Recorder recorder;
        const ViewId view = embed(recorder);
        ASSERT_TRUE(backend->usesSharedMemory(view));
        ASSERT_TRUE(pumpUntil([&] { return !recorder.ofKind(Kind::Paint).empty(); }));
        backend->destroyView(view);
    }
    backend->processEvents();
    XSync(host, False);
    Window rootReturn = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    XQueryTree(host, hostWindow, &rootReturn, &parent, &children, &count);
    if (children != nullptr) {
        XFree(children);
    }
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(ourSegments(), segmentsBefore);
}

TEST_F(X11Test, EmbeddedViewCarriesXembedInfoAndAnUnknownParentMakesNoView)
{
    X11Recorder recorder;
    const ViewId view = embed(recorder);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom info = XInternAtom(host, "_XEMBED_INFO", False);
    ASSERT_EQ(XGetWindowProperty(host, backend->nativeWindow(view), info, 0, 2, False, info, &type, &format, &items,
                                 &after, &data),
              Success);
    ASSERT_EQ(items, 2u);
    EXPECT_EQ(reinterpret_cast<long*>(data)[1] & 1, 1); // mapped
    XFree(data);

    ViewOptions options;
    options.parent = 0x7FFFFFF; // no such window
    options.frame = Rect{0, 0, 10, 10};
    EXPECT_EQ(backend->createView(options, &recorder), 0u);
}

TEST_F(X11Test, HostDestroyingItsWindowFirstOnlyMarksTheViewGone)
{
    X11Recorder recorder;
    const ViewId view = embed(recorder);
    XDestroyWindow(host, hostWindow);
    hostWindow = XCreateSimpleWindow(host, root, 0, 0, 10, 10, 0, 0, 0); // for TearDown
    ASSERT_TRUE(pumpUntil([&] { return !backend->isViewAlive(view); }));
    backend->setNeedsDisplay(view, Rect{0, 0, 10, 10});
    backend->destroyView(view);
    settle();
    EXPECT_TRUE(recorder.ofKind(Kind::CloseWindow).empty());
    EXPECT_FALSE(loggedXError()) << ::testing::PrintToString(logLines);
}

// X button numbers reach the view as the window layer's events.
TEST_F(X11Test, ButtonsWheelAndSideButtonsMapToTheirEvents)
{
    X11Recorder recorder;
    const ViewId view = embed(recorder);
    ASSERT_TRUE(pumpUntil([&] { return !recorder.ofKind(Kind::Paint).empty(); }));
    moveTo(kHostX + 50, kHostY + 40);
    settle();

    struct Case {
        unsigned int xButton;
        Kind kind;      // of the press; Kind::Paint: nothing at all
        const char* arg;
        std::int64_t value;
        bool release;   // the release is reported as well
    };
    const Case cases[] = {
        {1, Kind::MouseButton, "button", 76, true},  {2, Kind::MouseButton, "button", 2, true},
        {3, Kind::MouseButton, "button", 82, true},  {8, Kind::MouseXButton, "xbutton", 2, true},
        {9, Kind::MouseXButton, "xbutton", 1, true}, {4, Kind::MouseWheel, "delta", 1, false},
        {5, Kind::MouseWheel, "delta", -1, false},   {6, Kind::Paint, "", 0, false},
        {7, Kind::Paint, "", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xButton);
        recorder.events.clear();
        button(c.xButton, true);
        button(c.xButton, false);
        settle();
        if (c.kind == Kind::Paint) {
            EXPECT_TRUE(recorder.events.empty());
            continue;
        }
        ASSERT_EQ(recorder.events.size(), c.release ? 2u : 1u);
        EXPECT_EQ(recorder.events[0].kind, c.kind);
        EXPECT_EQ(recorder.events[0].number(c.arg), double(c.value));
        EXPECT_EQ(recorder.events[0].number("x"), kHostX + 50);
        EXPECT_EQ(recorder.events[0].number("y"), kHostY + 40);
        if (c.release) {
            EXPECT_EQ(recorder.events[1].number("is-button-down"), 0);
        }
    }
    (void)view;
}

TEST_F(X11Test, QuickSecondClickIsADoubleClickAndHeldButtonsAreThoseAfterTheEvent)
{
    X11Recorder recorder;
    embed(recorder);
    moveTo(kHostX + 20, kHostY + 20);
    settle();
    recorder.events.clear();
    button(1, true);
    button(1, false);
    button(1, true);
    settle();
    const auto presses = recorder.ofKind(Kind::MouseButton);
    ASSERT_EQ(presses.size(), 3u);
    EXPECT_EQ(presses[0].number("is-double-click"), 0);
    EXPECT_EQ(presses[0].number("is-button-l"), 1); // held after the press
    EXPECT_EQ(presses[1].number("is-button-l"), 0); // released
    EXPECT_EQ(presses[2].number("is-double-click"), 1);

    // A drag reports the held button; leaving the view is "mouse-exit".
    recorder.events.clear();
    moveTo(kHostX + 30, kHostY + 25);
    button(1, false);
    moveTo(kHostX + 350, kHostY + 250);
    settle();
    const auto moves = recorder.ofKind(Kind::MouseMove);
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(moves[0].number("is-button-l"), 1);
    EXPECT_EQ(recorder.ofKind(Kind::MouseExit).size(), 1u);
}

struct KeyCase {
    unsigned long keysym;
    bool ctrl;
    std::int64_t keycode;
};

TEST_F(X11Test, KeysReachTheHolderWithTheirCodesAndCtrlCIsC)
{
    X11Recorder recorder;
    const ViewId view = embed(recorder);
    ASSERT_TRUE(pumpUntil([&] { return !recorder.ofKind(Kind::Paint).empty(); }));
    moveTo(kHostX + 20, kHostY + 20);
    backend->makeKey(view);
    settle();
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(host, &focus, &revert);
    EXPECT_EQ(focus, backend->nativeWindow(view));

    const KeyCase cases[] = {
        {XK_a, false, 'a'},          {XK_c, true, 'c'},          {XK_Return, false, 0xE006},
        {XK_KP_Enter, false, 0xE006}, {XK_Escape, false, 0xE001}, {XK_BackSpace, false, 0xE004},
        {XK_Left, false, 0xE00B},    {XK_Delete, false, 0xE003},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.keycode);
        recorder.events.clear();
        if (c.ctrl) {
            key(XK_Control_L, true);
        }
        tap(c.keysym);
        if (c.ctrl) {
            key(XK_Control_L, false);
        }
        ASSERT_TRUE(pumpUntil([&] { return !recorder.ofKind(kKeyPressEvent).empty(); }));
        settle();
        const auto keys = recorder.ofKind(kKeyPressEvent);
        ASSERT_EQ(keys.size(), 1u); // releases are not reported
        EXPECT_EQ(keys[0].number("keycode"), double(c.keycode));
        EXPECT_EQ(keys[0].number("is-ctrl"), c.ctrl ? 1 : 0);
    }

    // Released: the focus goes back and keys are the host's again.
    backend->releaseKey(view);
    XSync(host, False);
    XGetInputFocus(host, &focus, &revert);
    EXPECT_NE(focus, backend->nativeWindow(view));
}

TEST_F(X11Test, WithoutAHolderKeysReachTheHostWindow)
{
    X11Recorder recorder;
    embed(recorder);
    XSetInputFocus(host, hostWindow, RevertToParent, CurrentTime);
    moveTo(kHostX + 20, kHostY + 20); // over our view: the key still goes to the host
    settle();
    while (XPending(host) > 0) {
        XEvent drop;
        XNextEvent(host, &drop);
    }
    tap(XK_a);
    settle();
    XEvent event{};
    EXPECT_TRUE(XCheckTypedWindowEvent(host, hostWindow, KeyPress, &event));
    EXPECT_TRUE(recorder.ofKind(kKeyPressEvent).empty());
}

TEST_F(X11Test, PopupNeverTakesTheFocusAndAClickOutsideItReachesTheMainView)
{
    X11Recorder mainRecorder;
    X11Recorder popupRecorder;
    const ViewId mainView = embed(mainRecorder);
    ViewOptions options;
    options.kind = WindowKind::Popup;
    options.owner = 0; // as the editor leaves it when the owner chain ends in the host's window
    options.frame = Rect{kHostX + 150, kHostY + 20, 40, 40};
    const ViewId popup = backend->createView(options, &popupRecorder);
    ASSERT_NE(popup, 0u);
    backend->orderFront(popup);
    ASSERT_TRUE(pumpUntil([&] { return !popupRecorder.ofKind(Kind::Paint).empty(); }));
    XWindowAttributes attributes{};
    XGetWindowAttributes(host, backend->nativeWindow(popup), &attributes);
    EXPECT_TRUE(attributes.override_redirect);
    EXPECT_EQ(backend->windowFrame(popup), (Rect{kHostX + 150, kHostY + 20, 40, 40}));

    // Keys of a popup come through the main view's window.
    backend->makeKey(popup);
    settle();
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(host, &focus, &revert);
    EXPECT_EQ(focus, backend->nativeWindow(mainView));
    tap(XK_x);
    ASSERT_TRUE(pumpUntil([&] { return !popupRecorder.ofKind(kKeyPressEvent).empty(); }));
    EXPECT_TRUE(mainRecorder.ofKind(kKeyPressEvent).empty());

    moveTo(kHostX + 160, kHostY + 30); // inside the popup
    button(1, true);
    button(1, false);
    moveTo(kHostX + 30, kHostY + 30); // outside it, on the main view
    button(1, true);
    button(1, false);
    settle();
    EXPECT_EQ(popupRecorder.ofKind(Kind::MouseButton).size(), 2u);
    const auto mainPresses = mainRecorder.ofKind(Kind::MouseButton);
    ASSERT_EQ(mainPresses.size(), 2u);
    EXPECT_EQ(mainPresses[0].number("x"), kHostX + 30);
    backend->releaseKey(popup);
}

TEST_F(X11Test, WarpMovesThePointerWithoutAMoveEventAndLaterMovesArrive)
{
    X11Recorder recorder;
    embed(recorder);
    moveTo(kHostX + 10, kHostY + 10);
    settle();
    recorder.events.clear();
    backend->hideCursor();
    backend->warpPointer(Point{kHostX + 100, kHostY + 50});
    settle();
    EXPECT_TRUE(recorder.ofKind(Kind::MouseMove).empty());
    EXPECT_EQ(backend->pointerPosition(), (Point{kHostX + 100, kHostY + 50}));
    moveTo(kHostX + 103, kHostY + 52);
    ASSERT_TRUE(pumpUntil([&] { return !recorder.ofKind(Kind::MouseMove).empty(); }));
    const auto moves = recorder.ofKind(Kind::MouseMove);
    EXPECT_EQ(moves.back().number("x"), kHostX + 103);
    EXPECT_EQ(moves.back().number("y"), kHostY + 52);
    backend->showCursor();
    EXPECT_FALSE(loggedXError()) << ::testing::PrintToString(logLines);
}

TEST_F(X11Test, OwnWindowIsTransientForTheHostAndTheWindowManagersCloseReleasesIt)
{
    X11Recorder mainRecorder;
    X11Recorder dialogRecorder;
    const ViewId mainView = embed(mainRecorder);
    ViewOptions options;
    options.kind = WindowKind::Modal;
    options.owner = mainView;
    options.frame = Rect{600, 400, 120, 80};
    const ViewId dialog = backend->createView(options, &dialogRecorder);
    ASSERT_NE(dialog, 0u);
    backend->orderFront(dialog);
    const Window window = backend->nativeWindow(dialog);
    Window transientFor = 0;
    ASSERT_TRUE(XGetTransientForHint(host, window, &transientFor));
    EXPECT_EQ(transientFor, hostWindow);

    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = window;
    message.xclient.message_type = XInternAtom(host, "WM_PROTOCOLS", False);
    message.xclient.format = 32;
    message.xclient.data.l[0] = long(XInternAtom(host, "WM_DELETE_WINDOW", False));
    XSendEvent(host, window, False, NoEventMask, &message);
    ASSERT_TRUE(pumpUntil([&] { return !dialogRecorder.ofKind(Kind::CloseWindow).empty(); }));
    EXPECT_FALSE(backend->isViewAlive(dialog));
    backend->destroyView(dialog);
}

// A reparenting window manager puts the host's window into a frame of its own and marks the host's
// window as a client (WM_STATE). Our windows and the file panels belong to that client, never to
// the frame; a panel asked for by one of our own windows belongs to that window (so a window
// manager stacks it over a window kept above the others); and its title says what it does.
TEST_F(X11Test, OwnWindowsAndPanelsBelongToTheWindowThatOpenedThemNotToAWindowManagersFrame)
{
    const Window frame = XCreateSimpleWindow(host, root, kHostX - 4, kHostY - 20, 408, 324, 0, 0, 0);
    XReparentWindow(host, hostWindow, frame, 4, 20);
    const Atom wmState = XInternAtom(host, "WM_STATE", False);
    const long normalState[2] = {1 /* NormalState */, 0};
    XChangeProperty(host, hostWindow, wmState, wmState, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(normalState), 2);
    XMapWindow(host, frame);
    XSync(host, False);

    glent::test::TempDir dir;
    glent::test::ScopedEnv path("PATH", dir.path() + ":" + (std::getenv("PATH") != nullptr ? std::getenv("PATH") : ""));
    {
        std::ofstream script(dir.file("zenity"));
        script << "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" << dir.file("arguments") << "'\nexit 1\n";
    }
    ASSERT_EQ(chmod(dir.file("zenity").c_str(), 0755), 0);
    const auto panelArguments = [&](const kep::platform::FilePanelRequest& request) {
        std::remove(dir.file("arguments").c_str());
        bool answered = false;
        backend->showFilePanel(request, [&](const kep::platform::FilePanelAnswer&) { answered = true; });
        EXPECT_TRUE(pumpUntil([&] { return answered; }));
        std::ifstream in(dir.file("arguments"));
        std::vector<std::string> args;
        for (std::string arg; std::getline(in, arg, '\0');) {
            args.push_back(arg);
        }
        return args;
    };

    X11Recorder mainRecorder;
    X11Recorder settingsRecorder;
    const ViewId mainView = embed(mainRecorder);
    ViewOptions options;
    options.kind = WindowKind::Floating;
    options.owner = mainView;
    options.frame = Rect{600, 400, 120, 80};
    const ViewId settings = backend->createView(options, &settingsRecorder);
    ASSERT_NE(settings, 0u);
    backend->orderFront(settings);
    Window transientFor = 0;
    ASSERT_TRUE(XGetTransientForHint(host, backend->nativeWindow(settings), &transientFor));
    EXPECT_EQ(transientFor, hostWindow) << "the frame is " << frame;
    // A message that the settings window opens belongs to the settings window.
    X11Recorder messageRecorder;
    options.kind = WindowKind::Modal;
    options.owner = settings;
    const ViewId message = backend->createView(options, &messageRecorder);
    ASSERT_NE(message, 0u);
    ASSERT_TRUE(XGetTransientForHint(host, backend->nativeWindow(message), &transientFor));
    EXPECT_EQ(transientFor, backend->nativeWindow(settings)) << "the host's window is " << hostWindow;
    backend->destroyView(message);

    kep::platform::FilePanelRequest request;
    request.mode = kep::platform::FilePanelRequest::Mode::Save;
    request.title = "Save bank";
    request.owner = settings;
    std::vector<std::string> args = panelArguments(request);
    EXPECT_THAT(args, testing::Contains("--attach=" + std::to_string(backend->nativeWindow(settings))));
    EXPECT_THAT(args, testing::Contains("--title=Save bank"));
    request.owner = mainView;
    args = panelArguments(request);
    EXPECT_THAT(args, testing::Contains("--attach=" + std::to_string(hostWindow))) << "the frame is " << frame;
    backend->destroyView(settings);
    EXPECT_FALSE(loggedXError()) << ::testing::PrintToString(logLines);
    XReparentWindow(host, hostWindow, root, kHostX, kHostY);
    XDestroyWindow(host, frame);
    XSync(host, False);
}

// Under a window manager, a panel's dialog that the panel program left without WM_TRANSIENT_FOR
// (versions of it ignore "--attach" for file dialogs) is made transient for the window that asked
// for it, so the manager stacks it over that window even when that window is kept above the others.
// The test plays the manager: it lists the clients on the root (_NET_CLIENT_LIST), among them the
// dialog, a window marked with the stand-in panel program's process id (_NET_WM_PID).
TEST_F(X11Test, APanelsDialogUnderAWindowManagerBecomesTransientForTheWindowThatAskedForIt)
{
    glent::test::TempDir dir;
    glent::test::ScopedEnv path("PATH", dir.path() + ":" + (std::getenv("PATH") != nullptr ? std::getenv("PATH") : ""));
    {
        std::ofstream script(dir.file("zenity"));
        script << "#!/bin/sh\necho $$ > '" << dir.file("pid.new") << "'\nmv '" << dir.file("pid.new") << "' '"
               << dir.file("pid") << "'\nexec sleep 30\n";
    }
    ASSERT_EQ(chmod(dir.file("zenity").c_str(), 0755), 0);

    X11Recorder mainRecorder;
    X11Recorder settingsRecorder;
    const ViewId mainView = embed(mainRecorder);
    ViewOptions options;
    options.kind = WindowKind::Floating;
    options.owner = mainView;
    options.frame = Rect{600, 400, 120, 80};
    const ViewId settings = backend->createView(options, &settingsRecorder);
    ASSERT_NE(settings, 0u);
    backend->orderFront(settings);

    const Atom clientList = XInternAtom(host, "_NET_CLIENT_LIST", False);
    const Atom processId = XInternAtom(host, "_NET_WM_PID", False);
    const auto markProcess = [&](Window window, long pid) {
        XChangeProperty(host, window, processId, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&pid), 1);
    };
    const auto listClients = [&](std::vector<long> clients) {
        XChangeProperty(host, root, clientList, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(clients.data()), int(clients.size()));
        XSync(host, False);
    };
    const auto transientFor = [&](Window window) {
        Window parent = 0;
        XGetTransientForHint(host, window, &parent);
        return parent;
    };
    // Another program's window, listed before the dialog shows.
    const Window other = XCreateSimpleWindow(host, root, 0, 0, 50, 50, 0, 0, 0);
    markProcess(other, 1);
    listClients({long(hostWindow), long(other)});

    kep::platform::FilePanelRequest request;
    request.owner = settings;
    backend->showFilePanel(request, [](const kep::platform::FilePanelAnswer&) {});
    long pid = 0;
    ASSERT_TRUE(pumpUntil([&] { return (std::ifstream(dir.file("pid")) >> pid) && pid > 0; })) << "the panel runs";
    settle();

    const Window dialog = XCreateSimpleWindow(host, root, 10, 10, 300, 200, 0, 0, 0);
    markProcess(dialog, pid);
    listClients({long(hostWindow), long(other), long(dialog)});
    EXPECT_TRUE(pumpUntil([&] { return transientFor(dialog) == backend->nativeWindow(settings); }))
        << "the dialog is transient for " << transientFor(dialog) << ", the window that asked is "
        << backend->nativeWindow(settings);
    EXPECT_EQ(transientFor(other), 0u);
    EXPECT_FALSE(loggedXError()) << ::testing::PrintToString(logLines);

    XDeleteProperty(host, root, clientList);
    XDestroyWindow(host, dialog);
    XDestroyWindow(host, other);
    XSync(host, False);
    backend->destroyView(settings);
}

// A window manager gives the focus to a window whose hints say it takes input. A helper window (the
// on-screen keyboard) says it takes none, so the keyboard stays with the field it types into; the
// other own windows take it.
TEST_F(X11Test, OnlyAHelperWindowSaysItTakesNoInput)
{
    X11Recorder mainRecorder;
    const ViewId mainView = embed(mainRecorder);
    struct Case {
        const char* what;
        WindowKind kind;
        bool input;
    };
    const Case cases[] = {
        {"helper", WindowKind::Helper, false}, {"modal", WindowKind::Modal, true}, {"floating", WindowKind::Floating, true}};
    for (const auto& [what, kind, input] : cases) {
        SCOPED_TRACE(what);
        X11Recorder recorder;
        ViewOptions options;
        options.kind = kind;
        options.owner = mainView;
        options.frame = Rect{600, 400, 120, 80};
        const ViewId view = backend->createView(options, &recorder);
        ASSERT_NE(view, 0u);
        backend->orderFront(view);
        XSync(host, False);
        XWMHints* hints = XGetWMHints(host, backend->nativeWindow(view));
        ASSERT_NE(hints, nullptr);
        EXPECT_NE(hints->flags & InputHint, 0);
        EXPECT_EQ(hints->input != False, input);
        XFree(hints);
        backend->destroyView(view);
    }
}

TEST_F(X11Test, ScreensAreTheMonitorsCutByTheWorkArea)
{
    auto screens = backend->screens();
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_EQ(screens[0].frame, (Rect{0, 0, 1280, 1024}));
    EXPECT_EQ(backend->mainScreen(), 0u);

    const Atom workArea = XInternAtom(host, "_NET_WORKAREA", False);
    const long area[4] = {0, 30, 1280, 2000};
    XChangeProperty(host, root, workArea, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(area),
                    4);
    XSync(host, False);
    screens = backend->screens();
    XDeleteProperty(host, root, workArea);
    XSync(host, False);
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_EQ(screens[0].visibleFrame, (Rect{0, 30, 1280, 994}));
    EXPECT_EQ(screens[0].backingScale, 1.0);
}

} // namespace

namespace {

TEST_F(X11Test, LostConnectionIsLoggedAndEndsNothingButDrawing)
{
    X11Recorder recorder;
    const ViewId view = embed(recorder);
    ASSERT_TRUE(pumpUntil([&] { return !recorder.ofKind(Kind::Paint).empty(); }));
    shutdown(backend->descriptor(), SHUT_RDWR); // as if the server went away
    backend->processEvents();
    backend->screens();
    EXPECT_TRUE(backend->isConnectionLost());
    EXPECT_NE(std::find(logLines.begin(), logLines.end(), "X connection lost; the editor stops drawing"), logLines.end());
    backend->setNeedsDisplay(view, Rect{0, 0, 10, 10});
    loop.pump();
    EXPECT_EQ(backend->createView(ViewOptions{hostWindow, WindowKind::Main, 0, Rect{0, 0, 5, 5}}, &recorder), 0u);
    backend->destroyView(view);
    backend.reset();
}

} // namespace

namespace {

TEST_F(X11Test, PostFromAnotherThreadWakesTheHostLoopWhoseTurnRunsTheCall)
{
    const int wake = backend->wakeDescriptor();
    ASSERT_GE(wake, 0);
    backend->onWakeReadable(); // nothing waiting: returns at once
    bool ran = false;
    std::thread([&] { loop.post([&] { ran = true; }); }).join();
    pollfd descriptor{wake, POLLIN, 0};
    ASSERT_EQ(poll(&descriptor, 1, 1000), 1);
    backend->onWakeReadable();
    EXPECT_TRUE(ran);
    descriptor.revents = 0;
    EXPECT_EQ(poll(&descriptor, 1, 0), 0); // drained

    // After the back-end is gone, posting reaches no descriptor of it.
    backend.reset();
    loop.post([] {});
    loop.pump();
}

TEST_F(X11Test, TheClockRingsWhenTheLoopHasWorkAndStaysQuietWhileItHasNone)
{
    const int clock = backend->clockDescriptor();
    ASSERT_GE(clock, 0);
    auto rings = [clock](int withinMs) {
        pollfd descriptor{clock, POLLIN, 0};
        return poll(&descriptor, 1, withinMs) == 1;
    };
    // A host event starts a turn: the call another thread posted runs in it.
    auto hostEvent = [&](std::function<void()> call) {
        std::thread([&] { loop.post(call); }).join();
        pollfd wake{backend->wakeDescriptor(), POLLIN, 0};
        ASSERT_EQ(poll(&wake, 1, 1000), 1);
        backend->onWakeReadable();
    };

    ASSERT_TRUE(rings(1000)) << "the first turn comes right after opening";
    backend->onClock();
    EXPECT_FALSE(rings(150)) << "no timer and nothing posted: no wake-up";

    // Two timers of one rate, added a few ms apart, then share each wake-up.
    constexpr std::uint64_t kRate = 60'000'000;
    int a = 0, b = 0;
    MainLoop::TimerId first = 0, second = 0;
    hostEvent([&] { first = loop.addTimer(kRate, [&] { ++a; }); });
    std::this_thread::sleep_for(std::chrono::milliseconds(7));
    hostEvent([&] { second = loop.addTimer(kRate, [&] { ++b; }); });
    for (int ring = 1; ring <= 5; ++ring) {
        ASSERT_TRUE(rings(1000)) << ring;
        backend->onClock();
        EXPECT_EQ(a, ring);
        EXPECT_EQ(b, ring);
    }

    hostEvent([&] {
        loop.removeTimer(first);
        loop.removeTimer(second);
    });
    EXPECT_FALSE(rings(150)) << "the last timer gone: no wake-up";
}

} // namespace

namespace {

// A window of ours that took the keyboard (the settings window with a field) loses it when the host
// takes the focus, but not when the focus moves between our windows.
TEST_F(X11Test, FocusLeavingOurWindowsIsFocusLostButMovingBetweenThemIsNot)
{
    X11Recorder mainRecorder;
    X11Recorder dialogRecorder;
    const ViewId mainView = embed(mainRecorder);
    ViewOptions options;
    options.kind = WindowKind::Floating;
    options.frame = Rect{600, 400, 120, 80};
    const ViewId dialog = backend->createView(options, &dialogRecorder);
    backend->orderFront(dialog);
    backend->makeKey(mainView);
    settle();
    backend->makeKey(dialog); // ours to ours
    settle();
    EXPECT_TRUE(mainRecorder.ofKind(Kind::FocusLost).empty());
    XSetInputFocus(host, hostWindow, RevertToParent, CurrentTime); // the host takes it back
    ASSERT_TRUE(pumpUntil([&] { return !dialogRecorder.ofKind(Kind::FocusLost).empty(); }));
    EXPECT_TRUE(mainRecorder.ofKind(Kind::FocusLost).empty());
    backend->releaseKey(dialog);
}

// A popup list holds the keyboard through the window that owns it. When the system's focus goes to
// another program's window or the desktop, the popup hears that it was deactivated, as a menu closes
// then, also when the focus had first moved to another window of ours (a window manager focused it),
// which is no deactivation.
TEST_F(X11Test, APopupHoldingTheKeyboardIsDeactivatedWhenTheFocusLeavesForAnotherProgram)
{
    const Window otherProgram = mapAnotherProgram(600, 500);
    X11Recorder mainRecorder;
    X11Recorder settingsRecorder;
    const ViewId mainView = embed(mainRecorder);
    const ViewId settings = shownWindow(settingsRecorder, WindowKind::Floating, mainView, Rect{600, 400, 120, 80});

    const std::pair<const char*, Window> destinations[] = {{"another program", otherProgram},
                                                           {"the desktop", PointerRoot}};
    for (const auto& [name, destination] : destinations) {
        SCOPED_TRACE(name);
        X11Recorder popupRecorder;
        const ViewId popup =
            shownWindow(popupRecorder, WindowKind::Popup, mainView, Rect{kHostX + 150, kHostY + 20, 40, 40});
        backend->makeKey(popup);
        settle();
        XSetInputFocus(host, backend->nativeWindow(settings), RevertToParent, CurrentTime);
        settle();
        EXPECT_TRUE(popupRecorder.ofKind(Kind::DeactivateWindow).empty()) << "ours to ours";
        XSetInputFocus(host, destination, RevertToParent, CurrentTime);
        EXPECT_TRUE(pumpUntil([&] { return !popupRecorder.ofKind(Kind::DeactivateWindow).empty(); }));
        backend->releaseKey(popup);
        backend->destroyView(popup);
    }
    EXPECT_TRUE(mainRecorder.ofKind(Kind::DeactivateWindow).empty());
    EXPECT_TRUE(settingsRecorder.ofKind(Kind::DeactivateWindow).empty());
    backend->destroyView(settings);
    XDestroyWindow(host, otherProgram);
    XSetInputFocus(host, PointerRoot, RevertToPointerRoot, CurrentTime);
    EXPECT_FALSE(loggedXError()) << ::testing::PrintToString(logLines);
}

// A window manager whose focus follows the pointer focuses the host's window when the pointer strays
// from a popup list onto it (onto our view in it too): that is no deactivation, and the keys come
// back to the popup's window. A click on the host's own part of its window is: the popup hears it
// (no window of ours got the press); a click on our view is the view's, and no deactivation.
TEST_F(X11Test, APopupKeepsTheKeyboardWhenTheFocusFollowsThePointerToTheHostsWindowAndAClickThereDeactivatesIt)
{
    X11Recorder mainRecorder;
    X11Recorder popupRecorder;
    const ViewId mainView = embed(mainRecorder, 200, 100);
    const ViewId popup = shownWindow(popupRecorder, WindowKind::Popup, mainView, Rect{kHostX + 150, kHostY + 20, 40, 40});
    backend->makeKey(popup);
    const Window mainWindow = backend->nativeWindow(mainView);
    ASSERT_TRUE(pumpUntil([&] { return inputFocus() == mainWindow; }));

    moveTo(kHostX + 100, kHostY + 80); // off the popup, onto our view in the host's window
    XSetInputFocus(host, hostWindow, RevertToParent, CurrentTime); // the window manager's doing
    EXPECT_TRUE(pumpUntil([&] { return inputFocus() == mainWindow; })) << "the popup's keys come back";
    settle();
    EXPECT_TRUE(popupRecorder.ofKind(Kind::DeactivateWindow).empty());
    tap(XK_Escape);
    EXPECT_TRUE(pumpUntil([&] { return !popupRecorder.ofKind(kKeyPressEvent).empty(); }));

    moveTo(kHostX + 60, kHostY + 40); // on our view
    click();
    ASSERT_TRUE(pumpUntil([&] { return mainRecorder.ofKind(Kind::MouseButton).size() == 2; }));
    settle();
    EXPECT_TRUE(popupRecorder.ofKind(Kind::DeactivateWindow).empty()) << "a click on our view is the view's";

    moveTo(kHostX + 300, kHostY + 250); // on the host's own part of its window
    click();
    EXPECT_TRUE(pumpUntil([&] { return !popupRecorder.ofKind(Kind::DeactivateWindow).empty(); }));
    EXPECT_TRUE(mainRecorder.ofKind(Kind::DeactivateWindow).empty());
    backend->releaseKey(popup);
    backend->destroyView(popup);
    EXPECT_FALSE(loggedXError()) << ::testing::PrintToString(logLines);
}

// A message that takes the keyboard while the user is in another program leaves the focus there,
// also when shown or brought to the front again, and asks for attention (its urgency hint). When
// the user comes back to the host's window (a window manager activates it), the host's view hears
// "activate-window" and the message has the focus; its urgency goes.
TEST_F(X11Test, AHolderThatShowsWhileTheUserIsInAnotherProgramAsksForAttentionAndTakesTheFocusWhenTheUserComesBack)
{
    const Window otherProgram = mapAnotherProgram(700, 600);
    X11Recorder mainRecorder;
    X11Recorder messageRecorder;
    const ViewId mainView = embed(mainRecorder);
    settle();
    XSetInputFocus(host, otherProgram, RevertToParent, CurrentTime);
    settle();
    const ViewId message = ownWindow(messageRecorder, WindowKind::Modal, mainView, Rect{600, 400, 120, 80});
    backend->makeKey(message);
    backend->orderFront(message);
    const Window messageWindow = backend->nativeWindow(message);
    EXPECT_TRUE(pumpUntil([&] { return asksForAttention(messageWindow); })) << "the message asks for attention";
    backend->orderFront(message);
    settle();
    EXPECT_EQ(inputFocus(), otherProgram) << "the message is " << messageWindow;

    XSetInputFocus(host, hostWindow, RevertToParent, CurrentTime); // the user comes back
    EXPECT_TRUE(pumpUntil([&] { return inputFocus() == messageWindow; }));
    EXPECT_TRUE(pumpUntil([&] { return !mainRecorder.ofKind(Kind::ActivateWindow).empty(); }));
    EXPECT_FALSE(asksForAttention(messageWindow));
    EXPECT_TRUE(messageRecorder.ofKind(Kind::FocusLost).empty());
    backend->releaseKey(message);
    backend->destroyView(message);
    XDestroyWindow(host, otherProgram);
    EXPECT_FALSE(loggedXError()) << ::testing::PrintToString(logLines);
}

// With the focus following the pointer (none set, no window manager), the keys go where the pointer
// is: a message shown while it is over another program's window leaves the focus alone, also after
// a press on our window earlier, and asks for attention; brought to the front with the pointer over
// our view, it takes the focus.
TEST_F(X11Test, WithTheFocusFollowingThePointerAMessageTakesNoFocusWhileThePointerIsOverAnotherProgram)
{
    const Window otherProgram = mapAnotherProgram(700, 600);
    X11Recorder mainRecorder;
    X11Recorder messageRecorder;
    const ViewId mainView = embed(mainRecorder);
    XSetInputFocus(host, PointerRoot, RevertToPointerRoot, CurrentTime);
    moveTo(kHostX + 20, kHostY + 20);
    click();
    ASSERT_TRUE(pumpUntil([&] { return mainRecorder.ofKind(Kind::MouseButton).size() == 2; }));
    moveTo(720, 620); // over the other program
    const ViewId message = ownWindow(messageRecorder, WindowKind::Modal, mainView, Rect{600, 400, 80, 60});
    backend->makeKey(message);
    backend->orderFront(message);
    const Window messageWindow = backend->nativeWindow(message);
    EXPECT_TRUE(pumpUntil([&] { return asksForAttention(messageWindow); })) << "the message asks for attention";
    EXPECT_EQ(inputFocus(), static_cast<Window>(PointerRoot));

    moveTo(kHostX + 20, kHostY + 20);
    settle();
    backend->orderFront(message);
    EXPECT_TRUE(pumpUntil([&] { return inputFocus() == messageWindow; }));
    backend->releaseKey(message);
    backend->destroyView(message);
    XDestroyWindow(host, otherProgram);
    EXPECT_FALSE(loggedXError()) << ::testing::PrintToString(logLines);
}

// With no window manager a click moves no focus: a press on one of our windows is the user coming
// back all the same. A holder made while the user was in another program takes the focus with a
// press on its window, and a holder made after a press on ours takes it at once.
TEST_F(X11Test, APressOnOurWindowBringsTheUserBackFromAnotherProgramWithoutAWindowManager)
{
    const Window otherProgram = mapAnotherProgram(700, 600);
    X11Recorder mainRecorder;
    const ViewId mainView = embed(mainRecorder);
    const Window mainWindow = backend->nativeWindow(mainView);
    settle();
    XSetInputFocus(host, otherProgram, RevertToParent, CurrentTime);
    settle();
    backend->makeKey(mainView);
    settle();
    EXPECT_EQ(inputFocus(), otherProgram) << "the user is in the other program";
    moveTo(kHostX + 20, kHostY + 20);
    click();
    EXPECT_TRUE(pumpUntil([&] { return inputFocus() == mainWindow; })) << "a press on the holder's window";
    backend->releaseKey(mainView);

    XSetInputFocus(host, otherProgram, RevertToParent, CurrentTime);
    settle();
    click();
    ASSERT_TRUE(pumpUntil([&] { return mainRecorder.ofKind(Kind::MouseButton).size() == 4; }));
    EXPECT_EQ(inputFocus(), otherProgram) << "no holder: the press takes no focus";
    backend->makeKey(mainView);
    EXPECT_TRUE(pumpUntil([&] { return inputFocus() == mainWindow; })) << "a holder after a press on ours";
    backend->releaseKey(mainView);
    XDestroyWindow(host, otherProgram);
    EXPECT_FALSE(loggedXError()) << ::testing::PrintToString(logLines);
}

// The keyboard goes back to the window that had the focus before one of ours took it: to our own
// settings window, which a window manager focused, when its field, its popup list or its message
// lets go (not to the host's window). A message that holds the keyboard has the focus again
// whenever it is brought to the front, also after the host took it.
TEST_F(X11Test, TheKeyboardGoesBackToTheWindowThatHadTheFocusAndAHolderBroughtToTheFrontHasItAgain)
{
    X11Recorder mainRecorder;
    X11Recorder settingsRecorder;
    X11Recorder popupRecorder;
    X11Recorder messageRecorder;
    const ViewId mainView = embed(mainRecorder);
    const ViewId settings = shownWindow(settingsRecorder, WindowKind::Floating, mainView, Rect{600, 400, 120, 80});
    settle();
    const Window settingsWindow = backend->nativeWindow(settings);
    XSetInputFocus(host, settingsWindow, RevertToParent, CurrentTime); // a window manager's doing
    XSync(host, False);
    backend->makeKey(settings); // a field of its own, a name box, say
    backend->releaseKey(settings);
    EXPECT_EQ(inputFocus(), settingsWindow) << "its field let go; the host's window is " << hostWindow;

    const ViewId popup = shownWindow(popupRecorder, WindowKind::Popup, settings, Rect{610, 410, 40, 40});
    backend->makeKey(popup);
    settle();
    EXPECT_EQ(inputFocus(), settingsWindow) << "the popup's keys come through the settings window";
    backend->releaseKey(popup);
    backend->destroyView(popup);
    EXPECT_EQ(inputFocus(), settingsWindow) << "the popup list let go; the host's window is " << hostWindow;

    ViewOptions options;
    options.kind = WindowKind::Modal;
    options.owner = settings;
    options.frame = Rect{620, 420, 80, 40};
    const ViewId message = backend->createView(options, &messageRecorder);
    backend->makeKey(message); // before it shows, as a message opening takes it
    backend->orderFront(message);
    settle();
    const Window messageWindow = backend->nativeWindow(message);
    EXPECT_EQ(inputFocus(), messageWindow);
    XSetInputFocus(host, hostWindow, RevertToParent, CurrentTime);
    settle();
    backend->orderFront(message);
    EXPECT_EQ(inputFocus(), messageWindow) << "brought to the front, the holder has the focus again";
    backend->releaseKey(message);
    backend->destroyView(message);
    EXPECT_EQ(inputFocus(), settingsWindow) << "the message let go; the host's window is " << hostWindow;
    backend->destroyView(settings);
    EXPECT_FALSE(loggedXError()) << ::testing::PrintToString(logLines);
}

// The keyboard goes from a window to a message that is not shown yet (it opens in the same turn):
// the focus given back to the host on the way reaches the first window late, and is no loss, as
// the keyboard is no longer that window's; the message takes the system's focus once shown.
TEST_F(X11Test, AWindowThatHandedTheKeyboardOnLosesNothingAndAMessageTakesTheFocusOnceShown)
{
    X11Recorder mainRecorder;
    X11Recorder messageRecorder;
    const ViewId mainView = embed(mainRecorder);
    backend->makeKey(mainView);
    settle();
    const ViewId message = ownWindow(messageRecorder, WindowKind::Modal, mainView, Rect{600, 400, 120, 80});
    ASSERT_NE(message, 0u);
    backend->releaseKey(mainView);
    backend->makeKey(message);
    settle();
    EXPECT_TRUE(mainRecorder.ofKind(Kind::FocusLost).empty());
    backend->orderFront(message);
    settle();
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(host, &focus, &revert);
    EXPECT_EQ(focus, backend->nativeWindow(message));
    tap(XK_Escape);
    EXPECT_TRUE(pumpUntil([&] { return !messageRecorder.ofKind(kKeyPressEvent).empty(); }));
    EXPECT_TRUE(messageRecorder.ofKind(Kind::FocusLost).empty());
    EXPECT_FALSE(loggedXError()) << ::testing::PrintToString(logLines);
    backend->releaseKey(message);
    backend->destroyView(message);
}

} // namespace

namespace {

// X sizes are 16-bit: a view larger than that keeps its size record, but its window and drawable
// stop at the limit, and painting still works.
TEST_F(X11Test, SizesBeyondXsLimitAreCutForTheWindowAndTheDrawable)
{
    X11Recorder recorder;
    const ViewId view = embed(recorder);
    backend->setViewSize(view, kep::platform::Size{40000, 10});
    EXPECT_EQ(backend->viewSize(view), (kep::platform::Size{40000, 10}));
    ASSERT_NE(backend->presentTarget(view), nullptr);
    EXPECT_EQ(backend->presentTarget(view)->width(), 32767);
    EXPECT_EQ(backend->presentTarget(view)->height(), 10);
    XWindowAttributes attributes{};
    XGetWindowAttributes(host, backend->nativeWindow(view), &attributes);
    EXPECT_EQ(attributes.width, 32767);
    backend->setViewSize(view, kep::platform::Size{30, 20});
    recorder.events.clear();
    recorder.onPaint = [&](const WindowEvent& paint) { presentPattern(backend->presentTarget(view), paint); };
    ASSERT_TRUE(pumpUntil([&] { return !recorder.ofKind(Kind::Paint).empty(); }));
    settle();
    EXPECT_FALSE(loggedXError()) << ::testing::PrintToString(logLines);
}

} // namespace

namespace {

// The viewability events a recorder heard, as "0" and "1" in order.
std::string viewableReports(const X11Recorder& recorder)
{
    std::string reports;
    for (const WindowEvent& event : recorder.ofKind(Kind::UpdateViewable)) {
        reports += event.number("is-viewable", -1) == 1 ? "1" : "0";
    }
    return reports;
}

// A host hides a plug-in by unmapping the panel it sits in, its own top-level window (the view's
// grandparent), or by moving the panel into a window that is hidden; the view hears that it
// cannot be seen, paints nothing meanwhile, and is painted whole once it can be seen again.
TEST_F(X11Test, AViewHiddenThroughAWindowAboveItIsToldSoAndPaintedWholeWhenShownAgain)
{
    const Window panel = XCreateSimpleWindow(host, hostWindow, 0, 0, 200, 100, 0, 0, 0x102030);
    XMapWindow(host, panel);
    const Window spare = XCreateSimpleWindow(host, root, 0, 0, 300, 200, 0, 0, 0x304050); // never mapped
    XSync(host, False);
    X11Recorder recorder;
    kep::platform::ViewOptions options;
    options.parent = panel;
    options.frame = Rect{0, 0, 200, 100};
    const ViewId view = backend->createView(options, &recorder);
    ASSERT_NE(view, 0u);
    ASSERT_TRUE(pumpUntil([&] { return !recorder.ofKind(Kind::Paint).empty(); }));
    settle();
    EXPECT_EQ(viewableReports(recorder), "") << "a view that can be seen from the start is not told";

    struct Case {
        const char* host;
        std::function<void()> hide;
        std::function<void()> show;
    };
    const Case cases[] = {
        {"unmaps the panel", [&] { XUnmapWindow(host, panel); }, [&] { XMapWindow(host, panel); }},
        {"unmaps its top-level window", [&] { XUnmapWindow(host, hostWindow); }, [&] { XMapWindow(host, hostWindow); }},
        {"moves the panel into a hidden window", [&] { XReparentWindow(host, panel, spare, 0, 0); },
         [&] { XMapWindow(host, spare); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        recorder.events.clear();
        c.hide();
        XSync(host, False);
        ASSERT_TRUE(pumpUntil([&] { return viewableReports(recorder) == "0"; })) << viewableReports(recorder);
        backend->setNeedsDisplay(view, Rect{10, 10, 20, 20});
        settle();
        EXPECT_TRUE(recorder.ofKind(Kind::Paint).empty()) << "nothing is painted while hidden";

        c.show();
        XSync(host, False);
        ASSERT_TRUE(pumpUntil([&] { return !recorder.ofKind(Kind::Paint).empty(); }));
        settle();
        EXPECT_EQ(viewableReports(recorder), "01");
        const WindowEvent first = recorder.ofKind(Kind::Paint).front();
        EXPECT_EQ((Rect{first.number("x"), first.number("y"), first.number("width"), first.number("height")}),
                  (Rect{0, 0, 200, 100}))
            << "the first paint is of the whole view";
    }

    // A view made inside a window the host has not mapped yet is told so before anything is
    // painted, and is painted once the host maps it.
    X11Recorder late;
    const Window hidden = XCreateSimpleWindow(host, hostWindow, 0, 0, 50, 50, 0, 0, 0);
    XSync(host, False);
    options.parent = hidden;
    const ViewId lateView = backend->createView(options, &late);
    ASSERT_NE(lateView, 0u);
    ASSERT_TRUE(pumpUntil([&] { return viewableReports(late) == "0"; }));
    settle();
    EXPECT_TRUE(late.ofKind(Kind::Paint).empty());
    XMapWindow(host, hidden);
    XSync(host, False);
    ASSERT_TRUE(pumpUntil([&] { return !late.ofKind(Kind::Paint).empty(); }));
    EXPECT_EQ(viewableReports(late), "01");

    backend->destroyView(lateView);
    backend->destroyView(view);
    XDestroyWindow(host, spare);
    settle();
    EXPECT_FALSE(loggedXError()) << ::testing::PrintToString(logLines);
}

} // namespace
