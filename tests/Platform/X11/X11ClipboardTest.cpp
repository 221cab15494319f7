#include "Platform/Clipboard.h"
#include "X11TestFixture.h"

#include <X11/Xatom.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

using glent::test::X11Test;
using kep::platform::Clipboard;

// A second program on the display that owns CLIPBOARD and answers requests from its own thread.
class OtherOwner {
public:
    enum class Mode { Answer, Incremental, Silent };

    OtherOwner(std::string text, Mode mode) : text_(std::move(text)), mode_(mode)
    {
        display_ = XOpenDisplay(nullptr);
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(display_, XInternAtom(display_, "CLIPBOARD", False), window_, CurrentTime);
        XSync(display_, False);
        thread_ = std::thread([this] { serve(); });
    }
    ~OtherOwner()
    {
        stop_ = true;
        thread_.join();
        XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
    }

private:
    void serve()
    {
        while (!stop_) {
            if (XPending(display_) == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            XEvent event{};
            XNextEvent(display_, &event);
            if (event.type != SelectionRequest || mode_ == Mode::Silent) {
                continue;
            }
            const XSelectionRequestEvent& request = event.xselectionrequest;
            XSelectionEvent reply{};
            reply.type = SelectionNotify;
            reply.requestor = request.requestor;
            reply.selection = request.selection;
            reply.target = request.target;
            reply.property = request.property;
            reply.time = request.time;
            if (mode_ == Mode::Incremental) {
                const long size = long(text_.size());
                const Atom incr = XInternAtom(display_, "INCR", False);
                XChangeProperty(display_, request.requestor, request.property, incr, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(&size), 1);
            } else {
                XChangeProperty(display_, request.requestor, request.property, request.target, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(text_.data()), int(text_.size()));
            }
            XSendEvent(display_, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
            XFlush(display_);
        }
    }

    std::string text_;
    Mode mode_;
    Display* display_ = nullptr;
    Window window_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST_F(X11Test, ClipboardTextRoundTripsWithAnotherProgram)
{
    // Ours to the other program: it asks, the back-end's event handling answers.
    Clipboard::setText("gr\xC3\xBC\xC3\x9F dich");
    EXPECT_EQ(clipboardOfOtherClient(hostWindow, [this](const std::function<bool()>& done) { return pumpUntil(done); }),
              "gr\xC3\xBC\xC3\x9F dich");

    // The other program's to us, and worker threads keep seeing our last text.
    {
        OtherOwner other("from elsewhere \xE2\x82\xAC", OtherOwner::Mode::Answer);
        EXPECT_EQ(Clipboard::text(), "from elsewhere \xE2\x82\xAC");
        std::string onWorker;
        std::thread([&] { onWorker = Clipboard::text(); }).join();
        EXPECT_EQ(onWorker, "gr\xC3\xBC\xC3\x9F dich");
    }
}

TEST_F(X11Test, ClipboardRefusesIncrementalTransfersAndOwnersThatDoNotAnswer)
{
    {
        OtherOwner other("large", OtherOwner::Mode::Incremental);
        EXPECT_FALSE(Clipboard::hasText());
    }
    {
        OtherOwner other("never sent", OtherOwner::Mode::Silent);
        EXPECT_EQ(Clipboard::text(), ""); // given up after the wait, not hung
    }
    // After the wait the back-end still answers its own events.
    glent::test::X11Recorder recorder;
    embed(recorder);
    EXPECT_TRUE(pumpUntil([&] { return !recorder.events.empty(); }));
}

TEST_F(X11Test, ClipboardProviderGoesWithTheBackEnd)
{
    Clipboard::setText("kept in the process");
    backend.reset();
    EXPECT_EQ(Clipboard::text(), "kept in the process");
}

} // namespace
