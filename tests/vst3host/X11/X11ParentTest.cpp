// The command-line host's top-level window on this program's Xvfb, with a second X connection
// playing the plug-in's editor: the editor's window below the host's, its own top-level windows
// (popups and windows) among other clients' windows, and a click the host gives through XTest.

#include "X11Parent.h"

#include "support/XvfbServer.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace glent::test {
namespace {

using vst3host::X11Parent;

// A mapped window of display below parent, filled with pixel; override-redirect like a popup.
Window x11ParentTestWindow(Display* display, Window parent, int x, int y, unsigned w, unsigned h, unsigned long pixel,
                           bool map = true)
{
    XSetWindowAttributes attributes{};
    // Keeps a window manager from placing or reparenting the window, so the position given is the
    // one used.
    attributes.override_redirect = True;
    attributes.background_pixel = pixel;
    // Without this selection the button events would pass on to the window's ancestors and the
    // creating connection would not receive them.
    attributes.event_mask = ButtonPressMask | ButtonReleaseMask;
    const int screen = DefaultScreen(display);
    const Window window = XCreateWindow(display, parent, x, y, w, h, 0, DefaultDepth(display, screen), InputOutput,
                                        DefaultVisual(display, screen), CWOverrideRedirect | CWBackPixel | CWEventMask,
                                        &attributes);
    if (map) {
        XMapWindow(display, window);
    }
    // Waits until the server has carried out the requests. The tests look at this window through
    // another connection, which might otherwise ask before it exists.
    XSync(display, False);
    return window;
}

class X11ParentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GLENT_REQUIRE_XVFB();
        std::string error;
        parent = X11Parent::open(200, 100, {255, 0, 255}, error);
        ASSERT_NE(parent, nullptr) << error;
        // Two separate connections, so that the server sees the editor and the unrelated program
        // as different clients, as it would with windows from two programs.
        editor = XOpenDisplay(nullptr);
        other = XOpenDisplay(nullptr);
        ASSERT_NE(editor, nullptr);
        ASSERT_NE(other, nullptr);
    }
    void TearDown() override
    {
        // Closing a connection also destroys the windows it made, so the editor's child window is
        // gone before the host's window below it is released. A connection is null if SetUp
        // stopped early.
        for (Display* d : {editor, other}) {
            if (d != nullptr) {
                XCloseDisplay(d);
            }
        }
        parent.reset();
    }

    std::unique_ptr<X11Parent> parent;
    Display* editor = nullptr;
    Display* other = nullptr;
};

TEST_F(X11ParentTest, TheEditorsOwnMappedTopLevelWindowsAreFoundInStackingOrderAndCaptured)
{
    EXPECT_TRUE(parent->pluginTopLevels().empty()) << "nothing below the host's window yet";
    const Window root = DefaultRootWindow(editor);
    x11ParentTestWindow(editor, parent->window(), 0, 0, 200, 100, 0x00FF00);
    EXPECT_TRUE(parent->pluginTopLevels().empty()) << "the embedded window is not a top-level one";

    x11ParentTestWindow(other, DefaultRootWindow(other), 300, 300, 40, 40, 0xFFFFFF); // another client's
    const Window first = x11ParentTestWindow(editor, root, 10, 150, 60, 30, 0x0000FF);
    x11ParentTestWindow(editor, root, 20, 160, 60, 30, 0xFFFF00, false); // made, never shown
    const Window last = x11ParentTestWindow(editor, root, 30, 170, 30, 20, 0xFF0000);
    // Stacking order runs from bottom to top: the window made last lies above the first. The other
    // client's window and the unmapped one must be missing.
    EXPECT_EQ(parent->pluginTopLevels(), (std::vector<unsigned long>{first, last}));

    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
    std::string error;
    ASSERT_TRUE(parent->capture(last, width, height, pixels, error)) << error;
    ASSERT_EQ(width, 30);
    ASSERT_EQ(height, 20);
    // The window was filled with 0xFF0000, so the first pixel starts with its red byte, followed
    // by green and blue.
    EXPECT_EQ(pixels[0], 255);
    EXPECT_EQ(pixels[1], 0);
    EXPECT_EQ(pixels[2], 0);

    XDestroyWindow(editor, last);
    // The destruction has to reach the server before the host asks again through its own
    // connection.
    XSync(editor, False);
    EXPECT_EQ(parent->pluginTopLevels(), (std::vector<unsigned long>{first}));
}

TEST_F(X11ParentTest, AClickReachesTheWindowBelowThePointAsButtonOnePressedAndReleased)
{
    // Fills the host's window from its origin, so the click's coordinates in the host equal those
    // reported for this window.
    const Window embedded = x11ParentTestWindow(editor, parent->window(), 0, 0, 200, 100, 0x00FF00);
    std::string error;
    ASSERT_TRUE(parent->click(37, 61, error)) << error;
    std::vector<XEvent> events;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    // XNextEvent blocks when nothing is queued, so XPending is asked first; a click that never
    // arrives then ends the loop after 3 seconds instead of hanging the test.
    while (events.size() < 2 && std::chrono::steady_clock::now() < end) {
        if (XPending(editor) > 0) {
            XEvent event{};
            XNextEvent(editor, &event);
            if (event.type == ButtonPress || event.type == ButtonRelease) {
                events.push_back(event);
            }
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // Asserted before the events are indexed; on a timeout there may be fewer than two.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, ButtonPress);
    EXPECT_EQ(events[1].type, ButtonRelease);
    for (const XEvent& e : events) {
        EXPECT_EQ(e.xbutton.window, embedded);
        EXPECT_EQ(e.xbutton.button, 1u);
        EXPECT_EQ(e.xbutton.x, 37);
        EXPECT_EQ(e.xbutton.y, 61);
    }
}

} // namespace
} // namespace glent::test
