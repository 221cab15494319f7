#pragma once
// A host for the X11 back-end under this program's Xvfb: a second connection (the "host", which
// also injects input through XTest and reads pixels back) with a mapped top-level window that
// embedded views live in, and the back-end on a private main loop.

#include "Platform/MainLoop.h"
#include "Platform/PlatformImage.h"
#include "Platform/WindowEvent.h"
#include "Platform/X11/X11WindowBackend.h"
#include "support/X11TestClient.h"
#include "support/XvfbServer.h"

#include <X11/Xlib.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace glent::test {

// Records every event of a view; presents a pattern for each paint when asked to.
struct X11Recorder : kep::platform::WindowEventListener {
    std::vector<kep::platform::WindowEvent> events;
    std::function<void(const kep::platform::WindowEvent&)> onPaint;

    void windowEvent(const kep::platform::WindowEvent& event) override
    {
        events.push_back(event);
        if (event.kind == kep::platform::WindowEvent::Kind::Paint && onPaint) {
            onPaint(event);
        }
    }
    std::vector<kep::platform::WindowEvent> ofKind(kep::platform::WindowEvent::Kind kind) const
    {
        std::vector<kep::platform::WindowEvent> found;
        for (const auto& event : events) {
            if (event.kind == kind) {
                found.push_back(event);
            }
        }
        return found;
    }
};

class X11Test : public ::testing::Test, public X11TestClient {
protected:
    static constexpr int kHostX = 100;
    static constexpr int kHostY = 80;

    void SetUp() override
    {
        GLENT_REQUIRE_XVFB();
        ASSERT_TRUE(openHost(kHostX, kHostY, 400, 300));
        openBackend();
    }

    void TearDown() override
    {
        backend.reset();
        closeHost();
    }

    void openBackend(bool sharedMemory = true)
    {
        backend.reset();
        kep::platform::X11WindowBackend::Options options;
        options.sharedMemory = sharedMemory;
        options.log = [this](const std::string& line) { logLines.push_back(line); };
        std::string error;
        backend = kep::platform::X11WindowBackend::open(loop, options, &error);
        ASSERT_NE(backend, nullptr) << error;
    }

    // Runs the loop and the back-end's event handling until done() holds (true) or two seconds
    // passed (false).
    bool pumpUntil(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < deadline) {
            XSync(host, False);
            backend->processEvents();
            loop.pump();
            backend->processEvents();
            if (done()) {
                return true;
            }
            pollfd descriptor{backend->descriptor(), POLLIN, 0};
            poll(&descriptor, 1, 5);
        }
        return false;
    }
    // Lets everything sent so far arrive and be handled (for checks that something did not happen).
    void settle()
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
        pumpUntil([&] { return std::chrono::steady_clock::now() >= until; });
    }

    kep::platform::ViewId embed(X11Recorder& recorder, double width = 200, double height = 100)
    {
        kep::platform::ViewOptions options;
        options.parent = hostWindow;
        options.frame = kep::platform::Rect{0, 0, width, height};
        return backend->createView(options, &recorder);
    }

    // An own window of that kind, owned by owner, at frame, not shown yet.
    kep::platform::ViewId ownWindow(X11Recorder& recorder, kep::platform::WindowKind kind, kep::platform::ViewId owner,
                                    const kep::platform::Rect& frame)
    {
        kep::platform::ViewOptions options;
        options.kind = kind;
        options.owner = owner;
        options.frame = frame;
        return backend->createView(options, &recorder);
    }
    // The same, ordered to the front.
    kep::platform::ViewId shownWindow(X11Recorder& recorder, kep::platform::WindowKind kind,
                                      kep::platform::ViewId owner, const kep::platform::Rect& frame)
    {
        const kep::platform::ViewId view = ownWindow(recorder, kind, owner, frame);
        backend->orderFront(view);
        return view;
    }

    bool loggedXError() const
    {
        for (const std::string& line : logLines) {
            if (line.rfind("X error", 0) == 0) {
                return true;
            }
        }
        return false;
    }

    kep::platform::MainLoop loop;
    std::vector<std::string> logLines;
    std::unique_ptr<kep::platform::X11WindowBackend> backend;
};

} // namespace glent::test
