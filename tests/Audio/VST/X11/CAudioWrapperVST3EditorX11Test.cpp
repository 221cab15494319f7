// The product's editor view in-process inside a real X11 window (this program's Xvfb): the X11
// platform type is served after start-up, opens on the frame's run loop, and `removed` leaves no
// registration, window or shared-memory segment behind, also when it is attached again.

#include "Audio/VST/AudioWrapperTestSupport.h"
#include "Audio/VST/CAudioWrapperVST3.h"
#include "Vst3/hosting/HostApplication.h"
#include "Vst3/hosting/HostPlugFrame.h"
#include "Vst3/hosting/HostRunLoop.h"
#include "support/XvfbServer.h"

#include <X11/Xlib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace glent::test {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using kep::CAudioWrapperVST3;

constexpr const char* kX11Type = "X11EmbedWindowID";

int ourSegments()
{
    std::ifstream file("/proc/sysvipc/shm");
    std::string line;
    std::getline(file, line);
    int count = 0;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        long key = 0, id = 0, perms = 0, size = 0, cpid = 0;
        fields >> key >> id >> perms >> size >> cpid;
        count += cpid == getpid();
    }
    return count;
}

class EditorX11Test : public ProductFrameFixture {
protected:
    void SetUp() override
    {
        GLENT_REQUIRE_XVFB();
        ProductFrameFixture::SetUp();
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        hostWindow = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 800, 500, 0, 0, 0);
        XMapWindow(display, hostWindow);
        XSync(display, False);
        instance = IPtr<CAudioWrapperVST3>::adopt(new CAudioWrapperVST3);
        ASSERT_EQ(instance->initialize(static_cast<IHostApplication*>(host.get())), kResultOk);
        view = IPtr<IPlugView>::adopt(instance->createView("editor"));
        ASSERT_NE(view.get(), nullptr);
        ASSERT_EQ(view->setFrame(frame.get()), kResultTrue);
    }

    void TearDown() override
    {
        view.reset();
        if (instance) {
            instance->terminate();
            instance.reset();
        }
        if (display != nullptr) {
            XDestroyWindow(display, hostWindow);
            XCloseDisplay(display);
        }
        ProductFrameFixture::TearDown();
    }

    void* parent(unsigned long window) const { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(window)); }

    int childWindows() const
    {
        XSync(display, False);
        Window rootReturn = 0, parentReturn = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        XQueryTree(display, hostWindow, &rootReturn, &parentReturn, &children, &count);
        if (children != nullptr) {
            XFree(children);
        }
        return int(count);
    }

    Display* display = nullptr;
    Window hostWindow = 0;
    IPtr<HostApplication> host = IPtr<HostApplication>::adopt(new HostApplication("test host"));
    IPtr<HostRunLoop> editorLoop = IPtr<HostRunLoop>::adopt(new HostRunLoop);
    IPtr<HostPlugFrame> frame = IPtr<HostPlugFrame>::adopt(new HostPlugFrame(editorLoop.get()));
    IPtr<CAudioWrapperVST3> instance;
    IPtr<IPlugView> view;
};

TEST_F(EditorX11Test, AttachedOnTheFramesLoopAndRemovedWithoutATrace)
{
    EXPECT_EQ(view->isPlatformTypeSupported(kX11Type), kResultTrue);
    const int segmentsBefore = ourSegments();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(view->attached(parent(hostWindow), kX11Type), kResultTrue);
        // The X connection and the wake-up descriptor are watched by the host's loop.
        EXPECT_EQ(editorLoop->eventHandlerCount(), 2u);
        editorLoop->runFor(50);
        EXPECT_EQ(view->removed(), kResultOk);
        EXPECT_EQ(editorLoop->eventHandlerCount(), 0u);
        EXPECT_EQ(editorLoop->timerCount(), 0u);
        EXPECT_EQ(childWindows(), 0);
        EXPECT_EQ(ourSegments(), segmentsBefore);
    }
}

TEST_F(EditorX11Test, AWindowThatDoesNotExistIsRefusedWithNothingLeftRegistered)
{
    EXPECT_EQ(view->attached(parent(0x7FFFFFF), kX11Type), kResultFalse);
    EXPECT_EQ(editorLoop->eventHandlerCount(), 0u);
    EXPECT_EQ(editorLoop->timerCount(), 0u);
    // The refusal leaves the view ready for a usable parent.
    EXPECT_EQ(view->attached(parent(hostWindow), kX11Type), kResultTrue);
    EXPECT_EQ(view->removed(), kResultOk);
}

} // namespace
} // namespace glent::test
